/*
 * Turns the framework's menu records into Win32 menus, tracks popups and runs what the user picks.
 * builder walks a record tree and gives each command item an entry in the backend's menu table;
 * the entry's id is what Windows reports back and what menuCommand looks up. Popups on Windows 11
 * also register a look for each item, reached through the item data. One owner number ties
 * together all that a built tree registers, so callers take a number before building and drop it
 * only after the picked command has run. Later changes to an item are patched into records and
 * built menus alike, without a rebuild.
 */
#include "zemi/internal/windows/menus.h"

#include "base/log/log.h"
#include "base/quote.h"
#include "zemi/internal/accelerator/accelerator.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/pure/accelerator.h"
#include "zemi/internal/windows/pure/arith.h"
#include "zemi/internal/windows/pure/menus.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/tray.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/webview_host.h"
#include "zemi/internal/windows/window.h"

namespace zemi::windows {

std::function<HBITMAP(const platform::MenuIcon&, int, std::uint32_t)> menuIconBitmap;

namespace {

using platform::MenuItemType;

constexpr UINT kTrackFlags = TPM_RETURNCMD | TPM_RIGHTBUTTON;  // 0x102
constexpr UINT kRightToLeft = TPM_LAYOUTRTL | TPM_RIGHTALIGN;  // 0x8008

// What the items of one menu need before any is appended.
struct menuScan {
  bool checkColumn = false, icons = false;
};
// Looks at the whole menu before anything is appended, because every look in it carries the same
// column flags. One checkable or checked item is enough for the check column; a bar never asks for
// icons.
menuScan scanItems(const platform::Menu& menu, bool bar) {
  menuScan scan;
  for (const auto& item : menu.Items) {
    if (!item || !item->Visible) continue;
    if (item->Type == MenuItemType::Checkbox || item->Type == MenuItemType::Radio || item->Checked) {
      scan.checkColumn = true;
    }
    if (!bar && item->Type != MenuItemType::Separator && item->Icon) scan.icons = true;
  }
  return scan;
}

// The item's bitmap from the icon hook, kept under its owner.
HBITMAP addBitmap(Backend& b, const platform::MenuIcon& icon, int owner, int dpi, std::uint32_t rgb) {
  if (!menuIconBitmap) return nullptr;
  HBITMAP bmp = menuIconBitmap(icon, dpi, rgb);
  // Destroying a menu does not delete its item bitmaps, so each is listed here for drop to delete.
  if (bmp) b.menus.bitmaps[bmp] = owner;
  return bmp;
}

// Fills in only what comes from the record; drawnItem adds owner, menu and position. Being a
// separator wins: such an item gets no submenu mark and no icon.
menuLook lookOf(const std::string& label, const std::string& accel, const platform::MenuItem& item) {
  menuLook look;
  look.label = label;
  look.accel = accel;
  look.separator = item.Type == MenuItemType::Separator;
  look.submenu = item.Submenu != nullptr && !look.separator;
  look.radio = item.Type == MenuItemType::Radio;
  if (!look.separator) look.icon = item.Icon;
  return look;
}

// Builds exactly one menu. A submenu gets a fresh builder, since looks and drawn belong to a
// single menu, but shares the owner and the chord map.
struct builder {
  Backend& b;
  int owner;
  std::map<accelKey, std::uint16_t>* accels;
  int dpi;

  std::vector<std::shared_ptr<menuLook>> looks;  // of the menu being built
  bool drawn = false;                            // its items are drawn by the backend

  HMENU build(const platform::Menu& menu, bool bar) {
    HMENU h = bar ? sys::CreateMenu() : sys::CreatePopupMenu();
    if (!h) return nullptr;
    drawn = !bar && windowsBuild() >= 22000;
    const menuScan scan = scanItems(menu, bar);
    // Only bitmaps need the colour up front, so it is fetched just for system-drawn menus with
    // icons.
    const std::uint32_t iconColour = scan.icons && !drawn ? menuTextColor(b) : 0;
    // Counts appended items, not records: with A, a hidden B and C, C is at position 1, which is
    // where Windows has it.
    UINT position = 0;
    for (const auto& item : menu.Items) {
      if (!item || !item->Visible) continue;
      append(h, *item, bar, scan, iconColour, position);
      ++position;
    }
    // The ends are known only after the loop. The looks are shared with the registry, so marking
    // them here is enough.
    if (!looks.empty()) {
      looks.front()->first = true;
      looks.back()->last = true;
    }
    return h;
  }

