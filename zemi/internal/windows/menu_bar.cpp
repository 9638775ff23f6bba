// The menu bar in the application's theme. The default window procedure
// asks its window to draw the bar's background and items, and to measure
// items, through messages of its own; the window answers them with the
// backend's colours, and covers the light line the system draws under a
// dark bar. The theme library's process-wide mode colours the system's
// own popup menus.
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/menu_draw.h"
#include "zemi/internal/windows/pure/menu_paint.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <cstddef>

namespace zemi::windows {
namespace {

using pure::dip;

// The bar's messages and their records (64-bit layout).
constexpr UINT kDrawBar = 0x91, kDrawBarItem = 0x92, kMeasureBarItem = 0x94;

// lParam points at one of these, so the fields are read at fixed offsets; the assertion below
// stops the build if the layout changes.
struct barRecord {
  HMENU menu;
  HDC dc;
  DWORD flags;
};
static_assert(offsetof(barRecord, dc) == 8 && offsetof(barRecord, flags) == 16);

struct barItemRecord {
  DRAWITEMSTRUCT dis;
  HMENU menu;
  HDC dc;
  DWORD flags;
  DWORD unused;  // the position sits at 88
  int position;
};
static_assert(offsetof(DRAWITEMSTRUCT, itemState) == 16 && offsetof(DRAWITEMSTRUCT, hDC) == 32 &&
              offsetof(DRAWITEMSTRUCT, rcItem) == 40);
static_assert(offsetof(barItemRecord, menu) == 64 && offsetof(barItemRecord, dc) == 72 &&
              offsetof(barItemRecord, flags) == 80 && offsetof(barItemRecord, position) == 88);
static_assert(offsetof(MEASUREITEMSTRUCT, itemWidth) == 12 && offsetof(MEASUREITEMSTRUCT, itemHeight) == 16);

constexpr UINT kBarTextFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;  // 0x25
constexpr std::uint32_t kDarkLine = 0x202020;

struct barPainter {
  window& w;

  pure::barColors colours() { return pure::menuBarColors(windowsBuild() >= 22000, w.b.isDark()); }

  void drawBar(const barRecord& r) {
    if (auto bar = w.menuBarRect()) fillColor(r.dc, *bar, colours().bar);
  }

  void drawItem(const barItemRecord& r) {
    const pure::barColors c = colours();
    const UINT state = r.dis.itemState;
    // Disabled is tested first: a greyed item under the mouse keeps the bar's ground and changes
    // just its text. Selected comes before hot, so an open item that is also hovered shows as
    // selected.
    const bool disabled = state & (ODS_GRAYED | ODS_DISABLED);
    std::uint32_t ground = c.bar, ink = c.text;
    if (disabled) {
      ink = c.disabled;
    } else if (state & ODS_SELECTED) {
      ground = c.selected;
    } else if (state & ODS_HOTLIGHT) {
      ground = c.hot;
    }
    wchar_t text[257] = {};
    sys::GetMenuStringW(r.menu, static_cast<UINT>(r.position), text, 256, MF_BYPOSITION);
    // ODS_NOACCEL is set while the system hides keyboard cues; DT_HIDEPREFIX then leaves out the
    // underline but still consumes the ampersand.
    const UINT flags = kBarTextFlags | ((state & ODS_NOACCEL) ? DT_HIDEPREFIX : 0);
    HDC dc = r.dis.hDC;
    RECT rc = r.dis.rcItem;
    // Before build 22000 the item is a plain filled rectangle with text, drawn straight into the
    // given context; later builds get the rounded highlight below.
    if (windowsBuild() < 22000) {
      fillColor(dc, rc, ground);
      sys::SetBkMode(dc, TRANSPARENT);
      sys::SetTextColor(dc, ink);
      sys::DrawTextW(dc, text, -1, &rc, flags);
      return;
    }
    const int dpi = dpiOf(w.hwnd);
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    itemPaint p;
    p.rect = rc;
    p.background = c.bar;
    p.highlight = {ground, 1.0};
    p.radius = dip(4, dpi);
    if (ground != c.bar) {
      // Relative to the item, not to the window. At 96 dpi an item of 60 by 24 pixels gives 2, 3,
      // 58 and 21, which leaves a margin of bar colour around the highlight.
      p.highlightRect = pure::pixelRect{dip(2, dpi), dip(3, dpi), width - dip(2, dpi), height - dip(3, dpi)};
    }
    // The bitmap's context has its own font, so the one selected for the bar is carried over, and
    // taken out again once the text is drawn.
    HGDIOBJ font = sys::GetCurrentObject(dc, OBJ_FONT);
    paintItem(dc, p, [&](bitmap& bm) {
      HGDIOBJ old = sys::SelectObject(bm.dc(), font);
      sys::SetBkMode(bm.dc(), TRANSPARENT);
      sys::SetTextColor(bm.dc(), ink);
      RECT box{0, 0, width, height};
      sys::DrawTextW(bm.dc(), text, -1, &box, flags);
      sys::SelectObject(bm.dc(), old);
    });
  }

