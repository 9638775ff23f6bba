/*
 * Creates, places and tears down a backend's native windows, and turns their system messages into
 * handler calls and layout work. newWindow builds the object and calls create, which makes the
 * system window, enters it in b.windows, applies the options and finally queues the web view,
 * unless a native surface takes its place. From then on windowMessage passes each message it is
 * given to message. An ordinary close goes through destroy, whose DestroyWindow call brings
 * WM_DESTROY; that runs cleanup, reports Closed and drops the handler. Positions are reckoned in
 * 64-bit pixel edges and clamped to 32 bits for the system.
 */
#include "zemi/internal/windows/window.h"

#include "base/log/log.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/caption.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/pure/system.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/webview_host.h"

namespace zemi::windows {
namespace {

using base::Error;
using base::Status;

// Moves and sizes made with these flags leave the stacking order and the focus alone, so the null
// insert-after handle passed along with them is ignored.
constexpr UINT kNoZOrderNoActivate = SWP_NOZORDER | SWP_NOACTIVATE;  // 0x14
constexpr DWORD kCornerPreference = 33, kCornerRound = 2, kCaptionColor = 35, kColorNone = 0xFFFFFFFE;
constexpr DWORD kExtendedFrameBounds = 9;

// Clamps each edge by itself, so the distance between two clamped edges may still not fit 32 bits;
// place therefore subtracts in a wider type.
RECT toRECT(const pure::edges& e) {
  return {pure::clamp32(e.left), pure::clamp32(e.top), pure::clamp32(e.right), pure::clamp32(e.bottom)};
}
pure::edges edgesOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The monitor's whole rectangle and work area; false when it has no info.
bool monitorRects(HMONITOR monitor, pure::edges& whole, pure::edges& work) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the structure's size is filled in first.
  info.cbSize = sizeof(info);
  // On failure whole and work keep the values they came in with.
  if (!monitor || !sys::GetMonitorInfoW(monitor, &info)) return false;
  whole = edgesOf(info.rcMonitor);
  work = edgesOf(info.rcWork);
  return true;
}

// Does nothing once WM_DESTROY has dropped the handler, so a caller that wants an answer must set
// a default first, as WM_CLOSE does with close = true.
template <typename Fn>
void tellHandler(window& w, Fn&& fn) {
  // The handler may close the window, which drops it: keep it for the call.
  if (std::shared_ptr<platform::WindowHandler> h = w.h) fn(*h);
}

}  // namespace

// A point outside every display still yields the nearest monitor, not null.
HMONITOR monitorAt(std::int64_t x, std::int64_t y) {
  return sys::MonitorFromPoint(POINT{pure::clamp32(x), pure::clamp32(y)}, MONITOR_DEFAULTTONEAREST);
}

// Falls back to dpiOf(nullptr) when the monitor is null, the system lacks GetDpiForMonitor, the
// call fails or it reports 0. Only the horizontal value is used.
int monitorDPI(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (monitor && sys::GetDpiForMonitor.exists() && sys::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) == 0 &&
      x != 0) {
    return static_cast<int>(x);
  }
  return dpiOf(nullptr);
}

// count is in 16-bit units and the text needs no terminator; a character outside the basic plane
// takes two units.
std::string utf16Decode(const wchar_t* units, size_t count) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return pure::utf16Decode(std::u16string_view(reinterpret_cast<const char16_t*>(units), count));
}

// Only copies settings; options must not be null, which newWindow sees to. The system window is
// made later, in create, because shared_from_this does not work until a shared_ptr owns the
// object.
window::window(Backend& backend, std::shared_ptr<platform::WindowOptions> options,
               std::shared_ptr<platform::WindowHandler> handler)
    : b(backend), h(std::move(handler)), opts(std::move(options)) {
  movable = opts->Movable;
  closable = opts->Closable;
  frameless = opts->Frameless;
  shadow = opts->HasShadow;
  autoHideMenu = opts->AutoHideMenu;
  minW = opts->MinSize.Width, minH = opts->MinSize.Height;
  maxW = opts->MaxSize.Width, maxH = opts->MaxSize.Height;
  hiddenTitleBar = pure::hiddenTitleBar(*opts);
}

