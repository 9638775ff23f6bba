#include "zemi/internal/windows/pure/uia_grid.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>

namespace zemi::windows::pure {
namespace {

using platform::AccessNode;
using platform::AccessRole;

// An element as the provider has them, built by hand.
struct gridTestElement {
  AccessNode n;
  std::vector<gridTestElement*> children;
  gridTestElement* parent = nullptr;
  bool root = false;
};

class gridTestTree {
 public:
  gridTestTree() { root_.root = true; }
  gridTestElement* root() { return &root_; }
  // A child of parent (the root when null) with a role and fields.
  gridTestElement* add(gridTestElement* parent, AccessRole role, void (*fill)(AccessNode&) = nullptr) {
    gridTestElement& e = elements_.emplace_back();
    e.n.Role = role;
    if (fill) fill(e.n);
    e.parent = parent ? parent : &root_;
    e.parent->children.push_back(&e);
    return &e;
  }
  gridTestElement* row(gridTestElement* g, int cellCount) {
    gridTestElement* r = add(g, AccessRole::Row);
    for (int i = 0; i < cellCount; ++i) add(r, AccessRole::Cell);
    return r;
  }

 private:
  gridTestElement root_;
  std::deque<gridTestElement> elements_;  // addresses stay put
};

std::vector<std::int64_t> rowIndexes(gridTestElement* g) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows(g).rows) out.push_back(r.at);
  return out;
}

std::vector<std::int64_t> cellColumns(gridTestElement* r) {
  std::vector<std::int64_t> out;
  for (const auto& c : cells(r)) out.push_back(c.at);
  return out;
}

