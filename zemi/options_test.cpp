/*
 * Opens windows on a fake backend and checks how their options reach the platform: defaults,
 * corrected values, panel overrides, user scripts and the DevTools switch. Those tests share
 * made(), which creates a window, copies the record it was made with and destroys it again, so one
 * inApp call can run a whole table of inputs. The other tests call backgroundOption and overFlyout
 * directly, or keep their windows open and switch the fake's theme to see which colours are sent
 * again.
 */
#include "zemi/options.h"

#include "zemi/window_fixture.h"

#include <cmath>
#include <limits>

namespace zemi {
namespace {

class OptionsTest : public WindowFixture {
 protected:
  // The contract options a window of `o` is made with.
  platform::WindowOptions made(const WindowOptions& o) {
    const std::shared_ptr<Window> w = NewWindow(o);
    platform::WindowOptions out = madeWith();
    w->Destroy();
    return out;
  }
};

TEST_F(OptionsTest, DefaultsAndCorrections) {
  // NaN is neither above nor below 0, so a check such as "value <= 0" would let it through; the
  // nan rows need a test for the good range instead.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  App().SetName("Tidebox");
  inApp([&] {
    WindowOptions plain;
    platform::WindowOptions c = made(plain);
    EXPECT_EQ(c.Width, 800);
    EXPECT_EQ(c.Height, 600);
    EXPECT_TRUE(c.Center);
    EXPECT_EQ(c.Title, "Tidebox");
    EXPECT_TRUE(c.Focusable);
    EXPECT_TRUE(c.TabFocusesLinks);
    EXPECT_FALSE(c.ScrollToContainer);
    EXPECT_FALSE(c.NoBackgroundThrottling);
    EXPECT_FALSE(c.Autoplay);

    // One coordinate is enough to place a window: X stays 0 and Y is 5, so it is not centred.
    WindowOptions placed;
    placed.Y = 5;
    EXPECT_FALSE(made(placed).Center);

    // A value outside (0, 1] is replaced by 1, not moved to the nearest bound: -1 gives an opaque
    // window, not an invisible one. 0 must mean 1 because an unset field holds it.
    struct {
      double in, want;
    } opacities[] = {{0, 1}, {-1, 1}, {1.5, 1}, {0.5, 0.5}, {1, 1}, {nan, 1}};
    for (const auto& row : opacities) {
      WindowOptions o;
      o.Opacity = row.in;
      EXPECT_EQ(made(o).Opacity, row.want) << row.in;
    }
    struct {
      double in, want;
    } zooms[] = {{0, 1}, {-2, 1}, {nan, 1}, {1.25, 1.25}};
    for (const auto& row : zooms) {
      WindowOptions o;
      o.Page.ZoomFactor = row.in;
      EXPECT_EQ(made(o).Zoom, row.want) << row.in;
    }

    // Negative sizes become 0, the suffix loses blanks and tabs at both ends, and 2 counts as not
    // asked for, since only 1 turns throttling off or autoplay on. SafariTabFocus arrives
    // inverted, as TabFocusesLinks false.
    WindowOptions negative;
    negative.TitleBarHeight = -5;
    negative.CornerRadius = -1;
    negative.Page.UserAgentSuffix = "  Tidebox/1.0 \t";
    negative.Page.SafariTabFocus = true;
    negative.Page.BackgroundThrottling = 2;
    negative.Page.Autoplay = 2;
    c = made(negative);
    EXPECT_EQ(c.TitleBarHeight, 0);
    EXPECT_EQ(c.CornerRadius, 0);
    EXPECT_EQ(c.UserAgentSuffix, "Tidebox/1.0");
    EXPECT_FALSE(c.TabFocusesLinks);
    EXPECT_FALSE(c.NoBackgroundThrottling);
    EXPECT_FALSE(c.Autoplay);

    WindowOptions asked;
    asked.Page.BackgroundThrottling = 1;
    asked.Page.Autoplay = 1;
    asked.Title = "Library";
    c = made(asked);
    EXPECT_TRUE(c.NoBackgroundThrottling);
    EXPECT_TRUE(c.Autoplay);
    EXPECT_EQ(c.Title, "Library");
  });
}

TEST_F(OptionsTest, PanelOverridesOnlyWhatAPanelCannotDo) {
  inApp([&] {
    WindowOptions o;
    o.Panel = true;
    // These three still count for a panel and pass through, while minimizing, maximizing and full
    // screen go away without being disabled here.
    o.DisableResize = o.DisableMove = o.DisableClose = true;
    o.AlwaysOnTop = o.SkipTaskbar = false;  // a panel ignores these
    const platform::WindowOptions c = made(o);
    EXPECT_FALSE(c.Minimizable);
    EXPECT_FALSE(c.Maximizable);
    EXPECT_FALSE(c.Fullscreenable);
    EXPECT_TRUE(c.AlwaysOnTop);
    EXPECT_TRUE(c.SkipTaskbar);
    EXPECT_FALSE(c.Resizable);
    EXPECT_FALSE(c.Movable);
    EXPECT_FALSE(c.Closable);
    EXPECT_TRUE(c.Panel);

    WindowOptions normal;
    const platform::WindowOptions n = made(normal);
    EXPECT_TRUE(n.Minimizable && n.Maximizable && n.Fullscreenable && n.Resizable && n.Movable && n.Closable);
    EXPECT_FALSE(n.AlwaysOnTop || n.SkipTaskbar || n.Panel);
  });
}

TEST_F(OptionsTest, UserScriptsBridgeAndPreferencesThenThePreload) {
  inApp([&] {
    WindowOptions none;
    // Two scripts are present before any option asks for one; the preload must follow them, at
    // index 2.
    EXPECT_EQ(made(none).UserScripts.size(), 2u);

    WindowOptions preload;
    preload.Page.PreloadScript = "window.answer = 42";
    preload.Page.PreloadAllFrames = true;
    const std::vector<platform::UserScript> scripts = made(preload).UserScripts;
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[2], (platform::UserScript{"window.answer = 42", false, true}));
    for (const platform::UserScript& s : scripts) EXPECT_FALSE(s.AtDocumentEnd);
  });
}

// DevTools by option and environment: 0 follows production, 1 is on, other
// values are off; only the exact word "production" counts.
TEST_F(OptionsTest, DevToolsFollowTheProductionSwitch) {
  struct {
    int64_t option;
    std::optional<std::string> env;
    bool want;
  } rows[] = {
      {0, std::nullopt, true}, {0, "production", false}, {0, "Production", true}, {1, "production", true},
      {2, std::nullopt, false}, {-1, std::nullopt, false},
  };
  inApp([&] {
    for (const auto& row : rows) {
      // The variable changes from row to row within one inApp call, so it has to be looked up for
      // each new window; a value remembered from the first row would fail the second.
      ScopedEnv env("ZEMI_ENV", row.env);
      WindowOptions o;
      o.Page.DevTools = row.option;
      EXPECT_EQ(made(o).DevTools, row.want) << row.option << " " << row.env.value_or("(unset)");
    }
  });
}

class ProductionBuildTest : public OptionsTest {
 protected:
  buildSettings settings() override {
    buildSettings s;
    s.production = "1";
    return s;
  }
};

TEST_F(ProductionBuildTest, TheBuildMarkerTurnsDefaultDevToolsOff) {
  // Unset, so that only the build marker can turn DevTools off; a "production" inherited from the
  // shell would let the first check pass without it.
  ScopedEnv env("ZEMI_ENV", std::nullopt);
  inApp([&] {
    WindowOptions o;
    EXPECT_FALSE(made(o).DevTools);
    o.Page.DevTools = 1;
    EXPECT_TRUE(made(o).DevTools);
  });
}

TEST_F(OptionsTest, ColourOptionsParseIntoPairs) {
  // Empty text is a success that holds no colour, not an error; the arrow reaches through the
  // Result to the optional.
  EXPECT_FALSE(backgroundOption("")->has_value());
  base::Result<std::optional<Background>> single = backgroundOption("#ff0000");
  ASSERT_TRUE(single.ok() && single->has_value());
  EXPECT_EQ((*single)->Light, (platform::Color{255, 0, 0, 255}));
  // Equal halves are how a single colour is later told from a pair that must follow the theme.
  EXPECT_EQ((*single)->Dark, (*single)->Light);
  base::Result<std::optional<Background>> pair = backgroundOption("light-dark(#fff, #000)");
  ASSERT_TRUE(pair.ok() && pair->has_value());
  EXPECT_EQ((*pair)->Dark, (platform::Color{0, 0, 0, 255}));
  base::Result<std::optional<Background>> bad = backgroundOption("chartreuse-ish");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "zemi: invalid color \"chartreuse-ish\"");
}

