// Flyouts: borderless popups placed next to an anchor in their owner or
// next to a tray icon. A focusable one closes itself when the user turns
// to something else, and while it is open its owners keep looking active.
#include "zemi/internal/windows/window.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/caption.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/pure/flyouts.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/tray.h"

namespace zemi::windows {
namespace {

using platform::Rect;

constexpr UINT kNoZOrderNoActivate = SWP_NOZORDER | SWP_NOACTIVATE;  // 0x14

Rect rectOf(const RECT& r) {
  return {r.left, r.top, static_cast<std::int64_t>(r.right) - r.left, static_cast<std::int64_t>(r.bottom) - r.top};
}
RECT toRECT(const Rect& r) {
  return {pure::clamp32(r.X), pure::clamp32(r.Y), pure::clamp32(static_cast<pure::wide>(r.X) + r.Width),
          pure::clamp32(static_cast<pure::wide>(r.Y) + r.Height)};
}

// The work area of a monitor, when it has one.
std::optional<Rect> workAreaOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!monitor || !sys::GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return rectOf(info.rcWork);
}

// The tray icon a flyout is anchored to, when it is one of this backend's.
std::shared_ptr<tray> trayOf(Backend& b, const platform::Flyout& f) {
  auto t = std::dynamic_pointer_cast<tray>(f.Tray);
  return t && &t->b == &b ? t : nullptr;
}

// `w` is `ancestor` or owned by it, directly or through other windows.
bool ownedBy(std::shared_ptr<window> w, const window& ancestor) {
  for (; w; w = w->parent.lock()) {
    if (w.get() == &ancestor) return true;
  }
  return false;
}

}  // namespace

void window::PlaceFlyout(const platform::Flyout& request, const platform::Size& size) {
  if (!isFlyout() || closed) return;
  flyout = request;
  flyoutSize = size;

  Rect anchor;
  int dpi = pure::kBaseDPI;
  if (std::shared_ptr<tray> t = trayOf(b, request)) {
    const std::optional<RECT> icon = t->rect();
    if (!icon) {
      // The shell does not say where the icon is: the middle of the
      // primary screen is the one place that is sure to be seen.
      HMONITOR primary = sys::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
      const std::optional<Rect> work = workAreaOf(primary);
      if (!work) return;
      const pure::edges e = pure::edgesOf(pure::centredFlyout(size, monitorDPI(primary), *work));
      place(e.left, e.top, e.right, e.bottom, 0);
      return;
    }
    anchor = rectOf(*icon);
    dpi = monitorDPI(sys::MonitorFromRect(&*icon, MONITOR_DEFAULTTONEAREST));
  } else {
    std::shared_ptr<window> owner = parent.lock();
    if (!owner || owner->closed) return;
    dpi = dpiOf(owner->hwnd);
    POINT origin{0, 0};
    sys::ClientToScreen(owner->hwnd, &origin);
    anchor = pure::anchorInPixels(request.Anchor, dpi, {origin.x, origin.y});
  }

  const RECT lookup = toRECT(pure::lookupRect(anchor));
  const std::optional<Rect> work = workAreaOf(sys::MonitorFromRect(&lookup, MONITOR_DEFAULTTONEAREST));
  if (!work) return;
  const pure::edges e = pure::edgesOf(pure::flyoutRect(request, anchor, size, dpi, *work));
  place(e.left, e.top, e.right, e.bottom, 0);
}

