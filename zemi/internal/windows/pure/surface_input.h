#pragma once
// Rules of a native surface's input that need no system call: the layout
// key of a virtual key, the physical key and USB usage of a scan code, the
// system pointer of each shape and the pictures of the three the backend
// draws, wheel and pinch arithmetic, and the pairing of UTF-16 halves
// that character messages bring one at a time.

#include "zemi/internal/platform/surface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zemi::windows::pure {

// The layout key of a virtual key; Key::None for codes without one. Shared
// by surfaces and the keys a hosted page leaves unhandled.
platform::Key vkKey(std::uint32_t vk);

// Shift, Ctrl, Alt (either side or unsided) and the Windows keys: their
// press or release also reports the modifiers.
bool modifierKey(std::uint32_t vk);

// The virtual keys an input method stands in for the real one with.
inline constexpr std::uint32_t kVkProcessKey = 229, kVkPacket = 231;

// The USB usage of the key of a key message: bits 16 to 23 of lParam are
// its scan code, bit 24 the extended flag. 0 for keys an input method or a
// packet stands for.
platform::KeyCode keyCode(std::uint32_t vk, std::int64_t lParam);

// The layout key and the physical key of a key message, and whether they
// make a key event: a physical key alone makes one only for a release or
// under Ctrl, Alt or the Windows key; its text comes as characters.
struct keyIdentity {
  platform::Key key = platform::Key::None;
  platform::Key physical = platform::Key::None;
  bool ok = false;
};
keyIdentity keyAndPosition(std::uint32_t vk, std::int64_t lParam, bool release, platform::Modifiers mods);

// The system pointer (an IDC_ resource number) that shows a shape; 0 for
// the hidden shape and the drawn ones.
std::uint16_t systemCursor(platform::Cursor cursor);
// Crosshair, zoom in and zoom out: the shapes the backend draws itself.
bool drawnShape(platform::Cursor cursor);

// The side of a drawn pointer for the system's cursor size: 32 to 256,
// a multiple of 16.
int drawnCursorSize(int systemSize);

// Two monochrome masks of size × size bits, rows of size ÷ 8 bytes, the
// leftmost pixel in the top bit: white sets the XOR bit, black neither,
// clear the AND bit.
struct cursorPicture {
  int size = 0;
  std::vector<std::uint8_t> andMask, xorMask;
  int hotX = 0, hotY = 0;
};
// Nothing for shapes the backend does not draw.
std::optional<cursorPicture> cursorMasks(platform::Cursor cursor, int systemSize);

// Lines per wheel notch from SPI_GETWHEELSCROLLLINES: the value when the
// call succeeded and it lies in 1 to 99, else 3 (page-at-a-time included).
int wheelLinesFrom(bool ok, std::uint32_t value);

// What one wheel message makes: a pinch zoom (a Ctrl+wheel delta that is
// not whole notches, vertical only) or a scroll.
struct wheelMotion {
  bool zoom = false;
  double scale = 0;       // zoom
  double dx = 0, dy = 0;  // scroll, device-independent units
  bool precise = false;   // scroll of less than whole notches
};
wheelMotion wheelMotionOf(int delta, bool horizontal, bool ctrl, int lines);

// Pairs the UTF-16 units of character messages. `high` is the pending high
// half (0: none). Answers the texts to send, in order, UTF-8: a lone half
// gives U+FFFD, and control characters (below 32, and 127) give nothing.
std::vector<std::string> typedText(char16_t& high, char16_t unit);

// The pen and touch signature of a mouse message's extra information.
inline constexpr std::uint32_t kPenTouchSignature = 0xFF515700;
// The device a mouse message came from, by its extra information.
platform::PointerKind pointerKindOf(std::uintptr_t extraInfo);

// Pointer pressure of 0 to 1024 as 0 to 1, when the device reports it.
double pointerPressureOf(bool reported, std::uint32_t pressure);

}  // namespace zemi::windows::pure
