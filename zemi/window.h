#pragma once
// The framework's public window: a native window of the platform with its
// web page. NewWindow creates one on the UI thread from its options, shows
// it unless asked not to, and lists it among the open windows until it is
// closed; a close asks the OnClose listeners first, Destroy does not, and
// either way the window's child windows go first and OnClosed fires once.
// Property operations carry their work to the UI thread and wait; once the
// native window is gone they do nothing and getters answer zero values.
//
// Thread rule: every public operation may be called from any thread (off
// the UI thread it waits for the UI thread). ID, Parent, IsPanel and
// IsDestroyed read fixed or atomic state and never wait. The window
// handler's callbacks, listeners and the fields not marked otherwise below
// belong to the UI thread.

#include "base/result.h"
#include "base/task/task.h"
#include "zemi/active.h"
#include "base/json/json.h"
#include "zemi/color.h"
#include "zemi/events.h"
#include "zemi/internal/platform/interfaces.h"
#include "zemi/listeners.h"
#include "zemi/mainloop.h"
#include "zemi/evaluate.h"
#include "zemi/fit.h"
#include "zemi/options.h"
#include "zemi/outbox.h"
#include "zemi/page_capture.h"
#include "zemi/page_hooks.h"
#include "zemi/trust.h"
#include "zemi/window_scripts.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zemi {

class Content;
class Menu;
class Page;
class WebView;
class Window;
struct WebViewOptions;
namespace surface {
struct Conn;
}
class oneShotTimer;
struct channel;
struct flyoutRequest;

// A rectangle in device-independent units.
struct Rectangle {
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const Rectangle&) const = default;
};

struct ProgressBar {
  std::string State;  // "normal", "indeterminate", "error", "paused", "none"; empty: see SetProgressBar
  double Value = 0;
};

// What a page asked for when it opened a window.
struct WindowOpenRequest {
  std::string URL, FrameName;
  int64_t Width = 0, Height = 0;
  bool UserInitiated = false;
};
// Answers the options of the new window, or none to refuse it.
using WindowOpenHandler = std::function<std::optional<WindowOptions>(const WindowOpenRequest&)>;

// A decoded script value: null, a flag, a number, a text, a list or a map.
using Value = base::json::Value;

// The page of a window: what it loads, its history, its events and script
// evaluation. It lives as long as its window.
class Page {
 public:
  explicit Page(zemi::Window* window) : w_(window) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Loading. LoadURL and LoadFile start the load on the UI thread and
  // report only errors found before it (a bad address, a missing file).
  base::Status LoadURL(const std::string& address);
  base::Status LoadFile(const std::string& path);
  void LoadHTML(const std::string& html, const std::string& baseURL);

  void Reload();
  void ReloadIgnoringCache();
  void Stop();
  void GoBack();
  void GoForward();
  bool CanGoBack();
  bool CanGoForward();
  std::string URL();
  bool IsLoading();
  std::string UserAgent();
  void SetUserAgent(const std::string& userAgent);
  int64_t ProcessID();
  int64_t GPUProcessID();
  double ZoomFactor();
  // Factors not above 0 (and not numbers) are ignored.
  void SetZoomFactor(double factor);
  void OpenDevTools();
  void CloseDevTools();
  void ToggleDevTools();
  bool IsDevToolsOpened();
  void Print();
  bool IsAudible();
  bool IsAudioMuted();
  void SetAudioMuted(bool muted);
  // Kinds and states outside 0 to 2 are not asked for or are ignored.
  int64_t CaptureState(int64_t kind);
  void SetCaptureState(int64_t kind, int64_t state);
  void TogglePictureInPicture();
  bool IsPictureInPictureActive();
  // The page's theme colour and whether it has one.
  std::pair<platform::Color, bool> ThemeColor();
  void SetContentRules(const std::vector<ContentRules>& rules);
  // An empty handler removes it.
  void SetWindowOpenHandler(WindowOpenHandler handler);

