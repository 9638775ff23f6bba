#include "zemi/menu.h"

namespace zemi {
namespace {

platform::MenuItemType typeCode(const MenuItemType& type) {
  if (type == "separator") return platform::MenuItemType::Separator;
  if (type == "submenu") return platform::MenuItemType::Submenu;
  if (type == "checkbox") return platform::MenuItemType::Checkbox;
  if (type == "radio") return platform::MenuItemType::Radio;
  return platform::MenuItemType::Normal;
}

std::shared_ptr<platform::Menu> snapshotMenu(const std::vector<std::shared_ptr<MenuItem>>& items);

}  // namespace

std::mutex& menuLock() {
  static std::mutex mu;
  return mu;
}

menuRegistry& menuItems() {
  static menuRegistry registry;
  return registry;
}

int64_t MenuItem::uid() const {
  std::lock_guard lock(menuLock());
  return uid_;
}

std::vector<std::shared_ptr<MenuItem>> Menu::Items() const {
  std::lock_guard lock(menuLock());
  return items_;
}

void menuRegistry::assign(const std::shared_ptr<MenuItem>& item) {
  item->uid_ = ++last_;
  items_[item->uid_] = item;
  // Sweeping at every registration would cost a walk each time; at each
  // multiple of 256 past the first the reclaimed ones go.
  if (items_.size() > 256 && items_.size() % 256 == 0) {
    std::erase_if(items_, [](const auto& entry) { return entry.second.expired(); });
  }
}

std::shared_ptr<MenuItem> menuRegistry::find(int64_t uid) const {
  auto it = items_.find(uid);
  return it == items_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<MenuItem> prepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& parent,
                                      menuRegistry& registry) {
  item->parent_ = parent;
  if (item->uid_ == 0) registry.assign(item);
  if (item->Type.empty()) item->Type = item->Submenu ? "submenu" : "normal";
  item->sub_.reset();
  if (item->Submenu) {
    auto sub = std::make_shared<Menu>();
    for (const std::shared_ptr<MenuItem>& child : *item->Submenu) {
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

std::shared_ptr<MenuItem> lookupMenuItem(int64_t uid) {
  std::lock_guard lock(menuLock());
  return menuItems().find(uid);
}

void menuItemClicked(int64_t uid, const std::shared_ptr<Window>& window) {
  std::shared_ptr<MenuItem> item = lookupMenuItem(uid);
  if (!item) return;
  MenuClick click;
  {
    std::lock_guard lock(menuLock());
    click = item->Click;
  }
  if (click) click(*item, window);
}

}  // namespace zemi
