/*
 * Turns the program's item lists into numbered menu trees and sends plain copies of them to the
 * platform backend. prepareItem is the way into a tree: it assigns the uid, fills in what the role
 * supplies and builds the inner menu from the Submenu list, recursively. A setter then posts
 * copies of the affected items, while adding or removing items posts a re-send of the installed
 * menus. A click comes back as a uid, is looked up in the registry, and runs check state, role and
 * callback in that order.
 */
#include "zemi/menu.h"

#include "zemi/app.h"
#include "zemi/context_menu.h"
#include "zemi/internal/l10n/l10n.h"
#include "zemi/process.h"
#include "zemi/recent.h"
#include "zemi/surface/conn.h"
#include "zemi/window.h"
#include "zemi/window_scripts.h"

#include <algorithm>

namespace zemi {
namespace {

// The match is exact and case-sensitive, and any other string, including an empty one, counts as
// Normal.
platform::MenuItemType typeCode(const MenuItemType& type) {
  if (type == "separator") return platform::MenuItemType::Separator;
  if (type == "submenu") return platform::MenuItemType::Submenu;
  if (type == "checkbox") return platform::MenuItemType::Checkbox;
  if (type == "radio") return platform::MenuItemType::Radio;
  return platform::MenuItemType::Normal;
}

// Declared ahead because snapshotItem and snapshotMenu call each other to copy nested submenus.
std::shared_ptr<platform::Menu> snapshotMenu(const std::vector<std::shared_ptr<MenuItem>>& items);

// One row of the role table: the catalog key of its label (empty: the
// application's name), its accelerator and its default submenu's name.
struct roleRow {
  std::string_view role, key, accelerator, submenu;
};

// Role names must be unique, since findRole stops at the first match. A submenu name needs its own
// branch in roleSubmenu: a non-empty name without one gets the recent-files items. An empty
// accelerator leaves the item without a default shortcut.
constexpr roleRow kRoles[] = {
    {"undo", "menuUndo", "CmdOrCtrl+Z", ""},
    {"redo", "menuRedo", "Ctrl+Y", ""},
    {"cut", "menuCut", "CmdOrCtrl+X", ""},
    {"copy", "menuCopy", "CmdOrCtrl+C", ""},
    {"paste", "menuPaste", "CmdOrCtrl+V", ""},
    {"pasteAndMatchStyle", "menuPasteAndMatchStyle", "Shift+Alt+CmdOrCtrl+V", ""},
    {"delete", "menuDelete", "", ""},
    {"selectAll", "menuSelectAll", "CmdOrCtrl+A", ""},
    {"bold", "menuBold", "CmdOrCtrl+B", ""},
    {"italic", "menuItalic", "CmdOrCtrl+I", ""},
    {"underline", "menuUnderline", "CmdOrCtrl+U", ""},
    {"strikethrough", "menuStrikethrough", "Shift+CmdOrCtrl+X", ""},
    {"alignLeft", "menuAlignLeft", "Ctrl+L", ""},
    {"alignCenter", "menuCenter", "Ctrl+E", ""},
    {"alignRight", "menuAlignRight", "Ctrl+R", ""},
    {"reload", "menuReload", "CmdOrCtrl+R", ""},
    {"forceReload", "menuForceReload", "Shift+CmdOrCtrl+R", ""},
    {"toggleDevTools", "menuToggleDevTools", "Ctrl+Shift+I", ""},
    {"resetZoom", "menuActualSize", "CmdOrCtrl+0", ""},
    {"zoomIn", "menuZoomIn", "CmdOrCtrl+Plus", ""},
    {"zoomOut", "menuZoomOut", "CmdOrCtrl+-", ""},
    {"togglefullscreen", "menuToggleFullScreen", "F11", ""},
    {"minimize", "menuMinimize", "CmdOrCtrl+M", ""},
    {"zoom", "menuZoom", "", ""},
    {"close", "menuCloseWindow", "CmdOrCtrl+W", ""},
    {"front", "menuBringAllToFront", "", ""},
    {"window", "menuWindow", "", ""},
    {"about", "menuAbout", "", ""},
    {"services", "menuServices", "", ""},
    {"hide", "menuHide", "Cmd+H", ""},
    {"hideOthers", "menuHideOthers", "Alt+Cmd+H", ""},
    {"unhide", "menuShowAll", "", ""},
    {"quit", "menuExit", "", ""},
    {"appMenu", "", "", "app"},
    {"help", "menuHelp", "", ""},
    {"startSpeaking", "menuStartSpeaking", "", ""},
    {"stopSpeaking", "menuStopSpeaking", "", ""},
    {"new", "menuNew", "CmdOrCtrl+N", ""},
    {"open", "menuOpen", "CmdOrCtrl+O", ""},
    {"openRecent", "menuOpenRecent", "", "recent"},
    {"save", "menuSave", "CmdOrCtrl+S", ""},
    {"saveAs", "menuSaveAs", "Ctrl+Shift+S", ""},
    {"rename", "menuRename", "", ""},
    {"revert", "menuRevert", "", ""},
    {"moveTo", "menuMoveTo", "", ""},
    {"duplicate", "menuDuplicate", "", ""},
    {"fileMenu", "menuFile", "", "file"},
    {"editMenu", "menuEdit", "", "edit"},
    {"viewMenu", "menuView", "", "view"},
    {"formatMenu", "menuFormat", "", "format"},
    {"windowMenu", "menuWindow", "", "window"},
};

// The pointer leads into the static table, so it stays valid for the life of the program. Null
// means the role has no row, which callers treat as a custom role rather than an error.
const roleRow* findRole(std::string_view role) {
  if (role.empty()) return nullptr;
  for (const roleRow& row : kRoles) {
    if (row.role == role) return &row;
  }
  return nullptr;
}

bool isOneOf(std::string_view role, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), role) != names.end();
}