  // Makes the item at `position` owner-drawn with `look`.
  std::shared_ptr<menuLook> drawnItem(HMENU h, UINT position, const menuScan& scan, menuLook look) {
    look.owner = owner;
    look.checkColumn = scan.checkColumn;
    look.icons = scan.icons;
    // registerLook finds the item by menu and position, so both are set first and the item must
    // already be appended.
    look.menu = h;
    look.position = static_cast<int>(position);
    auto made = registerLook(b, std::move(look));
    looks.push_back(made);
    return made;
  }

  void append(HMENU h, const platform::MenuItem& item, bool bar, const menuScan& scan,
              std::uint32_t iconColour, UINT position) {
    const std::string label = pure::menuLabel(item.Label, item.Subtitle);
    if (item.Type == MenuItemType::Separator) {
      sys::AppendMenuW(h, MF_SEPARATOR, 0, nullptr);
      if (drawn) drawnItem(h, position, scan, lookOf("", "", item));
      return;
    }
    if (item.Submenu) {
      // The submenu item gets no entry or command id of its own, which is why its bitmap is set by
      // position. Once attached, the submenu is destroyed along with its parent.
      HMENU sub = builder{b, owner, accels, dpi, {}, false}.build(*item.Submenu, false);
      sys::AppendMenuW(h, MF_POPUP | (item.Enabled ? 0 : MF_GRAYED), reinterpret_cast<UINT_PTR>(sub),
                       u16(label).c_str());
      if (drawn) {
        drawnItem(h, position, scan, lookOf(label, "", item));
      } else if (scan.icons && item.Icon) {
        if (HBITMAP bmp = addBitmap(b, *item.Icon, owner, dpi, iconColour))
          setItemBitmap(h, position, true, bmp);
      }
      return;
    }
    menuEntry entry;
    entry.uid = item.ID;
    entry.role = item.Role;
    entry.owner = owner;
    entry.menu = h;
    entry.radio = item.Type == MenuItemType::Radio;
    entry.disabled = !item.Enabled;
    entry.icon = item.Icon;
    entry.native = item.Native;
    // 0 marks an item of a bar, and UpdateMenuItem then leaves its bitmap alone.
    entry.dpi = bar ? 0 : dpi;

    std::string shown;
    std::optional<accelKey> chord;
    if (item.Native > 0) {
      shown = item.Accelerator;  // the web view's own shortcut, not ours to bind
    } else if (!item.Accelerator.empty()) {
      // An accelerator that does not parse is neither shown nor bound. One that parses but has no
      // virtual key is shown, yet gets no chord.
      if (auto parsed = accelerator::Parse(item.Accelerator, "windows"); parsed.ok()) {
        shown = pure::acceleratorText(parsed->modifiers, parsed->key);
        entry.accel = shown;
        if (auto vk = pure::virtualKey(parsed->key)) chord = accelKey{*vk, parsed->modifiers};
      }
    }
    const std::wstring text = u16(pure::menuItemText(label, shown));
    // Read now, because the entry is moved into the table on the next line.
    const bool radio = entry.radio;
    const std::optional<std::uint16_t> id = b.menus.add(std::move(entry));
    if (!id) {
      // Every id is in use: the item shows, but picks nothing.
      base::log::Printf("zemi: no free menu command id; {} shows disabled", base::Quote(item.Label));
      sys::AppendMenuW(h, MF_GRAYED, 0, text.c_str());
      return;
    }
    // When two items share a chord, the one appended later takes it.
    if (chord && accels) (*accels)[*chord] = *id;
    sys::AppendMenuW(h, (item.Enabled ? 0 : MF_GRAYED) | (item.Checked ? MF_CHECKED : 0), *id, text.c_str());
    if (drawn) {
      // The entry shares the look, so UpdateMenuItem can change what is drawn without searching
      // the registry.
      b.menus.entries[*id].look =
          drawnItem(h, position, scan, lookOf(label, shown, item));
      return;
    }
    if (scan.icons && item.Icon) {
      if (HBITMAP bmp = addBitmap(b, *item.Icon, owner, dpi, iconColour)) {
        setItemBitmap(h, *id, false, bmp);
        b.menus.entries[*id].bmp = bmp;
      }
    }
    // AppendMenuW has no flag for the radio bullet, so the type is set afterwards. Drawn items
    // have returned by now and get theirs from ftype.
    if (radio) setItemInfo(h, *id, pure::menuItemText(label, shown), item.Enabled, item.Checked, true, false);
  }
};

}  // namespace

// Stores the entry under an id not in use. When none is free the entry is discarded and the caller
// shows the item disabled.
std::optional<std::uint16_t> menuTable::add(menuEntry entry) {
  const auto id = pure::nextCommandId(next, [&](std::uint16_t n) { return entries.count(n) != 0; });
  if (id) entries[*id] = std::move(entry);
  return id;
}

// Call it once the owner's menu is off the screen and its pick has been handled: menuCommand
// ignores an id whose entry is gone.
void menuTable::drop(int owner) {
  if (owner == 0) return;
  std::erase_if(entries, [&](const auto& e) { return e.second.owner == owner; });
  std::erase_if(looks, [&](const auto& l) { return l.second->owner == owner; });
  for (auto it = bitmaps.begin(); it != bitmaps.end();) {
    if (it->second == owner) {
      sys::DeleteObject(it->first);
      it = bitmaps.erase(it);
    } else {
      ++it;
    }
  }
}

HMENU buildMenu(Backend& b, const platform::Menu& menu, bool bar, int owner,
                std::map<accelKey, std::uint16_t>* accels, int dpi) {
  return builder{b, owner, accels, dpi, {}, false}.build(menu, bar);
}

std::shared_ptr<menuLook> registerLook(Backend& b, menuLook look) {
  auto made = std::make_shared<menuLook>(std::move(look));
  // The item carries a key instead of a pointer. Keys start at 1 and only grow, so a dropped
  // look's key does not come to name another one.
  const std::uintptr_t key = ++b.menus.nextLook;
  b.menus.looks[key] = made;
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_DATA;  // 0x120
  // MIIM_FTYPE replaces the whole type, so the separator or radio bit must go in together with the
  // owner-draw bit.
  info.fType = MFT_OWNERDRAW | made->ftype();
  info.dwItemData = key;
  sys::SetMenuItemInfoW(made->menu, static_cast<UINT>(made->position), TRUE, &info);
  return made;
}

void iconColumn(Backend& b, HMENU menu) {
  for (const auto& [key, look] : b.menus.looks) {
    // Looks are not grouped by menu, so all of them are searched. Those that already have the
    // column are skipped.
    if (look->menu != menu || look->icons) continue;
    look->icons = true;
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_DATA;
    info.fType = MFT_OWNERDRAW | look->ftype();
    info.dwItemData = key;
    sys::SetMenuItemInfoW(menu, static_cast<UINT>(look->position), TRUE, &info);
  }
}

// White on dark menus, except in high contrast, where the system's colour counts even in dark
// mode. A COLORREF keeps red in the low byte, so 0x0000FF there is 0xFF0000 here.
std::uint32_t menuTextColor(Backend& b) {
  if (b.isDark() && !highContrastOn()) return 0xFFFFFF;
  return pure::rgbOfColorref(sys::GetSysColor(COLOR_MENUTEXT));
}

void setItemInfo(HMENU menu, std::uint16_t id, const std::string& text, bool enabled, bool checked,
                 bool radio, bool ownerDrawn) {
  const pure::itemInfoBits bits = pure::itemInfoFor(enabled, checked, radio, ownerDrawn);
  // dwTypeData points into this string, so it has to live until the call below returns.
  std::wstring units = u16(text);
  MENUITEMINFOW info{};
  // 80 bytes is the 64-bit layout; a 32-bit build stops here.
  static_assert(sizeof(info) == 80);
  info.cbSize = sizeof(info);
  info.fMask = bits.mask;
  info.fType = bits.type;
  info.fState = bits.state;
  info.dwTypeData = units.data();
  info.cch = static_cast<UINT>(units.size());
  sys::SetMenuItemInfoW(menu, id, FALSE, &info);
}

// A null bitmap removes the one the item had. `item` is a position or a command id, as byPosition
// says.
void setItemBitmap(HMENU menu, UINT item, bool byPosition, HBITMAP bmp) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_BITMAP;
  info.hbmpItem = bmp;
  sys::SetMenuItemInfoW(menu, item, byPosition ? TRUE : FALSE, &info);
}

