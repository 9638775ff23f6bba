#include "zemi/menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zemi {
namespace {

std::shared_ptr<MenuItem> item(std::string label, MenuItemType type = "") {
  auto it = std::make_shared<MenuItem>();
  it->Label = std::move(label);
  it->Type = std::move(type);
  return it;
}

TEST(Menu, SnapshotCarriesUidsTypesStatesAndSubmenus) {
  auto open = item("Open");
  open->Accelerator = "CmdOrCtrl+O";
  open->ToolTip = "Open a file";
  auto check = item("Wrap", "checkbox");
  check->Checked = true;
  check->Disabled = true;
  auto hidden = item("Secret");
  hidden->Hidden = true;
  auto sub = item("More");
  sub->Submenu = std::vector{check, hidden};
  auto empty = item("Nothing yet");
  empty->Submenu = std::vector<std::shared_ptr<MenuItem>>{};

  std::shared_ptr<Menu> menu = NewMenu({open, item("", "separator"), sub, empty});
  std::shared_ptr<platform::Menu> snap = snapshot(menu);
  ASSERT_TRUE(snap);
  EXPECT_FALSE(snap->RightToLeft);
  ASSERT_EQ(snap->Items.size(), 4u);

  const platform::MenuItem& o = *snap->Items[0];
  EXPECT_EQ(o.ID, open->uid());
  EXPECT_GT(o.ID, 0);
  EXPECT_EQ(o.Type, platform::MenuItemType::Normal);
  EXPECT_EQ(o.Label, "Open");
  EXPECT_EQ(o.Accelerator, "CmdOrCtrl+O");
  EXPECT_EQ(o.ToolTip, "Open a file");
  EXPECT_TRUE(o.Enabled && o.Visible && !o.Checked);
  EXPECT_FALSE(o.Submenu);
  EXPECT_EQ(o.Native, 0);
  EXPECT_EQ(snap->Items[1]->Type, platform::MenuItemType::Separator);

  const platform::MenuItem& s = *snap->Items[2];
  EXPECT_EQ(s.Type, platform::MenuItemType::Submenu);
  ASSERT_TRUE(s.Submenu);
  ASSERT_EQ(s.Submenu->Items.size(), 2u);
  const platform::MenuItem& c = *s.Submenu->Items[0];
  EXPECT_EQ(c.ID, check->uid());
  EXPECT_EQ(c.Type, platform::MenuItemType::Checkbox);
  EXPECT_TRUE(c.Checked);
  EXPECT_FALSE(c.Enabled);
  EXPECT_FALSE(s.Submenu->Items[1]->Visible);

  // An empty submenu list still makes a submenu; uids are all different.
  EXPECT_EQ(snap->Items[3]->Type, platform::MenuItemType::Submenu);
  ASSERT_TRUE(snap->Items[3]->Submenu);
  EXPECT_TRUE(snap->Items[3]->Submenu->Items.empty());
  std::vector<int64_t> ids = {o.ID, snap->Items[1]->ID, s.ID, c.ID, s.Submenu->Items[1]->ID, snap->Items[3]->ID};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

  EXPECT_FALSE(snapshot(nullptr));
  EXPECT_EQ(menu->Items().size(), 4u);
}

TEST(Menu, AnItemKeepsItsUidWhenPlacedAgain) {
  auto a = item("A");
  NewMenu({a});
  const int64_t uid = a->uid();
  std::shared_ptr<Menu> other = NewMenu({a});
  EXPECT_EQ(a->uid(), uid);
  EXPECT_EQ(snapshot(other)->Items[0]->ID, uid);
  EXPECT_EQ(lookupMenuItem(uid), a);
}

TEST(MenuRegistry, FirstUidIsOneAndReclaimedItemsAreSweptAtMultiplesOf256) {
  menuRegistry registry;
  auto parent = std::make_shared<Menu>();
  std::vector<std::shared_ptr<MenuItem>> kept;
  auto place = [&](bool keep) {
    std::shared_ptr<MenuItem> it;
    {
      std::lock_guard lock(menuLock());
      it = prepareItem(item("x"), parent, registry);
    }
    if (keep) kept.push_back(it);
    return it->uid();
  };
  EXPECT_EQ(place(true), 1);
  for (int n = 2; n <= 10; ++n) place(true);
  while (registry.size() < 256) place(false);
  EXPECT_EQ(registry.size(), 256u);  // not past 256: no sweep
  while (registry.size() < 300) place(false);
  EXPECT_EQ(registry.size(), 300u);
  while (registry.size() < 511) place(false);
  EXPECT_EQ(place(true), 512);  // the 512th entry sweeps the reclaimed ones
  EXPECT_EQ(registry.size(), 11u);
  std::lock_guard lock(menuLock());
  EXPECT_EQ(registry.find(1), kept[0]);
  EXPECT_EQ(registry.find(11), nullptr);
}

TEST(Menu, ClickRunsForLiveItemsOnly) {
  auto a = item("A");
  std::vector<std::string> clicks;
  a->Click = [&](MenuItem& it, const std::shared_ptr<Window>& window) {
    clicks.push_back(it.Label + (window ? " in a window" : " alone"));
  };
  std::shared_ptr<Menu> menu = NewMenu({a});
  const int64_t uid = a->uid();
  menuItemClicked(uid, nullptr);
  EXPECT_EQ(clicks, std::vector<std::string>{"A alone"});

  // Once nothing holds the item, its uid finds nothing and a late click is
  // ignored.
  a.reset();
  menu.reset();
  EXPECT_EQ(lookupMenuItem(uid), nullptr);
  menuItemClicked(uid, nullptr);
  EXPECT_EQ(clicks.size(), 1u);
  menuItemClicked(0, nullptr);
}

}  // namespace
}  // namespace zemi
