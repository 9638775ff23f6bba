#pragma once
// Rows, columns, spans and headers of the tables in a surface's
// accessibility tree. The content's snapshot has no grid structure of its
// own: a table is a subtree of nodes with roles for the container, its rows,
// its cells and its headers, and optional 1-based indexes and counts. Every
// answer is derived again from the elements when a client asks, so nothing
// here can go stale.
//
// The walks take any element type E with the fields of the provider's
// element: `n` (its AccessNode), `children` (E* in node order), `parent`
// (E*, null above the root) and `root`. They use an explicit stack, so a deep
// tree does not recurse.
//
// Indexes and counts come from the content and may be anything an int64
// holds: the arithmetic saturates, and what leaves through a 32-bit output
// is clamped to 0 … 2^31 − 1 (`gridOut`).

#include "zemi/internal/platform/surface.h"

#include <cstdint>
#include <vector>

namespace zemi::windows::pure {

// a + b, held at the int64 bounds.
std::int64_t gridAdd(std::int64_t a, std::int64_t b);
// A span as the grid counts it: 0 or less is 1.
inline std::int64_t gridSpan(std::int64_t span) { return span >= 1 ? span : 1; }
// A 0-based index or count for a 32-bit output.
std::int32_t gridOut(std::int64_t v);
// Whether [from, from + span) holds at.
inline bool gridCovers(std::int64_t from, std::int64_t span, std::int64_t at) {
  return from <= at && at < gridAdd(from, span);
}

inline bool gridIsRow(platform::AccessRole role) { return role == platform::AccessRole::Row; }
inline bool gridIsCell(platform::AccessRole role) {
  return role == platform::AccessRole::Cell || role == platform::AccessRole::ColumnHeader ||
         role == platform::AccessRole::RowHeader;
}

// A row with its 0-based row index, or a cell with its 0-based column.
template <class E>
struct gridPlace {
  E* e = nullptr;
  std::int64_t at = 0;
};

template <class E>
struct gridRows {
  std::vector<gridPlace<E>> rows;  // in walk order
  // Rows with neither RowIndex nor PosInSet before the first row with a
  // PosInSet: a header row ahead of a virtualised list's numbered rows.
  std::int64_t offset = 0;
};

// Visits g's subtree depth first in child order, g first. `step` answers
// whether to enter an element's children.
template <class E, class Step>
void gridWalk(E* g, Step step) {
  std::vector<E*> stack{g};
  while (!stack.empty()) {
    E* e = stack.back();
    stack.pop_back();
    if (!step(e)) continue;
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(*it);
  }
}

// The rows of container g. A nested table keeps its own rows.
template <class E>
gridRows<E> rows(E* g) {
  gridRows<E> out;
  bool numbered = false;  // a row with a PosInSet came
  gridWalk(g, [&](E* e) {
    if (e != g && platform::Tabular(e->n.Role)) return false;
    if (!gridIsRow(e->n.Role)) return true;
    const platform::AccessNode& n = e->n;
    std::int64_t at = static_cast<std::int64_t>(out.rows.size());
    if (n.RowIndex >= 1) {
      at = n.RowIndex - 1;
    } else if (n.PosInSet >= 1) {
      numbered = true;
      at = gridAdd(out.offset, n.PosInSet - 1);
    } else if (!numbered) {
      ++out.offset;
    }
    out.rows.push_back({e, at});
    return false;
  });
  return out;
}

// The cells of row r with their columns: an explicit ColIndex, else the
// column after the previous cell and its span.
template <class E>
std::vector<gridPlace<E>> cells(E* r) {
  std::vector<gridPlace<E>> out;
  std::int64_t next = 0;
  gridWalk(r, [&](E* e) {
    const platform::AccessNode& n = e->n;
    if (e != r && gridIsCell(n.Role)) {
      std::int64_t column = n.ColIndex >= 1 ? n.ColIndex - 1 : next;
      next = gridAdd(column, gridSpan(n.ColSpan));
      out.push_back({e, column});
      return false;
    }
    return e == r || !(gridIsRow(n.Role) || platform::Tabular(n.Role));
  });
  return out;
}

template <class E>
std::int64_t rowCount(E* g) {
  const platform::AccessNode& n = g->n;
  if (n.RowCount >= 1) return n.RowCount;
  gridRows<E> found = rows(g);
  std::int64_t count = n.SetSize >= 1 ? gridAdd(found.offset, n.SetSize) : 0;
  for (const gridPlace<E>& row : found.rows) {
    std::int64_t after = gridAdd(row.at, 1);
    if (after > count) count = after;
  }
  return count;
}

template <class E>
std::int64_t colCount(E* g) {
  if (g->n.ColCount >= 1) return g->n.ColCount;
  std::int64_t count = 0;
  for (const gridPlace<E>& row : rows(g).rows) {
    for (const gridPlace<E>& cell : cells(row.e)) {
      std::int64_t after = gridAdd(cell.at, gridSpan(cell.e->n.ColSpan));
      if (after > count) count = after;
    }
  }
  return count;
}

// The nearest table or grid above e, below the root; null when none.
template <class E>
E* containingGrid(const E* e) {
  for (E* p = e->parent; p && !p->root; p = p->parent) {
    if (platform::Tabular(p->n.Role)) return p;
  }
  return nullptr;
}

struct gridPosition {
  std::int64_t row = 0, column = 0;
};

// Where a cell sits in its table.
template <class E>
gridPosition place(const E* cell) {
  E* row = nullptr;
  for (E* p = cell->parent; p && !p->root && !platform::Tabular(p->n.Role); p = p->parent) {
    if (gridIsRow(p->n.Role)) {
      row = p;
      break;
    }
  }
  E* g = containingGrid(cell);
  gridPosition at;
  if (row && g) {
    for (const gridPlace<E>& r : rows(g).rows) {
      if (r.e == row) {
        at.row = r.at;
        break;
      }
    }
    for (const gridPlace<E>& c : cells(row)) {
      if (c.e == cell) {
        at.column = c.at;
        break;
      }
    }
  } else {
    at.column = cell->n.ColIndex >= 1 ? cell->n.ColIndex - 1 : 0;
  }
  if (cell->n.RowIndex >= 1) at.row = cell->n.RowIndex - 1;
  return at;
}

// One cell of a table as the grid patterns see it.
template <class E>
struct gridCell {
  E* e = nullptr;
  std::int64_t row = 0, column = 0, rowSpan = 1, columnSpan = 1;
};

// Calls visit (gridCell) for every cell of g, row by row; a visitor that
// answers false stops the walk.
template <class E, class Visit>
void gridCells(E* g, Visit visit) {
  for (const gridPlace<E>& r : rows(g).rows) {
    for (const gridPlace<E>& c : cells(r.e)) {
      const platform::AccessNode& n = c.e->n;
      gridCell<E> cell{c.e, n.RowIndex >= 1 ? n.RowIndex - 1 : r.at, c.at, gridSpan(n.RowSpan), gridSpan(n.ColSpan)};
      if (!visit(cell)) return;
    }
  }
}

// The first cell covering (row, column), or null.
template <class E>
E* cellAt(E* g, std::int64_t row, std::int64_t column) {
  E* found = nullptr;
  gridCells(g, [&](const gridCell<E>& c) {
    if (gridCovers(c.row, c.rowSpan, row) && gridCovers(c.column, c.columnSpan, column)) found = c.e;
    return found == nullptr;
  });
  return found;
}

// The headers of one kind whose rows (row headers) or columns (column
// headers) overlap [from, from + span); from < 0: all of them.
template <class E>
std::vector<E*> gridHeaders(E* g, platform::AccessRole kind, std::int64_t from, std::int64_t span) {
  std::vector<E*> out;
  const bool byRow = kind == platform::AccessRole::RowHeader;
  gridCells(g, [&](const gridCell<E>& c) {
    if (c.e->n.Role != kind) return true;
    std::int64_t at = byRow ? c.row : c.column, extent = byRow ? c.rowSpan : c.columnSpan;
    if (from < 0 || (at < gridAdd(from, span) && from < gridAdd(at, extent))) out.push_back(c.e);
    return true;
  });
  return out;
}
template <class E>
std::vector<E*> rowHeaders(E* g, std::int64_t row, std::int64_t span) {
  return gridHeaders(g, platform::AccessRole::RowHeader, row, span);
}
template <class E>
std::vector<E*> columnHeaders(E* g, std::int64_t column, std::int64_t span) {
  return gridHeaders(g, platform::AccessRole::ColumnHeader, column, span);
}

}  // namespace zemi::windows::pure