  // Evaluates the script in the page and decodes its JSON value; an
  // undefined value is none without error. Errors: EvalError for an
  // exception in the page, "zemi: window has been destroyed", "zemi: the
  // event loop has stopped", the context's own error when it ends first.
  base::Result<std::optional<Value>> Eval(const std::string& script);
  base::Result<std::optional<Value>> EvalContext(const base::task::Context& ctx, const std::string& script);

  // Find in page (window_scripts.cpp). Errors: "zemi: finding in the page: %w".
  base::Result<FindResult> FindInPage(const std::string& text, const FindOptions& options);
  void StopFindInPage();

  // Downloads, printing (downloads.cpp, page_capture.cpp). PrintToPDF
  // answers the PDF file's bytes; errors: kContentNotPage, "zemi: window
  // has been destroyed", the platform's.
  Remover OnWillDownload(std::function<void(DownloadEvent&)> fn);
  Remover OnDownloadDone(std::function<void(const Download&)> fn);
  base::Result<platform::Bytes> PrintToPDF(const PDFOptions& options);

  // The page's address and the web view's own state, as a blob a new
  // window restores from (PageOptions.SessionState). Errors: "zemi: the
  // window shows Content, not a web page", "zemi: window has been
  // destroyed".
  base::Result<std::string> SessionState();

  // Hooks of the web view's questions (page_hooks.h); an empty function
  // removes the hook.
  void SetAuthHandler(AuthHandler handler);
  void SetCertificateErrorHandler(CertificateErrorHandler handler);
  void SetPermissionHandler(PermissionHandler handler);

  // The window the page shows in: for a hosted web view's page its host,
  // else its own window.
  zemi::Window* Window() const;
  // The window whose page this is (a hosted web view's own window).
  zemi::Window* window() const { return w_; }

  Remover OnPageTitleUpdated(std::function<void(TitleEvent&)> fn);
  Remover OnWillNavigate(std::function<void(NavigateEvent&)> fn);
  Remover OnDidNavigate(std::function<void(const std::string&)> fn);
  Remover OnDOMReady(std::function<void()> fn);
  Remover OnDidFinishLoad(std::function<void()> fn);
  Remover OnDidFailLoad(std::function<void(const LoadError&)> fn);
  Remover OnRenderProcessGone(std::function<void(const std::string&)> fn);
  Remover OnThemeColorChanged(std::function<void(platform::Color, bool)> fn);
  Remover OnAudibleChanged(std::function<void(bool)> fn);
  Remover OnCaptureStateChanged(std::function<void(int64_t, int64_t)> fn);
  // The page's context menu: each listener sees the menu about to be shown
  // and may change it, replace it or veto it. The first subscription in the
  // process switches the framework's context menus on.
  Remover OnContextMenu(std::function<void(ContextMenuEvent&)> fn);

 private:
  zemi::Window* w_;
};

// Decodes a script's JSON value into T by T's strict reader
// (readEvalValue); a value it cannot hold exactly is "zemi: unexpected eval
// result %q: %w".
template <typename T>
base::Result<T> EvalAs(Page* page, const std::string& script);

// The context of one committed page: it ends when the page is replaced or
// its window closes, and says which window and which load it stands for.
struct pageContext {
  base::task::Context ctx = base::task::Context::Background();
  std::weak_ptr<zemi::Window> window;  // the calling window
  zemi::Page* page = nullptr;
  uint64_t generation = 0;  // the page load it belongs to
};

class windowHandler;

class Window : public std::enable_shared_from_this<Window>, public activeWindow {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() override;

  // ---- Identity (any thread, never waits) ----
  int64_t ID() const { return id_; }
  std::shared_ptr<Window> Parent() const { return parent_; }
  bool IsPanel() const { return panel_; }
  bool IsDestroyed() const { return destroyed_.load(); }
  zemi::Page* Page() { return &pg_; }

  // ---- Showing, closing ----
  void Show();
  void ShowInactive();
  void Hide();
  // Asks the OnClose listeners; any of them may keep the window open.
  void Close();
  // Destroys the window without asking.
  void Destroy();

