/*
 * Checks which slots a node is given and how an element's reference count governs its life. The
 * slot tests build small parent chains on the stack and ask uiaServes directly, so they cover the
 * choice by role, state, action and ancestors without depending on which method tables are built.
 * The lifetime test uses newElement, since only elements made there enter liveElements. The last
 * test reads the default events sink.
 */
#include "zemi/internal/windows/uia.h"

#include "zemi/internal/windows/syscalls.h"

#include <gtest/gtest.h>

#include <bitset>

namespace zemi::windows {
namespace {

using platform::AccessRole;

// The slots an element serves, as a set of bits, for a node under a parent.
std::bitset<uiaSlots> servedSlots(const platform::AccessNode& node, AccessRole parentRole = AccessRole::Group) {
  // Stack elements are enough because uiaServes reads just the node, the root flag and the parent
  // links. They must never go through releaseElement, which would delete them at 0.
  uiaElement root, parent, e;
  root.root = true;
  parent.parent = &root;
  parent.n.Role = parentRole;
  e.parent = &parent;
  e.n = node;
  std::bitset<uiaSlots> served;
  for (int k = 0; k < uiaSlots; ++k) served[static_cast<size_t>(k)] = uiaServes(e, k);
  return served;
}

platform::AccessNode uiaNode(AccessRole role, platform::AccessStates states = 0, platform::AccessActions actions = 0,
                             std::string value = "") {
  platform::AccessNode n;
  n.Role = role;
  n.States = states;
  n.Actions = actions;
  n.Value = std::move(value);
  return n;
}

TEST(UiaElement, ServesTheInterfacesItsNodeAsksFor) {
  struct row {
    const char* what;
    platform::AccessNode node;
    AccessRole parent;
    std::vector<int> slots;
  };
  // The last entry's cell has a Row parent with only the root above it, so no grid is found and
  // slots 14 and 16 stay clear.
  const row rows[] = {
      {"plain group", uiaNode(AccessRole::Group), AccessRole::Group, {0, 1}},
      {"button", uiaNode(AccessRole::Button, 0, 0x01), AccessRole::Group, {0, 1, 3}},
      {"check box: toggles, never invoked", uiaNode(AccessRole::CheckBox, 0, 0x01), AccessRole::Group, {0, 1, 4}},
      {"radio button", uiaNode(AccessRole::RadioButton), AccessRole::Group, {0, 1, 5}},
      {"slider without a value text", uiaNode(AccessRole::Slider), AccessRole::Group, {0, 1, 6}},
      {"slider with one", uiaNode(AccessRole::Slider, 0, 0, "50 %"), AccessRole::Group, {0, 1, 6, 7}},
      {"text field", uiaNode(AccessRole::TextField), AccessRole::Group, {0, 1, 7, 12}},
      {"password field: no text", uiaNode(AccessRole::TextField, 0x80), AccessRole::Group, {0, 1, 7}},
      {"combo box", uiaNode(AccessRole::ComboBox), AccessRole::Group, {0, 1, 7, 8}},
      {"selectable list", uiaNode(AccessRole::List, 0x200), AccessRole::Group, {0, 1, 9}},
      {"list without selection", uiaNode(AccessRole::List), AccessRole::Group, {0, 1}},
      {"selectable list item", uiaNode(AccessRole::ListItem, 0x200, 0x20), AccessRole::List, {0, 1, 5, 10}},
      {"table", uiaNode(AccessRole::Table), AccessRole::Group, {0, 1, 13, 15}},
      {"cell in a table", uiaNode(AccessRole::Cell), AccessRole::Row, {0, 1}},
  };
  for (const row& r : rows) {
    // Whole sets are compared, so an extra slot fails as surely as a lacking one: {0, 1, 3}
    // becomes binary 1011.
    std::bitset<uiaSlots> want;
    for (int k : r.slots) want[static_cast<size_t>(k)] = true;
    EXPECT_EQ(servedSlots(r.node, r.parent), want) << r.what;
  }
}

// The grid is two levels above the cell, so the search has to pass through the row.
TEST(UiaElement, CellsAreGridItemsOnlyInsideATable) {
  uiaElement root, table, row, cell;
  root.root = true;
  table.parent = &root;
  table.n.Role = AccessRole::Grid;
  row.parent = &table;
  row.n.Role = AccessRole::Row;
  cell.parent = &row;
  cell.n.Role = AccessRole::Cell;
  EXPECT_TRUE(uiaServes(cell, slotGridItem));
  EXPECT_TRUE(uiaServes(cell, slotTableItem));
  // Changing the ancestor alone changes the cell's answer, so the result must not be cached in the
  // cell.
  table.n.Role = AccessRole::Group;
  EXPECT_FALSE(uiaServes(cell, slotGridItem));
}

TEST(UiaElement, TheRootServesTheWindowsSlotsOnly) {
  uiaElement root;
  root.root = true;
  for (int k = 0; k < uiaSlots; ++k) {
    bool want = k == slotSimple || k == slotFragment || k == slotFragmentRoot || k == slotHwndOverride;
    EXPECT_EQ(uiaServes(root, k), want) << "slot " << k;
  }
}

// The count runs 1, 2, 1, 0. After the last release e is freed, and the final lookup uses it as a
// key without reading through it.
TEST(UiaElement, ElementsLiveWhileCounted) {
  uiaElement* e = newElement(nullptr);
  EXPECT_TRUE(liveElements().count(e));
  // Any slot's record leads back to its element, here from slot 12.
  EXPECT_EQ(uiaOf(e->slot(slotText)), e);
  EXPECT_EQ(static_cast<void*>(e), e->slot(slotSimple));  // its address is its identity
  EXPECT_EQ(addRefElement(e), 2);
  EXPECT_EQ(releaseElement(e), 1);
  EXPECT_EQ(releaseElement(e), 0);
  EXPECT_FALSE(liveElements().count(e));
}

// The system's side as this machine has it: the library loads, and nobody
// listens, so a provider here builds no events unless a test listens.
TEST(UiaEvents, TheSystemsSinkAsWineHasIt) {
  // Needs the default sink in place, so a test that installs a recorder has to restore the old
  // one.
  EXPECT_FALSE(uiaEvents().clientsListening());
  EXPECT_TRUE(sys::UiaReturnRawElementProvider.exists());
  EXPECT_TRUE(sys::UiaDisconnectProvider.exists());
}

}  // namespace
}  // namespace zemi::windows
