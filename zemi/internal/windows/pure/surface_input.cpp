#include "zemi/internal/windows/pure/surface_input.h"

#include "base/utf/utf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zemi::windows::pure {

using platform::Cursor;
using platform::Key;

Key vkKey(std::uint32_t vk) {
  // The offsets work because F1 to F12, D0 to D9 and A to Z each follow one another in Key: vk 123
  // gives F1 + 11, which is F12. Inserting an enumerator into a run would shift the keys after it.
  const auto from = [](Key first, std::uint32_t offset) {
    return static_cast<Key>(static_cast<std::uint16_t>(first) + offset);
  };
  if (vk >= 112 && vk <= 123) return from(Key::F1, vk - 112);
  if (vk >= '0' && vk <= '9') return from(Key::D0, vk - '0');
  if (vk >= 96 && vk <= 105) return from(Key::D0, vk - 96);  // the keypad's digits
  if (vk >= 'A' && vk <= 'Z') return from(Key::A, vk - 'A');
  switch (vk) {
    case 13: return Key::Enter;
    case 27: return Key::Escape;
    case 8: return Key::Backspace;
    case 9: return Key::Tab;
    case 32: return Key::Space;
    case 46: return Key::Delete;
    case 45: return Key::Insert;
    case 36: return Key::Home;
    case 35: return Key::End;
    case 33: return Key::PageUp;
    case 34: return Key::PageDown;
    case 37: return Key::Left;
    case 39: return Key::Right;
    case 38: return Key::Up;
    case 40: return Key::Down;
    // The keypad's minus, point and slash share a layout key with the main block. Its multiply and
    // add, 106 and 107, have no entry and end as Key::None.
    case 109: case 189: return Key::Minus;
    case 187: return Key::Equals;
    case 188: return Key::Comma;
    case 110: case 190: return Key::Period;
    case 111: case 191: return Key::Slash;
    case 186: return Key::Semicolon;
    case 222: return Key::Quote;
    case 219: return Key::LeftBracket;
    case 221: return Key::RightBracket;
    case 220: return Key::Backslash;
    case 192: return Key::Backquote;
    case 93: return Key::ContextMenu;
    case 166: return Key::BrowserBack;
    case 167: return Key::BrowserForward;
    default: return Key::None;
  }
}

bool modifierKey(std::uint32_t vk) { return (vk >= 16 && vk <= 18) || vk == 91 || vk == 92 || (vk >= 160 && vk <= 165); }

namespace {

std::uint8_t scanCodeOf(std::int64_t lParam) { return static_cast<std::uint8_t>((lParam >> 16) & 0xFF); }
bool extendedKey(std::int64_t lParam) { return ((lParam >> 24) & 1) != 0; }

}  // namespace

platform::KeyCode keyCode(std::uint32_t vk, std::int64_t lParam) {
  if (vk == kVkProcessKey || vk == kVkPacket) return 0;
  return platform::KeyCodeForXT(scanCodeOf(lParam), extendedKey(lParam));
}

keyIdentity keyAndPosition(std::uint32_t vk, std::int64_t lParam, bool release, platform::Modifiers mods) {
  keyIdentity id;
  id.key = vkKey(vk);
  // vkKey has no entry for either code, so ok comes out false here even on a release or under
  // Ctrl, and the physical key stays None.
  if (vk == kVkProcessKey || vk == kVkPacket) {
    id.ok = id.key != Key::None;
    return id;
  }
  // An extended key can share its scan code with a plain one: 0x4B is Left when extended and
  // keypad 4 when not. The table is looked up by scan code alone, so an extended key gets no
  // physical key rather than its twin's.
  if (!extendedKey(lParam)) {
    const auto& byScan = platform::KeysByScanCode();
    if (auto it = byScan.find(scanCodeOf(lParam)); it != byScan.end()) id.physical = it->second;
  }
  // Shift is left out because a shifted press still types text. With vk 0xDF on scan code 0x1E, a
  // press under Shift leaves ok false, while one under Ctrl makes it true.
  const bool shortcutMods = (mods & (platform::kModCtrl | platform::kModAlt | platform::kModSuper)) != 0;
  id.ok = id.key != Key::None || (id.physical != Key::None && (release || shortcutMods));
  return id;
}

