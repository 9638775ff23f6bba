/*
 * Works out which caption buttons a window has, where they lie, how they look and what a point
 * over them hits, and maps taskbar progress to flags and steps. The functions keep no state and
 * take what they need as arguments. For a button, the style bits give the shown set and the
 * enabled flag, lookOf turns the button's state into two colours, and composite blends those for
 * each pixel. Sizes start in DIP, while the hit functions expect lengths already scaled to pixels.
 */
#include "zemi/internal/windows/pure/captions.h"

#include "zemi/internal/windows/pure/arith.h"
#include "zemi/internal/windows/pure/styles.h"

#include <cmath>

namespace zemi::windows::pure {
namespace {

constexpr int kHtClient = 1, kHtTop = 12, kHtTopLeft = 13, kHtTopRight = 14;

// The close button's red: the Fluent glyphs come with a darker one.
constexpr rgba red(bool fluent, std::uint8_t alpha) {
  return fluent ? rgba{196, 43, 28, alpha} : rgba{232, 17, 35, alpha};
}

}  // namespace

int hitTest(captionButton b) {
  switch (b) {
    case captionButton::minimize:
      return 8;
    case captionButton::maximize:
      return 9;
    case captionButton::close:
      return 20;
  }
  return kHtClient;
}

// One of the two boxes is enough to show all three buttons; the one whose box is missing is still
// listed, and buttonEnabled reports it as disabled.
std::vector<captionButton> shownButtons(bool hideButtons, std::uint32_t style) {
  if (hideButtons) return {};
  if ((style & (kMinimizeBox | kMaximizeBox)) == 0) return {captionButton::close};
  return {captionButton::minimize, captionButton::maximize, captionButton::close};
}

bool buttonEnabled(captionButton b, std::uint32_t style, bool closable) {
  switch (b) {
    case captionButton::minimize:
      return (style & kMinimizeBox) != 0;
    case captionButton::maximize:
      return (style & kMaximizeBox) != 0;
    case captionButton::close:
      return closable;
  }
  return false;
}

std::int64_t captionBarDIP(std::int64_t titleBarHeight) {
  return titleBarHeight != 0 ? titleBarHeight : kCaptionBarDIP;
}

// The last value is the width of the button row: three buttons take 3 × 46 = 138 DIP.
platform::TitleBar titleBarOf(bool hasBar, bool fullScreen, std::size_t shown, std::int64_t titleBarHeight) {
  if (!hasBar || fullScreen || shown == 0) return {};
  return {captionBarDIP(titleBarHeight), 0, kCaptionButtonDIP * static_cast<std::int64_t>(shown)};
}

int buttonIndexAt(std::int64_t x, std::int64_t y, std::int64_t buttonWidth, std::int64_t barHeight,
                  std::size_t shown) {
  // Negative x needs its own check because division truncates toward zero: -1 / 69 is 0 and would
  // name the first button. The width check also keeps the division below from dividing by zero.
  if (x < 0 || y < 0 || y >= barHeight || buttonWidth <= 0) return -1;
  const std::int64_t index = x / buttonWidth;
  return index < static_cast<std::int64_t>(shown) ? static_cast<int>(index) : -1;
}

int topEdgeHit(std::int64_t x, std::int64_t clientWidth, std::int64_t stripWidth, std::int64_t corner) {
  // The left corner is tested first, so it wins where the two corners overlap in a very narrow
  // window.
  if (x < corner) return kHtTopLeft;
  if (stripWidth < clientWidth || x < clientWidth - corner) return kHtTop;
  return kHtTopRight;
}

buttonLook lookOf(const buttonState& s, bool dark, bool fluent) {
  const std::uint8_t g = dark ? 255 : 0;
  const std::uint8_t glyphAlpha = dark ? 255 : 228;
  // Never fully clear: a layered window lets clicks through where alpha is 0.
  const rgba clear{0, 0, 0, 1};
  const rgba white{255, 255, 255, 255};
  // The order of the tests sets the priority: a disabled button ignores hot, pressed and active,
  // and a hot one ignores active. Pressed counts only while the button is hot.
  if (!s.enabled) return {clear, {g, g, g, 92}};
  if (s.hot) {
    if (s.button == captionButton::close) return {red(fluent, s.pressed ? 204 : 255), white};
    return {{g, g, g, static_cast<std::uint8_t>(s.pressed ? 51 : 26)}, {g, g, g, glyphAlpha}};
  }
  return {clear, {g, g, g, s.active ? glyphAlpha : std::uint8_t{114}}};
}

std::uint32_t composite(const buttonLook& look, std::uint8_t coverage) {
  // e is the glyph's effective alpha, and m is the background's share of what the glyph leaves
  // uncovered. Their sum cannot pass 255, so the shifted channels never run into each other. With
  // an opaque glyph and background at coverage 128, e is 128 and m is 127.
  const std::uint32_t e = coverage * std::uint32_t{look.glyph.a} / 255;
  const std::uint32_t m = (255 - e) * std::uint32_t{look.background.a} / 255;
  const auto channel = [&](std::uint8_t glyph, std::uint8_t background) {
    return (e * glyph + m * background) / 255;
  };
  return (e + m) << 24 | channel(look.glyph.r, look.background.r) << 16 |
         channel(look.glyph.g, look.background.g) << 8 | channel(look.glyph.b, look.background.b);
}

bool darkButtons(std::string_view buttonsTheme, bool appDark) {
  if (buttonsTheme == "dark") return true;
  if (buttonsTheme == "light") return false;
  return appDark;
}

int progressFlag(std::string_view state) {
  if (state == "normal") return 2;
  if (state == "indeterminate") return 1;
  if (state == "paused") return 8;
  if (state == "error") return 4;
  return 0;
}

bool progressHasValue(int flag) { return flag == 2 || flag == 4 || flag == 8; }

std::uint64_t progressCompleted(double value) {
  // A NaN or out-of-range double has no defined conversion to an integer.
  if (std::isnan(value) || value < 0) value = 0;
  // Infinity ends up here as 1, so the cast below sees at most 10000.
  if (value > 1) value = 1;
  return static_cast<std::uint64_t>(value * static_cast<double>(kProgressTotal));
}

// Multiplying before dividing keeps the fraction of the scale: at 120 DPI the big icon is 120 × 32
// / 96 = 40, where 120 / 96 first would give 32.
int iconSizeFallback(bool big, int dpi) { return dpi * (big ? 32 : 16) / kBaseDPI; }

}  // namespace zemi::windows::pure
