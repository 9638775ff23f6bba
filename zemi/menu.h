#pragma once
// The framework's menus: items a program builds, the standard roles that
// give an item its label, accelerator, submenu and action, the numbers the
// backend reports clicks by, and the copy handed to the backend. An item
// gets its number (uid) the first time it is placed in a menu and keeps it
// for life; the registry maps numbers back to items only weakly, so an item
// nothing else holds is reclaimed and a late click for it finds nothing.
//
// Thread rule: any thread, except where marked. One process-wide lock (the
// menu lock) guards every field of every Menu and MenuItem once the item is
// in a menu, and the registry; no platform call and no callback runs under
// it. Item changes reach the backend through the main loop in the order
// they were made. Clicks and their Click callbacks run on the UI thread.

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zemi {

class Menu;
class MenuItem;
class Window;
class menuRegistry;

// "normal", "separator", "submenu", "checkbox", "radio"; empty: "submenu"
// when the item has a submenu list, else "normal".
using MenuItemType = std::string;
// A standard action ("copy", "quit", ...).
using MenuRole = std::string;

// An item's icon: the platform's record.
class MenuIcon {
 public:
  explicit MenuIcon(std::shared_ptr<platform::MenuIcon> icon) : icon_(std::move(icon)) {}
  std::shared_ptr<platform::MenuIcon> PlatformMenuIcon() const { return icon_; }

 private:
  std::shared_ptr<platform::MenuIcon> icon_;
};

using MenuClick = std::function<void(MenuItem& item, const std::shared_ptr<Window>& window)>;

class MenuItem {
 public:
  std::string ID;  // the program's own id
  std::string Label;
  MenuItemType Type;
  MenuRole Role;
  std::string Accelerator;
  bool Disabled = false, Hidden = false, Checked = false;
  std::string ToolTip;
  std::shared_ptr<MenuIcon> Icon;
  std::string Subtitle;
  // An absent list differs from an empty one: only a present list makes a
  // submenu.
  std::optional<std::vector<std::shared_ptr<MenuItem>>> Submenu;
  MenuClick Click;

  // The number the backend knows the item by; 0 until it is in a menu.
  int64_t uid() const;

  // Each setter changes one field and, once the item has a uid, hands the
  // changed entry to the backend. Checking a radio item unchecks the rest
  // of its run of radio items first.
  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  void SetVisible(bool visible);
  bool IsVisible() const;
  void SetChecked(bool checked);
  bool IsChecked() const;
  // The program's label; a role's label already applied stays recorded, so
  // a later relabelling leaves this one alone.
  void SetLabel(std::string label);
  void SetAccelerator(std::string accelerator);
  void SetSubtitle(std::string subtitle);
  void SetIcon(std::shared_ptr<MenuIcon> icon);

 private:
  friend class Menu;
  friend class menuRegistry;
  friend std::shared_ptr<MenuItem> prepareItem(const std::shared_ptr<MenuItem>&, const std::shared_ptr<Menu>&,
                                               menuRegistry&);
  friend std::shared_ptr<platform::MenuItem> snapshotItem(const MenuItem&);
  friend void menuItemClicked(int64_t uid, const std::shared_ptr<Window>& window);
  friend void relabelMenusIn(std::string_view locale);
  friend void setNative(MenuItem& item, int64_t native);
  friend void setBuiltSubmenu(MenuItem& item, std::vector<std::shared_ptr<MenuItem>> items);
  friend std::shared_ptr<Menu> builtSubmenu(const MenuItem& item);

  // Applies `change` under the menu lock, then posts the snapshots of the
  // item (and of the rest of its radio run) for the backend.
  void update(const std::function<void(MenuItem&)>& change);

  int64_t uid_ = 0;
  std::weak_ptr<Menu> parent_;
  std::shared_ptr<Menu> sub_;  // built from Submenu
  std::string roleLabel_;      // the role's label last applied; empty for the program's own
  int64_t native_ = 0;         // a web view's own context-menu entry, 1-based; 0 for none
};

class Menu : public std::enable_shared_from_this<Menu> {
 public:
  // A copy of the top-level items.
  std::vector<std::shared_ptr<MenuItem>> Items() const;
  void Append(std::vector<std::shared_ptr<MenuItem>> items);
  // The index is clamped to 0 … the number of items.
  void Insert(int64_t index, std::shared_ptr<MenuItem> item);
  // Removes the items with those (non-empty) ids here and in every
  // submenu. They stay known by uid until reclaimed.
  void Remove(const std::vector<std::string>& ids);
  // Depth first, in order; the first match.
  std::shared_ptr<MenuItem> ItemByID(const std::string& id) const;
  // Shows the menu and returns once it has closed: at the pointer, or at
  // (x, y) in the window's client area. On the UI thread before App.Run
  // they stop the program.
  void Popup(const std::shared_ptr<Window>& window);
  void PopupAt(const std::shared_ptr<Window>& window, int64_t x, int64_t y);

 private:
  friend std::shared_ptr<Menu> NewMenu(std::vector<std::shared_ptr<MenuItem>> items);
  friend std::shared_ptr<Menu> newTransientMenu(std::vector<std::shared_ptr<MenuItem>> items);
  friend std::shared_ptr<MenuItem> prepareItem(const std::shared_ptr<MenuItem>&, const std::shared_ptr<Menu>&,
                                               menuRegistry&);
  friend std::shared_ptr<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu);
  friend std::shared_ptr<platform::MenuItem> snapshotItem(const MenuItem&);
  friend class MenuItem;
  friend void menuItemClicked(int64_t uid, const std::shared_ptr<Window>& window);
  friend void setBuiltSubmenu(MenuItem& item, std::vector<std::shared_ptr<MenuItem>> items);

  void popup(const char* operation, std::optional<platform::Point> point, const std::shared_ptr<Window>& window);
  // The run of consecutive radio items holding `item`; the item alone when
  // this menu does not hold it. Menu lock held.
  std::vector<MenuItem*> radioRun(MenuItem& item);

  std::vector<std::shared_ptr<MenuItem>> items_;
  bool transient_ = false;  // shown once (a context menu): changes re-send nothing
};