LRESULT window::flyoutAndRegionMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = false;
  if (isFlyout()) {
    if (const LRESULT r = flyoutMessage(msg, wParam, lParam, handled); handled) return r;
  }
  switch (msg) {
    case WM_MOUSEACTIVATE:
      // A click on the owner only closes its flyout: the owner is
      // activated and the click dropped, so it does nothing else.
      if (!ownsFocusableFlyout()) break;
      handled = true;
      return MA_ACTIVATEANDEAT;
    case WM_NCACTIVATE: {
      // The owner keeps its active frame while its own flyout has the focus.
      if (wParam != FALSE || isFlyout() || flyoutLeft || !ownsFocusableFlyout()) break;
      const LRESULT r = menuBarMessage(msg, TRUE, lParam, handled);
      if (handled) return r;
      handled = true;
      return sys::DefWindowProcW(hwnd, msg, TRUE, lParam);
    }
    case WM_TIMER:
      if (wParam != cursorPollTimer || !followCursorHook) break;
      followCursorHook(*this);
      handled = true;
      return 0;
    case WM_SHOWWINDOW:
      if (pollCursorHook) pollCursorHook(*this, wParam != FALSE);
      break;  // the rest of the procedure sees it too
    default:
      break;
  }
  return 0;
}

LRESULT window::flyoutMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = false;
  switch (msg) {
    case WM_ACTIVATE: {
      if (LOWORD(wParam) != WA_INACTIVE || !focusableFlyout()) return 0;
      std::shared_ptr<window> activated;
      if (auto it = b.windows.find(reinterpret_cast<HWND>(lParam)); it != b.windows.end()) activated = it->second;
      // Focus moving into the flyout's own windows, or to a modal window
      // it opened, leaves it open.
      if (ownedBy(activated, *this) || hasOpenModal()) return 0;
      ownersInactive(activated);
      if (flyout) {
        if (std::shared_ptr<tray> t = trayOf(b, *flyout)) {
          // A click on its icon: the icon's own handling opens or closes it.
          POINT cursor{};
          const std::optional<RECT> icon = t->rect();
          if (icon && sys::GetCursorPos(&cursor) && icon->left <= cursor.x && cursor.x < icon->right &&
              icon->top <= cursor.y && cursor.y < icon->bottom) {
            return 0;
          }
        }
      }
      sys::PostMessageW(hwnd, wmDismissFlyout, 0, 0);
      return 0;  // the activation itself goes on as usual
    }
    case WM_MOUSEACTIVATE:
      if (focusableFlyout()) return 0;
      handled = true;
      return MA_NOACTIVATE;
    case WM_NCCALCSIZE:
      if (wParam == FALSE) return 0;
      handled = true;  // no frame: all of the window is client area
      return 0;
    case wmDismissFlyout:
      dismissFlyout();
      handled = true;
      return 0;
    default:
      return 0;
  }
}

void window::dismissFlyout() {
  if (closed || destroying || !sys::IsWindowVisible(hwnd)) return;
  // The handler may close the window, which drops it: keep it for the call.
  if (std::shared_ptr<platform::WindowHandler> handler = h; handler && !handler->ShouldClose()) return;
  Close();
}

void window::ownersInactive(const std::shared_ptr<window>& activated) {
  // Moving to an owner of the flyout, or to something owned by one, keeps
  // that owner active anyway.
  for (std::shared_ptr<window> a = activated; a; a = a->parent.lock()) {
    if (ownedBy(parent.lock(), *a)) return;
  }
  for (std::shared_ptr<window> owner = parent.lock(); owner; owner = owner->parent.lock()) {
    if (owner->isFlyout() || owner->closed || owner->flyoutLeft) continue;
    owner->flyoutLeft = true;
    sys::SendMessageW(owner->hwnd, WM_NCACTIVATE, FALSE, 0);
    if (owner->caption) owner->caption->activate(false);
  }
}

bool window::hasOpenModal() {
  for (const auto& [handle, other] : b.windows) {
    if (other->opts->Modal && !other->closed && !other->destroying && other->parent.lock().get() == this) return true;
  }
  return false;
}

bool window::ownsFocusableFlyout() {
  for (const auto& [handle, other] : b.windows) {
    if (other->focusableFlyout() && !other->closed && sys::IsWindowVisible(handle) && !other->hasOpenModal() &&
        ownedBy(other->parent.lock(), *this)) {
      return true;
    }
  }
  return false;
}

}  // namespace zemi::windows
