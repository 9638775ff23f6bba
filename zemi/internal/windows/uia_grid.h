#pragma once
// The grid, grid item, table and table item interfaces of the elements
// (slots 13 to 16): a screen reader asks a table for its counts, cells and
// headers, and a cell for its row, column, spans and headers. The walks are
// in pure/uia_grid.h; this file answers them through COM.
//
// Thread rule: UI thread only.

#include "zemi/internal/windows/uia.h"

#include <oaidl.h>

#include <vector>

namespace zemi::windows {

// A SAFEARRAY of VT_UNKNOWN holding each element's slot-0 pointer with one
// reference of the array's; an empty list gives an empty array. Null only
// when the system cannot make the array.
SAFEARRAY* elementArray(const std::vector<uiaElement*>& elements);

}  // namespace zemi::windows
