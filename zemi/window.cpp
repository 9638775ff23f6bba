/*
 * Creates, shows, focuses and closes windows, and turns the platform window's callbacks into
 * window state and listener calls. createWindow carries the work to the UI thread, where
 * Window::newWindow fills in the record, has the backend make the native window, puts the record
 * on the window list and starts its page or native content. After that the backend reports through
 * a windowHandler, which reaches the window by a weak reference. Closing may be refused by the
 * onClose listeners; teardown of a top-level window ends in closed(), which drops the native
 * window and destroys the children.
 */
#include "zemi/window.h"

#include "base/crypto/crypto.h"
#include "base/log/log.h"
#include "zemi/app.h"
#include "zemi/content.h"
#include "zemi/context_menu.h"
#include "zemi/datadrag.h"
#include "zemi/downloads.h"
#include "zemi/flyout.h"
#include "zemi/menu.h"
#include "zemi/process.h"
#include "zemi/scheme_download.h"
#include "zemi/scheme_serve.h"
#include "zemi/services.h"
#include "zemi/surface/conn.h"
#include "zemi/webview.h"
#include "zemi/window_bridge.h"
#include "zemi/windowstate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zemi {

const char kContentNotPage[] = "zemi: the window shows Content, not a web page";
const char kWindowDestroyed[] = "zemi: window has been destroyed";

// The window list. Lock order: mu is taken alone; no backend call and no
// listener runs under it.
struct windowRegistry {
  // Guards lastID, list and focused. closingDepth does without it because the UI thread alone
  // touches it.
  std::mutex mu;
  int64_t lastID = 0;
  std::vector<std::shared_ptr<Window>> list;  // open windows, in creation order
  // A strong reference, so blurred() and closed() have to clear it; otherwise a closed window's
  // record would stay alive here and FocusedWindow would go on returning it.
  std::shared_ptr<Window> focused;
  // UI thread: raised while a closing window destroys its children.
  int closingDepth = 0;
};

std::shared_ptr<windowRegistry> newWindowRegistry() { return std::make_shared<windowRegistry>(); }

namespace {

// Dereferences proc().windows unchecked: the registry must be in place before a window function
// runs.
windowRegistry& registry() { return *proc().windows; }

}  // namespace

// The mutex is not recursive: a caller holding it must not call Windows, FocusedWindow or
// nextWindowID, which lock it themselves.
std::mutex& windowListLock() { return registry().mu; }

// The counter is raised before it is returned, so the first window gets 1, and the id of a closed
// window is not given out again.
int64_t nextWindowID() {
  windowRegistry& reg = registry();
  std::lock_guard lock(reg.mu);
  return ++reg.lastID;
}