TEST_F(OptionsTest, OverFlyoutCentresThenKeepsInsideTheWorkArea) {
  inApp([&] {
    // The work area of the fake's one display is 0,0 1920×1040.
    struct {
      platform::Rect parent;
      int64_t w, h;
      platform::Point want;
    } rows[] = {
        {{100, 100, 400, 300}, 200, 100, {200, 200}},      // centred
        {{1800, 100, 100, 100}, 300, 100, {1620, 100}},   // would leave the right edge
        {{-50, -40, 60, 50}, 200, 100, {0, 0}},            // never left of or above it
        {{100, 100, 100, 100}, 2500, 100, {0, 100}},       // wider than the area: its left edge
        {{101, 100, 100, 101}, 51, 50, {125, 125}},        // halves rounded toward zero
    };
    // The second row: centring gives x = 1800 + (100 - 300) / 2 = 1700, whose right edge 2000
    // passes 1920, so x becomes 1920 - 300 = 1620. In the fourth row that step alone would give
    // 1920 - 2500 = -580, so the left edge has to win over the right.
    for (const auto& row : rows) {
      EXPECT_EQ(overFlyout(row.parent, row.w, row.h), row.want) << row.parent.X << "," << row.parent.Y;
    }
    backend->screen->displays.clear();  // no work area: just centred, rounded toward zero
    // x = 1800 + (100 - 301) / 2, where -201 / 2 is -100 in integer division; rounding down would
    // give 1699.
    EXPECT_EQ(overFlyout({1800, 100, 100, 100}, 301, 100), (platform::Point{1700, 100}));
  });
}

