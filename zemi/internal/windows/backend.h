#pragma once
// The Windows backend of the platform contract: the application object.
// It starts the process-wide Win32 and COM state, owns a hidden
// application window that hears every process-wide notification and every
// private message, runs the message loop on the UI thread, carries work
// from other threads to that thread and hands out the backend's services.
// The rest of the backend keeps its process-wide state in fields of the
// one Backend and reaches the framework through its AppHandler.
//
// Thread rule: UI thread only, except Signal, Wake, IsMainThread and post,
// which any thread may call. The UI thread is the one that started the
// process (recorded when the program loads).

#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/pure/composition.h"
#include "zemi/internal/windows/stores.h"
#include "zemi/internal/windows/sys.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct ITaskbarList3;

namespace zemi::windows {

struct window;  // a native top-level window (window.h)
struct tray;    // a notification-area icon (tray.h)
struct captionBar;  // drawn caption buttons (caption.h)
struct handler;  // a COM callback object (com.h)
struct surface;  // a native drawing surface (surface.h)
struct composition;  // the drawing device set (composition.h)
struct ICoreWebView2Environment;

std::shared_ptr<platform::Backend> NewBackend();

// Private messages of the application window (WM_APP is 0x8000).
enum : UINT {
  wmSignal = 0x8001,            // Signal: Dispatch of the AppHandler
  wmWake = 0x8002,              // Wake: ends a waiting Step
  wmTrayEvent = 0x8003,         // a tray icon's callback message
  wmReady = 0x8004,             // Run: Ready of the AppHandler
  wmDeviceRemoved = 0x8005,     // the drawing device was lost
  wmDismissFlyout = 0x8006,     // a flyout to itself, not the application window's
  wmNetworkChanged = 0x8007,    // connectivity changed
  wmCloseCookieViews = 0x8008,  // the cookie views may close
  wmAddTrays = 0x8009,          // show the trays not shown yet
  wmRunPosted = 0x800A,         // post: runPosted
};

// The application window's timer that delivers a wake-up whose post failed.
inline constexpr UINT_PTR wakeRetryTimer = 6;

// Window classes, registered once per process.
inline constexpr const wchar_t* kAppClass = L"ZemiApp";
inline constexpr const wchar_t* kWindowClass = L"ZemiWindow";
inline constexpr const wchar_t* kCaptionClass = L"ZemiCaption";
inline constexpr const wchar_t* kFlyoutShadowClass = L"ZemiFlyoutShadow";

// The Windows build number, read once: 22000 and later is Windows 11,
// 0xFFFFFFFF a major version above 10, 0 older than 10.
std::uint32_t windowsBuild();
// Tests: answer `build` from now on (Wine cannot pass for Windows 11).
void setWindowsBuild(std::uint32_t build);

// CreateWindowExW with no menu, the program's module and no creation
// parameter; null on failure.
HWND createWindow(DWORD exStyle, const std::string& className, const std::string& title, DWORD style, int x,
                  int y, int width, int height, HWND parent);
UINT registerWindowMessage(const std::string& name);

// The window procedure of every class of the backend.
LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class Backend : public platform::Backend,
                public platform::WindowStateBackend,
                public std::enable_shared_from_this<Backend> {
 public:
  Backend();
  ~Backend() override;  // destroys its windows; no longer the current backend

  // ---- platform::Backend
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

  // ---- platform::WindowStateBackend
  bool RestoreWindowState(std::shared_ptr<platform::WindowOptions> options, const platform::Rect& saved) override;

  // ---- for the rest of the backend
  // Queues fn for the UI thread; any thread. Work posted before Init runs
  // once the application window exists. However much is posted, one
  // wmRunPosted at a time stands for all of it.
  void post(std::function<void()> fn);
  // UI thread, at every message and the end of every Step: sets the retry
  // timer when a wake-up's post was lost.
  void resendLost();
  // The application window's messages; claimed sets whether it answered.
  LRESULT appMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& claimed);

  // Power (power.cpp): WM_POWERBROADCAST and WM_WTSSESSION_CHANGE become
  // power events once watching has begun.
  void powerMessage(UINT msg, WPARAM wParam);

  // Theme (theme.cpp): whether the backend's windows are dark, and the
  // theme applied to every window.
  bool isDark();
  void applyTheme();
  void applyWindowTheme(HWND hwnd);

  // A private message that stands for work waiting on the UI thread: at
  // most one of its kind is in the thread's queue. A post that fails (the
  // queue is full) leaves it pending: the UI thread, at the next message it
  // handles or the end of a Step, hands it over through a timer, which
  // needs no room in the queue. So a wake-up is never lost.
  // The poster marks the wake-up lost before it posts and takes its own
  // mark back once the post went through: a UI thread that empties its
  // queue between a failed post and the mark would otherwise sleep in
  // GetMessageW until some other message came. Each mark is a ticket of
  // its own, so a poster taking its mark back never takes a later one.
  struct wakeup {
    explicit wakeup(UINT m) : msg(m) {}
    const UINT msg;
    std::atomic<bool> queued{false};     // posted or pending, and not yet handled
    std::atomic<std::uint64_t> lost{0};  // the ticket of a post that may have failed; 0: none
    std::atomic<std::uint64_t> tickets{0};
  };

