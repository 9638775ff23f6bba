/*
 * Draws web views inside a host window's surface through DirectComposition instead of giving each
 * one a child window. The surface owns a single layer (device, window target, root visual), and
 * each hosted view adds a clip visual holding a web visual that its page renders into.
 * PlaceWebViews decides which views show, where and in what order, and placeEmbedded turns that
 * into transforms, clips and controller bounds. A page without a window of its own gets no mouse
 * input or cursor, so the surface hit-tests, captures and forwards them. The surface keeps raw
 * pointers to hovered, captured and stacked views, which closeEmbedded must clear before a view
 * goes away.
 */
#include "zemi/internal/windows/webview_embedded.h"

#include "base/log/log.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/composition.h"
#include "zemi/internal/windows/pure/webview_embedded.h"
#include "zemi/internal/windows/stores.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/webview_host.h"
#include "zemi/internal/windows/webview_listen.h"
#include "zemi/internal/windows/window.h"

#include <algorithm>
#include <utility>

namespace zemi::windows {

// Does nothing until NewWebView puts a call to forwardUnhandledKeys here, so it can be called
// before any hosted view exists.
std::function<void(window&)> unhandledKeysHook = [](window&) {};

using platform::SurfaceEvent;
using platform::SurfaceEventKind;

namespace {

// Shift and Ctrl also travel in wParam but are left out: a release with Ctrl still held must count
// as the last button going up.
constexpr WPARAM kButtonsHeld = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2;  // 0x73

bool wheelMessage(UINT msg) { return msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL; }
bool xButtonMessage(UINT msg) { return msg >= WM_XBUTTONDOWN && msg <= WM_XBUTTONDBLCLK; }
// Windows sends the DBLCLK message in place of the second DOWN, so without those cases the second
// press of a double click would take neither capture nor focus.
bool pressMessage(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}
bool releaseMessage(UINT msg) {
  return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP || msg == WM_XBUTTONUP;
}
// 0 is left, 1 right, 2 middle. The X buttons would also come out as 0, so forwardMouse does not
// ask for them.
std::int64_t buttonOf(UINT msg) {
  if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) return 1;
  if (msg == WM_MBUTTONDOWN || msg == WM_MBUTTONDBLCLK) return 2;
  return 0;
}

void sendLeave(window* v) {
  if (v && v->comp && !v->closed) v->comp->SendMouseInput(COREWEBVIEW2_MOUSE_EVENT_KIND_LEAVE,
                                                         COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS_NONE, 0, POINT{});
}

// The hosted web view of `host` a placement names; null for anything else.
window* hostedOf(const window& host, const platform::WebViewPlacement& p) {
  // The cast gives null for an empty pointer or another WebView implementation; comparing hosts
  // rejects a view that belongs to a different window.
  auto* v = dynamic_cast<window*>(p.WebView.get());
  return v && v->hostedView && v->host.lock().get() == &host ? v : nullptr;
}

}  // namespace

// ---- the layer ----------------------------------------------------------------

void webLayer::free() {
  release(root);
  release(target);
  release(dcomp);
}

base::Result<std::unique_ptr<webLayer>> newWebLayer(HWND surfaceWindow) {
  if (!sys::DCompositionCreateDevice2.exists()) {
    return base::Error("zemi: DCompositionCreateDevice2 is missing from dcomp.dll");
  }
  auto layer = std::make_unique<webLayer>();
  void* device = nullptr;
  HRESULT hr = sys::DCompositionCreateDevice2(nullptr, kIID_IDCompositionDevice, &device);
  // A call that succeeds yet yields no device is reported as E_POINTER, so that the error never
  // carries a success code.
  if (failed(hr) || !device) return hresultError("DCompositionCreateDevice2", failed(hr) ? hr : E_POINTER);
  layer->dcomp = static_cast<IDCompositionDevice*>(device);
  // FALSE puts the composed content behind the child windows of surfaceWindow, not over them.
  if (hr = layer->dcomp->CreateTargetForHwnd(surfaceWindow, FALSE, &layer->target); failed(hr)) {
    return hresultError("IDCompositionDevice::CreateTargetForHwnd", hr);
  }
  if (hr = layer->dcomp->CreateVisual(&layer->root); failed(hr)) {
    return hresultError("IDCompositionDevice::CreateVisual", hr);
  }
  if (hr = layer->target->SetRoot(layer->root); failed(hr)) return hresultError("IDCompositionTarget::SetRoot", hr);
  return layer;
}