// Blocks until the popup closes. The menu hook and the popups count cover exactly the time the
// menu is tracked.
std::uint16_t trackPopup(Backend& b, HMENU menu, HWND owner, int x, int y, UINT flags, const RECT* exclude) {
  // Without the foreground, a popup would not close when the user clicks outside it.
  sys::SetForegroundWindow(owner);
  b.hookMenus(true);
  ++b.popups;
  TPMPARAMS params{};
  static_assert(sizeof(params) == 20);
  params.cbSize = sizeof(params);
  if (exclude) params.rcExclude = *exclude;
  // With TPM_RETURNCMD the picked id comes back as the result and no WM_COMMAND is sent, so the
  // caller passes it to menuCommand.
  const BOOL picked =
      sys::TrackPopupMenuEx(menu, kTrackFlags | flags, x, y, owner, exclude ? &params : nullptr);
  --b.popups;
  b.hookMenus(false);
  // The menu loop may leave the owner idle until its next message.
  sys::PostMessageW(owner, WM_NULL, 0, 0);
  // Only a command id counts; anything else (failure, dismissal) picks nothing.
  return picked >= 1 && picked <= pure::kLastCommandId ? static_cast<std::uint16_t>(picked) : 0;
}

// Runs a pick in three steps: find the entry, settle on a window, then let editRole try the role
// before the handler hears of a click. An unknown id or a closed window ends it quietly.
void menuCommand(Backend& b, std::uint16_t id, window* target) {
  const auto it = b.menus.entries.find(id);
  if (it == b.menus.entries.end()) return;
  // The handler may rebuild menus, which drops this entry.
  const std::int64_t uid = it->second.uid;
  const std::string role = it->second.role;
  std::shared_ptr<window> held;
  if (target) {
    held = target->shared_from_this();
  } else if (auto found = b.windows.find(sys::GetForegroundWindow()); found != b.windows.end()) {
    held = found->second;
  }
  if (held && held->closed) return;
  if (held && editRole(*held, role)) return;
  // The application's handler is used only when there is no window at all; a window without a
  // handler swallows the click.
  if (held) {
    if (auto h = held->h) h->MenuItemClicked(uid);
  } else if (b.h) {
    b.h->MenuItemClicked(uid);
  }
}

