#pragma once
// The interfaces of the platform contract: what a backend offers the
// framework (Backend and the services it hands out, windows, pages, web
// views, surfaces) and the callbacks the backend makes into the framework
// (AppHandler, WindowHandler). Operations are declared in alphabetical
// order, which is their slot order. The C++ form and the thread rules are
// stated once in platform.h.

#include "zemi/internal/platform/records.h"
#include "zemi/internal/platform/surface.h"
#include "zemi/transfer/transfer.h"

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zemi::platform {

class AppController;
class AppHandler;
class Clipboard;
class Dialogs;
class FileWatch;
class Network;
class NowPlaying;
class Power;
class Screen;
class Secrets;
class Shell;
class Surface;
class Theme;
class TrayHandler;
class WindowHandler;

// Done functions: called exactly once, on the UI thread.
using DoneFunc = std::function<void(base::Status)>;
// The cookies of a listing with its outcome: on a failure midway, those
// read before it come with the error.
using CookiesFunc = std::function<void(std::vector<Cookie>, base::Status)>;
// A release function of Power; empty when the platform refused.
using Release = std::function<void()>;

// Content-blocking rules compiled by CompileContentRules; opaque to the
// framework.
class ContentRules {
 public:
  virtual ~ContentRules() = default;
};

// ---- Backend --------------------------------------------------------------

// The backend's application object. UI thread only, except Signal, Wake and
// IsMainThread, which any thread may call.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual std::shared_ptr<AppController> App() = 0;  // the same object every time
  virtual base::Result<std::vector<Application>> Applications() = 0;
  virtual std::shared_ptr<platform::Clipboard> Clipboard() = 0;
  virtual std::shared_ptr<platform::Dialogs> Dialogs() = 0;
  // Prepares the backend and keeps the handler for every callback; once,
  // before Run.
  virtual base::Status Init(std::shared_ptr<AppHandler> handler, const AppOptions& options) = 0;
  virtual bool IsMainThread() = 0;  // any thread
  virtual std::string Name() = 0;
  virtual std::shared_ptr<platform::Network> Network() = 0;
  // Notices arrive on a background thread of the watch.
  virtual base::Result<std::shared_ptr<FileWatch>> NewFileWatch(
      std::function<void(const FileWatchNotice&)> notice) = 0;
  virtual base::Result<std::shared_ptr<Tray>> NewTray(std::shared_ptr<TrayHandler> handler) = 0;
  virtual base::Result<std::shared_ptr<Window>> NewWindow(std::shared_ptr<WindowOptions> options,
                                                          std::shared_ptr<WindowHandler> handler) = 0;
  virtual bool NotificationsSupported() = 0;
  virtual std::shared_ptr<platform::NowPlaying> NowPlaying() = 0;
  // At the point in the window's client coordinates when both are given,
  // else at the pointer; returns when the menu closes.
  virtual void PopupMenu(std::shared_ptr<Menu> menu, std::shared_ptr<Window> window,
                         std::optional<Point> point) = 0;
  virtual std::shared_ptr<platform::Power> Power() = 0;
  // Makes Run return as soon as the loop next runs.
  virtual void Quit() = 0;
  virtual base::Status RegisterHotkey(std::int64_t id, const std::string& accelerator) = 0;
  virtual void RemoveAllNotifications() = 0;
  virtual void RemoveNotification(const std::string& id) = 0;
  virtual base::Status ReplaceFile(const std::string& target, const std::string& replacement) = 0;
  // Runs the loop until Quit; delivers Ready of AppHandler first.
  virtual base::Status Run() = 0;
  virtual std::shared_ptr<platform::Screen> Screen() = 0;
  virtual std::shared_ptr<platform::Secrets> Secrets() = 0;
  virtual void SetApplicationMenu(std::shared_ptr<Menu> menu) = 0;
  virtual std::shared_ptr<platform::Shell> Shell() = 0;
  virtual void ShowNotification(std::shared_ptr<Notification> notification, DoneFunc done) = 0;
  // Asks for one Dispatch on the UI thread soon; signals before the
  // dispatch may merge. Any thread; one made before Init may be lost.
  virtual void Signal() = 0;
  // Inside a callback or task: waits a bounded time for something to
  // handle, handles everything pending, and returns; a quit met on the way
  // is kept for the outer loop.
  virtual void Step() = 0;
  virtual std::shared_ptr<platform::Theme> Theme() = 0;
  virtual void UnregisterHotkey(std::int64_t id) = 0;
  virtual void UpdateMenuItem(std::shared_ptr<MenuItem> item) = 0;
  // Makes a waiting Step return soon. Any thread.
  virtual void Wake() = 0;
  virtual bool WebViewAvailable() = 0;
};