bool isDocumentRole(std::string_view role) {
  return isOneOf(role, {"new", "open", "save", "saveAs", "rename", "revert", "moveTo", "duplicate"});
}

// The command document.execCommand runs for an edit or format role; empty
// for any other role.
std::string_view editCommand(std::string_view role) {
  // Both paste roles share one command here, so a page cannot tell them apart; native content
  // receives the role name itself in performRole.
  if (role == "paste" || role == "pasteAndMatchStyle") return "paste";
  return platform::DocumentCommand(role);
}

// The special cases come before the general lookup. With a default document kind, "close" takes
// "menuClose" instead of its row's "menuCloseWindow"; "about" and "hide" have the application's
// name filled into their text. prepareItem and relabelMenusIn reach this with the menu lock held,
// so nothing called here may take that lock.
std::string labelIn(std::string_view locale, const roleRow& row) {
  if (row.key.empty()) return App().Name();
  i18n::Catalog& catalog = l10n::FrameworkCatalog();
  if (row.role == "close" && defaultDocKind() != 0) return catalog.Format(locale, "menuClose");
  if (row.role == "about" || row.role == "hide") return catalog.Format(locale, row.key, {{"app", App().Name()}});
  return catalog.Format(locale, row.key);
}

// Never waits for the UI thread: menus are built under their lock.
std::string shownTag() { return App().labelLocale(); }

// "-" stands for a separator. The other items carry just their Role; label, accelerator and nested
// submenu stay empty until prepareItem fills them in.
std::vector<std::shared_ptr<MenuItem>> roleItems(std::initializer_list<std::string_view> roles) {
  std::vector<std::shared_ptr<MenuItem>> out;
  out.reserve(roles.size());
  for (std::string_view role : roles) {
    auto item = std::make_shared<MenuItem>();
    if (role == "-") {
      item->Type = "separator";
    } else {
      item->Role = std::string(role);
    }
    out.push_back(std::move(item));
  }
  return out;
}

// The installed menus: the application's and every window's that has a
// native window (UI thread).
void sendInstalledMenus() {
  // snapshot takes the menu lock for each menu in turn, so the caller must not hold it. With no
  // application menu set, the backend is left with what it has.
  if (std::shared_ptr<Menu> menu = App().Menu()) backend().SetApplicationMenu(snapshot(menu));
  for (const std::shared_ptr<Window>& w : Windows()) {
    if (w->menu() && w->native()) w->native()->SetMenu(snapshot(w->menu()));
  }
}

}  // namespace