void translate(IDCompositionVisual* visual, float x, float y) {
  if (visual) visual->SetTransform(D2D_MATRIX_3X2_F{1, 0, 0, 1, x, y});
}

// ---- creation -----------------------------------------------------------------

base::Result<std::shared_ptr<platform::WebView>> surface::NewWebView(
    std::shared_ptr<platform::WindowOptions> options, std::shared_ptr<platform::WindowHandler> handler) {
  if (w.closed) return base::Error(kErrWindowDestroyed);
  if (!options) options = std::make_shared<platform::WindowOptions>();
  if (base::Status st = w.b.startEnvironment(options.get()); !st.ok()) return st.error();
  // The layer is made with the first web view and shared by the later ones, so the Layered event
  // goes out once per layer.
  if (!layer) {
    auto made = newWebLayer(hwnd);
    if (!made.ok()) return made.error();
    layer = std::move(*made);
    if (!w.noRedirect) {
      // The content now draws through the layer's window target.
      SurfaceEvent layered;
      layered.Kind = SurfaceEventKind::Layered;
      send(layered);
      sys::InvalidateRect(hwnd, nullptr, FALSE);
    }
  }
  auto v = std::make_shared<window>(w.b, options, std::move(handler));
  v->hostedView = true;
  // The host owns the view through webViews, so the way back is weak; a strong one would keep both
  // alive for good.
  v->host = w.weak_from_this();
  v->bg = options->BackgroundColor;
  unhandledKeysHook = [](window& hosted) { hosted.forwardUnhandledKeys(); };
  layer->dcomp->CreateVisual(&v->clipVis);
  layer->dcomp->CreateVisual(&v->webVis);
  if (v->clipVis && v->webVis) v->clipVis->AddVisual(v->webVis, TRUE, nullptr);
  w.webViews.push_back(v);
  // Held weakly: a view dropped before the environment is ready is neither kept alive nor given a
  // page.
  w.b.whenEnvironment([weak = std::weak_ptr<window>(v)] {
    if (auto hosted = weak.lock()) hosted->createWebView();
  });
  return std::shared_ptr<platform::WebView>(v);
}

// Null once the host is gone, closed or without a surface. closeEmbedded locks host directly
// instead, because it also has to clean up in a host that is already closing.
std::shared_ptr<window> window::openHost() const {
  std::shared_ptr<window> h = host.lock();
  return h && !h->closed && h->surface ? h : nullptr;
}

HRESULT window::createEmbedded(handler* done) {
  const std::shared_ptr<window> h = openHost();
  if (!h) return E_UNEXPECTED;
  // A store of another backend is none of ours: the page gets the default one.
  platform::DataStore* store = opts->DataStore && dataStoreOf(b, opts->DataStore.get()) ? opts->DataStore.get() : nullptr;
  return b.createController(store, h->surface->hwnd, true, done);
}

