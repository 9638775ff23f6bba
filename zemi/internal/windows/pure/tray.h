#pragma once
// Arithmetic and texts of the notification-area icons and the application
// controller that need no system call: icon numbers, the cutting of texts
// into the shell's fixed fields, where a tray menu opens, hot-key
// modifiers, and the about panel's texts.
//
// Thread rule: any thread.

#include "zemi/internal/accelerator/accelerator.h"
#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zemi::windows::pure {

// The stable number of an icon id text: FNV-1a over its bytes with the top
// bit set, so it never meets a counted number (1, 2, 3, ...).
std::uint32_t trayNumber(std::string_view id);

// How many of `units` fit a field of `fieldLength` units that must end in
// a 0 unit: at most fieldLength - 1, never half of a surrogate pair.
std::size_t fittingUnits(std::u16string_view units, std::size_t fieldLength);

// The space between a tray menu and the taskbar: 12 device-independent
// units at `dpi`, rounded down.
int trayMenuGap(int dpi);

// Where a tray menu opens next to a taskbar on `edge` (ABE_LEFT 0, TOP 1,
// RIGHT 2, BOTTOM 3 and anything else): the point, the TrackPopupMenuEx
// alignment flags and the rectangle the menu must not cover.
struct trayMenuSpot {
  std::int64_t x = 0, y = 0;
  std::uint32_t flags = 0;
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;  // to avoid
  bool operator==(const trayMenuSpot&) const = default;
};
trayMenuSpot trayMenuAt(std::uint32_t edge, std::int64_t cx, std::int64_t cy, std::int64_t left, std::int64_t top,
                        std::int64_t right, std::int64_t bottom, int gap);

// RegisterHotKey's modifiers of a chord, with MOD_NOREPEAT.
std::uint32_t hotkeyModifiers(accelerator::Modifiers mods);

// The about panel's detail: the version, " (build)", then the copyright
// and the credits each on a line of its own.
std::string aboutDetail(const platform::AboutPanelOptions& o);
// The about panel's title: `about` with its first U+0000 replaced by the
// application's name.
std::string aboutTitle(std::string_view about, std::string_view name);

// The "%04x%04x" block name of a version resource's translation.
std::string translationBlock(std::uint16_t language, std::uint16_t codePage);

}  // namespace zemi::windows::pure
