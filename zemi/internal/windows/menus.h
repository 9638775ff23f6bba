#pragma once
// Native menus: the framework's menu records built into Win32 menus, the
// registry of the command ids they hand out, and the running of a picked
// command. Every built tree (a window's bar, one popup, one keyboard
// popup of a bar) has an owner number; its ids, looks and bitmaps live
// until that owner is dropped, never one by one, so an id picked late from
// a menu that has gone finds nothing and does nothing.
//
// Thread rule: UI thread only; no locks.

#include "zemi/internal/platform/platform.h"
#include "zemi/internal/windows/pure/menu_paint.h"
#include "zemi/internal/windows/sys.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zemi::windows {

class Backend;
struct window;
struct accelKey;

// How an owner-drawn popup item looks and where it sits (Windows 11
// popups are drawn by the backend).
struct menuLook {
  int owner = 0;
  HMENU menu = nullptr;
  int position = 0;
  std::string label, accel;
  bool separator = false, submenu = false, radio = false;
  bool checkColumn = false, icons = false, first = false, last = false;
  std::shared_ptr<platform::MenuIcon> icon;
  int width = 0;  // the width last told the system, in pixels
  int dpi = 0;    // the DPI it was measured at; 0: not yet

  // The item's Win32 type bits besides MFT_OWNERDRAW.
  UINT ftype() const { return separator ? MFT_SEPARATOR : radio ? MFT_RADIOCHECK : 0; }
};

// The fonts of drawn menu items at one DPI.
struct menuFontSet {
  HFONT text = nullptr, accel = nullptr, glyphs = nullptr;
  bool fluent = false;  // the glyphs are the newer icon font's
};

// A system menu window (class #32768) the backend subclassed.
struct menuWindow {
  WNDPROC proc = nullptr;  // its procedure before
  HMENU menu = nullptr;    // the menu it shows, as last seen
  bool glass = false;      // it shows the glass backdrop
  HBRUSH border = nullptr;  // its non-client edge; null: the system's
  pure::tint veil;          // its edge on glass
  bool popup = false;       // it opened while a tracked popup ran
};

// One command item of one built menu.
struct menuEntry {
  std::int64_t uid = 0;  // the framework's item id
  std::string role;
  int owner = 0;
  HMENU menu = nullptr;  // the menu that holds the item itself
  bool radio = false;
  std::string accel;  // the accelerator text shown after the tab
  std::int64_t native = 0;
  bool disabled = false;
  std::shared_ptr<menuLook> look;
  std::shared_ptr<platform::MenuIcon> icon;
  HBITMAP bmp = nullptr;
  int dpi = 0;  // the popup's DPI; 0 in a menu bar
};

struct menuTable {
  std::map<std::uint16_t, menuEntry> entries;
  std::uint16_t next = 0;  // the last id handed out
  int nextOwner = 0;       // the last owner number handed out
  std::map<std::uintptr_t, std::shared_ptr<menuLook>> looks;
  std::uintptr_t nextLook = 0;
  std::map<HBITMAP, int> bitmaps;  // item bitmaps by owner

  int newOwner() { return ++nextOwner; }
  // The next free id for `entry`, kept in entries; nothing when every id
  // is in use.
  std::optional<std::uint16_t> add(menuEntry entry);
  // Forgets every entry, look and bitmap of `owner` (0: none), deleting the bitmaps.
  void drop(int owner);
};

// The picture of an item's icon at a DPI, in the menu's text colour;
// nothing sets it, so menus show no item bitmaps.
extern std::function<HBITMAP(const platform::MenuIcon&, int dpi, std::uint32_t rgb)> menuIconBitmap;

// A Win32 menu of `menu`: a bar or a popup; chords of its items go into
// `accels` when given.
HMENU buildMenu(Backend& b, const platform::Menu& menu, bool bar, int owner,
                std::map<accelKey, std::uint16_t>* accels, int dpi);
// Tracks a popup at a screen point and answers the picked id (0: none).
std::uint16_t trackPopup(Backend& b, HMENU menu, HWND owner, int x, int y, UINT flags, const RECT* exclude);
// Runs a picked id for `target`, or for the foreground window when none.
void menuCommand(Backend& b, std::uint16_t id, window* target);
// Runs an edit or format role in the focused hosted page, the window's
// native content or its page; false: not the backend's to run.
bool editRole(window& w, const std::string& role);
// The window's hosted web view that has the keyboard focus, or none.
window* focusedWebView(const window& w);
// Keeps `look` under a fresh item-data key and makes its item (by
// position in its menu) owner-drawn.
std::shared_ptr<menuLook> registerLook(Backend& b, menuLook look);
// Gives every owner-drawn item of `menu` the icon column, once one of its
// items has an icon.
void iconColumn(Backend& b, HMENU menu);
// 0xRRGGBB of the text in menus.
std::uint32_t menuTextColor(Backend& b);

// One by-command update of an item's text, type and state.
void setItemInfo(HMENU menu, std::uint16_t id, const std::string& text, bool enabled, bool checked,
                 bool radio, bool ownerDrawn);
void setItemBitmap(HMENU menu, UINT item, bool byPosition, HBITMAP bmp);

}  // namespace zemi::windows