window::~window() {
  // A window the system never destroyed still owns its brush and icons.
  if (bgBrush) sys::DeleteObject(bgBrush);
  // cleanup frees the same objects and sets the fields to null, so after an ordinary close nothing
  // is left to free a second time.
  for (HICON& icon : icons) {
    if (icon) sys::DestroyIcon(icon);
  }
}

base::Result<std::shared_ptr<platform::Window>> newWindow(Backend& b, std::shared_ptr<platform::WindowOptions> options,
                                                          std::shared_ptr<platform::WindowHandler> handler) {
  if (!options) options = std::make_shared<platform::WindowOptions>();
  // Only a window without a native surface gets a web view from create, so only that kind needs
  // the environment started; a failure to start it is returned before any window exists.
  if (!options->Surface) {
    if (Status st = b.startEnvironment(options.get()); !st.ok()) return st.error();
  }
  auto w = std::make_shared<window>(b, std::move(options), std::move(handler));
  if (Status st = w->create(); !st.ok()) return st.error();
  return std::shared_ptr<platform::Window>(w);
}

// The order matters: the styles depend on noRedirect and the owner, and the steps after
// createWindow need hwnd.
Status window::create() {
  // The device set is made only for a window that could use it.
  const bool composition = pure::noRedirectFor(*opts, windowsBuild(), true) && b.composition();
  // noRedirectFor is asked twice: first as if composition were available, so that b.composition()
  // is called only for a window that wants it, then with the real answer.
  noRedirect = pure::noRedirectFor(*opts, windowsBuild(), composition);

  HWND owner = nullptr;
  auto owning = std::dynamic_pointer_cast<window>(opts->Parent);
  // A parent counts only if it belongs to this backend, is still open and has a system window.
  // Otherwise parent stays empty, and Modal then has no window to disable.
  if (owning && &owning->b == &b && !owning->closed && owning->hwnd) {
    owner = owning->hwnd;
    parent = owning;
  } else if (opts->Panel) {
    owner = b.appHwnd.load();
  }

  const bool topmostParent = owning && owner && owning->isFlyout() && owning->IsAlwaysOnTop();
  const pure::classAndStyles kind = pure::stylesFor(*opts, noRedirect, topmostParent);
  const RECT r = toRECT(pure::initialWindowBounds(*opts, screenSpace()));
  hwnd = createWindow(kind.exStyle, std::string(kind.className), opts->Title, kind.style, r.left, r.top,
                      r.right - r.left, r.bottom - r.top, owner);
  if (!hwnd) return Error("zemi: cannot create a window");
  // This entry is a strong reference: it keeps the window alive until cleanup erases it, even if
  // the caller drops its own pointer.
  b.windows[hwnd] = shared_from_this();
  // The menu goes in before the window is placed, because outerSize looks at hmenu to decide
  // whether to leave room for a bar.
  if (b.appMenu && !isFlyout() && !opts->Panel) installMenu(b.appMenu);

  if (pure::roundCorners(*opts)) {
    DWORD round = kCornerRound;
    sys::DwmSetWindowAttribute(hwnd, kCornerPreference, &round, sizeof(round));
  }
  if (isFlyout()) {
    PlaceFlyout(*opts->Flyout, {opts->Width, opts->Height});
  } else {
    placeInitially();
  }

  if (!opts->Closable) SetClosable(false);
  if (opts->AlwaysOnTop) sys::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  // Only values strictly between 0 and 1 are applied: 0.5 is, while 0 and 1 both leave the window
  // as it was.
  if (opts->Opacity > 0 && opts->Opacity < 1) {
    opacity = opts->Opacity;
    updateLayered();
  }
  if (opts->BackgroundColor) SetBackgroundColor(*opts->BackgroundColor);
  if (drawnFrame() && shadow && !isFlyout()) SetHasShadow(true);

  if (drawnFrame()) plainCaption();
  if (hiddenTitleBar) caption = newCaptionBar(*this);
  newTopEdge();

  if (opts->Surface) {
    surface = newSurface(*this);
    if (!surface) {
      // Destroying the window brings WM_DESTROY, and cleanup then takes it out of b.windows again
      // and frees what was set up above.
      sys::DestroyWindow(hwnd);
      return Error("zemi: cannot create the window's surface");
    }
  }

  b.applyWindowTheme(hwnd);
  if (!opts->Vibrancy.empty()) SetVibrancy(opts->Vibrancy);
  if (b.icon) setIcon(b.icon);

  if (opts->Modal) {
    // The parent takes no input while the modal window is open; destroy enables it again, or
    // cleanup if destroy was not the way out.
    if (auto p = parent.lock()) sys::EnableWindow(p->hwnd, FALSE);
  }
  if (opts->FullScreen) {
    // FullScreen wins when both are set. Maximized is only noted here, but frameCalcSize already
    // goes by showMaximized while the window is not yet zoomed.
    SetFullScreen(true);
  } else if (opts->Maximized) {
    showMaximized = true;
  }
  skipTaskbar = opts->SkipTaskbar;
  layoutControls();
  // Until the web view is set up, page operations wait in its ready queue.
  // A window of native content has no web view of its own.
  if (!surface) {
    // The waiting callback holds the window weakly, so a window that is gone before the
    // environment is ready is skipped and not kept alive.
    b.whenEnvironment([self = weak_from_this()] {
      if (auto w = self.lock()) w->createWebView();
    });
  }
  return {};
}