std::uint16_t systemCursor(Cursor cursor) {
  constexpr std::uint16_t arrow = 32512, hand = 32649, ibeam = 32513, sizeAll = 32646, sizeWE = 32644,
                          sizeNS = 32645, sizeNWSE = 32642, sizeNESW = 32643, no = 32648, cross = 32515,
                          appStarting = 32650, wait = 32514, help = 32651;
  switch (cursor) {
    case Cursor::Hand: case Cursor::Grab: return hand;
    case Cursor::Text: case Cursor::VerticalText: return ibeam;
    case Cursor::Move: case Cursor::Grabbing: case Cursor::AllScroll: return sizeAll;
    case Cursor::ResizeEW: case Cursor::ResizeE: case Cursor::ResizeW: case Cursor::ColResize: return sizeWE;
    case Cursor::ResizeNS: case Cursor::ResizeN: case Cursor::ResizeS: case Cursor::RowResize: return sizeNS;
    case Cursor::ResizeNWSE: return sizeNWSE;
    case Cursor::ResizeNESW: return sizeNESW;
    case Cursor::NotAllowed: case Cursor::NoDrop: return no;
    case Cursor::Cross: return cross;
    case Cursor::Progress: return appStarting;
    case Cursor::Wait: return wait;
    case Cursor::Help: return help;
    // The hidden shape and the drawn ones both give 0, so a caller has to ask drawnShape to tell
    // them apart.
    case Cursor::Hidden: case Cursor::Cell: case Cursor::ZoomIn: case Cursor::ZoomOut: return 0;
    default: return arrow;
  }
}

bool drawnShape(Cursor cursor) { return cursor == Cursor::Cell || cursor == Cursor::ZoomIn || cursor == Cursor::ZoomOut; }

// Both limits are multiples of 16, so rounding down after the clamp cannot leave the range: 40
// gives 32, 300 gives 256. cursorMasks relies on the multiple for rows of whole bytes.
int drawnCursorSize(int systemSize) { return std::clamp(systemSize, 32, 256) / 16 * 16; }

namespace {

// The three states a pixel can have. The fourth pair of mask bits, both set, would invert the
// screen, and no shade maps to it.
enum class shade : std::uint8_t { clear, white, black };

// Works on a 32 by 32 grid with the cross centred at 16. The black test covers the white bars too,
// 1.25 wider on every side, so white must be tested first for black to remain as an edge. At
// (16.5, 4.5) ay is 11.5, past 10.5 but within 11.75: black.
shade crosshairShade(double gx, double gy) {
  const double ax = std::abs(gx - 16), ay = std::abs(gy - 16);
  if ((ax <= 2.5 && ay <= 10.5) || (ay <= 2.5 && ax <= 10.5)) return shade::white;
  if ((ax <= 3.75 && ay <= 11.75) || (ay <= 3.75 && ax <= 11.75)) return shade::black;
  return shade::clear;
}

// Before the outline: the magnifier's rim, handle and sign in black, its
// glass in white.
shade magnifierShade(double gx, double gy, bool plus) {
  const double dx = gx - 12, dy = gy - 12, r = std::sqrt(dx * dx + dy * dy);
  // Projects the point on the diagonal from (17.5, 17.5) to (27, 27) and clamps it to the ends, so
  // that handle is the distance to that segment and the stroke gets round ends. At (25.5, 25.5) t
  // is about 0.84, p is 25.5 and the distance 0.
  const double t = std::clamp(((gx - 17.5) + (gy - 17.5)) * 0.5 / 9.5, 0.0, 1.0);
  const double p = 17.5 + 9.5 * t;
  const double handle = std::hypot(gx - p, gy - p);
  const bool minusBar = std::abs(dy) <= 1.25 && std::abs(dx) <= 4.75;
  const bool plusBar = plus && std::abs(dx) <= 1.25 && std::abs(dy) <= 4.75;
  // The handle's round end would reach into the glass, so it counts only from radius 7.25
  // outwards.
  if (minusBar || plusBar || (r >= 7.25 && (r <= 9.5 || handle <= 2.25))) return shade::black;
  return r < 7.25 ? shade::white : shade::clear;
}

}  // namespace

