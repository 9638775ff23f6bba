/*
 * Turns a DLL's enum value and a procedure name into an address. lookupProcedure asks dllModule
 * for the handle, which comes from a table of atomics or, on first use, from load. Handles are not
 * freed here, so addresses handed out stay valid.
 */
#include "zemi/internal/windows/sys.h"

#include "base/log/log.h"

#include <array>

namespace zemi::windows {
namespace {

// Indexed by the value of dll, so the order must match the enum. The assertion below checks only
// the count: uxtheme is 19, so 20 names.
constexpr std::array<const char*, 20> kNames = {
    "kernel32.dll", "user32.dll",   "gdi32.dll",    "ole32.dll",    "oleaut32.dll",
    "shell32.dll",  "shlwapi.dll",  "dwmapi.dll",   "shcore.dll",   "advapi32.dll",
    "version.dll",  "ntdll.dll",    "iphlpapi.dll", "wtsapi32.dll", "imm32.dll",
    "uiautomationcore.dll", "dcomp.dll", "dxgi.dll", "comctl32.dll", "uxtheme.dll",
};
static_assert(kNames.size() == static_cast<size_t>(dll::uxtheme) + 1);

std::array<std::atomic<HMODULE>, kNames.size()> modules{};

std::wstring widen(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }

HMODULE load(dll lib) {
  std::wstring file = widen(dllName(lib));
  switch (lib) {
    case dll::kernel32:
      return ::GetModuleHandleW(file.c_str());
    case dll::comctl32:
    case dll::uxtheme:
      // By name, so the activation context can pick the side-by-side
      // version, but only from the system folder.
      return ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    default:
      // The library's own imports come from the system folder too.
      return ::LoadLibraryExW((systemDirectory() + L"\\" + file).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}

}  // namespace

const char* dllName(dll lib) { return kNames[static_cast<size_t>(lib)]; }

const std::wstring& systemDirectory() {
  static const std::wstring dir = [] {
    wchar_t buf[MAX_PATH];
    // On success the length excludes the terminator; a buffer too small gives the size needed,
    // above MAX_PATH, and 0 means failure.
    UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return std::wstring(L"C:\\Windows\\System32");
    return std::wstring(buf, n);
  }();
  return dir;
}

HMODULE dllModule(dll lib) {
  std::atomic<HMODULE>& slot = modules[static_cast<size_t>(lib)];
  HMODULE m = slot.load(std::memory_order_acquire);
  if (m) return m;
  // A failed load is not stored, so the next call tries again.
  m = load(lib);
  if (m) slot.store(m, std::memory_order_release);  // a racing load only adds a reference
  return m;
}

void* lookupProcedure(dll lib, const char* name) {
  HMODULE m = dllModule(lib);
  if (!m) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(m, name));
}

void reportMissing(dll lib, const char* name, std::atomic<bool>& reported) {
  // The exchange lets exactly one caller through, even when several threads find the procedure
  // missing together.
  if (reported.exchange(true)) return;
  base::log::Printf("zemi: {} is missing from {}", name, dllName(lib));
}

}  // namespace zemi::windows
