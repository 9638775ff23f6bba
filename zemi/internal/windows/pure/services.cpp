/*
 * Converts between the raw values the system uses and the program's own text, numbers and flags.
 * Everything comes in as an argument and goes out as a return value: there is no shared state and
 * no required order of calls. Apart from the character tests behind validURLScheme, the functions
 * don't call one another. Input that can't be read gives a fixed answer, such as -1, 0 or nullopt.
 */
#include "zemi/internal/windows/pure/services.h"

#include "base/process/process.h"
#include "base/utf/utf.h"

#include <charconv>

namespace zemi::windows::pure {
namespace {

// Plain range tests keep the locale out of it, and bytes from 0x80 up fail whether char is signed
// or not.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool validURLScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme[0])) return false;
  for (char c : scheme.substr(1)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string registryText(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Written as i + 1 < size because size - 1 would wrap on empty input. The bytes 2D 4E give
  // 0x4E2D; without the unsigned casts a byte such as 0x87 would sign-extend and spoil the other
  // half.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit == 0) break;
    units.push_back(unit);
  }
  return base::utf::Utf16To8(units);
}

bool startupEnabled(const std::optional<std::string>& bytes) {
  if (!bytes || bytes->empty()) return true;
  return (static_cast<unsigned char>((*bytes)[0]) & 1) == 0;
}

std::string openCommand(std::string_view exe) {
  std::string line = "\"";
  line += exe;
  line += "\" \"%1\"";
  return line;
}

std::string loginCommand(std::string_view exe, const std::vector<std::string>& args) {
  std::string line = "\"";
  line += exe;
  line += "\" ";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += base::process::QuoteWindowsArg(args[i]);
  }
  return line;
}

std::int64_t firstWeekday(std::string_view localeValue) {
  std::string_view digits = localeValue;
  // from_chars accepts no leading plus. A lone "+" is left in place and fails to parse.
  if (digits.size() > 1 && digits[0] == '+') digits.remove_prefix(1);
  int n = -1;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, n);
  // The ptr test catches trailing text: "1x" parses as 1 but stops before the end.
  if (digits.empty() || ec != std::errc() || ptr != end || n < 0 || n > 6) return -1;
  // Monday 0 becomes 1; Sunday 6 becomes 7 % 7 = 0.
  return (n + 1) % 7;
}

std::int64_t hourCycle(std::string_view timeFormat) {
  bool quoted = false;
  for (char c : timeFormat) {
    if (c == '\'') {
      // A doubled quote inside quoted text toggles twice, so the text after it still counts as
      // quoted.
      quoted = !quoted;
    } else if (!quoted && c == 'h') {
      return 12;
    } else if (!quoted && c == 'H') {
      return 24;
    }
  }
  return 0;
}

std::vector<std::string> splitMultiString(std::u16string_view units) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < units.size()) {
    size_t end = units.find(u'\0', start);
    // A last name without its 0 unit is still taken; start then passes the size and the loop ends.
    if (end == std::u16string_view::npos) end = units.size();
    if (end > start) names.push_back(base::utf::Utf16To8(units.substr(start, end - start)));
    start = end + 1;
  }
  return names;
}

std::u16string joinMultiString(const std::vector<std::string>& names) {
  std::u16string units;
  for (const std::string& name : names) {
    for (char16_t unit : base::utf::Utf8To16(name)) {
      // A NUL kept here would make splitMultiString read one name as two.
      if (unit != 0) units.push_back(unit);
    }
    units.push_back(0);
  }
  units.push_back(0);
  return units;
}

std::optional<std::string> powerEvent(std::uint32_t message, std::uint64_t wParam) {
  constexpr std::uint32_t powerBroadcast = 0x218, sessionChange = 0x2B1;
  if (message == powerBroadcast) {
    if (wParam == 4) return "suspend";  // PBT_APMSUSPEND
    if (wParam == 18) return "resume";  // PBT_APMRESUMEAUTOMATIC
  } else if (message == sessionChange) {
    if (wParam == 7) return "lock-screen";    // WTS_SESSION_LOCK
    if (wParam == 8) return "unlock-screen";  // WTS_SESSION_UNLOCK
  }
  return std::nullopt;
}

// Unsigned subtraction works modulo 2^32, so now < lastInput needs no branch. Widening the
// operands first would break that.
std::uint32_t idleMillis(std::uint32_t now, std::uint32_t lastInput) { return now - lastInput; }

platform::NetworkStatus networkStatus(const connectivityHint& hint) {
  // Levels: 1 none, 5 hidden; costs: 2 fixed, 3 variable.
  const bool online = hint.level != 1 && hint.level != 5;
  const bool metered = hint.cost == 2 || hint.cost == 3 || hint.approachingLimit != 0 ||
                       hint.overLimit != 0 || hint.roaming != 0;
  return {online, metered};
}

}  // namespace zemi::windows::pure