TEST_F(OptionsTest, BackgroundsFollowTheThemeOnlyWhenTheyHaveTwoColours) {
  const platform::Color white{255, 255, 255, 255}, black{0, 0, 0, 255}, red{255, 0, 0, 255};
  backend->theme->system_dark = true;
  inApp([&] {
    WindowOptions pairOptions;
    pairOptions.BackgroundColor = "light-dark(#ffffff, #000000)";
    pairOptions.VibrancyTint = "light-dark(#ffffff, #000000)";
    const std::shared_ptr<Window> pair = NewWindow(pairOptions);
    EXPECT_EQ(fakeOf(pair).background, black);
    EXPECT_EQ(fakeOf(pair).vibrancy_tint, black);

    WindowOptions singleOptions;
    singleOptions.BackgroundColor = "#ff0000";
    const std::shared_ptr<Window> single = NewWindow(singleOptions);
    EXPECT_EQ(fakeOf(single).background, red);
    EXPECT_FALSE(fakeOf(single).vibrancy_tint.has_value());

    WindowOptions transparentOptions = pairOptions;
    transparentOptions.Transparent = true;
    const std::shared_ptr<Window> transparent = NewWindow(transparentOptions);
    EXPECT_EQ(fakeOf(transparent).background, black);

    fakeOf(single).background.reset();  // a later re-send would show
    backend->theme->system_dark = false;
    backend->handler()->ThemeChanged();
    EXPECT_EQ(fakeOf(pair).background, white);
    EXPECT_EQ(fakeOf(pair).vibrancy_tint, white);
    EXPECT_FALSE(fakeOf(single).background.has_value());
    // Still the dark half: a transparent window keeps the colour it was made with when the theme
    // changes, although its pair has two colours.
    EXPECT_EQ(fakeOf(transparent).background, black);
  });
}

}  // namespace
}  // namespace zemi