// The mutex is not recursive: a second lock on the same thread is undefined behaviour, typically a
// deadlock. Helpers documented as running with the lock held must therefore not call public
// members such as uid() or IsChecked().
std::mutex& menuLock() {
  static std::mutex mu;
  return mu;
}

menuRegistry& menuItems() {
  static menuRegistry registry;
  return registry;
}

// ---- Items ---------------------------------------------------------------------------------

int64_t MenuItem::uid() const {
  std::lock_guard lock(menuLock());
  return uid_;
}

// Walks outward from the item in both directions until a non-radio item or the end of the list. In
// [radio A, radio B, separator, radio C], asking for B steps back to A and forward to the
// separator, giving A and B. The forward walk starts at the item itself, so the item must be a
// radio item to be part of its own run; callers check that first.
std::vector<MenuItem*> Menu::radioRun(MenuItem& item) {
  auto at = std::find_if(items_.begin(), items_.end(), [&](const auto& it) { return it.get() == &item; });
  // The parent may have dropped the item since it was placed there, for example through Remove; it
  // then forms a run of one.
  if (at == items_.end()) return {&item};
  auto radio = [](const std::shared_ptr<MenuItem>& it) { return it->Type == "radio"; };
  auto first = at;
  while (first != items_.begin() && radio(*(first - 1))) --first;
  auto last = at;
  while (last != items_.end() && radio(*last)) ++last;
  std::vector<MenuItem*> run;
  for (auto it = first; it != last; ++it) run.push_back(it->get());
  return run;
}

// The copies are taken under the lock and sent after it is released, so the posted task touches no
// MenuItem and needs no lock. An item without a uid is changed in place and nothing is posted,
// because the backend does not know it yet.
void MenuItem::update(const std::function<void(MenuItem&)>& change) {
  std::vector<std::shared_ptr<platform::MenuItem>> snaps;
  {
    std::lock_guard lock(menuLock());
    change(*this);
    if (uid_ != 0) {
      snaps.push_back(snapshotItem(*this));
      const std::shared_ptr<Menu> parent = parent_.lock();
      if (Type == "radio" && parent) {
        // Checking one radio item may have unchecked its neighbours, so their new state has to go
        // out as well. The whole run is sent whichever field changed.
        for (MenuItem* other : parent->radioRun(*this)) {
          if (other != this) snaps.push_back(snapshotItem(*other));
        }
      }
    }
  }
  if (snaps.empty()) return;
  proc().loop.post([snaps = std::move(snaps)] {
    for (const std::shared_ptr<platform::MenuItem>& snap : snaps) backend().UpdateMenuItem(snap);
  });
}

void MenuItem::SetEnabled(bool enabled) {
  update([enabled](MenuItem& it) { it.Disabled = !enabled; });
}
bool MenuItem::IsEnabled() const {
  std::lock_guard lock(menuLock());
  return !Disabled;
}
void MenuItem::SetVisible(bool visible) {
  update([visible](MenuItem& it) { it.Hidden = !visible; });
}
bool MenuItem::IsVisible() const {
  std::lock_guard lock(menuLock());
  return !Hidden;
}
void MenuItem::SetChecked(bool checked) {
  update([checked](MenuItem& it) {
    const std::shared_ptr<Menu> parent = it.parent_.lock();
    if (checked && it.Type == "radio" && parent) {
      // The run includes the item itself, so its own flag is set after this loop. Unchecking a
      // radio item leaves its neighbours as they are, which can leave a run with nothing checked.
      for (MenuItem* other : parent->radioRun(it)) other->Checked = false;
    }
    it.Checked = checked;
  });
}
bool MenuItem::IsChecked() const {
  std::lock_guard lock(menuLock());
  return Checked;
}
void MenuItem::SetLabel(std::string label) {
  update([&label](MenuItem& it) { it.Label = std::move(label); });
}
void MenuItem::SetAccelerator(std::string accelerator) {
  update([&accelerator](MenuItem& it) { it.Accelerator = std::move(accelerator); });
}
void MenuItem::SetSubtitle(std::string subtitle) {
  update([&subtitle](MenuItem& it) { it.Subtitle = std::move(subtitle); });
}
void MenuItem::SetIcon(std::shared_ptr<MenuIcon> icon) {
  update([&icon](MenuItem& it) { it.Icon = std::move(icon); });
}

