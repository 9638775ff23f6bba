#pragma once
// Readings of the system's answers for the small system services, and the
// texts the program registers with the system, that need no system call:
// URL-scheme names, registry text, the start-up switch, command lines,
// regional settings, language lists, power events and connectivity.

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::windows::pure {

// A URL scheme name: a letter, then letters, digits, "+", "-" or ".".
// Anything else would name another key of the registry ("a\b") or no
// scheme at all.
bool validURLScheme(std::string_view scheme);

// A registry value's bytes read as little-endian UTF-16 (an odd last byte
// dropped), the text ending at the first 0 unit.
std::string registryText(std::string_view bytes);

// The system's start-up switch of an entry: a missing or empty value
// counts as enabled, else the first byte decides, even being enabled.
bool startupEnabled(const std::optional<std::string>& bytes);

// "\"EXE\" \"%1\"": how a URL activation starts the program.
std::string openCommand(std::string_view exe);
// "\"EXE\" " and the arguments, each quoted as the program's own command
// line splitting reads it back; the blank stays when there are none.
std::string loginCommand(std::string_view exe, const std::vector<std::string>& args);

// LOCALE_IFIRSTDAYOFWEEK (0 Monday .. 6 Sunday) as 0 Sunday .. 6 Saturday;
// -1 when it is not one of those.
std::int64_t firstWeekday(std::string_view localeValue);
// 12 or 24 from the first hour letter of a time format outside single
// quotes ("h" or "H"); 0 when there is none.
std::int64_t hourCycle(std::string_view timeFormat);

// The names of a multi-string (names each ending in a 0 unit), in order,
// empty pieces skipped.
std::vector<std::string> splitMultiString(std::u16string_view units);
// The multi-string of the names: each one (NULs dropped) and a 0 unit, then
// one more 0 unit.
std::u16string joinMultiString(const std::vector<std::string>& names);

// The power event of a WM_POWERBROADCAST (0x218) or WM_WTSSESSION_CHANGE
// (0x2B1), when it is one the framework hears of.
std::optional<std::string> powerEvent(std::uint32_t message, std::uint64_t wParam);

// Milliseconds since the last input, right across the tick counter's
// wrap-around.
std::uint32_t idleMillis(std::uint32_t now, std::uint32_t lastInput);

// The fields of a connectivity hint.
struct connectivityHint {
  std::uint32_t level = 0, cost = 0;
  std::uint8_t approachingLimit = 0, overLimit = 0, roaming = 0;
};
platform::NetworkStatus networkStatus(const connectivityHint& hint);

}  // namespace zemi::windows::pure
