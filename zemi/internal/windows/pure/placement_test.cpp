/*
 * Checks the placement arithmetic with rectangles whose results can be followed by hand, mostly at
 * 96 and 144 DPI. Several tests run tables of cases, while others change one input step by step,
 * so later expectations there depend on earlier assignments. Edges are written as left, top,
 * right, bottom, and Rect values as x, y, width, height; the two look alike in braces, so mind
 * which one a call takes. The extreme coordinates show that results saturate.
 */
#include "zemi/internal/windows/pure/placement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace zemi::windows::pure {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t kMaxCoord = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinCoord = std::numeric_limits<std::int64_t>::min();

screenDisplay display(Rect bounds, Rect work, int dpi) { return {bounds, work, dpi, 0}; }

TEST(RestoreStateBounds, Table) {
  // A 96-DPI monitor with a taskbar at the bottom, and a 144-DPI one on its
  // left, at negative coordinates.
  const std::vector<screenDisplay> displays = {
      display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96),
      display({-2880, 0, 2880, 1620}, {-2880, 0, 2880, 1620}, 144),
  };
  struct Case {
    const char* name;
    // In pixels. It supplies the position and picks the display, while the wanted size below is in
    // DIP.
    Rect saved;
    std::int64_t width, height;
    // The mostly-on-144 case overlaps that display by 700 px across and the other by 200, so its
    // 800 × 600 DIP scale by 1.5. The taskbar case does overlap a display, but starts at 1045,
    // below the work area's end at 1040.
    std::optional<Rect> want;
  } cases[] = {
      {"on the first monitor", {100, 100, 800, 600}, 1000, 700, Rect{100, 100, 1000, 700}},
      {"mostly on the 144-DPI one takes its DPI", {-700, 50, 900, 600}, 800, 600, Rect{-700, 50, 1200, 900}},
      {"wholly off every display", {5000, 5000, 800, 600}, 800, 600, std::nullopt},
      {"under the taskbar only", {100, 1045, 800, 600}, 800, 600, std::nullopt},
      {"100 × 50 DIP in the work area", {1820, 990, 800, 600}, 800, 600, Rect{1820, 990, 800, 600}},
      {"99 px across is too little", {1821, 990, 800, 600}, 800, 600, std::nullopt},
      {"a small window needs only itself", {1900, 1020, 20, 20}, 20, 20, Rect{1900, 1020, 20, 20}},
      {"no saved width", {0, 0, 0, 600}, 800, 600, std::nullopt},
      {"no wanted height", {0, 0, 800, 600}, 800, 0, std::nullopt},
      {"extreme saved rectangle", {kMaxCoord, kMinCoord, kMaxCoord, kMaxCoord}, kMaxCoord, kMaxCoord, std::nullopt},
      {"extreme wanted size", {0, 0, 100, 100}, kMaxCoord, kMaxCoord, Rect{0, 0, kMaxCoord, kMaxCoord}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restoreStateBounds(c.saved, c.width, c.height, displays), c.want) << c.name;
  }
  // Without displays there is no DPI to scale by, so nothing can be restored.
  EXPECT_EQ(restoreStateBounds({0, 0, 10, 10}, 10, 10, {}), std::nullopt);
}

TEST(InitialWindowBounds, FlyoutsAndCentredWindowsStartAtZero) {
  const dipSpace space = dipSpace::over({display({0, 0, 3000, 2000}, {0, 0, 3000, 2000}, 144)}, 96);
  // The same options are extended step by step, so each expectation also covers priority over what
  // was set before.
  platform::WindowOptions o;
  o.X = 10, o.Y = 20, o.Width = 800, o.Height = 600;
  // At 144 DPI the origin becomes (15, 30) and the size 1200 × 900, which puts the far edges at
  // 1215 and 930.
  EXPECT_EQ(initialWindowBounds(o, space), (edges{15, 30, 1215, 930}));
  o.Center = true;
  EXPECT_EQ(initialWindowBounds(o, space), edges{});
  o.StateBounds = Rect{-5, 7, 100, 50};
  // Saved bounds are pixels already and are not scaled, and they win although Center is still set.
  EXPECT_EQ(initialWindowBounds(o, space), (edges{-5, 7, 95, 57}));
  o.Flyout.emplace();
  EXPECT_EQ(initialWindowBounds(o, space), edges{});
}

