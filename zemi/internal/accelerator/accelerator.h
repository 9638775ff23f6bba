#pragma once
// Menu items and global hot keys name their key chords as accelerator
// strings such as "Ctrl+Shift+S". Parse reads one into a set of modifier
// keys and a canonical key name, which the backend turns into the text a
// menu shows and into the system's key code.
//
// Thread rule: any thread. The tables are built once and only read.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::accelerator {

// The modifier keys of a chord, one bit each.
using Modifiers = std::uint8_t;
inline constexpr Modifiers Win = 1;  // the Windows key; command on other platforms
inline constexpr Modifiers Ctrl = 2;
inline constexpr Modifiers Alt = 4;
inline constexpr Modifiers Shift = 8;

struct Accelerator {
  Modifiers modifiers = 0;
  // A character in lower case, a name such as "Enter" or "PageUp", "F1" to
  // "F24", or "Num0" to "Num9".
  std::string key;

  bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator string such as "CmdOrCtrl+Shift+S". `platform` is
// the system's name ("windows", "darwin", ...): it decides what "CmdOrCtrl"
// means. Fails with no partial result.
base::Result<Accelerator> Parse(std::string_view accelerator, std::string_view platform);

// The steps of Parse, visible for its tests.

// The pieces between the plus signs; a trailing "++" is the plus key.
std::vector<std::string_view> splitParts(std::string_view accelerator);
// The modifier a piece names (any case), or nothing when it names none.
std::optional<Modifiers> modifier(std::string_view piece, std::string_view platform);
// The canonical key name of a piece; fails with "unknown key %q".
base::Result<std::string> parseKey(std::string_view piece);

}  // namespace zemi::accelerator
