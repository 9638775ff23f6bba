#pragma once
// A backend of the platform contract for tests of both builds: windows, web
// views and surfaces are recorded state; services answer from state a test
// sets; its loop behaves as the Windows backend's does:
//  - the UI thread is the thread that made the fake;
//  - Signal does nothing before Init, and folds while one is pending: one
//    Dispatch per batch; the flag is cleared before Dispatch, so a Signal
//    made during it posts again;
//  - Wake only ends a waiting Step; nothing before Init;
//  - Step waits at most Options::step_wait for a message, then handles what
//    was pending when the wait ended, and keeps a quit for the outer loop;
//  - Run handles Ready first, then every message until Quit.
// Window operations report the callbacks a real window would, at once, as
// Win32 sends its messages inside the call. Asynchronous answers (dialogs,
// CallAsyncFunction, captures, cookies, notifications) come later, through
// the loop, on the UI thread; a PDF is "%PDF-1.7\n%%EOF\n" and a capture
// the PNG signature.
//
// The fake records every UI-only call made off the UI thread, and every
// done function called twice; Fixture (fixture.h) fails a test on either.
//
// Thread rule: the test drives it from the UI thread, except the calls
// marked "any thread".

#include "zemi/internal/platform/platform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing::fakebackend {

namespace platform = zemi::platform;
namespace transfer = zemi::transfer;

class FakeBackend;
class FakeSurface;

// State shared by the fake and everything it made.
struct Shared {
  std::thread::id ui = std::this_thread::get_id();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> violations;

  bool OnUI() const { return std::this_thread::get_id() == ui; }
  // Records `op` when called off the UI thread.
  void CheckUI(const char* op);
  void Violation(std::string what);
  std::vector<std::string> Violations();
  // Posts work to the fake's loop (any thread).
  std::function<void(std::function<void()>)> post;
};

// Wraps a done function: it runs on the UI thread, and a second call is
// recorded and ignored.
template <typename... Args>
std::function<void(Args...)> Once(std::shared_ptr<Shared> shared, std::string op,
                                  std::function<void(Args...)> done) {
  auto called = std::make_shared<bool>(false);
  return [shared, op, done, called](Args... args) {
    shared->CheckUI(op.c_str());
    if (*called) {
      shared->Violation(op + ": done function called twice");
      return;
    }
    *called = true;
    if (done) done(std::forward<Args>(args)...);
  };
}

// ---- Pages ---------------------------------------------------------------------

struct Load {
  enum Kind { URL, HTML, File } kind = URL;
  std::string target;  // the address, the HTML text or the path
  std::string base;    // LoadHTML's base address, LoadFile's folder
};

// The page state shared by windows and hosted web views.
class PageState {
 public:
  std::vector<Load> loads;
  std::vector<std::string> evals;  // every Eval text, in order
  std::vector<std::string> async_bodies;  // every CallAsyncFunction body
  std::vector<platform::UserScript> user_scripts;
  std::vector<std::vector<platform::UserScript>> user_script_sets;  // every SetUserScripts
  std::string url;
  std::string user_agent = "FakeWebView/1.0";
  double zoom = 1;
  bool muted = false, audible = false, loading = false, devtools = false;
  bool can_go_back = false, can_go_forward = false;
  std::vector<std::string> dropped;
  std::map<platform::CaptureKind, platform::CaptureState> capture;
  std::int64_t reloads = 0, prints = 0, stops = 0;
  bool auto_navigate = true;  // loads go through the navigation callbacks
  std::vector<platform::PDFOptions> pdf_options;  // every PrintToPDF's
  // What PrintToPDF and CapturePage answer instead of their bytes.
  std::optional<base::Error> print_error, capture_error;
};

// ---- Windows -------------------------------------------------------------------

template <typename Base>
class FakePage;

class FakeWindow;
class FakeWebView;

// ---- Services ------------------------------------------------------------------