// Picks the first position that applies: StateBounds, then Center on the primary monitor, then the
// X and Y of the options. StateBounds is used as it stands, without scaling. A centred size is
// scaled to the primary monitor's DPI: 800 by 600 at 144 DPI becomes 1200 by 900 pixels.
void window::placeInitially() {
  if (opts->StateBounds) {
    const pure::edges e = pure::edgesOf(*opts->StateBounds);
    place(e.left, e.top, e.right, e.bottom, SWP_FRAMECHANGED);
    return;
  }
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  int dpi = pure::kBaseDPI;
  pure::edges whole, work;
  if (opts->Center) {
    HMONITOR primary = sys::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    dpi = monitorDPI(primary);
    monitorRects(primary, whole, work);
    width = pure::scaleToDPI(opts->Width, dpi);
    height = pure::scaleToDPI(opts->Height, dpi);
  } else {
    const pure::dipSpace space = screenSpace();
    const auto [px, index] = space.rectToPixels({opts->X, opts->Y, opts->Width, opts->Height});
    x = px.X, y = px.Y, width = px.Width, height = px.Height;
    dpi = space.dpiAt(index);
  }
  platform::Size outer{width, height};
  // With UseContentSize, width and height describe the content, so the frame is added before
  // centring; otherwise the window would sit off centre by half of what the frame adds.
  if (opts->UseContentSize) outer = outerSize(width, height, dpi);
  if (opts->Center) {
    const platform::Point at = pure::centredIn(work, outer.Width, outer.Height);
    x = at.X, y = at.Y;
  }
  // Again now that the window procedure answers WM_NCCALCSIZE.
  place(x, y, x + outer.Width, y + outer.Height, SWP_FRAMECHANGED);
  // outerSize only calculates the frame, so the content is measured once the window is in place
  // and corrected if it came out different.
  if (opts->UseContentSize && !drawnFrame()) fitContent(outer.Width, outer.Height, width, height, std::nullopt);
}

// Points placing at the target rectangle while SetWindowPos runs, so that a WM_DPICHANGED sent
// from inside the call finds it. The former value is put back afterwards, which lets calls nest
// and leaves no pointer to the local r behind.
void window::place(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, UINT flags) {
  const RECT r = toRECT({left, top, right, bottom});
  const RECT* before = placing;
  placing = &r;
  // The subtraction is widened first: edges at -2000000000 and 2000000000 both fit 32 bits, but
  // their distance of 4000000000 does not.
  sys::SetWindowPos(hwnd, nullptr, r.left, r.top, pure::clamp32(static_cast<pure::wide>(r.right) - r.left),
                    pure::clamp32(static_cast<pure::wide>(r.bottom) - r.top), flags | kNoZOrderNoActivate);
  placing = before;
}

