#pragma once
// Native top-level windows: the record of each window and what the
// backend asks of it. The application object (backend.h) keeps every
// window in its `windows` table and hands their messages here.
//
// A window is created hidden and shows a page or a native surface; its
// geometry crosses the contract in DIP and the system in pixels
// (pure/dipspace.h). It leaves `windows` when the system destroys it, and
// drops its handler once it has reported Closed.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/pure/captions.h"
#include "zemi/internal/windows/pure/dipspace.h"
#include "zemi/internal/windows/pure/placement.h"
#include "zemi/internal/windows/pure/styles.h"
#include "zemi/internal/windows/sys.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct IUnknown;
struct IDCompositionVisual;
struct IDCompositionRectangleClip;

namespace zemi::windows {

class Backend;
struct window;
struct captionBar;  // drawn caption buttons (caption.h)
struct surface;  // a native drawing surface (surface.h)
struct schemeResponse;  // an open custom-scheme response (scheme_response.h)
struct contextNatives;  // the web view's own items of a right-click (context_menu.h)
struct ICoreWebView2ContextMenuRequestedEventArgs;
struct ICoreWebView2;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2BasicAuthenticationRequestedEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2CompositionController;
struct ICoreWebView2CompositionController3;
struct ICoreWebView2Controller;
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ServerCertificateErrorDetectedEventArgs;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct handler;   // a callback object (com.h)
struct webLayer;  // a surface's composition layer for hosted web views (webview_embedded.h)

// A page operation waiting for the web view: `run` once it is ready, or
// `fail` (when present) with the reason it never will be.
struct pendingCall {
  std::function<void()> run;
  std::function<void(const base::Error&)> fail;
};

// The answer to one DevTools-protocol call: the result's JSON text, or why
// there is none.
using devtoolsDone = std::function<void(base::Result<std::string>)>;

// A chord of the window's menu accelerators: a virtual key and the
// modifiers held (Windows key 1, Ctrl 2, Alt 4, Shift 8).
struct accelKey {
  std::uint32_t vk = 0;
  std::uint8_t mods = 0;
  auto operator<=>(const accelKey&) const = default;
};

// NewWindow of the backend: a hidden native window for the options.
base::Result<std::shared_ptr<platform::Window>> newWindow(Backend& b, std::shared_ptr<platform::WindowOptions> options,
                                                          std::shared_ptr<platform::WindowHandler> handler);
// A message of a window in `windows`; what the window leaves goes to
// DefWindowProcW.
LRESULT windowMessage(Backend& b, const std::shared_ptr<window>& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Destroys every window of the backend (the backend itself goes).
void destroyAllWindows(Backend& b);
// RestoreWindowState of the backend: true when the saved pixel bounds fit
// the present displays, with the options changed to use them.
bool restoreWindowState(Backend& b, std::shared_ptr<platform::WindowOptions> options, const platform::Rect& saved);

// The timer of a window with an input region that follows the cursor.
inline constexpr UINT_PTR cursorPollTimer = 5;
// Set by the first SetInputRegion; until then no window follows the cursor.
// The window procedure runs them: followCursor on cursorPollTimer,
// pollCursor (with the new visibility) as the window shows or hides.
extern void (*followCursorHook)(window& w);
extern void (*pollCursorHook)(window& w, bool visible);
// Whether any mouse button is down now.
bool buttonsHeld();
// Flashes the window's caption and taskbar button with FlashWindowEx's flags.
void flashWindow(HWND hwnd, DWORD flags);

// The monitor nearest to a pixel point.
HMONITOR monitorAt(std::int64_t x, std::int64_t y);
// A monitor's own DPI, else the system's.
int monitorDPI(HMONITOR monitor);
// Window text as the system keeps it, up to its first NUL.
std::string utf16Decode(const wchar_t* units, size_t count);

// A window shows a page or native content; a web view hosted in another
// window's surface is a window too, with `hostedView` set and no window
// handle.
struct window : platform::Window,
                platform::WebView,
                platform::WindowStateWindow,
                platform::InputRegionWindow,
                std::enable_shared_from_this<window> {
  window(Backend& backend, std::shared_ptr<platform::WindowOptions> options,
         std::shared_ptr<platform::WindowHandler> handler);
  ~window() override;

  // ---- links
  Backend& b;
  std::shared_ptr<platform::WindowHandler> h;  // dropped once Closed is reported
  const std::shared_ptr<platform::WindowOptions> opts;
  HWND hwnd = nullptr;
  std::weak_ptr<window> parent;  // the owner, when the options named a live window of this backend

  // ---- life
  bool closed = false;      // set by cleanup
  bool destroying = false;  // set by destroy

  // ---- geometry (limits in DIP; 0 or less: none)
  std::int64_t minW = 0, minH = 0, maxW = 0, maxH = 0;
  const RECT* placing = nullptr;  // the rectangle place is applying
  pure::windowState state = pure::windowState::normal;
  bool showMaximized = false;  // maximise when next shown
  bool fullScreen = false, reframing = false;
  struct {
    LONG_PTR style = 0, exStyle = 0;
    WINDOWPLACEMENT placement{};
  } saved;  // what leaving full screen puts back

  // ---- style
  bool movable = false, closable = false, frameless = false, hiddenTitleBar = false, noRedirect = false;

  // ---- native surface (surface.h): made for a window with the Surface option
  std::unique_ptr<struct surface> surface;
  std::vector<std::shared_ptr<window>> webViews;  // hosted in that surface, in creation order
  bool hidden = true;                             // the host window is hidden

  // ---- a web view hosted in another window's surface (webview_embedded.cpp)
  bool hostedView = false;                         // shown in another window's surface
  std::weak_ptr<window> host;                      // that window: it may go while we stay
  // The host while it is open and has its surface; none once it closed or went.
  std::shared_ptr<window> openHost() const;
  ICoreWebView2CompositionController* comp = nullptr;
  ICoreWebView2CompositionController3* comp3 = nullptr;  // for drops; null when the runtime lacks it
  IUnknown* uia = nullptr;                         // the page's automation provider, asked once
  IDCompositionVisual* clipVis = nullptr;          // in the layer's root while placed
  IDCompositionVisual* webVis = nullptr;           // the runtime draws here: the clip visual's child
  IDCompositionRectangleClip* corners = nullptr;   // on the web visual while corners are round
  platform::WebViewPlacement placement;            // the last one, covers dropped
  float pageAt[2] = {0, 0};                        // the page's origin, client px of the surface
  float pageScale[2] = {1, 1};
  bool shown = false;    // listed by the last placement
  bool focused = false;  // the page has keyboard focus
  HCURSOR cursor = nullptr;  // the last one the page asked for

  // ---- appearance
  double opacity = 1;
  HBRUSH bgBrush = nullptr;
  std::optional<platform::Color> bg;
  std::string vibrancy;
  pure::margins glass;
  bool shadow = false;
  HICON icons[2] = {nullptr, nullptr};
  std::string buttonsTheme;  // "dark", "light", else the application's theme
  std::shared_ptr<captionBar> caption;  // the drawn caption buttons of a hidden title bar
  HWND topEdge = nullptr;               // the top resize strip of a drawn frame

  // ---- flyouts and click-through (flyout.cpp, input_region.cpp)
  std::optional<platform::Flyout> flyout;  // the last placement asked for
  platform::Size flyoutSize;               // and its size, DIP
  bool flyoutLeft = false;  // drawn inactive: the user left its flyout for an unrelated window
  bool ignoreMouse = false;                                // the whole window lets the mouse through
  std::optional<std::vector<platform::Rect>> inputRegion;  // DIP of the client area; none: no region
  bool through = false;                                    // WS_EX_TRANSPARENT is set now

  // ---- menus and taskbar
  std::shared_ptr<platform::Menu> menu;  // the menu installed (the application menu or its own)
  HMENU hmenu = nullptr;                 // its built bar; null for none
  int owner = 0;                         // owner number of that bar
  bool ownMenu = false;                  // SetMenu gave the window a menu of its own
  bool autoHideMenu = false, revealed = false, inMenu = false;
  struct {
    HMENU popup = nullptr;  // the keyboard popup of the bar while it tracks
    WPARAM key = 0;         // the character it was opened with
  } menuKey;
  bool skipTaskbar = false;
  struct {
    std::string state;  // "normal", "indeterminate", "paused", "error"; else none
    double value = 0;   // a fraction from 0 to 1
  } progress;
  std::map<accelKey, std::uint16_t> accels;  // chord to command id of the installed menu

  // ---- web view (webview_host.cpp and the page operations)
  ICoreWebView2Controller* controller = nullptr;  // null until set-up
  ICoreWebView2* webview = nullptr;
  ICoreWebView2Settings* settings = nullptr;
  bool ready = false;                                 // set up, held cookie requests done, queue run
  std::vector<pendingCall> pending;                   // operations waiting for readiness, in arrival order
  std::optional<base::Error> webViewErr;              // the final creation failure
  int webViewFails = 0;                               // failed creation attempts so far
  bool creating = false;                              // a creation attempt is in flight
  std::vector<std::string> scriptIDs;                 // document scripts of the current generation
  int scriptGen = 0;                                  // bumped by every SetUserScripts
  std::set<std::shared_ptr<schemeResponse>> schemes;  // open custom-scheme responses
  // Asked first about every intercepted request; true: it answered the
  // request itself.
  std::function<bool(ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceRequest*,
                     const std::string&, std::int32_t)>
      contentFilter;
  bool filtersAll = false;           // the catch-all request filter is in place
  std::string hidingScript;          // added to every frame of every document when set
  std::string navigating;            // address of the last navigation allowed to start
  std::string committedOrigin;       // origin of the page last committed; only its messages count
  bool reloadAdopted = false;        // reload once the current navigation completes
  std::vector<std::string> dropped;  // files the page posted with its last message
  std::string programmatic;          // served address of the program's own navigation yet to start; empty: none
  bool loading = false;              // a navigation is in progress
  double zoom = 1;
  bool muted = false;                                  // requested audio mute state
  std::chrono::steady_clock::time_point mutePut{};     // last change of mute applied; zero: none pending
  bool devTools = false;                       // the developer tools were opened once
  std::map<std::string, std::string> htmlFor;  // documents served for exact served addresses
  bool htmlNext = false;                       // the next navigation is the one LoadHTML started
  std::map<int, devtoolsDone> calls;           // pending DevTools-protocol callbacks by call number
  int nextCall = 0;                            // last call number handed out
  // ---- end of web view

  // ---- web view host (webview_host.cpp)
  // Starts controller creation (unless closed, failed or already creating).
  void createWebView();
  // Counts a failed attempt; arms the retry timer or fails for good.
  void creationFailed(HRESULT code);
  // Configures a created controller (the window holds a reference).
  void setUp(ICoreWebView2Controller* created);
  // Marks the web view ready and runs the queued operations.
  void becomeReady();
  // Runs `run` now when ready, queues it until then, or calls `fail`.
  void withWebViewOr(std::function<void()> run, std::function<void(const base::Error&)> fail);
  // Fails every cookie request, open response and queued operation.
  void failPending(const base::Error& err);
  // The final creation failure: kept, logged once, and every waiter fails.
  void webViewFailed(const base::Error& err);
  // Intercepts requests matching pattern, of every resource kind.
  void addFilter(const std::string& pattern);
  // Fits the controller to the client area.
  void resizeWebView();
  // Adds the document scripts of the current generation.
  void addUserScripts();
  void addDocumentScript(const std::string& script);
  // Registers every event handler of a set-up web view, and its request filters.
  void registerEvents();
  // One DevTools-protocol call; `done` (when given) gets its answer.
  void devtools(const std::string& method, const std::string& params, devtoolsDone done);
  // AcceleratorKeyPressed of the controller: menu accelerators pressed in the page.
  void acceleratorKeyPressed(ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  // The command of a chord pressed in the page, when the window's menu takes it.
  std::optional<std::uint16_t> pageAccelerator(std::uint32_t vk, std::uint8_t mods);
  // Fails DevTools callbacks and waiters, then closes and drops the web view.
  void closeWebView();
  // The colour the page shows before it paints its own, now or once the
  // web view is ready.
  void applyWebViewBackground();
  void queueWebViewBackground();

  // ---- hosted web views (webview_embedded.cpp)
  HRESULT createEmbedded(handler* done);
  // The controller to go on with, from the composition controller created.
  ICoreWebView2Controller* setUpEmbedded(ICoreWebView2CompositionController* created);
  void placeEmbedded();
  void roundCorners(webLayer& layer, float width, float height, float topLeft, float topRight,
                    float bottomRight, float bottomLeft);
  POINT toPage(LONG x, LONG y) const;
  POINT pagePoint(POINT screen);
  IUnknown* automationProvider();
  void tabOut(bool backward);
  void closeEmbedded();
  void closeWebViews();
  // The page's keys it has no use for reach the host's content (webview_keys.cpp).
  void forwardUnhandledKeys();
  void bindingCalled(ICoreWebView2* sender, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args);

  // ---- the web view's events, registered by setUp in this order, and
  // what set-up asks of the page operations (with the page operations)
  void navigationStarting(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args);
  void contentLoading(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args);
  void navigationCompleted(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args);
  void documentTitleChanged(ICoreWebView2* sender);
  void webMessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
  void newWindowRequested(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);
  void permissionRequested(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args);
  void basicAuthenticationRequested(ICoreWebView2* sender, ICoreWebView2BasicAuthenticationRequestedEventArgs* args);
  void serverCertificateErrorDetected(ICoreWebView2* sender,
                                      ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);
  void downloadStarting(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args);
  void audibleChanged(ICoreWebView2* sender);
  void mutedChanged(ICoreWebView2* sender);
  void windowCloseRequested(ICoreWebView2* sender);
  void processFailed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);
  void resourceRequested(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args);

  // ---- the web view's context menu (context_menu.cpp)
  // Registers the right-click handler; a runtime without it keeps its own menu.
  void addContextMenuHandler();
  // One right-click, inside the web view's event: asks the window's handler
  // and, for an answer with a menu, queues the menu's showing.
  void contextMenuRequested(ICoreWebView2ContextMenuRequestedEventArgs* args);
  // Shows `menu` at (x, y), DIP from the web view's corner, and runs the
  // pick; `done` lets the web view go on before a framework command runs.
  void showContextMenu(const std::shared_ptr<platform::Menu>& menu, contextNatives& natives, double x, double y,
                       ICoreWebView2ContextMenuRequestedEventArgs* args, const std::function<void()>& done);
  // What was clicked, and whether that is known in full.
  std::pair<platform::ContextMenuTarget, bool> contextMenuTarget(
      ICoreWebView2ContextMenuRequestedEventArgs* args);
  // The options' user agent and suffix, applied once at set-up.
  void setUpUserAgent();

  // ---- creation, messages and closing (window.cpp)
  base::Status create();
  LRESULT message(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  void place(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, UINT flags);
  // The outer size of a client area at `dpi`.
  platform::Size outerSize(std::int64_t width, std::int64_t height, int dpi);
  void addFrame(RECT& r, bool menu, int dpi);
  void fitContent(std::int64_t outerWidth, std::int64_t outerHeight, std::int64_t width, std::int64_t height,
                  std::optional<platform::Point> origin);
  void sized(WPARAM type);
  // Show and ShowInactive: uncloaks a drawn surface of a hidden window; true when it did.
  bool revealSurface();
  int frameBorder();
  pure::frameKind frame();
  void destroy();
  void cleanup();
  void layoutControls();

  bool isFlyout() const { return opts->Flyout.has_value(); }
  bool drawnFrame() const { return frameless || hiddenTitleBar; }
  bool focusableFlyout() const { return isFlyout() && opts->Flyout->Focusable; }

  // ---- flyouts (flyout.cpp)
  // The flyout's own messages, first of all its messages; handled says
  // whether it answered.
  LRESULT flyoutMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  // What flyouts and click-through regions take of any window's messages
  // before the rest of the procedure: the flyout's own messages, the owner
  // side of a focusable flyout, and the cursor's timer and hooks.
  LRESULT flyoutAndRegionMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  // Closes an open, shown flyout when its handler agrees.
  void dismissFlyout();
  // Draws the flyout's owners inactive once: the user left it for
  // `activated` (null: a window of no window of this backend).
  void ownersInactive(const std::shared_ptr<window>& activated);
  // A focusable flyout owned by this window, directly or through others,
  // is shown and has no modal window open over it.
  bool ownsFocusableFlyout();
  // A modal window of this backend is open with this one as its parent.
  bool hasOpenModal();
  // ---- click-through (input_region.cpp)
  void pollCursor(bool visible);
  void followCursor();

  // ---- operations shared with other parts of the backend (window_ops.cpp)
  void setStyle(LONG_PTR bits, bool on);
  void setExStyle(LONG_PTR bits, bool on);
  bool hasStyle(LONG_PTR bits);
  void updateLayered();
  void extendGlass(bool force);
  bool glassFromBottom();
  void setIcon(HICON icon);
  // The menu bar shows as part of the frame.
  bool menuBarAttached();
  // ---- drawn caption buttons and the top resize strip (caption.cpp)
  std::vector<pure::captionButton> shownButtons();
  bool buttonEnabled(pure::captionButton button);
  // The statement that hands every document the title-bar geometry.
  std::string titleBarScript();
  // Styles or full screen changed what the caption shows.
  void captionChanged();
  void newTopEdge();
  void layoutTopEdge();
  LRESULT topEdgeMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  // Shows the stored skip and progress state on the taskbar button
  // (taskbar.cpp).
  void applyTaskbar();

  // ---- the menu bar (menu_window.cpp)
  // Replaces the bar with one built from `m` (none: no bar).
  void installMenu(std::shared_ptr<platform::Menu> m);
  // Attaches the bar, or detaches it while it cannot show in the frame.
  void attachMenu();
  // The system's keyboard menu loop with an auto-hidden bar shown for it.
  LRESULT revealMenu(WPARAM wParam, LPARAM lParam);
  // The bar's items as a popup under the title bar; key: the Alt letter.
  void popupMenuBar(WPARAM key);
  // Greys the edit-role items of a menu about to open that cannot run.
  void enableEditItems(HMENU opening);
  // The menu messages of the window; handled says whether it answered.
  LRESULT menuMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  // The frame cannot show a bar: frameless, hidden title bar, full screen
  // or without a redirection bitmap.
  bool barNeverAttaches() const { return drawnFrame() || fullScreen || noRedirect; }

  // ---- the drawn menu bar (menu_bar.cpp)
  // The backend draws this window's bar: dark on Windows 10, always on
  // Windows 11, never in high contrast or without a bar in the frame.
  bool drawsMenuBar();
  // The bar's drawing and measuring messages; handled says whether it answered.
  LRESULT menuBarMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  // The bar in window coordinates; none when the system cannot say.
  std::optional<RECT> menuBarRect();
  void coverMenuLine();

  // ---- platform::Window (window_ops.cpp)
  void Blur() override;
  platform::Rect Bounds() override;
  void Center() override;
  void Close() override;
  platform::Rect ContentBounds() override;
  void FlashFrame(bool on) override;
  void Focus() override;
  platform::Handle Handle() override;
  bool HasShadow() override;
  void Hide() override;
  bool IsAlwaysOnTop() override;
  bool IsClosable() override;
  bool IsFocused() override;
  bool IsFullScreen() override;
  bool IsMaximizable() override;
  bool IsMaximized() override;
  bool IsMinimizable() override;
  bool IsMinimized() override;
  bool IsMovable() override;
  bool IsResizable() override;
  bool IsVisible() override;
  void Maximize() override;
  void Minimize() override;
  double Opacity() override;
  void PlaceFlyout(const platform::Flyout& flyout, const platform::Size& size) override;
  void Restore() override;
  void SetActiveAppearance(bool active) override;
  void SetAlwaysOnTop(bool on) override;
  void SetAutoHideMenu(bool on) override;
  void SetBackgroundColor(const platform::Color& color) override;
  void SetBounds(const platform::Rect& bounds) override;
  void SetClosable(bool on) override;
  void SetContentBounds(const platform::Rect& bounds) override;
  void SetContentProtection(bool on) override;
  void SetDocumentEdited(bool edited) override;
  void SetFullScreen(bool on) override;
  void SetHasShadow(bool on) override;
  base::Status SetIcon(const platform::Bytes& png) override;
  void SetIgnoreMouseEvents(bool ignore) override;
  void SetMaximizable(bool on) override;
  void SetMaximumSize(const platform::Size& size) override;
  void SetMenu(std::shared_ptr<platform::Menu> menu) override;
  void SetMinimizable(bool on) override;
  void SetMinimumSize(const platform::Size& size) override;
  void SetMovable(bool on) override;
  void SetOpacity(double opacity) override;
  void SetProgressBar(const std::string& state, double value) override;
  void SetRepresentedFile(const std::string& path) override;
  void SetResizable(bool on) override;
  void SetSkipTaskbar(bool skip) override;
  void SetTitle(const std::string& title) override;
  void SetVibrancy(const std::string& material) override;
  void SetVibrancyTint(std::optional<platform::Color> tint) override;
  void SetVisibleOnAllWorkspaces(bool on) override;
  void SetWindowButtonsTheme(const std::string& theme) override;
  void Show() override;
  void ShowInactive() override;
  void StartDrag() override;
  std::shared_ptr<platform::Surface> Surface() override;
  std::string Title() override;
  platform::TitleBar TitleBar() override;
  void TitleBarDoubleClicked() override;
  void Unmaximize() override;

  // ---- platform::WebView (Close, Focus and SetBackgroundColor serve both)
  void TabInto(bool backward) override;

  // ---- platform::WindowStateWindow
  platform::Rect WindowStateBounds() override;

  // ---- platform::InputRegionWindow (input_region.cpp)
  void SetInputRegion(std::optional<std::vector<platform::Rect>> region) override;

  // ---- platform::Page (window_page.cpp)
  void CallAsyncFunction(const std::string& body,
                         std::function<void(base::Result<std::string>)> done) override;
  bool CanGoBack() override;
  bool CanGoForward() override;
  void CapturePage(std::function<void(base::Result<platform::Bytes>)> done) override;
  platform::CaptureState CaptureState(platform::CaptureKind kind) override;
  void CloseDevTools() override;
  std::vector<std::string> DroppedFiles() override;
  void Eval(const std::string& script) override;
  std::int64_t GPUProcessID() override;
  void GoBack() override;
  void GoForward() override;
  bool IsAudible() override;
  bool IsAudioMuted() override;
  bool IsDevToolsOpened() override;
  bool IsLoading() override;
  void LoadFile(const std::string& path, const std::string& folder) override;
  void LoadHTML(const std::string& html, const std::string& baseURL) override;
  void LoadURL(const std::string& url) override;
  void OpenDevTools() override;
  void PictureInPictureActive(std::function<void(bool)> done) override;
  void Print() override;
  void PrintToPDF(const platform::PDFOptions& options,
                  std::function<void(base::Result<platform::Bytes>)> done) override;
  std::int64_t ProcessID() override;
  void Reload(bool ignoreCache) override;
  bool RestoreSessionState(const platform::Bytes& state) override;
  platform::Bytes SessionState() override;
  void SetAudioMuted(bool muted) override;
  void SetCaptureState(platform::CaptureKind kind, platform::CaptureState state) override;
  void SetContentRules(const std::vector<std::shared_ptr<platform::ContentRules>>& rules) override;
  void SetUserAgent(const std::string& userAgent) override;
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override;
  void SetZoom(double factor) override;
  void StopLoading() override;
  void TogglePictureInPicture() override;
  std::string URL() override;
  std::string UserAgent() override;
  platform::Handle WebViewHandle() override;
  double Zoom() override;

 private:
  void placeInitially();
  LRESULT frameCalcSize(WPARAM wParam, LPARAM lParam);
  void maximizeInWorkArea(WINDOWPOS& pos);
  void fitWorkArea();
  void plainCaption();
  void minMaxInfo(MINMAXINFO& info);
};

}  // namespace zemi::windows
