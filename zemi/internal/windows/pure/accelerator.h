#pragma once
// What the backend makes of a parsed accelerator without asking the
// system: the text a menu item shows after its tab, and the virtual-key
// code the chord is bound to in accelerator tables and hot keys.
//
// Thread rule: any thread; the table is constant.

#include "zemi/internal/accelerator/accelerator.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zemi::windows::pure {

// The menu text of a chord: "Ctrl", "Alt", "Shift", "Win" in this order
// whatever the order written, then the key, upper-cased when it is one
// byte long, joined by "+" ("Ctrl+Shift+S", "Alt+Escape").
std::string acceleratorText(accelerator::Modifiers mods, std::string_view key);

// Key names with codes of their own; the punctuation rows are the
// VK_OEM codes, and "=" and "+" share VK_OEM_PLUS.
inline constexpr std::array<std::pair<std::string_view, std::uint32_t>, 43> virtualKeyNames = {{
    {"Enter", 13},
    {"Tab", 9},
    {"Space", 32},
    {"Backspace", 8},
    {"Delete", 46},
    {"Insert", 45},
    {"Escape", 27},
    {"Up", 38},
    {"Down", 40},
    {"Left", 37},
    {"Right", 39},
    {"Home", 36},
    {"End", 35},
    {"PageUp", 33},
    {"PageDown", 34},
    {"VolumeUp", 175},
    {"VolumeDown", 174},
    {"VolumeMute", 173},
    {"MediaNextTrack", 176},
    {"MediaPreviousTrack", 177},
    {"MediaStop", 178},
    {"MediaPlayPause", 179},
    {"PrintScreen", 44},
    {"NumDec", 110},
    {"NumAdd", 107},
    {"NumSub", 109},
    {"NumMult", 106},
    {"NumDiv", 111},
    {"CapsLock", 20},
    {"NumLock", 144},
    {"ScrollLock", 145},
    {",", 188},
    {"-", 189},
    {".", 190},
    {"=", 187},
    {"+", 187},
    {";", 186},
    {"/", 191},
    {"`", 192},
    {"[", 219},
    {"\\", 220},
    {"]", 221},
    {"'", 222},
}};

// The virtual-key code of a canonical key name (exact case): the table,
// then a letter or digit, "F1" to "F24", "Num0" to "Num9". Nothing for a
// name the system has no key for: the menu then shows the chord unbound.
std::optional<std::uint32_t> virtualKey(std::string_view key);

}  // namespace zemi::windows::pure