// The frame grows outwards from a content rectangle at 0,0, so left and top may turn negative and
// must be subtracted. With borders of 8 pixels, content 800 wide becomes -8 to 808, which gives
// 816.
platform::Size window::outerSize(std::int64_t width, std::int64_t height, int dpi) {
  RECT r = toRECT({0, 0, width, height});
  addFrame(r, !autoHideMenu && !noRedirect && hmenu, dpi);
  return {static_cast<std::int64_t>(r.right) - r.left, static_cast<std::int64_t>(r.bottom) - r.top};
}

pure::frameKind window::frame() { return {drawnFrame(), hiddenTitleBar, windowsBuild(), frameBorder()}; }

// Reads the styles from the live window, so hwnd must exist. r stays as it is for a drawn frame
// without WS_THICKFRAME, and on systems without AdjustWindowRectExForDpi. A drawn frame never
// counts a menu, and drawnOuter works out its final edges from the rectangles before and after.
void window::addFrame(RECT& r, bool menu, int dpi) {
  const LONG_PTR style = sys::GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR exStyle = sys::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  if ((drawnFrame() && !(style & WS_THICKFRAME)) || !sys::AdjustWindowRectExForDpi.exists()) return;
  const RECT before = r;
  sys::AdjustWindowRectExForDpi(&r, static_cast<DWORD>(style), drawnFrame() ? FALSE : menu,
                                static_cast<DWORD>(exStyle), static_cast<UINT>(dpi));
  r = toRECT(pure::drawnOuter(edgesOf(before), edgesOf(r), frame()));
}

// Compares the real client area with the wanted size, since a calculated frame can be wrong:
// AdjustWindowRectExForDpi does not count a menu bar that wraps onto a second row. An empty result
// means the window stays where it is.
void window::fitContent(std::int64_t outerWidth, std::int64_t outerHeight, std::int64_t width, std::int64_t height,
                        std::optional<platform::Point> origin) {
  RECT client{}, outer{};
  POINT at{0, 0};
  sys::GetClientRect(hwnd, &client);
  sys::GetWindowRect(hwnd, &outer);
  sys::ClientToScreen(hwnd, &at);
  const auto moved = pure::fitContent(edgesOf(outer), {client.right - client.left, client.bottom - client.top},
                                      {at.x, at.y}, outerWidth, outerHeight, width, height, origin);
  if (moved) place(moved->left, moved->top, moved->right, moved->bottom, 0);
}

int window::frameBorder() { return pure::frameBorder(frameless, isFlyout(), windowsBuild(), hasStyle(WS_THICKFRAME)); }

void window::plainCaption() {
  // The caption colour attribute exists only from build 22000 on.
  if (windowsBuild() < 22000) return;
  DWORD none = kColorNone;
  sys::DwmSetWindowAttribute(hwnd, kCaptionColor, &none, sizeof(none));
}

void window::layoutControls() {
  layoutTopEdge();
  if (caption) caption->layout();
}