// ---- The registry -----------------------------------------------------------------------------

void menuRegistry::assign(const std::shared_ptr<MenuItem>& item) {
  // Uids only count up and are not reused after an item is reclaimed, so a late click cannot hit a
  // different item.
  item->uid_ = ++last_;
  items_[item->uid_] = item;
  // Sweeping at every registration would cost a walk each time; at each
  // multiple of 256 past the first the reclaimed ones go.
  if (items_.size() > 256 && items_.size() % 256 == 0) {
    std::erase_if(items_, [](const auto& entry) { return entry.second.expired(); });
  }
}

// An entry whose item has been reclaimed but not yet swept gives null, just like an unknown uid.
std::shared_ptr<MenuItem> menuRegistry::find(int64_t uid) const {
  auto it = items_.find(uid);
  return it == items_.end() ? nullptr : it->second.lock();
}

std::vector<std::shared_ptr<MenuItem>> menuRegistry::live() const {
  std::vector<std::shared_ptr<MenuItem>> out;
  for (const auto& [uid, weak] : items_) {
    if (std::shared_ptr<MenuItem> item = weak.lock()) out.push_back(std::move(item));
  }
  return out;
}

// ---- Menus -------------------------------------------------------------------------------------

std::shared_ptr<MenuItem> prepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& parent,
                                      menuRegistry& registry) {
  // An item remembers one parent, the menu it was placed in last, and that is the menu searched
  // for its radio run.
  item->parent_ = parent;
  // Placing an item again keeps its uid, so a click on a copy the backend already shows still
  // finds it.
  if (item->uid_ == 0) registry.assign(item);
  if (!item->Role.empty()) {
    roleDefault defaults = roleDefaults(item->Role);
    // What the program set wins over the role's defaults. roleLabel_ is recorded just when the
    // default is used, because relabelMenusIn compares it with Label to tell the two apart. On a
    // later placement Label is no longer empty, so the earlier record stays.
    if (item->Label.empty()) {
      item->Label = defaults.label;
      item->roleLabel_ = std::move(defaults.label);
    }
    if (item->Accelerator.empty()) item->Accelerator = std::move(defaults.accelerator);
    // A present but empty list counts as set, so a program can give a role such as "editMenu" an
    // empty submenu.
    if (!item->Submenu) item->Submenu = roleSubmenu(item->Role);
    if (hiddenRoles().contains(item->Role)) item->Hidden = true;
  }
  // This has to follow the role's defaults: an "editMenu" item with no Type gets its Submenu list
  // just above and so becomes "submenu". Decided earlier, it would be "normal".
  if (item->Type.empty()) item->Type = item->Submenu ? "submenu" : "normal";
  // The inner menu is built afresh at each placement, so a list the program has changed or removed
  // since then takes effect.
  item->sub_.reset();
  if (item->Submenu) {
    auto sub = std::make_shared<Menu>();
    for (const std::shared_ptr<MenuItem>& child : *item->Submenu) {
      // Children get the new inner menu as their parent, not the outer one, so radio runs stay
      // within one level.
      if (child) sub->items_.push_back(prepareItem(child, sub, registry));
    }
    item->sub_ = std::move(sub);
  }
  return item;
}

std::shared_ptr<Menu> NewMenu(std::vector<std::shared_ptr<MenuItem>> items) {
  auto menu = std::make_shared<Menu>();
  std::lock_guard lock(menuLock());
  for (const std::shared_ptr<MenuItem>& item : items) {
    if (item) menu->items_.push_back(prepareItem(item, menu, menuItems()));
  }
  return menu;
}

std::shared_ptr<Menu> newTransientMenu(std::vector<std::shared_ptr<MenuItem>> items) {
  std::shared_ptr<Menu> menu = NewMenu(std::move(items));
  // NewMenu has taken and released the lock by now; holding it across that call would lock it
  // twice.
  std::lock_guard lock(menuLock());
  menu->transient_ = true;
  return menu;
}

std::vector<std::shared_ptr<MenuItem>> Menu::Items() const {
  std::lock_guard lock(menuLock());
  return items_;
}

