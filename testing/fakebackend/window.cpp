/*
 * Holds the fake's windows, hosted web views and surfaces as plain fields and reports changes to
 * the handler as a real system would. Focus, geometry and window state are changed and reported
 * inside the call; loads, requested frames and done callbacks are posted and come when the loop
 * runs. Windows and web views share FakePage for page work, and a window's surface sends its
 * events to the window's handler. State is written before its callback, and Close takes the
 * handler away, so code tests handler again after a callback that may have closed the window.
 */
#include "testing/fakebackend/fakebackend.h"

#include <algorithm>

namespace testing::fakebackend {

namespace {

platform::Handle NextHandle() {
  static std::atomic<platform::Handle> next{0x1000};
  return next.fetch_add(0x10);
}

// `r` with its size held within the window's minimum and maximum sizes, as
// the system holds a window's frame; flyouts are placed, not held.
platform::Rect WithinLimits(platform::Rect r, const FakeWindow& w) {
  if (w.options->Flyout) return r;
  // The maximum first, then the minimum, which wins where they cross.
  if (w.max_size.Width > 0) r.Width = std::min(r.Width, w.max_size.Width);
  if (w.max_size.Height > 0) r.Height = std::min(r.Height, w.max_size.Height);
  // With a maximum width of 500 and a minimum of 600, a width of 550 becomes 500 above and 600
  // here. A limit of zero or less is no limit.
  if (w.min_size.Width > 0) r.Width = std::max(r.Width, w.min_size.Width);
  if (w.min_size.Height > 0) r.Height = std::max(r.Height, w.min_size.Height);
  return r;
}

// Where the system centres a window in a work area: its size kept, even
// when larger than the area, which it then overhangs on both sides.
platform::Rect CentredKeepingSize(const platform::Rect& r, const platform::Rect& area) {
  // An 1120 by 760 window in a 1920 by 1040 area at 0, 0 lands at 400, 140. An oversized window
  // gives a negative difference, halved towards zero.
  return {area.X + (area.Width - r.Width) / 2, area.Y + (area.Height - r.Height) / 2, r.Width, r.Height};
}

}  // namespace

// ---- Pages -------------------------------------------------------------------------------

template <typename Base>
FakePage<Base>::FakePage(std::shared_ptr<Shared> s, FakeBackend* backend,
                         std::shared_ptr<platform::WindowOptions> o, std::shared_ptr<platform::WindowHandler> h)
    : handler(std::move(h)), options(std::move(o)), handle(NextHandle()), s_(std::move(s)), backend_(backend) {
  // Code below reads options without a null check, so a missing one is replaced by defaults here.
  if (!options) options = std::make_shared<platform::WindowOptions>();
  page.user_scripts = options->UserScripts;
  if (!options->UserAgent.empty()) page.user_agent = options->UserAgent;
  if (options->Zoom > 0) page.zoom = options->Zoom;
}

// Queues fn for the loop and skips it if the page has been destroyed by then, which is what lets
// the callers capture this. A done callback queued here is thus not called once its page is gone;
// closing alone does not stop it.
template <typename Base>
void FakePage<Base>::Later(std::function<void()> fn) {
  std::weak_ptr<bool> alive = alive_;
  s_->post([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

// Keeps the body at once and answers when the loop runs. The evaluator is looked up at that point,
// so a test may set it between the call and the pump; without one the answer is an empty string
// and no error.
template <typename Base>
void FakePage<Base>::CallAsyncFunction(const std::string& body, std::function<void(base::Result<std::string>)> done) {
  ui("CallAsyncFunction");
  page.async_bodies.push_back(body);
  auto once = Once<base::Result<std::string>>(s_, "CallAsyncFunction", std::move(done));
  Later([this, body, once] {
    // A hosted web view is no FakeWindow, so the evaluator gets null for it and must allow for
    // that.
    FakeWindow* window = dynamic_cast<FakeWindow*>(this);
    once(backend_->evaluator ? backend_->evaluator(window, body) : base::Result<std::string>(std::string()));
  });
}

template <typename Base>
void FakePage<Base>::CapturePage(std::function<void(base::Result<platform::Bytes>)> done) {
  ui("CapturePage");
  auto once = Once<base::Result<platform::Bytes>>(s_, "CapturePage", std::move(done));
  Later([this, once] {
    if (page.capture_error) return once(*page.capture_error);
    once(platform::Bytes("\x89PNG\r\n\x1a\n", 8));
  });
}

template <typename Base>
void FakePage<Base>::Eval(const std::string& script) {
  ui("Eval");
  page.evals.push_back(script);
}

template <typename Base>
void FakePage<Base>::PictureInPictureActive(std::function<void(bool)> done) {
  ui("PictureInPictureActive");
  auto once = Once<bool>(s_, "PictureInPictureActive", std::move(done));
  Later([this, once] { once(pip); });
}

template <typename Base>
void FakePage<Base>::PrintToPDF(const platform::PDFOptions& options,
                                std::function<void(base::Result<platform::Bytes>)> done) {
  ui("PrintToPDF");
  page.pdf_options.push_back(options);
  auto once = Once<base::Result<platform::Bytes>>(s_, "PrintToPDF", std::move(done));
  Later([this, once] {
    if (page.print_error) return once(*page.print_error);
    once(platform::Bytes("%PDF-1.7\n%%EOF\n"));
  });
}

// The load is on record at once, but page.url changes when the queued navigation commits. With
// auto_navigate off nothing is queued, and a test calls Navigate itself to play the page.
template <typename Base>
void FakePage<Base>::LoadURL(const std::string& url) {
  ui("LoadURL");
  page.loads.push_back({Load::URL, url, ""});
  // After the address come main frame and user initiated. The fourth value is true for loads made
  // through these calls and false from Navigate; the fifth is true from Reload alone.
  if (page.auto_navigate) Later([this, url] { RunNavigation({url, true, false, true, false}); });
}

template <typename Base>
void FakePage<Base>::LoadHTML(const std::string& html, const std::string& baseURL) {
  ui("LoadHTML");
  page.loads.push_back({Load::HTML, html, baseURL});
  const bool served = !baseURL.empty() && baseURL.rfind("about:", 0) != 0;
  std::string url = served ? baseURL : "about:blank";
  if (page.auto_navigate) Later([this, url] { RunNavigation({url, true, false, true, false}); });
}

template <typename Base>
void FakePage<Base>::LoadFile(const std::string& path, const std::string& folder) {
  ui("LoadFile");
  page.loads.push_back({Load::File, path, folder});
  std::string url = transfer::FileURL(path).value_or("file://" + path);
  if (page.auto_navigate) Later([this, url] { RunNavigation({url, true, false, true, false}); });
}

template <typename Base>
void FakePage<Base>::Reload(bool) {
  ui("Reload");
  ++page.reloads;
  // The address is taken now. After LoadURL(b) on page a, a Reload before the loop runs goes to a
  // again, following the navigation to b.
  std::string url = page.url;
  if (page.auto_navigate) Later([this, url] { RunNavigation({url, true, false, true, true}); });
}

// Plays one navigation through its callbacks: WillNavigate, NavigationStarted,
// NavigationCommitted, LoadFinished. False means that there was no handler or that it refused;
// once allowed the result stays true, even if a callback closes the page halfway.
template <typename Base>
bool FakePage<Base>::RunNavigation(platform::Navigation nav) {
  if (!handler || !handler->WillNavigate(nav)) return false;
  if (!handler) return true;
  page.loading = true;
  handler->NavigationStarted(nav.URL);
  if (!nav.IsMainFrame || !handler) return true;
  // Set ahead of the callback, so a handler that asks for the URL in NavigationCommitted gets the
  // new one. A frame other than the main one has returned above and leaves it alone.
  page.url = nav.URL;
  handler->NavigationCommitted(nav.URL);
  page.loading = false;
  if (handler) handler->LoadFinished();
  return true;
}

template <typename Base>
bool FakePage<Base>::Navigate(const std::string& url, bool userInitiated, bool mainFrame) {
  ui("Navigate");
  return RunNavigation({url, mainFrame, userInitiated, false, false});
}

template <typename Base>
void FakePage<Base>::SendMessage(const std::string& text) {
  ui("SendMessage");
  if (handler) handler->Message(text);
}

template <typename Base>
void FakePage<Base>::PageTitle(const std::string& title) {
  ui("PageTitle");
  if (handler) handler->TitleChanged(title);
}

template <typename Base>
void FakePage<Base>::FailLoad(const std::string& url, std::int64_t code, const std::string& description) {
  ui("FailLoad");
  page.loading = false;
  if (handler) handler->LoadFailed(url, code, description);
}

// The member bodies are in this file, so other files can link just the instantiations named here.
// A further base needs its own line.
template class FakePage<platform::Window>;
template class FakePage<platform::WebView>;

// ---- Hosted web views ---------------------------------------------------------------------

void FakeWebView::Close() {
  ui("WebView.Close");
  if (closed) return;
  closed = true;
  if (auto h = std::exchange(handler, nullptr)) h->Closed();
}

void FakeWebView::Focus() {
  ui("WebView.Focus");
  if (closed || focused) return;
  focused = true;
  if (handler) handler->Focused();
}

// The comma runs the thread check before the assignment; the short setters and getters below use
// the same form.
void FakeWebView::SetBackgroundColor(const platform::Color& color) { ui("WebView.SetBackgroundColor"), background = color; }
void FakeWebView::TabInto(bool backwards) { ui("TabInto"), tabs_into.push_back(backwards); }

// ---- Surfaces -------------------------------------------------------------------------------

void FakeSurface::CancelDataDrag() {
  s_->CheckUI("CancelDataDrag");
  ++drag_cancels;
  if (drag) {
    transfer::Result r;
    r.Canceled = true;
    EndDrag(r);
  }
}

platform::SurfaceNative FakeSurface::Native() {
  s_->CheckUI("Surface.Native");
  platform::SurfaceNative n;
  n.HWND = reinterpret_cast<platform::Handle>(this);
  return n;
}

base::Result<std::shared_ptr<platform::WebView>> FakeSurface::NewWebView(
    std::shared_ptr<platform::WindowOptions> options, std::shared_ptr<platform::WindowHandler> h) {
  s_->CheckUI("NewWebView");
  if (backend_->webview_maker) return backend_->webview_maker(std::move(options), std::move(h));
  auto v = std::make_shared<FakeWebView>(s_, backend_, std::move(options), std::move(h));
  webviews.push_back(v);
  return std::shared_ptr<platform::WebView>(v);
}

void FakeSurface::PlaceWebViews(const std::vector<platform::WebViewPlacement>& p) {
  s_->CheckUI("PlaceWebViews");
  placements.push_back(p);
}

void FakeSurface::PresentPixels(const platform::Bytes& pixels, std::int64_t stride, std::int64_t width,
                                std::int64_t height) {
  s_->CheckUI("PresentPixels");
  if (!platform::FrameDrawable(pixels.size(), stride, width, height)) {
    ++frames_refused;
    return;
  }
  ++frames_drawn;
  last_frame = pixels.substr(0, static_cast<size_t>(stride * height));
}

double FakeSurface::RefreshRate() { return s_->CheckUI("RefreshRate"), refresh_rate; }

// Queues one paced frame for each request, so two requests before the loop runs give two events.
// FrameNow, by contrast, sends inside the call and leaves Paced unset.
void FakeSurface::RequestFrame() {
  s_->CheckUI("RequestFrame");
  ++frame_requests;
  std::weak_ptr<bool> alive = alive_;
  s_->post([this, alive] {
    if (!alive.lock()) return;
    platform::SurfaceEvent frame;
    frame.Kind = platform::SurfaceEventKind::Frame;
    frame.Paced = true;
    Send(frame);
  });
}

void FakeSurface::SetCursor(platform::Cursor c) { s_->CheckUI("SetCursor"), cursor = c; }
void FakeSurface::SetDropFormats(const std::vector<transfer::Format>& f) { s_->CheckUI("SetDropFormats"), drop_formats = f; }
void FakeSurface::SetTextInput(const platform::TextInputState& state) { s_->CheckUI("SetTextInput"), text_input = state; }
platform::SurfaceSize FakeSurface::Size() { return s_->CheckUI("Surface.Size"), size; }

void FakeSurface::StartDataDrag(const platform::DragRequest& request) {
  s_->CheckUI("StartDataDrag");
  // The older drag's result is posted, so its Done runs after the new drag has taken its place.
  if (drag) {
    transfer::Result r;
    r.Canceled = true;
    EndDrag(r);  // one drag at a time
  }
  drag = request;
  drag->Done = Once<const transfer::Result&>(s_, "DragRequest.Done", request.Done);
}

void FakeSurface::UpdateAccessibility(std::shared_ptr<platform::AccessTree> tree) {
  s_->CheckUI("UpdateAccessibility");
  access_trees.push_back(std::move(tree));
}

void FakeSurface::AwaitRefresh() { s_->CheckUI("AwaitRefresh"); }
void FakeSurface::FirstFrame() { s_->CheckUI("FirstFrame"), first_frame = true; }
void FakeSurface::FrameNow() {
  s_->CheckUI("FrameNow");
  ++frames_now;
  platform::SurfaceEvent frame;
  frame.Kind = platform::SurfaceEventKind::Frame;
  Send(frame);
}
void FakeSurface::FramesAtOnce() { s_->CheckUI("FramesAtOnce"); }
bool FakeSurface::Occluded() { return s_->CheckUI("Occluded"), occluded; }
void FakeSurface::SetBackground(const platform::Color& color) { s_->CheckUI("SetBackground"), background = color; }
void FakeSurface::SetMaximizeButton(double x, double y, double width, double height) {
  s_->CheckUI("SetMaximizeButton");
  maximize_button = platform::RectF{x, y, width, height};
}
bool FakeSurface::ShowsMaterial() { return s_->CheckUI("ShowsMaterial"), false; }

bool FakeSurface::Send(const platform::SurfaceEvent& event) {
  s_->CheckUI("Surface.Send");
  return handler ? handler->SurfaceEvent(event) : false;
}

void FakeSurface::EndDrag(transfer::Result result) {
  s_->CheckUI("EndDrag");
  if (!drag) return;
  // Done is taken out and drag cleared before anything is posted, so a second EndDrag finds
  // nothing and Done may start a new drag. The task holds copies and not the surface, so the
  // result arrives even if the surface is gone.
  auto done = std::move(drag->Done);
  drag.reset();
  s_->post([done, result] {
    if (done) done(result);
  });
}

// ---- Windows ----------------------------------------------------------------------------------

FakeWindow::FakeWindow(std::shared_ptr<Shared> s, FakeBackend* backend, std::shared_ptr<platform::WindowOptions> o,
                       std::shared_ptr<platform::WindowHandler> h)
    : FakePage(std::move(s), backend, std::move(o), std::move(h)) {
  const platform::WindowOptions& opt = *options;
  title = opt.Title;
  bounds = {opt.X, opt.Y, opt.Width, opt.Height};
  if (opt.StateBounds) bounds = *opt.StateBounds;
  resizable = opt.Resizable;
  movable = opt.Movable;
  minimizable = opt.Minimizable;
  maximizable = opt.Maximizable;
  closable = opt.Closable;
  always_on_top = opt.AlwaysOnTop;
  skip_taskbar = opt.SkipTaskbar;
  auto_hide_menu = opt.AutoHideMenu;
  shadow = opt.HasShadow;
  min_size = opt.MinSize;
  max_size = opt.MaxSize;
  // Needs min_size and max_size, which WithinLimits reads from this window, and comes before
  // centring, which works with the final size.
  bounds = WithinLimits(bounds, *this);
  background = opt.BackgroundColor;
  vibrancy = opt.Vibrancy;
  vibrancy_tint = opt.VibrancyTint;
  if (opt.Opacity > 0 && opt.Opacity <= 1) opacity = opt.Opacity;
  // A maximized start waits for the first Show and is reported there, while full screen holds from
  // the start without an event.
  maximize_on_show = opt.Maximized;
  fullscreen = opt.FullScreen;
  if (opt.Surface) surface = std::make_shared<FakeSurface>(s_, backend_, handler);
  if (opt.Center && !opt.StateBounds) {
    // A primary display wins, otherwise the first one counts. With no display the area is empty at
    // 0, 0, and an 800 by 600 window lands at -400, -300.
    const auto displays = backend_->screen->displays;
    platform::Rect area = displays.empty() ? platform::Rect{} : displays.front().WorkArea;
    for (const auto& d : displays) {
      if (d.Primary) area = d.WorkArea;
    }
    bounds = CentredKeepingSize(bounds, area);
  }
}

// A window's focus changes go through here, so that one is reported only when the state differs.
// The window losing the focus is blurred before this one reports Focused; the nested call passes
// false and so goes no deeper.
void FakeWindow::SetFocus(bool on) {
  if (focused == on || closed) return;
  if (on) {
    // One window of the application has the focus at a time.
    for (auto& w : backend_->windows) {
      if (w.get() != this && w->focused) w->SetFocus(false);
    }
  }
  focused = on;
  if (!handler) return;
  if (on) {
    handler->Focused();
  } else {
    handler->Blurred();
  }
}

// Stores the new rectangle first, then reports just what differs: 0, 0, 800, 600 to 10, 0, 900,
// 600 gives Moved and then Resized. Setting the same rectangle again is silent.
void FakeWindow::Geometry(const platform::Rect& next) {
  const platform::Rect old = bounds;
  bounds = next;
  if (!handler) return;
  if (old.X != next.X || old.Y != next.Y) handler->Moved();
  if (handler && (old.Width != next.Width || old.Height != next.Height)) handler->Resized();
}

void FakeWindow::Blur() { ui("Blur"), SetFocus(false); }
platform::Rect FakeWindow::Bounds() { return ui("Bounds"), bounds; }

void FakeWindow::Center() {
  ui("Center");
  platform::Rect area = platform::WorkAreaFor(bounds, backend_->screen->displays);
  Geometry(CentredKeepingSize(bounds, area));
}

void FakeWindow::Close() {
  ui("Close");
  if (closed) return;
  // Has to come while closed is still false, as SetFocus ignores closed windows and Blurred would
  // be lost. If Blurred itself calls Close, that call finishes, and this one finds no handler left
  // to report to.
  SetFocus(false);
  closed = true;
  visible = false;
  // The handler is dropped once Closed has been reported.
  if (auto h = std::exchange(handler, nullptr)) h->Closed();
  // A caller may still hold the surface; without a handler its Send returns false.
  if (surface) surface->handler = nullptr;
}

platform::Rect FakeWindow::ContentBounds() { return ui("ContentBounds"), bounds; }
void FakeWindow::FlashFrame(bool on) { ui("FlashFrame"), flashes += on ? 1 : 0; }

void FakeWindow::Focus() {
  ui("Focus");
  if (closed) return;
  if (minimized) Restore();
  visible = true;
  // An ordinary window takes the focus here in any case, a flyout when options->Focusable is set.
  // Show asks the Focusable of Flyout itself instead.
  if (options->Focusable || !options->Flyout) SetFocus(true);
}

platform::Handle FakeWindow::Handle() { return ui("Handle"), handle; }
bool FakeWindow::HasShadow() { return ui("HasShadow"), shadow; }

void FakeWindow::Hide() {
  ui("Hide");
  visible = false;
  SetFocus(false);
}

bool FakeWindow::IsAlwaysOnTop() { return ui("IsAlwaysOnTop"), always_on_top; }
bool FakeWindow::IsClosable() { return ui("IsClosable"), closable; }
bool FakeWindow::IsFocused() { return ui("IsFocused"), focused; }
bool FakeWindow::IsFullScreen() { return ui("IsFullScreen"), fullscreen; }
bool FakeWindow::IsMaximizable() { return ui("IsMaximizable"), maximizable; }
bool FakeWindow::IsMaximized() { return ui("IsMaximized"), maximized; }
bool FakeWindow::IsMinimizable() { return ui("IsMinimizable"), minimizable; }
bool FakeWindow::IsMinimized() { return ui("IsMinimized"), minimized; }
bool FakeWindow::IsMovable() { return ui("IsMovable"), movable; }
bool FakeWindow::IsResizable() { return ui("IsResizable"), resizable; }
bool FakeWindow::IsVisible() { return ui("IsVisible"), visible; }

// A hidden window just remembers the wish, and Show carries it out. bounds is not touched, so
// Bounds and WindowStateBounds keep giving the unmaximized rectangle although Resized is reported.
void FakeWindow::Maximize() {
  ui("Maximize");
  if (closed) return;
  if (!visible) {
    maximize_on_show = true;
    return;
  }
  if (maximized && !minimized) return;
  maximized = true;
  minimized = false;
  if (handler) handler->Maximized();
  if (handler) handler->Resized();
}

void FakeWindow::Minimize() {
  ui("Minimize");
  if (closed || minimized) return;
  minimized = true;
  if (handler) handler->Minimized();
  SetFocus(false);
}

double FakeWindow::Opacity() { return ui("Opacity"), opacity; }

void FakeWindow::PlaceFlyout(const platform::Flyout& flyout, const platform::Size& size) {
  ui("PlaceFlyout");
  if (!options->Flyout) return;
  // The anchor is relative to the parent window: 10, 20 in a parent at 100, 50 becomes 110, 70 on
  // the screen. A tray gives its own bounds instead.
  platform::Rect anchor = flyout.Anchor;
  if (flyout.Tray) {
    anchor = flyout.Tray->Bounds();
  } else if (auto parent = std::dynamic_pointer_cast<FakeWindow>(options->Parent)) {
    anchor.X += parent->bounds.X;
    anchor.Y += parent->bounds.Y;
  }
  const auto& displays = backend_->screen->displays;
  platform::FlyoutPlacement placed;
  // A tray whose bounds are all zero gives no place to attach to, so the flyout is centred in the
  // work area around the cursor, passed as a 1 by 1 rectangle.
  if (flyout.Tray && anchor == platform::Rect{}) {
    platform::Point p = backend_->screen->cursor;
    placed.Bounds = platform::Centered(size, platform::WorkAreaFor({p.X, p.Y, 1, 1}, displays));
  } else {
    placed = flyout.Place(anchor, size, platform::WorkAreaFor(anchor, displays));
  }
  flyout_placements.push_back(placed);
  Geometry(placed.Bounds);
}

// Leaves maximized as it was, so a window minimized while maximized comes back maximized and
// reports Restored alone. The focus is not taken back.
void FakeWindow::Restore() {
  ui("Restore");
  if (closed || !minimized) return;
  minimized = false;
  if (handler) handler->Restored();
}

void FakeWindow::SetActiveAppearance(bool active) { ui("SetActiveAppearance"), active_appearance = active; }
void FakeWindow::SetAlwaysOnTop(bool on) { ui("SetAlwaysOnTop"), always_on_top = on; }
void FakeWindow::SetAutoHideMenu(bool on) { ui("SetAutoHideMenu"), auto_hide_menu = on; }
void FakeWindow::SetBackgroundColor(const platform::Color& color) { ui("SetBackgroundColor"), background = color; }
void FakeWindow::SetBounds(const platform::Rect& r) { ui("SetBounds"), Geometry(WithinLimits(r, *this)); }
void FakeWindow::SetClosable(bool on) { ui("SetClosable"), closable = on; }
void FakeWindow::SetContentBounds(const platform::Rect& r) { ui("SetContentBounds"), Geometry(WithinLimits(r, *this)); }
void FakeWindow::SetContentProtection(bool on) { ui("SetContentProtection"), content_protection = on; }
void FakeWindow::SetDocumentEdited(bool edited) { ui("SetDocumentEdited"), document_edited = edited; }

void FakeWindow::SetFullScreen(bool on) {
  ui("SetFullScreen");
  if (closed || fullscreen == on) return;
  fullscreen = on;
  if (!handler) return;
  if (on) {
    handler->EnteredFullScreen();
  } else {
    handler->LeftFullScreen();
  }
}

void FakeWindow::SetHasShadow(bool on) { ui("SetHasShadow"), shadow = on; }
base::Status FakeWindow::SetIcon(const platform::Bytes& png) {
  ui("SetIcon");
  icon = png;
  return base::Ok();
}
void FakeWindow::SetIgnoreMouseEvents(bool ignore) { ui("SetIgnoreMouseEvents"), ignore_mouse = ignore; }
void FakeWindow::SetMaximizable(bool on) { ui("SetMaximizable"), maximizable = on; }
// Takes effect at the next SetBounds or SetContentBounds; the present size stays.
void FakeWindow::SetMaximumSize(const platform::Size& s) { ui("SetMaximumSize"), max_size = s; }
void FakeWindow::SetMenu(std::shared_ptr<platform::Menu> m) {
  ui("SetMenu");
  // Copied before the move below, which empties m.
  menu = m;
  menus.push_back(std::move(m));
}
void FakeWindow::SetMinimizable(bool on) { ui("SetMinimizable"), minimizable = on; }
void FakeWindow::SetMinimumSize(const platform::Size& s) { ui("SetMinimumSize"), min_size = s; }
void FakeWindow::SetMovable(bool on) { ui("SetMovable"), movable = on; }
void FakeWindow::SetOpacity(double o) { ui("SetOpacity"), opacity = o; }
void FakeWindow::SetProgressBar(const std::string& state, double value) { ui("SetProgressBar"), progress = {state, value}; }
void FakeWindow::SetRepresentedFile(const std::string& path) { ui("SetRepresentedFile"), represented_file = path; }
void FakeWindow::SetResizable(bool on) { ui("SetResizable"), resizable = on; }
void FakeWindow::SetSkipTaskbar(bool skip) { ui("SetSkipTaskbar"), skip_taskbar = skip; }
void FakeWindow::SetTitle(const std::string& t) { ui("SetTitle"), title = t; }
void FakeWindow::SetVibrancy(const std::string& material) { ui("SetVibrancy"), vibrancy = material; }
void FakeWindow::SetVibrancyTint(std::optional<platform::Color> tint) { ui("SetVibrancyTint"), vibrancy_tint = tint; }
void FakeWindow::SetVisibleOnAllWorkspaces(bool on) { ui("SetVisibleOnAllWorkspaces"), visible_on_all_workspaces = on; }
void FakeWindow::SetWindowButtonsTheme(const std::string& theme) { ui("SetWindowButtonsTheme"), buttons_theme = theme; }

void FakeWindow::Show() {
  ui("Show");
  if (closed) return;
  visible = true;
  // The exchange uses up the wish, so a later Show does not maximize again. Maximized is reported
  // here without Resized.
  if (std::exchange(maximize_on_show, false) && !maximized) {
    maximized = true;
    if (handler) handler->Maximized();
  }
  if (!options->Flyout || options->Flyout->Focusable) SetFocus(true);
}

void FakeWindow::ShowInactive() {
  ui("ShowInactive");
  if (!closed) visible = true;
}

void FakeWindow::StartDrag() { ui("StartDrag"), ++drags; }
std::shared_ptr<platform::Surface> FakeWindow::Surface() { return ui("Surface"), surface; }
std::string FakeWindow::Title() { return ui("Title"), title; }

platform::TitleBar FakeWindow::TitleBar() {
  ui("TitleBar");
  const bool drawn = options->TitleBarStyle == "hidden" || options->TitleBarStyle == "hiddenInset";
  if (!drawn || fullscreen || options->HideWindowButtons) return {};
  const std::int64_t buttons = (minimizable ? 1 : 0) + (maximizable ? 1 : 0) + (closable ? 1 : 0);
  // Three buttons take 46 * 3 = 138 and two take 92; the height falls back to 32 when the options
  // give none.
  return {options->TitleBarHeight > 0 ? options->TitleBarHeight : 32, 0, 46 * buttons};
}

void FakeWindow::TitleBarDoubleClicked() {
  ui("TitleBarDoubleClicked");
  // On a window still waiting to be maximized, the double click takes the wish back. Leaving the
  // maximized state needs neither maximizable nor resizable; entering it from here needs both.
  if (maximize_on_show) {
    maximize_on_show = false;
  } else if (maximized) {
    Unmaximize();
  } else if (maximizable && resizable) {
    Maximize();
  }
}

void FakeWindow::Unmaximize() {
  ui("Unmaximize");
  if (closed || !maximized) return;
  maximized = false;
  if (handler) handler->Unmaximized();
  if (handler) handler->Resized();
}

platform::Rect FakeWindow::WindowStateBounds() { return ui("WindowStateBounds"), bounds; }
void FakeWindow::SetInputRegion(std::optional<std::vector<platform::Rect>> region) {
  ui("SetInputRegion"), input_region = std::move(region);
}

bool FakeWindow::UserClose() {
  ui("UserClose");
  if (closed || !handler || !handler->ShouldClose()) return false;
  Close();
  return true;
}

// Reports the page's wish and leaves the window open; closing it is up to the handler.
void FakeWindow::CloseByPage() {
  ui("CloseByPage");
  if (handler) handler->ClosedByPage();
}

// The preset answer is kept in context_menus even when no handler was asked, so that list has an
// entry for each request.
platform::ContextMenuResponse FakeWindow::RequestContextMenu(platform::ContextMenu request) {
  ui("RequestContextMenu");
  platform::ContextMenuResponse answer{true, nullptr};
  if (!closed && handler && handler->HandlesContextMenu()) {
    answer = handler->ContextMenu(std::make_shared<platform::ContextMenu>(std::move(request)));
  }
  context_menus.push_back(answer);
  return answer;
}

}  // namespace testing::fakebackend
