/*
 * Checks the caption rules with literal expected values, so a changed constant or rounding step
 * shows up as a plain number. The cases go from the style bits and sizes through hit testing to
 * colours, pixel blending and progress. Many sit on both sides of a boundary, where an off-by-one
 * would show. No window is created; the inputs are numbers, strings and small structs.
 */
#include "zemi/internal/windows/pure/captions.h"

#include "zemi/internal/windows/pure/arith.h"
#include "zemi/internal/windows/pure/styles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zemi::windows::pure {
namespace {

using ::testing::ElementsAre;
using B = captionButton;

// A single box must bring up all three buttons, yet enable only its own. Closability matters to
// the close button alone, which is why minimize stays enabled with it false and close works with a
// style of 0.
TEST(CaptionButtons, ShownAndEnabledFollowTheStyle) {
  EXPECT_THAT(shownButtons(false, 0), ElementsAre(B::close));
  EXPECT_THAT(shownButtons(false, kMinimizeBox), ElementsAre(B::minimize, B::maximize, B::close));
  EXPECT_THAT(shownButtons(false, kMaximizeBox), ElementsAre(B::minimize, B::maximize, B::close));
  EXPECT_THAT(shownButtons(true, kMinimizeBox | kMaximizeBox), ElementsAre());
  EXPECT_TRUE(buttonEnabled(B::minimize, kMinimizeBox, false));
  EXPECT_FALSE(buttonEnabled(B::maximize, kMinimizeBox, true));
  EXPECT_TRUE(buttonEnabled(B::maximize, kMaximizeBox, true));
  EXPECT_FALSE(buttonEnabled(B::close, kMinimizeBox | kMaximizeBox, false));
  EXPECT_TRUE(buttonEnabled(B::close, 0, true));
  EXPECT_EQ(hitTest(B::minimize), 8);
  EXPECT_EQ(hitTest(B::maximize), 9);
  EXPECT_EQ(hitTest(B::close), 20);
}

// The width follows the number of shown buttons, 3 × 46 = 138 or 1 × 46 = 46, and an explicit
// height of 40 replaces the default 32. Full screen, no bar and no buttons each give the all-zero
// geometry on their own.
TEST(CaptionButtons, TitleBarGeometryAndSizes) {
  EXPECT_EQ(titleBarOf(true, false, 3, 0), (platform::TitleBar{32, 0, 138}));
  EXPECT_EQ(titleBarOf(true, false, 1, 40), (platform::TitleBar{40, 0, 46}));
  EXPECT_EQ(titleBarOf(true, true, 3, 0), platform::TitleBar{});
  EXPECT_EQ(titleBarOf(true, false, 0, 0), platform::TitleBar{});
  EXPECT_EQ(titleBarOf(false, false, 3, 0), platform::TitleBar{});
  // At 144 DPI a button is 69 pixels and the bar 48.
  EXPECT_EQ(scaleToDPI(kCaptionButtonDIP, 144), 69);
  EXPECT_EQ(scaleToDPI(captionBarDIP(0), 144), 48);
  EXPECT_EQ(iconSizeFallback(false, 144), 24);
  EXPECT_EQ(iconSizeFallback(true, 144), 48);
  // 125 % scaling is the case that catches a division done too early: 120 × 32 / 96 is 40.
  EXPECT_EQ(iconSizeFallback(true, 120), 40);
}

// The sizes are those of 144 DPI. Three buttons of 69 pixels cover x from 0 to 206, so 68 and 69
// straddle the first border and 207 is the first point past the row. The bar's rows run from 0 to
// 47.
TEST(CaptionButtons, IndexUnderAPoint) {
  struct {
    std::int64_t x, y;
    int want;
  } const cases[] = {
      {0, 0, 0},    {68, 47, 0},  {69, 0, 1},   {206, 10, 2}, {207, 10, -1},  // past the last button
      {-1, 10, -1}, {10, -1, -1}, {10, 48, -1},                               // outside the bar
  };
  for (const auto& c : cases) EXPECT_EQ(buttonIndexAt(c.x, c.y, 69, 48, 3), c.want) << c.x << "," << c.y;
  // A width of zero must give no button rather than a division by zero.
  EXPECT_EQ(buttonIndexAt(5, 5, 0, 48, 3), -1);
}

TEST(CaptionButtons, TopStripHitCodes) {
  // A strip short of the right edge (buttons beside it) has no right corner.
  EXPECT_EQ(topEdgeHit(0, 600, 462, 24), 13);
  EXPECT_EQ(topEdgeHit(23, 600, 462, 24), 13);
  EXPECT_EQ(topEdgeHit(24, 600, 462, 24), 12);
  EXPECT_EQ(topEdgeHit(460, 600, 462, 24), 12);
  // The strip ends only 2 pixels short of the edge, and x lies within 24 pixels of it, yet the
  // answer is still the plain top code.
  EXPECT_EQ(topEdgeHit(590, 600, 598, 24), 12);
  // A strip across the whole width.
  EXPECT_EQ(topEdgeHit(575, 600, 600, 24), 12);
  // The right corner starts at 600 - 24 = 576, so 575 above is the last plain top pixel.
  EXPECT_EQ(topEdgeHit(576, 600, 600, 24), 14);
}

// The state fields are given in the order button, enabled, hot, pressed, active; those left out
// keep their defaults. Close is tried with both reds, and the other buttons with both themes'
// overlays.
TEST(CaptionButtons, ColoursByState) {
  const rgba clear{0, 0, 0, 1};
  struct {
    buttonState s;
    bool dark, fluent;
    buttonLook want;
  } const cases[] = {
      {{B::minimize, false}, true, true, {clear, {255, 255, 255, 92}}},
      {{B::close, false, true, true}, false, true, {clear, {0, 0, 0, 92}}},  // disabled wins over hot
      {{B::close, true, true, true}, true, true, {{196, 43, 28, 204}, {255, 255, 255, 255}}},
      {{B::close, true, true, false}, false, false, {{232, 17, 35, 255}, {255, 255, 255, 255}}},
      {{B::maximize, true, true, true}, false, true, {{0, 0, 0, 51}, {0, 0, 0, 228}}},
      {{B::maximize, true, true, false}, true, true, {{255, 255, 255, 26}, {255, 255, 255, 255}}},
      {{B::minimize, true, false, false, true}, false, true, {clear, {0, 0, 0, 228}}},
      {{B::minimize, true, false, false, false}, true, true, {clear, {255, 255, 255, 114}}},
  };
  for (const auto& c : cases) EXPECT_EQ(lookOf(c.s, c.dark, c.fluent), c.want);
  EXPECT_TRUE(darkButtons("dark", false));
  EXPECT_FALSE(darkButtons("light", true));
  EXPECT_TRUE(darkButtons("", true));
  // "system" is no special word: it falls through to the application's theme just as the empty
  // string does.
  EXPECT_FALSE(darkButtons("system", false));
}

TEST(CaptionButtons, GlyphOverBackgroundIsPremultiplied) {
  const buttonLook hotClose{{196, 43, 28, 255}, {255, 255, 255, 255}};
  // At coverage 0 an opaque background comes through unchanged, and at 255 the glyph replaces it
  // entirely.
  EXPECT_EQ(composite(hotClose, 0), 0xFFC42B1Cu);
  EXPECT_EQ(composite(hotClose, 255), 0xFFFFFFFFu);
  // Half coverage: e = 128, m = 127, channels rounded down.
  EXPECT_EQ(composite(hotClose, 128), 0xFFE1958Du);
  // The nearly clear background stays 1 where there is no glyph.
  const buttonLook light{{0, 0, 0, 1}, {0, 0, 0, 228}};
  EXPECT_EQ(composite(light, 0), 0x01000000u);
  // The glyph's alpha of 228 leaves 27 for the background, and 27 × 1 / 255 rounds down to 0, so
  // the result is the glyph's alpha alone.
  EXPECT_EQ(composite(light, 255), 0xE4000000u);
  const buttonLook disabled{{0, 0, 0, 1}, {255, 255, 255, 92}};
  // White premultiplied by 92 gives 92, or 0x5C, in each channel as well as in alpha.
  EXPECT_EQ(composite(disabled, 255), 0x5C5C5C5Cu);  // e 92, m 0
}

TEST(TaskbarProgress, StatesAndValues) {
  EXPECT_EQ(progressFlag("normal"), 2);
  EXPECT_EQ(progressFlag("indeterminate"), 1);
  EXPECT_EQ(progressFlag("paused"), 8);
  EXPECT_EQ(progressFlag("error"), 4);
  EXPECT_EQ(progressFlag("done"), 0);
  EXPECT_EQ(progressFlag(""), 0);
  EXPECT_TRUE(progressHasValue(2));
  EXPECT_FALSE(progressHasValue(1));
  EXPECT_FALSE(progressHasValue(0));
  EXPECT_EQ(progressCompleted(0.25), 2500u);
  // The product is about 3333.9, so rounding to nearest would give 3334.
  EXPECT_EQ(progressCompleted(0.33339), 3333u);  // the fraction is dropped
  EXPECT_EQ(progressCompleted(std::nan("")), 0u);
  EXPECT_EQ(progressCompleted(-1), 0u);
  EXPECT_EQ(progressCompleted(2), 10000u);
  // Infinity has no integer value, so this passes only if the clamp comes before the conversion.
  EXPECT_EQ(progressCompleted(std::numeric_limits<double>::infinity()), 10000u);
}

}  // namespace
}  // namespace zemi::windows::pure
