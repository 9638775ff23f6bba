/*
 * Runs the child window that covers an application window and shows its natively drawn content.
 * Messages pass through surfaceMessage to message(), then to the shared input code, then to the
 * system's default. WM_PAINT sends a Frame event, during which the handler can call PresentPixels;
 * the pixels go to the paint context or, when the window is composed, through a compositor. The
 * parent is cloaked at creation and revealed after the first drawn frame or by a timer. WM_DESTROY
 * clears `hwnd`, which PresentPixels and RequestFrame test before drawing.
 */
#include "zemi/internal/windows/surface.h"

#include "base/log/log.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/caption.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/composition.h"
#include "zemi/internal/windows/surface_ime.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/webview_embedded.h"
#include "zemi/internal/windows/uia_tree.h"
#include "zemi/internal/windows/webview_host.h"
#include "zemi/internal/windows/window.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace zemi::windows {
namespace {

constexpr DWORD kSurfaceStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;  // 0x54000000
constexpr DWORD kCloak = 13;                                              // DWMWA_CLOAK
constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_UPDATENOW;               // 0x101
constexpr std::uint32_t kMaterialBuild = 22620;  // backdrops behind content after this

std::atomic<bool> surfaceClassRegistered{false};

bool fitsInt32(std::int64_t v) { return v <= std::numeric_limits<std::int32_t>::max(); }

platform::SurfaceEvent eventOf(platform::SurfaceEventKind kind, bool paced = false) {
  platform::SurfaceEvent e;
  e.Kind = kind;
  e.Paced = paced;
  return e;
}

// The rectangle starts as zeros, so a window that cannot be measured counts as empty.
RECT clientOf(HWND hwnd) {
  RECT r{};
  sys::GetClientRect(hwnd, &r);
  return r;
}

}  // namespace