  // ---- Properties ----
  bool IsVisible();
  void Focus();
  void Blur();
  bool IsFocused();
  void Minimize();
  bool IsMinimized();
  void Maximize();
  void Unmaximize();
  void ToggleMaximize();
  bool IsMaximized();
  void Restore();
  void SetFullScreen(bool on);
  void ToggleFullScreen();
  bool IsFullScreen();
  void Center();
  void SetTitle(const std::string& title);
  std::string Title();  // as set, without the edited mark
  void SetRepresentedFile(const std::string& path);
  std::string RepresentedFile();  // also after destruction
  void SetDocumentEdited(bool edited);
  bool IsDocumentEdited();  // also after destruction
  void SetBounds(const Rectangle& bounds);
  Rectangle Bounds();
  void SetContentBounds(const Rectangle& bounds);
  Rectangle ContentBounds();
  void SetSize(int64_t width, int64_t height);
  std::pair<int64_t, int64_t> Size();
  void SetContentSize(int64_t width, int64_t height);
  std::pair<int64_t, int64_t> ContentSize();
  void SetPosition(int64_t x, int64_t y);
  std::pair<int64_t, int64_t> Position();
  void SetMinimumSize(int64_t width, int64_t height);
  void SetMaximumSize(int64_t width, int64_t height);
  void SetResizable(bool on);
  bool IsResizable();
  void SetMovable(bool on);
  bool IsMovable();
  void SetMinimizable(bool on);
  bool IsMinimizable();
  void SetMaximizable(bool on);
  bool IsMaximizable();
  void SetClosable(bool on);
  bool IsClosable();
  void SetAlwaysOnTop(bool on);
  bool IsAlwaysOnTop();
  // Errors: the colour parser's, before anything changes.
  base::Status SetBackgroundColor(const std::string& color);
  void SetOpacity(double opacity);  // clamped to 0 … 1; not a number: ignored
  double Opacity();
  void SetHasShadow(bool on);
  bool HasShadow();
  void SetIgnoreMouseEvents(bool ignore);
  // Clicks outside the rectangles go through the window; none ends that.
  void SetInputRegion(const std::optional<std::vector<Rectangle>>& region);
  void SetActiveAppearance(bool active);
  void SetWindowButtonsTheme(const std::string& theme);
  void SetContentProtection(bool on);
  void SetVibrancy(const std::string& material);
  base::Status SetVibrancyTint(const std::string& tint);  // empty removes it
  void SetProgressBar(const ProgressBar& progress);
  void FlashFrame(bool on);
  void SetSkipTaskbar(bool skip);
  void SetVisibleOnAllWorkspaces(bool on);
  base::Status SetIcon(const std::string& png);
  void SetMenu(std::shared_ptr<zemi::Menu> menu);  // none: back to the application menu
  std::shared_ptr<zemi::Menu> menu() const { return menu_; }  // UI thread
  void SetAutoHideMenuBar(bool on);
  platform::Handle NativeHandle();
  // PNG bytes of the page (page_capture.cpp); errors as PrintToPDF's.
  base::Result<platform::Bytes> CapturePage();

  // ---- Flyouts and data drags (flyout.cpp, datadrag.cpp) ----
  bool IsFlyout() const;  // fixed at creation, never waits
  // A flyout's new anchor, in its parent's client coordinates; it is placed
  // again. Nothing for other windows.
  void SetAnchor(const Rectangle& anchor);
  // Drags data out of the window's native content from the pointer. Errors:
  // "zemi: window has been destroyed", "zemi: a data drag requires native
  // UI", "zemi: a native data drag is already active", "zemi: a data drag
  // needs non-reserved representations", "zemi: no supported drag
  // operation". The outcome reaches options.Done once, later. A preview
  // outside 1..4096 pixels a side stops the program.
  base::Status StartDataDrag(const transfer::Data& data, const transfer::DragOptions& options);
  // Ends this window's drag, if the active one is its: cancelled, escaped.
  void CancelDataDrag();

