/*
 * Turns a parsed chord into its menu label and, separately, its key into a virtual-key code, which
 * is sought in the name table first and then worked out for letters, digits and the numbered F and
 * Num keys.
 */
#include "zemi/internal/windows/pure/accelerator.h"

#include <charconv>

namespace zemi::windows::pure {

std::string acceleratorText(accelerator::Modifiers mods, std::string_view key) {
  std::string text;
  const auto add = [&text](std::string_view part) {
    if (!text.empty()) text += '+';
    text += part;
  };
  if (mods & accelerator::Ctrl) add("Ctrl");
  if (mods & accelerator::Alt) add("Alt");
  if (mods & accelerator::Shift) add("Shift");
  if (mods & accelerator::Win) add("Win");
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    add(std::string(1, static_cast<char>(key[0] - 'a' + 'A')));
  } else {
    add(key);
  }
  return text;
}

std::optional<std::uint32_t> virtualKey(std::string_view key) {
  for (const auto& [name, code] : virtualKeyNames) {
    if (name == key) return code;
  }
  // The table has already taken the one-byte punctuation names. 'a' gives 65, the code of 'A', and
  // '0' gives 48.
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c);
    return std::nullopt;
  }
  if (key.size() > 1 && key[0] == 'F') {
    int n = 0;
    const char* end = key.data() + key.size();
    // from_chars reads a minus sign but no plus, so "F-1" fails the range and "F+5" fails to
    // parse. "F24" gives 111 + 24 = 135.
    auto [at, ec] = std::from_chars(key.data() + 1, end, n);
    if (ec == std::errc() && at == end && n >= 1 && n <= 24) return static_cast<std::uint32_t>(111 + n);
    return std::nullopt;
  }
  if (key.size() == 4 && key.substr(0, 3) == "Num" && key[3] >= '0' && key[3] <= '9') {
    return static_cast<std::uint32_t>(96 + (key[3] - '0'));
  }
  return std::nullopt;
}

}  // namespace zemi::windows::pure
