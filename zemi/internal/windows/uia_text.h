#pragma once
// The text pattern of a text field's element (slot 12, ITextProvider) and
// the text ranges it hands out (ITextRangeProvider). A range is a COM
// object of its own: a table, a count, its element and two positions in
// code points of the node's value. Everything is read from the element's
// current node; positions are clamped to the current text before use.
//
// Thread rule: UI thread only, as the elements.

#include "zemi/internal/windows/pure/uia_text.h"
#include "zemi/internal/windows/uia.h"

#include <oleauto.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_set>

namespace zemi::windows {

inline constexpr GUID iidITextRangeProvider = guid("5347AD7B-C355-46F8-AFF5-909033582F63");

// The layout of UiaPoint, which RangeFromPoint takes by value.
struct uiaPoint {
  double x = 0, y = 0;
};

struct textRange {
  const void* const* vtbl = nullptr;  // first: the range's address is its interface pointer
  std::int32_t refs = 1;
  uiaElement* e = nullptr;  // holds one reference
  std::int64_t start = 0, end = 0;
};

// A range with one reference, the caller's, clamped to the element's text.
textRange* newTextRange(uiaElement* e, std::int64_t start, std::int64_t end);
// Every range whose count is above 0. Only these are taken for ranges of
// this provider when a client hands one back.
const std::unordered_set<textRange*>& liveRanges();
// Counts one reference less; at 0 the range goes and releases its element.
std::int32_t releaseRange(textRange* r);

// The element's text and runs; the text is decoded again only when its
// value changed.
pure::textView textOf(uiaElement& e);
// Clamps the range to its element's current text.
void clamp(textRange& r);

// Whether two attribute values are the same: types equal, texts by content,
// booleans by truth, integers by their low 32 bits, the rest by their
// 64-bit value.
bool sameVariant(const VARIANT& a, const VARIANT& b);
// The text of a BSTR, by its length prefix; "" for null.
std::string bstrString(BSTR s);
// An array of VT_UNKNOWN holding the ranges; takes over the caller's
// reference on each. Null when out of memory.
SAFEARRAY* rangeArray(std::initializer_list<textRange*> ranges);
// Asks the content to select start … end of the element's text.
HRESULT selectText(uiaElement& e, std::int64_t start, std::int64_t end);

}  // namespace zemi::windows