  // ---- Events ----
  Remover OnClose(std::function<void(CloseEvent&)> fn) { return onClose.add(std::move(fn)); }
  Remover OnClosed(std::function<void()> fn) { return onClosed.add(std::move(fn)); }
  Remover OnFocus(std::function<void()> fn) { return onFocus.add(std::move(fn)); }
  Remover OnBlur(std::function<void()> fn) { return onBlur.add(std::move(fn)); }
  Remover OnShow(std::function<void()> fn) { return onShow.add(std::move(fn)); }
  Remover OnHide(std::function<void()> fn) { return onHide.add(std::move(fn)); }
  Remover OnReadyToShow(std::function<void()> fn) { return onReadyToShow.add(std::move(fn)); }
  Remover OnResize(std::function<void()> fn) { return onResize.add(std::move(fn)); }
  Remover OnFileDrop(std::function<void(FileDropEvent&)> fn) { return onFileDrop.add(std::move(fn)); }
  Remover OnMove(std::function<void()> fn) { return onMove.add(std::move(fn)); }
  Remover OnMaximize(std::function<void()> fn) { return onMaximize.add(std::move(fn)); }
  Remover OnUnmaximize(std::function<void()> fn) { return onUnmaximize.add(std::move(fn)); }
  Remover OnMinimize(std::function<void()> fn) { return onMinimize.add(std::move(fn)); }
  Remover OnRestore(std::function<void()> fn) { return onRestore.add(std::move(fn)); }
  Remover OnEnterFullScreen(std::function<void()> fn) { return onEnterFullScreen.add(std::move(fn)); }
  Remover OnLeaveFullScreen(std::function<void()> fn) { return onLeaveFullScreen.add(std::move(fn)); }

  // ---- The framework's side ----

  listeners<CloseEvent&> onClose;
  listeners<> onClosed, onFocus, onBlur, onShow, onHide, onReadyToShow, onResize, onMove, onMaximize,
      onUnmaximize, onMinimize, onRestore, onEnterFullScreen, onLeaveFullScreen;
  listeners<FileDropEvent&> onFileDrop;
  listeners<TitleEvent&> onPageTitleUpdated;
  listeners<NavigateEvent&> onWillNavigate;
  listeners<const std::string&> onDidNavigate, onRenderGone;
  listeners<> onDOMReady, onDidFinishLoad;
  listeners<const LoadError&> onDidFailLoad;
  listeners<platform::Color, bool> onThemeColorChanged;
  listeners<bool> onAudibleChanged;
  listeners<int64_t, int64_t> onCaptureStateChanged;
  // Downloads of the page (downloads.cpp).
  listeners<DownloadEvent&> onWillDownload;
  listeners<const Download&> onDownloadDone;

  // Creates a window on the UI thread (see NewWindow); `native` is the
  // platform's new-window request this window answers, else 0.
  static std::shared_ptr<Window> newWindow(std::optional<Background> background,
                                           std::optional<Background> tint, platform::Handle native,
                                           const WindowOptions& options, const flyoutRequest* flyout = nullptr);
  // A window that was never created: destroyed, every operation does nothing.
  static std::shared_ptr<Window> bare();

  // The contract's options for this window; keeps the user scripts.
  std::shared_ptr<platform::WindowOptions> platformOptions(const WindowOptions& options);

  // UI thread.
  void settleShow();
  void show();
  void showInactive();
  void hide();
  bool close();  // true when the window closed
  void destroy();
  void closed();
  bool shouldClose();
  void filesDropped(const std::vector<std::string>& paths, double x, double y);
  std::optional<platform::Color> backgroundColor() const;
  std::optional<platform::Color> vibrancyTintColor() const;
  void reapplyBackgrounds();
  // The native title: the window's, behind "*" while its document is edited.
  void showTitle(platform::Window& n) const;

  // Runs `step` on the UI thread with the native window, after settleShow;
  // nothing without one (`do` of the operations).
  void run(const std::function<void(platform::Window&)>& step);
  // The same for a getter: the zero value without a native window.
  template <typename T>
  T get(const std::function<T(platform::Window&)>& step);