void Menu::Append(std::vector<std::shared_ptr<MenuItem>> items) {
  // The flag is copied out under the lock so that refreshMenus can run after the lock is released.
  bool transient = false;
  {
    std::lock_guard lock(menuLock());
    const std::shared_ptr<Menu> self = shared_from_this();
    for (const std::shared_ptr<MenuItem>& item : items) {
      if (item) items_.push_back(prepareItem(item, self, menuItems()));
    }
    transient = transient_;
  }
  if (!transient) refreshMenus();
}

void Menu::Insert(int64_t index, std::shared_ptr<MenuItem> item) {
  if (!item) return;
  bool transient = false;
  {
    std::lock_guard lock(menuLock());
    // With three items, index -1 inserts at 0 and index 10 inserts at 3, which is the end.
    const int64_t at = std::clamp<int64_t>(index, 0, static_cast<int64_t>(items_.size()));
    items_.insert(items_.begin() + at, prepareItem(item, shared_from_this(), menuItems()));
    transient = transient_;
  }
  if (!transient) refreshMenus();
}

namespace {

// Menu lock held.
void removeIn(std::vector<std::shared_ptr<MenuItem>>& items, const std::vector<std::string>& ids) {
  std::erase_if(items, [&](const std::shared_ptr<MenuItem>& item) {
    return !item->ID.empty() && std::find(ids.begin(), ids.end(), item->ID) != ids.end();
  });
}

}  // namespace

// Each level is pruned before the walk goes down, so the submenus of removed items are not
// visited. Several items may share an id, and all of them go.
void Menu::Remove(const std::vector<std::string>& ids) {
  bool transient = false;
  {
    std::lock_guard lock(menuLock());
    // The program's own lists go too, so that placing an item again does
    // not bring a removed one back.
    std::function<void(Menu&)> walk = [&](Menu& menu) {
      removeIn(menu.items_, ids);
      for (const std::shared_ptr<MenuItem>& item : menu.items_) {
        if (item->Submenu) removeIn(*item->Submenu, ids);
        if (item->sub_) walk(*item->sub_);
      }
    };
    walk(*this);
    transient = transient_;
  }
  if (!transient) refreshMenus();
}

// An item is tested before its own submenu, and that submenu before the next sibling. An empty id
// matches the first item that has no ID.
std::shared_ptr<MenuItem> Menu::ItemByID(const std::string& id) const {
  std::lock_guard lock(menuLock());
  std::function<std::shared_ptr<MenuItem>(const Menu&)> find = [&](const Menu& menu) -> std::shared_ptr<MenuItem> {
    for (const std::shared_ptr<MenuItem>& item : menu.items_) {
      if (item->ID == id) return item;
      if (item->sub_) {
        if (std::shared_ptr<MenuItem> inner = find(*item->sub_)) return inner;
      }
    }
    return nullptr;
  };
  return find(*this);
}

void Menu::Popup(const std::shared_ptr<Window>& window) { popup("Menu.Popup", std::nullopt, window); }

void Menu::PopupAt(const std::shared_ptr<Window>& window, int64_t x, int64_t y) {
  popup("Menu.PopupAt", platform::Point{x, y}, window);
}

void Menu::popup(const char* operation, std::optional<platform::Point> point, const std::shared_ptr<Window>& window) {
  requireStarted(operation);
  // The copy is complete before the menu opens, so the menu lock is free while it is shown and
  // click handling can take it.
  const std::shared_ptr<platform::Menu> snap = snapshot(shared_from_this());
  // The lambda refers to this call's locals, so onMain has to finish running it before popup
  // returns. Without a window, the backend gets a null native window.
  onMain([&] { backend().PopupMenu(snap, window ? window->native() : nullptr, point); });
}

// ---- Snapshots ---------------------------------------------------------------------------------