  // ---- state (field order as the rest of the backend knows it)
  std::shared_ptr<platform::AppHandler> h;
  std::string name;
  std::atomic<HWND> appHwnd{nullptr};  // the hidden application window; read from any thread
  bool running = false;
  wakeup signaled{wmSignal};  // Signal's wmSignal
  std::mutex postedMu;                       // guards posted; never held while the work runs
  std::vector<std::function<void()>> posted;  // guarded by postedMu
  wakeup postedWake{wmRunPosted};             // post's wmRunPosted
  bool wakeRetryArmed = false;                // the retry timer is set; UI thread
  std::unordered_map<HWND, std::shared_ptr<window>> windows;  // every native top-level window
  UINT taskbarCreated = 0;
  UINT taskbarButtonCreated = 0;
  // The one taskbar object of every window's button (taskbar.cpp): made on
  // first use; a failure is remembered and never tried again.
  ITaskbarList3* taskbar();
  ITaskbarList3* taskbarList = nullptr;
  bool taskbarFailed = false;
  // Drawn chrome (caption.cpp): caption bars by their buttons window, top
  // resize strips by strip, and the caption glyph font of each DPI.
  struct captionFont {
    HFONT font = nullptr;
    bool fluent = false;  // the newer glyph face is there
  };
  std::unordered_map<HWND, std::shared_ptr<captionBar>> captions;
  std::unordered_map<HWND, std::weak_ptr<window>> topEdges;
  std::map<int, captionFont> captionFonts;
  std::string themeSource = "system";  // "system", "light" or "dark"
  HICON icon = nullptr;                // the application icon, given to every new window
  bool watchingPower = false;          // Watch of Power was called: power events are reported
  std::shared_ptr<platform::Menu> appMenu;  // the application menu, on every window without its own
  menuTable menus;                          // command ids of every built menu
  int popups = 0;                           // popups being tracked, nested ones included

  // ==== tray icons, notifications and hot keys (tray.cpp)
  std::map<std::uint32_t, std::shared_ptr<tray>> trays;  // by icon number
  std::uint32_t nextTray = 0;                             // the last counted icon number
  std::map<std::string, std::shared_ptr<tray>> notifications;  // shown ones, by id: the icon that carries each
  struct trayDurations {
    std::chrono::milliseconds reclaim{360'000};  // a temporary icon's longest life
  } trayTimes;
  // ==== the application controller (app.cpp)
  std::vector<std::shared_ptr<window>> hidden;  // the windows Hide hid, in that order
  std::string badge;
  // ==== drawn menus, menu windows and the menu bar's theme (menu_items.cpp,
  // menu_glass.cpp, menu_bar.cpp); Windows 11 draws popups itself.
  // The menu messages every window of the backend shares; handled says
  // whether it answered.
  LRESULT menuItemMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  // Forgets every menu font and learnt surplus width (the system font changed).
  void dropMenuFonts();
  pure::palette menuPalette();
  const menuFontSet& menuFace(int dpi);
  void measureItem(HWND hwnd, MEASUREITEMSTRUCT& m, menuLook& look);
  void drawItem(HWND hwnd, const DRAWITEMSTRUCT& d, menuLook& look);
  int itemWidth(const menuLook& look, int dpi);
  // The hook on menu windows: on at each menu loop and tracked popup, off
  // at its end; nested ones count, so it goes with the outermost.
  void hookMenus(bool on);
  void setMenuBackground(HMENU menu);
  HBRUSH menuBrush(std::uint32_t colorref);
  void subclassMenu(HWND hwnd);
  void dressMenu(HWND hwnd, menuWindow& mw);
  // Whether a subclassed window showing `menu` has glass.
  bool menuHasGlass(HMENU menu);
  bool softwareAdapter();
  // Tells the theme library the app's light or dark mode.
  void applyMenuTheme();

  std::map<int, menuFontSet> menuFonts;  // by DPI
  std::map<int, int> menuExtra;          // DPI to the width the system adds to drawn items
  std::unordered_map<HWND, menuWindow> menuWindows;
  std::map<std::uint32_t, HBRUSH> menuBrushes;  // by COLORREF; kept for the backend's life
  HHOOK menuHook = nullptr;
  int menuHookDepth = 0;  // menu loops and tracked popups open now
  std::map<HWND, int> menuLoops;  // the menu loops each window entered and has not left
  bool menuGlass = false;  // glass allowed, sampled as the hook goes in
  std::optional<bool> softwareRender;  // the first adapter is a software one; asked once
  // ==== end of drawn menus

