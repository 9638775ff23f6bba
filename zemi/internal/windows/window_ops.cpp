// Geometry, state and appearance of a native window.
#include "zemi/internal/windows/window.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/caption.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/webview2.h"

#include <algorithm>
#include <vector>

namespace zemi::windows {
namespace {

using platform::Rect;

constexpr UINT kKeepSizeAndPlace = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;           // 0x13
// Leaves position, size, z-order and activation alone; SWP_FRAMECHANGED makes the system work out
// the frame again.
constexpr UINT kReframe = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |    //
                          SWP_FRAMECHANGED;                                            // 0x37
constexpr DWORD kSystemBackdropType = 38;
constexpr DWORD kExcludeFromCapture = 0x11, kAffinityMonitor = 1, kAffinityNone = 0;

// Widens before subtracting, as LONG edges can overflow: left -2,000,000,000 and right
// 2,000,000,000 give a width of 4,000,000,000.
Rect rectOf(const RECT& r) {
  return {r.left, r.top, static_cast<std::int64_t>(r.right) - r.left, static_cast<std::int64_t>(r.bottom) - r.top};
}

// Does not update `glass`, so after a direct call that field may differ from the margins in force.
void extendFrame(HWND hwnd, const pure::margins& m) {
  const MARGINS margins{m.left, m.right, m.top, m.bottom};
  sys::DwmExtendFrameIntoClientArea(hwnd, &margins);
}

}  // namespace

// ---- internal operations

void window::setStyle(LONG_PTR bits, bool on) {
  // Changes the given bits alone: 0x00CF0000 with WS_MAXIMIZEBOX (0x00010000) off becomes
  // 0x00CE0000. The system caches frame data, so the SetWindowPos below is needed for the new
  // style to show.
  const LONG_PTR style = sys::GetWindowLongPtrW(hwnd, GWL_STYLE);
  sys::SetWindowLongPtrW(hwnd, GWL_STYLE, on ? style | bits : style & ~bits);
  sys::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kReframe);
}

// Unlike setStyle, asks for no new frame; a caller whose bits alter the frame must do that itself.
void window::setExStyle(LONG_PTR bits, bool on) {
  const LONG_PTR style = sys::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  sys::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, on ? style | bits : style & ~bits);
}

bool window::hasStyle(LONG_PTR bits) { return (sys::GetWindowLongPtrW(hwnd, GWL_STYLE) & bits) != 0; }

// Opacity, click-through and the input region share one style bit, so run this after changing one
// of them.
void window::updateLayered() {
  const bool layered = pure::layered(opacity, ignoreMouse, inputRegion.has_value());
  setExStyle(WS_EX_LAYERED, layered);
  // Must follow the style change: the call fails on a window without WS_EX_LAYERED.
  if (layered) sys::SetLayeredWindowAttributes(hwnd, 0, pure::layeredAlpha(opacity), LWA_ALPHA);
}

bool window::glassFromBottom() {
  // showMaximized goes in beside the system's answer because a hidden window can have a maximise
  // pending without being zoomed yet.
  return pure::glassFromBottom(frameless, isFlyout(), fullScreen, showMaximized, sys::IsZoomed(hwnd) != FALSE);
}

void window::extendGlass(bool force) {
  RECT client{};
  const bool fromBottom = !vibrancy.empty() && glassFromBottom();
  if (fromBottom) sys::GetClientRect(hwnd, &client);
  const pure::margins m = pure::glassMargins(!vibrancy.empty(), fromBottom, client.bottom - client.top);
  // `glass` holds only what this method applied. SetHasShadow sets margins without recording them,
  // so equal values do not prove the frame is right; `force` applies them regardless.
  if (m == glass && !force) return;
  glass = m;
  extendFrame(hwnd, m);
}