  std::shared_ptr<platform::Window> native() const { return native_; }
  const std::string& secret() const { return secret_; }
  const std::vector<platform::UserScript>& userScripts() const { return userScripts_; }
  bool hiddenTitleBar() const { return hiddenTitleBar_; }

  // ---- Page side (window_page.cpp, window_outbox.cpp) ----

  // Trust of the address for this window's page.
  bool isTrusted(const std::string& address) const;
  bool trusted() const { return trusted_.load(); }
  bool untrusted() const { return untrusted_; }
  void loadHTML(const std::string& html, const std::string& baseURL);
  base::Status loadPage(const std::string& blob, const std::string& address);
  void setThemeColor(platform::Color color, bool present);

  // Queues one message for the page load it was made for; `hold` keeps it
  // until the page's DOM is ready. A window that shows native content
  // queues nothing. Any thread.
  void enqueue(bool hold, message m) { out_.enqueue(hold, std::move(m)); }
  // Queues a message for the current page.
  void enqueue(bool hold, std::string head, std::string value, std::string tail) {
    out_.enqueue(hold, std::move(head), std::move(value), std::move(tail));
  }
  // Queues a page event for the current page, held until its DOM is ready;
  // a payload that cannot be encoded is dropped.
  void queueEvent(const std::string& name, const base::json::Value& payload);
  void flush() { out_.flush(); }  // UI thread
  // The page's DOM is ready: held messages go out, then the listeners.
  void domReady();
  void resetPage();
  zemi::pageContext pageContext() const;
  uint64_t generation() const { return out_.generation(); }
  // Runs the script in the page and answers its JSON value ("" for
  // undefined), or an error.
  base::Result<std::string> eval(const base::task::Context& ctx, const std::string& script);

  // ---- Streams of bound methods (service binding; window_channels.cpp) ----

  // Makes the stream record of a call for the page's channel id and
  // registers it while `call` is still the current page context.
  std::shared_ptr<zemi::channel> newChannel(const zemi::pageContext& call, const base::task::Context& ctx,
                                            std::function<void()> cancel, int64_t id, const std::string& token);
  // The registered stream of that id whose token is equal, else none.
  std::shared_ptr<zemi::channel> channel(int64_t id, const std::string& token);
  // The page closed a stream, maybe before its call registered it.
  void pageClosedChannel(int64_t id, const std::string& token);
  // Drops the record from the registered streams if it is still there.
  void forgetChannel(const zemi::channel& record);
  static constexpr size_t maxClosedEarly = 1024;
  // Guarded by mu_; both emptied when the page context is replaced.
  std::map<int64_t, std::shared_ptr<zemi::channel>> channels;
  std::map<int64_t, std::string> closedEarly;

  // The page's context-menu listeners; while there are none the bridge
  // keeps nothing of what the page reports under the pointer.
  listeners<ContextMenuEvent&> onContextMenu;
  // The context menu shown last, kept so that its items answer their
  // clicks until the next one replaces it. UI thread.
  std::shared_ptr<zemi::Menu> shownContextMenu;

  // The platform's callbacks, dispatched by windowHandler.
  bool willNavigate(const platform::Navigation& navigation);
  void navigationCommitted(const std::string& url);
  void loadFinished();
  void loadFailed(const std::string& url, int64_t code, const std::string& description);
  void titleChanged(const std::string& title);
  std::shared_ptr<platform::Window> newWindowRequested(const platform::NewWindowRequest& request);
  void closedByPage();
  void audibleChanged(bool audible);
  void captureStateChanged(int64_t kind, int64_t state);
  void focused();
  void blurred();
  void menuItemClicked(int64_t id);

  // ---- Saved window state (windowstate.cpp) ----
  // initState runs once the native window exists; stateChanged on every
  // move, resize and change of state; closeState when the window is about
  // to close or be destroyed.
  void initState(const platform::WindowOptions& options);
  void stateChanged();
  void captureState();
  void closeState();
  // UI thread; from the first change until closeState.
  std::shared_ptr<oneShotTimer> stateTimer_;

