#include "zemi/internal/windows/pure/dipspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace zemi::windows::pure {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

screenDisplay display(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, int dpi) {
  return {{x, y, w, h}, {x, y, w, h}, dpi, 0};
}

// A 1080p monitor at 96 DPI with a 4K one at 192 DPI on its right.
dipSpace mixed() { return dipSpace::over({display(0, 0, 1920, 1080, 96), display(1920, 0, 3840, 2160, 192)}, 96); }

TEST(DipSpace, MixedDPIKeepsArrangementAndPhysicalSizes) {
  const dipSpace s = mixed();
  EXPECT_EQ(s.base, 96);
  const auto o = s.origin(1);
  EXPECT_EQ((Point{o.dx, o.dy}), (Point{1920, 0}));
  EXPECT_EQ(s.pointToDIP(2880, 100), (Point{2400, 50}));
  EXPECT_EQ(s.displayDIPs(1).first, (Rect{1920, 0, 1920, 1080}));
  // A window of 800 × 600 DIP is twice as many pixels on the 4K monitor.
  EXPECT_EQ(s.rectToPixels({2000, 100, 800, 600}), (std::pair<Rect, int>{{2080, 200, 1600, 1200}, 1}));
  EXPECT_EQ(s.rectToDIP({2080, 200, 1600, 1200}), (Rect{2000, 100, 800, 600}));
  EXPECT_EQ(s.rectToPixels({100, 100, 800, 600}), (std::pair<Rect, int>{{100, 100, 800, 600}, 0}));
}

TEST(DipSpace, OriginsRoundHalfUpAtTheBaseDPIOnBothSides) {
  const dipSpace s = dipSpace::over({display(1000, 0, 800, 600, 144), display(-1000, -1001, 800, 600, 192)}, 96);
  EXPECT_EQ(s.base, 144);
  EXPECT_EQ(s.origin(0).dx, 667);
  EXPECT_EQ(s.origin(1).dx, -667);
  EXPECT_EQ(s.origin(1).dy, -667);  // -667.33 is nearer -667
  EXPECT_EQ(s.origin(-1).dpi, 144);
  EXPECT_EQ(s.origin(2).dpi, 144);
}

TEST(DipSpace, LengthsAndPointsRound) {
  const dipSpace s = dipSpace::over({display(0, 0, 1500, 1500, 144), display(1500, 0, 1000, 1000, 120)}, 96);
  EXPECT_EQ(s.toDIPOn(0, {0, 0, 101, 101}).Width, 67);
  EXPECT_EQ(s.toPixelsOn(0, {0, 0, 1120, 0}).Width, 1680);
  EXPECT_EQ(s.toPixelsOn(1, {0, 0, 1120, 0}).Width, 1400);
  // One pixel right of the origin: a point rounds down, a rectangle's edge up.
  EXPECT_EQ(s.pointToDIP(1, 1), (Point{0, 0}));
  EXPECT_EQ(s.rectToDIP({1, 1, 10, 10}).X, 1);
  // Negative offsets round toward negative infinity, not toward zero.
  const dipSpace one = dipSpace::over({display(0, 0, 1500, 1500, 144)}, 96);
  EXPECT_EQ(one.pointToDIP(-1, 0), (Point{-1, 0}));                 // -0.67
  EXPECT_EQ(one.toDIPOn(0, {-2, 0, 0, 0}).X, -1);                    // -1.33
  EXPECT_EQ(one.toDIPOn(0, {-4, 0, -1, 0}), (Rect{-3, 0, -1, 0}));  // -2.67, -0.67
  EXPECT_EQ(one.toPixelsOn(0, {-1, 0, -3, 0}), (Rect{-1, 0, -4, 0}));  // -1.5 up, -4.5 up
}

TEST(DipSpace, ZeroDPIsTakeTheSystemsAndTheBaseIsTheLowest) {
  const dipSpace s = dipSpace::over({display(0, 0, 10, 10, 144), display(10, 0, 10, 10, 0), display(20, 0, 10, 10, 120)}, 0);
  EXPECT_EQ(s.displays[1].dpi, 96);
  EXPECT_EQ(s.base, 96);
  EXPECT_EQ(dipSpace::over({display(0, 0, 10, 10, 0)}, 144).base, 144);
  EXPECT_EQ(dipSpace::over({}, 120).base, 120);
}