// The helpers are asked in turn and the first to set handled ends the search. The returned value
// counts only when handled is true; otherwise windowMessage gives the message to DefWindowProcW.
// handled must be false on entry.
LRESULT window::message(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  if (const LRESULT r = flyoutAndRegionMessage(msg, wParam, lParam, handled); handled) return r;
  if (const LRESULT r = menuMessage(msg, wParam, lParam, handled); handled) return r;
  if (const LRESULT r = b.menuItemMessage(hwnd, msg, wParam, lParam, handled); handled) return r;
  if (const LRESULT r = menuBarMessage(msg, wParam, lParam, handled); handled) return r;
  // From here a message counts as handled; cases that also want the system's own treatment set it
  // back to false.
  handled = true;
  // This message's number is known only at run time, so it cannot be a case label; 0 means there
  // is none to compare with.
  if (b.taskbarButtonCreated != 0 && msg == b.taskbarButtonCreated) {
    applyTaskbar();
    return 0;
  }
  switch (msg) {
    case WM_DESTROY:
      // cleanup comes first, so closed is already true when the handler hears Closed. Resetting h
      // afterwards makes Closed the last call it gets from this window.
      cleanup();
      tellHandler(*this, [](platform::WindowHandler& h) { h.Closed(); });
      h.reset();
      return 0;
    case WM_MOVE:
      if (controller) controller->NotifyParentWindowPositionChanged();
      for (const std::shared_ptr<window>& v : webViews) {
        if (v->controller) v->controller->NotifyParentWindowPositionChanged();
      }
      tellHandler(*this, [](platform::WindowHandler& h) { h.Moved(); });
      return 0;
    case WM_SIZE:
      // While reframing is set, a size change brings no layout, no state change and no handler
      // call.
      if (!reframing) sized(wParam);
      return 0;
    case WM_SHOWWINDOW:
      hidden = wParam == 0;
      for (const std::shared_ptr<window>& v : webViews) v->placeEmbedded();
      handled = false;
      return 0;
    case WM_ACTIVATE: {
      const bool active = LOWORD(wParam) != WA_INACTIVE;
      if (active) flyoutLeft = false;
      // An owner whose flyout took the focus still looks active.
      if (caption) caption->activate(active || (!isFlyout() && !flyoutLeft && ownsFocusableFlyout()));
      tellHandler(*this, [&](platform::WindowHandler& h) { active ? h.Focused() : h.Blurred(); });
      handled = false;
      return 0;
    }
    case WM_SETFOCUS:
      if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_CLOSE: {
      bool close = true;
      tellHandler(*this, [&](platform::WindowHandler& h) { close = h.ShouldClose(); });
      // Since the message counts as handled, a refusal from ShouldClose keeps the window open;
      // DefWindowProcW would have destroyed it.
      if (close) destroy();
      return 0;
    }
    case WM_ERASEBKGND:
      if (bgBrush && vibrancy.empty()) {
        RECT r{};
        sys::GetClientRect(hwnd, &r);
        sys::FillRect(reinterpret_cast<HDC>(wParam), &r, bgBrush);
      }
      // Reports the background as erased even when nothing was painted, so the system does not
      // fill it itself.
      return 1;
    case WM_GETMINMAXINFO:
      minMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto& pos = *reinterpret_cast<WINDOWPOS*>(lParam);
      // Must run before SWP_NOMOVE is added for an unmovable window, because maximizeInWorkArea
      // returns at once when it sees that flag.
      maximizeInWorkArea(pos);
      if (!movable) pos.flags |= SWP_NOMOVE;
      // Shown while cloaked: the content has this long to draw.
      if ((pos.flags & SWP_SHOWWINDOW) && surface && surface->cloaked) {
        sys::SetTimer(surface->hwnd, revealTimer, b.hooks.revealMs, nullptr);
      }
      handled = false;
      return 0;
    }
    case WM_NCCALCSIZE:
      // lParam points to NCCALCSIZE_PARAMS only when wParam is not 0; otherwise it is a single
      // RECT, which goes to the default procedure.
      if (drawnFrame() && wParam != 0 && !fullScreen) return frameCalcSize(wParam, lParam);
      break;
    case WM_TIMER:
      if (wParam == webViewRetryTimer) {
        // A window timer repeats until it is killed, so it is stopped before the one new attempt.
        sys::KillTimer(hwnd, webViewRetryTimer);
        createWebView();
        return 0;
      }
      break;
    case WM_ENTERMENULOOP:
      inMenu = true;
      if (surface) liftKeys(surface->input);  // the menu has the keyboard now
      handled = false;
      return 0;
    case WM_EXITMENULOOP:
      inMenu = false;
      handled = false;
      return 0;
    case WM_DPICHANGED: {
      // Inside place the target is already in the new monitor's pixels, so the system's suggested
      // rectangle, scaled from the old size, would undo it.
      const RECT r = placing ? *placing : *reinterpret_cast<const RECT*>(lParam);
      sys::SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, kNoZOrderNoActivate);
      return 0;
    }
    default:
      break;
  }
  handled = false;
  return 0;
}

// Limits that are not set keep the values the system filled in. The minimum comes as a pair, while
// the maximum width and height are separate, so a window can be limited in one direction only.
void window::minMaxInfo(MINMAXINFO& info) {
  const pure::trackLimits t = pure::trackLimitsAt(dpiOf(hwnd), minW, minH, maxW, maxH);
  if (t.min) info.ptMinTrackSize = {pure::clamp32(t.min->X), pure::clamp32(t.min->Y)};
  if (t.maxWidth) info.ptMaxTrackSize.x = pure::clamp32(*t.maxWidth);
  if (t.maxHeight) info.ptMaxTrackSize.y = pure::clamp32(*t.maxHeight);
}