TEST(CentredIn, HalvesRoundTowardZero) {
  // The free space is 919 and 339, and the halves 459.5 and 169.5 lose their fraction.
  EXPECT_EQ(centredIn({0, 0, 1920, 1040}, 1001, 701), (Point{459, 169}));
  EXPECT_EQ(centredIn({-1920, 40, 0, 1080}, 1000, 1000), (Point{-1460, 60}));
  // Larger than the work area: the overhang is split, rounding toward zero.
  EXPECT_EQ(centredIn({0, 0, 100, 100}, 103, 101), (Point{-1, 0}));
}

TEST(Frames, BorderAndDrawnFrameSums) {
  // Each row after the first breaks one condition: the build, the flyout, the thick frame, then
  // frameless.
  struct Case {
    bool frameless, flyout;
    std::uint32_t build;
    bool thick;
    int want;
  } borders[] = {
      {true, false, 19041, true, 1}, {true, false, 22000, true, 0}, {true, true, 19041, true, 0},
      {true, false, 19041, false, 0}, {false, false, 19041, true, 0},
  };
  for (const Case& c : borders) {
    EXPECT_EQ(frameBorder(c.frameless, c.flyout, c.build, c.thick), c.want) << c.build;
  }

  // What the system adds for a sizing frame and caption at 96 DPI.
  const edges before{100, 100, 900, 700}, system{92, 69, 908, 708};
  EXPECT_EQ(drawnOuter(before, system, {}), system);
  // The top returns to 100, and the other three edges come in by the 1 px border: 92 to 93, 908 to
  // 907, 708 to 707.
  EXPECT_EQ(drawnOuter(before, system, {true, false, 19041, 1}), (edges{93, 100, 907, 707}));
  // The extra pixel on top needs both a hidden title bar and build 22000 or later; the next line
  // has the older build and stays at 100.
  EXPECT_EQ(drawnOuter(before, system, {true, true, 22621, 0}), (edges{92, 99, 908, 708}));
  EXPECT_EQ(drawnOuter(before, system, {true, true, 19041, 0}), (edges{92, 100, 908, 708}));

  // The client area of a proposed window rectangle with the sizing borders taken.
  const edges borders8{8, 0, 792, 592};
  // Here the border widens the client area, 8 to 7 and 792 to 793, the reverse of the outer sums.
  EXPECT_EQ(drawnClient(0, borders8, {true, false, 19041, 1}), (edges{7, 0, 793, 593}));
  EXPECT_EQ(drawnClient(0, borders8, {true, true, 22621, 0}), (edges{8, 1, 792, 592}));
  // The given top is used as it is, even when negative.
  EXPECT_EQ(drawnClient(-8, borders8, {true, false, 22621, 0}), (edges{8, -8, 792, 592}));
}

TEST(FitContent, MovesOnlyWhenTheClientAreaIsOff) {
  const edges window{100, 100, 916, 739};
  EXPECT_EQ(fitContent(window, {800, 600}, {108, 131}, 816, 639, 800, 600, std::nullopt), std::nullopt);
  EXPECT_EQ(fitContent(window, {800, 580}, {108, 131}, 816, 639, 800, 600, std::nullopt),
            (edges{100, 100, 916, 759}));
  // The client area should start 8 px further left and 11 px higher, so the whole window moves by
  // (-8, -11) and keeps its 816 × 639.
  EXPECT_EQ(fitContent(window, {800, 600}, {108, 131}, 816, 639, 800, 600, Point{100, 120}),
            (edges{92, 89, 908, 728}));
}

TEST(TrackLimits, DIPLimitsScaleAndZeroMeansNone) {
  // One positive minimum is enough to set the pair, but each maximum stands alone: the width stays
  // unset while 500 becomes 750.
  const trackLimits min = trackLimitsAt(144, 400, 0, 0, 500);
  EXPECT_EQ(min.min, (Point{600, 0}));
  EXPECT_EQ(min.maxWidth, std::nullopt);
  EXPECT_EQ(min.maxHeight, 750);
  const trackLimits none = trackLimitsAt(96, 0, -1, -5, 0);
  EXPECT_EQ(none.min, std::nullopt);
  EXPECT_EQ(none.maxWidth, std::nullopt);
  EXPECT_EQ(none.maxHeight, std::nullopt);
  EXPECT_EQ(trackLimitsAt(120, 1, 1, 0, 0).min, (Point{1, 1}));  // 1.25
}