// 128 random bits as 26 letters and digits of the base-32 alphabet.
std::string newWindowSecret() {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  base::Result<std::string> bytes = base::crypto::RandomBytes(16);
  if (!bytes.ok()) fatal(fmt::format("zemi: cannot create window: {}", bytes.error().Text()));
  std::string out;
  out.reserve(26);
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : *bytes) {
    // The bits not yet written sit at the low end of buffer; older ones drift upwards and are
    // masked off by & 31. The first byte gives one letter and leaves 3 bits; the second makes that
    // 11, gives two letters and leaves 1.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(alphabet[(buffer >> bits) & 31]);
    }
  }
  // 16 bytes are 128 bits: 25 letters use 125, and the last 3 are shifted left by two to fill a
  // group of five. The 26th letter therefore has an index that is a multiple of 4, from 0 to 28.
  if (bits > 0) out.push_back(alphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

// ---- The backend's callbacks ----------------------------------------------------

// One per window. It holds the window weakly: a callback that arrives after
// the window's record is gone does nothing and gives the neutral answer.
class windowHandler final : public platform::WindowHandler,
                            public std::enable_shared_from_this<windowHandler> {
 public:
  explicit windowHandler(std::weak_ptr<Window> w) : w_(std::move(w)) {}

  void AudibleChanged(bool audible) override {
    with([&](Window& w) { w.audibleChanged(audible); });
  }
  platform::AuthResponse AuthRequested(const platform::AuthRequest& request) override {
    platform::AuthResponse answer{true, "", ""};  // the web view asks the user itself
    with([&](Window& w) { answer = w.authRequested(request); });
    return answer;
  }
  void Blurred() override {
    with([](Window& w) { w.blurred(); });
  }
  void CaptureStateChanged(platform::CaptureKind kind, platform::CaptureState state) override {
    with([&](Window& w) { w.captureStateChanged(kind, state); });
  }
  bool CertificateError(const platform::CertificateError& error) override {
    // The neutral answer refuses the certificate.
    bool proceed = false;
    with([&](Window& w) { proceed = w.certificateError(error); });
    return proceed;
  }
  void Closed() override {
    with([](Window& w) { w.closed(); });
  }
  void ClosedByPage() override {
    with([](Window& w) { w.closedByPage(); });
  }
  platform::ContextMenuResponse ContextMenu(std::shared_ptr<platform::ContextMenu> request) override {
    platform::ContextMenuResponse answer{true, nullptr};
    // A null request gets the same answer as a window that is gone.
    if (request) with([&](Window& w) { answer = windowContextMenu(w, *request); });
    return answer;
  }
  void DownloadFinished(const std::string& url, const std::string& path, base::Status result) override {
    downloadEnded(path, result.ok());  // also when the window has gone
    with([&](Window& w) { downloadFinished(w, url, path, result); });
  }
  std::string DownloadStarted(const std::string& url, const std::string& suggestedName) override {
    std::string path;  // a window that is gone cancels
    with([&](Window& w) { path = downloadStarted(w, url, suggestedName); });
    return path;
  }
  void EnteredFullScreen() override { state(&Window::onEnterFullScreen); }
  void Focused() override {
    with([](Window& w) { w.focused(); });
  }
  bool HandlesCertificateErrors() override {
    bool handles = false;
    with([&](Window& w) { handles = w.handlesCertificateErrors(); });
    return handles;
  }
  bool HandlesContextMenu() override {
    bool handles = false;
    with([&](Window& w) { handles = w.onContextMenu.len() > 0; });
    return handles;
  }
  void LeftFullScreen() override { state(&Window::onLeaveFullScreen); }
  void LoadFailed(const std::string& url, std::int64_t code, const std::string& description) override {
    with([&](Window& w) { w.loadFailed(url, code, description); });
  }
  void LoadFinished() override {
    with([](Window& w) { w.loadFinished(); });
  }
  void Maximized() override { state(&Window::onMaximize); }
  void MenuItemClicked(std::int64_t id) override {
    with([&](Window& w) { w.menuItemClicked(id); });
  }
  void Message(const std::string& text) override {
    with([&](Window& w) { handleMessage(w, text); });
  }
  void Minimized() override { state(&Window::onMinimize); }
  void Moved() override { geometry(&Window::onMove); }
  void NavigationCommitted(const std::string& url) override {
    with([&](Window& w) { w.navigationCommitted(url); });
  }
  // Ignored: the window follows a navigation through WillNavigate and NavigationCommitted.
  void NavigationStarted(const std::string&) override {}
  std::shared_ptr<platform::Window> NewWindow(const platform::NewWindowRequest& request) override {
    std::shared_ptr<platform::Window> out;
    with([&](Window& w) { out = w.newWindowRequested(request); });
    return out;
  }
  bool PermissionRequested(const std::vector<std::string>& permissions, const std::string& origin) override {
    bool allowed = false;
    with([&](Window& w) { allowed = w.permissionRequested(permissions, origin); });
    return allowed;
  }
  void RenderProcessGone(const std::string& reason) override {
    with([&](Window& w) { fire1(w.onRenderGone, reason); });
  }
  void Resized() override { geometry(&Window::onResize); }
  void Restored() override { state(&Window::onRestore); }
  // Hands over the handler itself, not the window, so the call does not pass through with() here.
  // shared_from_this relies on the handler being made by newWindowHandler, which puts it in a
  // shared_ptr.
  void SchemeDownload(const std::string& url) override { downloadScheme(shared_from_this(), url); }
  void SchemeRequest(std::shared_ptr<platform::SchemeRequest> request) override {
    with([&](Window& w) { serveScheme(w, std::move(request)); });
  }
  bool ShouldClose() override {
    // A window already torn down does not hold up the close of its native window.
    bool close = true;
    with([&](Window& w) { close = w.shouldClose(); });
    return close;
  }
  bool SurfaceEvent(const platform::SurfaceEvent& event) override {
    bool handled = false;
    with([&](Window& w) { handled = w.surfaceEvent(event); });
    return handled;
  }
  void TitleBarChanged() override {
    with([](Window& w) {
      sendTitleBar(w);
      // Native content hears of the change through its connection, where the callback may be
      // unset.
      if (const std::shared_ptr<surface::Conn> c = w.conn(); c && c->TitleBarChanged) c->TitleBarChanged();
    });
  }
  void TitleChanged(const std::string& title) override {
    with([&](Window& w) { w.titleChanged(title); });
  }
  void Unmaximized() override { state(&Window::onUnmaximize); }
  bool WillNavigate(const platform::Navigation& navigation) override {
    bool allowed = false;
    with([&](Window& w) { allowed = w.willNavigate(navigation); });
    return allowed;
  }

 private:
  // A torn-down window hears nothing more, whatever the backend still
  // reports.
  template <typename F>
  void with(F&& fn) {
    // The locked reference keeps the record alive until fn returns, even if fn closes the window
    // and the list lets go of it. IsDestroyed is checked as well because application code may hold
    // a record long after its window closed.
    const std::shared_ptr<Window> w = w_.lock();
    if (w && !w->IsDestroyed()) fn(*w);
  }
  // A change of the window's geometry or state: recorded for the saved
  // state, then the listeners.
  void state(listeners<> Window::*list) {
    with([list](Window& w) {
      w.stateChanged();
      fire(w.*list);
    });
  }

  // A move or resize: the flyouts opened from the window follow it.
  void geometry(listeners<> Window::*list) {
    with([list](Window& w) {
      w.stateChanged();
      placeFlyouts(w);
      fire(w.*list);
    });
  }

  // Weak because the window owns its native window, which may in turn keep this handler; a strong
  // reference would close that circle.
  std::weak_ptr<Window> w_;
};

std::shared_ptr<platform::WindowHandler> newWindowHandler(const std::shared_ptr<Window>& w) {
  return std::make_shared<windowHandler>(w);
}

// ---- Creation ------------------------------------------------------------------------

Window::Window()
    : out_(outbox::target{
          [this]() -> std::shared_ptr<platform::Page> { return native_; },
          [this] {
            // The flush runs in a later turn of the loop, and the weak reference lets a window
            // that has gone by then be skipped. weak_from_this is empty until a shared_ptr owns
            // the window, so nothing may be queued during construction.
            proc().loop.post([weak = weak_from_this()] {
              if (const std::shared_ptr<Window> w = weak.lock()) w->flush();
            });
          },
      }) {}
Window::~Window() = default;

// Stands in for a window that could not be opened: it has no native window, is destroyed from the
// start and does not enter the window list, so callers get an object rather than null.
std::shared_ptr<Window> Window::bare() {
  std::shared_ptr<Window> w(new Window());
  w->destroyed_ = true;
  return w;
}

// name is used only in the error text; flyout is null for an ordinary window.
std::shared_ptr<Window> createWindow(const char* name, std::optional<Background> background,
                                     std::optional<Background> tint, const flyoutRequest* flyout,
                                     const WindowOptions& options) {
  // The UI thread may not wait for readiness, since waiting would block the thread the application
  // needs to become ready. Other threads can wait.
  if (isMainThread()) {
    if (!App().IsReady()) {
      fatal(fmt::format("zemi: {} called before the application is ready; create windows in App.WhenReady",
                        name));
    }
  } else {
    App().readyCh.Wait();
  }
  std::shared_ptr<Window> w;
  // The lambda writes to a local by reference, so this depends on onMain returning only when the
  // work is done or will not run.
  onMain([&] { w = Window::newWindow(background, tint, 0, options, flyout); });
  if (!w) return Window::bare();  // the loop had stopped
  // A caller on another thread may use the window at once: native content
  // that is still waiting for its first showing is shown now.
  if (!isMainThread()) onMain([&] { w->settleShow(); });
  return w;
}

std::shared_ptr<Window> NewWindow(const WindowOptions& options) {
  // Both colours are parsed before anything is created, so a bad one ends the call with no window
  // half made.
  base::Result<std::optional<Background>> background = backgroundOption(options.BackgroundColor);
  if (!background.ok()) fatal(background.error().Text());
  base::Result<std::optional<Background>> tint = backgroundOption(options.VibrancyTint);
  if (!tint.ok()) fatal(tint.error().Text());
  return createWindow("NewWindow", *background, *tint, nullptr, options);
}

// UI thread. The record is filled in before the backend is called, because callbacks may arrive as
// soon as the native window exists. nativeRequest is 0 for windows that come through createWindow;
// its value is passed on to the backend.
std::shared_ptr<Window> Window::newWindow(std::optional<Background> background, std::optional<Background> tint,
                                          platform::Handle nativeRequest, const WindowOptions& options,
                                          const flyoutRequest* flyout) {
  windowRegistry& reg = registry();
  std::shared_ptr<Window> w(new Window());
  w->id_ = nextWindowID();
  w->secret_ = newWindowSecret();
  w->parent_ = options.Parent;
  w->trustedOrigins_ = options.Page.TrustedOrigins;
  w->untrusted_ = options.Page.Untrusted;
  w->stateKey_ = options.StateKey;
  w->background_ = background;
  w->vibrancyTint_ = tint;
  // A flyout does not become a panel, even if its options ask for one.
  w->panel_ = options.Panel && !flyout;
  w->content_ = options.Content != nullptr;
  w->active = true;
  // A flyout brings its own fit, so its FitContent option is not looked at. For other windows
  // FitContent counts only when they show a page.
  if (flyout) {
    w->fit = flyout->fit;
  } else if (options.FitContent && !options.Content) {
    fitContent& f = w->fit.emplace();
    f.min = {options.MinWidth, options.MinHeight};
    f.max = {options.MaxWidth, options.MaxHeight};
    f.zoom = options.Page.ZoomFactor;
  }
  w->hiddenTitleBar_ =
      !options.Frameless && (options.TitleBarStyle == "hidden" || options.TitleBarStyle == "hiddenInset");
  w->resetPage();

  std::shared_ptr<platform::WindowOptions> native = w->platformOptions(options);
  // Has to come before background_ is reset below: a transparent window's native window still gets
  // the chosen colour, while its record keeps none.
  native->BackgroundColor = w->backgroundColor();
  native->Surface = w->content_;
  // A transparent window keeps the colour it was made with.
  if (options.Transparent) w->background_.reset();
  native->Native = nativeRequest;
  if (flyout) {
    w->flyout = flyout->placement;
    if (flyout->tray) {
      // The tray is looked up only now, at creation, so one destroyed since the request was made
      // is noticed here.
      w->flyout->Tray = flyout->tray();
      if (!w->flyout->Tray) fatal("zemi: NewFlyout: the tray was destroyed");
    }
    // Recorded before a saved state is applied to the native options further down.
    w->flyoutSize = {native->Width, native->Height};
    native->Flyout = w->flyout;
    native->Focusable = w->flyout->Focusable;
    // The placement decides where a flyout goes, so centring is switched off.
    native->Center = false;
  }
  w->devTools_ = native->DevTools;
  if (!w->stateKey_.empty()) restoreWindowState(w->stateKey_, native);
  w->title_ = native->Title;

  // Native content takes no session. Each successful attach is balanced by one detach, either
  // below when the backend fails or in closed().
  if (Session* session = options.Page.Session; session && !w->content_) {
    base::Result<std::shared_ptr<platform::DataStore>> store = session->attach();
    if (!store.ok()) fatal(fmt::format("zemi: cannot create window: {}", store.error().Text()));
    w->session_ = session;
    native->DataStore = *store;
  }

  // During this call native_ is still null, so a callback that arrives early has to cope with
  // that. The handler is weak, and w is what keeps the record alive until it is listed.
  base::Result<std::shared_ptr<platform::Window>> made =
      backend().NewWindow(native, newWindowHandler(w));
  if (!made.ok()) {
    // The exchange empties session_ first, so the session cannot be detached a second time.
    if (Session* session = std::exchange(w->session_, nullptr)) session->detach();
    fatal(fmt::format("zemi: cannot create window: {}", made.error().Text()));
  }
  w->native_ = *made;
  if (!w->stateKey_.empty()) w->initState(*native);
  if (w->content_) {
    w->attachContent(options.Content);
  } else if (const auto& applyRules = proc().hook.contentRules; applyRules && !options.Page.ContentRules.empty()) {
    // Applied before loadPage, so that the first load already falls under the rules.
    applyRules(*w->native_, options.Page.ContentRules);
  }

  {
    std::lock_guard lock(reg.mu);
    // Listed before onWindowCreated fires, so a listener finds the new window in Windows(). The
    // lock is released first, as listeners may call back into the registry.
    reg.list.push_back(w);
  }
  fire1(App().onWindowCreated, w.get());
  // The page's events report a failure.
  if (!w->content_) (void)w->loadPage(options.Page.SessionState, options.URL);
  // A hidden window has already started its page or attached its content; only the showing is left
  // to the application.
  if (options.Hidden) return w;
  if (w->content_) {
    // Native content is shown once it had the chance to draw.
    w->showLater_ = true;
    proc().loop.post([weak = std::weak_ptr<Window>(w)] {
      if (const std::shared_ptr<Window> later = weak.lock()) later->settleShow();
    });
  } else {
    w->show();
  }
  return w;
}

std::vector<std::shared_ptr<Window>> Windows() {
  windowRegistry& reg = registry();
  std::lock_guard lock(reg.mu);
  // A copy, so the caller can open and close windows while walking through it.
  return reg.list;
}

std::shared_ptr<Window> FocusedWindow() {
  windowRegistry& reg = registry();
  std::lock_guard lock(reg.mu);
  return reg.focused;
}

// ---- Showing and hiding ---------------------------------------------------------------

void Window::settleShow() {
  // show, showInactive and hide clear showLater_, so a window the application has hidden in the
  // meantime is not brought up by the posted call. While framing_ is set the flag stays raised and
  // the showing remains due.
  if (showLater_ && !framing_) show();
}

void Window::show() {
  showLater_ = false;
  const std::shared_ptr<platform::Window> n = native_;
  if (!n) return;
  const bool wasVisible = n->IsVisible();
  // Runs while the window is still invisible, and only on the way from hidden to visible.
  if (!wasVisible && fit && fit->show) fit->show(*this);
  // native_ is read again, since the call above may have led to the window being closed.
  if (native_) native_->Show();
  // Showing a visible window again still reaches the backend, but the listeners hear only a real
  // change.
  if (!wasVisible) fire(onShow);
}

void Window::showInactive() {
  showLater_ = false;
  const std::shared_ptr<platform::Window> n = native_;
  if (!n) return;
  const bool wasVisible = n->IsVisible();
  n->ShowInactive();
  // Showing without activation need not bring a Focused callback, which would otherwise settle the
  // drawn-active state, so the first such showing asks for the update itself.
  if (!focusKnown_) {
    focusKnown_ = true;
    requestActiveUpdate();
  }
  if (!wasVisible) fire(onShow);
}

void Window::hide() {
  // Cleared even when the window is not visible yet: this is how Hide cancels the pending first
  // showing of native content.
  showLater_ = false;
  const std::shared_ptr<platform::Window> n = native_;
  if (!n || !n->IsVisible()) return;
  n->Hide();
  fire(onHide);
}

void Window::Show() {
  // Keeps the record alive until the UI thread has run the call. The other public methods do the
  // same.
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] { self->show(); });
}

