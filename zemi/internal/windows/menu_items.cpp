// Owner-drawn popup items: the shared menu messages, fonts per DPI, the
// measuring and painting of items.
#include "base/log/log.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/bitmap.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/fonts.h"
#include "zemi/internal/windows/menu_draw.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/pure/menu_paint.h"
#include "zemi/internal/windows/pure/menus.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <algorithm>
#include <cwctype>
#include <string>

namespace zemi::windows {
namespace {

using pure::dip;

// Owner-drawn items are measured first and painted later, and the looks in menus.looks carry the
// result between the two. measureItem stores an item's width and DPI; drawItem compares the widest
// with what the system really gave and keeps the surplus in menuExtra, where the next measuring
// picks it up. Fonts are cached per DPI and dropped together with those surpluses. menuItemMessage
// leads to both steps and also counts menu loops per window, which keeps its calls to hookMenus in
// pairs.
constexpr UINT kCalcSingleLine = DT_CALCRECT | DT_SINGLELINE;              // 0x420
constexpr UINT kLabelFlags = DT_SINGLELINE | DT_NOCLIP;                    // 0x120
constexpr UINT kAccelFlags = DT_RIGHT | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;  // 0x922
constexpr UINT kGlyphFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;  // 0x825

constexpr wchar_t kRadioGlyph = 0xE915, kCheckGlyph = 0xE73E, kSubmenuGlyph = 0xE974, kSubmenuGlyphRTL = 0xE973;

// Compares without regard to case. The loop stops at the end of the shorter name, so the last test
// tells "Segoe UI" from "Segoe UI Variable Text": one side is at its terminator, the other at a
// space.
bool sameFace(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::towlower(*a) != std::towlower(*b)) return false;
  }
  return *a == *b;
}

// A font of `lf`, with `preferred` as its face when that face is really
// present, else with the face of `lf`.
HFONT fontPreferring(LOGFONTW lf, const wchar_t* preferred) {
  LOGFONTW tried = lf;
  wcsncpy(tried.lfFaceName, preferred, LF_FACESIZE - 1);
  // GDI substitutes another face instead of failing when the wanted one is not installed, so a
  // valid handle proves nothing and the face has to be checked.
  if (HFONT f = sys::CreateFontIndirectW(&tried)) {
    if (fontFace(f, preferred)) return f;
    sys::DeleteObject(f);
  }
  return sys::CreateFontIndirectW(&lf);
}

int textHeight(HDC dc, int& ascent) {
  TEXTMETRICW tm{};
  sys::GetTextMetricsW(dc, &tm);
  ascent = tm.tmAscent;
  return tm.tmHeight;
}

void drawGlyph(HDC dc, HFONT font, wchar_t glyph, RECT box) {
  HGDIOBJ old = sys::SelectObject(dc, font);
  sys::DrawTextW(dc, &glyph, 1, &box, kGlyphFlags);
  sys::SelectObject(dc, old);
}

std::uint32_t sysColor(int index) { return sys::GetSysColor(index); }

}  // namespace

// ---- shared painting

void fillColor(HDC dc, const RECT& r, std::uint32_t colorref) {
  HBRUSH brush = sys::CreateSolidBrush(colorref);
  if (!brush) return;
  sys::FillRect(dc, &r, brush);
  sys::DeleteObject(brush);
}

// A plain FillRect would leave the alpha bytes at zero, so the pixels are written directly and
// copied whole: a channel of 0x20 at alpha 0.5 becomes 0x10 with about half coverage.
void fillTint(HDC dc, const RECT& r, std::uint32_t colorref, double alpha) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::optional<bitmap> bm = newBitmap(dc, w, h);
  if (!bm) return;
  const auto px = bm->px();
  std::fill(px.begin(), px.end(), pure::premultiplied(colorref, alpha));
  sys::GdiFlush();
  sys::BitBlt(dc, r.left, r.top, w, h, bm->dc(), 0, 0, SRCCOPY);
}