// Optional extension of Backend.
class WindowStateBackend {
 public:
  virtual ~WindowStateBackend() = default;
  // When the saved pixel bounds fit the present displays: sets StateBounds,
  // clears Center and answers true; otherwise leaves the options alone.
  virtual bool RestoreWindowState(std::shared_ptr<WindowOptions> options, const Rect& saved) = 0;
};

// Application-level controls. UI thread only.
class AppController {
 public:
  virtual ~AppController() = default;

  virtual void Activate() = 0;
  virtual base::Status AddRecentDocument(const std::string& path) = 0;
  virtual void AllowForeground() = 0;
  virtual std::string Badge() = 0;
  virtual std::int64_t Bounce(bool critical) = 0;
  virtual void CancelBounce(std::int64_t id) = 0;
  virtual void ClearBrowsingData(std::shared_ptr<DataStore> store, SiteData kinds, DoneFunc done) = 0;
  virtual void ClearCookies(std::shared_ptr<DataStore> store, DoneFunc done) = 0;
  virtual base::Status ClearRecentDocuments() = 0;
  virtual void CompileContentRules(
      const std::string& id, const std::string& second, const std::string& rules,
      std::function<void(base::Result<std::shared_ptr<ContentRules>>)> done) = 0;
  virtual void DeleteCookie(std::shared_ptr<DataStore> store, const CookieKey& key, DoneFunc done) = 0;
  virtual void Hide() = 0;
  virtual bool IsActive() = 0;
  virtual bool IsHidden() = 0;
  virtual bool IsURLSchemeRegistered(const std::string& scheme, const std::string& second,
                                     const std::string& name) = 0;
  virtual void ListCookies(std::shared_ptr<DataStore> store, const std::string& url, CookiesFunc done) = 0;
  virtual base::Result<std::shared_ptr<DataStore>> NewDataStore(const DataStoreOptions& options) = 0;
  virtual bool OpenAtLogin(const std::string& name, const std::string& second,
                           const std::vector<std::string>& args) = 0;
  virtual bool OpenedAtLogin() = 0;
  virtual std::optional<PackageInfo> Package() = 0;
  virtual std::vector<std::string> PreferredLanguages() = 0;
  virtual platform::Region Region() = 0;
  virtual base::Status RegisterURLScheme(const std::string& scheme, const std::string& second,
                                         const std::string& displayName) = 0;
  virtual bool SaveLocale(const std::string& locale) = 0;
  virtual std::optional<std::string> SavedLocale() = 0;
  virtual void SetActivationPolicy(const std::string& policy) = 0;
  virtual void SetBadge(const std::string& text) = 0;
  virtual void SetCookie(std::shared_ptr<DataStore> store, const Cookie& cookie, DoneFunc done) = 0;
  virtual base::Status SetDockIcon(const Bytes& png) = 0;
  virtual void SetDockMenu(std::shared_ptr<Menu> menu) = 0;
  virtual base::Status SetJumpList(const JumpList& list) = 0;
  virtual void SetLanguages(const std::vector<std::string>& languages, bool force) = 0;
  virtual base::Status SetOpenAtLogin(bool on, const std::string& name, const std::string& second,
                                      const std::vector<std::string>& args) = 0;
  virtual void ShowAboutPanel(const AboutPanelOptions& options) = 0;
  virtual void Unhide() = 0;
  virtual base::Status UnregisterURLScheme(const std::string& scheme, const std::string& second,
                                           const std::string& name) = 0;
  virtual void WithActivationToken(const std::string& token, std::function<void()> fn) = 0;
};