  // ---- The web view's questions (page_hooks.cpp) ----
  platform::AuthResponse authRequested(const platform::AuthRequest& request);
  bool certificateError(const platform::CertificateError& error);
  bool handlesCertificateErrors();
  bool permissionRequested(const std::vector<std::string>& permissions, const std::string& origin);

  // ---- Fitting and flyouts (fit.cpp, flyout.cpp); UI thread ----
  std::optional<fitContent> fit;            // fitting to the content's size
  std::optional<platform::Flyout> flyout;   // set at creation for a flyout only
  platform::Size flyoutSize;                // the flyout's requested size

  // ---- Page bridge scripts (window_scripts.cpp) ----
  pageScriptState scripts;  // UI thread
  bool showsContent() const { return content_; }
  const std::string& preloadScript() const { return preload_; }
  bool preloadAllFrames() const { return preloadAllFrames_; }
  // Keeps the user scripts and hands them to the native page. UI thread.
  void setUserScripts(std::vector<platform::UserScript> userScripts);

  // ---- Native content (content.cpp) ----

  // Asks the content to redraw soon; requests made before the UI thread
  // gets to them count once. Nothing for a web-page window. Any thread.
  void Invalidate();
  // Runs the step on the UI thread, then tells the content it changed. Any
  // thread, without waiting.
  void Update(std::function<void()> step);
  // UI thread.
  void attachContent(const std::shared_ptr<zemi::Content>& content);
  void contentChanged();
  bool surfaceEvent(const platform::SurfaceEvent& event);
  // The connection to the content: none until attached and after close.
  std::shared_ptr<surface::Conn> conn() const { return conn_; }
  bool framing() const { return framing_; }

  // ---- Hosted web views (webview.cpp) ----

  // A web view inside this window's native content. Errors: the colour
  // parser's, "zemi: web views go in windows showing native UI
  // (WindowOptions.Content)", "zemi: window has been destroyed", "zemi:
  // cannot create a web view: %w". Any thread.
  base::Result<std::shared_ptr<zemi::WebView>> NewWebView(const WebViewOptions& options);
  // For a hosted web view: the window that hosts it, and its handle. Fixed
  // once published.
  std::shared_ptr<Window> host() const { return host_; }
  std::shared_ptr<zemi::WebView> webView() const { return webView_.lock(); }
  // UI thread.
  void placeWebViews(const std::vector<platform::WebViewPlacement>& placements);
  void destroyWebView();
  void destroyWebViews();

  // activeWindow
  bool hasNative() const override { return native_ != nullptr; }
  bool keepActive() const override { return keepActive_; }
  bool isPanel() const override { return panel_; }
  bool focusKnown() const override { return focusKnown_; }
  bool isFlyout() const override { return flyout.has_value(); }
  const activeWindow* parentWindow() const override { return parent_.get(); }
  void showActive(bool active) override;

 private:
  friend class zemi::Page;
  friend class zemi::WebView;
  friend std::vector<std::shared_ptr<Window>> pageWindows();
  Window();

  bool deliverSurfaceEvent(const platform::SurfaceEvent& event);
  std::shared_ptr<surface::Conn> makeConn();
  static base::Result<std::shared_ptr<zemi::WebView>> newWebView(const std::shared_ptr<Window>& host,
                                                                const WebViewOptions& options,
                                                                std::optional<Background> background);

  evalHost evalTarget();

  // Fixed once published.
  int64_t id_ = 0;
  std::shared_ptr<Window> parent_;
  bool panel_ = false;
  std::string secret_;
  std::vector<std::string> trustedOrigins_;
  bool untrusted_ = false;

  std::atomic<bool> destroyed_{false};
  std::atomic<bool> trusted_{false};
  bool content_ = false;  // shows native content
  std::atomic<bool> invalidating_{false};  // a redraw is posted
  std::shared_ptr<Window> host_;  // a hosted web view's host
  std::weak_ptr<zemi::WebView> webView_;  // the program holds the handle