class FakeClipboard : public platform::Clipboard {
 public:
  explicit FakeClipboard(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  std::vector<std::string> AvailableFormats() override;
  void Clear() override;
  void Close() override;
  base::Status Flush() override;
  std::vector<transfer::Format> Formats() override;
  base::Result<transfer::Data> ReadData(const std::vector<transfer::Format>& wanted) override;
  std::string ReadHTML() override;
  platform::Bytes ReadImage() override;
  std::string ReadText() override;
  base::Status WriteData(const transfer::Data& data, bool concealed, std::function<void()> released) override;
  void WriteHTML(const std::string& html) override;
  base::Status WriteImage(const platform::Bytes& png) override;
  void WriteText(const std::string& text) override;

  transfer::Data data;
  bool concealed = false;
  std::int64_t flushes = 0, closes = 0;
  std::optional<base::Error> flush_error;

 private:
  void Replace(transfer::Data next, bool concealed, std::function<void()> released);
  std::shared_ptr<Shared> s_;
  std::function<void()> released_;
};

class FakeDialogs : public platform::Dialogs {
 public:
  explicit FakeDialogs(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  void ShowMessageBox(std::shared_ptr<platform::Window> owner, std::shared_ptr<platform::MessageBoxOptions> options,
                      std::function<void(base::Result<platform::MessageBoxResult>)> done) override;
  void ShowOpenDialog(std::shared_ptr<platform::Window> owner, std::shared_ptr<platform::OpenDialogOptions> options,
                      std::function<void(base::Result<std::vector<std::string>>)> done) override;
  void ShowSaveDialog(std::shared_ptr<platform::Window> owner, std::shared_ptr<platform::SaveDialogOptions> options,
                      std::function<void(base::Result<std::string>)> done) override;

  // The scripted answers; none: the dialog is cancelled (button CancelID).
  std::function<base::Result<platform::MessageBoxResult>(const platform::MessageBoxOptions&)> on_message_box;
  std::function<base::Result<std::vector<std::string>>(const platform::OpenDialogOptions&)> on_open;
  std::function<base::Result<std::string>(const platform::SaveDialogOptions&)> on_save;

  std::vector<std::shared_ptr<platform::MessageBoxOptions>> message_boxes;
  std::vector<std::shared_ptr<platform::OpenDialogOptions>> opens;
  std::vector<std::shared_ptr<platform::SaveDialogOptions>> saves;
  std::vector<std::shared_ptr<platform::Window>> owners;

 private:
  std::shared_ptr<Shared> s_;
};

class FakeShell : public platform::Shell {
 public:
  explicit FakeShell(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  void Beep() override;
  base::Result<platform::Bytes> FileIcon(const std::string& path, std::int64_t size) override;
  base::Status OpenApplication(const std::string& pathOrID) override;
  base::Status OpenExternal(const std::string& url) override;
  base::Status OpenPath(const std::string& path) override;
  base::Status PreviewItem(const std::string& path) override;
  void ShowItemInFolder(const std::string& path) override;
  base::Status TrashItem(const std::string& path) override;
  base::Result<platform::Bytes> TypeIcon(const std::string& typeOrExtension, std::int64_t size) override;

  // Every call as "Name argument", in order (any thread may read through
  // Calls()).
  std::vector<std::string> Calls();
  // The answer of every operation that returns an error; none: success.
  std::optional<base::Error> error;

 private:
  base::Status Record(const char* op, const std::string& arg);
  std::shared_ptr<Shared> s_;
  std::vector<std::string> calls_;
};

class FakeScreen : public platform::Screen {
 public:
  explicit FakeScreen(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  platform::Point CursorPoint() override;
  std::vector<platform::Display> Displays() override;

  platform::Point cursor;
  std::vector<platform::Display> displays = {
      {1, "DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, 0, false, true}};

 private:
  std::shared_ptr<Shared> s_;
};

class FakeTheme : public platform::Theme {
 public:
  explicit FakeTheme(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  platform::FontRendering FontRendering() override;
  bool IsDark() override;
  platform::Preferences Preferences() override;
  void SetSource(const std::string& source) override;
  std::string UIFont() override;

  bool system_dark = false;
  std::string source = "system";
  std::vector<std::string> sources;  // every SetSource
  platform::Preferences preferences;

 private:
  std::shared_ptr<Shared> s_;
};

class FakePower : public platform::Power {
 public:
  explicit FakePower(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  platform::Duration IdleTime() override;
  platform::Release KeepAwake(bool display, const std::string& reason) override;
  platform::Release KeepRunning(const std::string& reason) override;
  bool OnBattery() override;
  void Watch() override;

  platform::Duration idle{0};
  bool on_battery = false, watching = false, refuse_keep_awake = false;
  int awake_holds = 0;  // KeepAwake holds not yet released

 private:
  std::shared_ptr<Shared> s_;
};

class FakeNetwork : public platform::Network {
 public:
  explicit FakeNetwork(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  platform::NetworkStatus Status() override;
  void Watch() override;

  platform::NetworkStatus status{true, false};
  bool watching = false;

 private:
  std::shared_ptr<Shared> s_;
};

class FakeSecrets : public platform::Secrets {
 public:
  explicit FakeSecrets(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  base::Status DeleteSecret(const std::string& service, const std::string& account) override;
  base::Result<platform::Bytes> Secret(const std::string& service, const std::string& account) override;
  base::Status SetSecret(const std::string& service, const std::string& account, const platform::Bytes& secret) override;

  std::map<std::pair<std::string, std::string>, platform::Bytes> secrets;

 private:
  std::shared_ptr<Shared> s_;
};

class FakeTray : public platform::Tray {
 public:
  FakeTray(std::shared_ptr<Shared> s, std::shared_ptr<platform::TrayHandler> h) : handler(std::move(h)), s_(std::move(s)) {}
  platform::Rect Bounds() override;
  bool Dark() override;
  void Destroy() override;
  void PopUpMenu(std::shared_ptr<platform::Menu> menu) override;
  void SetActivatable(bool on) override;
  void SetID(const std::string& id) override;
  base::Status SetImage(const platform::Bytes& png, bool templateImage) override;
  void SetMenu(std::shared_ptr<platform::Menu> menu) override;
  void SetTitle(const std::string& title) override;
  void SetToolTip(const std::string& tip) override;

  // A click on the icon (UI thread).
  void Click();
  void RightClick();

  std::shared_ptr<platform::TrayHandler> handler;
  platform::Rect bounds;
  bool dark = false, destroyed = false, activatable = true, template_image = false;
  std::string id, title, tooltip;
  platform::Bytes image;
  std::shared_ptr<platform::Menu> menu;
  std::vector<std::shared_ptr<platform::Menu>> popups;

 private:
  std::shared_ptr<Shared> s_;
};

class FakeFileWatch : public platform::FileWatch {
 public:
  FakeFileWatch(std::shared_ptr<Shared> s, std::function<void(const platform::FileWatchNotice&)> notice)
      : s_(std::move(s)), notice_(std::move(notice)) {}
  base::Status Add(const platform::FileWatchTarget& target) override;
  void Close() override;
  void Remove(std::uint64_t id) override;

  // Sends the notice from a thread of the watch, as a real watch does, and
  // returns once it was handled; nothing once closed or for an unknown
  // target. Any thread.
  void Notify(const platform::FileWatchNotice& notice);
  std::map<std::uint64_t, platform::FileWatchTarget> Targets();
  bool Closed();

 private:
  std::shared_ptr<Shared> s_;
  std::function<void(const platform::FileWatchNotice&)> notice_;
  std::mutex mu_;
  std::map<std::uint64_t, platform::FileWatchTarget> targets_;
  bool closed_ = false;
};

class FakeNowPlaying : public platform::NowPlaying {
 public:
  explicit FakeNowPlaying(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  void Set(std::shared_ptr<platform::NowPlayingInfo> info) override;
  std::shared_ptr<platform::NowPlayingInfo> info;

 private:
  std::shared_ptr<Shared> s_;
};

class FakeDataStore : public platform::DataStore {
 public:
  FakeDataStore(std::shared_ptr<Shared> s, platform::DataStoreOptions o) : options(std::move(o)), s_(std::move(s)) {}
  void Close() override;
  platform::DataStoreOptions options;
  bool closed = false;

 private:
  std::shared_ptr<Shared> s_;
};

class FakeAppController : public platform::AppController {
 public:
  explicit FakeAppController(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  void Activate() override;
  base::Status AddRecentDocument(const std::string& path) override;
  void AllowForeground() override;
  std::string Badge() override;
  std::int64_t Bounce(bool critical) override;
  void CancelBounce(std::int64_t id) override;
  void ClearBrowsingData(std::shared_ptr<platform::DataStore> store, platform::SiteData kinds,
                         platform::DoneFunc done) override;
  void ClearCookies(std::shared_ptr<platform::DataStore> store, platform::DoneFunc done) override;
  base::Status ClearRecentDocuments() override;
  void CompileContentRules(const std::string& id, const std::string& second, const std::string& rules,
                           std::function<void(base::Result<std::shared_ptr<platform::ContentRules>>)> done) override;
  void DeleteCookie(std::shared_ptr<platform::DataStore> store, const platform::CookieKey& key,
                    platform::DoneFunc done) override;
  void Hide() override;
  bool IsActive() override;
  bool IsHidden() override;
  bool IsURLSchemeRegistered(const std::string& scheme, const std::string& second, const std::string& name) override;
  void ListCookies(std::shared_ptr<platform::DataStore> store, const std::string& url,
                   platform::CookiesFunc done) override;
  base::Result<std::shared_ptr<platform::DataStore>> NewDataStore(const platform::DataStoreOptions& options) override;
  bool OpenAtLogin(const std::string& name, const std::string& second, const std::vector<std::string>& args) override;
  bool OpenedAtLogin() override;
  std::optional<platform::PackageInfo> Package() override;
  std::vector<std::string> PreferredLanguages() override;
  platform::Region Region() override;
  base::Status RegisterURLScheme(const std::string& scheme, const std::string& second,
                                 const std::string& displayName) override;
  bool SaveLocale(const std::string& locale) override;
  std::optional<std::string> SavedLocale() override;
  void SetActivationPolicy(const std::string& policy) override;
  void SetBadge(const std::string& text) override;
  void SetCookie(std::shared_ptr<platform::DataStore> store, const platform::Cookie& cookie,
                 platform::DoneFunc done) override;
  base::Status SetDockIcon(const platform::Bytes& png) override;
  void SetDockMenu(std::shared_ptr<platform::Menu> menu) override;
  base::Status SetJumpList(const platform::JumpList& list) override;
  void SetLanguages(const std::vector<std::string>& languages, bool force) override;
  base::Status SetOpenAtLogin(bool on, const std::string& name, const std::string& second,
                              const std::vector<std::string>& args) override;
  void ShowAboutPanel(const platform::AboutPanelOptions& options) override;
  void Unhide() override;
  base::Status UnregisterURLScheme(const std::string& scheme, const std::string& second,
                                   const std::string& name) override;
  void WithActivationToken(const std::string& token, std::function<void()> fn) override;

  // Every call's name, in order.
  std::vector<std::string> calls;
  bool active = false, hidden = false, opened_at_login = false, open_at_login = false;
  std::string badge, activation_policy;
  std::int64_t next_bounce = 1;
  std::vector<std::int64_t> bounces;  // active attention requests
  std::vector<std::string> recent_documents;
  std::optional<base::Error> clear_recent_error;  // what ClearRecentDocuments answers, once it has cleared
  std::optional<platform::PackageInfo> package;
  std::vector<std::string> preferred_languages = {"en-US"};
  std::function<void()> on_preferred_languages;  // runs as PreferredLanguages is asked
  platform::Region region{"en-US", 0, 12};
  std::optional<std::string> saved_locale;
  std::vector<std::string> languages;  // the last SetLanguages
  bool languages_flag = false;         // ... and its flag
  std::map<std::string, std::string> url_schemes;  // scheme → display name
  std::vector<platform::Cookie> cookies;           // of every store
  std::optional<platform::AboutPanelOptions> about;
  std::shared_ptr<platform::Menu> dock_menu;
  platform::JumpList jump_list;

 private:
  // Completes a done function through the loop, later, once.
  void Later(std::function<void()> fn);
  std::shared_ptr<Shared> s_;
};


// ---- Pages, windows, web views and surfaces -------------------------------------

// The page operations of windows and hosted web views, as recorded state.
// Loads reach the navigation callbacks later, through the loop.
template <typename Base>
class FakePage : public Base {
 public:
  FakePage(std::shared_ptr<Shared> s, FakeBackend* backend, std::shared_ptr<platform::WindowOptions> options,
           std::shared_ptr<platform::WindowHandler> handler);

  void CallAsyncFunction(const std::string& body, std::function<void(base::Result<std::string>)> done) override;
  bool CanGoBack() override { return ui("CanGoBack"), page.can_go_back; }
  bool CanGoForward() override { return ui("CanGoForward"), page.can_go_forward; }
  void CapturePage(std::function<void(base::Result<platform::Bytes>)> done) override;
  platform::CaptureState CaptureState(platform::CaptureKind kind) override {
    ui("CaptureState");
    auto it = page.capture.find(kind);
    return it == page.capture.end() ? 0 : it->second;
  }
  void CloseDevTools() override { ui("CloseDevTools"), page.devtools = false; }
  std::vector<std::string> DroppedFiles() override {
    ui("DroppedFiles");
    return std::exchange(page.dropped, {});
  }
  void Eval(const std::string& script) override;
  std::int64_t GPUProcessID() override { return ui("GPUProcessID"), 0; }
  void GoBack() override { ui("GoBack"); }
  void GoForward() override { ui("GoForward"); }
  bool IsAudible() override { return ui("IsAudible"), page.audible; }
  bool IsAudioMuted() override { return ui("IsAudioMuted"), page.muted; }
  bool IsDevToolsOpened() override { return ui("IsDevToolsOpened"), page.devtools; }
  bool IsLoading() override { return ui("IsLoading"), page.loading; }
  void LoadFile(const std::string& path, const std::string& folder) override;
  void LoadHTML(const std::string& html, const std::string& baseURL) override;
  void LoadURL(const std::string& url) override;
  void OpenDevTools() override {
    ui("OpenDevTools");
    if (options->DevTools) page.devtools = true;
  }
  void PictureInPictureActive(std::function<void(bool)> done) override;
  void Print() override { ui("Print"), ++page.prints; }
  void PrintToPDF(const platform::PDFOptions& options, std::function<void(base::Result<platform::Bytes>)> done) override;
  std::int64_t ProcessID() override { return ui("ProcessID"), 0; }
  void Reload(bool ignoreCache) override;
  bool RestoreSessionState(const platform::Bytes& state) override {
    ui("RestoreSessionState");
    restored_states.push_back(state);
    return restore_session;
  }
  platform::Bytes SessionState() override { return ui("SessionState"), session_state; }
  void SetAudioMuted(bool muted) override { ui("SetAudioMuted"), page.muted = muted; }
  void SetCaptureState(platform::CaptureKind kind, platform::CaptureState state) override {
    ui("SetCaptureState"), page.capture[kind] = state;
  }
  void SetContentRules(const std::vector<std::shared_ptr<platform::ContentRules>>& rules) override {
    ui("SetContentRules"), content_rules = rules;
  }
  void SetUserAgent(const std::string& userAgent) override { ui("SetUserAgent"), page.user_agent = userAgent; }
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override {
    ui("SetUserScripts");
    page.user_scripts = scripts;
    page.user_script_sets.push_back(scripts);
  }
  void SetZoom(double factor) override { ui("SetZoom"), page.zoom = factor; }
  void StopLoading() override { ui("StopLoading"), ++page.stops, page.loading = false; }
  void TogglePictureInPicture() override { ui("TogglePictureInPicture"), pip = !pip; }
  std::string URL() override { return ui("URL"), page.url; }
  std::string UserAgent() override { return ui("UserAgent"), page.user_agent; }
  platform::Handle WebViewHandle() override { return ui("WebViewHandle"), handle + 1; }
  double Zoom() override { return ui("Zoom"), page.zoom; }

  // ---- What the page and the user do (UI thread) ----

  // The page posts a message to native code.
  void SendMessage(const std::string& text);
  // A navigation the page starts: WillNavigate, then when allowed the
  // start, commit and finish. Answers whether it was allowed.
  bool Navigate(const std::string& url, bool userInitiated = true, bool mainFrame = true);
  // The page's title changed.
  void PageTitle(const std::string& title);
  // A main-frame load failed.
  void FailLoad(const std::string& url, std::int64_t code, const std::string& description);
  // Files dropped on the page: what DroppedFiles answers next.
  void DropFiles(std::vector<std::string> paths) { page.dropped = std::move(paths); }

  // The handler, until the backend has reported Closed.
  std::shared_ptr<platform::WindowHandler> handler;
  std::shared_ptr<platform::WindowOptions> options;
  PageState page;
  std::vector<std::shared_ptr<platform::ContentRules>> content_rules;
  bool pip = false;
  // The web view's own session state, and whether it takes one back.
  platform::Bytes session_state;
  bool restore_session = false;
  std::vector<platform::Bytes> restored_states;  // every RestoreSessionState
  platform::Handle handle = 0;

 protected:
  void ui(const char* op) { s_->CheckUI(op); }
  // Runs `fn` later on the UI thread while this page still exists.
  void Later(std::function<void()> fn);
  // WillNavigate, then when allowed the start and, for the main frame,
  // the commit and finish; answers whether it was allowed.
  bool RunNavigation(platform::Navigation nav);

  std::shared_ptr<Shared> s_;
  FakeBackend* backend_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class FakeWebView;

class FakeSurface : public platform::Surface, public platform::SurfaceExtras {
 public:
  FakeSurface(std::shared_ptr<Shared> s, FakeBackend* backend, std::shared_ptr<platform::WindowHandler> handler)
      : handler(std::move(handler)), s_(std::move(s)), backend_(backend) {}

  void CancelDataDrag() override;
  platform::SurfaceNative Native() override;
  base::Result<std::shared_ptr<platform::WebView>> NewWebView(std::shared_ptr<platform::WindowOptions> options,
                                                              std::shared_ptr<platform::WindowHandler> handler) override;
  void PlaceWebViews(const std::vector<platform::WebViewPlacement>& placements) override;
  void PresentPixels(const platform::Bytes& pixels, std::int64_t stride, std::int64_t width,
                     std::int64_t height) override;
  double RefreshRate() override;
  void RequestFrame() override;
  void SetCursor(platform::Cursor cursor) override;
  void SetDropFormats(const std::vector<transfer::Format>& formats) override;
  void SetTextInput(const platform::TextInputState& state) override;
  platform::SurfaceSize Size() override;
  void StartDataDrag(const platform::DragRequest& request) override;
  void UpdateAccessibility(std::shared_ptr<platform::AccessTree> tree) override;

  void AwaitRefresh() override;
  void FirstFrame() override;
  void FrameNow() override;
  void FramesAtOnce() override;
  bool Occluded() override;
  void SetBackground(const platform::Color& color) override;
  void SetMaximizeButton(double x, double y, double width, double height) override;
  bool ShowsMaterial() override;

  // ---- What the user and the system do (UI thread) ----

  // Sends a surface event to the window's handler; its answer.
  bool Send(const platform::SurfaceEvent& event);
  // Ends the drag in progress: its Done runs later with `result`.
  void EndDrag(transfer::Result result);

  std::shared_ptr<platform::WindowHandler> handler;  // the window's
  platform::SurfaceSize size{800, 600, 1};
  double refresh_rate = 60;
  std::int64_t frames_drawn = 0, frames_refused = 0, frame_requests = 0, frames_now = 0;
  bool first_frame = false, occluded = false;
  platform::Bytes last_frame;
  std::vector<std::vector<platform::WebViewPlacement>> placements;
  std::vector<std::shared_ptr<FakeWebView>> webviews;
  platform::Cursor cursor = platform::Cursor::Arrow;
  std::vector<transfer::Format> drop_formats;
  platform::TextInputState text_input;
  std::vector<std::shared_ptr<platform::AccessTree>> access_trees;
  std::optional<platform::DragRequest> drag;  // the drag in progress
  std::int64_t drag_cancels = 0;
  std::optional<platform::Color> background;
  std::optional<platform::RectF> maximize_button;  // the last SetMaximizeButton

 private:
  std::shared_ptr<Shared> s_;
  FakeBackend* backend_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class FakeWebView : public FakePage<platform::WebView> {
 public:
  using FakePage::FakePage;
  void Close() override;
  void Focus() override;
  void SetBackgroundColor(const platform::Color& color) override;
  void TabInto(bool backwards) override;

  bool closed = false, focused = false;
  std::optional<platform::Color> background;
  std::vector<bool> tabs_into;  // each TabInto's backwards flag
};

class FakeWindow : public FakePage<platform::Window>,
                   public platform::WindowStateWindow,
                   public platform::InputRegionWindow {
 public:
  FakeWindow(std::shared_ptr<Shared> s, FakeBackend* backend, std::shared_ptr<platform::WindowOptions> options,
             std::shared_ptr<platform::WindowHandler> handler);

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

  platform::Rect WindowStateBounds() override;
  void SetInputRegion(std::optional<std::vector<platform::Rect>> region) override;

  // ---- What the user and the system do (UI thread) ----

  // The user asks to close the window: ShouldClose decides. Answers whether
  // it closed.
  bool UserClose();
  // The page's script closed its window.
  void CloseByPage();
  // The user asks for the web view's context menu: a handler that takes
  // context menus answers the request; otherwise the web view shows its
  // own menu. Every answer is kept in context_menus.
  platform::ContextMenuResponse RequestContextMenu(platform::ContextMenu request);

  platform::Rect bounds;
  std::string title;
  bool visible = false, focused = false, minimized = false, maximized = false, fullscreen = false;
  bool maximize_on_show = false, closed = false;
  bool always_on_top = false, resizable = true, movable = true, minimizable = true, maximizable = true,
       closable = true, shadow = true, auto_hide_menu = false, skip_taskbar = false, ignore_mouse = false,
       content_protection = false, document_edited = false, visible_on_all_workspaces = false,
       active_appearance = true;
  platform::Size min_size, max_size;
  double opacity = 1;
  std::optional<platform::Color> background;
  std::string vibrancy, buttons_theme = "system", represented_file;
  std::optional<platform::Color> vibrancy_tint;
  std::pair<std::string, double> progress;
  platform::Bytes icon;
  std::shared_ptr<platform::Menu> menu;
  std::vector<std::shared_ptr<platform::Menu>> menus;  // every SetMenu
  std::vector<platform::ContextMenuResponse> context_menus;  // every RequestContextMenu answer
  std::int64_t flashes = 0, drags = 0;
  std::optional<std::vector<platform::Rect>> input_region;
  std::vector<platform::FlyoutPlacement> flyout_placements;
  std::shared_ptr<FakeSurface> surface;

 private:
  void SetFocus(bool on);
  void Geometry(const platform::Rect& next);
};

// ---- The backend -----------------------------------------------------------------

struct Options {
  // How long a Step waits for a message when none is pending.
  std::chrono::milliseconds step_wait{500};
  // The backend offers WindowStateBackend (FakeWindowStateBackend).
  bool window_state_backend = false;
};

class FakeBackend : public platform::Backend, public std::enable_shared_from_this<FakeBackend> {
 public:
  // Made on the thread that becomes its UI thread.
  static std::shared_ptr<FakeBackend> New(Options options = {});
  ~FakeBackend() override;

  std::shared_ptr<platform::AppController> App() override;
  base::Result<std::vector<platform::Application>> Applications() override;
  std::shared_ptr<platform::Clipboard> Clipboard() override;
  std::shared_ptr<platform::Dialogs> Dialogs() override;
  base::Status Init(std::shared_ptr<platform::AppHandler> handler, const platform::AppOptions& options) override;
  bool IsMainThread() override;
  std::string Name() override;
  std::shared_ptr<platform::Network> Network() override;
  base::Result<std::shared_ptr<platform::FileWatch>> NewFileWatch(
      std::function<void(const platform::FileWatchNotice&)> notice) override;
  base::Result<std::shared_ptr<platform::Tray>> NewTray(std::shared_ptr<platform::TrayHandler> handler) override;
  base::Result<std::shared_ptr<platform::Window>> NewWindow(std::shared_ptr<platform::WindowOptions> options,
                                                            std::shared_ptr<platform::WindowHandler> handler) override;
  bool NotificationsSupported() override;
  std::shared_ptr<platform::NowPlaying> NowPlaying() override;
  void PopupMenu(std::shared_ptr<platform::Menu> menu, std::shared_ptr<platform::Window> window,
                 std::optional<platform::Point> point) override;
  std::shared_ptr<platform::Power> Power() override;
  void Quit() override;
  base::Status RegisterHotkey(std::int64_t id, const std::string& accelerator) override;
  void RemoveAllNotifications() override;
  void RemoveNotification(const std::string& id) override;
  base::Status ReplaceFile(const std::string& target, const std::string& replacement) override;
  base::Status Run() override;
  std::shared_ptr<platform::Screen> Screen() override;
  std::shared_ptr<platform::Secrets> Secrets() override;
  void SetApplicationMenu(std::shared_ptr<platform::Menu> menu) override;
  std::shared_ptr<platform::Shell> Shell() override;
  void ShowNotification(std::shared_ptr<platform::Notification> notification, platform::DoneFunc done) override;
  void Signal() override;
  void Step() override;
  std::shared_ptr<platform::Theme> Theme() override;
  void UnregisterHotkey(std::int64_t id) override;
  void UpdateMenuItem(std::shared_ptr<platform::MenuItem> item) override;
  void Wake() override;
  bool WebViewAvailable() override;

  // ---- For tests ----

  // Runs `work` on the UI thread, in the loop's order (any thread).
  void Post(std::function<void()> work);
  // Calls a callback of the application's handler on the UI thread, in the
  // loop's order (any thread); nothing before Init.
  void Inject(std::function<void(platform::AppHandler&)> callback);
  // Handles every pending message without waiting (UI thread). Answers
  // whether a quit is pending.
  bool Pump();
  // Pumps until `done` holds or `timeout` passes; answers `done`.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::shared_ptr<platform::AppHandler> handler() { return handler_; }
  bool initialized() const { return initialized_; }
  bool quit_pending();
  std::int64_t dispatches() const { return dispatches_; }
  std::int64_t signals_dropped();  // made before Init
  std::vector<std::shared_ptr<FakeWindow>> windows;  // every window made, in order
  std::vector<std::shared_ptr<FakeTray>> trays;
  std::vector<std::shared_ptr<FakeFileWatch>> file_watches;
  std::shared_ptr<FakeWindow> LastWindow() { return windows.empty() ? nullptr : windows.back(); }

  std::vector<std::string> Violations() { return shared_->Violations(); }
  std::shared_ptr<Shared> shared() { return shared_; }

  // Settable state.
  std::optional<base::Error> init_error;          // Init fails with it
  std::optional<base::Error> new_window_error;    // NewWindow fails with it
  bool notifications_supported = true, webview_available = true;
  std::vector<platform::Application> applications;
  std::shared_ptr<platform::Menu> application_menu;
  std::vector<std::shared_ptr<platform::Menu>> application_menus;  // every SetApplicationMenu
  std::vector<std::shared_ptr<platform::MenuItem>> updated_items;
  std::vector<std::shared_ptr<platform::Menu>> popups;
  std::vector<std::optional<platform::Point>> popup_points;  // each pop-up's point
  // Answers a pop-up menu with the ID of the entry chosen (none: closed).
  std::function<std::optional<std::int64_t>(const platform::Menu&)> on_popup;
  std::map<std::int64_t, std::string> hotkeys;
  std::map<std::string, std::shared_ptr<platform::Notification>> notifications;
  std::vector<std::pair<std::string, std::string>> replaced_files;
  std::optional<base::Error> notification_error;
  // The page's answer to CallAsyncFunction: the string its promise
  // resolved to, or an error. None: "" (nothing resolved to a string).
  std::function<base::Result<std::string>(FakeWindow* window, const std::string& body)> evaluator;
  platform::AppOptions app_options;
  // Makes the window NewWindow answers; none: a window of recorded state
  // only. A test double that shows pages elsewhere hands in a FakeWindow of
  // its own, so every recorded operation keeps working.
  std::function<base::Result<std::shared_ptr<FakeWindow>>(std::shared_ptr<platform::WindowOptions> options,
                                                           std::shared_ptr<platform::WindowHandler> handler)>
      window_maker;
  // Makes the web view a surface's NewWebView answers; none: a FakeWebView.
  std::function<base::Result<std::shared_ptr<platform::WebView>>(std::shared_ptr<platform::WindowOptions> options,
                                                                  std::shared_ptr<platform::WindowHandler> handler)>
      webview_maker;

  std::shared_ptr<FakeClipboard> clipboard;
  std::shared_ptr<FakeDialogs> dialogs;
  std::shared_ptr<FakeShell> shell;
  std::shared_ptr<FakeScreen> screen;
  std::shared_ptr<FakeTheme> theme;
  std::shared_ptr<FakePower> power;
  std::shared_ptr<FakeNetwork> network;
  std::shared_ptr<FakeSecrets> secrets;
  std::shared_ptr<FakeNowPlaying> now_playing;
  std::shared_ptr<FakeAppController> app;

 protected:
  explicit FakeBackend(Options options);

 private:
  friend class FakeWindow;

  enum class Kind { Work, Signal, Wake, Ready, Quit };
  struct Message {
    Kind kind = Kind::Work;
    std::function<void()> work;
  };
  void Enqueue(Message m, bool front = false);
  // Handles one message; answers false for a quit.
  bool Handle(Message m);
  // Handles the messages pending now; a quit among them stays queued.
  bool HandlePending();

  Options options_;
  std::shared_ptr<Shared> shared_;
  std::deque<Message> queue_;  // under shared_->mu
  bool initialized_ = false;   // written on the UI thread before any Signal counts
  std::atomic<bool> accepting_{false};
  std::atomic<bool> signal_pending_{false};
  std::int64_t signals_dropped_ = 0;  // under shared_->mu
  std::int64_t dispatches_ = 0;
  bool running_ = false;
  std::shared_ptr<platform::AppHandler> handler_;
};

// The backend with the WindowStateBackend extension: it places a window by
// its saved pixels when the test's answer says they fit.
class FakeWindowStateBackend : public FakeBackend, public platform::WindowStateBackend {
 public:
  explicit FakeWindowStateBackend(Options options) : FakeBackend(options) {}
  bool RestoreWindowState(std::shared_ptr<platform::WindowOptions> options,
                          const platform::Rect& saved) override;

  // Whether the saved pixels fit; none: they never do.
  std::function<bool(const platform::Rect& saved)> fits;
  std::vector<platform::Rect> restores;  // every RestoreWindowState's pixels
};

}  // namespace testing::fakebackend