// The framework's callbacks; the backend calls them on the UI thread.
class AppHandler {
 public:
  virtual ~AppHandler() = default;

  virtual void Activated(bool flag) = 0;
  virtual void DidBecomeActive() = 0;
  virtual void DidResignActive() = 0;
  virtual void Dispatch() = 0;  // drains the main-loop queue
  virtual void DisplaysChanged() = 0;
  virtual void HotkeyPressed(std::int64_t id) = 0;
  virtual void LocaleChanged() = 0;
  virtual void MediaCommand(platform::MediaCommand command, Duration position) = 0;
  virtual void MenuItemClicked(std::int64_t id) = 0;
  virtual void NetworkChanged(const NetworkStatus& status) = 0;
  virtual void NotificationClicked(const std::string& id) = 0;
  virtual void OpenFiles(const std::vector<std::string>& paths) = 0;
  virtual void OpenURLs(const std::vector<std::string>& urls) = 0;
  virtual void PowerEvent(const std::string& name) = 0;
  // True: the application has stopped its work and the loop may end.
  virtual bool QuitRequested() = 0;
  virtual void Ready() = 0;
  virtual void Terminating() = 0;
  virtual void ThemeChanged() = 0;
};

// ---- System services (UI thread only unless said) ----------------------

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  virtual std::vector<std::string> AvailableFormats() = 0;  // the system's names
  virtual void Clear() = 0;
  // Takes content still provided lazily off the clipboard (its released
  // functions run); content made permanent by Flush stays.
  virtual void Close() = 0;
  virtual base::Status Flush() = 0;
  virtual std::vector<transfer::Format> Formats() = 0;
  virtual base::Result<transfer::Data> ReadData(const std::vector<transfer::Format>& wanted) = 0;
  virtual std::string ReadHTML() = 0;
  virtual Bytes ReadImage() = 0;  // PNG, empty when none
  virtual std::string ReadText() = 0;
  // With `concealed` set the representations are produced only when another
  // program asks. `released` (may be empty) runs once the clipboard no
  // longer holds this data; at once for data without formats, which empties
  // the clipboard.
  virtual base::Status WriteData(const transfer::Data& data, bool concealed,
                                 std::function<void()> released) = 0;
  virtual void WriteHTML(const std::string& html) = 0;
  virtual base::Status WriteImage(const Bytes& png) = 0;
  virtual void WriteText(const std::string& text) = 0;
};

// Each dialog is owned by the window (none when absent) and calls its
// function once with the outcome.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual void ShowMessageBox(std::shared_ptr<Window> owner, std::shared_ptr<MessageBoxOptions> options,
                              std::function<void(base::Result<MessageBoxResult>)> done) = 0;
  // An empty list when cancelled; ErrUnsupported when it cannot be shown.
  virtual void ShowOpenDialog(std::shared_ptr<Window> owner, std::shared_ptr<OpenDialogOptions> options,
                              std::function<void(base::Result<std::vector<std::string>>)> done) = 0;
  // An empty path when cancelled.
  virtual void ShowSaveDialog(std::shared_ptr<Window> owner, std::shared_ptr<SaveDialogOptions> options,
                              std::function<void(base::Result<std::string>)> done) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  virtual void Beep() = 0;
  virtual base::Result<Bytes> FileIcon(const std::string& path, std::int64_t size) = 0;
  virtual base::Status OpenApplication(const std::string& pathOrID) = 0;
  virtual base::Status OpenExternal(const std::string& url) = 0;
  virtual base::Status OpenPath(const std::string& path) = 0;
  virtual base::Status PreviewItem(const std::string& path) = 0;
  virtual void ShowItemInFolder(const std::string& path) = 0;
  // Fails rather than delete the item when it cannot go to the bin.
  virtual base::Status TrashItem(const std::string& path) = 0;
  virtual base::Result<Bytes> TypeIcon(const std::string& typeOrExtension, std::int64_t size) = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;

  virtual Point CursorPoint() = 0;
  // Bounds and work areas in device-independent screen coordinates.
  virtual std::vector<Display> Displays() = 0;
};

class Theme {
 public:
  virtual ~Theme() = default;

