#pragma once
// Drives the system's menu loops a test opens. A loop reports itself idle
// to its owner (WM_ENTERIDLE with MSGF_MENU); then the action the test set
// runs with the loop's menu window (keys posted to it pick an item), and a
// loop idle again with nothing left to do is ended. A timer ends any loop a
// broken build would leave open, so no test hangs in a menu. Every idle
// records the menu window's rectangle and the owner's menu bar.
//
// Thread rule: the test's thread, which runs the menus; one driver at a time.

#include "zemi/internal/windows/syscalls.h"

#include <functional>
#include <utility>
#include <vector>

namespace zemi::windows {
class menuLoopDriver {
 public:
  menuLoopDriver() {
    current() = this;
    hook_ = sys::SetWindowsHookExW(WH_CALLWNDPROC, watch, nullptr, ::GetCurrentThreadId());
    safety_ = sys::SetTimer(nullptr, 0, 10000, endStuck);
  }
  ~menuLoopDriver() {
    sys::KillTimer(nullptr, safety_);
    sys::UnhookWindowsHookEx(hook_);
    current() = nullptr;
  }
  menuLoopDriver(const menuLoopDriver&) = delete;
  menuLoopDriver& operator=(const menuLoopDriver&) = delete;

  bool watching() const { return hook_ != nullptr; }

  // What the next idle loop does, given its menu window.
  std::function<void(HWND)> next;
  // At each idle: the menu window's rectangle, and GetMenu of its owner.
  std::vector<RECT> menuRects;
  std::vector<HWND> ownerMenus;

  // Keys for the menu window: `downs` times down (the first selects the
  // first item), then Enter.
  static std::function<void(HWND)> pickAfterDowns(int downs) {
    return [downs](HWND menuWindow) {
      for (int i = 0; i < downs; ++i) sys::PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
      sys::PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    };
  }

 private:
  static menuLoopDriver*& current() {
    static menuLoopDriver* driver = nullptr;
    return driver;
  }
  static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    menuLoopDriver* d = current();
    if (d && code == HC_ACTION && sent->message == WM_ENTERIDLE && sent->wParam == MSGF_MENU) {
      const HWND menuWindow = reinterpret_cast<HWND>(sent->lParam);
      RECT r{};
      sys::GetWindowRect(menuWindow, &r);
      d->menuRects.push_back(r);
      d->ownerMenus.push_back(reinterpret_cast<HWND>(sys::GetMenu(sent->hwnd)));
      if (auto act = std::exchange(d->next, nullptr)) {
        act(menuWindow);
      } else {
        sys::EndMenu();
      }
    }
    return sys::CallNextHookEx(d ? d->hook_ : nullptr, code, wParam, lParam);
  }
  static void CALLBACK endStuck(HWND, UINT, UINT_PTR, DWORD) { sys::EndMenu(); }

  HHOOK hook_ = nullptr;
  UINT_PTR safety_ = 0;
};

}  // namespace zemi::windows