// Takes over the reference in created and returns the controller as a further reference for the
// caller to own. On null comp has been released again, so nothing half set up remains.
ICoreWebView2Controller* window::setUpEmbedded(ICoreWebView2CompositionController* created) {
  release(comp);  // of an attempt whose set-up failed
  release(comp3);
  comp = created;
  auto* made = queryInterface<ICoreWebView2Controller>(comp, IID_ICoreWebView2Controller);
  if (!made) {
    release(comp);
    return nullptr;
  }
  comp->put_RootVisualTarget(webVis);
  // The handlers belong to objects this window owns, so they capture it weakly; a strong capture
  // would form a cycle.
  const std::weak_ptr<window> self = weak_from_this();
  EventRegistrationToken token{};
  listenEvent(comp, &ICoreWebView2CompositionController::add_CursorChanged, IID_ICoreWebView2CursorChangedEventHandler,
              [self](std::uintptr_t, std::uintptr_t) {
                auto v = self.lock();
                if (!v || v->closed || !v->comp) return;
                HCURSOR shape = nullptr;
                if (failed(v->comp->get_Cursor(&shape))) return;
                // The shape is stored even when the pointer is elsewhere, for webCursor to use
                // later, but applied at once only while this view is the hovered one.
                v->cursor = shape;
                const std::shared_ptr<window> h = v->openHost();
                if (h && h->surface->webHover == v.get()) sys::SetCursor(shape);
              },
              token);
  const auto focus = [self](bool on) {
    return [self, on](std::uintptr_t, std::uintptr_t) {
      if (auto v = self.lock()) v->focused = on;
    };
  };
  listenEvent(made, &ICoreWebView2Controller::add_GotFocus, IID_ICoreWebView2FocusChangedEventHandler, focus(true),
              token);
  listenEvent(made, &ICoreWebView2Controller::add_LostFocus, IID_ICoreWebView2FocusChangedEventHandler, focus(false),
              token);
  listenEvent(made, &ICoreWebView2Controller::add_MoveFocusRequested, IID_ICoreWebView2MoveFocusRequestedEventHandler,
              [self](std::uintptr_t, std::uintptr_t a) {
                auto* args = reinterpret_cast<ICoreWebView2MoveFocusRequestedEventArgs*>(a);
                auto v = self.lock();
                if (!v || v->closed || !args) return;
                // If the reason can't be read this default stands, and the focus leaves forwards.
                COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC;
                args->get_Reason(&reason);
                // Marked handled so that the web view doesn't move the focus itself; tabOut does
                // it.
                args->put_Handled(TRUE);
                v->tabOut(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS);
              },
              token);
  comp3 = queryInterface<ICoreWebView2CompositionController3>(comp, IID_ICoreWebView2CompositionController3);
  return made;
}

// ---- placement ----------------------------------------------------------------

void surface::PlaceWebViews(const std::vector<platform::WebViewPlacement>& placements) {
  if (w.closed || !layer) return;
  placed = placements;
  std::vector<window*> listed;
  for (const platform::WebViewPlacement& p : placements) {
    window* v = hostedOf(w, p);
    // A view listed twice keeps its first placement, and its visual enters the tree once.
    if (!v || v->closed || std::find(listed.begin(), listed.end(), v) != listed.end()) continue;
    v->placement = p;
    v->placement.WebView.reset();  // the record is the web view: it holds no reference to itself
    v->placement.Covers.clear();
    v->shown = true;
    listed.push_back(v);
  }
  for (const std::shared_ptr<window>& v : w.webViews) {
    if (!v->shown || std::find(listed.begin(), listed.end(), v.get()) != listed.end()) continue;
    v->shown = false;
    // Otherwise the keyboard would stay with a page that is no longer shown.
    if (v->focused) sys::SetFocus(hwnd);
  }
  // The visual tree is rebuilt only when the views or their order changed; moving or resizing
  // needs just the geometry pass below.
  if (listed != stacked) {
    // Later placements draw on top.
    layer->root->RemoveAllVisuals();
    IDCompositionVisual* below = nullptr;
    for (window* v : listed) {
      // With no reference visual, TRUE inserts at the bottom; each further view then goes directly
      // above the one before.
      layer->root->AddVisual(v->clipVis, TRUE, below);
      below = v->clipVis;
    }
    stacked = std::move(listed);
  }
  replaceWebViews();
}

// Hidden views are placed too, since that is how their controllers learn to turn invisible. The
// single Commit makes all the visual changes appear together.
void surface::replaceWebViews() {
  if (!layer) return;
  for (const std::shared_ptr<window>& v : w.webViews) v->placeEmbedded();
  layer->dcomp->Commit();
}