TEST(DipSpace, NoDisplaysScaleByTheBaseFromOrigin0) {
  const dipSpace s = dipSpace::over({}, 144);
  EXPECT_EQ(s.pixelDisplay({0, 0, 10, 10}), -1);
  EXPECT_EQ(s.rectToPixels({10, -10, 100, 100}), (std::pair<Rect, int>{{15, -15, 150, 150}, -1}));
  EXPECT_EQ(s.rectToDIP({15, -15, 150, 150}), (Rect{10, -10, 100, 100}));
}

TEST(DipSpace, OffScreenRectanglesGoToTheNearestDisplay) {
  const dipSpace s = dipSpace::over({display(0, 0, 1000, 1000, 96), display(3000, 0, 1000, 1000, 144)}, 96);
  EXPECT_EQ(s.pixelDisplay({-500, -500, 10, 10}), 0);
  EXPECT_EQ(s.pixelDisplay({2500, 5000, 10, 10}), 1);  // gaps 1500² + 4000² against 490² + 4000²
  EXPECT_EQ(s.rectToPixels({2800, 0, 10, 10}).second, 1);
  // A cursor against an edge belongs to the display it touches from inside.
  EXPECT_EQ(s.pixelDisplay({999, 500, 1, 1}), 0);
  EXPECT_EQ(s.pixelDisplay({3000, 500, 1, 1}), 1);
}

TEST(ByOverlap, OrdersByAreaThenGapThenIndex) {
  const std::vector<Rect> rects = {{0, 0, 10, 10},  {100, 0, 10, 10}, {5, 0, 10, 10},
                                   {50, 0, 10, 10}, {5, 0, 10, 10},   {-1, -1, 0, 0}};
  const auto at = [&](int i) { return rects[static_cast<std::size_t>(i)]; };
  EXPECT_THAT(byOverlap(0, 0, 10, 10, 6, at), ElementsAre(0, 2, 4, 5, 3, 1));
  // A zero-sized rectangle is a 1 × 1 one: ties keep enumeration order.
  EXPECT_THAT(byOverlap(7, 5, 0, -3, 3, at), ElementsAre(0, 2, 1));
  EXPECT_THAT(byOverlap(0, 0, 1, 1, 0, at), ElementsAre());
}

TEST(DipSpace, AStraddlingRectangleTakesTheFirstDisplayConsistentBothWays) {
  // In DIP the rectangle lies mostly on B, but converted there it lands
  // mostly on A in pixels; converted on A it stays on A.
  const dipSpace s = dipSpace::over({display(0, 0, 2000, 4000, 192), display(2000, 0, 1000, 1000, 96)}, 96);
  EXPECT_EQ(s.rectToPixels({950, 500, 1200, 1000}), (std::pair<Rect, int>{{1900, 1000, 2400, 2000}, 0}));
  // Neither agrees: the first candidate's conversion.
  EXPECT_EQ(s.rectToPixels({950, 0, 1200, 1000}), (std::pair<Rect, int>{{950, 0, 1200, 1000}, 1}));
}

TEST(DipSpace, ExtremeCoordinatesSaturateWithoutOverflow) {
  const dipSpace s = dipSpace::over({display(kMin, kMin, kMax, kMax, 96), display(kMax - 10, 0, kMax, 10, 288)}, 96);
  const std::vector<Rect> rects = {{kMax, kMax, kMax, kMax}, {kMin, kMin, kMax, kMax}, {kMin, kMin, kMin, kMin},
                                   {0, 0, 0, 0}};
  for (const Rect& r : rects) {
    (void)s.rectToDIP(r);
    (void)s.rectToPixels(r);
    (void)s.pointToDIP(r.X, r.Y);
    (void)byOverlap(r.X, r.Y, r.Width, r.Height, 4, [&](int i) { return rects[static_cast<std::size_t>(i)]; });
  }
  const dipSpace none = dipSpace::over({}, 288);
  EXPECT_EQ(none.toPixelsOn(-1, {kMax, kMin, kMax, kMin}), (Rect{kMax, kMin, kMax, kMin}));
  EXPECT_EQ(none.toDIPOn(-1, {kMax, kMin, kMax, kMin}), (Rect{kMax / 3, kMin / 3 - 1, kMax / 3, kMin / 3 - 1}));
  EXPECT_EQ(clamp32(static_cast<wide>(kMax)), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(clamp32(static_cast<wide>(kMin)), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(clamp32(-5), -5);
}

}  // namespace
}  // namespace zemi::windows::pure
