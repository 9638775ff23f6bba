// The system's menu windows while our menus are open: a thread hook meets
// each one as it is created, rounds it and colours its border, and
// subclasses it; the subclass gives windows that show our drawn menus an
// opaque edge in the menu's colour, or the glass backdrop with a veil.
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/menu_draw.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/registry.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/syscalls.h"

#include <dxgi.h>

#include <algorithm>

namespace zemi::windows {

// The first menu loop to open settles whether glass is allowed and installs the hook, and the last
// one to close removes it. In between, the hook adds a record to menuWindows for a new menu
// window, and menuProc looks that record up as messages arrive. dressMenu ties the record to the
// menu being shown and chooses between veil and border brush, so it runs before the paint handlers
// that read those fields. Item painting asks menuHasGlass, which searches the same records.
std::optional<adapterInfo> (*readAdapter)() = primaryAdapter;

namespace {

constexpr ULONG_PTR kMenuClassAtom = 0x8000;  // #32768
constexpr UINT kGetMenu = 0x1E1;              // MN_GETHMENU
constexpr DWORD kCornerPreference = 33, kBorderColor = 34, kDarkMode = 20, kBackdrop = 38;
constexpr DWORD kRound = 2, kTransientBackdrop = 3;
constexpr std::uint32_t kSoftwareVendor = 0x1414;  // the Basic Render Driver
constexpr LPARAM kKeepFrame = -1;                  // WM_NCACTIVATE: do not repaint the frame

void dwmValue(HWND hwnd, DWORD attribute, DWORD value) {
  sys::DwmSetWindowAttribute(hwnd, attribute, &value, sizeof(value));
}

void roundMenu(HWND hwnd, std::uint32_t border) {
  dwmValue(hwnd, kCornerPreference, kRound);
  dwmValue(hwnd, kBorderColor, border);
  // The drop shadow would square the rounded corners; it goes for the
  // whole class, once.
  const ULONG_PTR style = sys::GetClassLongPtrW(hwnd, GCL_STYLE);
  if (style & CS_DROPSHADOW) sys::SetClassLongPtrW(hwnd, GCL_STYLE, static_cast<LONG_PTR>(style & ~CS_DROPSHADOW));
}

// Margins of -1 spread the frame over the whole client area, so the backdrop reaches under the
// items; 0 takes that back. The closing WM_NCACTIVATE arrives in menuProc, which looks at
// mw.glass, so the caller must set that field first.
void setMenuGlass(HWND hwnd, bool on, bool dark) {
  dwmValue(hwnd, kDarkMode, on && dark ? 1 : 0);
  const int m = on ? -1 : 0;
  const MARGINS margins{m, m, m, m};
  sys::DwmExtendFrameIntoClientArea(hwnd, &margins);
  dwmValue(hwnd, kBackdrop, on ? kTransientBackdrop : 0);
  sys::SendMessageW(hwnd, WM_NCACTIVATE, on ? TRUE : FALSE, kKeepFrame);
}

// Covers only the frame around the items: the client area is cut out of the clip first. With
// outer.left 100 and the client's origin at 103, x is 3. In a mirrored window the client's origin
// is its right edge and x counts from the right, so outer.right 400 and origin 397 also give 3.
// Without glass, mw.border must not be null.
void paintMenuBorder(HWND hwnd, HDC dc, const menuWindow& mw) {
  if (!dc) return;
  RECT outer{}, client{};
  sys::GetWindowRect(hwnd, &outer);
  sys::GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  sys::ClientToScreen(hwnd, &origin);
  const bool rtl = (sys::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  const int x = rtl ? outer.right - origin.x : origin.x - outer.left;
  const int y = origin.y - outer.top;
  const int saved = sys::SaveDC(dc);
  sys::ExcludeClipRect(dc, x, y, x + client.right, y + client.bottom);
  const RECT whole{0, 0, outer.right - outer.left, outer.bottom - outer.top};
  if (mw.glass) {
    fillTint(dc, whole, mw.veil.color, mw.veil.alpha);
  } else {
    sys::FillRect(dc, &whole, mw.border);
  }
  sys::RestoreDC(dc, saved);
}

LRESULT CALLBACK menuHookProc(int code, WPARAM wParam, LPARAM lParam) {
  Backend* b = currentBackend();
  if (code >= 0 && b) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (sent->message == WM_CREATE && sys::GetClassLongPtrW(sent->hwnd, GCW_ATOM) == kMenuClassAtom) {
      roundMenu(sent->hwnd, b->menuPalette().border);
      b->subclassMenu(sent->hwnd);
    }
  }
  return sys::CallNextHookEx(b ? b->menuHook : nullptr, code, wParam, lParam);
}

LRESULT CALLBACK menuProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Backend* b = currentBackend();
  const auto it = b ? b->menuWindows.find(hwnd) : decltype(b->menuWindows)::iterator{};
  if (!b || it == b->menuWindows.end()) return sys::DefWindowProcW(hwnd, msg, wParam, lParam);
  menuWindow& mw = it->second;  // stays put until this window's WM_NCDESTROY
  // Copied out because WM_NCDESTROY erases the record and still needs this procedure afterwards.
  const WNDPROC prev = mw.proc;
  const auto previous = [&] { return sys::CallWindowProcW(prev, hwnd, msg, wParam, lParam); };
  switch (msg) {
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_WINDOWPOSCHANGING:
    case WM_PRINTCLIENT:
      b->dressMenu(hwnd, mw);
      return previous();
    case WM_WINDOWPOSCHANGED: {
      const LRESULT r = previous();
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (mw.glass && pos && (pos->flags & SWP_SHOWWINDOW)) sys::SendMessageW(hwnd, WM_NCACTIVATE, TRUE, kKeepFrame);
      return r;
    }
    case WM_NCDESTROY:
      sys::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
      b->menuWindows.erase(it);
      return sys::CallWindowProcW(prev, hwnd, msg, wParam, lParam);
    case WM_NCPAINT:
      b->dressMenu(hwnd, mw);
      // Once our frame is painted the message ends here; passing it on would draw the system's
      // frame over it. Menus that are not ours have neither glass nor a brush and go on to the
      // previous procedure.
      if (mw.glass || mw.border) {
        if (HDC dc = sys::GetWindowDC(hwnd)) {
          paintMenuBorder(hwnd, dc, mw);
          sys::ReleaseDC(hwnd, dc);
        }
        return 0;
      }
      return previous();
    case WM_NCACTIVATE:
      if (mw.glass) return sys::DefWindowProcW(hwnd, msg, TRUE, kKeepFrame);
      return previous();
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Alt would close a tracked popup and open the owner's bar instead.
      if (wParam == VK_MENU && mw.popup) return 0;
      return previous();
    case WM_SYSCHAR:
      if (wParam == 0 && mw.popup) return 0;
      return previous();
    case WM_PRINT: {
      b->dressMenu(hwnd, mw);
      const LRESULT r = previous();
      if ((mw.glass || mw.border) && (lParam & PRF_NONCLIENT)) paintMenuBorder(hwnd, reinterpret_cast<HDC>(wParam), mw);
      return r;
    }
    default:
      return previous();
  }
}

}  // namespace