  virtual platform::FontRendering FontRendering() = 0;
  virtual bool IsDark() = 0;
  virtual platform::Preferences Preferences() = 0;
  // "dark", "light", anything else follows the system.
  virtual void SetSource(const std::string& source) = 0;
  virtual std::string UIFont() = 0;
};

class Power {
 public:
  virtual ~Power() = default;

  virtual Duration IdleTime() = 0;
  virtual Release KeepAwake(bool display, const std::string& reason) = 0;
  virtual Release KeepRunning(const std::string& reason) = 0;
  virtual bool OnBattery() = 0;
  virtual void Watch() = 0;  // starts PowerEvent
};

class Network {
 public:
  virtual ~Network() = default;

  virtual NetworkStatus Status() = 0;  // online when the platform cannot tell
  virtual void Watch() = 0;            // starts NetworkChanged
};

// The system's credential store, keyed by service and account. A missing
// secret is ErrSecretNotFound; deleting one is no error.
class Secrets {
 public:
  virtual ~Secrets() = default;

  virtual base::Status DeleteSecret(const std::string& service, const std::string& account) = 0;
  virtual base::Result<Bytes> Secret(const std::string& service, const std::string& account) = 0;
  virtual base::Status SetSecret(const std::string& service, const std::string& account,
                                 const Bytes& secret) = 0;
};

// A notification-area icon.
class Tray {
 public:
  virtual ~Tray() = default;

  virtual Rect Bounds() = 0;  // zero when unknown
  virtual bool Dark() = 0;
  virtual void Destroy() = 0;
  virtual void PopUpMenu(std::shared_ptr<Menu> menu) = 0;  // absent: the icon's own
  virtual void SetActivatable(bool on) = 0;
  virtual void SetID(const std::string& id) = 0;
  virtual base::Status SetImage(const Bytes& png, bool templateImage) = 0;
  virtual void SetMenu(std::shared_ptr<Menu> menu) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetToolTip(const std::string& tip) = 0;
};

// Implemented by whoever creates a tray icon; called on the UI thread.
class TrayHandler {
 public:
  virtual ~TrayHandler() = default;

  virtual void AppearanceChanged() = 0;
  virtual void Clicked() = 0;
  virtual void RightClicked() = 0;
};

class NowPlaying {
 public:
  virtual ~NowPlaying() = default;

  virtual void Set(std::shared_ptr<NowPlayingInfo> info) = 0;  // absent clears
};

class DataStore {
 public:
  virtual ~DataStore() = default;

  virtual void Close() = 0;
};

// Any thread. Notices go to the function given to NewFileWatch.
class FileWatch {
 public:
  virtual ~FileWatch() = default;

  virtual base::Status Add(const FileWatchTarget& target) = 0;
  virtual void Close() = 0;
  virtual void Remove(std::uint64_t id) = 0;
};

// ---- Pages, windows and web views --------------------------------------

// The page operations that a Window and a hosted WebView share; the
// framework calls them on the UI thread. Asynchronous results arrive once,
// on the UI thread.
class Page {
 public:
  virtual ~Page() = default;