  // UI thread.
  std::shared_ptr<platform::Window> native_;
  zemi::Page pg_{this};
  bool focusKnown_ = false;
  bool keepActive_ = false;
  bool devTools_ = false;
  std::vector<platform::UserScript> userScripts_;
  std::string preload_;
  bool preloadAllFrames_ = false;
  bool readyShow_ = false;
  bool showLater_ = false;
  std::optional<Background> background_, vibrancyTint_;
  bool hiddenTitleBar_ = false;
  std::shared_ptr<zemi::Menu> menu_;
  std::string title_, representedFile_;
  bool documentEdited_ = false;
  std::string stateKey_;
  std::string origin_;
  std::shared_ptr<htmlDocument> html_;  // the text LoadHTML showed last
  platform::Color themeColor_;
  bool hasThemeColor_ = false, themeColorPending_ = false;
  bool audible_ = false;
  platform::CaptureState capture_[3] = {0, 0, 0};
  Session* session_ = nullptr;  // attached for this window
  std::shared_ptr<surface::Conn> conn_;
  std::shared_ptr<zemi::Content> contentObject_;  // kept until the window closes
  bool framing_ = false;  // a frame of the content is being handled
  std::shared_ptr<zemi::Menu> shownContentMenu_;  // answers its clicks until the next
  // The hosted web views' windows; guarded by the window-list lock.
  std::vector<std::shared_ptr<Window>> webViews_;

  // Guards the open handler, the page hooks and the page context.
  mutable std::mutex mu_;
  WindowOpenHandler openHandler_;
  AuthHandler authHandler_;
  CertificateErrorHandler certificateHandler_;
  PermissionHandler permissionHandler_;
  zemi::pageContext pageCtx_;
  std::function<void()> pageCancel_;

  // Messages to the page; see outbox.h.
  zemi::outbox out_;
};

// Creates a window from `options` and shows it unless Hidden is set. On
// the UI thread before the application is ready it stops the program;
// elsewhere it waits for readiness. After the main loop has stopped it
// answers a window that is already destroyed. A colour option the parser
// rejects stops the program.
std::shared_ptr<Window> NewWindow(const WindowOptions& options);
// The creation behind NewWindow; `name` is the public operation's, for its
// fatal stop; `flyout` makes a flyout (none: an ordinary window). A flyout
// anchored to a tray that is gone stops the program.
std::shared_ptr<Window> createWindow(const char* name, std::optional<Background> background,
                                     std::optional<Background> tint, const flyoutRequest* flyout,
                                     const WindowOptions& options);
// The open windows in creation order, and the focused one.
std::vector<std::shared_ptr<Window>> Windows();
std::shared_ptr<Window> FocusedWindow();

// The window-list lock and the next window id taken under it. The lock
// guards the open windows, the focused window, the id counter and every
// window's hosted web views; no backend call and no listener runs under it.
std::mutex& windowListLock();
int64_t nextWindowID();
// A new window secret: 26 characters of base 32 from 128 random bits.
std::string newWindowSecret();
// The backend's callbacks of one window, holding it weakly.
std::shared_ptr<platform::WindowHandler> newWindowHandler(const std::shared_ptr<Window>& w);

// Fills the application's hooks with the window layer's steps.
void installWindowHooks(struct hooks& hook);

// The message texts shared by the window layer.
extern const char kContentNotPage[];   // "zemi: the window shows Content, not a web page"
extern const char kWindowDestroyed[];  // "zemi: window has been destroyed"

// ---- Implementation of the templates ----

template <typename T>
base::Result<T> EvalAs(Page* page, const std::string& script) {
  if (!page) return base::Error(kContentNotPage);
  base::Result<std::string> text = page->window()->eval(base::task::Context::Background(), script);
  if (!text.ok()) return text.error();
  if (text->empty()) return T{};
  T out{};
  if (base::Status read = readEvalResult(*text, out); !read.ok()) return read.error();
  return out;
}

template <typename T>
T Window::get(const std::function<T(platform::Window&)>& step) {
  T out{};
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] {
    self->settleShow();
    if (self->native_) out = step(*self->native_);
  });
  return out;
}

}  // namespace zemi
