#pragma once
// Painting shared by drawn popup items and the drawn menu bar: an item is
// painted into a bitmap of its own (its ground, a rounded highlight, then
// its content) and copied to the menu's DC in one step. On glass the
// bitmap carries premultiplied alpha, so the backdrop shows through
// everything but the content.
//
// Thread rule: UI thread only.

#include "zemi/internal/windows/bitmap.h"
#include "zemi/internal/windows/pure/menu_paint.h"
#include "zemi/internal/windows/sys.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zemi::windows {

class Backend;

struct itemPaint {
  RECT rect{};                      // the item in the target DC
  std::uint32_t background = 0;     // COLORREF; 0 on glass
  pure::tint highlight;             // COLORREF and alpha
  bool glass = false;
  pure::tint veil;                  // on glass
  double radius = 0;
  std::optional<pure::pixelRect> highlightRect;  // relative to the item
};

// Paints one item into `dc`; `content` draws on the item's bitmap (origin
// its top-left). Nothing for an empty rectangle or without a bitmap.
void paintItem(HDC dc, const itemPaint& p, const std::function<void(bitmap&)>& content);
// The width of `text` in `font` (0 for no text).
int textWidth(HDC dc, HFONT font, const std::wstring& text);
// A solid fill of `colorref`.
void fillColor(HDC dc, const RECT& r, std::uint32_t colorref);
// `rect` in `dc` filled with `colorref` premultiplied at `alpha`.
void fillTint(HDC dc, const RECT& r, std::uint32_t colorref, double alpha);

// The first display adapter; none when it cannot be read. Tests put their
// own reader in its place.
struct adapterInfo {
  std::uint32_t vendor = 0, flags = 0;
};
std::optional<adapterInfo> primaryAdapter();
extern std::optional<adapterInfo> (*readAdapter)();
// Battery saver is on.
bool energySaverOn();
// The glass conditions of menus, every one of them now.
bool menuGlassAllowed(Backend& b);

// The theme library's menu-mode entry points (by ordinal), looked up once;
// null where the system has none. Tests replace them.
struct menuThemeProcs {
  int(WINAPI* setPreferredAppMode)(int mode) = nullptr;  // 2 dark, 3 light
  void(WINAPI* flushMenuThemes)() = nullptr;
};
menuThemeProcs& menuThemeOrdinals();

}  // namespace zemi::windows