// Content and controls are fitted before the handler hears anything, and Resized comes after the
// state events. The new state is stored before the first event. If a handler closes the window
// midway, h is empty and the remaining calls do nothing.
void window::sized(WPARAM type) {
  resizeWebView();
  if (surface) {
    surface->fillUncovered();
    surface->fit();
    surface->fillUnder();
  }
  if (type != SIZE_MINIMIZED) {
    layoutControls();
    if (!vibrancy.empty()) extendGlass(false);
  }
  // A correction here can bring a nested WM_SIZE, which runs sized in full; the state is read only
  // afterwards, so this call compares with what the nested one left.
  if (type == SIZE_MAXIMIZED) fitWorkArea();
  const pure::stateChange change = pure::sizedState(state, type);
  state = change.state;
  for (pure::stateEvent e : change.events) {
    tellHandler(*this, [e](platform::WindowHandler& h) {
      switch (e) {
        case pure::stateEvent::restored: h.Restored(); break;
        case pure::stateEvent::unmaximized: h.Unmaximized(); break;
        case pure::stateEvent::minimized: h.Minimized(); break;
        case pure::stateEvent::maximized: h.Maximized(); break;
      }
    });
  }
  tellHandler(*this, [](platform::WindowHandler& h) { h.Resized(); });
}

// Changes the proposed position before it takes effect, and only for a maximized window without
// WS_MAXIMIZEBOX that is not full screen. A proposal that touches no monitor is left alone, as
// MONITOR_DEFAULTTONULL then yields null.
void window::maximizeInWorkArea(WINDOWPOS& pos) {
  if (fullScreen || (pos.flags & (SWP_NOSIZE | SWP_NOMOVE)) != 0 || hasStyle(WS_MAXIMIZEBOX) ||
      !sys::IsZoomed(hwnd)) {
    return;
  }
  const RECT proposed = toRECT(pure::edgesOf({pos.x, pos.y, pos.cx, pos.cy}));
  pure::edges whole, work;
  if (!monitorRects(sys::MonitorFromRect(&proposed, MONITOR_DEFAULTTONULL), whole, work)) return;
  if (const auto r = pure::maximizedInWorkArea({pos.x, pos.y, pos.cx, pos.cy}, whole, work)) {
    pos.x = pure::clamp32(r->X), pos.y = pure::clamp32(r->Y);
    pos.cx = pure::clamp32(r->Width), pos.cy = pure::clamp32(r->Height);
  }
}

// Checks the same kind of window again after it was maximized, this time from its real bounds.
// GetWindowRect includes the invisible resize borders and the extended frame bounds do not, so
// fittedToWorkArea gets both; visible is all zeros if the system cannot tell.
void window::fitWorkArea() {
  if (fullScreen || hasStyle(WS_MAXIMIZEBOX)) return;
  RECT outer{}, visible{};
  sys::GetWindowRect(hwnd, &outer);
  if (sys::DwmGetWindowAttribute(hwnd, kExtendedFrameBounds, &visible, sizeof(visible)) != S_OK) visible = {};
  pure::edges whole, work;
  if (!monitorRects(sys::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), whole, work)) return;
  if (const auto r = pure::fittedToWorkArea(edgesOf(outer), edgesOf(visible), whole, work)) {
    sys::SetWindowPos(hwnd, nullptr, pure::clamp32(r->X), pure::clamp32(r->Y), pure::clamp32(r->Width),
                      pure::clamp32(r->Height), kNoZOrderNoActivate);
  }
}

// On entry r is the proposed window rectangle, and on return it must be the client area. A
// maximized window gets the monitor's work area, one with WS_THICKFRAME gets the default borders
// adjusted by drawnClient, and for others r is untouched, so the client area covers the whole
// window.
LRESULT window::frameCalcSize(WPARAM wParam, LPARAM lParam) {
  auto& params = *reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
  RECT& r = params.rgrc[0];
  if (showMaximized || sys::IsZoomed(hwnd)) {
    pure::edges whole, work;
    if (monitorRects(sys::MonitorFromRect(&r, MONITOR_DEFAULTTONULL), whole, work)) r = toRECT(work);
  } else if (hasStyle(WS_THICKFRAME)) {
    // DefWindowProcW overwrites r in place, so the window's own top edge has to be saved first.
    const LONG top = r.top;
    sys::DefWindowProcW(hwnd, WM_NCCALCSIZE, wParam, lParam);
    r = toRECT(pure::drawnClient(top, edgesOf(r), frame()));
  }
  return 0;
}

