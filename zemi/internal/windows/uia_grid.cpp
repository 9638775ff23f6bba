// The grid, grid item, table and table item interfaces of the elements
// (slots 13 to 16): a screen reader asks a table for its counts, cells and
// headers, and a cell for its row, column, spans and headers. The walks are
// in pure/uia_grid.h; this file answers them through COM.
#include "zemi/internal/windows/uia.h"
#include "zemi/internal/windows/uia_values.h"

#include "zemi/internal/windows/pure/uia_grid.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

namespace {

using pure::gridOut;
using pure::gridSpan;

constexpr int rowMajor = 0;  // RowOrColumnMajor_RowMajor

// One reference more, as the slot-0 pointer an out-parameter takes.
void* handOut(uiaElement* e) {
  if (!e) return nullptr;
  addRefElement(e);
  return e->slot(slotSimple);
}

// The common opening of every method here: outputs cleared first, then a
// dead element refused.
template <typename T>
HRESULT opening(uiaIface* self, T* out) {
  if (out) *out = T{};
  return uiaOf(self)->dead ? uiaNotAvailable : S_OK;
}

HRESULT answerArray(const std::vector<uiaElement*>& elements, SAFEARRAY** out) {
  *out = elementArray(elements);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- IGridProvider (on a table) ------------------------------------------

HRESULT WINAPI getItem(uiaIface* self, int row, int column, void** out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  uiaElement* g = uiaOf(self);
  if (row < 0 || column < 0 || row >= pure::rowCount(g) || column >= pure::colCount(g)) return E_INVALIDARG;
  *out = handOut(pure::cellAt(g, row, column));
  return S_OK;
}

HRESULT WINAPI getRowCount(uiaIface* self, int* out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  *out = gridOut(pure::rowCount(uiaOf(self)));
  return S_OK;
}

HRESULT WINAPI getColumnCount(uiaIface* self, int* out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  *out = gridOut(pure::colCount(uiaOf(self)));
  return S_OK;
}

// ---- IGridItemProvider (on a cell) ----------------------------------------

HRESULT WINAPI getRow(uiaIface* self, int* out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  *out = gridOut(pure::place(uiaOf(self)).row);
  return S_OK;
}

HRESULT WINAPI getColumn(uiaIface* self, int* out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  *out = gridOut(pure::place(uiaOf(self)).column);
  return S_OK;
}

HRESULT WINAPI getRowSpan(uiaIface* self, int* out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  *out = gridOut(gridSpan(uiaOf(self)->n.RowSpan));
  return S_OK;
}

HRESULT WINAPI getColumnSpan(uiaIface* self, int* out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  *out = gridOut(gridSpan(uiaOf(self)->n.ColSpan));
  return S_OK;
}

HRESULT WINAPI getContainingGrid(uiaIface* self, void** out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  *out = handOut(pure::containingGrid(uiaOf(self)));
  return S_OK;
}

// ---- ITableProvider (on a table) -------------------------------------------

HRESULT WINAPI getRowHeaders(uiaIface* self, SAFEARRAY** out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  return answerArray(pure::rowHeaders(uiaOf(self), -1, 0), out);
}

HRESULT WINAPI getColumnHeaders(uiaIface* self, SAFEARRAY** out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  return answerArray(pure::columnHeaders(uiaOf(self), -1, 0), out);
}

HRESULT WINAPI getRowOrColumnMajor(uiaIface* self, int* out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  *out = rowMajor;
  return S_OK;
}

// ---- ITableItemProvider (on a cell) -----------------------------------------

// A header is never among its own headers.
HRESULT WINAPI getRowHeaderItems(uiaIface* self, SAFEARRAY** out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  uiaElement* cell = uiaOf(self);
  uiaElement* g = pure::containingGrid(cell);
  if (!g || cell->n.Role == platform::AccessRole::RowHeader) return answerArray({}, out);
  return answerArray(pure::rowHeaders(g, pure::place(cell).row, gridSpan(cell->n.RowSpan)), out);
}

HRESULT WINAPI getColumnHeaderItems(uiaIface* self, SAFEARRAY** out) {
  if (HRESULT hr = opening(self, out); failed(hr)) return hr;
  uiaElement* cell = uiaOf(self);
  uiaElement* g = pure::containingGrid(cell);
  if (!g || cell->n.Role == platform::AccessRole::ColumnHeader) return answerArray({}, out);
  return answerArray(pure::columnHeaders(g, pure::place(cell).column, gridSpan(cell->n.ColSpan)), out);
}

}  // namespace

void uiaGridTables(uiaTables& tables) {
  static const auto grid = uiaTable<3>({uiaMethod(&getItem), uiaMethod(&getRowCount), uiaMethod(&getColumnCount)});
  static const auto gridItem = uiaTable<5>({uiaMethod(&getRow), uiaMethod(&getColumn), uiaMethod(&getRowSpan),
                                            uiaMethod(&getColumnSpan), uiaMethod(&getContainingGrid)});
  static const auto table =
      uiaTable<3>({uiaMethod(&getRowHeaders), uiaMethod(&getColumnHeaders), uiaMethod(&getRowOrColumnMajor)});
  static const auto tableItem = uiaTable<2>({uiaMethod(&getRowHeaderItems), uiaMethod(&getColumnHeaderItems)});
  tables[slotGrid] = grid.data();
  tables[slotGridItem] = gridItem.data();
  tables[slotTable] = table.data();
  tables[slotTableItem] = tableItem.data();
}

}  // namespace zemi::windows
