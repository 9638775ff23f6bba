#include "base/osinfo/osinfo.h"
#include "base/syserror/syserror.h"
#include "base/utf/utf.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <mutex>

namespace base::osinfo {
namespace {

using utf::Narrow;
using utf::Widen;

// Our environment changes go through the C runtime and the system together;
// the lock keeps a reader from seeing one updated and not the other.
std::mutex& EnvMutex() {
  static std::mutex mu;
  return mu;
}

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The final path of an open file, without the "\\?\" prefix the system adds.
std::optional<std::wstring> FinalPath(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = 0;
  for (;;) {
    n = GetFinalPathNameByHandleW(file, buf.data(), static_cast<DWORD>(buf.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n < buf.size()) break;
    buf.resize(n);  // n counts the terminating NUL when the buffer was short
  }
  CloseHandle(file);
  if (n == 0) return std::nullopt;
  buf.resize(n);
  if (buf.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + buf.substr(8);
  if (buf.starts_with(L"\\\\?\\")) return buf.substr(4);
  return buf;
}

}  // namespace

Result<std::string> HomeDir() {
  std::optional<std::string> home = Getenv("USERPROFILE");
  if (!home || home->empty()) return Error("%USERPROFILE% is not defined");
  return *home;
}

Result<std::string> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return syserror::ErrorOf("executable path", GetLastError());
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    // A full buffer means the name was cut short.
    buf.resize(buf.size() * 2);
  }
  // Resolving links can fail on file systems that do not support it; the
  // module's own path still names the executable.
  return Narrow(FinalPath(buf).value_or(buf));
}

Result<std::string> WorkingDir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return syserror::ErrorOf("getwd", GetLastError());
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    buf.resize(n);  // n counts the terminating NUL when the buffer was short
  }
}

Result<std::string> Hostname() {
  std::wstring buf(64, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(buf.size());
    if (GetComputerNameExW(ComputerNameDnsHostname, buf.data(), &size)) {
      buf.resize(size);
      return Narrow(buf);
    }
    const DWORD err = GetLastError();
    if (err != ERROR_MORE_DATA || size <= buf.size()) return syserror::ErrorOf("hostname", err);
    buf.resize(size);
  }
}

std::vector<std::string> Args() { return SplitWindowsCommandLine(Narrow(GetCommandLineW())); }

std::string TempDir() {
  std::wstring buf(MAX_PATH + 1, L'\0');
  DWORD n = 0;
  for (;;) {
    n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0 || n < buf.size()) break;
    buf.resize(n);
  }
  buf.resize(n);
  // "C:\Temp\" becomes "C:\Temp"; a volume root keeps its backslash.
  if (buf.size() > 3 && buf.back() == L'\\' && buf[buf.size() - 2] != L':') buf.pop_back();
  return Narrow(buf);
}

namespace {

Result<std::string> FolderOf(const char* variable) {
  std::optional<std::string> dir = Getenv(variable);
  if (!dir || dir->empty()) return Error(fmt::format("%{}% is not defined", variable));
  return *dir;
}

}  // namespace

Result<std::string> ConfigDir() { return FolderOf("APPDATA"); }
Result<std::string> CacheDir() { return FolderOf("LOCALAPPDATA"); }

std::optional<std::string> Getenv(std::string_view name) {
  if (name.empty() || HasNul(name)) return std::nullopt;
  const std::wstring key = Widen(name);
  std::lock_guard lock(EnvMutex());
  std::wstring buf(128, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(key.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      // Zero is both "missing" and "set to the empty text".
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    buf.resize(n);  // n counts the terminating NUL when the buffer was short
  }
}

void Setenv(std::string_view name, std::string_view value) {
  if (name.empty() || HasNul(name) || HasNul(value)) return;
  const std::wstring key = Widen(name), val = Widen(value);
  std::lock_guard lock(EnvMutex());
  // The C runtime keeps its own copy that getenv reads; _wputenv_s updates it
  // and the system's. It takes an empty value as a removal, so the system's
  // view is then set to the empty text explicitly.
  _wputenv_s(key.c_str(), val.c_str());
  SetEnvironmentVariableW(key.c_str(), val.c_str());
}

void Unsetenv(std::string_view name) {
  if (name.empty() || HasNul(name)) return;
  const std::wstring key = Widen(name);
  std::lock_guard lock(EnvMutex());
  _wputenv_s(key.c_str(), L"");
  SetEnvironmentVariableW(key.c_str(), nullptr);
}

}  // namespace base::osinfo
