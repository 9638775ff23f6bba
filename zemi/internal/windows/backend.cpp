#include "zemi/internal/windows/backend.h"

#include "zemi/internal/windows/caption.h"

#include "base/syserror/syserror.h"
#include "zemi/internal/windows/composition.h"
#include "zemi/internal/windows/dialogs.h"
#include "zemi/internal/windows/droptarget.h"
#include "zemi/internal/windows/guard.h"
#include "zemi/internal/windows/services.h"
#include "zemi/internal/windows/shell.h"
#include "zemi/internal/windows/step_wait.h"
#include "zemi/internal/windows/tray.h"
#include "zemi/internal/windows/watch.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <objbase.h>
#include <shobjidl.h>

namespace zemi::windows {
namespace {

using base::Status;
using platform::ErrUnsupported;

// The thread that loads the program is the UI thread: the framework keeps
// its start-up there and later calls Init and Run on it.
const DWORD uiThread = ::GetCurrentThreadId();

// wndProc has no other way to find the backend than a process-wide value.
std::atomic<Backend*> current{nullptr};

// The classes are registered once per process, whichever backend asks.
std::atomic<bool> classesRegistered{false};

constexpr std::int64_t kBuildUnknown = -1;
std::atomic<std::int64_t> buildNumber{kBuildUnknown};

std::uint32_t readWindowsBuild() {
  RTL_OSVERSIONINFOW info{};
  static_assert(sizeof(info) == 276);
  info.dwOSVersionInfoSize = sizeof(info);
  if (sys::RtlGetVersion(&info) != 0) return 0;
  if (info.dwMajorVersion > 10) return 0xFFFFFFFF;
  if (info.dwMajorVersion == 10) return info.dwBuildNumber;
  return 0;
}

// Makes common controls version 6 the one that loads, for the rest of the
// process.
void activateCommonControls() {
  if (!sys::CreateActCtxW.exists()) return;
  const std::wstring& dir = systemDirectory();
  std::wstring source = dir + L"\\shell32.dll";
  ACTCTXW ctx{};
  static_assert(sizeof(ctx) == 56);
  ctx.cbSize = sizeof(ctx);
  ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID;
  ctx.lpSource = source.c_str();
  ctx.lpAssemblyDirectory = dir.c_str();
  ctx.lpResourceName = MAKEINTRESOURCEW(124);
  HANDLE actx = sys::CreateActCtxW(&ctx);
  if (actx == INVALID_HANDLE_VALUE) return;
  ULONG_PTR cookie = 0;
  sys::ActivateActCtx(actx, &cookie);
}

Status registerClasses() {
  if (classesRegistered.load()) return {};
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  HCURSOR arrow = sys::LoadCursorW(nullptr, IDC_ARROW);
  HICON icon = sys::LoadIconW(module, MAKEINTRESOURCEW(1));  // none when the program carries none
  struct {
    const wchar_t* name;
    UINT style;
  } const classes[] = {
      {kAppClass, CS_HREDRAW | CS_VREDRAW},
      {kWindowClass, CS_HREDRAW | CS_VREDRAW},
      {kCaptionClass, CS_DBLCLKS},
      {kFlyoutShadowClass, CS_DROPSHADOW | CS_HREDRAW | CS_VREDRAW},
  };
  for (const auto& c : classes) {
    WNDCLASSEXW wc{};
    static_assert(sizeof(wc) == 80);
    wc.cbSize = sizeof(wc);
    wc.style = c.style;
    wc.lpfnWndProc = wndProc;
    wc.hInstance = module;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = arrow;
    wc.lpszClassName = c.name;
    if (!sys::RegisterClassExW(&wc)) {
      DWORD code = ::GetLastError();
      if (code == ERROR_CLASS_ALREADY_EXISTS) continue;  // an earlier attempt got this far
      return base::syserror::ErrorOf("zemi: cannot register the window class", code);
    }
  }
  classesRegistered.store(true);
  return {};
}

}  // namespace

std::uint32_t windowsBuild() {
  std::int64_t known = buildNumber.load();
  if (known != kBuildUnknown) return static_cast<std::uint32_t>(known);
  std::uint32_t build = readWindowsBuild();
  std::int64_t expected = kBuildUnknown;
  buildNumber.compare_exchange_strong(expected, build);  // a test's value set meanwhile wins
  return static_cast<std::uint32_t>(buildNumber.load());
}

void setWindowsBuild(std::uint32_t build) { buildNumber.store(build); }

HWND createWindow(DWORD exStyle, const std::string& className, const std::string& title, DWORD style, int x,
                  int y, int width, int height, HWND parent) {
  return sys::CreateWindowExW(exStyle, u16(className).c_str(), u16(title).c_str(), style, x, y, width, height,
                              parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

UINT registerWindowMessage(const std::string& name) { return sys::RegisterWindowMessageW(u16(name).c_str()); }

Backend* currentBackend() { return current.load(); }

std::shared_ptr<platform::Backend> NewBackend() { return std::make_shared<Backend>(); }

Backend::Backend()
    : app_(newAppController(*this)), screen_(newScreen(*this)), theme_(newTheme(*this)) {}

Backend::~Backend() {
  destroyTrays(*this);
  destroyAllWindows(*this);
  hidden.clear();  // the last references to hidden windows go while the tables they use stand
  dropWebViewState();
  if (menuHook) sys::UnhookWindowsHookEx(menuHook);
  dropMenuFonts();
  for (const auto& [colour, brush] : menuBrushes) sys::DeleteObject(brush);
  if (taskbarList) taskbarList->Release();
  for (const auto& [dpi, f] : captionFonts) sys::DeleteObject(f.font);
  Backend* self = this;
  current.compare_exchange_strong(self, nullptr);
  if (appHwnd) sys::DestroyWindow(appHwnd);
}

Status Backend::Init(std::shared_ptr<platform::AppHandler> handler, const platform::AppOptions& options) {
  h = std::move(handler);
  name = options.Name;
  current.store(this);

  sys::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // best effort
  if (sys::SetProcessDpiAwarenessContext.exists()) {
    sys::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
  activateCommonControls();
  if (Status st = registerClasses(); !st.ok()) return st;

  // A plain top-level window that is never shown, not a message-only one,
  // so that broadcasts reach it.
  HWND hwnd = createWindow(0, "ZemiApp", "", 0, 0, 0, 0, 0, nullptr);
  if (!hwnd) return base::Error("zemi: cannot create the application window");
  appHwnd = hwnd;

  taskbarCreated = registerWindowMessage("TaskbarCreated");
  taskbarButtonCreated = registerWindowMessage("TaskbarButtonCreated");

  initDropTarget();  // the clipboard and drag and drop need OLE on this thread
  applyMenuTheme();

  // Work posted before the window existed had nowhere to go.
  wake(postedWake);
  return {};
}

Status Backend::Run() {
  running = true;
  // Ready runs inside the loop, after whatever was queued before it.
  sys::PostMessageW(appHwnd, wmReady, 0, 0);
  MSG m{};
  while (sys::GetMessageW(&m, nullptr, 0, 0) > 0) {
    sys::TranslateMessage(&m);
    sys::DispatchMessageW(&m);
    resendLost();
  }
  running = false;
  return {};
}

namespace {
std::atomic<std::int64_t> stepWaitMillis{500};
}  // namespace

std::chrono::milliseconds stepWait() { return std::chrono::milliseconds(stepWaitMillis.load()); }
void setStepWait(std::chrono::milliseconds wait) { stepWaitMillis.store(wait.count()); }

void Backend::Step() {
  sys::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(stepWait().count()), QS_ALLINPUT,
                                   MWMO_INPUTAVAILABLE);
  MSG m{};
  while (sys::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      sys::PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop still ends
      return;
    }
    sys::TranslateMessage(&m);
    sys::DispatchMessageW(&m);
  }
  resendLost();  // also when the wait ended with nothing to handle
}

void Backend::Quit() { sys::PostQuitMessage(0); }

void Backend::Signal() { wake(signaled); }

void Backend::Wake() {
  if (HWND hwnd = appHwnd) sys::PostMessageW(hwnd, wmWake, 0, 0);
}

void Backend::post(std::function<void()> fn) {
  {
    std::lock_guard lock(postedMu);
    posted.push_back(std::move(fn));
  }
  wake(postedWake);
}

void Backend::wake(wakeup& w) {
  HWND hwnd = appHwnd;
  if (!hwnd) return;
  bool expected = false;
  if (!w.queued.compare_exchange_strong(expected, true)) return;  // one is on its way already
  std::uint64_t ticket = ++w.tickets;
  w.lost.store(ticket);
  if (sys::PostMessageW(hwnd, w.msg, 0, 0)) {
    w.lost.compare_exchange_strong(ticket, 0);  // unless the UI thread took it meanwhile
    return;
  }
  // Still pending: nobody posts it again while `queued` stays set. A post
  // fails because the queue is full, so the UI thread has messages to
  // handle, and the mark stood before any of them: it sees it at the next.
  if (IsMainThread()) resendLost();
}

void Backend::resendLost() {
  if (wakeRetryArmed || (signaled.lost.load() == 0 && postedWake.lost.load() == 0)) return;
  // A timer message is made when the queue has room for nothing else.
  wakeRetryArmed = sys::SetTimer(appHwnd, wakeRetryTimer, USER_TIMER_MINIMUM, nullptr) != 0;
}

void Backend::deliverLost() {
  sys::KillTimer(appHwnd, wakeRetryTimer);
  wakeRetryArmed = false;
  if (signaled.lost.exchange(0) != 0) signalArrived();
  if (postedWake.lost.exchange(0) != 0) runPosted();
}

void Backend::signalArrived() {
  signaled.queued.store(false);  // a Signal made during Dispatch queues the next one
  if (h) h->Dispatch();
}

void Backend::runPosted() {
  postedWake.queued.store(false);  // work posted from now on sends a message of its own
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(postedMu);
    work.swap(posted);
  }
  for (auto& fn : work) {
    if (fn) fn();
  }
}

bool Backend::IsMainThread() { return ::GetCurrentThreadId() == uiThread; }

std::string Backend::Name() { return "windows/webview2"; }

LRESULT Backend::appMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& claimed) {
  if (const LRESULT r = menuItemMessage(appHwnd, msg, wParam, lParam, claimed); claimed) return r;
  claimed = true;
  switch (msg) {
    case WM_QUERYENDSESSION:
      return 1;  // the session may end
    case WM_ENDSESSION:
      if (wParam && h) h->Terminating();
      return 0;
    case WM_SETTINGCHANGE: {
      claimed = false;
      const bool changed = preferencesChanged(wParam, lParam);
      if (changed) dropMenuFonts();  // the menu font may be another
      const std::string area = lParam ? wstr(reinterpret_cast<const wchar_t*>(lParam)) : "";
      if (area == "ImmersiveColorSet") {
        applyTheme();
        traysAppearance(*this);
        if (h) h->ThemeChanged();
      } else if (area == "intl") {
        if (h) h->LocaleChanged();
      } else if (changed) {
        if (h) h->ThemeChanged();
      }
      return 0;
    }
    case WM_DISPLAYCHANGE:
      claimed = false;
      if (h) h->DisplaysChanged();
      return 0;
    case WM_POWERBROADCAST:
    case WM_WTSSESSION_CHANGE:
      powerMessage(msg, wParam);
      claimed = false;
      return 0;
    case WM_HOTKEY:
      if (h) h->HotkeyPressed(static_cast<std::int64_t>(wParam));
      return 0;
    case wmSignal:
      signalArrived();
      return 0;
    case wmWake:
      return 0;  // its arrival ended a wait
    case wmTrayEvent:
      trayMessage(*this, wParam, lParam);
      return 0;
    case wmReady:
      if (h) h->Ready();
      return 0;
    case wmDeviceRemoved:
      deviceRemoved(reinterpret_cast<HANDLE>(wParam));
      return 0;
    case wmNetworkChanged:
      if (h) h->NetworkChanged(Network()->Status());
      return 0;
    case wmCloseCookieViews:
      closeCookieViewNow();
      return 0;
    case wmAddTrays:
      addTrays(*this);
      return 0;
    case wmRunPosted:
      runPosted();
      return 0;
    case WM_TIMER:
      if (wParam == wakeRetryTimer) {
        deliverLost();
        return 0;
      }
      if (wParam == recomposeTimer) {
        recompose();
        return 0;
      }
      if (wParam == cookieCheckTimer && checkCookieViewsHook) {
        checkCookieViewsHook(*this);
        return 0;
      }
      claimed = false;
      return 0;
    default:
      break;
  }
  if (taskbarCreated != 0 && msg == taskbarCreated) {  // the shell restarted
    readdTrays(*this);
    return 0;
  }
  claimed = false;
  return 0;
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return guardSystemFrame("the window procedure", [&]() -> LRESULT {
    if (Backend* b = currentBackend()) {
      b->resendLost();  // modal loops run no loop of ours
      if (hwnd == b->appHwnd) {
        bool claimed = false;
        LRESULT r = b->appMessage(msg, wParam, lParam, claimed);
        if (claimed) return r;
      } else if (auto it = b->windows.find(hwnd); it != b->windows.end()) {
        std::shared_ptr<window> w = it->second;  // alive for the whole message, whatever it drops
        return windowMessage(*b, w, hwnd, msg, wParam, lParam);
      } else if (auto bar = b->captions.find(hwnd); bar != b->captions.end()) {
        std::shared_ptr<captionBar> c = bar->second;  // a click may close the window
        bool handled = false;
        const LRESULT r = c->message(hwnd, msg, wParam, lParam, handled);
        if (handled) return r;
      } else if (auto edge = b->topEdges.find(hwnd); edge != b->topEdges.end()) {
        if (std::shared_ptr<window> w = edge->second.lock()) {
          bool handled = false;
          const LRESULT r = w->topEdgeMessage(msg, wParam, lParam, handled);
          if (handled) return r;
        }
      } else if (auto it = b->surfaces.find(hwnd); it != b->surfaces.end()) {
        return surfaceMessage(*it->second, hwnd, msg, wParam, lParam);
      }
    }
    return sys::DefWindowProcW(hwnd, msg, wParam, lParam);
  });
}

