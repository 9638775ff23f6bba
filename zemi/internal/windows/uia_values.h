#pragma once
// The values the accessibility elements hand to UI Automation: strings as
// BSTRs and lists of elements as arrays of their identities. The caller of
// the provider owns what these make.
//
// Thread rule: UI thread only (the elements' counts are plain values).

#include "zemi/internal/windows/uia.h"

#include <oaidl.h>

#include <string_view>
#include <vector>

namespace zemi::windows {

// The UTF-16 form of s as a BSTR; null only when the system has no memory.
BSTR bstr(std::string_view s);

// A SAFEARRAY of VT_UNKNOWN holding each element's slot-0 pointer with one
// reference of the array's; an empty list gives an empty array. Null only
// when the system cannot make the array.
SAFEARRAY* elementArray(const std::vector<uiaElement*>& elements);

}  // namespace zemi::windows
