/*
 * Exercises the grid, grid item, table and table item interfaces as a client would, calling
 * through COM pointers on a hand-built tree of elements. The fixture builds one small table, each
 * test queries elements for an interface and checks the answers, and teardown proves that
 * references and elements are all gone. Expected elements are compared by their slot-0 pointers,
 * the same identity a client receives. The later tests cover what outlives a snapshot or exceeds
 * 32 bits: dead elements, a cell held past its tree, and clamped numbers.
 */
#include "zemi/internal/windows/uia.h"
#include "zemi/internal/windows/uia_values.h"

#include "zemi/internal/windows/uia_client_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include <limits>
#include <optional>

namespace zemi::windows {
namespace {
namespace grid_test {

using platform::AccessNode;
using platform::AccessRole;
using uiaclient::held;
using uiaclient::heldArray;

// A table as a screen reader meets it:
//
//   head:   corner (column header) | wide (column header over columns 1 to 3)
//   body:   rowHead (row header)   | a (columns 1 and 2)  | b
//   second: rowHead2               | c (RowIndex 7)
class UiaGridTable : public testing::Test {
 protected:
  // The tree owns the elements; the fixture keeps bare pointers to those the tests name. No cell
  // but c is given an index, so columns follow from order and spans: wide starts at 1 after
  // corner, and b at 3 because a starts at 1 and covers two columns.
  void SetUp() override {
    tree.emplace();
    grid = tree->add(nullptr, AccessRole::Table);
    uiaElement* head = tree->add(grid, AccessRole::Row);
    corner = tree->add(head, AccessRole::ColumnHeader);
    wide = tree->add(head, spanning(AccessRole::ColumnHeader, 1, 3));
    uiaElement* body = tree->add(grid, AccessRole::Row);
    rowHead = tree->add(body, AccessRole::RowHeader);
    a = tree->add(body, spanning(AccessRole::Cell, 1, 2));
    b = tree->add(body, AccessRole::Cell);
    uiaElement* second = tree->add(grid, AccessRole::Row);
    rowHead2 = tree->add(second, AccessRole::RowHeader);
    // RowIndex counts from 1 while the interface counts rows from 0, so 7 must come back as row 6.
    // It is also larger than the row's real position, 2, which tells the two sources apart.
    AccessNode late;
    late.Role = AccessRole::Cell;
    late.RowIndex = 7;
    c = tree->add(second, late);
  }

  // Every reference given back, nothing odd seen, and every element freed
  // once the tree goes.
  void TearDown() override {
    // The client is checked while the tree still stands, because elements a client still held
    // would survive the reset below. A test that has already reset the tree passes through here
    // unharmed, as resetting an empty optional does nothing.
    EXPECT_EQ(client.holding(), 0);
    EXPECT_THAT(client.faults(), testing::IsEmpty());
    tree.reset();
    EXPECT_TRUE(liveElements().empty());
  }

  // Row span comes first, then column span: (1, 2) is one row high and two columns wide.
  static AccessNode spanning(AccessRole role, std::int64_t rowSpan, std::int64_t colSpan) {
    AccessNode n;
    n.Role = role;
    n.RowSpan = rowSpan;
    n.ColSpan = colSpan;
    return n;
  }

  // Queries through the element's IUnknown, as a client does, so that the element's own interface
  // lookup is tested too. The result holds a reference which must be gone before TearDown counts;
  // a local in the test body is.
  template <class I>
  held<I> as(uiaElement* e) {
    auto [hr, p] = client.query<I>(uiaUnknown(e));
    // Calling through null would crash the program; this fails the test.
    if (!p) throw std::runtime_error("the element does not answer the interface: " + std::to_string(hr));
    // p names part of a structured binding, which a return statement does not move from by itself.
    return std::move(p);
  }

  // The elements of an array, by their slot-0 pointers.
  static std::vector<void*> pointers(const heldArray<uiaclient::IRawElementProviderSimple>& a) {
    std::vector<void*> out;
    for (const auto& e : a.items) out.push_back(e.get());
    return out;
  }
  // Builds the expected side in the same form as the received side, so that comparing the two
  // vectors checks identity, order and length at once.
  static std::vector<void*> pointers(std::initializer_list<uiaElement*> elements) {
    std::vector<void*> out;
    for (uiaElement* e : elements) out.push_back(e->slot(slotSimple));
    return out;
  }

