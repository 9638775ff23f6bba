#include "zemi/internal/windows/registry.h"

#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

std::optional<std::uint32_t> regDWORD(HKEY root, const std::string& subkey, const std::string& name) {
  HKEY key = nullptr;
  if (sys::RegOpenKeyExW(root, u16(subkey).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD value = 0, size = sizeof(value);
  LONG rc = sys::RegQueryValueExW(key, u16(name).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  sys::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return value;
}

}  // namespace zemi::windows