TEST(Maximizing, WithoutAMaximizeBoxTheTaskbarStaysVisible) {
  const edges monitor{0, 0, 1920, 1080}, work{0, 0, 1920, 1040};
  // The system proposes the whole monitor plus the sizing border.
  EXPECT_EQ(maximizedInWorkArea({-8, -8, 1936, 1096}, monitor, work), (Rect{-8, -8, 1936, 1056}));
  EXPECT_EQ(maximizedInWorkArea({-8, -8, 1936, 1096}, monitor, monitor), std::nullopt);
  // This rectangle ends at 1000, short of the monitor's 1080, so it isn't treated as filling the
  // monitor.
  EXPECT_EQ(maximizedInWorkArea({0, 0, 1920, 1000}, monitor, work), std::nullopt);
  // A taskbar on the left, on a second monitor.
  EXPECT_EQ(maximizedInWorkArea({1920, 0, 1280, 1024}, {1920, 0, 3200, 1024}, {1980, 0, 3200, 1024}),
            (Rect{1980, 0, 1220, 1024}));

  // The window reaches 8 px past its visible frame on each side, and the fit has to keep that
  // margin.
  const edges window{-8, -8, 1928, 1088}, frame{0, 0, 1920, 1080};
  EXPECT_EQ(fittedToWorkArea(window, frame, monitor, work), (Rect{-8, -8, 1936, 1056}));
  // The frame already matches the work area, so the window's overhang alone causes no move.
  EXPECT_EQ(fittedToWorkArea({-8, -8, 1928, 1048}, {0, 0, 1920, 1040}, monitor, work), std::nullopt);
  EXPECT_EQ(fittedToWorkArea(window, frame, monitor, monitor), std::nullopt);
  // Without a known frame the window rectangle is the frame.
  EXPECT_EQ(fittedToWorkArea(window, {}, monitor, work), (Rect{0, 0, 1920, 1040}));
}

TEST(SizedState, ReportsEachChangeOnce) {
  using enum windowState;
  using E = stateEvent;
  // The table covers each starting state with the restored type, and the minimised and maximised
  // types both as a change and as a repeat. The last row shows a type that changes nothing.
  struct Case {
    windowState from;
    std::uint64_t type;
    windowState to;
    std::vector<stateEvent> events;
  } cases[] = {
      {normal, 0, normal, {}},
      {minimized, 0, normal, {E::restored}},
      {maximized, 0, normal, {E::unmaximized}},
      {normal, 1, minimized, {E::minimized}},
      {minimized, 1, minimized, {}},
      {normal, 2, maximized, {E::maximized}},
      {minimized, 2, maximized, {E::restored, E::maximized}},
      {maximized, 2, maximized, {}},
      {maximized, 3, maximized, {}},
  };
  for (const Case& c : cases) {
    const stateChange got = sizedState(c.from, c.type);
    EXPECT_EQ(got.state, c.to) << static_cast<int>(c.from) << " " << c.type;
    EXPECT_EQ(got.events, c.events) << static_cast<int>(c.from) << " " << c.type;
  }
}

TEST(Edges, ExtremesSaturate) {
  // The right edge saturates at the maximum, while the bottom is the minimum plus the maximum,
  // exactly -1.
  EXPECT_EQ(edgesOf({kMaxCoord, kMinCoord, kMaxCoord, kMaxCoord}), (edges{kMaxCoord, kMinCoord, kMaxCoord, -1}));
  EXPECT_EQ(rectOf({kMinCoord, 0, kMaxCoord, 0}).Width, kMaxCoord);
  // The clamped width less the smallest value is 2^64 - 1, which only the wider type can hold.
  // Half of it, 2^63 - 1, added to -2^63 gives -1.
  EXPECT_EQ(centredIn({kMinCoord, kMinCoord, kMaxCoord, kMaxCoord}, kMinCoord, kMaxCoord), (Point{-1, kMinCoord}));
}

}  // namespace
}  // namespace zemi::windows::pure