// ---- windows -------------------------------------------------------------------

base::Result<std::shared_ptr<platform::Window>> Backend::NewWindow(std::shared_ptr<platform::WindowOptions> options,
                                                                   std::shared_ptr<platform::WindowHandler> handler) {
  return newWindow(*this, std::move(options), std::move(handler));
}

bool Backend::RestoreWindowState(std::shared_ptr<platform::WindowOptions> options, const platform::Rect& saved) {
  return restoreWindowState(*this, std::move(options), saved);
}

// ---- services ------------------------------------------------------------------

std::shared_ptr<platform::AppController> Backend::App() { return app_; }
std::shared_ptr<platform::Screen> Backend::Screen() { return screen_; }
std::shared_ptr<platform::Theme> Backend::Theme() { return theme_; }
std::shared_ptr<platform::Clipboard> Backend::Clipboard() { return newClipboard(*this); }
std::shared_ptr<platform::Dialogs> Backend::Dialogs() { return newDialogs(*this); }
std::shared_ptr<platform::Network> Backend::Network() { return newNetwork(*this); }
std::shared_ptr<platform::NowPlaying> Backend::NowPlaying() { return newNowPlaying(*this); }
std::shared_ptr<platform::Power> Backend::Power() { return newPower(*this); }
std::shared_ptr<platform::Secrets> Backend::Secrets() { return newSecrets(); }
std::shared_ptr<platform::Shell> Backend::Shell() { return newShell(); }

base::Result<std::vector<platform::Application>> Backend::Applications() { return applications(); }
base::Result<std::shared_ptr<platform::FileWatch>> Backend::NewFileWatch(
    std::function<void(const platform::FileWatchNotice&)> notice) {
  return newFileWatch(std::move(notice));
}
Status Backend::ReplaceFile(const std::string& target, const std::string& replacement) {
  return replaceFile(target, replacement);
}
}  // namespace zemi::windows