std::optional<cursorPicture> cursorMasks(Cursor cursor, int systemSize) {
  if (!drawnShape(cursor)) return std::nullopt;
  const int n = drawnCursorSize(systemSize);
  const double cell = n / 32.0;
  std::vector<shade> px(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Samples the pixel's centre in grid units, which keeps the shape the same at any size: with
      // n = 48 a cell is 1.5 pixels and pixel 0 lies at 0.33.
      const double gx = (j + 0.5) / cell, gy = (i + 0.5) / cell;
      px[static_cast<std::size_t>(i) * n + j] =
          cursor == Cursor::Cell ? crosshairShade(gx, gy) : magnifierShade(gx, gy, cursor == Cursor::ZoomIn);
    }
  }
  // The crosshair needs no outline, as its white bars already carry a black edge.
  if (cursor != Cursor::Cell) {
    // A one-pixel white outline around the black, so the shape shows on dark ground.
    const std::vector<shade> drawn = px;
    // Positions off the picture count as not black, so border pixels can ask about all eight
    // neighbours.
    const auto black = [&](int i, int j) {
      return i >= 0 && j >= 0 && i < n && j < n && drawn[static_cast<std::size_t>(i) * n + j] == shade::black;
    };
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        shade& s = px[static_cast<std::size_t>(i) * n + j];
        if (s != shade::clear) continue;
        // The break below leaves the inner loop alone; the test of s ends this one.
        for (int di = -1; di <= 1 && s == shade::clear; ++di) {
          for (int dj = -1; dj <= 1; ++dj) {
            if (black(i + di, j + dj)) {
              s = shade::white;
              break;
            }
          }
        }
      }
    }
  }
  cursorPicture pic;
  pic.size = n;
  const std::size_t rowBytes = static_cast<std::size_t>(n) / 8;
  pic.andMask.assign(rowBytes * n, 0);
  pic.xorMask.assign(rowBytes * n, 0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const std::size_t byte = i * rowBytes + j / 8;
      // Pixel 10 of a row lands in byte 1 with bit 0x80 >> 2, which is 0x20.
      const auto bit = static_cast<std::uint8_t>(0x80 >> (j % 8));
      const shade s = px[static_cast<std::size_t>(i) * n + j];
      if (s == shade::white) pic.xorMask[byte] |= bit;
      if (s == shade::clear) pic.andMask[byte] |= bit;
    }
  }
  if (cursor == Cursor::Cell) {
    pic.hotX = pic.hotY = n / 2;
  } else {
    // The centre of the glass, 12 on the grid. Multiplying first keeps the fraction: 12 * 48 / 32
    // is 18.
    pic.hotX = pic.hotY = 12 * n / 32;
  }
  return pic;
}

// The range is tested before the cast, so 0xFFFFFFFF gives 3 and not a negative count.
int wheelLinesFrom(bool ok, std::uint32_t value) { return ok && value >= 1 && value <= 99 ? static_cast<int>(value) : 3; }

wheelMotion wheelMotionOf(int delta, bool horizontal, bool ctrl, int lines) {
  wheelMotion m;
  const bool wholeNotches = delta % 120 == 0;
  if (!horizontal && !wholeNotches && ctrl) {
    m.zoom = true;
    // Three notches' worth of delta doubles the scale, so 40 gives 2 to the power 1/9, about 1.08.
    // Equal deltas of opposite sign multiply to 1.
    m.scale = std::exp(std::log(2.0) * (delta / 120.0) / 3);
    return m;
  }
  // A line counts as 33 units: one notch of 120 at 3 lines gives 99. The vertical sign is turned
  // below, so a positive delta gives a negative dy, while dx keeps its sign.
  const double amount = delta / 120.0 * lines * 33;
  if (horizontal) {
    m.dx = amount;
  } else {
    m.dy = -amount;
  }
  m.precise = !wholeNotches;
  return m;
}

// The caller must pass the same variable for successive units of one stream, starting at 0, or
// halves that arrive in separate calls cannot meet.
std::vector<std::string> typedText(char16_t& high, char16_t unit) {
  std::vector<std::string> out;
  const auto emit = [&out](char32_t rune) {
    if (rune < 32 || rune == 127) return;
    std::string text;
    base::utf::AppendRune(text, rune);
    out.push_back(std::move(text));
  };
  const bool isHigh = unit >= 0xD800 && unit <= 0xDBFF, isLow = unit >= 0xDC00 && unit <= 0xDFFF;
  if (isLow) {
    // D83D then DE00 gives 0x3D * 1024 + 0x200 + 0x10000, which is 0x1F600.
    emit(high != 0 ? (char32_t{high} - 0xD800) * 1024 + (unit - 0xDC00) + 0x10000 : char32_t{0xFFFD});
    high = 0;
    return out;
  }
  // A high half not followed by its low half stands alone.
  if (high != 0) emit(0xFFFD);
  // A new high half replaces the old one, which has just been answered as U+FFFD. It yields no
  // text itself until the next call settles it.
  high = isHigh ? unit : 0;
  if (!isHigh) emit(unit);
  return out;
}

platform::PointerKind pointerKindOf(std::uintptr_t extraInfo) {
  // Keeps the low 32 bits, so a signature sign-extended to 64 bits still matches. The low byte is
  // masked out of the comparison, and its bit 0x80 then tells touch from pen.
  const auto low = static_cast<std::uint32_t>(extraInfo);
  if ((low & 0xFFFFFF00u) != kPenTouchSignature) return platform::PointerKind::Mouse;
  return (low & 0x80) != 0 ? platform::PointerKind::Touch : platform::PointerKind::Pen;
}

double pointerPressureOf(bool reported, std::uint32_t pressure) { return reported ? pressure / 1024.0 : 0; }

}  // namespace zemi::windows::pure
