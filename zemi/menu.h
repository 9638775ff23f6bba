#pragma once
// The framework's menus: items a program builds, the numbers the backend
// reports clicks by, and the copy handed to the backend. An item gets its
// number (uid) the first time it is placed in a menu and keeps it for
// life; the registry maps numbers back to items only weakly, so an item
// nothing else holds is reclaimed and a late click for it finds nothing.
//
// Thread rule: any thread. One process-wide lock (the menu lock) guards
// every field of every Menu and MenuItem once the item is in a menu, and
// the registry; no platform call and no callback runs under it. Clicks and
// their Click callbacks run on the UI thread.

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

 private:
  friend class Menu;
  friend class menuRegistry;
  friend std::shared_ptr<MenuItem> prepareItem(const std::shared_ptr<MenuItem>&, const std::shared_ptr<Menu>&,
                                               menuRegistry&);
  friend std::shared_ptr<platform::MenuItem> snapshotItem(const MenuItem&);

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

 private:
  friend std::shared_ptr<Menu> NewMenu(std::vector<std::shared_ptr<MenuItem>> items);
  friend std::shared_ptr<MenuItem> prepareItem(const std::shared_ptr<MenuItem>&, const std::shared_ptr<Menu>&,
                                               menuRegistry&);
  friend std::shared_ptr<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu);
  friend std::shared_ptr<platform::MenuItem> snapshotItem(const MenuItem&);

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

// Places the item in `parent`: its uid on first use, its type, and a fresh
// submenu built from its Submenu list. Menu lock held.
std::shared_ptr<MenuItem> prepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& parent,
                                      menuRegistry& registry);

// The platform's copy of a menu (none for none), taken under the lock.
std::shared_ptr<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu);

// The live item with the uid, or none.
std::shared_ptr<MenuItem> lookupMenuItem(int64_t uid);

// UI thread: a click on the item with the uid, for the window (none for the
// application menu). An item that is gone is ignored; otherwise its Click
// runs with the item and the window.
void menuItemClicked(int64_t uid, const std::shared_ptr<Window>& window);

}  // namespace zemi