  // Optional so that a test can destroy the tree while the client still holds one of its elements.
  std::optional<uiaHandTree> tree;
  uiaclient::client client;
  // These add no reference. They dangle once the tree is gone, unless a client keeps the element
  // alive.
  uiaElement *grid = nullptr, *corner = nullptr, *wide = nullptr, *rowHead = nullptr, *a = nullptr, *b = nullptr,
             *rowHead2 = nullptr, *c = nullptr;
};

TEST_F(UiaGridTable, TheGridAnswersItsCountsAndCells) {
  auto g = as<uiaclient::IGridProvider>(grid);
  // Starting from -1 makes a getter that returns S_OK without writing fail the comparison.
  int rows = -1, columns = -1;
  EXPECT_EQ(g->get_RowCount(&rows), S_OK);
  EXPECT_EQ(g->get_ColumnCount(&columns), S_OK);
  // The count stays 3 although c says its RowIndex is 7: an index of its own moves the cell's
  // reported row but does not make this grid larger.
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(columns, 4);

  struct position {
    int row, column;
    HRESULT hr;
    uiaElement* cell;
  };
  // A spanning cell answers for each column it covers, so (0, 2) finds wide and both (1, 1) and
  // (1, 2) find a. A place inside the 3 by 4 grid with no cell, such as (2, 3), succeeds with
  // null, while an index below 0 or equal to the count is an invalid argument.
  const position positions[] = {
      {0, 0, S_OK, corner}, {0, 2, S_OK, wide},         {1, 1, S_OK, a},          {1, 2, S_OK, a},
      {1, 3, S_OK, b},      {2, 3, S_OK, nullptr},      {-1, 0, E_INVALIDARG, nullptr},
      {0, -1, E_INVALIDARG, nullptr}, {3, 0, E_INVALIDARG, nullptr}, {0, 4, E_INVALIDARG, nullptr},
  };
  for (const position& p : positions) {
    held<uiaclient::IRawElementProviderSimple> cell;
    EXPECT_EQ(g->GetItem(p.row, p.column, client.out(cell)), p.hr) << p.row << ", " << p.column;
    EXPECT_EQ(cell.get(), p.cell ? p.cell->slot(slotSimple) : nullptr) << p.row << ", " << p.column;
  }

  auto t = as<uiaclient::ITableProvider>(grid);
  heldArray<uiaclient::IRawElementProviderSimple> headers;
  // The order is part of the check: headers come in tree order, from the top row down here and
  // from left to right for the columns below.
  EXPECT_EQ(t->GetRowHeaders(client.out(headers)), S_OK);
  EXPECT_EQ(pointers(headers), pointers({rowHead, rowHead2}));
  EXPECT_EQ(t->GetColumnHeaders(client.out(headers)), S_OK);
  EXPECT_EQ(pointers(headers), pointers({corner, wide}));
  int major = -1;
  EXPECT_EQ(t->get_RowOrColumnMajor(&major), S_OK);
  EXPECT_EQ(major, 0);  // row major
}

TEST_F(UiaGridTable, ACellKnowsItsPlaceSpansAndGrid) {
  struct expected {
    const char* what;
    uiaElement* cell;
    int row, column, rowSpan, columnSpan;
  };
  // The column of b is the start of a plus its span, 1 + 2 = 3. The last cell takes its row from
  // RowIndex, 7 - 1 = 6, yet its column still comes from following rowHead2.
  const expected cells[] = {
      {"corner", corner, 0, 0, 1, 1},
      {"wide header", wide, 0, 1, 1, 3},
      {"cell after a row header", a, 1, 1, 1, 2},
      {"cell after a spanning cell", b, 1, 3, 1, 1},
      {"cell with its own RowIndex 7", c, 6, 1, 1, 1},
  };
  for (const expected& want : cells) {
    auto item = as<uiaclient::IGridItemProvider>(want.cell);
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    EXPECT_EQ(item->get_Row(&row), S_OK);
    EXPECT_EQ(item->get_Column(&column), S_OK);
    EXPECT_EQ(item->get_RowSpan(&rowSpan), S_OK);
    EXPECT_EQ(item->get_ColumnSpan(&columnSpan), S_OK);
    EXPECT_EQ(row, want.row) << want.what;
    EXPECT_EQ(column, want.column) << want.what;
    EXPECT_EQ(rowSpan, want.rowSpan) << want.what;
    EXPECT_EQ(columnSpan, want.columnSpan) << want.what;
    held<uiaclient::IRawElementProviderSimple> container;
    // The grid is the cell's grandparent, so the answer has to look past the row between them.
    EXPECT_EQ(item->get_ContainingGrid(client.out(container)), S_OK);
    EXPECT_EQ(container.get(), grid->slot(slotSimple)) << want.what;
  }
}

TEST_F(UiaGridTable, ACellsHeadersAreThoseOverItsRowsAndColumns) {
  struct expected {
    const char* what;
    uiaElement* cell;
    std::vector<void*> rowHeaders, columnHeaders;
  };
  // wide covers columns 1 to 3, so it heads both a, at 1 and 2, and b, at 3. rowHead stands in
  // column 0 and therefore gets corner. A header is left out of its own list on its own axis only.
  const expected cells[] = {
      {"a cell under the wide header", a, pointers({rowHead}), pointers({wide})},
      {"the next one", b, pointers({rowHead}), pointers({wide})},
      {"a row header is not its own row header", rowHead, {}, pointers({corner})},
      {"a column header is not its own column header", wide, {}, {}},
  };
  for (const expected& want : cells) {
    auto item = as<uiaclient::ITableItemProvider>(want.cell);
    heldArray<uiaclient::IRawElementProviderSimple> headers;
    EXPECT_EQ(item->GetRowHeaderItems(client.out(headers)), S_OK);
    EXPECT_TRUE(headers.present) << want.what << ": an empty array, never null";
    EXPECT_EQ(pointers(headers), want.rowHeaders) << want.what;
    EXPECT_EQ(item->GetColumnHeaderItems(client.out(headers)), S_OK);
    EXPECT_TRUE(headers.present) << want.what;
    EXPECT_EQ(pointers(headers), want.columnHeaders) << want.what;
  }
}

// A client that held a table's and a cell's interfaces across the snapshot
// that removed them gets UIA_E_ELEMENTNOTAVAILABLE and cleared outputs.
TEST_F(UiaGridTable, DeadElementsAnswerNotAvailable) {
  auto g = as<uiaclient::IGridProvider>(grid);
  auto t = as<uiaclient::ITableProvider>(grid);
  auto item = as<uiaclient::IGridItemProvider>(a);
  auto tableItem = as<uiaclient::ITableItemProvider>(a);
  // The client still holds all four interfaces here, so the calls below reach elements that exist
  // but are dead.
  uiaHandTree::kill(grid);
  uiaHandTree::kill(a);

  // Each output is cleared: integers to 0, elements and arrays to null.
  auto number = [](auto call) {
    // A nonzero start shows that the refused call really wrote the 0.
    int out = 99;
    EXPECT_EQ(call(&out), uiaclient::elementNotAvailable);
    EXPECT_EQ(out, 0);
  };
  auto element = [&](auto call) {
    held<uiaclient::IRawElementProviderSimple> out;
    EXPECT_EQ(call(client.out(out)), uiaclient::elementNotAvailable);
    EXPECT_FALSE(out);
  };
  auto array = [&](auto call) {
    heldArray<uiaclient::IRawElementProviderSimple> out;
    EXPECT_EQ(call(client.out(out)), uiaclient::elementNotAvailable);
    EXPECT_FALSE(out.present);
  };
  number([&](int* out) { return g->get_RowCount(out); });
  number([&](int* out) { return g->get_ColumnCount(out); });
  number([&](int* out) { return item->get_Row(out); });
  number([&](int* out) { return item->get_Column(out); });
  number([&](int* out) { return item->get_RowSpan(out); });
  number([&](int* out) { return item->get_ColumnSpan(out); });
  number([&](int* out) { return t->get_RowOrColumnMajor(out); });
  // Cell (0, 0) is valid in the live table, where it is the corner, so the refusal can only come
  // from the grid being dead and not from the arguments.
  element([&](auto out) { return g->GetItem(0, 0, out); });
  element([&](auto out) { return item->get_ContainingGrid(out); });
  array([&](auto out) { return t->GetRowHeaders(out); });
  array([&](auto out) { return t->GetColumnHeaders(out); });
  array([&](auto out) { return tableItem->GetRowHeaderItems(out); });
  array([&](auto out) { return tableItem->GetColumnHeaderItems(out); });
}

// A client may hold a cell past the end of its tree: the cell answers
// UIA_E_ELEMENTNOTAVAILABLE and is freed by the client's last release.
TEST_F(UiaGridTable, ACellHeldPastItsTreeIsFreedByTheLastRelease) {
  auto item = as<uiaclient::IGridItemProvider>(a);
  // Taken before the reset, while a is certainly valid, and without a reference of its own; a
  // counted pointer here would keep the element alive and spoil the last count.
  auto identity = static_cast<IUnknown*>(a->slot(slotSimple));
  tree.reset();
  // Only a survives, through the one reference in item; its row and the grid are freed although a
  // once hung below them.
  EXPECT_EQ(liveElements().size(), 1u);
  int row = 5;
  EXPECT_EQ(item->get_Row(&row), uiaclient::elementNotAvailable);
  EXPECT_EQ(row, 0);
  item.reset();
  EXPECT_EQ(client.lastCount(identity), 0);
  EXPECT_TRUE(liveElements().empty());
}

// Indexes and counts beyond 32 bits reach the client as the largest int.
TEST(UiaGridClamp, HugeIndexesAndCountsClampAt32Bits) {
  std::optional<uiaHandTree> tree(std::in_place);
  AccessNode table;
  table.Role = AccessRole::Grid;
  // A row count of 2^62 is far beyond an int, whose largest value is 2147483647.
  table.SetSize = std::int64_t{1} << 62;
  uiaElement* g = tree->add(nullptr, table);
  AccessNode distant;
  distant.Role = AccessRole::Cell;
  // Counted from 0 this is column 2^40 - 1, which also makes the grid at least 2^40 columns wide.
  distant.ColIndex = std::int64_t{1} << 40;
  distant.RowSpan = std::numeric_limits<std::int64_t>::max();
  uiaElement* cell = tree->add(tree->add(g, AccessRole::Row), distant);
  {
    // The inner scope ends the client's life before the tree is reset, so the last check sees no
    // references but the tree's.
    uiaclient::client client;
    auto [hr, grid] = client.query<uiaclient::IGridProvider>(uiaUnknown(g));
    ASSERT_EQ(hr, S_OK);
    auto [hr2, item] = client.query<uiaclient::IGridItemProvider>(uiaUnknown(cell));
    ASSERT_EQ(hr2, S_OK);
    int rows = 0, columns = 0, column = 0, rowSpan = 0;
    EXPECT_EQ(grid->get_RowCount(&rows), S_OK);
    EXPECT_EQ(grid->get_ColumnCount(&columns), S_OK);
    EXPECT_EQ(item->get_Column(&column), S_OK);
    EXPECT_EQ(item->get_RowSpan(&rowSpan), S_OK);
    constexpr int most = std::numeric_limits<int>::max();
    EXPECT_EQ(rows, most);
    EXPECT_EQ(columns, most);
    EXPECT_EQ(column, most);
    EXPECT_EQ(rowSpan, most);
    // The largest position a client can name lies inside the grid, where
    // no cell covers it.
    held<uiaclient::IRawElementProviderSimple> found;
    // The cell reports this same number as its column, but only after clamping; its real column is
    // 2^40 - 1. Finding nothing here shows that the lookup does not mistake the clamped number for
    // the cell's place.
    EXPECT_EQ(grid->GetItem(most, most, client.out(found)), S_OK);
    EXPECT_FALSE(found);
    // These locals live until the scope closes, so they must be released by hand before the count
    // is read.
    grid.reset();
    item.reset();
    found.reset();
    EXPECT_EQ(client.holding(), 0);
  }
  tree.reset();
  EXPECT_TRUE(liveElements().empty());
}

}  // namespace grid_test
}  // namespace
}  // namespace zemi::windows