  // Runs `body` as the body of an async function in the page and delivers
  // the string its promise resolved to ("" for any other value), or an
  // error.
  virtual void CallAsyncFunction(const std::string& body,
                                 std::function<void(base::Result<std::string>)> done) = 0;
  virtual bool CanGoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void CapturePage(std::function<void(base::Result<Bytes>)> done) = 0;
  virtual platform::CaptureState CaptureState(CaptureKind kind) = 0;
  virtual void CloseDevTools() = 0;
  virtual std::vector<std::string> DroppedFiles() = 0;  // cleared by the call
  // Runs without waiting; scripts run in the order given, also those given
  // before the page can take them.
  virtual void Eval(const std::string& script) = 0;
  virtual std::int64_t GPUProcessID() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual bool IsAudible() = 0;
  virtual bool IsAudioMuted() = 0;
  virtual bool IsDevToolsOpened() = 0;
  virtual bool IsLoading() = 0;
  virtual void LoadFile(const std::string& path, const std::string& folder) = 0;
  virtual void LoadHTML(const std::string& html, const std::string& baseURL) = 0;
  virtual void LoadURL(const std::string& url) = 0;
  virtual void OpenDevTools() = 0;
  virtual void PictureInPictureActive(std::function<void(bool)> done) = 0;
  virtual void Print() = 0;
  virtual void PrintToPDF(const PDFOptions& options, std::function<void(base::Result<Bytes>)> done) = 0;
  virtual std::int64_t ProcessID() = 0;
  virtual void Reload(bool ignoreCache) = 0;
  virtual bool RestoreSessionState(const Bytes& state) = 0;
  virtual Bytes SessionState() = 0;
  virtual void SetAudioMuted(bool muted) = 0;
  virtual void SetCaptureState(CaptureKind kind, platform::CaptureState state) = 0;
  virtual void SetContentRules(const std::vector<std::shared_ptr<ContentRules>>& rules) = 0;
  virtual void SetUserAgent(const std::string& userAgent) = 0;
  virtual void SetUserScripts(const std::vector<UserScript>& scripts) = 0;
  virtual void SetZoom(double factor) = 0;
  virtual void StopLoading() = 0;
  virtual void TogglePictureInPicture() = 0;
  virtual std::string URL() = 0;
  virtual std::string UserAgent() = 0;
  virtual Handle WebViewHandle() = 0;
  virtual double Zoom() = 0;
};

// A native window with its page or surface. UI thread only.
class Window : public Page {
 public:
  virtual void Blur() = 0;
  virtual Rect Bounds() = 0;  // the outer frame
  virtual void Center() = 0;
  // Destroys the window at once, without asking ShouldClose.
  virtual void Close() = 0;
  virtual Rect ContentBounds() = 0;
  virtual void FlashFrame(bool on) = 0;
  virtual void Focus() = 0;
  virtual platform::Handle Handle() = 0;
  virtual bool HasShadow() = 0;
  virtual void Hide() = 0;
  virtual bool IsAlwaysOnTop() = 0;
  virtual bool IsClosable() = 0;
  virtual bool IsFocused() = 0;
  virtual bool IsFullScreen() = 0;
  virtual bool IsMaximizable() = 0;
  virtual bool IsMaximized() = 0;
  virtual bool IsMinimizable() = 0;
  virtual bool IsMinimized() = 0;
  virtual bool IsMovable() = 0;
  virtual bool IsResizable() = 0;
  virtual bool IsVisible() = 0;
  virtual void Maximize() = 0;  // a hidden window: remembered until shown
  virtual void Minimize() = 0;
  virtual double Opacity() = 0;
  virtual void PlaceFlyout(const platform::Flyout& flyout, const platform::Size& size) = 0;
  virtual void Restore() = 0;
  virtual void SetActiveAppearance(bool active) = 0;
  virtual void SetAlwaysOnTop(bool on) = 0;
  virtual void SetAutoHideMenu(bool on) = 0;
  virtual void SetBackgroundColor(const Color& color) = 0;
  virtual void SetBounds(const Rect& bounds) = 0;
  virtual void SetClosable(bool on) = 0;
  virtual void SetContentBounds(const Rect& bounds) = 0;
  virtual void SetContentProtection(bool on) = 0;
  virtual void SetDocumentEdited(bool edited) = 0;
  virtual void SetFullScreen(bool on) = 0;  // EnteredFullScreen or LeftFullScreen follows
  virtual void SetHasShadow(bool on) = 0;
  virtual base::Status SetIcon(const Bytes& png) = 0;
  virtual void SetIgnoreMouseEvents(bool ignore) = 0;
  virtual void SetMaximizable(bool on) = 0;
  virtual void SetMaximumSize(const platform::Size& size) = 0;
  virtual void SetMenu(std::shared_ptr<Menu> menu) = 0;  // absent: back to the application menu
  virtual void SetMinimizable(bool on) = 0;
  virtual void SetMinimumSize(const platform::Size& size) = 0;
  virtual void SetMovable(bool on) = 0;
  virtual void SetOpacity(double opacity) = 0;
  virtual void SetProgressBar(const std::string& state, double value) = 0;
  virtual void SetRepresentedFile(const std::string& path) = 0;
  virtual void SetResizable(bool on) = 0;
  virtual void SetSkipTaskbar(bool skip) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetVibrancy(const std::string& material) = 0;
  virtual void SetVibrancyTint(std::optional<Color> tint) = 0;
  virtual void SetVisibleOnAllWorkspaces(bool on) = 0;
  virtual void SetWindowButtonsTheme(const std::string& theme) = 0;
  virtual void Show() = 0;
  virtual void ShowInactive() = 0;
  virtual void StartDrag() = 0;
  virtual std::shared_ptr<platform::Surface> Surface() = 0;  // absent without one
  virtual std::string Title() = 0;
  virtual platform::TitleBar TitleBar() = 0;
  virtual void TitleBarDoubleClicked() = 0;
  virtual void Unmaximize() = 0;
};

