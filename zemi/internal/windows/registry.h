#pragma once
// Reading the current user's settings from the registry.
//
// Thread rule: any thread.

#include "zemi/internal/windows/sys.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zemi::windows {

// The 32-bit value `name` of root\subkey, whatever its declared type;
// nothing when the key or the value cannot be read.
std::optional<std::uint32_t> regDWORD(HKEY root, const std::string& subkey, const std::string& name);

}  // namespace zemi::windows