std::shared_ptr<platform::MenuItem> snapshotItem(const MenuItem& item) {
  auto out = std::make_shared<platform::MenuItem>();
  out->ID = item.uid_;
  out->Type = typeCode(item.Type);
  out->Label = item.Label;
  out->Subtitle = item.Subtitle;
  out->Role = item.Role;
  out->Accelerator = item.Accelerator;
  out->Enabled = !item.Disabled;
  out->Visible = !item.Hidden;
  out->Checked = item.Checked;
  out->ToolTip = item.ToolTip;
  if (item.Icon) out->Icon = item.Icon->PlatformMenuIcon();
  // An entry of the web view's own menu runs natively unless the program
  // handles it.
  if (item.native_ != 0 && !item.Click) {
    out->Native = item.native_;
    out->Name = item.ID;
  }
  // The copy follows the built menu, not the Submenu list, so items appended to the inner menu
  // show up while later edits to the list wait for the next placement.
  if (item.sub_) out->Submenu = snapshotMenu(item.sub_->items_);
  return out;
}

namespace {

std::shared_ptr<platform::Menu> snapshotMenu(const std::vector<std::shared_ptr<MenuItem>>& items) {
  auto out = std::make_shared<platform::Menu>();
  out->Items.reserve(items.size());
  for (const std::shared_ptr<MenuItem>& item : items) out->Items.push_back(snapshotItem(*item));
  out->RightToLeft = false;
  return out;
}

}  // namespace

std::shared_ptr<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu) {
  if (!menu) return nullptr;
  std::lock_guard lock(menuLock());
  return snapshotMenu(menu->items_);
}

// The returned pointer holds the item, so it outlives the click even if its role or callback takes
// it out of its menu.
std::shared_ptr<MenuItem> lookupMenuItem(int64_t uid) {
  std::lock_guard lock(menuLock());
  return menuItems().find(uid);
}

// Nothing is sent from here; the number takes effect in the next snapshot of the item.
void setNative(MenuItem& item, int64_t native) {
  std::lock_guard lock(menuLock());
  item.native_ = native;
}

void setBuiltSubmenu(MenuItem& item, std::vector<std::shared_ptr<MenuItem>> items) {
  auto sub = std::make_shared<Menu>();
  std::lock_guard lock(menuLock());
  // The loop has to run before the list is moved into Submenu. Both fields are replaced together,
  // so placing the item again rebuilds the same children. Type is left alone and no menu is
  // re-sent.
  for (const std::shared_ptr<MenuItem>& child : items) {
    if (child) sub->items_.push_back(prepareItem(child, sub, menuItems()));
  }
  item.Submenu = std::move(items);
  item.sub_ = std::move(sub);
}

std::shared_ptr<Menu> builtSubmenu(const MenuItem& item) {
  std::lock_guard lock(menuLock());
  return item.sub_;
}

// ---- Roles -------------------------------------------------------------------------------------

const std::set<std::string, std::less<>>& hiddenRoles() {
  static const std::set<std::string, std::less<>> roles{
      "about", "hide", "hideOthers", "unhide", "front", "services", "startSpeaking", "stopSpeaking",
      "appMenu", "pasteAndMatchStyle", "window", "help"};
  return roles;
}