// ---- conditions

bool energySaverOn() {
  SYSTEM_POWER_STATUS status{};
  return sys::GetSystemPowerStatus(&status) && (status.Reserved1 & 1);  // SystemStatusFlag
}

std::optional<adapterInfo> primaryAdapter() {
  if (!sys::CreateDXGIFactory1.exists()) return std::nullopt;
  comPtr<IDXGIFactory1> factory;
  if (FAILED(sys::CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.put())))) {
    return std::nullopt;
  }
  comPtr<IDXGIAdapter1> adapter;
  if (FAILED(factory->EnumAdapters1(0, adapter.put()))) return std::nullopt;
  DXGI_ADAPTER_DESC1 desc{};
  if (FAILED(adapter->GetDesc1(&desc))) return std::nullopt;
  return adapterInfo{desc.VendorId, desc.Flags};
}

// The first answer is kept in softwareRender, so later menus skip the registry and the adapter. An
// adapter that cannot be read counts as hardware, and ForceEffectMode 2 does so without looking at
// it.
bool Backend::softwareAdapter() {
  if (softwareRender) return *softwareRender;
  bool software = false;
  if (regDWORD(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\Dwm", "ForceEffectMode") != 2u) {
    const std::optional<adapterInfo> a = readAdapter ? readAdapter() : std::nullopt;
    software = a && (a->vendor == kSoftwareVendor || (a->flags & DXGI_ADAPTER_FLAG_SOFTWARE));
  }
  softwareRender = software;
  return software;
}

bool menuGlassAllowed(Backend& b) {
  if (windowsBuild() < 22621 || highContrastOn()) return false;
  const auto transparency = regDWORD(HKEY_CURRENT_USER, kPersonalize,
                                     "EnableTransparency");
  if (transparency == 0u) return false;
  if (energySaverOn() || sys::GetSystemMetrics(SM_REMOTESESSION) != 0) return false;
  return !b.softwareAdapter();
}

// ---- the hook and the subclass

void Backend::hookMenus(bool on) {
  // Calls must come in pairs: two nested loops bring the depth to 2, and the hook goes when it is
  // back at 0. Below build 22000 the depth never rises, so the closing calls stop at the zero
  // test.
  if (!on) {
    if (menuHookDepth == 0) return;
    if (--menuHookDepth == 0 && menuHook) {
      sys::UnhookWindowsHookEx(menuHook);
      menuHook = nullptr;
    }
    return;
  }
  if (windowsBuild() < 22000) return;
  if (++menuHookDepth == 1 && !menuHook) {
    // Settled before the hook exists, so windows opened in nested loops share one answer.
    menuGlass = menuGlassAllowed(*this);
    menuHook = sys::SetWindowsHookExW(WH_CALLWNDPROC, menuHookProc, nullptr, ::GetCurrentThreadId());
  }
}

void Backend::subclassMenu(HWND hwnd) {
  // A second subclassing would store menuProc as its own previous procedure, and a message would
  // then call itself without end.
  if (menuWindows.count(hwnd)) return;
  const LONG_PTR prev = sys::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(menuProc));
  if (prev == 0) return;
  menuWindow mw;
  mw.proc = reinterpret_cast<WNDPROC>(prev);
  mw.popup = popups > 0;
  menuWindows[hwnd] = mw;
}