// Optional extensions of Window.
class WindowStateWindow {
 public:
  virtual ~WindowStateWindow() = default;
  virtual Rect WindowStateBounds() = 0;  // the outer frame in pixels
};
class InputRegionWindow {
 public:
  virtual ~InputRegionWindow() = default;
  // Click-through outside the rectangles (client coordinates); absent ends it.
  virtual void SetInputRegion(std::optional<std::vector<Rect>> region) = 0;
};

// A web view hosted in a native surface. UI thread only.
class WebView : public Page {
 public:
  virtual void Close() = 0;
  virtual void Focus() = 0;
  virtual void SetBackgroundColor(const Color& color) = 0;
  virtual void TabInto(bool backwards) = 0;
};

// The answer channel of one scheme request; the framework calls it on the
// UI thread, in order.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;

  // A streamed body fails; otherwise status 502 with the error's text.
  virtual void Fail(const base::Error& err) = 0;
  virtual void Finish() = 0;  // status 200 when none was set
  virtual void Respond(std::int64_t status, const Header& header) = 0;
  virtual void Write(const Bytes& bytes) = 0;  // sent whole at Finish
};

// Optional extension of SchemeResponder, called from the handler's
// background task: streams body bytes as they come; an error means the page
// went away.
class SchemeBodyWriter {
 public:
  virtual ~SchemeBodyWriter() = default;
  virtual base::Status WriteBody(const Bytes& bytes) = 0;
};

// The framework's callbacks of one window; the backend calls them on the UI
// thread, and drops the handler once it has reported Closed.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;

  virtual void AudibleChanged(bool audible) = 0;
  virtual AuthResponse AuthRequested(const AuthRequest& request) = 0;
  virtual void Blurred() = 0;
  virtual void CaptureStateChanged(CaptureKind kind, platform::CaptureState state) = 0;
  virtual bool CertificateError(const platform::CertificateError& error) = 0;
  virtual void Closed() = 0;
  virtual void ClosedByPage() = 0;
  virtual ContextMenuResponse ContextMenu(std::shared_ptr<platform::ContextMenu> menu) = 0;
  virtual void DownloadFinished(const std::string& url, const std::string& path, base::Status result) = 0;
  // The path to save to; empty cancels.
  virtual std::string DownloadStarted(const std::string& url, const std::string& suggestedName) = 0;
  virtual void EnteredFullScreen() = 0;
  virtual void Focused() = 0;
  virtual bool HandlesCertificateErrors() = 0;
  virtual bool HandlesContextMenu() = 0;
  virtual void LeftFullScreen() = 0;
  virtual void LoadFailed(const std::string& url, std::int64_t code, const std::string& description) = 0;
  virtual void LoadFinished() = 0;
  virtual void Maximized() = 0;
  virtual void MenuItemClicked(std::int64_t id) = 0;
  // The window's secret followed by a JSON message.
  virtual void Message(const std::string& text) = 0;
  virtual void Minimized() = 0;
  virtual void Moved() = 0;
  virtual void NavigationCommitted(const std::string& url) = 0;
  virtual void NavigationStarted(const std::string& url) = 0;
  virtual std::shared_ptr<Window> NewWindow(const NewWindowRequest& request) = 0;  // absent refuses
  virtual bool PermissionRequested(const std::vector<std::string>& permissions, const std::string& origin) = 0;
  virtual void RenderProcessGone(const std::string& reason) = 0;
  virtual void Resized() = 0;
  virtual void Restored() = 0;
  virtual void SchemeDownload(const std::string& url) = 0;
  virtual void SchemeRequest(std::shared_ptr<platform::SchemeRequest> request) = 0;
  virtual bool ShouldClose() = 0;
  virtual bool SurfaceEvent(const platform::SurfaceEvent& event) = 0;
  virtual void TitleBarChanged() = 0;
  virtual void TitleChanged(const std::string& title) = 0;
  virtual void Unmaximized() = 0;
  virtual bool WillNavigate(const Navigation& navigation) = 0;
};

