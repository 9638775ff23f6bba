// Click-through windows: the whole window, or everywhere outside a set of
// rectangles. The system only knows a window that takes the mouse or one
// that does not (WS_EX_TRANSPARENT on a layered window), so a window with
// a region follows the cursor on a short timer and switches between the two.
#include "zemi/internal/windows/window.h"

#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/pure/flyouts.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {
namespace {

constexpr UINT kCursorPollMs = 10;

void followCursorOf(window& w) { w.followCursor(); }
void pollCursorOf(window& w, bool visible) { w.pollCursor(visible); }

}  // namespace

void (*followCursorHook)(window& w) = nullptr;
void (*pollCursorHook)(window& w, bool visible) = nullptr;

bool buttonsHeld() {
  for (int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2}) {
    if (sys::GetAsyncKeyState(button) & 0x8000) return true;
  }
  return false;
}

void window::SetIgnoreMouseEvents(bool ignore) {
  ignoreMouse = through = ignore;
  setExStyle(WS_EX_TRANSPARENT, ignore);
  updateLayered();
  if (followCursorHook) followCursorHook(*this);
}

void window::SetInputRegion(std::optional<std::vector<platform::Rect>> region) {
  followCursorHook = followCursorOf;
  pollCursorHook = pollCursorOf;
  inputRegion = std::move(region);
  if (!inputRegion && !ignoreMouse && (sys::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT)) {
    setExStyle(WS_EX_TRANSPARENT, false);
    through = false;
  }
  updateLayered();
  pollCursor(sys::IsWindowVisible(hwnd) != FALSE);
  followCursor();
}

void window::pollCursor(bool visible) {
  if (inputRegion && visible) {
    sys::SetTimer(hwnd, cursorPollTimer, kCursorPollMs, nullptr);
  } else {
    sys::KillTimer(hwnd, cursorPollTimer);
  }
}

void window::followCursor() {
  if (closed || ignoreMouse || !inputRegion || sys::IsIconic(hwnd)) return;
  POINT cursor{};
  if (!sys::GetCursorPos(&cursor) || !sys::ScreenToClient(hwnd, &cursor)) return;
  // A drag that started inside the region keeps the window until it ends.
  if (buttonsHeld()) return;
  const bool outside = pure::outsideRegion(*inputRegion, cursor.x, cursor.y, dpiOf(hwnd));
  if (outside == through) return;
  through = outside;
  setExStyle(WS_EX_TRANSPARENT, outside);
}

}  // namespace zemi::windows
