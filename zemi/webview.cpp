#include "zemi/webview.h"

#include "base/log/log.h"
#include "zemi/internal/platform/forward.h"
#include "zemi/mainloop.h"
#include "zemi/process.h"
#include "zemi/services.h"
#include "zemi/window.h"

#include <algorithm>
#include <utility>

namespace zemi {
namespace {

// The platform window of a hosted web view: the page's operations go to the
// platform web view, everything else to the host's native window. The
// placement fields are guarded by the window-list lock.
class webViewNative final : public platform::PageForwarder<platform::Window> {
 public:
  webViewNative(std::shared_ptr<platform::Window> host, std::shared_ptr<platform::WebView> web)
      : host_(std::move(host)), web_(std::move(web)) {}

  const std::shared_ptr<platform::WebView>& web() const { return web_; }

  platform::RectF frame;
  double scaleX = 1, scaleY = 1;
  bool shown = false;      // in the latest placement
  bool misplaced = false;  // shown by another window's content: logged once

  // ---- The web view's own ----
  void Close() override { web_->Close(); }
  void Focus() override { web_->Focus(); }
  void SetBackgroundColor(const platform::Color& color) override { web_->SetBackgroundColor(color); }
  std::shared_ptr<platform::Surface> Surface() override { return nullptr; }
  platform::TitleBar TitleBar() override { return {}; }
  void SetTitle(const std::string&) override {}

  // ---- The host's ----
  void Blur() override { host_->Blur(); }
  platform::Rect Bounds() override { return host_->Bounds(); }
  void Center() override { host_->Center(); }
  platform::Rect ContentBounds() override { return host_->ContentBounds(); }
  void FlashFrame(bool on) override { host_->FlashFrame(on); }
  platform::Handle Handle() override { return host_->Handle(); }
  bool HasShadow() override { return host_->HasShadow(); }
  void Hide() override { host_->Hide(); }
  bool IsAlwaysOnTop() override { return host_->IsAlwaysOnTop(); }
  bool IsClosable() override { return host_->IsClosable(); }
  bool IsFocused() override { return host_->IsFocused(); }
  bool IsFullScreen() override { return host_->IsFullScreen(); }
  bool IsMaximizable() override { return host_->IsMaximizable(); }
  bool IsMaximized() override { return host_->IsMaximized(); }
  bool IsMinimizable() override { return host_->IsMinimizable(); }
  bool IsMinimized() override { return host_->IsMinimized(); }
  bool IsMovable() override { return host_->IsMovable(); }
  bool IsResizable() override { return host_->IsResizable(); }
  bool IsVisible() override { return host_->IsVisible(); }
  void Maximize() override { host_->Maximize(); }
  void Minimize() override { host_->Minimize(); }
  double Opacity() override { return host_->Opacity(); }
  void PlaceFlyout(const platform::Flyout& flyout, const platform::Size& size) override {
    host_->PlaceFlyout(flyout, size);
  }
  void Restore() override { host_->Restore(); }
  void SetActiveAppearance(bool active) override { host_->SetActiveAppearance(active); }
  void SetAlwaysOnTop(bool on) override { host_->SetAlwaysOnTop(on); }
  void SetAutoHideMenu(bool on) override { host_->SetAutoHideMenu(on); }
  void SetBounds(const platform::Rect& bounds) override { host_->SetBounds(bounds); }
  void SetClosable(bool on) override { host_->SetClosable(on); }
  void SetContentBounds(const platform::Rect& bounds) override { host_->SetContentBounds(bounds); }
  void SetContentProtection(bool on) override { host_->SetContentProtection(on); }
  void SetDocumentEdited(bool edited) override { host_->SetDocumentEdited(edited); }
  void SetFullScreen(bool on) override { host_->SetFullScreen(on); }
  void SetHasShadow(bool on) override { host_->SetHasShadow(on); }
  base::Status SetIcon(const platform::Bytes& png) override { return host_->SetIcon(png); }
  void SetIgnoreMouseEvents(bool ignore) override { host_->SetIgnoreMouseEvents(ignore); }
  void SetMaximizable(bool on) override { host_->SetMaximizable(on); }
  void SetMaximumSize(const platform::Size& size) override { host_->SetMaximumSize(size); }
  void SetMenu(std::shared_ptr<platform::Menu> menu) override { host_->SetMenu(std::move(menu)); }
  void SetMinimizable(bool on) override { host_->SetMinimizable(on); }
  void SetMinimumSize(const platform::Size& size) override { host_->SetMinimumSize(size); }
  void SetMovable(bool on) override { host_->SetMovable(on); }
  void SetOpacity(double opacity) override { host_->SetOpacity(opacity); }
  void SetProgressBar(const std::string& state, double value) override { host_->SetProgressBar(state, value); }
  void SetRepresentedFile(const std::string& path) override { host_->SetRepresentedFile(path); }
  void SetResizable(bool on) override { host_->SetResizable(on); }
  void SetSkipTaskbar(bool skip) override { host_->SetSkipTaskbar(skip); }
  void SetVibrancy(const std::string& material) override { host_->SetVibrancy(material); }
  void SetVibrancyTint(std::optional<platform::Color> tint) override { host_->SetVibrancyTint(tint); }
  void SetVisibleOnAllWorkspaces(bool on) override { host_->SetVisibleOnAllWorkspaces(on); }
  void SetWindowButtonsTheme(const std::string& theme) override { host_->SetWindowButtonsTheme(theme); }
  void Show() override { host_->Show(); }
  void ShowInactive() override { host_->ShowInactive(); }
  void StartDrag() override { host_->StartDrag(); }
  std::string Title() override { return host_->Title(); }
  void TitleBarDoubleClicked() override { host_->TitleBarDoubleClicked(); }
  void Unmaximize() override { host_->Unmaximize(); }

