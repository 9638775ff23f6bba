/*
 * Builds what UI Automation receives: UTF-8 text is widened to a BSTR and elements are packed into
 * a COM array.
 */
#include "zemi/internal/windows/uia_values.h"

#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

BSTR bstr(std::string_view s) {
  std::wstring units = u16(s);
  return sys::SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

SAFEARRAY* elementArray(const std::vector<uiaElement*>& elements) {
  SAFEARRAY* array = sys::SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(elements.size()));
  if (!array) return nullptr;
  LONG at = 0;
  for (uiaElement* e : elements) {
    // The array counts its own reference of each entry.
    if (failed(sys::SafeArrayPutElement(array, &at, e->slot(slotSimple)))) {
      // Destroying the array also releases the references taken by the entries already stored, so
      // a half-filled array leaks nothing.
      sys::SafeArrayDestroy(array);
      return nullptr;
    }
    ++at;
  }
  return array;
}

}  // namespace zemi::windows