  // ==== web view environment and data stores (environment.cpp, stores.cpp)
  // Starts creating the shared environment unless it has begun; options
  // (none for cookie views) choose the browser arguments. An error means
  // creation could not start, and the next caller tries again.
  base::Status startEnvironment(const platform::WindowOptions* options);
  // Runs fn now when the environment is made or has failed, else once it is.
  void whenEnvironment(std::function<void()> fn);
  // The end of creation: keeps the environment or the error, then runs the
  // waiters in the order they came.
  void environmentDone(ICoreWebView2Environment* made, bool applied, base::Status err);
  // The backend goes: closes the hidden cookie views, releases the environment.
  void dropWebViewState();
  // Starts creating a controller of the store's profile (null: the default
  // profile) in parent, composition-hosted when composition is set; h
  // receives (result, controller). Answers the starting call's result.
  HRESULT createController(platform::DataStore* store, HWND parent, bool composition, handler* h);
  // Whether the environment runs named profiles (data stores).
  bool hasProfiles();
  // At the end of a page's web-view set-up: holds the page while earlier
  // requests of its store are pending, else makes it ready now.
  void holdForCookies(window& w);
  // The cookie store of a window's pages.
  cookieStore& storeOf(const window& w);
  // Asks for the store's hidden cookie view to close (by a posted message).
  void closeCookieView(cookieStore& s);
  // wmCloseCookieViews and cookieCheckTimer of the application window.
  void closeCookieViewNow();
  void checkCookieViews();
  // Finishes with err every pending request that uses w's web views.
  void failCookieRequests(window& w, const base::Error& err);

  std::vector<std::string> languages;        // preferred languages; the first is the browser's
  ICoreWebView2Environment* env = nullptr;   // the environment, null until made
  std::optional<base::Error> envErr;         // why making it failed
  bool envStarted = false;                   // creation has started
  std::vector<std::function<void()>> envWaiters;  // run in order once env or envErr is set
  bool envUnthrottled = false;               // the browser keeps hidden pages running
  bool envAutoplay = false;                  // the browser plays sound without a user gesture
  bool envWarned = false, envAutoplayWarned = false;  // each late-option warning given once
  std::atomic<std::int32_t> envResult{0};    // 0 pending, 1 made, 2 failed; read from any thread
  cookieStore cookies;                       // the default profile's cookie machinery
  std::vector<std::shared_ptr<dataStore>> stores;  // open data stores, in creation order
  std::uint64_t privateStores = 0;           // ephemeral stores ever made
  void (*checkCookieViewsHook)(Backend&) = nullptr;  // cookieCheckTimer's work; null until a hidden view is needed
  // Waits of the web view code, shortened by tests.
  struct webViewDurations {
    UINT retryMs = 1000;        // the first retry of a failed web view; each next one waits twice as long
    UINT cookieCheckMs = 5000;  // from asking a kept cookie view to close to checking its cookies
    std::int64_t muteSettleNs = 1'000'000'000;  // a mute change this soon after the last one waits for its event
    std::int64_t cookieSettleNs = 2'000'000'000;  // a cookie write or delete that the store does not show by then fails
  } durations;
  // ==== end of web view environment and data stores

  // ==== native surfaces and composition (composition.cpp, surface.cpp)
  // The process's device set, made on first use; null while it cannot be
  // made (then retried after a back-off).
  struct composition* composition();
  // wmDeviceRemoved: the event of the current set means its device is gone;
  // the handle is closed in every case.
  void deviceRemoved(HANDLE event);
  // Frees every compositor and the set, and schedules the rebuild.
  void loseComposition(const base::Error& err);
  // Arms recomposeTimer for `at` unless an earlier retry is armed.
  void composeLater(pure::clockTime at);
  // recomposeTimer: repaints every lost compositor that may retry now.
  void recompose();
  pure::clockTime now();  // the monotonic clock of the back-offs
  std::unique_ptr<struct composition> comp;       // null until made and after a loss
  pure::clockTime compRetry{};                    // no set is made before this
  std::optional<pure::clockTime> composeAt;       // the armed retry, when one is
  std::int64_t compFails = 0;                     // failed makings and losses in a row
  std::unordered_map<HWND, surface*> surfaces;    // every surface, by its child window
  // Stand-ins for tests.
  struct surfaceHooks {
    std::function<pure::clockTime()> clock;  // empty: the steady clock
    std::function<base::Result<std::unique_ptr<struct composition>>()> newComposition;  // empty: the system's
    UINT revealMs = 1000;  // a cloaked window shown is revealed this long after at the latest
  } hooks;
  // ==== end of native surfaces and composition

 private:
  // Posts w's message unless one is queued already; any thread.
  void wake(wakeup& w);
  // wakeRetryTimer: handles each lost wake-up as its message would.
  void deliverLost();
  void signalArrived();
  void runPosted();

  std::shared_ptr<platform::AppController> app_;
  std::shared_ptr<platform::Screen> screen_;
  std::shared_ptr<platform::Theme> theme_;
};

// The backend that Init made current; null before and after.
Backend* currentBackend();

}  // namespace zemi::windows
