#pragma once
// The current user's part of the registry: settings read by the backend,
// and what the program registers there (URL schemes, start at sign-in).
// A value name "" is the key's default value. Reading never fails: what
// cannot be read is not found.
//
// Thread rule: any thread.

#include "base/result.h"
#include "zemi/internal/windows/sys.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zemi::windows {

// The current user's light and dark mode and transparency settings.
inline constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The 32-bit value `name` of root\subkey, whatever its declared type;
// nothing when the key or the value cannot be read.
std::optional<std::uint32_t> regDWORD(HKEY root, const std::string& subkey, const std::string& name);

// The bytes of a value, whatever its declared type.
std::optional<std::string> regGetBytes(HKEY root, const std::string& path, const std::string& name);
// A text value: its bytes as UTF-16, up to the first 0 unit.
std::optional<std::string> regGet(HKEY root, const std::string& path, const std::string& name);
// Writes a REG_SZ value, making the key and its parents when missing.
base::Status regSet(HKEY root, const std::string& path, const std::string& name, const std::string& text);
// A missing key or value is no error.
base::Status regDeleteValue(HKEY root, const std::string& path, const std::string& name);
// The key with everything below it; a missing key is no error.
base::Status regDeleteTree(HKEY root, const std::string& path);

}  // namespace zemi::windows
