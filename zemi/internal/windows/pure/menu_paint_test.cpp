/*
 * Pins the exact pixels, colours and sizes the menu painter must produce, with expected values
 * worked out by hand. The pixel tests build on each other: colour blending and its inverse first,
 * then corner coverage, then whole fills, and last the glass sequence, which fills over black,
 * fills over white, recovers alpha from the pair and copies the drawn content on top. The
 * remaining tests fix the theme palettes and the DPI arithmetic of item heights and widths.
 */
#include "zemi/internal/windows/pure/menu_paint.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

namespace zemi::windows::pure {
namespace {

// The third argument is the weight of the first colour, so 1.0 returns the first and 0.0 the
// second. Rounding happens once per channel, after both shares are added: 0.85 × 44 + 0.15 × 255.
TEST(MenuPixels, BlendRoundsHalvesAwayFromZeroPerChannel) {
  EXPECT_EQ(blend(0xFFFFFF, 0x000000, 0.5), 0x808080u) << "127.5 rounds up";
  EXPECT_EQ(blend(0x2C2C2C, 0xFFFFFF, 0.85), 0x4C4C4Cu) << "75.65";
  EXPECT_EQ(blend(0xFF0000, 0x0000FF, 1.0), 0xFF0000u);
  EXPECT_EQ(blend(0xFF0000, 0xFF0000FF, 0.0), 0x0000FFu) << "the top byte is dropped";
}

TEST(MenuPixels, UnblendRecoversPremultipliedColourAndAlpha) {
  // White at 15/255 over black and over white.
  const std::uint32_t overBlack = blend(0xFFFFFF, 0x000000, 15 / 255.0);
  // White over white stays 255 while white over black gives 15. The gap of 240 is what the ground
  // still shows through, so alpha is 255 - 240 = 15.
  const std::uint32_t overWhite = blend(0xFFFFFF, 0xFFFFFF, 15 / 255.0);
  EXPECT_EQ(unblend(overBlack, overWhite), 0x0F0F0F0Fu);
  EXPECT_EQ(unblend(0x000000, 0xFFFFFF), 0u) << "nothing drawn";
  // Each channel votes for an alpha of 255 less its gap: 0, 0 and 2 here, averaged to 1. Blue was
  // 2 over black and is cut to 1, since a premultiplied channel may not exceed its alpha.
  EXPECT_EQ(unblend(0x000002, 0xFFFFFF), 0x01000001u) << "alpha rounds: (2 + 1) / 3";
  EXPECT_EQ(unblend(0x123456, 0x123456), 0xFF123456u) << "opaque";
  // The votes are 255, 255 and 0, so alpha is (510 + 1) / 3 = 170, or 0xAA, and red falls from 255
  // to 170.
  EXPECT_EQ(unblend(0xFF0000, 0xFF00FF), 0xAA000000u | 0xAA0000u) << "channels are capped at alpha";
}

TEST(MenuPixels, RoundedCoverage) {
  const pixelRect r{0, 0, 20, 10};
  EXPECT_DOUBLE_EQ(roundedCoverage(r, 10.5, 5.5, 4), 1.0) << "inside";
  EXPECT_DOUBLE_EQ(roundedCoverage(r, 0.5, 0.5, 4), 0.0) << "the corner is cut";
  EXPECT_DOUBLE_EQ(roundedCoverage(r, 0.5, 5.5, 4), 1.0) << "the straight edge is not";
  // The corner circle is centred at (4, 4), about 3.54 from this pixel centre, so coverage is 4 -
  // 3.54 + 0.5, about 0.96. The same sum at (0.5, 0.5) is negative and clamps to 0.
  EXPECT_NEAR(roundedCoverage(r, 1.5, 1.5, 4), 4 - std::hypot(2.5, 2.5) + 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(roundedCoverage(pixelRect{0, 0, 4, 4}, 2, 2, 4), 1.0) << "a rectangle smaller than its corners";
}

TEST(MenuPixels, PremultipliedTint) {
  // Alpha is 216.75 rounded to 217 (0xD9), and each channel is 44 × 0.85 = 37.4, rounded to 37
  // (0x25).
  EXPECT_EQ(premultiplied(0x2C2C2C, 0.85), 0xD9252525u);
  EXPECT_EQ(premultiplied(0x0000FF, 2.0), 0xFFFF0000u) << "COLORREF red, alpha clamped";
  EXPECT_EQ(premultiplied(0xFFFFFF, -1), 0u);
}

TEST(MenuPixels, ItemFillVeilHighlightAndTopByte) {
  std::vector<std::uint32_t> px(12 * 8);
  itemFill f;
  f.base = 0;
  f.veil = tint{0x2C2C2C, 0.85};
  f.highlight = pixelRect{2, 1, 10, 7};
  f.highlightTint = {0xFFFFFF, 1.0};
  f.radius = 2;
  fillItem({px, 12}, f);
  EXPECT_EQ(px[0], 0x252525u) << "veiled black, top byte 0";
  EXPECT_EQ(px[4 * 12 + 5], 0xFFFFFFu) << "inside the highlight";
  // Pixel (2, 1) is the highlight's rounded corner, sampled at its centre. The highlight is mixed
  // over the veiled colour, not over the bare base, so the veil has to be applied first.
  EXPECT_EQ(px[1 * 12 + 2], blend(0xFFFFFF, 0x252525, roundedCoverage(*f.highlight, 2.5, 1.5, 2)));
  f.opaque = true;
  f.highlight = pixelRect{-5, -5, 50, 50};  // clipped to the pixels
  fillItem({px, 12}, f);
  EXPECT_EQ(px[0] >> 24, 0xFFu) << "an opaque fill keeps its top byte under the highlight";
}

TEST(MenuPixels, GlassKeepsOnlyWhatContentDrew) {
  std::vector<std::uint32_t> black{0x252525, 0x252525}, white{0xFFFFFF, 0xFFFFFF};
  itemFill f;
  f.veil = tint{0x2C2C2C, 0.85};
  fillItem({black, 2}, f);
  f.base = 0xFFFFFF;
  fillItem({white, 2}, f);
  unblendInto({black, 2}, white);
  // The veil gives 37 over black and 76 over white, a gap of 39, hence alpha 216. Multiplying
  // directly would give 217; the difference comes from rounding the two fills.
  EXPECT_EQ(black[0], 0xD8252525u) << "the veil alone: alpha (3 × 216 + 1) / 3";
  // A top byte of 0 marks a pixel as drawn and one of 0xFF as untouched, so only the second pixel
  // is copied, and it becomes opaque.
  const std::vector<std::uint32_t> content{0xFF2C2C2C, 0x00FFFFFF};  // the second pixel is text
  copyDrawn({black, 2}, content);
  EXPECT_EQ(black[0], 0xD8252525u) << "the ground stays";
  EXPECT_EQ(black[1], 0xFFFFFFFFu) << "text is opaque";
}

TEST(MenuPixels, WashRectClipsAndClearsTheTopByte) {
  std::vector<std::uint32_t> px(4 * 2, 0xFF000000);
  // The rectangle reaches past both edges of the 4 × 2 pixels and leaves only the last one, index
  // 7. White at 21/255 over black is 21, or 0x15.
  washRect({px, 4}, {3, 1, 9, 9}, 0xFFFFFF, 21 / 255.0);
  EXPECT_EQ(px[0], 0xFF000000u);
  EXPECT_EQ(px[7], 0x151515u);
}

TEST(MenuPalettes, ByTheme) {
  EXPECT_EQ(lightMenuPalette().background, 0xF9F9F9u);
  EXPECT_EQ(lightMenuPalette().highlight, (tint{0, 9 / 255.0}));
  EXPECT_EQ(darkMenuPalette().veil, (tint{0x2C2C2C, 0.85}));
  EXPECT_EQ(darkMenuPalette().border, 0x414141u);
  const palette hc = highContrastMenuPalette({4, 13, 7, 14, 17});
  // The third system colour, 7, serves three entries, and the tints stay empty.
  EXPECT_EQ(hc, (palette{4, 13, 7, 14, 7, 17, 7, 0xFFFFFFFF, {}, {}, {}}));
  EXPECT_EQ(menuBarColors(false, true), (barColors{0x202020, 0x363636, 0x4D4D4D, 0xFFFFFF, 0x6D6D6D}));
  EXPECT_EQ(menuBarColors(true, true).hot, 0x2D2D2Du);
  EXPECT_EQ(menuBarColors(true, false), (barColors{0xFFFFFF, 0xF0F0F0, 0xEAEAEA, 0x1A1A1A, 0x9F9F9F}));
}

TEST(MenuSizes, HeightsWidthsAndSurplus) {
  EXPECT_EQ(itemHeight(false, false, false, 144), 48);
  EXPECT_EQ(itemHeight(false, true, false, 96), 34);
  EXPECT_EQ(itemHeight(false, true, true, 96), 36);
  EXPECT_EQ(itemHeight(true, false, true, 96), 11);
  EXPECT_EQ(itemWidth({40, 0, false, false, false, false}, 96), 70);
  EXPECT_EQ(itemWidth({40, 30, true, true, true, true}, 96), 70 + 28 + 28 + 54 + 36);
  // Padding is rounded per side before it is doubled, giving 46 and not 45. The 28 DIP part
  // becomes 42 px, while the text width of 40 is already in pixels and is not scaled.
  EXPECT_EQ(itemWidth({40, 0, false, true, false, false}, 144), 2 * 23 + 40 + 42) << "15 DIP is 23 px at 144 DPI";
  EXPECT_EQ(measuredWidth(70, std::nullopt), 70);
  EXPECT_EQ(measuredWidth(70, 100), 0);
  EXPECT_EQ(learnSurplus(90, 70, std::nullopt), 20);
  EXPECT_EQ(learnSurplus(90, 70, 10), 10) << "only a smaller surplus replaces";
  EXPECT_EQ(learnSurplus(60, 70, std::nullopt), std::nullopt) << "never below 0";
  EXPECT_EQ(scaleFontHeight(-15, 14, 12), -18) << "-17.5 away from zero";
  EXPECT_EQ(scaleFontHeight(-12, 14, 12), -14);
  // Width gains 12 px at 144 DPI. Height is a minimum of 30 DIP, here 45 px, so the taller item
  // below keeps its 60.
  EXPECT_EQ(growBarItem({50, 20}, 144).width, 62u);
  EXPECT_EQ(growBarItem({50, 20}, 144).height, 45u);
  EXPECT_EQ(growBarItem({50, 60}, 96).height, 60u);
}

}  // namespace
}  // namespace zemi::windows::pure
