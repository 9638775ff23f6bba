/*
 * Checks the style and appearance rules on plain option records, without creating a window. Cases
 * for whole windows start from ordinary() and change the few options they are about, so a wrong
 * result points at those options. The small structs compare as a whole through their defaulted
 * operator==, which means a stray bit or margin fails a case as surely as a missing one. Named
 * cases print their name on failure.
 */
#include "zemi/internal/windows/pure/styles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zemi::windows::pure {
namespace {

// A resizable, focusable window with all its boxes. These flags must be on, because stylesFor
// takes bits away for the ones that are off and the expected values would no longer hold.
platform::WindowOptions ordinary() {
  platform::WindowOptions o;
  o.Resizable = o.Minimizable = o.Maximizable = o.Focusable = o.Closable = o.Movable = true;
  return o;
}

TEST(StylesFor, EachKindGetsItsClassAndBits) {
  // The base value is 0x00CF0000 | 0x02000000 = 0x02CF0000. A fixed size takes off 0x50000, no
  // minimise 0x20000, no maximise 0x10000 and a panel 0x80000. Among the extended bits, 0x88 is
  // topmost plus tool window, and 0x08200000 is no activation plus no redirection bitmap. The
  // edits capture nothing, which is what lets the lambdas convert to plain function pointers.
  struct Case {
    const char* name;
    void (*edit)(platform::WindowOptions&);
    bool noRedirect, topmostParent;
    classAndStyles want;
  } cases[] = {
      {"ordinary", [](platform::WindowOptions&) {}, false, false, {kWindowClass, 0x02CF0000, 0}},
      {"fixed size", [](platform::WindowOptions& o) { o.Resizable = false; }, false, false,
       {kWindowClass, 0x02CA0000, 0}},
      {"no minimise", [](platform::WindowOptions& o) { o.Minimizable = false; }, false, false,
       {kWindowClass, 0x02CD0000, 0}},
      {"no maximise", [](platform::WindowOptions& o) { o.Maximizable = false; }, false, false,
       {kWindowClass, 0x02CE0000, 0}},
      {"not focusable, no redirection", [](platform::WindowOptions& o) { o.Focusable = false; }, true, false,
       {kWindowClass, 0x02CF0000, 0x08200000}},
      {"owned by a topmost flyout", [](platform::WindowOptions&) {}, false, true, {kWindowClass, 0x02CF0000, 0x8}},
      {"panel", [](platform::WindowOptions& o) { o.Panel = true; }, false, false, {kWindowClass, 0x02C70000, 0x88}},
      {"panel, not focusable", [](platform::WindowOptions& o) { o.Panel = true, o.Focusable = false; }, false, false,
       {kWindowClass, 0x02C70000, 0x08000088}},
      {"flyout", [](platform::WindowOptions& o) { o.Flyout.emplace(); }, false, false,
       {kWindowClass, 0x82000000, 0x08000080}},
      {"focusable flyout with a shadow at a tray icon",
       [](platform::WindowOptions& o) {
         o.HasShadow = true;
         o.Flyout.emplace();
         o.Flyout->Focusable = true;
         // stylesFor asks only whether a tray is set, so a made-up non-null address will do as
         // long as nothing reads through it. The empty deleter is required: the default one would
         // try to delete that address.
         o.Flyout->Tray = std::shared_ptr<platform::Tray>(reinterpret_cast<platform::Tray*>(8), [](platform::Tray*) {});
       },
       true, false, {kFlyoutShadowClass, 0x82000000, 0x200088}},
  };
  for (const Case& c : cases) {
    platform::WindowOptions o = ordinary();
    c.edit(o);
    EXPECT_EQ(stylesFor(o, c.noRedirect, c.topmostParent), c.want) << c.name;
  }
  EXPECT_EQ(resizableBits(true), 0x50000u);
  EXPECT_EQ(resizableBits(false), 0x40000u);
}

// Where composition must not matter, it is given the opposite of the wanted result: false for the
// plain backdrop on 22621, true on 22000 and for the transparent page. A rule that leaned on it by
// mistake would fail there.
TEST(NoRedirect, BackdropsOnRecentBuildsAndCompositionForTheRest) {
  struct Case {
    const char* name;
    std::string vibrancy, titleBar;
    bool frameless, surface, transparent, flyout;
    std::uint32_t build;
    bool composition, want;
  } cases[] = {
      {"backdrop on 22621", "mica", "", false, false, false, false, 22621, false, true},
      {"backdrop on 22000", "mica", "", false, false, false, false, 22000, true, false},
      {"no backdrop", "", "", false, false, false, false, 22621, true, false},
      {"hidden title bar without composition", "mica", "hidden", false, false, false, false, 22621, false, false},
      {"hidden title bar with composition", "mica", "hiddenInset", false, false, false, false, 22621, true, true},
      {"frameless has no hidden title bar", "mica", "hidden", true, false, false, false, 22621, false, true},
      {"surface without composition", "mica", "", false, true, false, false, 22621, false, false},
      {"flyout with composition, no backdrop", "", "", false, false, false, true, 19041, true, true},
      {"flyout with a backdrop, no composition", "mica", "", false, false, false, true, 22621, false, false},
      {"transparent surface", "", "", false, true, true, false, 19041, true, true},
      {"transparent page", "", "", false, false, true, false, 19041, true, false},
  };
  for (const Case& c : cases) {
    platform::WindowOptions o = ordinary();
    o.Vibrancy = c.vibrancy, o.TitleBarStyle = c.titleBar, o.Frameless = c.frameless, o.Surface = c.surface,
    o.Transparent = c.transparent;
    if (c.flyout) o.Flyout.emplace();
    EXPECT_EQ(noRedirectFor(o, c.build, c.composition), c.want) << c.name;
  }
}

// The frameless window is built up in steps: losing the frame is not enough, and the radius then
// tips it. A flyout likewise needs its shadow, while a panel needs nothing more.
TEST(RoundCorners, PanelsFramelessWithARadiusAndShadowedFlyouts) {
  platform::WindowOptions o = ordinary();
  EXPECT_FALSE(roundCorners(o));
  o.Frameless = true;
  EXPECT_FALSE(roundCorners(o));
  o.CornerRadius = 8;
  EXPECT_TRUE(roundCorners(o));
  platform::WindowOptions f = ordinary();
  f.Flyout.emplace();
  EXPECT_FALSE(roundCorners(f));
  f.HasShadow = true;
  EXPECT_TRUE(roundCorners(f));
  platform::WindowOptions p = ordinary();
  p.Panel = true;
  EXPECT_TRUE(roundCorners(p));
}

TEST(Backdrops, NamesGlassAndShadow) {
  // Names match exactly, so "Mica" and an unknown name both end at the default 2; "mica" itself
  // has no entry of its own either.
  for (const char* name : {"mica", "no such backdrop", "Mica"}) EXPECT_EQ(backdropType(name), 2) << name;
  for (const char* name : {"hud", "glass-clear", "fullscreen-ui", "tooltip"}) EXPECT_EQ(backdropType(name), 3) << name;
  EXPECT_EQ(backdropType("tabbed"), 4);
  EXPECT_EQ(backdropType(""), 1);

  EXPECT_EQ(glassMargins(false, true, 500), margins{});
  EXPECT_EQ(glassMargins(true, false, 500), (margins{-1, -1, -1, -1}));
  EXPECT_EQ(glassMargins(true, true, 500), (margins{0, 0, 0, 500}));
  EXPECT_EQ(glassMargins(true, true, 0), (margins{0, 0, 0, 1}));
  // The largest 64-bit height must come out as the largest 32-bit margin, not wrapped.
  EXPECT_EQ(glassMargins(true, true, std::numeric_limits<std::int64_t>::max()).bottom,
            std::numeric_limits<std::int32_t>::max());

  // The arguments run frameless, flyout, fullScreen, showMaximized, zoomed. Full screen doesn't
  // change the answer for a frameless window, but two lines down it outweighs both maximized flags
  // for a framed one. A frameless flyout gets false even with both of them set.
  EXPECT_TRUE(glassFromBottom(true, false, true, false, false));
  EXPECT_FALSE(glassFromBottom(true, true, false, true, true));
  EXPECT_FALSE(glassFromBottom(false, false, true, true, true));
  EXPECT_TRUE(glassFromBottom(false, false, false, true, false));
  EXPECT_TRUE(glassFromBottom(false, false, false, false, true));
  EXPECT_FALSE(glassFromBottom(false, false, false, false, false));

  EXPECT_EQ(shadowMargins(true, 0), (margins{0, 0, 1, 0}));
  // Any frame border other than 0 switches the extension off.
  EXPECT_EQ(shadowMargins(true, 1), margins{});
  EXPECT_EQ(shadowMargins(false, 0), margins{});
}

TEST(WebViewBackground, Table) {
  // Red's alpha of 128 is neither end of the range, so an expected 255 proves it is replaced, not
  // copied. The clear colour has non-zero channels, so an all-zero result proves they are dropped
  // with the alpha.
  const platform::Color red{200, 10, 20, 128}, clear{1, 2, 3, 0};
  struct Case {
    const char* name;
    bool backdrop, transparent;
    std::optional<platform::Color> bg;
    bool noRedirect;
    argb want;
  } cases[] = {
      {"default is opaque white", false, false, std::nullopt, false, {255, 255, 255, 255}},
      {"a colour gets full alpha", false, false, red, false, {255, 200, 10, 20}},
      {"a clear colour is clear", false, false, clear, false, {}},
      {"a backdrop shows through", true, false, red, true, {}},
      {"transparent without a colour", false, true, std::nullopt, true, {}},
      {"transparent with a colour, redirected", false, true, red, false, {}},
      {"transparent with a colour and no redirection", false, true, red, true, {255, 200, 10, 20}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(webViewBackground(c.backdrop, c.transparent, c.bg, c.noRedirect), c.want) << c.name;
  }
  // 200 is 0xC8 in the low byte, 10 is 0x0A in the middle and 20 is 0x14 on top; the alpha of 128
  // leaves no trace.
  EXPECT_EQ(colorRef(red), 0x140AC8u);
}

// 0.001 gives 0.255 + 0.5 = 0.755, cut to alpha 0, although the clamped opacity itself stays
// 0.001. Infinity is clamped like any value above 1, and NaN takes the separate path to fully
// opaque.
TEST(Opacity, ClampedAndLayered) {
  struct Case {
    double opacity;
    double clamped;
    int alpha;
  } cases[] = {
      {1, 1, 255},   {0.5, 0.5, 128}, {0, 0, 0}, {-3, 0, 0}, {7, 1, 255}, {std::nan(""), 1, 255},
      {0.001, 0.001, 0}, {std::numeric_limits<double>::infinity(), 1, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clampOpacity(c.opacity), c.clamped) << c.opacity;
    EXPECT_EQ(layeredAlpha(c.opacity), c.alpha) << c.opacity;
  }
  EXPECT_FALSE(layered(1, false, false));
  // NaN counts as opaque here too, so it gives no reason for layering. The cases below show that a
  // lower opacity, ignoring the mouse or an input region is each enough alone.
  EXPECT_FALSE(layered(std::nan(""), false, false));
  EXPECT_TRUE(layered(0.99, false, false));
  EXPECT_TRUE(layered(1, true, false));
  EXPECT_TRUE(layered(1, false, true));
}

}  // namespace
}  // namespace zemi::windows::pure