void paintItem(HDC dc, const itemPaint& p, const std::function<void(bitmap&)>& content) {
  const int w = p.rect.right - p.rect.left, h = p.rect.bottom - p.rect.top;
  if (w <= 0 || h <= 0) return;
  pure::itemFill fill;
  fill.highlight = p.highlightRect;
  fill.highlightTint = p.highlight;
  fill.radius = p.radius;
  if (p.glass) fill.veil = p.veil;
  if (!p.glass) {
    std::optional<bitmap> bm = newBitmap(dc, w, h);
    if (!bm) return;
    fill.base = pure::rgbOfColorref(p.background);
    pure::fillItem({bm->px(), w}, fill);
    content(*bm);
    sys::GdiFlush();
    sys::BitBlt(dc, p.rect.left, p.rect.top, w, h, bm->dc(), 0, 0, SRCCOPY);
    return;
  }
  // The veil and highlight alone, as premultiplied colour: the same
  // fill over black and over white tells colour from coverage.
  std::optional<bitmap> ground = newBitmap(dc, w, h);
  if (!ground) return;
  {
    std::optional<bitmap> overWhite = newBitmap(dc, w, h);
    if (!overWhite) return;
    // A veil channel of 128 at alpha 0.5 gives 64 over black and about 191 over white. The gap of
    // 127 out of 255 is what shines through, so coverage is about a half, and 64 is already the
    // premultiplied colour.
    fill.base = 0;
    pure::fillItem({ground->px(), w}, fill);
    fill.base = 0xFFFFFF;
    pure::fillItem({overWhite->px(), w}, fill);
    pure::unblendInto({ground->px(), w}, overWhite->px());
  }
  // The content over the veil's own colour; what it wrote is opaque.
  std::optional<bitmap> drawn = newBitmap(dc, w, h);
  if (!drawn) return;
  // Smoothed text edges mix with whatever lies under them, so the content gets the colour it will
  // appear on; over black, light glyphs would keep dark fringes.
  fill.base = pure::rgbOfColorref(p.veil.color);
  fill.opaque = true;
  pure::fillItem({drawn->px(), w}, fill);
  content(*drawn);
  // GDI may still be holding back drawing calls, and copyDrawn reads the pixels directly.
  sys::GdiFlush();
  pure::copyDrawn({ground->px(), w}, drawn->px());
  sys::BitBlt(dc, p.rect.left, p.rect.top, w, h, ground->dc(), 0, 0, SRCCOPY);
}

// ---- the shared menu messages

LRESULT Backend::menuItemMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  // Stays false for all but a drawn or measured item of ours, so the caller can go on with its
  // normal handling even where counters or colours were updated here.
  handled = false;
  switch (msg) {
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!d || d->CtlType != ODT_MENU) return 0;
      const auto it = menus.looks.find(d->itemData);
      if (it == menus.looks.end()) return 0;
      auto look = it->second;  // alive while drawn
      drawItem(hwnd, *d, *look);
      handled = true;
      return TRUE;
    }
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (!m || m->CtlType != ODT_MENU) return 0;
      const auto it = menus.looks.find(m->itemData);
      if (it == menus.looks.end()) return 0;
      auto look = it->second;
      measureItem(hwnd, *m, *look);
      handled = true;
      return TRUE;
    }
    case WM_INITMENUPOPUP:
      // A non-zero high word marks the window's system menu, which keeps its own ground.
      if (windowsBuild() >= 22000 && HIWORD(lParam) == 0) setMenuBackground(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_ENTERMENULOOP:
      ++menuLoops[hwnd];
      hookMenus(true);
      return 0;
    case WM_EXITMENULOOP:
      // An end without a recorded start is ignored; otherwise it would lower a depth that another
      // window's loop still holds.
      if (auto it = menuLoops.find(hwnd); it != menuLoops.end()) {
        if (--it->second == 0) menuLoops.erase(it);
        hookMenus(false);
      }
      return 0;
    case WM_DESTROY:
      // A window destroyed inside its own menu loop never hears the loop end.
      if (auto it = menuLoops.find(hwnd); it != menuLoops.end()) {
        const int open = it->second;
        // Erased before the hook is released, so an end that does arrive later finds nothing and
        // cannot release it a second time.
        menuLoops.erase(it);
        for (int i = 0; i < open; ++i) hookMenus(false);
      }
      return 0;
    default:
      return 0;
  }
}

// ---- colours and fonts

pure::palette Backend::menuPalette() {
  // High contrast comes before dark mode, because the system colours chosen there have to win over
  // either palette.
  if (highContrastOn()) {
    return pure::highContrastMenuPalette({sysColor(COLOR_MENU), sysColor(COLOR_HIGHLIGHT), sysColor(COLOR_MENUTEXT),
                                          sysColor(COLOR_HIGHLIGHTTEXT), sysColor(COLOR_GRAYTEXT)});
  }
  return isDark() ? pure::darkMenuPalette() : pure::lightMenuPalette();
}

// The learnt surpluses go as well, since they came from widths measured in these fonts. A
// reference obtained from menuFace is no longer valid after this.
void Backend::dropMenuFonts() {
  for (auto& [dpi, f] : menuFonts) {
    for (HFONT font : {f.text, f.accel, f.glyphs}) {
      if (font) sys::DeleteObject(font);
    }
  }
  menuFonts.clear();
  menuExtra.clear();
}

