/*
 * Builds menu record trees for tests in one expression: every helper returns a shared record,
 * separator and submenu get theirs from item, and menuOf wraps a finished list as the root Menu
 * that the backend's build code takes. Fields without a parameter keep the defaults of MenuItem.
 */
#pragma once
// Tests: the framework's menu records, made short.

#include "zemi/internal/platform/platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zemi::windows::menutest {

using platform::Menu;
using platform::MenuItem;
using platform::MenuItemType;

inline std::shared_ptr<MenuItem> item(std::int64_t id, std::string label, std::string accel = "",
                                      MenuItemType type = MenuItemType::Normal) {
  auto i = std::make_shared<MenuItem>();
  i->ID = id;
  i->Label = std::move(label);
  i->Accelerator = std::move(accel);
  i->Type = type;
  return i;
}
inline std::shared_ptr<MenuItem> separator() { return item(0, "", "", MenuItemType::Separator); }
// The submenu item has id 0, like a separator, so a test tells submenus apart by label or
// position.
inline std::shared_ptr<MenuItem> submenu(std::string label, std::vector<std::shared_ptr<MenuItem>> items) {
  auto i = item(0, std::move(label), "", MenuItemType::Submenu);
  i->Submenu = std::make_shared<Menu>();
  i->Submenu->Items = std::move(items);
  return i;
}
inline std::shared_ptr<Menu> menuOf(std::vector<std::shared_ptr<MenuItem>> items) {
  auto m = std::make_shared<Menu>();
  m->Items = std::move(items);
  return m;
}

}  // namespace zemi::windows::menutest