// The pointer is borrowed from w.webViews, so use it at once and do not keep it.
window* focusedWebView(const window& w) {
  for (const std::shared_ptr<window>& v : w.webViews) {
    if (!v->closed && v->focused) return v.get();
  }
  return nullptr;
}

// True means the role is dealt with and the handler must not get a click. The target is chosen in
// order: focused web view, native content, then the window's own page.
bool editRole(window& w, const std::string& role) {
  // The page with the keyboard focus edits, not the content around it.
  if (window* v = focusedWebView(w)) return editRole(*v, role);
  if (w.surface) {
    // Native content runs its own edit roles; formatting is the program's.
    if (platform::EditRoles().count(role) == 0) return false;
    platform::SurfaceEvent e;
    e.Kind = platform::SurfaceEventKind::EditRole;
    e.Text = role;
    w.surface->send(e);
    return true;
  }
  if (role == "paste") {
    // The callbacks may run after the window has gone, so they hold it weakly and check again each
    // time.
    std::weak_ptr<window> self = w.weak_from_this();
    w.withWebViewOr(
        [self] {
          auto win = self.lock();
          if (!win || win->closed || !win->controller) return;
          // The key goes to whatever has the focus inside the page, so the page is focused before
          // the key is pressed.
          win->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
          win->devtools("Input.dispatchKeyEvent", pure::pasteKeyParams(true),
                        [self](base::Result<std::string> r) {
                          auto again = self.lock();
                          // The release is sent only after the press succeeded; a failed press
                          // leaves nothing to release.
                          if (!r.ok() || !again || again->closed) return;
                          again->devtools("Input.dispatchKeyEvent", pure::pasteKeyParams(false), nullptr);
                        });
        },
        [](const base::Error&) {});
    return true;
  }
  if (role == "pasteAndMatchStyle") {
    // Read at the time of the pick, so a clipboard change while the page is still loading does not
    // alter what is inserted.
    const std::string text = w.b.Clipboard()->ReadText();
    if (text.empty()) return true;  // nothing to paste
    std::weak_ptr<window> self = w.weak_from_this();
    w.withWebViewOr(
        [self, params = pure::insertTextParams(text)] {
          if (auto win = self.lock(); win && !win->closed) win->devtools("Input.insertText", params, nullptr);
        },
        [](const base::Error&) {});
    return true;
  }
  // A role without a command, the empty one included, returns false and reaches the handler as an
  // ordinary click.
  const std::optional<std::string> command = pure::formatCommand(role);
  if (!command) return false;
  std::weak_ptr<window> self = w.weak_from_this();
  w.withWebViewOr(
      [self, params = pure::execCommandParams(*command)] {
        if (auto win = self.lock(); win && !win->closed) win->devtools("Runtime.evaluate", params, nullptr);
      },
      [](const base::Error&) {});
  return true;
}