// A class that already exists counts as registered. After any other failure the flag stays false,
// so the next surface tries again.
bool registerSurfaceClass() {
  if (surfaceClassRegistered.load()) return true;
  WNDCLASSEXW wc{};
  static_assert(sizeof(wc) == 80);
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = wndProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kSurfaceClass;
  if (!sys::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  surfaceClassRegistered.store(true);
  return true;
}

// Returns null when the class or the child window cannot be made. The child starts at 0x0 and
// enters the backend's table before fit() gives it a size, because that resize sends WM_SIZE at
// once.
std::unique_ptr<surface> newSurface(window& w) {
  if (!registerSurfaceClass()) return nullptr;
  auto s = std::make_unique<surface>(w);
  s->hwnd = createWindow(0, "ZemiSurface", "", kSurfaceStyle, 0, 0, 0, 0, w.hwnd);
  if (!s->hwnd) return nullptr;
  w.b.surfaces[s->hwnd] = s.get();
  s->cloak();
  detachIME(s->hwnd);  // the input method comes with an active text field
  acceptFileDrops(*s);
  s->fit();
  return s;
}

surface::surface(window& win) : w(win) {
  input.parent = w.hwnd;
  input.deliver = [this](const platform::SurfaceEvent& event) {
    // The handler may close the window: keep it for the call.
    std::shared_ptr<platform::WindowHandler> h = w.h;
    return h && h->SurfaceEvent(event);
  };
  // The window is held weakly, since its own surface owns this callback and a strong reference
  // would keep both alive for ever. Once the window is gone, no shortcut is taken.
  input.shortcut = [weak = w.weak_from_this()](std::uint32_t vk, bool roleItems) {
    std::shared_ptr<window> host = weak.lock();
    return host && menuShortcut(*host, vk, roleItems);
  };
}

surface::~surface() {
  destroyAccess(*this);
  // A child the system never destroyed still owns its brush and table entry.
  if (hwnd) {
    revokeFileDrops(*this);
    // The entry is erased only if it still points to this surface, as the system may have given
    // the same handle to a newer window.
    if (auto it = w.b.surfaces.find(hwnd); it != w.b.surfaces.end() && it->second == this)
      w.b.surfaces.erase(it);
  }
  if (bgBrush) sys::DeleteObject(bgBrush);
}

bool surface::send(const platform::SurfaceEvent& event) { return windows::send(input, event); }

// Turns physical screen pixels into the surface's units of 1/96 inch. At 144 dpi the scale is
// 96/144, so a point 300 pixels from the left edge becomes 200.
std::pair<double, double> surface::screenDIP(POINTL point) const {
  POINT p{point.x, point.y};
  sys::ScreenToClient(hwnd, &p);
  const double scale = 96.0 / dpiOf(w.hwnd);
  return {p.x * scale, p.y * scale};
}

// ---- geometry and reveal ----------------------------------------------------

void surface::fit() {
  const RECT r = clientOf(w.hwnd);
  sys::SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The cloak goes on the top-level window, not the child. `cloaked` records whether the system
// accepted it, so that uncloak() does nothing when there is no cloak to lift.
void surface::cloak() {
  const DWORD on = 1;
  cloaked = sys::DwmSetWindowAttribute(w.hwnd, kCloak, &on, sizeof(on)) == S_OK;
}

void surface::uncloak() {
  if (!cloaked) return;
  cloaked = false;
  // The timer would otherwise still fire after the window has been revealed by a frame.
  sys::KillTimer(hwnd, revealTimer);
  const DWORD off = 0;
  sys::DwmSetWindowAttribute(w.hwnd, kCloak, &off, sizeof(off));
}

// The background and any batched GDI drawing must reach the window before the cloak is lifted, or
// the window could appear without them.
void surface::reveal() {
  fillUnder();
  sys::GdiFlush();
  uncloak();
}

// Only notes that content exists. The cloak is lifted at the end of the WM_PAINT that finds this
// set, and RequestFrame stops asking for hidden frames.
void surface::FirstFrame() { drawn = true; }

void surface::SetMaximizeButton(double x, double y, double width, double height) {
  // Only drawn caption buttons have an overlay to put there.
  if (w.caption) w.caption->setMaximizeButton({x, y, width, height});
}

bool surface::overSnapOverlay() const { return w.caption && w.caption->snap && cursorOver(w.caption->snap); }

// ---- frames -----------------------------------------------------------------

// A web layer above the window's bitmap would cover frames drawn into it.
bool surface::composed() const { return w.noRedirect || layer != nullptr; }

void surface::PresentPixels(const platform::Bytes& data, std::int64_t stride, std::int64_t width,
                            std::int64_t height) {
  if (!hwnd) return;  // the child is gone: drawing for no window would draw on the screen
  if (!platform::FrameDrawable(data.size(), stride, width, height)) return;
  // `stride` is in bytes at four bytes a pixel, and the bitmap header takes its width and height
  // as 32-bit values.
  if (!fitsInt32(stride / 4) || !fitsInt32(height)) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (composed()) {
    presentComposed(bytes, stride, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  } else {
    presentGDI(bytes, stride, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  }
}

void surface::presentComposed(const std::uint8_t* data, std::int64_t stride, std::int32_t width,
                              std::int32_t height) {
  if (!comp) comp = std::make_unique<compositor>(w.b, hwnd);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // A buffer that is too small is replaced instead of grown, which saves copying old pixels that
  // are about to be overwritten.
  if (comp->px.capacity() < count) comp->px = std::vector<std::uint32_t>(count);
  comp->px.resize(count);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  // Packs the rows tightly by leaving out the padding: for a width of 100 and a stride of 512, 400
  // bytes of every 512 are copied.
  for (std::int32_t y = 0; y < height; ++y) {
    std::memcpy(comp->px.data() + static_cast<std::size_t>(y) * width,
                data + static_cast<std::size_t>(y) * stride, row);
  }
  comp->show(comp->px.data(), count, width, height);
}

void surface::presentGDI(const std::uint8_t* data, std::int64_t stride, std::int32_t width,
                         std::int32_t height) {
  // From now on fillUnder() leaves the window alone, as the background colour would cover the
  // frame.
  pixels = true;
  // Inside WM_PAINT the context from BeginPaint is used and stays with the message. Outside it a
  // context is borrowed and released again below.
  HDC dc = paintDC ? paintDC : sys::GetDC(hwnd);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // The bitmap is declared as wide as the stride so that its rows line up, and the call below
  // draws only `width` columns. A stride of 512 gives 128 pixels, of which 100 are shown for a
  // width of 100.
  info.bmiHeader.biWidth = static_cast<LONG>(stride / 4);
  info.bmiHeader.biHeight = -height;  // rows top down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const int lines = sys::SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0,
                                           0, 0, static_cast<UINT>(height), data, &info, DIB_RGB_COLORS);
  if (!paintDC) sys::ReleaseDC(hwnd, dc);
  // Reported once for each surface, since a failure is likely to repeat with every frame.
  if (lines == 0 && !gdiFailed) {
    gdiFailed = true;
    base::log::Printf("zemi: native UI shows nothing: SetDIBitsToDevice drew no lines of a {}x{} frame",
                      width, height);
  }
}

void surface::RequestFrame() {
  if (!hwnd) return;  // the child is gone: invalidating no window would repaint them all
  sys::InvalidateRect(hwnd, nullptr, FALSE);
  // A hidden window gets no WM_PAINT: its first frame is asked for here.
  if (drawn || hiddenFrame || sys::IsWindowVisible(w.hwnd)) return;
  hiddenFrame = true;
  // The raw pointer is used only after the window has been found alive and still owning this same
  // surface. Until then it serves just for the comparison.
  w.b.post([self = w.weak_from_this(), s = this] {
    if (auto keep = self.lock(); keep && keep->surface.get() == s) s->drawHidden();
  });
}

// Things may have changed since the request was posted, so each condition is tested again. A
// window that has become visible gets its frame from WM_PAINT instead.
void surface::drawHidden() {
  hiddenFrame = false;
  if (drawn || w.closed) return;
  if (auto it = w.b.surfaces.find(hwnd); it == w.b.surfaces.end() || it->second != this) return;
  if (!sys::IsWindowVisible(w.hwnd)) send(eventOf(platform::SurfaceEventKind::Frame));
}

// `now` marks the WM_PAINT that RedrawWindow sends before it returns, so its Frame event says it
// is not paced. The earlier value is restored because a frame handler may ask for another
// immediate frame.
void surface::redrawNow() {
  const bool before = now;
  now = true;
  sys::RedrawWindow(hwnd, nullptr, nullptr, kRedrawNow);
  now = before;
}

void surface::FrameNow() {
  if (!w.closed) redrawNow();
}

void surface::FramesAtOnce() {}

// Blocks the calling thread until the desktop compositor has taken up the outstanding updates.
void surface::AwaitRefresh() { sys::DwmFlush(); }

// Only a minimized window counts; one that is covered by other windows does not.
bool surface::Occluded() { return w.state == pure::windowState::minimized; }

// Gives the current rate of the monitor nearest to the window, or 0 when it cannot be found out.
double surface::RefreshRate() {
  MONITORINFOEXW info{};
  static_assert(sizeof(info) == 104);
  info.cbSize = sizeof(info);
  HMONITOR monitor = sys::MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST);
  if (!monitor || !sys::GetMonitorInfoW(monitor, &info)) return 0;
  DEVMODEW mode{};
  static_assert(sizeof(mode) == 220);
  mode.dmSize = sizeof(mode);
  if (!sys::EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return 0;
  // 0 and 1 stand for the hardware's default rate, which says nothing.
  return mode.dmDisplayFrequency > 1 ? static_cast<double>(mode.dmDisplayFrequency) : 0;
}

// Width and height are in units of 1/96 inch, followed by the scale. A child 1200 pixels wide at
// 144 dpi gives 800 and a scale of 1.5.
platform::SurfaceSize surface::Size() {
  const RECT r = clientOf(hwnd);
  const double dpi = dpiOf(w.hwnd);
  return {(r.right - r.left) * 96.0 / dpi, (r.bottom - r.top) * 96.0 / dpi, dpi / 96.0};
}

// The caller is about to draw into the window itself, so the compositor is released and the window
// no longer counts as showing pixels of ours.
platform::SurfaceNative surface::Native() {
  comp.reset();
  pixels = false;
  return {.HWND = reinterpret_cast<platform::Handle>(hwnd), .Composed = composed()};
}

bool surface::ShowsMaterial() {
  return w.noRedirect && !w.vibrancy.empty() && windowsBuild() > kMaterialBuild;
}

// ---- background ---------------------------------------------------------------

void surface::SetBackground(const platform::Color& color) {
  // Setting the same colour again keeps the brush and paints nothing.
  if (color == bg) return;
  bg = color;
  if (bgBrush) sys::DeleteObject(bgBrush);
  bgBrush = nullptr;
  if (color.A != 255) return;  // see-through: nothing is painted under the content
  bgBrush = sys::CreateSolidBrush(RGB(color.R, color.G, color.B));
  fillUnder();
}

// Paints only while nothing else supplies the picture: once pixels have been presented, or with a
// web layer or no redirection bitmap, the colour would be wrong or unseen.
void surface::fillUnder() {
  if (!bgBrush || pixels || w.noRedirect || layer) return;
  const RECT r = clientOf(w.hwnd);
  // A cache context does not clip the child: the colour lies under it.
  HDC dc = sys::GetDCEx(w.hwnd, nullptr, DCX_CACHE);
  sys::FillRect(dc, &r, bgBrush);
  sys::ReleaseDC(w.hwnd, dc);
  sys::GdiFlush();
}

// Fills the part of the parent that the child does not reach, even after frames have been shown.
// With a child of 800x600 in a parent of 900x600, that is the strip 100 pixels wide on the right.
void surface::fillUncovered() {
  if (!bgBrush || w.noRedirect) return;
  const RECT child = clientOf(hwnd), parent = clientOf(w.hwnd);
  if (child.right >= parent.right && child.bottom >= parent.bottom) return;
  HDC dc = sys::GetDC(w.hwnd);
  sys::ExcludeClipRect(dc, 0, 0, child.right, child.bottom);
  sys::FillRect(dc, &parent, bgBrush);
  sys::ReleaseDC(w.hwnd, dc);
  sys::GdiFlush();
}

// ---- what the surface does not do yet -------------------------------------------

void surface::CancelDataDrag() { cancelDataDrag(*this); }

void surface::SetCursor(platform::Cursor c) { setCursor(input, hwnd, c); }
void surface::SetDropFormats(const std::vector<transfer::Format>&) {}  // every format is taken
void surface::SetTextInput(const platform::TextInputState& state) { setTextInput(input, hwnd, state); }

void surface::StartDataDrag(const platform::DragRequest& request) { startDataDrag(*this, request); }

void surface::UpdateAccessibility(std::shared_ptr<platform::AccessTree> tree) {
  // Until UI Automation asks, nobody would see the elements.
  if (access && tree) update(*access, *tree);
}

// ---- the child's messages -------------------------------------------------------

LRESULT surface::message(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  // Assumed true so that each case can simply return its result. Cases that break out reach the
  // end, where it becomes false and the message goes on to the input code.
  handled = true;
  if (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEHWHEEL && forwardMouse(msg, wParam, lParam)) return 0;
  switch (msg) {
    case WM_GETOBJECT: {
      const auto [result, answered] = getObject(*this, wParam, lParam);
      if (answered) return result;
      break;
    }
    case WM_TIMER:
      if (wParam == revealTimer) {
        // The window is shown even though no drawn frame has revealed it, so slow content cannot
        // keep it hidden for good.
        uncloak();
        return 0;
      }
      if (wParam == webViewRetryTimer) {
        // Timers repeat until they are killed, and this one is meant to run once for each time it
        // is set.
        sys::KillTimer(hwnd, webViewRetryTimer);
        // Hosted web views retry here: they have no window of their own.
        for (const std::shared_ptr<window>& v : std::vector(w.webViews)) {
          // The loop walks a copy, because making a web view may change the window's list. Views
          // that already have a controller or a recorded error are passed over.
          if (!v->controller && !v->webViewErr) v->createWebView();
        }
        return 0;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      // The context is kept in `paintDC` only while the event is delivered, so that PresentPixels
      // draws into this paint. BeginPaint also marks the area as valid, without which WM_PAINT
      // would keep coming.
      paintDC = sys::BeginPaint(hwnd, &ps);
      send(eventOf(platform::SurfaceEventKind::Frame, !now));
      paintDC = nullptr;
      sys::EndPaint(hwnd, &ps);
      // Comes after EndPaint, so the finished frame is in the window before the cloak is lifted.
      if (cloaked && drawn) reveal();
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the frame covers everything
    case WM_SIZE:
      // Web views are placed first, then the content learns the new size, and only then is a frame
      // drawn at once. Drawing earlier would show the old layout in the new area.
      replaceWebViews();
      send(eventOf(platform::SurfaceEventKind::Resize));
      redrawNow();
      return 0;
    case WM_MOUSELEAVE:
      if (overSnapOverlay()) {
        // The pointer went onto the maximize button's overlay, which hands
        // it back to the content: it has not left.
        input.tracking = false;
        return 0;
      }
      mouseLeft();
      break;  // the content hears of it too
    case WM_SETCURSOR:
      if ((lParam & 0xFFFF) == HTCLIENT && webCursor()) return 1;
      break;
    case WM_DESTROY:
      // Everything tied to the window handle is let go while the handle still works. The surface
      // object itself lives on, and its destructor skips this work when it finds `hwnd` null.
      cancelDataDrag(*this);
      revokeFileDrops(*this);
      destroyAccess(*this);
      comp.reset();
      SetBackground({});
      w.b.surfaces.erase(hwnd);
      hwnd = nullptr;  // gone: the table, which may go before this record, is not asked again
      return 0;
    default:
      break;
  }
  handled = false;
  return 0;
}

LRESULT surfaceMessage(surface& s, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Alive for the whole message, whatever the handler closes.
  std::shared_ptr<window> keep = s.w.weak_from_this().lock();
  bool handled = false;
  LRESULT result = s.message(msg, wParam, lParam, handled);
  // The input code sees only what message() left open, and may set the result itself.
  if (!handled) handled = inputMessage(s.input, hwnd, msg, wParam, lParam, result);
  return handled ? result : sys::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace zemi::windows