void window::placeEmbedded() {
  const std::shared_ptr<window> h = closed ? nullptr : openHost();
  if (!h || !h->surface->layer || !clipVis || !webVis) return;
  const double d = dpiOf(h->hwnd) / 96.0;
  const pure::embeddedFrame f = pure::embeddedGeometry(placement, d);
  clipVis->SetClip(D2D_RECT_F{0, 0, static_cast<float>(f.clipW), static_cast<float>(f.clipH)});
  translate(clipVis, static_cast<float>(f.clipX), static_cast<float>(f.clipY));
  // Kept for toPage, so that mouse positions are mapped with the same offset and scale the page is
  // drawn with.
  pageAt[0] = f.atX, pageAt[1] = f.atY;
  pageScale[0] = f.scaleX, pageScale[1] = f.scaleY;
  // The web visual is a child of the clip visual, so its offset is relative to it: a page at x 100
  // clipped from x 120 gets -20, and 120 - 20 puts it back at 100.
  webVis->SetTransform(D2D_MATRIX_3X2_F{f.scaleX, 0, 0, f.scaleY, f.atX - static_cast<float>(f.clipX),
                                        f.atY - static_cast<float>(f.clipY)});
  // Radii are scaled by the DPI factor: 8 at 144 DPI (d = 1.5) becomes 12 pixels.
  const auto radius = [&](int i) { return static_cast<float>(placement.Radii[static_cast<std::size_t>(i)] * d); };
  roundCorners(*h->surface->layer, static_cast<float>(f.pageW), static_cast<float>(f.pageH), radius(0), radius(1),
               radius(2), radius(3));
  if (!controller) return;
  // A hidden page keeps its last bounds and is not laid out anew.
  if (shown) controller->put_Bounds(RECT{f.frameX, f.frameY, f.frameX + f.pageW, f.frameY + f.pageH});
  controller->put_IsVisible(shown && !h->hidden);
}

void window::roundCorners(webLayer& layer, float width, float height, float topLeft, float topRight,
                          float bottomRight, float bottomLeft) {
  if (topLeft == 0 && topRight == 0 && bottomRight == 0 && bottomLeft == 0) {
    if (corners) {
      webVis->SetClip(static_cast<IDCompositionClip*>(nullptr));
      release(corners);
    }
    return;
  }
  // The clip object is created once and then only updated. After a failure the next placement
  // tries again.
  if (!corners) {
    if (failed(layer.dcomp->CreateRectangleClip(&corners)) || !corners) {
      corners = nullptr;  // square corners, then
      return;
    }
    webVis->SetClip(corners);
  }
  corners->SetLeft(0.0f);
  corners->SetTop(0.0f);
  corners->SetRight(width);
  corners->SetBottom(height);
  corners->SetTopLeftRadiusX(topLeft);
  corners->SetTopLeftRadiusY(topLeft);
  corners->SetTopRightRadiusX(topRight);
  corners->SetTopRightRadiusY(topRight);
  corners->SetBottomRightRadiusX(bottomRight);
  corners->SetBottomRightRadiusY(bottomRight);
  corners->SetBottomLeftRadiusX(bottomLeft);
  corners->SetBottomLeftRadiusY(bottomLeft);
}

POINT window::toPage(LONG x, LONG y) const {
  const pure::pagePixel p = pure::toPagePixel(x, y, pageAt[0], pageAt[1], pageScale[0], pageScale[1]);
  return {static_cast<LONG>(p.x), static_cast<LONG>(p.y)};
}

// Without an open host the point is not converted to client coordinates and goes to toPage as it
// came.
POINT window::pagePoint(POINT screen) {
  if (const std::shared_ptr<window> h = closed ? nullptr : openHost()) sys::ScreenToClient(h->surface->hwnd, &screen);
  return toPage(screen.x, screen.y);
}

// ---- the mouse and the cursor ---------------------------------------------------

window* surface::webViewAt(double x, double y) {
  // Walks backwards because later placements draw on top. A placement whose view is closed or has
  // no page yet is passed over in favour of one below.
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
    if (!it->At(x, y)) continue;
    window* v = hostedOf(w, *it);
    if (v && !v->closed && v->comp) return v;
  }
  return nullptr;
}