void Window::ShowInactive() {
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] { self->showInactive(); });
}

void Window::Hide() {
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] { self->hide(); });
}

// ---- Closing -----------------------------------------------------------------------------

bool Window::close() {
  // True means the window is gone, which includes one that was closed earlier.
  if (!native_) return true;
  CloseEvent event;
  event.Window = this;
  fire1(onClose, event);
  // A refusal leaves the window as it was.
  if (event.DefaultPrevented()) return false;
  destroy();
  return true;
}

// The counterpart of close() for a close that the native window began. It asks the same listeners
// but does not destroy anything: the native window goes on closing, and its Closed callback runs
// closed(). closeState has to run here, while the native window still exists.
bool Window::shouldClose() {
  CloseEvent event;
  event.Window = this;
  fire1(onClose, event);
  if (event.DefaultPrevented()) return false;
  closeState();
  return true;
}

// Ends the window without asking the onClose listeners.
void Window::destroy() {
  if (host_) return destroyWebView();
  // The local reference keeps the native window alive through its own Close, during which closed()
  // may already reset native_.
  const std::shared_ptr<platform::Window> n = native_;
  if (!n) return;
  closeState();
  n->Close();
  // Called directly, so teardown does not depend on the backend reporting Closed. If it did report
  // during Close, native_ is already null and this call returns at once.
  closed();
}

