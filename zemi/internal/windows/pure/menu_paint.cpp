/*
 * Computes the colours, sizes and pixels of drawn menus. For glass, an item's ground is filled
 * once over black and once over white; unblendInto recovers colour and alpha from the pair, and
 * copyDrawn then lays the drawn content on top, so that order matters. Palette colours are
 * COLORREF and pass through rgbOf before they meet pixels. The pixel views are passed by value but
 * write to the caller's memory.
 */
#include "zemi/internal/windows/pure/menu_paint.h"

#include "zemi/internal/windows/pure/arith.h"

#include <algorithm>
#include <cmath>

namespace zemi::windows::pure {
namespace {

constexpr std::uint32_t kAlphaMask = 0xFF000000;

std::uint32_t channel(std::uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// Swaps the red and blue bytes and clears the top one: 0x00BBGGRR becomes 0x00RRGGBB.
std::uint32_t rgbOf(std::uint32_t colorref) {
  return (channel(colorref, 0) << 16) | (channel(colorref, 8) << 8) | channel(colorref, 16);
}

// The part of r inside the pixels.
pixelRect clipped(const pixels& p, const pixelRect& r) {
  // A rectangle wholly outside comes back with right at or below left, or bottom at or below top;
  // the callers' loops then do not run.
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, p.width), std::min(r.bottom, p.height())};
}

}  // namespace

palette lightMenuPalette() {
  return {0xF9F9F9, 0xF0F0F0, 0x1A1A1A, 0x1A1A1A, 0x5F5F5F, 0x9F9F9F, 0xEAEAEA, 0xE0E0E0,
          {0x000000, 9 / 255.0}, {0x000000, 15 / 255.0}, {0xF9F9F9, 0.85}};
}

palette darkMenuPalette() {
  return {0x2C2C2C, 0x383838, 0xFFFFFF, 0xFFFFFF, 0xCFCFCF, 0x787878, 0x3D3D3D, 0x414141,
          {0xFFFFFF, 15 / 255.0}, {0xFFFFFF, 21 / 255.0}, {0x2C2C2C, 0.85}};
}

palette highContrastMenuPalette(const highContrastColors& sys) {
  // 0xFFFFFFFF as the border is the system's own border colour.
  return {sys.menu, sys.highlight, sys.menuText, sys.highlightText, sys.menuText, sys.grayText, sys.menuText,
          0xFFFFFFFF, {}, {}, {}};
}

barColors menuBarColors(bool windows11, bool dark) {
  // Before the build that knows both themes, `dark` has no effect.
  if (!windows11) return {0x202020, 0x363636, 0x4D4D4D, 0xFFFFFF, 0x6D6D6D};
  if (dark) return {0x202020, 0x2D2D2D, 0x333333, 0xFFFFFF, 0x6D6D6D};
  return {0xFFFFFF, 0xF0F0F0, 0xEAEAEA, 0x1A1A1A, 0x9F9F9F};
}

std::uint32_t blend(std::uint32_t a, std::uint32_t b, double x) {
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double ca = channel(a, shift), cb = channel(b, shift);
    // x = 1 gives a and x = 0 gives b; the clamp matters only for x outside that range.
    const double v = std::clamp(std::round(cb + (ca - cb) * x), 0.0, 255.0);  // std::round: halves away from zero
    out |= static_cast<std::uint32_t>(v) << shift;
  }
  return out;
}

std::uint32_t unblend(std::uint32_t overBlack, std::uint32_t overWhite) {
  int sum = 0;
  for (int shift : {0, 8, 16}) {
    // Over black a channel is the premultiplied colour c, over white it is c + 255 - alpha, so
    // black - white + 255 is alpha. Each channel gives its own estimate.
    sum += static_cast<int>(channel(overBlack, shift)) - static_cast<int>(channel(overWhite, shift)) + 255;
  }
  // Adding 1 before dividing by 3 rounds the mean to the nearest value: estimates 128, 128 and 127
  // sum to 383, and 384 / 3 = 128.
  const std::uint32_t alpha = static_cast<std::uint32_t>(std::clamp((sum + 1) / 3, 0, 255));
  std::uint32_t out = alpha << 24;
  // A premultiplied channel may not exceed its alpha, which rounding in the drawing could
  // otherwise cause.
  for (int shift : {0, 8, 16}) out |= std::min(channel(overBlack, shift), alpha) << shift;
  return out;
}

double roundedCoverage(const pixelRect& r, double x, double y, double radius) {
  // The nearest point of the rectangle shrunk by the radius. The inner max keeps the upper bound
  // from falling below the lower one, which std::clamp requires, when the rectangle is narrower
  // than two radii.
  const double cx = std::clamp(x, r.left + radius, std::max(r.left + radius, r.right - radius));
  const double cy = std::clamp(y, r.top + radius, std::max(r.top + radius, r.bottom - radius));
  const double d = std::hypot(x - cx, y - cy);
  // Coverage falls from 1 to 0 across one pixel at the edge. With radius 4, a centre half a pixel
  // inside a straight side has d = 3.5 and gives 1; half a pixel outside, d = 4.5 gives 0.
  return std::clamp(radius - d + 0.5, 0.0, 1.0);
}