// ---- the contract's menu operations

void Backend::SetApplicationMenu(std::shared_ptr<platform::Menu> menu) {
  appMenu = std::move(menu);
  // Strong copies, so the loop does not depend on the windows map staying unchanged while menus
  // are installed.
  std::vector<std::shared_ptr<window>> all;
  for (auto& [hwnd, w] : windows) all.push_back(w);
  for (auto& w : all) {
    if (!w->closed && !w->ownMenu && !w->isFlyout() && !w->opts->Panel) w->installMenu(appMenu);
  }
}

void Backend::UpdateMenuItem(std::shared_ptr<platform::MenuItem> item) {
  if (!item) return;
  // The records are patched first, so a menu built from them later shows the same state as the
  // items changed below.
  platform::Apply(appMenu, *item);
  for (auto& [hwnd, w] : windows) {
    // Windows that share the application menu were covered by the line above.
    if (w->menu != appMenu) platform::Apply(w->menu, *item);
  }
  for (auto& [number, t] : trays) platform::Apply(t->menu, *item);
  const std::string label = pure::menuLabel(item->Label, item->Subtitle);
  // Each window builds its own bar from the shared records, so one uid can have several entries
  // and the loop does not stop at the first.
  for (auto& [id, entry] : menus.entries) {
    if (entry.uid != item->ID) continue;
    const bool iconChanged = entry.icon != item->Icon;
    if (entry.look) {
      entry.look->label = label;
      entry.look->icon = item->Icon;
      // The first icon in a menu built without the column needs it for every item, not just this
      // one.
      if (item->Icon && !entry.look->icons) iconColumn(*this, entry.menu);
    } else if (iconChanged && entry.dpi != 0) {
      if (entry.bmp) {
        sys::DeleteObject(entry.bmp);
        // Unlisted as well as deleted, or drop would delete the same handle a second time.
        menus.bitmaps.erase(entry.bmp);
        entry.bmp = nullptr;
      }
      if (item->Icon) entry.bmp = addBitmap(*this, *item->Icon, entry.owner, entry.dpi, menuTextColor(*this));
      setItemBitmap(entry.menu, id, false, entry.bmp);
    }
    entry.icon = item->Icon;
    entry.disabled = !item->Enabled;
    // The shortcut shown stays until the menu is built again.
    setItemInfo(entry.menu, id, pure::menuItemText(label, entry.accel), item->Enabled, item->Checked,
                entry.radio, entry.look != nullptr);
  }
  for (auto& [hwnd, w] : windows) {
    // Windows does not repaint a bar when its items change, so it is asked to.
    if (w->menuBarAttached()) sys::DrawMenuBar(hwnd);
  }
}

void Backend::PopupMenu(std::shared_ptr<platform::Menu> menu, std::shared_ptr<platform::Window> target,
                        std::optional<platform::Point> point) {
  if (!menu) return;
  std::shared_ptr<window> w = std::dynamic_pointer_cast<window>(target);
  // A target of another backend, a closed one or one no longer registered counts as none: the
  // application's window then owns the popup and it opens at the cursor, even if a point was
  // given.
  if (w && (&w->b != this || w->closed || windows.count(w->hwnd) == 0)) w = nullptr;
  const HWND owner = w ? w->hwnd : appHwnd.load();
  const int number = menus.newOwner();

  POINT at{};
  if (point && w) {
    const int dpi = dpiOf(w->hwnd);
    at.x = pure::clamp32(pure::scaleToDPI(point->X, dpi));
    at.y = pure::clamp32(pure::scaleToDPI(point->Y, dpi));
    sys::ClientToScreen(w->hwnd, &at);
  } else {
    sys::GetCursorPos(&at);
  }
  // Built for the monitor the popup opens on, which can differ from the window's. Chords are not
  // collected, as a popup binds none.
  HMENU popup = buildMenu(*this, *menu, false, number, nullptr, monitorDPI(monitorAt(at.x, at.y)));
  if (popup) {
    const std::uint16_t id =
        trackPopup(*this, popup, owner, at.x, at.y, menu->RightToLeft ? kRightToLeft : 0, nullptr);
    // Runs before drop, which would remove the entry the id leads to.
    if (id != 0) menuCommand(*this, id, w.get());
    sys::DestroyMenu(popup);
  }
  menus.drop(number);
}

}  // namespace zemi::windows
