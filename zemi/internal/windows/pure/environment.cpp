/*
 * Turns an application name, a language tag and two page options into strings for a web view
 * environment. The three exported functions neither call one another nor keep state. The language
 * rule alone uses the helpers at the top: it cuts the tag at hyphens and compares the parts in
 * ASCII upper case, so letter case in a tag does not matter.
 */
#include "zemi/internal/windows/pure/environment.h"

#include <vector>

namespace zemi::windows::pure {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// Gives at least one part, even for an empty string, so parts[0] always exists. The parts are
// views into the characters of s.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::string appFolderName(std::string_view name) {
  if (name.empty()) return "Zemi";
  std::string out(name);
  for (char& c : out) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and count
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  return out;
}

std::string chromiumLanguage(std::string_view tag) {
  std::vector<std::string_view> parts = split(tag, '-');
  if (upperCase(parts[0]) != "ZH") return std::string(tag);
  bool traditional = false;
  // The first known region wins over later ones and over any script: zh-HK-TW gives zh-HK. HANT
  // only sets a flag, since a region may still follow.
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string part = upperCase(parts[i]);
    if (part == "HK" || part == "MO") return "zh-" + part;
    if (part == "TW") return "zh-TW";
    if (part == "HANT") traditional = true;
  }
  return traditional ? "zh-TW" : "zh-CN";
}

std::string browserArguments(bool unthrottled, bool autoplay) {
  std::string args;
  if (unthrottled) {
    args = "--disable-background-timer-throttling --disable-renderer-backgrounding "
           "--disable-backgrounding-occluded-windows";
  }
  if (autoplay) {
    if (!args.empty()) args += ' ';
    args += "--autoplay-policy=no-user-gesture-required";
  }
  return args;
}

}  // namespace zemi::windows::pure