// The window stores the handle without taking ownership, so the icon must outlive its use here.
void window::setIcon(HICON icon) {
  sys::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  sys::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

bool window::menuBarAttached() {
  // An auto-hidden bar counts only while revealed: autoHideMenu true with revealed false gives
  // false, even when a bar is built.
  return hmenu && !drawnFrame() && !fullScreen && !noRedirect && !(autoHideMenu && !revealed);
}

// ---- geometry

Rect window::Bounds() {
  RECT r{};
  sys::GetWindowRect(hwnd, &r);
  return screenSpace().rectToDIP(rectOf(r));
}

void window::SetBounds(const Rect& bounds) {
  const pure::edges e = pure::edgesOf(screenSpace().rectToPixels(bounds).first);
  place(e.left, e.top, e.right, e.bottom, 0);
}

Rect window::ContentBounds() {
  RECT outer{}, client{};
  POINT at{0, 0};
  sys::GetWindowRect(hwnd, &outer);
  sys::GetClientRect(hwnd, &client);
  sys::ClientToScreen(hwnd, &at);
  const pure::dipSpace space = screenSpace();
  // The display is chosen from the outer rectangle, so the client area is converted by the display
  // the whole window belongs to. GetClientRect starts at 0,0, hence the separate screen origin.
  return space.toDIPOn(space.pixelDisplay(rectOf(outer)), {at.x, at.y, client.right - client.left,
                                                           client.bottom - client.top});
}

// Works from the inside out: client area to pixels, frame added at the DPI of the target display,
// outer rectangle placed. For a system-drawn frame, fitContent then gets the client size and
// origin that were wanted.
void window::SetContentBounds(const Rect& bounds) {
  const pure::dipSpace space = screenSpace();
  const auto [px, index] = space.rectToPixels(bounds);
  RECT outer = {pure::clamp32(px.X), pure::clamp32(px.Y), pure::clamp32(static_cast<pure::wide>(px.X) + px.Width),
                pure::clamp32(static_cast<pure::wide>(px.Y) + px.Height)};
  addFrame(outer, menuBarAttached(), space.dpiAt(index));
  place(outer.left, outer.top, outer.right, outer.bottom, 0);
  if (!drawnFrame()) {
    fitContent(static_cast<std::int64_t>(outer.right) - outer.left, static_cast<std::int64_t>(outer.bottom) - outer.top,
               px.Width, px.Height, platform::Point{px.X, px.Y});
  }
}

// Stores the limit only; a window already smaller is not resized here.
void window::SetMinimumSize(const platform::Size& size) { minW = size.Width, minH = size.Height; }
void window::SetMaximumSize(const platform::Size& size) { maxW = size.Width, maxH = size.Height; }

void window::Center() {
  RECT r{};
  sys::GetWindowRect(hwnd, &r);
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is set first; on failure the window stays where it is.
  info.cbSize = sizeof(info);
  if (!sys::GetMonitorInfoW(sys::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) return;
  const platform::Point at = pure::centredIn({info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom},
                                             static_cast<std::int64_t>(r.right) - r.left,
                                             static_cast<std::int64_t>(r.bottom) - r.top);
  sys::SetWindowPos(hwnd, nullptr, pure::clamp32(at.X), pure::clamp32(at.Y), 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Pixels, not DIP as in Bounds: restoreWindowState expects saved pixel bounds.
Rect window::WindowStateBounds() {
  RECT r{};
  sys::GetWindowRect(hwnd, &r);
  return rectOf(r);
}

// ---- styles

void window::SetResizable(bool on) {
  setStyle(static_cast<LONG_PTR>(pure::resizableBits(opts->Maximizable)), on);
  // The shadow margins come from frameBorder(), so they are worked out again once the style has
  // changed.
  if (drawnFrame() && shadow && !isFlyout()) SetHasShadow(true);
  captionChanged();
}
bool window::IsResizable() { return hasStyle(WS_THICKFRAME); }
bool window::IsMinimizable() { return hasStyle(WS_MINIMIZEBOX); }
bool window::IsMaximizable() { return hasStyle(WS_MAXIMIZEBOX); }
void window::SetMinimizable(bool on) {
  setStyle(WS_MINIMIZEBOX, on);
  captionChanged();
}
void window::SetMaximizable(bool on) {
  setStyle(WS_MAXIMIZEBOX, on);
  captionChanged();
}
void window::SetMovable(bool on) { movable = on; }
bool window::IsMovable() { return movable; }

void window::SetClosable(bool on) {
  closable = on;
  // Closing has no style bit, so `closable` keeps the answer for IsClosable. FALSE returns the
  // window's own system menu; TRUE would reset it.
  sys::EnableMenuItem(sys::GetSystemMenu(hwnd, FALSE), SC_CLOSE, on ? MF_ENABLED : MF_GRAYED);
  if (caption) caption->paint();  // the drawn close button greys with the system's
}
bool window::IsClosable() { return closable; }

void window::SetAlwaysOnTop(bool on) {
  sys::SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, kKeepSizeAndPlace);
}
bool window::IsAlwaysOnTop() { return (sys::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// ---- visibility and focus

void window::Show() {
  // Must come before ShowWindow, since revealSurface does nothing for a visible window; fillUnder
  // waits until the window is shown.
  const bool reveal = revealSurface();
  if (!isFlyout() || focusableFlyout()) {
    sys::ShowWindow(hwnd, showMaximized ? SW_MAXIMIZE : SW_SHOW);
    // The pending maximise is used up, so a later Show does not maximise again.
    showMaximized = false;
    sys::SetForegroundWindow(hwnd);
  } else {
    // A flyout that takes no focus must not activate, or it would take the foreground from the
    // window in use.
    sys::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  }
  if (reveal) surface->fillUnder();
}

void window::ShowInactive() {
  const bool reveal = revealSurface();
  sys::ShowWindow(hwnd, showMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNOACTIVATE);
  showMaximized = false;
  if (reveal) surface->fillUnder();
}

bool window::revealSurface() {
  // Content that has drawn shows at once instead of waiting for its paint.
  if (!surface || !surface->cloaked || !surface->drawn || sys::IsWindowVisible(hwnd)) return false;
  surface->uncloak();
  return true;
}

void window::Hide() { sys::ShowWindow(hwnd, SW_HIDE); }
bool window::IsVisible() { return sys::IsWindowVisible(hwnd) != FALSE; }

void window::Focus() {
  if (hostedView) {
    // A request for a view that is closed, not set up or not placed is dropped, not remembered. A
    // hosted view has no window handle, so the calls below are not for it.
    if (!closed && controller && shown) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return;
  }
  if (isFlyout() && !focusableFlyout()) {
    Show();
    return;
  }
  // SetForegroundWindow does not restore a minimised window, so that comes first.
  if (sys::IsIconic(hwnd)) sys::ShowWindow(hwnd, SW_RESTORE);
  sys::SetForegroundWindow(hwnd);
}

void window::Blur() {
  // Hands the foreground to the next window down in z-order; with none below, nothing changes.
  if (HWND next = sys::GetWindow(hwnd, GW_HWNDNEXT)) sys::SetForegroundWindow(next);
}

bool window::IsFocused() { return sys::GetForegroundWindow() == hwnd; }

// ---- states

void window::Minimize() { sys::ShowWindow(hwnd, SW_MINIMIZE); }
bool window::IsMinimized() { return sys::IsIconic(hwnd) != FALSE; }

void window::Maximize() {
  if (sys::IsWindowVisible(hwnd)) {
    sys::ShowWindow(hwnd, SW_MAXIMIZE);
  } else {
    // SW_MAXIMIZE would make a hidden window visible, so the request waits for the next show;
    // IsMaximized already reports it.
    showMaximized = true;
  }
}

void window::Unmaximize() {
  // A pending maximise is simply cancelled, without showing the window.
  if (showMaximized) {
    showMaximized = false;
  } else if (sys::IsZoomed(hwnd)) {
    sys::ShowWindow(hwnd, SW_RESTORE);
  }
}

bool window::IsMaximized() { return showMaximized || sys::IsZoomed(hwnd); }

void window::Restore() {
  // Undoes minimising only; a maximised window stays maximised.
  if (sys::IsIconic(hwnd)) sys::ShowWindow(hwnd, SW_RESTORE);
}

void window::TitleBarDoubleClicked() {
  if (IsMaximized()) {
    Unmaximize();
  } else if (hasStyle(WS_MAXIMIZEBOX)) {
    Maximize();
  }
}

void window::SetFullScreen(bool on) {
  // Also protects `saved`: entering twice would overwrite it with the full-screen style and
  // placement.
  if (on == fullScreen) return;
  // Ends menu tracking before the bar is taken away or put back.
  if (inMenu) sys::EndMenu();
  reframing = true;
  if (on) {
    saved.style = sys::GetWindowLongPtrW(hwnd, GWL_STYLE);
    saved.exStyle = sys::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    saved.placement = {};
    // GetWindowPlacement needs the length. The placement holds the normal rectangle and the show
    // state, so a maximised window comes back maximised.
    saved.placement.length = sizeof(WINDOWPLACEMENT);
    sys::GetWindowPlacement(hwnd, &saved.placement);
    // Set before attachMenu, which must see the new state: barNeverAttaches and menuBarAttached
    // both read it.
    fullScreen = true;
    sys::SetWindowLongPtrW(hwnd, GWL_STYLE, saved.style & ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME));
    attachMenu();  // no bar on a full-screen window
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    sys::GetMonitorInfoW(sys::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    // The whole monitor, not the work area, so the window covers the taskbar too.
    const RECT& m = info.rcMonitor;
    sys::SetWindowPos(hwnd, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top,
                      SWP_NOZORDER | SWP_FRAMECHANGED);
  } else {
    fullScreen = false;
    sys::SetWindowLongPtrW(hwnd, GWL_STYLE, saved.style);
    sys::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, saved.exStyle);
    attachMenu();
    sys::SetWindowPlacement(hwnd, &saved.placement);
    // SetWindowLongPtrW alone does not refresh the frame; this makes the restored styles count.
    sys::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  reframing = false;
  // Reports the final state after the separate steps above.
  sized(sys::IsIconic(hwnd) ? SIZE_MINIMIZED : sys::IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED);
  // The local copy keeps the handler alive through the call even if `h` is dropped meanwhile.
  if (std::shared_ptr<platform::WindowHandler> handler = h) on ? handler->EnteredFullScreen() : handler->LeftFullScreen();
  captionChanged();
}

bool window::IsFullScreen() { return fullScreen; }

// ---- appearance

void window::SetBackgroundColor(const platform::Color& color) {
  bg = color;
  if (hostedView) {  // no window of its own to paint
    queueWebViewBackground();
    return;
  }
  // The window owns its brush; the old one is deleted so repeated calls do not leak GDI objects.
  if (bgBrush) sys::DeleteObject(bgBrush);
  bgBrush = sys::CreateSolidBrush(pure::colorRef(color));
  queueWebViewBackground();
  sys::InvalidateRect(hwnd, nullptr, TRUE);
}

void window::SetOpacity(double value) {
  opacity = pure::clampOpacity(value);
  updateLayered();
}
double window::Opacity() { return opacity; }

void window::SetHasShadow(bool on) {
  shadow = on;
  // The wish is kept even when it cannot apply now. With vibrancy on, the margins belong to the
  // glass; SetVibrancy puts the shadow back when the material is cleared.
  if (!drawnFrame() || !vibrancy.empty()) return;
  extendFrame(hwnd, pure::shadowMargins(on, frameBorder()));
}
bool window::HasShadow() { return shadow; }

void window::SetContentProtection(bool on) {
  if (!sys::SetWindowDisplayAffinity.exists()) return;
  // Where exclusion from capture is refused, the monitor-only affinity is tried, which hides the
  // content from captures. Turning protection off has no second attempt.
  if (!sys::SetWindowDisplayAffinity(hwnd, on ? kExcludeFromCapture : kAffinityNone) && on) {
    sys::SetWindowDisplayAffinity(hwnd, kAffinityMonitor);
  }
}

void window::SetVibrancy(const std::string& material) {
  vibrancy = material;
  DWORD type = static_cast<DWORD>(pure::backdropType(material));
  // Runs after `vibrancy` is set, because extendGlass reads it; forced, as shadow margins may be
  // in place unrecorded.
  extendGlass(true);
  sys::DwmSetWindowAttribute(hwnd, kSystemBackdropType, &type, sizeof(type));
  if (material.empty() && drawnFrame() && shadow) SetHasShadow(true);
  queueWebViewBackground();
  sys::InvalidateRect(hwnd, nullptr, TRUE);
}

void window::SetWindowButtonsTheme(const std::string& theme) {
  // "system" is stored as the empty string, so asking for it again causes no repaint.
  const std::string wanted = theme == "system" ? "" : theme;
  if (wanted == buttonsTheme) return;
  buttonsTheme = wanted;
  if (caption) caption->paint();
}

void window::SetAutoHideMenu(bool on) {
  autoHideMenu = on;
  // A bar revealed at the moment is left alone.
  if (hmenu && !revealed) attachMenu();
}

void window::StartDrag() {
  // Whatever holds the mouse must let go, or the system's move loop would not get its input. The
  // caption press sent next returns only when the drag ends.
  sys::ReleaseCapture();
  sys::SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void window::SetTitle(const std::string& title) { sys::SetWindowTextW(hwnd, u16(title).c_str()); }

std::string window::Title() {
  const int length = sys::GetWindowTextLengthW(hwnd);
  if (length <= 0) return "";
  // One unit more for the closing NUL: a length of 5 needs 6. The count actually copied decides
  // what is decoded, as the length may be an overestimate.
  std::vector<wchar_t> units(static_cast<size_t>(length) + 1);
  const int got = sys::GetWindowTextW(hwnd, units.data(), static_cast<int>(units.size()));
  return utf16Decode(units.data(), static_cast<size_t>(std::max(got, 0)));
}

platform::Handle window::Handle() { return reinterpret_cast<platform::Handle>(hwnd); }

// ---- what this platform does without, and the native surface

void window::SetRepresentedFile(const std::string&) {}
void window::SetDocumentEdited(bool) {}
void window::SetActiveAppearance(bool) {}
void window::SetVibrancyTint(std::optional<platform::Color>) {}
std::shared_ptr<platform::Surface> window::Surface() {
  // The surface lives as long as its window: the caller's reference keeps both.
  if (!surface) return nullptr;
  // Shares the window's reference count while pointing at the surface; the unique_ptr remains the
  // surface's owner.
  return std::shared_ptr<platform::Surface>(shared_from_this(), surface.get());
}

}  // namespace zemi::windows
