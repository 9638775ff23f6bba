// The menu bar of a top-level window: building and attaching it, the
// keyboard's way into it, and the menu messages of the window.
#include "base/log/log.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/pure/arith.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <string>
#include <vector>

namespace zemi::windows {
namespace {

constexpr LPARAM kAltSpace = 32;             // SC_KEYMENU of Alt+Space: the system menu
constexpr LRESULT kMenuCharClose = 0x10000;  // MNC_CLOSE in the high word

}  // namespace

// Replaces the whole bar. Ids, looks and bitmaps of the old owner go first; on the first call
// owner is 0 and drop does nothing. A null or empty menu leaves hmenu null and owner 0, which the
// other methods read as "no bar".
void window::installMenu(std::shared_ptr<platform::Menu> m) {
  HMENU old = hmenu;
  b.menus.drop(owner);
  menu = std::move(m);
  hmenu = nullptr;
  owner = 0;
  accels.clear();
  if (menu && !menu->Items.empty()) {
    owner = b.menus.newOwner();
    hmenu = buildMenu(b, *menu, true, owner, &accels, dpiOf(hwnd));
  }
  attachMenu();
  // SetMenu does not destroy the menu it replaces, so the old tree is destroyed here, after
  // attachMenu has taken it off the window.
  if (old) sys::DestroyMenu(old);
}

void window::attachMenu() { sys::SetMenu(hwnd, menuBarAttached() ? hmenu : nullptr); }

// Shows a hidden bar for the length of one keyboard menu loop. While revealed is set, menuMessage
// leaves a further SC_KEYMENU alone instead of starting a second reveal.
LRESULT window::revealMenu(WPARAM wParam, LPARAM lParam) {
  auto self = shared_from_this();  // the loop may close the window
  revealed = true;
  attachMenu();
  // Runs the modal menu loop and returns only when it has ended, so the bar can be hidden again
  // right after.
  const LRESULT result = sys::DefWindowProcW(hwnd, WM_SYSCOMMAND, wParam, lParam);
  revealed = false;
  if (!closed) attachMenu();
  return result;
}

// Stands in for a bar that never attaches: its top-level items are copied into a temporary popup
// below the title bar, while the submenus are the bar's own handles. A key other than 0 is the
// mnemonic to open at once.
void window::popupMenuBar(WPARAM key) {
  const int count = hmenu ? sys::GetMenuItemCount(hmenu) : 0;
  if (count <= 0) return;
  auto self = shared_from_this();
  HMENU popup = sys::CreatePopupMenu();
  if (!popup) return;
  // A number of its own lets the looks registered below be dropped without touching the bar's
  // entries.
  const int number = b.menus.newOwner();
  for (int i = 0; i < count; ++i) {
    wchar_t text[257] = {};
    sys::GetMenuStringW(hmenu, i, text, 256, MF_BYPOSITION);
    const UINT grayed = sys::GetMenuState(hmenu, i, MF_BYPOSITION) & MF_GRAYED;
    HMENU sub = sys::GetSubMenu(hmenu, i);
    if (sub) {
      sys::AppendMenuW(popup, MF_POPUP | grayed, reinterpret_cast<UINT_PTR>(sub), text);
    } else {
      // A plain item keeps the bar's command id, so menuCommand finds the entry made when the bar
      // was built.
      sys::AppendMenuW(popup, grayed, sys::GetMenuItemID(hmenu, i), text);
    }
    if (windowsBuild() >= 22000) {
      menuLook look;
      look.owner = number;
      look.menu = popup;
      look.position = i;
      look.label = wstr(text);
      look.submenu = sub != nullptr;
      look.first = i == 0;
      look.last = i == count - 1;
      registerLook(b, std::move(look));
    }
  }
  const int height = static_cast<int>(pure::scaleToDPI(TitleBar().Height, dpiOf(hwnd)));
  POINT at{0, height};
  sys::ClientToScreen(hwnd, &at);
  if (key != 0) {
    // If no item has this mnemonic the system sends WM_MENUCHAR; menuMessage compares it with this
    // pair and closes the popup.
    menuKey = {popup, key};
    // The menu loop reads it first and opens the item of that mnemonic.
    sys::PostMessageW(hwnd, WM_CHAR, key, 0);
  }
  const std::uint16_t id = trackPopup(b, popup, hwnd, at.x, at.y, 0, nullptr);
  menuKey = {};
  // The submenus are the bar's: take them out before the popup goes.
  for (int i = sys::GetMenuItemCount(popup) - 1; i >= 0; --i) sys::RemoveMenu(popup, i, MF_BYPOSITION);
  sys::DestroyMenu(popup);
  if (id != 0 && !closed) menuCommand(b, id, this);
  b.menus.drop(number);
}

// Sets the edit items of a menu just before it shows. Only items directly in `opening` count,
// since an entry names the menu that holds it.
void window::enableEditItems(HMENU opening) {
  // Native content says which roles it can run now, unless a page it
  // hosts has the keyboard focus and edits instead.
  const bool askContent = surface && !focusedWebView(*this);
  struct editItem {
    std::uint16_t id;
    std::string role;
    bool enabled;
  };
  std::vector<editItem> items;  // the content's answers may rebuild menus
  for (const auto& [id, entry] : b.menus.entries) {
    if (entry.menu != opening || platform::EditRoles().count(entry.role) == 0) continue;
    items.push_back({id, entry.role, !entry.disabled});
  }
  const auto self = shared_from_this();
  for (editItem& item : items) {
    // An item the program disabled stays gray without a question. The surface is tested again each
    // time because an earlier answer may have removed it.
    if (item.enabled && askContent && surface) {
      platform::SurfaceEvent query;
      query.Kind = platform::SurfaceEventKind::EditRoleAvailable;
      query.Text = item.role;
      item.enabled = surface->send(query);
    }
    sys::EnableMenuItem(opening, item.id, MF_BYCOMMAND | (item.enabled ? MF_ENABLED : MF_GRAYED));
  }
}

// `handled` becomes true only where the result is the message's final answer.
LRESULT window::menuMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = false;
  switch (msg) {
    case WM_COMMAND:
      // A high word of 0 with no control handle means a menu pick; accelerators send 1 there and
      // controls send their window.
      if (HIWORD(wParam) == 0 && lParam == 0) {
        handled = true;
        menuCommand(b, LOWORD(wParam), this);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) != SC_KEYMENU || lParam == kAltSpace || !hmenu) return 0;
      if (barNeverAttaches()) {
        handled = true;
        popupMenuBar(static_cast<WPARAM>(lParam));
        return 0;
      }
      // lParam is 0 when Alt or F10 was pressed alone.
      if (lParam == 0 && autoHideMenu && !revealed) {
        handled = true;
        return revealMenu(wParam, 0);
      }
      return 0;
    case WM_MENUCHAR:
      if (menuKey.popup && reinterpret_cast<HMENU>(lParam) == menuKey.popup &&
          LOWORD(wParam) == menuKey.key) {
        handled = true;
        return kMenuCharClose;
      }
      return 0;
    case WM_INITMENUPOPUP:
      enableEditItems(reinterpret_cast<HMENU>(wParam));
      return 0;
    default:
      return 0;
  }
}

void window::SetMenu(std::shared_ptr<platform::Menu> m) {
  // ownMenu stays false for null, so later SetApplicationMenu calls keep reaching this window.
  ownMenu = m != nullptr;
  if (m) {
    installMenu(std::move(m));
  } else {
    installMenu(isFlyout() || opts->Panel ? nullptr : b.appMenu);
  }
}

}  // namespace zemi::windows