const menuFontSet& Backend::menuFace(int dpi) {
  if (auto it = menuFonts.find(dpi); it != menuFonts.end()) return it->second;
  LOGFONTW base{};
  base.lfHeight = -dip(12, dpi);
  base.lfWeight = FW_NORMAL;
  wcscpy(base.lfFaceName, L"Segoe UI");
  NONCLIENTMETRICSW metrics{};
  static_assert(sizeof(metrics) == 504);
  metrics.cbSize = sizeof(metrics);
  if (sys::SystemParametersInfoForDpi.exists() &&
      sys::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) {
    base = metrics.lfMenuFont;
  }
  menuFontSet set;
  LOGFONTW text = base;
  // Labels are set larger than the system's menu font by 14 to 12, so a height of -12 becomes -14;
  // shortcuts keep the base size.
  text.lfHeight = pure::scaleFontHeight(base.lfHeight, 14, 12);
  set.text = sameFace(base.lfFaceName, L"Segoe UI") ? fontPreferring(text, L"Segoe UI Variable Text")
                                                    : sys::CreateFontIndirectW(&text);
  set.accel = fontPreferring(base, L"Segoe UI Variable Small");
  set.glyphs = createFont(-dip(12, dpi), L"Segoe Fluent Icons");
  set.fluent = fontFace(set.glyphs, L"Segoe Fluent Icons");
  // Either font serves the same glyph constants, so drawing need not know which one was found.
  if (!set.fluent) {
    if (set.glyphs) sys::DeleteObject(set.glyphs);
    set.glyphs = createFont(-dip(12, dpi), L"Segoe MDL2 Assets");
  }
  return menuFonts[dpi] = set;
}

// ---- measuring

int textWidth(HDC dc, HFONT font, const std::wstring& text) {
  if (text.empty()) return 0;
  HGDIOBJ old = sys::SelectObject(dc, font);
  RECT r{};
  // Without DT_NOPREFIX an ampersand marks the mnemonic and adds no width: "&Open" measures like
  // "Open".
  sys::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kCalcSingleLine);
  sys::SelectObject(dc, old);
  return r.right - r.left;
}

int Backend::itemWidth(const menuLook& look, int dpi) {
  const menuFontSet& fonts = menuFace(dpi);
  HDC screen = sys::GetDC(nullptr);
  pure::itemColumns c;
  c.label = textWidth(screen, fonts.text, u16(look.label));
  c.hasAccel = !look.accel.empty();
  c.accel = textWidth(screen, fonts.accel, u16(look.accel));
  c.checkColumn = look.checkColumn;
  c.icons = look.icons;
  c.submenu = look.submenu;
  if (screen) sys::ReleaseDC(nullptr, screen);
  return pure::itemWidth(c, dpi);
}

void Backend::measureItem(HWND hwnd, MEASUREITEMSTRUCT& m, menuLook& look) {
  const int dpi = dpiOf(hwnd);
  // drawItem needs the DPI to tell whether the widths of the menu all belong to the same scale.
  look.dpi = dpi;
  m.itemHeight = static_cast<UINT>(pure::itemHeight(look.separator, look.first, look.last, dpi));
  if (look.separator) {
    look.width = 0;
    m.itemWidth = 0;
    return;
  }
  const auto known = menuExtra.find(dpi);
  look.width = pure::measuredWidth(itemWidth(look, dpi),
                                   known == menuExtra.end() ? std::nullopt : std::optional<int>(known->second));
  m.itemWidth = static_cast<UINT>(look.width);
}

// ---- painting