// ---- Native surfaces ---------------------------------------------------------

struct SurfaceSize {
  double Width = 0, Height = 0;  // device-independent units
  double Scale = 0;              // pixels per unit
};

// The backend's side of a native drawing surface. UI thread only.
class Surface {
 public:
  virtual ~Surface() = default;

  virtual void CancelDataDrag() = 0;
  virtual SurfaceNative Native() = 0;
  // Shows nothing until placed.
  virtual base::Result<std::shared_ptr<platform::WebView>> NewWebView(
      std::shared_ptr<WindowOptions> options, std::shared_ptr<WindowHandler> handler) = 0;
  // The last placement on top.
  virtual void PlaceWebViews(const std::vector<WebViewPlacement>& placements) = 0;
  // 32-bit pixels, blue, green, red, alpha, rows top-down, `stride` bytes
  // apart; nothing is shown unless FrameDrawable holds.
  virtual void PresentPixels(const Bytes& pixels, std::int64_t stride, std::int64_t width,
                             std::int64_t height) = 0;
  virtual double RefreshRate() = 0;  // hertz, 0 when unknown
  virtual void RequestFrame() = 0;
  virtual void SetCursor(Cursor cursor) = 0;
  virtual void SetDropFormats(const std::vector<transfer::Format>& formats) = 0;
  virtual void SetTextInput(const TextInputState& state) = 0;
  virtual SurfaceSize Size() = 0;
  virtual void StartDataDrag(const DragRequest& request) = 0;
  virtual void UpdateAccessibility(std::shared_ptr<AccessTree> tree) = 0;
};

// Optional extension of Surface.
class SurfaceExtras {
 public:
  virtual ~SurfaceExtras() = default;

  virtual void AwaitRefresh() = 0;   // waits for the next composition
  virtual void FirstFrame() = 0;     // the content has drawn a real frame
  virtual void FrameNow() = 0;       // a frame at once, not paced
  virtual void FramesAtOnce() = 0;
  virtual bool Occluded() = 0;
  virtual void SetBackground(const Color& color) = 0;
  // Where content that draws its own maximize button has it (DIP), so the
  // system can offer its snap layouts there; all zero: nowhere.
  virtual void SetMaximizeButton(double x, double y, double width, double height) = 0;
  virtual bool ShowsMaterial() = 0;
};

// Implemented by native content that edits text; the backend's
// input-method code calls it on the UI thread. Offsets are UTF-16 units of
// the document.
class TextInputClient {
 public:
  virtual ~TextInputClient() = default;

  struct RangeBounds {
    RectF Rect;
    TextRange Actual;
    bool Known = false;
  };
  virtual RangeBounds BoundsForRange(const TextRange& range) = 0;
  virtual std::optional<std::int64_t> IndexForPoint(double x, double y) = 0;
  virtual std::optional<TextRange> MarkedRange() = 0;
  // Replaces the range (absent: the selection) and ends any marking.
  virtual void ReplaceText(std::optional<TextRange> range, const std::string& text) = 0;
  virtual TextSelection Selection() = 0;
  // Replaces the range (absent: the marked range or the selection), marks
  // the text and selects within it.
  virtual void SetMarkedText(std::optional<TextRange> range, const std::string& text,
                             const TextRange& selection) = 0;
  struct RangeText {
    std::string Text;
    TextRange Actual;
  };
  virtual RangeText TextForRange(const TextRange& range) = 0;
  virtual void UnmarkText() = 0;
};

}  // namespace zemi::platform