const std::vector<double>& zoomSteps() {
  static const std::vector<double> steps{0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                         1.25, 1.5,  1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
  return steps;
}

double nextZoom(double zoom, bool in) {
  const std::vector<double>& steps = zoomSteps();
  // The margin keeps a factor that is a step, give or take rounding, from
  // counting as lying between two steps.
  if (in) {
    for (double step : steps) {
      if (step > zoom + 0.001) return step;
    }
    return steps.back();
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (*it < zoom - 0.001) return *it;
  }
  return steps.front();
}

roleDefault roleDefaults(std::string_view role) {
  const roleRow* row = findRole(role);
  if (!row) return {std::string(role), ""};
  return {labelIn(shownTag(), *row), std::string(row->accelerator)};
}

// Entries are bare role items, which prepareItem completes when it recurses into the list.
// prepareItem calls this with the menu lock held, so recentMenuItems must not take that lock.
std::optional<std::vector<std::shared_ptr<MenuItem>>> roleSubmenu(std::string_view role) {
  const roleRow* row = findRole(role);
  if (!row || row->submenu.empty()) return std::nullopt;
  const std::string_view name = row->submenu;
  if (name == "app") return roleItems({"about", "-", "services", "-", "hide", "hideOthers", "unhide", "-", "quit"});
  if (name == "file") {
    // Without a default document kind there is nothing to create, open or save, so the file menu
    // comes down to quitting.
    if (defaultDocKind() == 0) return roleItems({"quit"});
    return roleItems({"new", "open", "openRecent", "-", "save", "saveAs", "revert", "-", "close", "-", "quit"});
  }
  if (name == "edit") return roleItems({"undo", "redo", "-", "cut", "copy", "paste", "delete", "-", "selectAll"});
  if (name == "view") {
    return roleItems({"reload", "forceReload", "toggleDevTools", "-", "resetZoom", "zoomIn", "zoomOut", "-",
                      "togglefullscreen"});
  }
  if (name == "format") {
    return roleItems({"bold", "italic", "underline", "strikethrough", "-", "alignLeft", "alignCenter", "alignRight"});
  }
  if (name == "window") return roleItems({"minimize", "close"});
  return recentMenuItems();
}

std::shared_ptr<Menu> defaultMenu() {
  if (defaultDocKind() == 0) return nullptr;
  // The two role items grow into full menus inside NewMenu: "fileMenu" takes its label from the
  // table and its list from roleSubmenu, and that list's "openRecent" gets a submenu in the same
  // way.
  return NewMenu(roleItems({"fileMenu", "editMenu"}));
}

// ---- Clicks and roles --------------------------------------------------------------------------

void menuItemClicked(int64_t uid, const std::shared_ptr<Window>& window) {
  std::shared_ptr<MenuItem> item = lookupMenuItem(uid);
  if (!item) return;
  std::string type, role;
  bool checked = false;
  {
    // The fields are copied so that the lock is free again for update, the role and the callback,
    // which may call the item's own setters.
    std::lock_guard lock(menuLock());
    type = item->Type;
    role = item->Role;
    checked = item->Checked;
  }
  if (type == "radio") {
    item->update([](MenuItem& it) {
      if (const std::shared_ptr<Menu> parent = it.parent_.lock()) {
        // A clicked radio item ends up checked even if it already was, unlike a checkbox, which
        // flips. If the parent menu is gone, just this item changes.
        for (MenuItem* other : parent->radioRun(it)) other->Checked = false;
      }
      it.Checked = true;
    });
  } else if (type == "checkbox") {
    item->update([checked](MenuItem& it) { it.Checked = !checked; });
  }
  performRole(role, window);
  MenuClick click;
  {
    // Click is read after the role has acted and is copied, so replacing it during the call does
    // not destroy the function being run.
    std::lock_guard lock(menuLock());
    click = item->Click;
  }
  // A hosted web view's clicks are its host window's.
  if (click) click(*item, window && window->host() ? window->host() : window);
}

void performRole(std::string_view role, const std::shared_ptr<Window>& window) {
  if (role.empty()) return;
  // Document roles and "quit" come before the window check because they work without a window.
  // With no document hook linked, a document role ends here without effect.
  if (isDocumentRole(role)) {
    if (const Application::documentWorkflow hooks = linkedDocuments(); hooks.role) hooks.role(std::string(role), window.get());
    return;
  }
  if (role == "quit") {
    proc().loop.post([] { App().Quit(); });
    return;
  }
  // The remaining roles act on a native window; without one they are ignored.
  if (!window || !window->native()) return;
  const std::shared_ptr<platform::Window> n = window->native();
  // Native content has no page to reload or zoom.
  const bool content = window->showsContent();
  if (content && isOneOf(role, {"reload", "forceReload", "zoomIn", "zoomOut", "resetZoom"})) return;
  if (role == "toggleDevTools") {
    // A window with a connection is served by the connection alone: if it offers no toggle,
    // nothing happens. The native developer tools further down are used when there is no
    // connection.
    if (const std::shared_ptr<surface::Conn> c = window->conn(); c) {
      if (c->ToggleDevTools) c->ToggleDevTools();
      return;
    }
  }
  if (role == "zoom") {
    if (n->IsMaximized()) {
      n->Unmaximize();
    } else {
      n->Maximize();
    }
  } else if (role == "close") {
    (void)(window->host() ? window->host() : window)->close();
  } else if (role == "minimize") {
    n->Minimize();
  } else if (role == "reload" || role == "forceReload") {
    n->Reload(role == "forceReload");
  } else if (role == "toggleDevTools") {
    if (n->IsDevToolsOpened()) {
      n->CloseDevTools();
    } else {
      n->OpenDevTools();
    }
  } else if (role == "togglefullscreen") {
    n->SetFullScreen(!n->IsFullScreen());
  } else if (role == "zoomIn" || role == "zoomOut" || role == "resetZoom") {
    // Reset goes straight to 1.0. The other two step from the window's current factor, and
    // zoomChanged follows once the new factor is set.
    n->SetZoom(role == "resetZoom" ? 1.0 : nextZoom(n->Zoom(), role == "zoomIn"));
    zoomChanged(*window);
  } else if (const std::string_view command = editCommand(role); !command.empty()) {
    // Native content has no document to run a command in, so it gets the role as an event, with
    // "pasteAndMatchStyle" kept distinct from "paste". Roles with no command, such as "about", do
    // not get this far and have no action here.
    if (content) {
      platform::SurfaceEvent edit;
      edit.Kind = platform::SurfaceEventKind::EditRole;
      edit.Text = std::string(role);
      (void)window->surfaceEvent(edit);  // once sent, the role counts as carried out
      return;
    }
    // The command's answer says nothing the menu could use: not waited for.
    n->Eval("document.execCommand(\"" + std::string(command) + "\")");
  }
}

// ---- Sending menus again -----------------------------------------------------------------------

void refreshMenus() {
  if (!App().IsReady()) return;
  // The menus are read when the task runs, not now, so it sends their state at that moment,
  // including changes made in between. Calls are not merged: three changes post three re-sends.
  proc().loop.post(sendInstalledMenus);
}

void relabelMenus() { relabelMenusIn(shownTag()); }

void relabelMenusIn(std::string_view locale) {
  std::vector<std::shared_ptr<platform::MenuItem>> changed;
  {
    std::lock_guard lock(menuLock());
    for (const std::shared_ptr<MenuItem>& item : menuItems().live()) {
      // If the role gave "Copy" and the program later set "Copy row", roleLabel_ still holds
      // "Copy", the two differ and the item is skipped.
      if (item->Role.empty() || item->roleLabel_.empty() || item->roleLabel_ != item->Label) continue;
      const roleRow* row = findRole(item->Role);
      std::string label = row ? labelIn(locale, *row) : item->Role;
      if (label == item->Label) continue;
      // Both fields move together; with roleLabel_ left behind, the next relabelling would take
      // the new text for the program's own.
      item->Label = label;
      item->roleLabel_ = std::move(label);
      changed.push_back(snapshotItem(*item));
    }
  }
  // Before the application is ready the items still get their new labels; just the sending is
  // skipped.
  if (changed.empty() || !App().IsReady()) return;
  // Whole installed menus go first, then the single items. The registry covers every live item, so
  // the second step also reaches items outside the installed menus.
  sendInstalledMenus();
  for (const std::shared_ptr<platform::MenuItem>& snap : changed) backend().UpdateMenuItem(snap);
}

platform::Texts platformTexts(std::string_view locale) {
  i18n::Catalog& catalog = l10n::FrameworkCatalog();
  platform::Texts texts;
  texts.OK = catalog.Format(locale, "ok");
  texts.Cancel = catalog.Format(locale, "cancel");
  texts.Open = catalog.Format(locale, "open");
  texts.Save = catalog.Format(locale, "save");
  texts.SelectFolder = catalog.Format(locale, "selectFolder");
  // The string is built by length because a plain "\0" literal would convert to an empty string
  // and leave no mark to replace.
  texts.About = catalog.Format(locale, "menuAbout", {{"app", std::string(1, '\0')}});
  return texts;
}

void installMenuHooks(hooks& hook) {
  // The function itself is stored, so the default menu is built and the document kind checked when
  // the hook is called, not when it is installed.
  hook.defaultMenu = defaultMenu;
  hook.menuSnapshot = [](const std::shared_ptr<Menu>& menu) { return snapshot(menu); };
  // A click in the application menu acts for the focused window.
  hook.menuItemClicked = [](int64_t id) { zemi::menuItemClicked(id, FocusedWindow()); };
}

}  // namespace zemi