// True means the page took the message; false leaves it to the surface's own content.
bool surface::forwardMouse(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!layer) return false;
  // The halves are signed: during a capture the pointer may be left of the surface, where 0xFFF6
  // means -10, not 65526. Wheel messages carry screen coordinates, hence the conversion after
  // this.
  POINT p{static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
  if (wheelMessage(msg)) sys::ScreenToClient(hwnd, &p);
  const double toDip = 96.0 / dpiOf(w.hwnd);
  const double x = p.x * toDip, y = p.y * toDip;
  window* target = webCapture();
  // A captured view stays the target wherever the pointer goes. While input.buttons is set no new
  // view is picked, so a drag begun in the content doesn't fall into a page.
  if (!target && input.buttons == 0) target = webViewAt(x, y);
  // WM_MOUSELEAVE carries no position, so the view found for it says nothing about where the
  // pointer is.
  if (target != webHover && msg != WM_MOUSELEAVE) {
    sendLeave(webHover);
    webHover = target;
  }
  if (!target || target->closed) return false;
  // The content hears of the press first and may close the web view meanwhile.
  const std::shared_ptr<window> keep = target->shared_from_this();
  const auto delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
  // With ScrollToContainer the page gets only Ctrl with a vertical delta that isn't a whole notch,
  // such as 30, as touchpad pinches send. Ctrl with 120, and any horizontal turn, go to the
  // content.
  if (wheelMessage(msg) && target->opts->ScrollToContainer &&
      !(msg == WM_MOUSEWHEEL && (wParam & MK_CONTROL) != 0 && delta % 120 != 0)) {
    return false;  // a plain wheel turn scrolls the content around the page
  }
  UINT32 data = 0;
  if (wheelMessage(msg)) {
    // Widened with its sign: one notch back, -120, becomes 0xFFFFFF88.
    data = static_cast<UINT32>(static_cast<std::int32_t>(delta));
  } else if (xButtonMessage(msg)) {
    data = static_cast<UINT32>((wParam >> 16) & 0xFFFF);
  }
  if (msg == WM_MOUSEMOVE) {
    // Leave tracking is one-shot in Windows, so the flag avoids asking again on every move.
    if (!input.tracking) {
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
      sys::TrackMouseEvent(&track);
      input.tracking = true;
    }
    SurfaceEvent e;
    e.Kind = SurfaceEventKind::PointerMove;
    e.X = x, e.Y = y, e.Mods = mods();
    send(e);
  }
  if (pressMessage(msg)) {
    // Only the first button takes the capture; further presses during the drag leave it as it is.
    if (!webCapture()) {
      captured = target;
      input.webCapture = true;
      sys::SetCapture(hwnd);
    }
    if (!xButtonMessage(msg)) {
      SurfaceEvent e;
      e.Kind = SurfaceEventKind::WebViewPointerDown;
      e.X = x, e.Y = y, e.Button = buttonOf(msg), e.Mods = mods();
      send(e);
    }
    // A click can't focus a page that has no window of its own, so the focus is moved by hand.
    if (!target->focused && target->controller) target->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  if (target->closed || !target->comp) return true;  // the content closed it meanwhile
  // The event kinds and key flags share the values of the window messages and MK_ bits, so both
  // pass by cast. The mask drops the wheel delta or X button number from the high word.
  target->comp->SendMouseInput(static_cast<COREWEBVIEW2_MOUSE_EVENT_KIND>(msg),
                               static_cast<COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS>(wParam & 0xFFFF), data,
                               target->toPage(p.x, p.y));
  // Done after the page has seen the release. A left release with the right button still down has
  // wParam 0x0002 and keeps the capture. ReleaseCapture sends WM_CAPTURECHANGED before it returns,
  // so the state is cleared first.
  if (releaseMessage(msg) && (wParam & kButtonsHeld) == 0) {
    input.webCapture = false;
    captured = nullptr;
    sys::ReleaseCapture();
  }
  return true;
}

void surface::mouseLeft() { sendLeave(std::exchange(webHover, nullptr)); }

// Looks the pointer up itself, without a message position. False leaves the cursor to the caller,
// also while the page has not reported a shape.
bool surface::webCursor() {
  window* v = webCapture();
  if (!v && layer && input.buttons == 0) {
    POINT p{};
    if (sys::GetCursorPos(&p) && sys::ScreenToClient(hwnd, &p)) {
      const double toDip = 96.0 / dpiOf(w.hwnd);
      v = webViewAt(p.x * toDip, p.y * toDip);
    }
  }
  if (!v || !v->cursor) return false;
  sys::SetCursor(v->cursor);
  return true;
}

// ---- focus ----------------------------------------------------------------------

void window::TabInto(bool backward) {
  if (closed || !controller || !shown) return;
  // The direction tells the page where to start: at its last focusable element going backward, at
  // its first going forward.
  controller->MoveFocus(backward ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
}

// The surface takes the focus before the event goes out, so the content can move it on from there.
void window::tabOut(bool backward) {
  const std::shared_ptr<window> h = closed ? nullptr : openHost();
  if (!h) return;
  sys::SetFocus(h->surface->hwnd);
  SurfaceEvent e;
  e.Kind = SurfaceEventKind::WebViewTabOut;
  e.Key = platform::Key::Tab;
  e.Mods = backward ? platform::kModShift : 0;
  e.WebView = shared_from_this();
  h->surface->send(e);
}

// Fetched on first use and cached; the view keeps the reference until it closes. Null is not
// cached, so a later call asks again.
IUnknown* window::automationProvider() {
  if (!uia && comp) {
    withInterface<ICoreWebView2CompositionController2>(
        comp, IID_ICoreWebView2CompositionController2,
        [&](ICoreWebView2CompositionController2* c) { c->get_AutomationProvider(&uia); });
  }
  return uia;
}

// ---- closing --------------------------------------------------------------------

void window::closeEmbedded() {
  if (closed) return;
  // Set before any callback runs, so that a call back into this function returns at once.
  closed = true;
  const std::shared_ptr<window> keep = shared_from_this();  // the host's list may hold the last reference
  const base::Error gone(kErrWindowDestroyed);
  // The pending calls are moved out first, since a callback may touch calls while the loop runs.
  for (auto& [number, cb] : std::exchange(calls, {})) cb(gone);
  failPending(gone);
  const std::shared_ptr<window> h = host.lock();  // closing with its host: still there
  // The struct keyword is needed because the member named surface hides the type.
  struct surface* s = h ? h->surface.get() : nullptr;
  if (focused && s) sys::SetFocus(s->hwnd);
  if (controller) {
    controller->Close();
    release(settings);
    release(webview);
    release(controller);
  }
  release(comp);
  release(comp3);
  release(uia);
  if (s) {
    if (s->webHover == this) s->webHover = nullptr;
    if (s->captured == this) {
      // Read before the flag is cleared, as the capture is given back only if it was held for a
      // page.
      const bool held = s->input.webCapture;
      s->captured = nullptr;
      s->input.webCapture = false;
      if (held) sys::ReleaseCapture();
    }
    std::erase_if(s->placed, [this](const platform::WebViewPlacement& p) {
      return p.WebView.get() == static_cast<platform::WebView*>(this);
    });
    if (auto it = std::find(s->stacked.begin(), s->stacked.end(), this); it != s->stacked.end()) {
      s->stacked.erase(it);
      // The clip visual leaves the tree, with a commit, before its reference is released below.
      if (s->layer) {
        s->layer->root->RemoveVisual(clipVis);
        s->layer->dcomp->Commit();
      }
    }
  }
  release(corners);
  release(webVis);
  release(clipVis);
  if (h) std::erase(h->webViews, keep);
}

void window::closeWebViews() {
  while (!webViews.empty()) {
    const std::shared_ptr<window> last = webViews.back();
    last->closeWebView();
    // A view that was already closed returns early without leaving the list; without this the loop
    // would not end.
    if (!webViews.empty() && webViews.back() == last) webViews.pop_back();  // closed before, yet listed
  }
  // The layer goes last, because closing views still remove their visuals from its root.
  if (surface && surface->layer) surface->layer.reset();
}

}  // namespace zemi::windows