void Window::closed() {
  if (host_) return destroyWebView();  // a hosted web view ends on its own path
  if (!native_) return;
  const std::shared_ptr<Window> self = shared_from_this();  // the list may hold the last reference
  cancelDataDrag(*this);
  // Hosted web views go while native_ is still set, because their platform windows pass operations
  // on to it.
  destroyWebViews();
  // conn_ is emptied before Detach runs, so code called from there finds no connection to use.
  if (const std::shared_ptr<surface::Conn> c = std::exchange(conn_, nullptr); c && c->Detach) c->Detach();
  contentObject_.reset();
  native_.reset();
  // From here on windowHandler::with drops whatever the backend still reports.
  destroyed_ = true;
  if (Session* session = std::exchange(session_, nullptr)) session->detach();

  windowRegistry& reg = registry();
  std::vector<std::shared_ptr<Window>> children;
  bool wasFocused = false;
  {
    std::lock_guard lock(reg.mu);
    std::erase(reg.list, self);
    if (reg.focused == self) {
      reg.focused.reset();
      wasFocused = true;
    }
    for (const std::shared_ptr<Window>& w : reg.list) {
      // Children are only gathered under the lock. Destroying one runs its own closed(), which
      // takes the same lock and changes the list being walked.
      if (w->parent_ == self) children.push_back(w);
    }
  }
  if (wasFocused) requestActiveUpdate();
  // Keeps a child from reporting the last window closed. With one parent and one child, the parent
  // is already off the list, so the child's closed() finds the list empty, but the depth is 1; the
  // parent then reports once, at depth 0.
  ++reg.closingDepth;
  for (const std::shared_ptr<Window>& child : children) child->destroy();
  --reg.closingDepth;

  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock and called outside it, so the cancellation may take mu_ itself.
    cancel = pageCancel_;
  }
  if (cancel) cancel();
  fire(onClosed);

  bool last = false;
  {
    std::lock_guard lock(reg.mu);
    // Read after onClosed has fired: if a listener opened a new window, the list is no longer
    // empty and the application is not told that its last window closed.
    last = reg.closingDepth == 0 && reg.list.empty();
  }
  if (last) App().lastWindowClosed();
}

