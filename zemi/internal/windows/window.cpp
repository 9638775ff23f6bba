#include "zemi/internal/windows/window.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

base::Result<std::shared_ptr<platform::Window>> newWindow(Backend&, std::shared_ptr<platform::WindowOptions>,
                                                          std::shared_ptr<platform::WindowHandler>) {
  return platform::ErrUnsupported;
}

LRESULT windowMessage(Backend&, const std::shared_ptr<window>&, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return sys::DefWindowProcW(hwnd, msg, wParam, lParam);
}

void destroyAllWindows(Backend&) {}

bool restoreWindowState(Backend&, std::shared_ptr<platform::WindowOptions>, const platform::Rect&) { return false; }

}  // namespace zemi::windows
