/*
 * Reads, writes and deletes registry values under a root key the caller passes in. Each function
 * stands alone: where it needs a key handle, it opens one and closes it before returning, so calls
 * share no state. Readers turn a failure into nullopt, while the writing and deleting functions
 * pass the system's code through systemError into an error that names the path. regGet is
 * regGetBytes with a decoding step on top.
 */
#include "zemi/internal/windows/registry.h"

#include "base/syserror/syserror.h"
#include "zemi/internal/windows/pure/services.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {
namespace {

base::Error systemError(LONG rc) { return base::syserror::ErrorOf(static_cast<unsigned long>(rc)); }

}  // namespace

std::optional<std::uint32_t> regDWORD(HKEY root, const std::string& subkey, const std::string& name) {
  HKEY key = nullptr;
  if (sys::RegOpenKeyExW(root, u16(subkey).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  // size goes in as the room available, so a value longer than 4 bytes fails with ERROR_MORE_DATA
  // and gives nullopt. A shorter one leaves the other bytes at the zero set here: a single byte 01
  // reads as 1.
  DWORD value = 0, size = sizeof(value);
  LONG rc =
      sys::RegQueryValueExW(key, u16(name).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  sys::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return value;
}

std::optional<std::string> regGetBytes(HKEY root, const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  if (sys::RegOpenKeyExW(root, u16(path).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring value = u16(name);
  std::optional<std::string> bytes;
  DWORD size = 0;
  // Without a buffer the call only reports the size in bytes. If the value grows before the second
  // call, that call fails and the result is nullopt.
  if (sys::RegQueryValueExW(key, value.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    std::string buf(size, '\0');
    // An empty value needs no second read and counts as found: an empty string, not nullopt.
    if (size == 0 || sys::RegQueryValueExW(key, value.c_str(), nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(buf.data()), &size) == ERROR_SUCCESS) {
      buf.resize(std::min<size_t>(size, buf.size()));  // a value that shrank in between
      bytes = std::move(buf);
    }
  }
  sys::RegCloseKey(key);
  return bytes;
}

std::optional<std::string> regGet(HKEY root, const std::string& path, const std::string& name) {
  std::optional<std::string> bytes = regGetBytes(root, path, name);
  if (!bytes) return std::nullopt;
  return pure::registryText(*bytes);
}

base::Status regSet(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
  HKEY key = nullptr;
  LONG rc =
      sys::RegCreateKeyExW(root, u16(path).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS)
    return base::Wrapf(systemError(rc), "zemi: cannot create registry key {}: {}", path, systemError(rc));
  const std::wstring data = u16(text);
  // The length is in bytes and includes the closing 0 unit: "on" takes (2 + 1) * 2 = 6.
  rc = sys::RegSetValueExW(key, u16(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  sys::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    return base::Wrapf(systemError(rc), "zemi: cannot write registry value {}\\{}: {}", path, name,
                       systemError(rc));
  }
  return base::Ok();
}

base::Status regDeleteValue(HKEY root, const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  if (sys::RegOpenKeyExW(root, u16(path).c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return base::Ok();
  const LONG rc = sys::RegDeleteValueW(key, u16(name).c_str());
  sys::RegCloseKey(key);
  // The key may exist without the value, which already is the state asked for.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    return base::Wrapf(systemError(rc), "zemi: cannot delete registry value {}\\{}: {}", path, name,
                       systemError(rc));
  }
  return base::Ok();
}

base::Status regDeleteTree(HKEY root, const std::string& path) {
  const LONG rc = sys::RegDeleteTreeW(root, u16(path).c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    return base::Wrapf(systemError(rc), "zemi: cannot delete registry key {}: {}", path, systemError(rc));
  }
  return base::Ok();
}

}  // namespace zemi::windows