// An onClose listener may keep the window open, and the caller is not told; Destroy does not ask.
void Window::Close() {
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] { (void)self->close(); });
}

void Window::Destroy() {
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] { self->destroy(); });
}

// ---- Focus and the drawn-active state -----------------------------------------------

void Window::focused() {
  // A hosted web view's focus is its host's: the host stays the focused,
  // drawn-active window while the user types into the view.
  if (host_) return host_->focused();
  {
    windowRegistry& reg = registry();
    std::lock_guard lock(reg.mu);
    reg.focused = shared_from_this();
  }
  focusKnown_ = true;
  requestActiveUpdate();
  fire(onFocus);
}

void Window::blurred() {
  if (host_) return;  // the host loses focus on its own
  {
    windowRegistry& reg = registry();
    std::lock_guard lock(reg.mu);
    // Cleared only if it is still this window. When focus moves from one window to another, the
    // new one's Focused may arrive before this Blurred and must not be undone.
    if (reg.focused.get() == this) reg.focused.reset();
  }
  requestActiveUpdate();
  fire(onBlur);
}

void Window::showActive(bool active) {
  // The callback to native content carries no value, while the message to the page carries the new
  // state.
  if (conn_ && conn_->ActiveChanged) conn_->ActiveChanged();
  sendActive(*this, active);
}

