/*
 * Pins down flyout placement and the input region with worked pixel values. The placement cases
 * run the same two steps as a caller would, anchorInPixels and then flyoutRect, so an error in
 * either shows up in the final rectangle. The region cases sit on both sides of each edge, where a
 * rounded scale would give a different answer. Nothing is shared between the tests.
 */
#include "zemi/internal/windows/pure/flyouts.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

using platform::Align;
using platform::Rect;
using platform::Side;

// Sets only the side, alignment and gap; the anchor can stay unset because flyoutRect overwrites
// it with its own argument.
platform::Flyout flyoutTo(Side side, Align align, std::int64_t gap) {
  platform::Flyout f;
  f.Side = side;
  f.Align = align;
  f.Gap = gap;
  return f;
}

TEST(FlyoutPixels, AnchorGapAndSizeScaleWithTheParentsDpi) {
  // The anchor (10, 20, 30, 40) DIP of a client area whose origin is at
  // (300, 200); a flyout of 100 × 50 DIP, 4 DIP away; a 1024 × 768 screen.
  const Rect work{0, 0, 1024, 768};
  struct Case {
    const char* name;
    Side side;
    Align align;
    int dpi;
    Rect want;
  } cases[] = {
      {"below at 96", Side::Below, Align::Start, 96, {310, 264, 100, 50}},
      {"above at 96", Side::Above, Align::Start, 96, {310, 166, 100, 50}},
      {"right at 96, centred", Side::Right, Align::Center, 96, {344, 215, 100, 50}},
      {"left at 96, end", Side::Left, Align::End, 96, {206, 210, 100, 50}},
      // 144 DPI: anchor (15, 30, 45, 60) px, gap 6, flyout 150 × 75.
      {"below at 144", Side::Below, Align::Start, 144, {315, 296, 150, 75}},
      {"above at 144", Side::Above, Align::Start, 144, {315, 149, 150, 75}},
      {"right at 144, centred", Side::Right, Align::Center, 144, {366, 223, 150, 75}},
      {"left at 144, end", Side::Left, Align::End, 144, {159, 215, 150, 75}},
  };
  // At 96 DPI the anchor becomes (310, 220, 30, 40), so below starts at 220 + 40 + 4 = 264 and
  // above at 220 - 50 - 4 = 166. Centring at 144 DPI gives 230 + (60 - 75) / 2 = 222.5, expected
  // as 223.
  for (const Case& c : cases) {
    const Rect anchor = anchorInPixels({10, 20, 30, 40}, c.dpi, {300, 200});
    EXPECT_EQ(flyoutRect(flyoutTo(c.side, c.align, 4), anchor, {100, 50}, c.dpi, work), c.want) << c.name;
  }
  // Halves round up, each value on its own: 1 DIP at 144 DPI is 2 px.
  EXPECT_EQ(anchorInPixels({1, 1, 1, 1}, 144, {0, 0}), (Rect{2, 2, 2, 2}));
  // -1 DIP is -1.5 px and rounds up to -1, then -10 moves it to -11; -3 DIP is -4.5 px, rounds to
  // -4, and 5 moves it to 1.
  EXPECT_EQ(anchorInPixels({-1, -3, 0, 0}, 144, {-10, 5}), (Rect{-11, 1, 0, 0}));
}

TEST(FlyoutPixels, AFlyoutThatDoesNotFitFlipsInsideTheWorkArea) {
  // An anchor at the bottom of the screen: below does not fit, above does.
  const Rect anchor{500, 740, 20, 20};
  // Below would end at 740 + 20 + 2 + 50 = 812, past 768; above starts at 740 - 2 - 50 = 688.
  EXPECT_EQ(flyoutRect(flyoutTo(Side::Below, Align::Start, 2), anchor, {100, 50}, 96, {0, 0, 1024, 768}),
            (Rect{500, 688, 100, 50}));
}

TEST(FlyoutPixels, ATrayFlyoutWithoutItsIconIsCentredAndNeverLargerThanTheWorkArea) {
  EXPECT_EQ(centredFlyout({300, 200}, 96, {0, 0, 1024, 768}), (Rect{362, 284, 300, 200}));
  // The size is scaled before centring: 450 × 300 leaves 574 and 468 pixels, halved to 287 and
  // 234.
  EXPECT_EQ(centredFlyout({300, 200}, 144, {0, 0, 1024, 768}), (Rect{287, 234, 450, 300}));
  EXPECT_EQ(centredFlyout({2000, 100}, 96, {0, 0, 1024, 728}), (Rect{0, 314, 1024, 100}));
  // Both sides exceed the work area, so the result is the work area itself, including its negative
  // origin on a screen to the left.
  EXPECT_EQ(centredFlyout({2000, 3000}, 144, {-1024, 40, 1024, 728}), (Rect{-1024, 40, 1024, 728}));
}

TEST(FlyoutPixels, AnEmptyAnchorStillNamesAPlaceForTheMonitorLookup) {
  // A negative height is raised to 1 just like a zero width, while the position stays.
  EXPECT_EQ(lookupRect({5, 6, 0, -2}), (Rect{5, 6, 1, 1}));
  EXPECT_EQ(lookupRect({5, 6, 7, 8}), (Rect{5, 6, 7, 8}));
}

TEST(InputRegion, WhereTheCursorFallsThrough) {
  const std::vector<Rect> bar{{0, 0, 100, 40}};
  const std::vector<Rect> two{{0, 0, 100, 40}, {200, 100, 10, 10}};
  struct Case {
    const char* name;
    // A reference, so the vectors above must outlive the table.
    const std::vector<Rect>& region;
    std::int64_t x, y;
    int dpi;
    bool through;
  } cases[] = {
      // 160 px at 144 DPI is 106.7 DIP: outside; 140 px is 93.3: inside.
      // Dividing by an integer 144 / 96 = 1 would take both as inside.
      {"160 px at 144 DPI", bar, 160, 30, 144, true},
      {"140 px at 144 DPI", bar, 140, 30, 144, false},
      {"149 px at 144 DPI, the last inside", bar, 149, 30, 144, false},
      {"150 px at 144 DPI, the first outside", bar, 150, 30, 144, true},
      {"left and top edges are inside", bar, 0, 0, 96, false},
      {"the right edge is outside", bar, 100, 10, 96, true},
      {"the bottom edge is outside", bar, 10, 40, 96, true},
      {"left of the client area", bar, -1, 10, 96, true},
      {"the second rectangle", two, 205, 105, 96, false},
      {"between the two", two, 150, 50, 96, true},
      {"120 DPI", bar, 124, 49, 120, false},
      {"120 DPI, below", bar, 124, 50, 120, true},
  };
  // At 120 DPI the scale is 1.25: row 49 is 39.2 DIP and inside a height of 40, row 50 is exactly
  // 40 and outside.
  for (const Case& c : cases) EXPECT_EQ(outsideRegion(c.region, c.x, c.y, c.dpi), c.through) << c.name;
  EXPECT_TRUE(outsideRegion({}, 0, 0, 96)) << "an empty region lets everything through";
}

}  // namespace
}  // namespace zemi::windows::pure