void window::destroy() {
  if (closed || destroying) return;
  // Set before the calls below, which send messages that could lead back into destroy.
  destroying = true;
  if (opts->Modal) {
    if (auto p = parent.lock(); p && !p->closed) {
      // The parent is enabled before this window goes, since the system cannot activate a disabled
      // window and would pick another one. It gets the focus only if this window was in front and
      // the parent is visible and not minimized.
      sys::EnableWindow(p->hwnd, TRUE);
      if (sys::GetForegroundWindow() == hwnd && sys::IsWindowVisible(p->hwnd) && !sys::IsIconic(p->hwnd)) p->Focus();
    }
  }
  sys::DestroyWindow(hwnd);
}

// Runs once, from WM_DESTROY or from destroyAllWindows. Handles are set to null as they are freed,
// because the destructor looks at the brush and icons again.
void window::cleanup() {
  if (closed) return;
  closeWebViews();
  closed = true;
  if (opts->Modal) {
    // Needed as well as the call in destroy, because the system can destroy this window without
    // it, for example along with its owner.
    if (auto p = parent.lock(); p && !p->closed) sys::EnableWindow(p->hwnd, TRUE);
  }
  closeWebView();
  if (caption) caption->forget();
  if (topEdge) b.topEdges.erase(topEdge);
  b.menus.drop(owner);
  owner = 0;
  // An attached bar goes with the window; a detached one is still ours.
  if (hmenu && sys::GetMenu(hwnd) != hmenu) sys::DestroyMenu(hmenu);
  hmenu = nullptr;
  if (bgBrush) sys::DeleteObject(bgBrush);
  bgBrush = nullptr;
  for (HICON& icon : icons) {
    if (icon) sys::DestroyIcon(icon);
    icon = nullptr;
  }
  // Gives up the reference create stored. The caller must hold another one, since the window is
  // still used after cleanup returns.
  b.windows.erase(hwnd);
}

// Does not ask ShouldClose, unlike WM_CLOSE. A hosted view closes only its web view and leaves the
// system window alone.
void window::Close() {
  if (hostedView) {
    closeWebView();
  } else {
    destroy();
  }
}

// w must not refer to the entry in b.windows itself, because WM_DESTROY erases that entry while
// message is still running.
LRESULT windowMessage(Backend&, const std::shared_ptr<window>& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  const LRESULT result = w->message(msg, wParam, lParam, handled);
  return handled ? result : sys::DefWindowProcW(hwnd, msg, wParam, lParam);
}

void destroyAllWindows(Backend& b) {
  // Destroying one may destroy the windows it owns: take them one by one.
  while (!b.windows.empty()) {
    // The copy keeps the window alive after its entry is erased. Each round must remove at least
    // this entry or the loop would not end, which is why cleanup is called directly when no
    // WM_DESTROY came.
    std::shared_ptr<window> w = b.windows.begin()->second;
    w->destroy();
    if (!w->closed) {
      // The system no longer knew the handle: clean up as it would have.
      w->cleanup();
      tellHandler(*w, [](platform::WindowHandler& h) { h.Closed(); });
      w->h.reset();
    }
  }
}

// Call this before newWindow, as the bounds are read while the window is created. When the saved
// rectangle cannot be used on the present displays it returns false and leaves the options
// unchanged.
bool restoreWindowState(Backend&, std::shared_ptr<platform::WindowOptions> options, const platform::Rect& saved) {
  if (!options) return false;
  const auto bounds = pure::restoreStateBounds(saved, options->Width, options->Height, screenDisplays());
  if (!bounds) return false;
  options->StateBounds = *bounds;
  options->Center = false;
  return true;
}

}  // namespace zemi::windows