// ---- Menus -----------------------------------------------------------------------------

void Window::SetMenu(std::shared_ptr<zemi::Menu> menu) {
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] {
    self->menu_ = menu;
    // The backend gets a snapshot taken on the UI thread, not the shared menu object. Without a
    // native window only menu_ is updated.
    if (self->native_) self->native_->SetMenu(snapshot(menu));
  });
}

void Window::menuItemClicked(int64_t id) {
  // The zemi:: qualifier is needed: inside the class the member of the same name hides the free
  // function.
  if (native_) zemi::menuItemClicked(id, shared_from_this());
}

// ---- Dropped files --------------------------------------------------------------------

void Window::filesDropped(const std::vector<std::string>& paths, double x, double y) {
  if (paths.empty()) return;
  // A hosted web view's drop lands in its host, at the point the placement
  // maps it to.
  if (const std::optional<webViewFrame> placed = hostedFrame(*this)) {
    // Page units are scaled first and then shifted by the view's corner: x = 100 with scaleX 1.5
    // and a frame at X = 40 becomes 190. A scale of 0 counts as 1, so the point does not collapse
    // onto the corner.
    x = x * (placed->scaleX == 0 ? 1 : placed->scaleX) + placed->frame.X;
    y = y * (placed->scaleY == 0 ? 1 : placed->scaleY) + placed->frame.Y;
  }
  FileDropEvent event;
  event.Paths = paths;
  event.X = truncatedCoordinate(x);
  event.Y = truncatedCoordinate(y);
  // Listeners of a hosted view's drop are those of its host, in line with the mapped coordinates.
  fire1(host_ ? host_->onFileDrop : onFileDrop, event);
  // The listeners above hear of each drop that has paths; the page is told only if it is trusted.
  // A hosted view's own page receives the event, still with the host's coordinates.
  if (!trusted()) return;
  queueEvent("zemi:file-drop", ToJSON(event));
}