 private:
  platform::Page& pageTarget() override { return *web_; }

  std::shared_ptr<platform::Window> host_;
  std::shared_ptr<platform::WebView> web_;
};

webViewNative* adapterOf(const Window& w) { return dynamic_cast<webViewNative*>(w.native().get()); }

// The page size of a placement: its own, else the frame's.
std::pair<double, double> pageSize(const platform::WebViewPlacement& p) {
  if (p.Width <= 0 || p.Height <= 0) return {p.Frame.W, p.Frame.H};
  return {p.Width, p.Height};
}

}  // namespace

// ---- Creating ----------------------------------------------------------------------------

base::Result<std::shared_ptr<WebView>> Window::NewWebView(const WebViewOptions& options) {
  base::Result<std::optional<Background>> background = backgroundOption(options.BackgroundColor);
  if (!background.ok()) return background.error();
  if (!content_) return base::Error("zemi: web views go in windows showing native UI (WindowOptions.Content)");
  base::Result<std::shared_ptr<zemi::WebView>> out = base::Error(kWindowDestroyed);
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] {
    if (self->native_ && self->conn_) out = newWebView(self, options, *background);
  });
  return out;
}

base::Result<std::shared_ptr<WebView>> Window::newWebView(const std::shared_ptr<Window>& host,
                                                          const WebViewOptions& options,
                                                          std::optional<Background> background) {
  std::shared_ptr<Window> w(new Window());
  w->id_ = nextWindowID();
  w->secret_ = newWindowSecret();
  w->host_ = host;
  w->trustedOrigins_ = options.Page.TrustedOrigins;
  w->untrusted_ = options.Page.Untrusted;
  w->background_ = background;
  w->resetPage();

  WindowOptions pageOnly;
  pageOnly.Page = options.Page;
  pageOnly.Transparent = options.Transparent;
  std::shared_ptr<platform::WindowOptions> native = w->platformOptions(pageOnly);
  native->ScrollToContainer = options.ScrollToContainer;
  if (options.Transparent) {
    w->background_.reset();
    native->BackgroundColor.reset();
  } else {
    native->BackgroundColor = w->backgroundColor();
  }
  w->devTools_ = native->DevTools;

  if (Session* session = options.Page.Session) {
    base::Result<std::shared_ptr<platform::DataStore>> store = session->attach();
    if (!store.ok()) return base::Wrapf(store.error(), "zemi: cannot create a web view: {}", store.error());
    w->session_ = session;
    native->DataStore = *store;
  }
  base::Result<std::shared_ptr<platform::WebView>> made =
      host->conn_->Surface->NewWebView(native, newWindowHandler(w));
  if (!made.ok()) {
    if (Session* session = std::exchange(w->session_, nullptr)) session->detach();
    return base::Wrapf(made.error(), "zemi: cannot create a web view: {}", made.error());
  }
  w->native_ = std::make_shared<webViewNative>(host->native_, *made);
  const auto& applyRules = proc().hook.contentRules;
  if (applyRules && !options.Page.ContentRules.empty()) applyRules(*w->native_, options.Page.ContentRules);

  auto view = std::make_shared<zemi::WebView>(w);
  w->webView_ = view;
  {
    std::lock_guard lock(windowListLock());
    host->webViews_.push_back(w);
  }
  if (base::Status loaded = w->loadPage(options.Page.SessionState, options.URL); !loaded.ok()) {
    base::log::Printf("zemi: web view: {}", loaded.error().Text());
  }
  return view;
}