std::uint32_t premultiplied(std::uint32_t colorref, double alpha) {
  const double a = std::clamp(alpha, 0.0, 1.0);
  const std::uint32_t rgb = rgbOf(colorref);
  std::uint32_t out = static_cast<std::uint32_t>(std::round(255 * a)) << 24;
  // Colour is scaled by the same alpha as the top byte: white at 0.5 gives 0x80808080.
  for (int shift : {0, 8, 16}) out |= static_cast<std::uint32_t>(std::round(channel(rgb, shift) * a)) << shift;
  return out;
}

void washRect(pixels p, const pixelRect& r, std::uint32_t rgb, double alpha) {
  const pixelRect c = clipped(p, r);
  for (int y = c.top; y < c.bottom; ++y) {
    for (int x = c.left; x < c.right; ++x) {
      std::uint32_t& px = p.px[static_cast<size_t>(y) * p.width + x];
      px = blend(rgb, px, alpha);
    }
  }
}

void fillItem(pixels p, const itemFill& f) {
  std::uint32_t ground = f.base & 0xFFFFFF;
  // The veil goes on before the top byte is set, because blend returns that byte as 0.
  if (f.veil) ground = blend(rgbOf(f.veil->color), ground, f.veil->alpha);
  if (f.opaque) ground |= kAlphaMask;
  std::fill(p.px.begin(), p.px.end(), ground);
  if (!f.highlight) return;
  const pixelRect c = clipped(p, *f.highlight);
  const std::uint32_t colour = rgbOf(f.highlightTint.color);
  for (int y = c.top; y < c.bottom; ++y) {
    for (int x = c.left; x < c.right; ++x) {
      std::uint32_t& px = p.px[static_cast<size_t>(y) * p.width + x];
      // Coverage is measured against the whole highlight, not its clipped part, so a cut-off
      // rectangle gets no new corners at the cut. The 0.5 moves to the pixel's centre.
      const double cover = roundedCoverage(*f.highlight, x + 0.5, y + 0.5, f.radius);
      // blend clears the top byte, so the ground's own byte is put back.
      px = (px & kAlphaMask) | blend(colour, px, cover * f.highlightTint.alpha);
    }
  }
}

void unblendInto(pixels overBlack, std::span<const std::uint32_t> overWhite) {
  const size_t n = std::min(overBlack.px.size(), overWhite.size());
  // overBlack is both input and result, so a second run on the same buffer would treat finished
  // pixels as a drawing.
  for (size_t i = 0; i < n; ++i) overBlack.px[i] = unblend(overBlack.px[i], overWhite[i]);
}

void copyDrawn(pixels into, std::span<const std::uint32_t> content) {
  const size_t n = std::min(into.px.size(), content.size());
  for (size_t i = 0; i < n; ++i) {
    // Untouched pixels must hold a non-zero top byte beforehand, or they would be copied as drawn
    // ones.
    if ((content[i] & kAlphaMask) == 0) into.px[i] = content[i] | kAlphaMask;
  }
}

int dip(int length, int dpi) { return clamp32(scaleToDPI(length, dpi)); }

int scaleFontHeight(int height, int num, int den) {
  // The sign survives, as negative font heights need: -9 scaled by 3 / 2 is -13.5 and gives -14.
  return static_cast<int>(std::lround(static_cast<double>(height) * num / den));
}

int itemHeight(bool separator, bool first, bool last, int dpi) {
  const int pad = dip(2, dpi);
  // A sole item is both first and last and gets both pads: 32 + 2 + 2 = 36 at 96 DPI.
  return dip(separator ? 9 : 32, dpi) + (first ? pad : 0) + (last ? pad : 0);
}

int itemWidth(const itemColumns& c, int dpi) {
  int w = 2 * dip(15, dpi) + c.label;
  if (c.checkColumn) w += dip(28, dpi);
  if (c.icons) w += dip(28, dpi);
  // The gap depends on the flag, not on the text's width. At 96 DPI a label of 100 with an
  // accelerator of 40 makes 30 + 100 + 40 + 24 = 194.
  if (c.hasAccel) w += c.accel + dip(24, dpi);
  if (c.submenu) w += dip(36, dpi);
  return w;
}

// Until a surplus is known, the width passes unchanged.
int measuredWidth(int width, std::optional<int> surplus) { return std::max(width - surplus.value_or(0), 0); }

std::optional<int> learnSurplus(int drawnWidth, int widest, std::optional<int> known) {
  const int surplus = drawnWidth - widest;
  // The known value can only shrink: with 20 known, 215 drawn for a widest of 200 gives 15, and a
  // later 190 is ignored as negative.
  if (surplus >= 0 && (!known || surplus < *known)) return surplus;
  return known;
}

barItemSize growBarItem(barItemSize measured, int dpi) {
  // Width always grows by 8 DIP, while height is only raised to 30 DIP when smaller.
  return {measured.width + static_cast<std::uint32_t>(dip(8, dpi)),
          std::max(measured.height, static_cast<std::uint32_t>(dip(30, dpi)))};
}

}  // namespace zemi::windows::pure