// The map from uid to item. The first uid is 1; whenever registering
// brings it past 256 entries to a multiple of 256, reclaimed entries are
// swept out.
class menuRegistry {
 public:
  // Gives the item the next uid and registers it. Menu lock held.
  void assign(const std::shared_ptr<MenuItem>& item);
  // The live item with the uid, or none. Menu lock held.
  std::shared_ptr<MenuItem> find(int64_t uid) const;
  // Every live item, in uid order. Menu lock held.
  std::vector<std::shared_ptr<MenuItem>> live() const;
  size_t size() const { return items_.size(); }

 private:
  int64_t last_ = 0;
  std::map<int64_t, std::weak_ptr<MenuItem>> items_;
};

// The menu lock and the process's registry.
std::mutex& menuLock();
menuRegistry& menuItems();

// A menu of the items, each prepared with the menu as its parent.
std::shared_ptr<Menu> NewMenu(std::vector<std::shared_ptr<MenuItem>> items);
// The same for a menu shown once (a context menu): changing it re-sends no
// installed menu.
std::shared_ptr<Menu> newTransientMenu(std::vector<std::shared_ptr<MenuItem>> items);

// Places the item in `parent`: its uid on first use, its role's defaults,
// its type, and a fresh submenu built from its Submenu list. Menu lock held.
std::shared_ptr<MenuItem> prepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& parent,
                                      menuRegistry& registry);

// The platform's copy of a menu (none for none), taken under the lock.
std::shared_ptr<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu);

// The live item with the uid, or none.
std::shared_ptr<MenuItem> lookupMenuItem(int64_t uid);

// ---- Roles ----

// The roles whose items this platform hides.
const std::set<std::string, std::less<>>& hiddenRoles();
// The zoom factors the zoom roles step through, ascending.
const std::vector<double>& zoomSteps();
// The factor after `zoom` one step in or out.
double nextZoom(double zoom, bool in);

struct roleDefault {
  std::string label, accelerator;
};
// A role's label in the shown locale and its accelerator; a role outside
// the table labels with its own text and has no accelerator.
roleDefault roleDefaults(std::string_view role);
// The items of a role's default submenu; none for most roles.
std::optional<std::vector<std::shared_ptr<MenuItem>>> roleSubmenu(std::string_view role);
// The application menu used when the program sets none: none unless a
// document workflow with a default kind is linked.
std::shared_ptr<Menu> defaultMenu();

// UI thread: a click on the item with the uid, for the window (none for the
// application menu). An item that is gone is ignored; otherwise its check
// state flips, its role acts, then its Click runs.
void menuItemClicked(int64_t uid, const std::shared_ptr<Window>& window);
// UI thread: the standard action of a role for the window.
void performRole(std::string_view role, const std::shared_ptr<Window>& window);

// Once the application is ready, posts one re-send of the application menu
// and of every window's menu; nothing before.
void refreshMenus();
// UI thread: role items still showing their role's label take the label
// of the shown locale; the installed menus are sent again when any changed.
void relabelMenus();
void relabelMenusIn(std::string_view locale);
// The labels of native dialogs in a locale; About holds one NUL where the
// application's name goes.
platform::Texts platformTexts(std::string_view locale);

// For the context menu and Open Recent (menu lock not held by the caller).
void setNative(MenuItem& item, int64_t native);
// Gives an item a fresh submenu of these items, prepared under the lock.
void setBuiltSubmenu(MenuItem& item, std::vector<std::shared_ptr<MenuItem>> items);
// The menu built from the item's submenu list, read under the lock.
std::shared_ptr<Menu> builtSubmenu(const MenuItem& item);

// Fills the application's menu hooks.
void installMenuHooks(struct hooks& hook);

}  // namespace zemi