// ---- Placing -------------------------------------------------------------------------------

void Window::placeWebViews(const std::vector<platform::WebViewPlacement>& placements) {
  {
    std::lock_guard lock(windowListLock());
    for (const std::shared_ptr<Window>& view : webViews_) {
      webViewNative* adapter = adapterOf(*view);
      if (!adapter) continue;
      adapter->shown = false;
      const auto placed = std::find_if(placements.begin(), placements.end(),
                                       [&](const platform::WebViewPlacement& p) { return p.WebView == adapter->web(); });
      if (placed == placements.end()) continue;
      adapter->frame = placed->Frame;
      adapter->shown = true;
      const auto [width, height] = pageSize(*placed);
      const bool sized = width > 0 && height > 0;
      adapter->scaleX = sized ? placed->Frame.W / width : 1;
      adapter->scaleY = sized ? placed->Frame.H / height : 1;
    }
  }
  if (conn_ && conn_->Surface) conn_->Surface->PlaceWebViews(placements);
}

std::optional<webViewFrame> hostedFrame(const Window& w) {
  const webViewNative* adapter = adapterOf(w);
  if (!adapter) return std::nullopt;
  std::lock_guard lock(windowListLock());
  return webViewFrame{adapter->frame, adapter->scaleX, adapter->scaleY};
}

// ---- Destroying ------------------------------------------------------------------------------

void Window::destroyWebView() {
  if (!host_ || !native_) return;
  const std::shared_ptr<Window> self = shared_from_this();  // the host's list may hold the last reference
  // Forgotten before the close, whose Closed report comes back here.
  const std::shared_ptr<platform::Window> adapter = std::exchange(native_, nullptr);
  destroyed_ = true;
  if (auto* hosted = dynamic_cast<webViewNative*>(adapter.get())) hosted->web()->Close();
  if (Session* session = std::exchange(session_, nullptr)) session->detach();
  {
    std::lock_guard lock(windowListLock());
    std::erase(host_->webViews_, self);
  }
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    cancel = pageCancel_;
  }
  if (cancel) cancel();
  fire(onClosed);
}

void Window::destroyWebViews() {
  std::vector<std::shared_ptr<Window>> views;
  {
    std::lock_guard lock(windowListLock());
    views = webViews_;
  }
  for (const std::shared_ptr<Window>& view : views) view->destroyWebView();
}

std::vector<std::shared_ptr<Window>> pageWindows() {
  std::vector<std::shared_ptr<Window>> open = Windows();
  std::lock_guard lock(windowListLock());
  std::vector<std::shared_ptr<Window>> out = open;
  for (const std::shared_ptr<Window>& w : open) {
    const std::vector<std::shared_ptr<Window>>& views = w->webViews_;
    out.insert(out.end(), views.begin(), views.end());
  }
  return out;
}

// ---- The program's handle --------------------------------------------------------------------

zemi::Page* WebView::Page() { return w_->Page(); }

std::shared_ptr<Window> WebView::Window() const { return w_->host(); }

Window* Page::Window() const {
  const std::shared_ptr<zemi::Window>& host = w_->host_;
  return host ? host.get() : w_;
}

void WebView::Focus() {
  const std::shared_ptr<zemi::Window> w = w_;
  onMain([&] {
    if (webViewNative* adapter = adapterOf(*w)) adapter->web()->Focus();
  });
}

base::Status WebView::SetBackgroundColor(const std::string& color) { return w_->SetBackgroundColor(color); }

base::Result<platform::Bytes> WebView::CapturePage() { return w_->CapturePage(); }

void WebView::Destroy() {
  const std::shared_ptr<zemi::Window> w = w_;
  onMain([&] { w->destroyWebView(); });
}

bool WebView::IsDestroyed() const { return w_->IsDestroyed(); }

std::shared_ptr<platform::WebView> WebView::SurfaceWebView(const surface::Conn& conn) {
  webViewNative* adapter = adapterOf(*w_);
  if (!adapter) return nullptr;
  const std::shared_ptr<zemi::Window> host = w_->host();
  if (conn.Window == host.get()) return adapter->web();
  bool first = false;
  {
    std::lock_guard lock(windowListLock());
    first = !std::exchange(adapter->misplaced, true);
  }
  if (first) {
    const auto* asking = static_cast<const zemi::Window*>(conn.Window);
    base::log::Printf("zemi: the content of window {} shows a web view of window {}", asking ? asking->ID() : 0,
                      host->ID());
  }
  return nullptr;
}

}  // namespace zemi