TEST(UiaGrid, RowsWithoutIndexesCountInOrder) {
  gridTestTree t;
  gridTestElement* g = t.add(nullptr, AccessRole::Table);
  for (int i = 0; i < 3; ++i) t.row(g, 1);
  EXPECT_EQ(rowIndexes(g), (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(rowCount(g), 3);
  EXPECT_EQ(colCount(g), 1);
}

TEST(UiaGrid, AHeaderRowComesBeforeAVirtualisedListsNumberedRows) {
  gridTestTree t;
  gridTestElement* g = t.add(nullptr, AccessRole::Grid, [](AccessNode& n) { n.SetSize = 100; });
  t.row(g, 2);  // the header row: no index
  for (int i = 1; i <= 10; ++i) t.add(g, AccessRole::Row)->n.PosInSet = i;
  gridRows<gridTestElement> found = rows(g);
  EXPECT_EQ(found.offset, 1);
  EXPECT_EQ(rowIndexes(g), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(rowCount(g), 101);

  // An explicit count wins; a row found beyond SetSize still counts.
  g->n.RowCount = 7;
  EXPECT_EQ(rowCount(g), 7);
  g->n.RowCount = 0;
  g->n.SetSize = 3;
  EXPECT_EQ(rowCount(g), 11);
}

TEST(UiaGrid, ColumnsFollowSpansAndExplicitIndexes) {
  gridTestTree t;
  gridTestElement* g = t.add(nullptr, AccessRole::Table);
  gridTestElement* r = t.row(g, 3);
  r->children[0]->n.ColSpan = 2;
  EXPECT_EQ(cellColumns(r), (std::vector<std::int64_t>{0, 2, 3}));
  EXPECT_EQ(colCount(g), 4);
  EXPECT_EQ(cellAt(g, 0, 1), r->children[0]);
  EXPECT_EQ(cellAt(g, 0, 3), r->children[2]);
  EXPECT_EQ(cellAt(g, 0, 4), nullptr);
  EXPECT_EQ(cellAt(g, 1, 0), nullptr);

  gridTestElement* indexed = t.row(g, 2);
  indexed->children[0]->n.ColIndex = 5;
  EXPECT_EQ(cellColumns(indexed), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(colCount(g), 6);
  g->n.ColCount = 2;
  EXPECT_EQ(colCount(g), 2);
}

TEST(UiaGrid, ANestedTableKeepsItsRowsAndCellsToItself) {
  gridTestTree t;
  gridTestElement* outer = t.add(nullptr, AccessRole::Table);
  gridTestElement* r = t.add(outer, AccessRole::Row);
  gridTestElement* holder = t.add(r, AccessRole::Cell);
  gridTestElement* group = t.add(r, AccessRole::Group);  // entered: its cells are the row's
  gridTestElement* grouped = t.add(group, AccessRole::Cell);
  gridTestElement* inner = t.add(holder, AccessRole::Grid);
  t.row(inner, 3);
  t.row(inner, 3);
  t.add(r, AccessRole::Row);  // a row inside a row is not the outer row's
  // Tables reached without passing a row or a cell: beside the rows, and
  // inside a group of the row, holding a cell of its own directly.
  t.row(t.add(t.add(outer, AccessRole::Group), AccessRole::TreeGrid), 2);
  t.add(t.add(group, AccessRole::Table), AccessRole::Cell);

  EXPECT_EQ(rows(outer).rows.size(), 1u);
  ASSERT_EQ(cells(r).size(), 2u);
  EXPECT_EQ(cells(r)[1].e, grouped);
  EXPECT_EQ(rowCount(outer), 1);
  EXPECT_EQ(colCount(outer), 2);
  EXPECT_EQ(rowCount(inner), 2);
  EXPECT_EQ(colCount(inner), 3);
  EXPECT_EQ(containingGrid(inner->children[0]->children[0]), inner);
  EXPECT_EQ(containingGrid(holder), outer);
}

TEST(UiaGrid, PlaceFindsACellsRowAndColumn) {
  gridTestTree t;
  gridTestElement* g = t.add(nullptr, AccessRole::Table);
  t.row(g, 1);
  gridTestElement* r = t.row(g, 3);
  r->children[0]->n.ColSpan = 2;
  gridPosition at = place(r->children[1]);
  EXPECT_EQ(at.row, 1);
  EXPECT_EQ(at.column, 2);

  // Its own RowIndex wins, whatever row holds it.
  r->children[1]->n.RowIndex = 7;
  EXPECT_EQ(place(r->children[1]).row, 6);
  EXPECT_EQ(place(r->children[1]).column, 2);

  // Without a row between it and the table: row 0, its ColIndex.
  gridTestElement* loose = t.add(g, AccessRole::Cell, [](AccessNode& n) { n.ColIndex = 3; });
  EXPECT_EQ(place(loose).row, 0);
  EXPECT_EQ(place(loose).column, 2);
  // Outside any table.
  gridTestElement* alone = t.add(t.add(nullptr, AccessRole::Row), AccessRole::Cell);
  EXPECT_EQ(place(alone).row, 0);
  EXPECT_EQ(place(alone).column, 0);
  EXPECT_EQ(containingGrid(alone), nullptr);
}

TEST(UiaGrid, HeadersAreListedByTheRowsOrColumnsTheyCover) {
  gridTestTree t;
  gridTestElement* g = t.add(nullptr, AccessRole::Table);
  gridTestElement* head = t.add(g, AccessRole::Row);
  gridTestElement* corner = t.add(head, AccessRole::ColumnHeader);
  gridTestElement* wide = t.add(head, AccessRole::ColumnHeader, [](AccessNode& n) { n.ColSpan = 3; });  // columns 1 to 3
  gridTestElement* body = t.add(g, AccessRole::Row);
  gridTestElement* rowHead = t.add(body, AccessRole::RowHeader, [](AccessNode& n) { n.RowSpan = 2; });
  t.add(body, AccessRole::Cell);
  t.add(body, AccessRole::Cell);

  EXPECT_EQ(columnHeaders(g, -1, 0), (std::vector<gridTestElement*>{corner, wide}));
  EXPECT_EQ(columnHeaders(g, 2, 1), (std::vector<gridTestElement*>{wide}));
  EXPECT_EQ(columnHeaders(g, 0, 2), (std::vector<gridTestElement*>{corner, wide}));
  EXPECT_EQ(columnHeaders(g, 4, 1), (std::vector<gridTestElement*>{}));
  EXPECT_EQ(rowHeaders(g, -1, 0), (std::vector<gridTestElement*>{rowHead}));
  EXPECT_EQ(rowHeaders(g, 2, 1), (std::vector<gridTestElement*>{rowHead}));  // rows 1 and 2
  EXPECT_EQ(rowHeaders(g, 0, 1), (std::vector<gridTestElement*>{}));
  // A spanning cell covers its whole block.
  EXPECT_EQ(cellAt(g, 2, 0), rowHead);
}

// Indexes and counts beyond any real table saturate instead of
// overflowing, and leave 32-bit outputs clamped.
TEST(UiaGrid, HugeIndexesAndCountsClamp) {
  constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
  gridTestTree t;
  gridTestElement* g = t.add(nullptr, AccessRole::Table, [](AccessNode& n) { n.SetSize = std::int64_t{1} << 62; });
  t.row(g, 0);  // offset 1
  gridTestElement* r = t.add(g, AccessRole::Row, [](AccessNode& n) { n.PosInSet = big - 1; });
  gridTestElement* distant = t.add(r, AccessRole::Cell, [](AccessNode& n) {
    n.ColIndex = std::int64_t{1} << 40;
    n.ColSpan = big;
  });
  gridTestElement* after = t.add(r, AccessRole::Cell, [](AccessNode& n) { n.RowSpan = big; });

  EXPECT_EQ(rows(g).rows[1].at, big - 1);
  EXPECT_EQ(rowCount(g), big);
  EXPECT_EQ(colCount(g), big);
  EXPECT_EQ(place(distant).column, (std::int64_t{1} << 40) - 1);
  EXPECT_EQ(gridOut(place(distant).column), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(place(after).column, big);
  EXPECT_EQ(cellAt(g, big - 1, big - 1), distant);
  EXPECT_EQ(cellAt(g, big, big), nullptr);  // both spans end at the bound

  g->n.SetSize = big;
  EXPECT_EQ(rowCount(g), big);
  g->n.SetSize = std::int64_t{1} << 62;
  r->n.PosInSet = 0;
  EXPECT_EQ(rowCount(g), (std::int64_t{1} << 62) + 2);  // now two rows ahead of any number
  EXPECT_EQ(gridOut(rowCount(g)), std::numeric_limits<std::int32_t>::max());

  EXPECT_EQ(gridOut(-5), 0);
  EXPECT_EQ(gridOut(12), 12);
  EXPECT_EQ(gridAdd(big, big), big);
  EXPECT_EQ(gridAdd(-big, -big), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(gridSpan(-3), 1);
}

}  // namespace
}  // namespace zemi::windows::pure
