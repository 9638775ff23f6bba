#pragma once
// How the backend reaches Windows. Only kernel32 is linked: every other
// system DLL is loaded on first use by its full path in the system folder
// (comctl32 and uxtheme restricted to it by the loader), so no DLL placed
// beside the program or in the working folder is ever picked up instead.
// Each procedure is looked up by name on its first call and kept.
//
// A procedure is declared once with its system type, ZEMI_SYS(dll, Name),
// and called as sys::Name(...). Procedures that older systems lack are
// asked for with exists() before use; a required one that is missing
// answers zero and is logged once.
//
// Thread rule: any thread; lookups are atomic and a race only repeats one.

#include <windows.h>
// The contract has a ReplaceFile of its own; the system's is ReplaceFileW.
#undef ReplaceFile

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

namespace zemi::windows {

enum class dll : std::uint8_t {
  kernel32,  // already loaded: for procedures that must be probed
  user32,
  gdi32,
  ole32,
  oleaut32,
  shell32,
  shlwapi,
  dwmapi,
  shcore,
  advapi32,
  version,
  ntdll,
  iphlpapi,
  wtsapi32,
  imm32,
  uiautomationcore,
  dcomp,
  dxgi,
  comctl32,
  uxtheme,
};

// The file name, "user32.dll".
const char* dllName(dll lib);
// The system folder, "C:\Windows\System32" when the system cannot say.
const std::wstring& systemDirectory();
// The module, loaded on first use; null when it cannot be loaded.
HMODULE dllModule(dll lib);
// The procedure's address; null when the module or the name is missing.
void* lookupProcedure(dll lib, const char* name);
// Logs once per procedure that a required one is missing.
void reportMissing(dll lib, const char* name, std::atomic<bool>& reported);

template <typename F>
class procedure;

template <typename R, typename... A>
class procedure<R (*)(A...)> {
 public:
  using fn = R (*)(A...);

  constexpr procedure(dll lib, const char* name) : lib_(lib), name_(name) {}
  procedure(const procedure&) = delete;
  procedure& operator=(const procedure&) = delete;

  R operator()(A... args) const {
    fn f = resolve();
    if (!f) {
      reportMissing(lib_, name_, reported_);
      if constexpr (std::is_void_v<R>) {
        return;
      } else {
        return R{};
      }
    }
    return f(args...);
  }

  // For procedures that older systems lack.
  bool exists() const { return resolve() != nullptr; }
  const char* name() const { return name_; }

  // Tests: puts `replacement` in the procedure's place (null: missing) and
  // answers what stood there. See syshook.h.
  fn swap(fn replacement) {
    fn old = resolve();
    addr_.store(replacement, std::memory_order_release);
    looked_.store(true, std::memory_order_release);
    return old;
  }

 private:
  fn resolve() const {
    if (looked_.load(std::memory_order_acquire)) return addr_.load(std::memory_order_acquire);
    fn f = reinterpret_cast<fn>(lookupProcedure(lib_, name_));
    addr_.store(f, std::memory_order_release);
    looked_.store(true, std::memory_order_release);
    return f;
  }

  dll lib_;
  const char* name_;
  mutable std::atomic<fn> addr_{nullptr};
  mutable std::atomic<bool> looked_{false};
  mutable std::atomic<bool> reported_{false};
};

}  // namespace zemi::windows

// Declares sys::Name with the system's own type of ::Name.
#define ZEMI_SYS(lib, name) \
  inline constinit ::zemi::windows::procedure<decltype(&::name)> name { ::zemi::windows::dll::lib, #name }
// The same with a type of our own, for what the system headers lack.
#define ZEMI_SYS_TYPED(lib, name, type) \
  inline constinit ::zemi::windows::procedure<type> name { ::zemi::windows::dll::lib, #name }