bool Backend::menuHasGlass(HMENU menu) {
  for (const auto& [hwnd, mw] : menuWindows) {
    if (mw.menu == menu && mw.glass) return true;
  }
  return false;
}

// Repeats cost one message, because the rest runs only when the window shows a different menu than
// last time. mw.menu and mw.glass are set before the calls that depend on them: setMenuGlass sends
// a message that reads mw.glass, and setMenuBackground finds this window through menuHasGlass.
void Backend::dressMenu(HWND hwnd, menuWindow& mw) {
  const auto menu = reinterpret_cast<HMENU>(sys::SendMessageW(hwnd, kGetMenu, 0, 0));
  if (!menu || menu == mw.menu) return;
  mw.menu = menu;
  const bool ours = std::any_of(menus.looks.begin(), menus.looks.end(),
                                [&](const auto& l) { return l.second->menu == menu; });
  const bool glass = menuGlass && ours;
  if (glass != mw.glass) {
    mw.glass = glass;
    setMenuGlass(hwnd, glass, isDark());
  }
  const pure::palette pal = menuPalette();
  if (glass) {
    mw.veil = pal.veil;
    mw.border = nullptr;
  } else {
    mw.border = ours && !highContrastOn() ? menuBrush(pal.background) : nullptr;
  }
  if (ours) setMenuBackground(menu);
}

// The cache owns the brushes: window records and menus are given the bare handle, so callers must
// not delete it. A failed creation is not stored and is tried again next time.
HBRUSH Backend::menuBrush(std::uint32_t colorref) {
  if (auto it = menuBrushes.find(colorref); it != menuBrushes.end()) return it->second;
  HBRUSH brush = sys::CreateSolidBrush(colorref);
  if (brush) menuBrushes[colorref] = brush;
  return brush;
}

// Runs from WM_INITMENUPOPUP, when no window may show the menu yet, and again from dressMenu,
// which replaces the plain colour by black once glass is on.
void Backend::setMenuBackground(HMENU menu) {
  // Under glass the menu's own ground is black: it draws nothing there.
  const std::uint32_t colour = menuHasGlass(menu) ? 0 : menuPalette().background;
  MENUINFO info{};
  static_assert(sizeof(info) == 40);
  info.cbSize = sizeof(info);
  info.fMask = MIM_BACKGROUND;
  info.hbrBack = menuBrush(colour);
  sys::SetMenuInfo(menu, &info);
}

}  // namespace zemi::windows
