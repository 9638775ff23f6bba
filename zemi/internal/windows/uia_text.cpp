/*
 * Serves the text of a field to UI Automation clients: the provider methods make ranges over an
 * element, and the range methods read, search and move them. A call that reads text first goes
 * through alive, which refuses a dead element and clamps the range. It then hands a copy of the
 * positions to the pure text functions and, for a move, stores the result back. Ranges share one
 * method table and a set of live ranges, which newTextRange fills and releaseRange empties. That
 * set is how a pointer from a client is recognised before it is read.
 */
#include "zemi/internal/windows/uia_text.h"

#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/uia_properties.h"
#include "zemi/internal/windows/uia_values.h"

#include "base/utf/utf.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace zemi::windows {

using pure::textSpan;

namespace {

// Allocated once and never destroyed, so a range released late during process exit still finds the
// set.
std::unordered_set<textRange*>& ranges() {
  static auto* live = new std::unordered_set<textRange*>;
  return *live;
}

// The range behind an interface pointer a client hands back, when it is
// one of ours and alive.
textRange* ourRange(void* p) {
  // The cast alone reads nothing: the pointer is looked up by address and dereferenced only after
  // a hit. Null is never in the set, so it comes back as null too.
  auto* r = static_cast<textRange*>(p);
  return ranges().count(r) ? r : nullptr;
}

textSpan spanOf(const textRange& r) { return {r.start, r.end}; }
void setSpan(textRange& r, textSpan s) {
  r.start = s.start;
  r.end = s.end;
}

// Positions are 64-bit but the interface reports int, so a distance of 3000000000 is reported as
// 2147483647 instead of wrapping to a negative number.
int clampInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// The methods that read the text: a dead element answers
// uiaNotAvailable, else the range is clamped to the current text first.
HRESULT alive(textRange* r) {
  // The clamp is stored in the range, not just used for this call. A range 1 … 2 read while the
  // text has one character becomes 1 … 1 and stays there when the text grows again.
  if (r->e->dead) return uiaNotAvailable;
  clamp(*r);
  return S_OK;
}

// Text units have no negative members.
bool knownUnit(int unit) { return unit >= 0; }

// TextPatternRangeEndpoint: Start 0, End 1.
std::optional<std::int64_t> endpointOf(const textRange& r, int endpoint) {
  if (endpoint == 0) return r.start;
  if (endpoint == 1) return r.end;
  return std::nullopt;
}

// The caller owns the result and must clear it, since a text value carries a newly made BSTR. A
// type not handled here gives VT_EMPTY.
VARIANT toVariant(const pure::attrValue& v) {
  VARIANT out;
  out.vt = VT_EMPTY;
  // Zeroes all 64 bits first, because the integer and boolean cases below write only part of the
  // union.
  out.llVal = 0;
  switch (v.type) {
    case pure::attrInt:
      out.vt = VT_I4;
      out.lVal = static_cast<LONG>(v.i);
      break;
    case pure::attrDouble:
      out.vt = VT_R8;
      out.dblVal = v.d;
      break;
    case pure::attrBool:
      out.vt = VT_BOOL;
      out.boolVal = v.i ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case pure::attrText:
      out.bstrVal = bstr(v.s);
      // The type is set only once the string exists, so a failed allocation leaves VT_EMPTY and
      // not a VT_BSTR with a null pointer.
      if (out.bstrVal) out.vt = VT_BSTR;
      break;
    default:
      break;
  }
  return out;
}

// One of UI Automation's reserved attribute objects; static, so no
// reference is counted. Empty when the system lacks it.
VARIANT reservedValue(decltype(sys::UiaGetReservedMixedAttributeValue)& getter) {
  VARIANT out;
  out.vt = VT_EMPTY;
  out.llVal = 0;
  IUnknown* marker = nullptr;
  if (SUCCEEDED(getter(&marker)) && marker) {
    out.vt = VT_UNKNOWN;
    out.punkVal = marker;
  }
  return out;
}

// ---- ITextRangeProvider ------------------------------------------------------

HRESULT WINAPI rangeQueryInterface(textRange* self, const GUID& iid, void** out) {
  // Both interfaces are served by the same table, so either request gets the same pointer, with
  // one more reference for the caller.
  if (sameGUID(iid, iidIUnknown) || sameGUID(iid, iidITextRangeProvider)) {
    ++self->refs;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG WINAPI rangeAddRef(textRange* self) { return static_cast<ULONG>(++self->refs); }

// When this returns 0 the range has been deleted, and self must not be touched again.
ULONG WINAPI rangeRelease(textRange* self) { return static_cast<ULONG>(releaseRange(self)); }

// Works on a dead element as well. The copy is clamped when it is made, so it can be shorter than
// a range that was not read since the text shrank.
HRESULT WINAPI rangeClone(textRange* self, void** out) {
  *out = newTextRange(self->e, self->start, self->end);
  return S_OK;
}

// Compares the stored positions without clamping. A foreign or released range is simply unequal,
// not an error.
HRESULT WINAPI rangeCompare(textRange* self, void* other, BOOL* out) {
  textRange* o = ourRange(other);
  *out = o && o->e == self->e && o->start == self->start && o->end == self->end;
  return S_OK;
}

// The result is negative when this range's endpoint comes first: start 0 against end 3 gives -3.
HRESULT WINAPI rangeCompareEndpoints(textRange* self, int endpoint, void* other, int otherEndpoint,
                                     int* out) {
  *out = 0;
  textRange* o = ourRange(other);
  if (!o) return E_INVALIDARG;
  std::optional<std::int64_t> mine = endpointOf(*self, endpoint), theirs = endpointOf(*o, otherEndpoint);
  if (!mine || !theirs) return E_INVALIDARG;
  *out = clampInt(*mine - *theirs);
  return S_OK;
}

HRESULT WINAPI rangeExpandToEnclosingUnit(textRange* self, int unit) {
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  if (!knownUnit(unit)) return E_INVALIDARG;
  textSpan s = spanOf(*self);
  // Works on a local copy, which setSpan then writes back into the range.
  pure::expand(s, textOf(*self->e), unit);
  setSpan(*self, s);
  return S_OK;
}

// Finding nothing is a success with a null range. The given value stays the caller's and is not
// cleared here.
HRESULT WINAPI rangeFindAttribute(textRange* self, int attributeId, VARIANT value, BOOL backward,
                                  void** out) {
  *out = nullptr;
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  const pure::textView text = textOf(*self->e);
  std::vector<textSpan> pieces = pure::formatPieces(text, spanOf(*self));
  // Reversing the pieces makes the first match in the loop the last one in the text.
  if (backward) std::reverse(pieces.begin(), pieces.end());
  for (const textSpan& piece : pieces) {
    pure::attrFormat f = pure::formatOf(text, piece, attributeId, self->e->n.States);
    // A mixed or unsupported piece has no single value to compare, so it can't match.
    if (f.mixed || f.value.type == pure::attrNone) continue;
    VARIANT v = toVariant(f.value);
    // The comparison must come before VariantClear, which frees the string a text attribute holds.
    bool same = sameVariant(v, value);
    sys::VariantClear(&v);
    if (same) {
      *out = newTextRange(self->e, piece.start, piece.end);
      break;
    }
  }
  return S_OK;
}

HRESULT WINAPI rangeFindText(textRange* self, BSTR text, BOOL backward, BOOL ignoreCase, void** out) {
  *out = nullptr;
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  // The needle is turned into code points, the unit in which the range positions count.
  std::u32string needle = pure::decodeRunes(bstrString(text));
  std::optional<textSpan> found =
      pure::findText(textOf(*self->e), spanOf(*self), needle, backward, ignoreCase);
  if (found) *out = newTextRange(self->e, found->start, found->end);
  return S_OK;
}

HRESULT WINAPI rangeGetAttributeValue(textRange* self, int attributeId, VARIANT* out) {
  // Overwritten without clearing, since the caller's VARIANT may be uninitialised. It also leaves
  // a defined empty value when the element is dead.
  out->vt = VT_EMPTY;
  out->llVal = 0;
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  pure::attrFormat f = pure::formatOf(textOf(*self->e), spanOf(*self), attributeId, self->e->n.States);
  // A range over runs of weight 400 and 700 has no one weight and gets the mixed marker; an
  // attribute without a value gets the not-supported marker.
  if (f.mixed) {
    *out = reservedValue(sys::UiaGetReservedMixedAttributeValue);
  } else if (f.value.type == pure::attrNone) {
    *out = reservedValue(sys::UiaGetReservedNotSupportedValue);
  } else {
    *out = toVariant(f.value);
  }
  return S_OK;
}

// The text itself has no geometry of its own in the snapshot: a range that
// holds text reports the whole field.
HRESULT WINAPI rangeGetBoundingRectangles(textRange* self, SAFEARRAY** out) {
  *out = nullptr;
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  const bool some = self->start < self->end;
  // An empty range gets an array of no elements, not a null pointer; otherwise one rectangle takes
  // four doubles.
  SAFEARRAY* a = sys::SafeArrayCreateVector(VT_R8, 0, some ? 4 : 0);
  if (!a) return E_OUTOFMEMORY;
  if (some) {
    uiaRect r = screenRect(*self->e);
    double values[4] = {r.left, r.top, r.width, r.height};
    for (LONG i = 0; i < 4; ++i) sys::SafeArrayPutElement(a, &i, &values[i]);
  }
  *out = a;
  return S_OK;
}

// Does not ask whether the element is dead: the range's own reference keeps it valid. The added
// reference belongs to the caller.
HRESULT WINAPI rangeGetEnclosingElement(textRange* self, void** out) {
  addRefElement(self->e);
  *out = self->e->slot(slotSimple);
  return S_OK;
}

// maxLength counts UTF-16 units and -1 means no limit. A character outside the basic plane needs
// 2; with a limit of 1 it comes out as U+FFFD.
HRESULT WINAPI rangeGetText(textRange* self, int maxLength, BSTR* out) {
  *out = nullptr;
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  std::u16string text = pure::spanText(textOf(*self->e), spanOf(*self), maxLength);
  *out =
      sys::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Reports the units really moved, which can be fewer than asked. In "x\ny", moving the first line
// on by one gives 1, and repeating it gives 0.
HRESULT WINAPI rangeMove(textRange* self, int unit, int count, int* out) {
  *out = 0;
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  if (!knownUnit(unit)) return E_INVALIDARG;
  textSpan s = spanOf(*self);
  *out = clampInt(pure::moveRange(s, textOf(*self->e), unit, count));
  setSpan(*self, s);
  return S_OK;
}

HRESULT WINAPI rangeMoveEndpointByUnit(textRange* self, int endpoint, int unit, int count, int* out) {
  *out = 0;
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  if (!knownUnit(unit) || !endpointOf(*self, endpoint)) return E_INVALIDARG;
  textSpan s = spanOf(*self);
  *out = clampInt(pure::moveEndpoint(s, textOf(*self->e), endpoint == 1, unit, count));
  setSpan(*self, s);
  return S_OK;
}

// Only stored positions are used, so this works on a dead element too; the next reading call
// clamps the result.
HRESULT WINAPI rangeMoveEndpointByRange(textRange* self, int endpoint, void* other, int otherEndpoint) {
  textRange* o = ourRange(other);
  if (!o) return E_INVALIDARG;
  // The position is copied before anything is written, so other may be this same range.
  std::optional<std::int64_t> q = endpointOf(*o, otherEndpoint);
  if (!q || !endpointOf(*self, endpoint)) return E_INVALIDARG;
  // The opposite endpoint is dragged along when passed, which keeps start ≤ end: moving the start
  // of 0 … 2 to 3 gives 3 … 3.
  if (endpoint == 1) {
    self->end = *q;
    self->start = std::min(self->start, *q);
  } else {
    self->start = *q;
    self->end = std::max(self->end, *q);
  }
  return S_OK;
}

// Nothing in the range or node changes here; the clamped positions are sent as a request, and the
// caller gets the status of act.
HRESULT WINAPI rangeSelect(textRange* self) {
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  return selectText(*self->e, self->start, self->end);
}

// One selection only.
HRESULT WINAPI rangeAddToSelection(textRange*) { return uiaInvalidOperation; }
HRESULT WINAPI rangeRemoveFromSelection(textRange*) { return uiaInvalidOperation; }

// The content scrolls its field; where the text lies inside it is its own.
HRESULT WINAPI rangeScrollIntoView(textRange* self, BOOL) {
  if (HRESULT hr = alive(self); FAILED(hr)) return hr;
  return act(*self->e, platform::AccessActionKind::ScrollIntoView);
}

HRESULT WINAPI rangeGetChildren(textRange*, SAFEARRAY** out) {
  *out = sys::SafeArrayCreateVector(VT_UNKNOWN, 0, 0);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Clients call by index, so the order must be that of the interface: three IUnknown methods, then
// the eighteen of ITextRangeProvider. A swapped pair would run the wrong method with the wrong
// arguments.
const void* const* rangeTable() {
  static const std::array<const void*, 21> table = {
      uiaMethod(&rangeQueryInterface),
      uiaMethod(&rangeAddRef),
      uiaMethod(&rangeRelease),
      uiaMethod(&rangeClone),
      uiaMethod(&rangeCompare),
      uiaMethod(&rangeCompareEndpoints),
      uiaMethod(&rangeExpandToEnclosingUnit),
      uiaMethod(&rangeFindAttribute),
      uiaMethod(&rangeFindText),
      uiaMethod(&rangeGetAttributeValue),
      uiaMethod(&rangeGetBoundingRectangles),
      uiaMethod(&rangeGetEnclosingElement),
      uiaMethod(&rangeGetText),
      uiaMethod(&rangeMove),
      uiaMethod(&rangeMoveEndpointByUnit),
      uiaMethod(&rangeMoveEndpointByRange),
      uiaMethod(&rangeSelect),
      uiaMethod(&rangeAddToSelection),
      uiaMethod(&rangeRemoveFromSelection),
      uiaMethod(&rangeScrollIntoView),
      uiaMethod(&rangeGetChildren),
  };
  return table.data();
}

// ---- ITextProvider (slot 12) -------------------------------------------------

// A range of the element of an ITextProvider pointer; uiaNotAvailable when
// it is dead.
HRESULT oneRange(uiaIface* self, void** out, std::int64_t start, std::int64_t end) {
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  *out = newTextRange(e, start, end);
  return S_OK;
}

// The array ends up with the only reference to the range, so destroying the array frees it unless
// the client took its own.
HRESULT arrayOfOne(uiaIface* self, SAFEARRAY** out, std::int64_t start, std::int64_t end) {
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  *out = rangeArray({newTextRange(e, start, end)});
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A selection given backward, such as 5 … 2, becomes a caret at 5 when newTextRange clamps it.
HRESULT WINAPI textGetSelection(uiaIface* self, SAFEARRAY** out) {
  const platform::AccessNode& n = uiaOf(self)->n;
  return arrayOfOne(self, out, n.SelStart, n.SelEnd);
}

// Counts the whole text as visible, scrolled out or not.
HRESULT WINAPI textGetVisibleRanges(uiaIface* self, SAFEARRAY** out) {
  return arrayOfOne(self, out, 0, textOf(*uiaOf(self)).length());
}

// A text field has no embedded children.
HRESULT WINAPI textRangeFromChild(uiaIface* self, void*, void** out) { return oneRange(self, out, 0, 0); }

// No glyph positions are known: the caret stands for every point.
HRESULT WINAPI textRangeFromPoint(uiaIface* self, uiaPoint, void** out) {
  std::int64_t caret = uiaOf(self)->n.SelEnd;
  return oneRange(self, out, caret, caret);
}

HRESULT WINAPI textGetDocumentRange(uiaIface* self, void** out) {
  return oneRange(self, out, 0, textOf(*uiaOf(self)).length());
}

HRESULT WINAPI textGetSupportedTextSelection(uiaIface*, int* out) {
  *out = 1;  // SupportedTextSelection_Single
  return S_OK;
}

}  // namespace

textRange* newTextRange(uiaElement* e, std::int64_t start, std::int64_t end) {
  auto* r = new textRange{rangeTable(), 1, e, start, end};
  // Keeps the element alive for as long as the range, even after the tree has let it go.
  addRefElement(e);
  ranges().insert(r);
  clamp(*r);
  return r;
}

const std::unordered_set<textRange*>& liveRanges() { return ranges(); }

std::int32_t releaseRange(textRange* r) {
  std::int32_t left = --r->refs;
  if (left == 0) {
    // The range leaves the set before its memory is freed, so ourRange can't accept a dangling
    // pointer. The element is released while r->e is still readable.
    ranges().erase(r);
    releaseElement(r->e);
    delete r;
  }
  return left;
}

pure::textView textOf(uiaElement& e) {
  // runesOf records the value that was decoded last. Empty decoded text is always decoded again,
  // which covers an element not read before.
  if (e.textRunes.empty() || e.runesOf != e.n.Value) {
    e.textRunes = pure::decodeRunes(e.n.Value);
    e.runesOf = e.n.Value;
  }
  return {e.textRunes, e.n.TextRuns};
}

void clamp(textRange& r) {
  textSpan s = spanOf(r);
  pure::clamp(s, textOf(*r.e).length());
  setSpan(r, s);
}

bool sameVariant(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_BSTR:
      return bstrString(a.bstrVal) == bstrString(b.bstrVal);
    case VT_BOOL:
      return (a.boolVal != 0) == (b.boolVal != 0);
    case VT_I4:
      return a.lVal == b.lVal;
    default:
      // Doubles land here and are compared by their bits, so 0.0 and -0.0 differ. Object pointers
      // compare by identity.
      return a.llVal == b.llVal;
  }
}

std::string bstrString(BSTR s) {
  if (!s) return {};
  std::u16string_view units(reinterpret_cast<const char16_t*>(s), sys::SysStringLen(s));
  return base::utf::Utf16To8(units);
}

// References are released even when the array could not be made, so the caller never has to clean
// up the ranges.
SAFEARRAY* rangeArray(std::initializer_list<textRange*> list) {
  SAFEARRAY* a = sys::SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(list.size()));
  LONG i = 0;
  for (textRange* r : list) {
    // Storing raises a new range's count from 1 to 2, and the release below brings it back to 1,
    // held by the array.
    if (a) sys::SafeArrayPutElement(a, &i, r);  // counts its own reference
    releaseRange(r);
    ++i;
  }
  return a;
}

HRESULT selectText(uiaElement& e, std::int64_t start, std::int64_t end) {
  platform::SurfaceEvent request;
  request.Action = platform::AccessActionKind::SelectText;
  request.From = start;
  request.To = end;
  return act(e, std::move(request));
}

void uiaTextTables(uiaTables& tables) {
  static const auto table = uiaTable<6>({
      uiaMethod(&textGetSelection),
      uiaMethod(&textGetVisibleRanges),
      uiaMethod(&textRangeFromChild),
      uiaMethod(&textRangeFromPoint),
      uiaMethod(&textGetDocumentRange),
      uiaMethod(&textGetSupportedTextSelection),
  });
  tables[slotText] = table.data();
  // Builds the range table now, together with the provider's, instead of when the first range is
  // made.
  rangeTable();
}

}  // namespace zemi::windows
