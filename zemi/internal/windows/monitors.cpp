#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

namespace zemi::windows {
namespace {

BOOL CALLBACK eachMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM fn) {
  (*reinterpret_cast<const std::function<void(HMONITOR)>*>(fn))(monitor);
  return TRUE;
}

platform::Rect rectOf(const RECT& r) {
  return {r.left, r.top, static_cast<std::int64_t>(r.right) - r.left, static_cast<std::int64_t>(r.bottom) - r.top};
}

}  // namespace

void enumMonitors(const std::function<void(HMONITOR)>& fn) {
  // The function travels in the callback's own argument: enumerations need
  // no shared state, and one inside another is harmless.
  sys::EnumDisplayMonitors(nullptr, nullptr, eachMonitor, reinterpret_cast<LPARAM>(&fn));
}

std::vector<pure::screenDisplay> screenDisplays() {
  std::vector<pure::screenDisplay> displays;
  enumMonitors([&](HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!sys::GetMonitorInfoW(monitor, &info)) return;  // gone while enumerating
    displays.push_back({rectOf(info.rcMonitor), rectOf(info.rcWork), monitorDPI(monitor),
                        reinterpret_cast<std::uintptr_t>(monitor)});
  });
  return displays;
}

pure::dipSpace screenSpace() { return pure::dipSpace::over(screenDisplays(), dpiOf(nullptr)); }

}  // namespace zemi::windows