// ---- The application's hooks ------------------------------------------------------------

void installWindowHooks(hooks& hook) {
  hook.closeWindowsForQuit = [] {
    for (const std::shared_ptr<Window>& w : Windows()) {
      // The first refusal stops the quit, but windows closed before it stay closed. A child that
      // went with its parent is still in this copy of the list, and close() returns true for it at
      // once.
      if (!w->close()) return false;
    }
    return true;
  };
  hook.endSessionWindows = [] {
    for (const std::shared_ptr<Window>& w : Windows()) {
      // Skips windows that were destroyed along with their parent earlier in the loop, so their
      // onClose does not fire after they are gone.
      if (!w->native()) continue;
      CloseEvent event;  // the session ends whatever the listeners say
      event.Window = w.get();
      fire1(w->onClose, event);
      w->destroy();
    }
  };
  hook.saveWindowStates = saveWindowStates;
  hook.nativeWindow = [](Window* w) { return w ? w->native() : nullptr; };
  hook.windows = [] {
    windowRegistry& reg = registry();
    // One lock covers both copies, so the focused window and the list belong to the same moment.
    std::lock_guard lock(reg.mu);
    windowView view;
    view.windows.assign(reg.list.begin(), reg.list.end());
    view.focused = reg.focused;
    return view;
  };
  hook.reapplyBackgrounds = updateBackgrounds;
  hook.themeToNativeContent = contentThemeChanged;
  hook.preferencesToPages = [] { sendPreferences(); };
  installMenuHooks(hook);
}

}  // namespace zemi
