// The control patterns of slots 3 to 10. Each turns a client's request into
// an access action for the content (uia_properties.h) or answers from the
// element's node. Getters of a pattern's state answer from the last node
// even when the element is dead; everything else refuses a dead element.

#include "zemi/internal/windows/pure/uia_properties.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/uia.h"
#include "zemi/internal/windows/uia_properties.h"
#include "zemi/internal/windows/uia_values.h"

namespace zemi::windows {

namespace {

using platform::AccessActionKind;
using platform::AccessNode;

// A reference into the element, not a copy: it shows whatever node the element holds now, so it
// should not be kept across an action that may bring a new snapshot.
const AccessNode& nodeOf(uiaIface* self) { return uiaOf(self)->n; }
bool stateOf(uiaIface* self, platform::AccessStates state) { return (nodeOf(self).States & state) != 0; }
bool allows(uiaIface* self, platform::AccessActions action) { return (nodeOf(self).Actions & action) != 0; }

// Ends the getters that may answer for a dead element, so it does not look at the dead flag. T is
// deduced from both arguments and must agree, which is why callers write BOOL{...} or int{...}
// around their values.
template <typename T>
HRESULT answer(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// The out-parameter cleared, then a dead element refused.
template <typename T>
HRESULT alive(uiaIface* self, T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return uiaOf(self)->dead ? uiaNotAvailable : S_OK;
}

// Dead and disabled elements are refused inside act, so the one-line methods need no checks of
// their own.
HRESULT actOn(uiaIface* self, AccessActionKind kind) { return act(*uiaOf(self), kind); }

// ---- IInvokeProvider, IScrollItemProvider ---------------------------------

HRESULT WINAPI invokeInvoke(uiaIface* self) { return actOn(self, AccessActionKind::Invoke); }

HRESULT WINAPI scrollItemScrollIntoView(uiaIface* self) {
  return actOn(self, AccessActionKind::ScrollIntoView);
}

// ---- IToggleProvider --------------------------------------------------------

HRESULT WINAPI toggleToggle(uiaIface* self) { return actOn(self, AccessActionKind::Invoke); }

// Toggling does not flip anything here: the state is read from the node, so it changes only when
// the content's next snapshot arrives.
HRESULT WINAPI toggleGetState(uiaIface* self, int* out) {
  return answer(out, int{pure::toggleState(nodeOf(self))});
}

// ---- ISelectionItemProvider -----------------------------------------------

// Selecting what is selected already does nothing, except on a list item
// that takes focus: there the default action moves the list's focus to it.
HRESULT selectItem(uiaIface* self, bool select) {
  if (uiaOf(self)->dead) return uiaNotAvailable;
  // Example: Select on a selected list item that takes focus still sends Invoke, while Select on a
  // selected tab, or AddToSelection on that same list item, ends at the next line.
  bool again =
      select && nodeOf(self).Role == platform::AccessRole::ListItem && allows(self, platform::kActionFocus);
  // This answer comes before act is reached, so an element that is already selected gives S_OK
  // even when it is disabled.
  if (stateOf(self, platform::kAccessOn) && !again) return S_OK;
  return actOn(self, AccessActionKind::Invoke);
}

HRESULT WINAPI selectionItemSelect(uiaIface* self) { return selectItem(self, true); }

HRESULT WINAPI selectionItemAdd(uiaIface* self) { return selectItem(self, false); }

// Deselecting is refused for live elements too; the dead check comes first so that a client learns
// that the element is gone rather than that the request is invalid.
HRESULT WINAPI selectionItemRemove(uiaIface* self) {
  return uiaOf(self)->dead ? uiaNotAvailable : uiaInvalidOperation;
}

HRESULT WINAPI selectionItemIsSelected(uiaIface* self, BOOL* out) {
  return answer(out, BOOL{stateOf(self, platform::kAccessOn)});
}

HRESULT WINAPI selectionItemContainer(uiaIface* self, void** out) {
  if (HRESULT hr = alive(self, out); hr != S_OK) return hr;
  if (uiaElement* c = container(*uiaOf(self))) {
    // The reference belongs to the client, which releases it when done; without it that release
    // would take away a reference held by someone else. An item outside any container leaves the
    // output null and still succeeds.
    addRefElement(c);
    *out = c->slot(slotSimple);
  }
  return S_OK;
}

// ---- IRangeValueProvider (getters from the last node) ----------------------

HRESULT WINAPI rangeSetValue(uiaIface* self, double value) { return setRangeValue(*uiaOf(self), value); }

HRESULT WINAPI rangeGetValue(uiaIface* self, double* out) {
  return answer(out, pure::rangeValue(nodeOf(self)));
}

// Writable needs both the step action and the absence of the read-only state, so a progress
// display that offers no step is read-only even without that state.
HRESULT WINAPI rangeIsReadOnly(uiaIface* self, BOOL* out) {
  return answer(out, BOOL{!allows(self, platform::kActionStep) || stateOf(self, platform::kAccessReadOnly)});
}

HRESULT WINAPI rangeMaximum(uiaIface* self, double* out) { return answer(out, nodeOf(self).Max); }

HRESULT WINAPI rangeMinimum(uiaIface* self, double* out) { return answer(out, nodeOf(self).Min); }

HRESULT WINAPI rangeLargeChange(uiaIface* self, double* out) {
  return answer(out, pure::largeChange(nodeOf(self)));
}

HRESULT WINAPI rangeSmallChange(uiaIface* self, double* out) {
  return answer(out, pure::smallChange(nodeOf(self)));
}

// ---- IValueProvider (getters from the last node) ----------------------------

HRESULT WINAPI valueSetValue(uiaIface* self, const wchar_t* text) {
  if (uiaOf(self)->dead) return uiaNotAvailable;
  // An element without the action is refused as an invalid operation before act can call it
  // disabled, so a disabled element that does have the action answers uiaNotEnabled.
  if (!allows(self, platform::kActionSetValue)) return uiaInvalidOperation;
  return act(*uiaOf(self), AccessActionKind::SetValue, wstr(text));
}

HRESULT WINAPI valueGetValue(uiaIface* self, BSTR* out) {
  if (!out) return E_POINTER;
  *out = bstr(nodeOf(self).Value);
  // An empty value still gives a string of length 0, so null can only mean that memory ran out.
  // The client frees the string.
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI valueIsReadOnly(uiaIface* self, BOOL* out) {
  return answer(out,
                BOOL{!allows(self, platform::kActionSetValue) || stateOf(self, platform::kAccessReadOnly)});
}

// ---- IExpandCollapseProvider ----------------------------------------------

// Nothing when the element is in the requested state already; content that
// has no expand action of its own gets the default action.
HRESULT expandTo(uiaIface* self, bool expand) {
  // Checked first because the next line would otherwise answer S_OK for a dead element whose last
  // state happens to match.
  if (uiaOf(self)->dead) return uiaNotAvailable;
  if (stateOf(self, platform::kAccessExpanded) == expand) return S_OK;
  // Invoke carries no direction, so it is only right because the state is known to differ from the
  // requested one here. A collapsed element asked to expand gets Expand if it has the action, else
  // Invoke.
  if (!allows(self, platform::kActionExpandCollapse)) return actOn(self, AccessActionKind::Invoke);
  return actOn(self, expand ? AccessActionKind::Expand : AccessActionKind::Collapse);
}

HRESULT WINAPI expandCollapseExpand(uiaIface* self) { return expandTo(self, true); }

HRESULT WINAPI expandCollapseCollapse(uiaIface* self) { return expandTo(self, false); }

HRESULT WINAPI expandCollapseState(uiaIface* self, int* out) {
  return answer(out, int{pure::expandCollapseState(nodeOf(self))});
}

// ---- ISelectionProvider ---------------------------------------------------

HRESULT WINAPI selectionGetSelection(uiaIface* self, SAFEARRAY** out) {
  if (HRESULT hr = alive(self, out); hr != S_OK) return hr;
  *out = elementArray(chosen(*uiaOf(self)));
  // No selected items gives an empty array, not null, so null is a failed allocation. The array
  // holds its own reference to each element.
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI selectionCanSelectMultiple(uiaIface* self, BOOL* out) {
  if (uiaOf(self)->dead) return uiaNotAvailable;
  return answer(out, BOOL{stateOf(self, platform::kAccessMultiSelectable)});
}

// A live element answers FALSE whatever its node says: clients are told that a container may have
// nothing selected.
HRESULT WINAPI selectionIsSelectionRequired(uiaIface* self, BOOL* out) {
  if (uiaOf(self)->dead) return uiaNotAvailable;
  return answer(out, BOOL{FALSE});
}

// The N methods follow the three of IUnknown, hence N + 3 entries. The table is never freed,
// because an interface pointer held by a client reads its methods through it for as long as it
// lives.
template <size_t N>
const void* const* patternTable(const std::array<const void*, N>& methods) {
  // One table per slot for the life of the process; every element shares it.
  return (new std::array<const void*, N + 3>(uiaTable(methods)))->data();
}

}  // namespace

// COM calls a method by its position, so the order in each list must be that of the interface's
// declaration; swapping two entries still compiles but makes clients call the wrong one. Each run
// allocates new tables.
void uiaPatternTables(uiaTables& tables) {
  tables[slotInvoke] = patternTable<1>({uiaMethod(&invokeInvoke)});
  tables[slotToggle] = patternTable<2>({uiaMethod(&toggleToggle), uiaMethod(&toggleGetState)});
  tables[slotSelectionItem] = patternTable<5>(
      {uiaMethod(&selectionItemSelect), uiaMethod(&selectionItemAdd), uiaMethod(&selectionItemRemove),
       uiaMethod(&selectionItemIsSelected), uiaMethod(&selectionItemContainer)});
  // The setter comes first, then value, read-only, maximum, minimum, large change and small
  // change. Maximum precedes minimum, and since both have the same signature nothing but this
  // order keeps them apart.
  tables[slotRangeValue] =
      patternTable<7>({uiaMethod(&rangeSetValue), uiaMethod(&rangeGetValue), uiaMethod(&rangeIsReadOnly),
                       uiaMethod(&rangeMaximum), uiaMethod(&rangeMinimum), uiaMethod(&rangeLargeChange),
                       uiaMethod(&rangeSmallChange)});
  tables[slotValue] =
      patternTable<3>({uiaMethod(&valueSetValue), uiaMethod(&valueGetValue), uiaMethod(&valueIsReadOnly)});
  tables[slotExpandCollapse] =
      patternTable<3>({uiaMethod(&expandCollapseExpand), uiaMethod(&expandCollapseCollapse),
                       uiaMethod(&expandCollapseState)});
  tables[slotSelection] =
      patternTable<3>({uiaMethod(&selectionGetSelection), uiaMethod(&selectionCanSelectMultiple),
                       uiaMethod(&selectionIsSelectionRequired)});
  tables[slotScrollItem] = patternTable<1>({uiaMethod(&scrollItemScrollIntoView)});
}

}  // namespace zemi::windows
