#pragma once
// The drawn caption of windows whose page draws its own title bar: the
// sizes and hit rules of the caption buttons and the top resize strip, the
// buttons' colours and how a glyph is laid over its background, and the
// taskbar progress states. No system call: both builds test these.

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace zemi::windows::pure {

// A caption button, left to right in the bar.
enum class captionButton : int { minimize = 0, maximize = 1, close = 2 };

// The hit code the system gives its own button: HTMINBUTTON, HTMAXBUTTON, HTCLOSE.
int hitTest(captionButton b);

inline constexpr std::int64_t kCaptionButtonDIP = 46, kCaptionBarDIP = 32, kTopCornerDIP = 16,
                              kResizeBorderDIP = 8;

// The buttons a window shows: none when hidden, only close without a
// minimize and a maximize box, else all three.
std::vector<captionButton> shownButtons(bool hideButtons, std::uint32_t style);
// Whether the style (and the window's closability) lets the button act.
bool buttonEnabled(captionButton b, std::uint32_t style, bool closable);

// The bar's height in DIP: the window's TitleBarHeight, or 32 for 0.
std::int64_t captionBarDIP(std::int64_t titleBarHeight);

// The title-bar geometry the page gets, in DIP: zero without a bar, in
// full screen or with no button shown.
platform::TitleBar titleBarOf(bool hasBar, bool fullScreen, std::size_t shown, std::int64_t titleBarHeight);

// The index of the button under a point in the buttons window's client
// pixels; -1 for none.
int buttonIndexAt(std::int64_t x, std::int64_t y, std::int64_t buttonWidth, std::int64_t barHeight,
                  std::size_t shown);

// The top strip's hit code for a point in the window's client pixels:
// HTTOPLEFT within the corner of the left edge, HTTOPRIGHT within the
// corner of the right edge when the strip reaches it, else HTTOP.
int topEdgeHit(std::int64_t x, std::int64_t clientWidth, std::int64_t stripWidth, std::int64_t corner);

// ---- colours

// A colour with straight alpha.
struct rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const rgba&) const = default;
};

// How one button looks: the background under its glyph and the glyph's.
struct buttonLook {
  rgba background, glyph;
  bool operator==(const buttonLook&) const = default;
};

struct buttonState {
  captionButton button = captionButton::minimize;
  bool enabled = true, hot = false, pressed = false, active = true;
};

// The button's colours in the dark or light theme; `fluent`: the Fluent
// glyph font exists, which has its own red.
buttonLook lookOf(const buttonState& s, bool dark, bool fluent);

// One pixel of a button: the glyph colour at `coverage` (0 to 255) over the
// background, premultiplied, as 0xAARRGGBB.
std::uint32_t composite(const buttonLook& look, std::uint8_t coverage);

// The dark theme's choice for a buttons theme: "dark" and "light" say so,
// anything else follows the application.
bool darkButtons(std::string_view buttonsTheme, bool appDark);

// ---- taskbar progress

// TBPFLAG of a progress state: 2 "normal", 1 "indeterminate", 8 "paused",
// 4 "error", else 0.
int progressFlag(std::string_view state);
// Whether the flag shows a value.
bool progressHasValue(int flag);
// Completed steps of 10000 for a fraction; NaN counts as 0 and the fraction
// is kept within [0, 1].
std::uint64_t progressCompleted(double value);
inline constexpr std::uint64_t kProgressTotal = 10000;

// Icon sizes of a window at `dpi` when the system cannot say: 16 and 32
// DIP, rounded down.
int iconSizeFallback(bool big, int dpi);

}  // namespace zemi::windows::pure
