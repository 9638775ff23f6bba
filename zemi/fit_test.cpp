/*
 * Checks fitting at two levels: a table of reports run through fit alone, and reports sent to fake
 * windows through fitContentSize. The window tests read the outcome from the fake's bounds, which
 * are its content size as well, and from the window's fit state. Their steps depend on order,
 * because each report is compared with the size fitted before it.
 */
#include "zemi/fit.h"

#include "zemi/window.h"
#include "zemi/window_fixture.h"
#include "zemi/window_scripts.h"

#include <limits>

namespace zemi {
namespace {

// Where limits meet, the tighter one counts: with a limit of 500 and a maximum of 400, content of
// 300 × 800 is cut to 400, and since 400 < 800 its scrollbar widens it to 315. A minimum that
// raises 40 to 100 cuts nothing, so there the scrollbar of 15 is left out and the width stays 200.
TEST(FitContent, SidesRoundUpPastTheSlackWithinTheLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    const char* name;
    platform::Size min, max;
    int64_t limit;
    double width, height, scrollbar, hScrollbar, zoom;
    std::optional<platform::Size> want;
  } cases[] = {
      {"a hair above 450 stays 450", {}, {}, 0, 300.004, 200, 0, 0, 1.5, platform::Size{450, 300}},
      {"450.015 grows to 451", {}, {}, 0, 300.01, 200, 0, 0, 1.5, platform::Size{451, 300}},
      {"a maximum of 0 sets no limit", {}, {0, 0}, 0, 5000, 40, 0, 0, 1, platform::Size{5000, 40}},
      {"the minimum raises", {0, 100}, {}, 0, 200, 40, 15, 0, 1, platform::Size{200, 100}},
      {"the maximum lowers", {}, {300, 0}, 0, 800, 40, 0, 0, 1, platform::Size{300, 40}},
      {"cut short: the scrollbar takes width", {}, {}, 500, 300, 800, 15, 0, 1, platform::Size{315, 500}},
      {"a limit above the maximum height gives way", {}, {0, 400}, 500, 300, 800, 15, 0, 1,
       platform::Size{315, 400}},
      {"a horizontal scrollbar adds height", {}, {}, 0, 300, 100, 15, 17, 1, platform::Size{300, 117}},
      {"a horizontal scrollbar that is no number adds none", {}, {}, 0, 300, 100, 0, nan, 1, platform::Size{300, 100}},
      {"empty content is one pixel", {}, {}, 0, 0, 0, 0, 0, 1, platform::Size{1, 1}},
      {"huge content stops at 65536", {}, {}, 0, 1e12, inf, 0, 0, 1, platform::Size{65536, 65536}},
      {"zoom 0 counts as 1", {}, {}, 0, 300, 200, 0, 0, 0, platform::Size{300, 200}},
      {"a negative zoom counts as 1", {}, {}, 0, 300, 200, 0, 0, -2, platform::Size{300, 200}},
      {"a zoom that is no number counts as 1", {}, {}, 0, 300, 200, 0, 0, nan, platform::Size{300, 200}},
      {"an infinite zoom counts as 1", {}, {}, 0, 300, 200, 0, 0, inf, platform::Size{300, 200}},
      {"a negative width", {}, {}, 0, -1, 200, 0, 0, 1, std::nullopt},
      {"an undefined height", {}, {}, 0, 300, nan, 0, 0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    fitContent f;
    f.min = c.min;
    f.max = c.max;
    // The zoom is a parameter that hides the member of the same name, so f.zoom has no say here.
    const std::optional<platform::Size> got = f.fit(c.limit, c.width, c.height, c.scrollbar, c.hScrollbar, c.zoom);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

class FitWindowTest : public WindowFixture {
 protected:
  // Each window starts at 800 × 600 whatever size the caller's options hold.
  std::shared_ptr<Window> fitted(WindowOptions o = {}) {
    o.FitContent = true;
    o.Width = 800;
    o.Height = 600;
    return NewWindow(o);
  }
  static platform::Size contentOf(fake::FakeWindow& n) { return {n.bounds.Width, n.bounds.Height}; }
};

TEST_F(FitWindowTest, AReportSizesTheWindowAndKeepsASideTheUserResized) {
  inApp([&] {
    const std::shared_ptr<Window> w = fitted();
    fake::FakeWindow& n = fakeOf(w);
    fitContentSize(*w, 300.004, 200, 15, 0);
    EXPECT_EQ(contentOf(n), (platform::Size{300, 200}));

    // This goes straight to the fake, so the fit state still holds 300 × 200. The next report
    // gives the same width of 300, which leaves the user's 500 in place while the height moves to
    // 260.
    n.SetBounds({n.bounds.X, n.bounds.Y, 500, 200});  // the user widens it
    fitContentSize(*w, 300.004, 260, 15, 0);
    EXPECT_EQ(contentOf(n), (platform::Size{500, 260}));
    fitContentSize(*w, 320, 260, 15, 0);  // a new width applies again
    EXPECT_EQ(contentOf(n), (platform::Size{320, 260}));

    // fit refuses a negative width before the report is stored, so the stored content is still the
    // one 320 wide.
    fitContentSize(*w, -5, 100, 0, 0);  // ignored
    EXPECT_EQ(contentOf(n), (platform::Size{320, 260}));
    EXPECT_EQ(w->fit->content.Width, 320);
  });
}

TEST_F(FitWindowTest, ContentTallerThanTheWorkAreaScrollsInTheAvailableHeight) {
  inApp([&] {
    WindowOptions o;
    o.Page.ZoomFactor = 2;
    const std::shared_ptr<Window> w = fitted(o);
    fake::FakeWindow& n = fakeOf(w);
    // 3000 × 2 = 6000 is cut to the 1040 available, so the scrollbar joins the width before the
    // zoom: (150 + 10) × 2 = 320.
    fitContentSize(*w, 150, 3000, 10, 0);
    // The fake's content fills its bounds, so the whole work area is available.
    EXPECT_EQ(contentOf(n), (platform::Size{320, 1040}));
    // 1500 × 2 = 3000 is cut to the 1920 available, and the height of 100 × 2 = 200 fits without a
    // scrollbar.
    fitContentSize(*w, 1500, 100, 10, 0);
    EXPECT_EQ(contentOf(n), (platform::Size{1920, 200}));
  });
}

TEST_F(FitWindowTest, AZoomChangeFitsTheLastReportAgain) {
  inApp([&] {
    const std::shared_ptr<Window> w = fitted();
    fake::FakeWindow& n = fakeOf(w);
    w->Page()->SetZoomFactor(2);  // nothing reported yet: nothing to fit
    EXPECT_EQ(contentOf(n), (platform::Size{800, 600}));
    fitContentSize(*w, 300, 200, 0, 0);
    EXPECT_EQ(contentOf(n), (platform::Size{600, 400}));
    // No new report follows: the zoom change alone has to fit the stored 300 × 200 again.
    w->Page()->SetZoomFactor(1);
    EXPECT_EQ(contentOf(n), (platform::Size{300, 200}));
  });
}

TEST_F(FitWindowTest, AMaximizedOrFullScreenWindowIsLeftAloneUntilRestored) {
  inApp([&] {
    const std::shared_ptr<Window> w = fitted();
    fake::FakeWindow& n = fakeOf(w);
    fitContentSize(*w, 300, 200, 0, 0);
    for (const bool fullScreen : {false, true}) {
      if (fullScreen) {
        w->SetFullScreen(true);
      } else {
        w->Maximize();
      }
      const platform::Rect before = n.bounds;
      fitContentSize(*w, 400, 250, 0, 0);
      EXPECT_EQ(n.bounds, before) << fullScreen;
      EXPECT_EQ(w->fit->size, (platform::Size{300, 200})) << "the fitted size is not remembered";
      if (fullScreen) {
        w->SetFullScreen(false);
      } else {
        w->Unmaximize();
      }
      // Had the earlier report been remembered as fitted, this equal one would count as no change
      // and the window would keep its old size.
      fitContentSize(*w, 400, 250, 0, 0);
      EXPECT_EQ(contentOf(n), (platform::Size{400, 250})) << fullScreen;
      // Puts 300 × 200 back, as the full-screen round expects to find it.
      fitContentSize(*w, 300, 200, 0, 0);
    }
  });
}

}  // namespace
}  // namespace zemi
