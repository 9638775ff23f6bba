/*
 * Small pure helpers that turn ids, texts, modifiers and taskbar geometry into the values the
 * Windows shell calls expect. The functions share no state and do not call one another; a result
 * depends on the arguments alone, so they can be tested without a window or a tray. Flag values
 * are written out as numbers because no Windows header is included.
 */
#include "zemi/internal/windows/pure/tray.h"

#include <fmt/format.h>

#include <algorithm>

namespace zemi::windows::pure {

std::uint32_t trayNumber(std::string_view id) {
  std::uint32_t hash = 0x811C9DC5;
  // Unsigned, because a negative char would sign-extend and disturb the upper 24 bits of the hash
  // too.
  for (unsigned char c : id) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash | 0x80000000u;
}

std::size_t fittingUnits(std::u16string_view units, std::size_t fieldLength) {
  // Without this the subtraction below would wrap round and the field would seem unlimited.
  if (fieldLength == 0) return 0;
  std::size_t n = std::min(units.size(), fieldLength - 1);
  // A lead surrogate whose partner falls past the cut goes with it.
  if (n > 0 && n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF && units[n] >= 0xDC00 &&
      units[n] <= 0xDFFF) {
    --n;
  }
  return n;
}

int trayMenuGap(int dpi) { return (dpi * 12 + 48) / 96; }

// The gap moves the point and the matching side of the rectangle together, so the point lies on
// that side.
trayMenuSpot trayMenuAt(std::uint32_t edge, std::int64_t cx, std::int64_t cy, std::int64_t left, std::int64_t top,
                        std::int64_t right, std::int64_t bottom, int gap) {
  constexpr std::uint32_t kRightAlign = 0x8, kCentreAlign = 0x4, kVCentreAlign = 0x10, kBottomAlign = 0x20,
                          kVertical = 0x40;
  switch (edge) {
    case 0:  // left
      return {right + gap, cy, kVCentreAlign, left, top, right + gap, bottom};
    case 1:  // top
      return {cx, bottom + gap, kVertical | kCentreAlign, left, top, right, bottom + gap};
    case 2:  // right
      return {left - gap, cy, kVCentreAlign | kRightAlign, left - gap, top, right, bottom};
    default:  // bottom
      return {cx, top - gap, kVertical | kBottomAlign | kCentreAlign, left, top - gap, right, bottom};
  }
}

std::uint32_t hotkeyModifiers(accelerator::Modifiers mods) {
  constexpr std::uint32_t kAlt = 1, kControl = 2, kShift = 4, kWin = 8, kNoRepeat = 0x4000;
  std::uint32_t out = kNoRepeat;
  if (mods & accelerator::Alt) out |= kAlt;
  if (mods & accelerator::Ctrl) out |= kControl;
  if (mods & accelerator::Shift) out |= kShift;
  if (mods & accelerator::Win) out |= kWin;
  return out;
}

std::string aboutDetail(const platform::AboutPanelOptions& o) {
  std::string line = o.ApplicationVersion;
  if (!o.Version.empty()) line += " (" + o.Version + ")";
  for (const std::string* more : {&o.Copyright, &o.Credits}) {
    if (!more->empty()) line += "\n" + *more;
  }
  return line;
}

std::string aboutTitle(std::string_view about, std::string_view name) {
  std::string title(about);
  // The name is not searched again, and later zero characters stay.
  if (std::size_t mark = title.find('\0'); mark != std::string::npos) title.replace(mark, 1, name);
  return title;
}

std::string translationBlock(std::uint16_t language, std::uint16_t codePage) {
  // Zero padding keeps the name at eight digits even for small numbers.
  return fmt::format("{:04x}{:04x}", language, codePage);
}

}  // namespace zemi::windows::pure
