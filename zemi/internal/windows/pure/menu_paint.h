#pragma once
// The arithmetic of drawn menus, without a system call: the colours of
// popup items and of the menu bar, the sizes of items, and the pixel work
// that turns an item into a premultiplied image for the glass backdrop.
// Pixels are 0xAARRGGBB words, rows top-down; colours given as COLORREF
// (0x00BBGGRR) say so, every other colour is 0xRRGGBB.
//
// Thread rule: any thread; nothing here keeps state.

#include <cstdint>
#include <optional>
#include <span>

namespace zemi::windows::pure {

// A colour (COLORREF) laid over what is below at `alpha` (0 to 1).
struct tint {
  std::uint32_t color = 0;
  double alpha = 0;
  bool operator==(const tint&) const = default;
};

// The colours of popup menus (COLORREF).
struct palette {
  std::uint32_t background = 0, hoverBackground = 0, text = 0, hoverText = 0, accelText = 0, disabledText = 0,
                separator = 0, border = 0;
  tint highlight, separatorTint, veil;
  bool operator==(const palette&) const = default;
};

palette lightMenuPalette();
palette darkMenuPalette();
// The system colours that high contrast dictates, as GetSysColor gives them.
struct highContrastColors {
  std::uint32_t menu = 0, highlight = 0, menuText = 0, highlightText = 0, grayText = 0;
};
palette highContrastMenuPalette(const highContrastColors& sys);

// The colours of a drawn menu bar (COLORREF).
struct barColors {
  std::uint32_t bar = 0, hot = 0, selected = 0, text = 0, disabled = 0;
  bool operator==(const barColors&) const = default;
};
// `windows11`: the build draws the bar in both themes.
barColors menuBarColors(bool windows11, bool dark);

struct pixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Each channel of a over b at x: round(b + (a − b) × x), halves away from
// zero; top byte 0.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, double x);
// The premultiplied colour and alpha of what was drawn, from the same
// drawing over black and over white.
std::uint32_t unblend(std::uint32_t overBlack, std::uint32_t overWhite);
// How much of a pixel centred at (x, y) a rectangle with corners of
// `radius` covers, 0 to 1.
double roundedCoverage(const pixelRect& r, double x, double y, double radius);
// The pixel of a premultiplied fill of `colorref` at `alpha` (clamped to 0..1).
std::uint32_t premultiplied(std::uint32_t colorref, double alpha);

// The pixels of `width` columns, `px.size() / width` rows.
struct pixels {
  std::span<std::uint32_t> px;
  int width = 0;
  int height() const { return width > 0 ? static_cast<int>(px.size()) / width : 0; }
};
// Every pixel of r (clipped to the pixels) becomes `rgb` over it at alpha,
// top byte 0.
void washRect(pixels p, const pixelRect& r, std::uint32_t rgb, double alpha);

// The ground an item is painted on: the base colour, veiled on glass, then
// the rounded highlight. Colours 0xRRGGBB.
struct itemFill {
  std::uint32_t base = 0;
  bool opaque = false;  // top byte 0xFF; else 0
  std::optional<tint> veil;
  std::optional<pixelRect> highlight;
  tint highlightTint;
  double radius = 0;
};
void fillItem(pixels p, const itemFill& f);
// Glass: the veil and highlight alone, from the fill over black and over
// white (into overBlack); then every pixel of `content` that drawing wrote
// (top byte 0) copied over it, opaque.
void unblendInto(pixels overBlack, std::span<const std::uint32_t> overWhite);
void copyDrawn(pixels into, std::span<const std::uint32_t> content);

// A length in DIP at `dpi`.
int dip(int length, int dpi);
// A font height scaled by num / den, halves away from zero.
int scaleFontHeight(int height, int num, int den);

// Item sizes of an owner-drawn popup, in pixels at `dpi`.
int itemHeight(bool separator, bool first, bool last, int dpi);
struct itemColumns {
  int label = 0, accel = 0;  // text widths; accel 0: none
  bool hasAccel = false, checkColumn = false, icons = false, submenu = false;
};
int itemWidth(const itemColumns& c, int dpi);
// The width the system is told: measured less the surplus it adds, not
// below 0.
int measuredWidth(int width, std::optional<int> surplus);
// A new surplus from a drawn item's width and the widest of its menu:
// kept when it is 0 or more and below the one known.
std::optional<int> learnSurplus(int drawnWidth, int widest, std::optional<int> known);

// A menu bar item as measured by the system, made taller and wider.
struct barItemSize {
  std::uint32_t width = 0, height = 0;
};
barItemSize growBarItem(barItemSize measured, int dpi);

}  // namespace zemi::windows::pure