  void measureItem(MEASUREITEMSTRUCT& m) {
    const pure::barItemSize grown = pure::growBarItem({m.itemWidth, m.itemHeight}, dpiOf(w.hwnd));
    m.itemWidth = grown.width;
    m.itemHeight = grown.height;
  }
};

}  // namespace

// High contrast and a window without a menu leave everything to the system. From build 22000 the
// bar is drawn in both themes, before it just in the dark one.
bool window::drawsMenuBar() {
  if (!menuBarAttached() || highContrastOn()) return false;
  return windowsBuild() >= 22000 || b.isDark();
}

// handled tells the caller whether the return value counts: while it is false the 0 means nothing
// and the message still needs the default procedure.
LRESULT window::menuBarMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = false;
  if (msg != kDrawBar && msg != kDrawBarItem && msg != kMeasureBarItem && msg != WM_NCPAINT && msg != WM_NCACTIVATE) {
    return 0;
  }
  // The records are the system's own and undocumented: without one the
  // default procedure keeps the message.
  if (msg != WM_NCPAINT && msg != WM_NCACTIVATE && lParam == 0) return 0;
  if (!drawsMenuBar()) return 0;
  barPainter painter{*this};
  handled = true;
  switch (msg) {
    case kDrawBar:
      painter.drawBar(*reinterpret_cast<const barRecord*>(lParam));
      return 0;
    case kDrawBarItem:
      painter.drawItem(*reinterpret_cast<const barItemRecord*>(lParam));
      return 0;
    case kMeasureBarItem: {
      // The default procedure measures first, because measureItem grows the size it finds in the
      // record. Before build 22000 that size stands.
      const LRESULT r = sys::DefWindowProcW(hwnd, msg, wParam, lParam);
      if (windowsBuild() >= 22000) painter.measureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      return r;
    }
    default: {  // WM_NCPAINT, WM_NCACTIVATE
      // The default procedure paints the light line, so it runs first and the line is covered
      // afterwards. Its result is passed on because the answer to WM_NCACTIVATE decides whether
      // the title bar may change.
      const LRESULT r = sys::DefWindowProcW(hwnd, msg, wParam, lParam);
      if (b.isDark()) coverMenuLine();
      return r;
    }
  }
}

std::optional<RECT> window::menuBarRect() {
  MENUBARINFO info{};
  static_assert(sizeof(info) == 48);
  info.cbSize = sizeof(info);
  if (!sys::GetMenuBarInfo(hwnd, OBJID_MENU, 0, &info)) return std::nullopt;
  RECT outer{};
  sys::GetWindowRect(hwnd, &outer);
  const RECT& bar = info.rcBar;
  // From screen to window coordinates: a bar at left 108 in a window at left 100 gives 8, which
  // suits a context from GetWindowDC.
  return RECT{bar.left - outer.left, bar.top - outer.top, bar.right - outer.left, bar.bottom - outer.top};
}

void window::coverMenuLine() {
  const std::optional<RECT> bar = menuBarRect();
  if (!bar) return;
  HDC dc = sys::GetWindowDC(hwnd);
  if (!dc) return;
  fillColor(dc, {bar->left, bar->bottom, bar->right, bar->bottom + 1}, kDarkLine);
  sys::ReleaseDC(hwnd, dc);
}

// ---- the process's menu mode

menuThemeProcs& menuThemeOrdinals() {
  // Looked up once, by ordinal. On a build before 18362 or without the library nothing is looked
  // up, and applyMenuTheme skips a pointer that is null.
  static menuThemeProcs procs = [] {
    menuThemeProcs p;
    if (windowsBuild() < 18362) return p;
    HMODULE uxtheme = dllModule(dll::uxtheme);
    if (!uxtheme) return p;
    p.setPreferredAppMode =
        reinterpret_cast<int(WINAPI*)(int)>(reinterpret_cast<void*>(::GetProcAddress(uxtheme, MAKEINTRESOURCEA(135))));
    p.flushMenuThemes =
        reinterpret_cast<void(WINAPI*)()>(reinterpret_cast<void*>(::GetProcAddress(uxtheme, MAKEINTRESOURCEA(136))));
    return p;
  }();
  return procs;
}

void Backend::applyMenuTheme() {
  const menuThemeProcs& procs = menuThemeOrdinals();
  if (procs.setPreferredAppMode) procs.setPreferredAppMode(isDark() ? 2 : 3);  // force dark, force light
  // Comes after the mode is set, so that menus drop what they cached under the old one.
  if (procs.flushMenuThemes) procs.flushMenuThemes();
}

}  // namespace zemi::windows