void Backend::drawItem(HWND hwnd, const DRAWITEMSTRUCT& d, menuLook& look) {
  const int dpi = dpiOf(hwnd);
  const RECT& rc = d.rcItem;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;

  // The system widens drawn items beyond what they asked for: learn by how
  // much, once every item of the menu was measured at this DPI.
  int widest = 0;
  bool allHere = true;
  for (const auto& [key, other] : menus.looks) {
    if (other->menu != look.menu) continue;
    widest = std::max(widest, other->width);
    allHere = allHere && other->dpi == dpi;
  }
  // A look still at another DPI would make the widest value meaningless, so nothing is learnt
  // then. If the widest item asked for 180 and this one is given 196, the gap is 16 pixels, and
  // measureItem passes what was learnt to its next request.
  if (allHere) {
    const auto known = menuExtra.find(dpi);
    const auto learnt = pure::learnSurplus(w, widest, known == menuExtra.end() ? std::nullopt
                                                                             : std::optional<int>(known->second));
    if (learnt) menuExtra[dpi] = *learnt;
  }

  const pure::palette pal = menuPalette();
  const bool contrast = highContrastOn();
  const int pad = dip(2, dpi), topPad = look.first ? pad : 0, bottomPad = look.last ? pad : 0;
  const int radius = dip(4, dpi);
  const bool highlighted = (d.itemState & ODS_SELECTED) && !look.separator;
  const bool glass = menuHasGlass(look.menu);

  itemPaint p;
  p.rect = rc;
  p.glass = glass;
  p.radius = radius;
  if (glass) {
    p.highlight = pal.highlight;
    p.veil = pal.veil;
  } else {
    p.background = pal.background;
    p.highlight = {pal.hoverBackground, 1.0};
  }
  // The radius doubles as the side inset. At 96 DPI the highlight of a first item that is not also
  // the last runs from x 4 to w - 4 and from y 4 to h - 2, as only the top carries the extra
  // padding.
  if (highlighted) p.highlightRect = pure::pixelRect{radius, pad + topPad, w - radius, h - bottomPad - pad};

  // Submenus open to the left in a mirrored menu, so the arrow needs a glyph of its own.
  const bool rtl = (sys::GetLayout(d.hDC) & LAYOUT_RTL) != 0;
  const menuFontSet& fonts = menuFace(dpi);
  const UINT state = d.itemState;
  paintItem(d.hDC, p, [&](bitmap& bm) {
    HDC dc = bm.dc();
    const int top = topPad, bottom = h - bottomPad;
    if (look.separator) {
      const int line = std::max(1, dip(1, dpi));
      const int y = top + (bottom - top - line) / 2;
      const RECT r{dip(4, dpi), y, w - dip(4, dpi), y + line};
      if (glass) {
        pure::washRect({bm.px(), w}, {r.left, r.top, r.right, r.bottom}, pure::rgbOfColorref(pal.separatorTint.color),
                       pal.separatorTint.alpha);
      } else {
        fillColor(dc, r, pal.separator);
      }
      return;
    }
    std::uint32_t label = highlighted ? pal.hoverText : pal.text;
    // Shortcut text changes with the highlight in high contrast only. The disabled colour
    // overrides both texts, so that test comes last.
    std::uint32_t accel = highlighted && contrast ? pal.hoverText : pal.accelText;
    if (state & (ODS_GRAYED | ODS_DISABLED)) label = accel = pal.disabledText;
    sys::SetBkMode(dc, TRANSPARENT);
    // Columns push the label along: at 96 DPI it starts at 15, at 43 with a check column and at 71
    // with icons too. An unchecked item still takes the check column, so labels line up.
    int x = dip(15, dpi);
    const int right = w - dip(15, dpi);
    if (look.checkColumn) {
      if (state & ODS_CHECKED) {
        sys::SetTextColor(dc, label);
        drawGlyph(dc, fonts.glyphs, look.radio ? kRadioGlyph : kCheckGlyph, {x, top, x + dip(16, dpi), bottom});
      }
      x += dip(28, dpi);
    }
    // No icon-drawing hook is set: the column stays empty.
    if (look.icons) x += dip(28, dpi);
    if (look.submenu) {
      sys::SetTextColor(dc, label);
      drawGlyph(dc, fonts.glyphs, rtl ? kSubmenuGlyphRTL : kSubmenuGlyph, {right - dip(12, dpi), top, right, bottom});
    }
    HGDIOBJ old = sys::SelectObject(dc, fonts.text);
    int labelAscent = 0;
    const int labelHeight = textHeight(dc, labelAscent);
    const int lineTop = top + (bottom - top - labelHeight) / 2;
    RECT box{x, lineTop, right, lineTop + labelHeight};
    sys::SetTextColor(dc, label);
    const std::wstring text = u16(look.label);
    sys::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                   kLabelFlags | ((state & ODS_NOACCEL) ? DT_HIDEPREFIX : 0));
    if (!look.accel.empty()) {
      sys::SelectObject(dc, fonts.accel);
      int accelAscent = 0;
      const int accelHeight = textHeight(dc, accelAscent);
      // With lineTop 6, a label ascent of 15 and a shortcut ascent of 13, this gives 8, and both
      // baselines lie at 21.
      const int accelTop = lineTop + labelAscent - accelAscent;  // on the label's baseline
      RECT abox{x, accelTop, right, accelTop + accelHeight};
      sys::SetTextColor(dc, accel);
      const std::wstring shortcut = u16(look.accel);
      sys::DrawTextW(dc, shortcut.c_str(), static_cast<int>(shortcut.size()), &abox, kAccelFlags);
    }
    // Puts back the font the bitmap's DC came with; ours are shared between items and must not
    // stay selected in it.
    sys::SelectObject(dc, old);
  });
  // The system draws its own submenu arrow into this DC after WM_DRAWITEM; with the rectangle
  // clipped away it cannot land on ours.
  sys::ExcludeClipRect(d.hDC, rc.left, rc.top, rc.right, rc.bottom);
}

}  // namespace zemi::windows
