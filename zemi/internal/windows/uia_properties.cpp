/*
 * Answers property queries from an element's node, reports the differences between two nodes as UI
 * Automation events, and sends client requests to the content. Requests and reports form a loop:
 * act sends the request, the content replies with a new snapshot, and notifyChanges then compares
 * the old node with the new one. Property values pass through VARIANTs, which own their strings
 * and arrays until they are cleared or handed to the caller. Selection events and selection
 * queries share one walk of a container's subtree, so both agree on which items belong to it.
 */
#include "zemi/internal/windows/uia_properties.h"

#include "zemi/internal/windows/pure/uia_properties.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/uia_values.h"

#include <variant>

namespace zemi::windows {

namespace {

using platform::AccessNode;
namespace prop = pure::uiaProp;
namespace event = pure::uiaEvent;

bool has(const AccessNode& n, platform::AccessStates state) { return (n.States & state) != 0; }

VARIANT i4Variant(std::int32_t v) {
  VARIANT out{};
  out.vt = VT_I4;
  out.lVal = v;
  return out;
}

VARIANT boolVariant(bool v) {
  VARIANT out{};
  out.vt = VT_BOOL;
  // VARIANT_TRUE is -1, with all bits set, so a plain bool converted to 1 would not equal it.
  out.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return out;
}

VARIANT r8Variant(double v) {
  VARIANT out{};
  out.vt = VT_R8;
  out.dblVal = v;
  return out;
}

// Empty when the system has no memory for the string.
VARIANT textVariant(std::string_view s) {
  VARIANT out{};
  if (BSTR b = bstr(s)) {
    out.vt = VT_BSTR;
    out.bstrVal = b;
  }
  return out;
}

VARIANT toVariant(const pure::uiaValue& value) {
  struct {
    // No value becomes VT_EMPTY, which is how a property the node does not answer reaches the
    // client.
    VARIANT operator()(std::monostate) const { return VARIANT{}; }
    VARIANT operator()(std::int32_t v) const { return i4Variant(v); }
    VARIANT operator()(bool v) const { return boolVariant(v); }
    VARIANT operator()(const std::string& v) const { return textVariant(v); }
  } convert;
  return std::visit(convert, value);
}

// ControllerFor and DescribedBy: the elements of the listed node IDs that
// exist, as an array; empty when none does.
VARIANT relatedVariant(const uiaElement& e, int propertyId) {
  std::vector<uiaElement*> elements;
  if (e.tree) {
    for (std::uint64_t id : pure::relatedIds(e.n, propertyId)) {
      // An ID may name a node that is not in the current tree; it is skipped, so two listed IDs
      // with one present give an array of one.
      auto it = e.tree->nodes.find(id);
      if (it != e.tree->nodes.end()) elements.push_back(it->second);
    }
  }
  VARIANT out{};
  if (elements.empty()) return out;
  if (SAFEARRAY* array = elementArray(elements)) {
    out.vt = VT_ARRAY | VT_UNKNOWN;
    out.parray = array;
  }
  return out;
}

// Raises one property change and frees what the variants hold.
void raiseChange(uiaElement& e, int propertyId, VARIANT before, VARIANT after) {
  // The variants are owned here, so callers pass freshly made ones and do not clear them. Clearing
  // must wait until the call returns, since it frees the strings being reported.
  uiaEvents().propertyChanged(e.slot(slotSimple), propertyId, before, after);
  sys::VariantClear(&before);
  sys::VariantClear(&after);
}

void raiseEvent(uiaElement& e, int eventId) { uiaEvents().automationEvent(e.slot(slotSimple), eventId); }

void raiseText(uiaElement& e, int propertyId, const std::string& before, const std::string& after) {
  // Comparing first means no strings are allocated for text that stayed the same.
  if (before != after) raiseChange(e, propertyId, textVariant(before), textVariant(after));
}

// A boolean property that holds while the node lacks `state`.
void raiseUnlessState(uiaElement& e, int propertyId, const AccessNode& old, platform::AccessStates state) {
  // Example: when the disabled state appears, IsEnabled goes from true to false; a node disabled
  // both before and after raises nothing.
  bool was = !has(old, state), is = !has(e.n, state);
  if (was != is) raiseChange(e, propertyId, boolVariant(was), boolVariant(is));
}

// Visits, in tree order, the selected selection items whose container is
// c: c's subtree, not entering the subtrees of nested containers. `visit`
// answers whether to go on.
template <typename Visit>
void forChosen(const uiaElement& c, Visit visit) {
  // Pushed in reverse because the stack gives back its last entry first: children A, B, C go in as
  // C, B, A and A is visited first.
  std::vector<uiaElement*> stack(c.children.rbegin(), c.children.rend());
  while (!stack.empty()) {
    uiaElement* at = stack.back();
    stack.pop_back();
    // The item is tested before the container check below, so a nested container that is itself a
    // selected item is still visited; only its children are left out.
    if (has(at->n, platform::kAccessOn) && at->supports(slotSelectionItem) && !visit(at)) return;
    if (!at->supports(slotSelection)) stack.insert(stack.end(), at->children.rbegin(), at->children.rend());
  }
}

// The selection event of an item whose selected state changed: reported by
// the newly selected item, and by a deselected one only in a list that
// allows several.
void raiseSelection(uiaElement& e, bool selected) {
  uiaElement* c = container(e);
  bool multiple = c && has(c->n, platform::kAccessMultiSelectable);
  if (!selected) {
    if (multiple) raiseEvent(e, event::ElementRemovedFromSelection);
    return;
  }
  int count = 0;
  // The count includes e, which already holds its new node, and stops at 2 because more would not
  // change the answer. In a list that allows several, the first selected item reports
  // ElementSelected and a second one ElementAddedToSelection. Without a container the count stays
  // 0, giving ElementSelected.
  if (multiple) forChosen(*c, [&](uiaElement*) { return ++count < 2; });
  raiseEvent(e, count >= 2 ? event::ElementAddedToSelection : event::ElementSelected);
}

// Step 5 of the changes: the one pattern state the element reports.
void raisePatternState(uiaElement& e, const AccessNode& old) {
  const AccessNode& now = e.n;
  // The order decides which pattern speaks. A toggle ends the chain even when its state did not
  // change, while a selection item whose selected state is unchanged falls through to the range
  // check.
  if (e.supports(slotToggle)) {
    std::int32_t was = pure::toggleState(old), is = pure::toggleState(now);
    if (was != is) raiseChange(e, prop::ToggleState, i4Variant(was), i4Variant(is));
  } else if (e.supports(slotSelectionItem) &&
             has(old, platform::kAccessOn) != has(now, platform::kAccessOn)) {
    bool selected = has(now, platform::kAccessOn);
    raiseChange(e, prop::IsSelected, boolVariant(!selected), boolVariant(selected));
    raiseSelection(e, selected);
  } else if (e.supports(slotRangeValue) && !(old.Now == now.Now)) {  // NaN on either side differs
    raiseChange(e, prop::RangeValueValue, r8Variant(pure::rangeValue(old)), r8Variant(pure::rangeValue(now)));
  }
}

}  // namespace

void property(uiaElement& e, int propertyId, VARIANT* out) {
  *out = VARIANT{};
  // The output is emptied first, so this return leaves VT_EMPTY rather than whatever the caller's
  // variant held.
  if (e.root) return;
  if (propertyId == prop::ControllerFor || propertyId == prop::DescribedBy) {
    *out = relatedVariant(e, propertyId);
    return;
  }
  *out = toVariant(pure::nodeProperty(e.n, propertyId, e.tree ? e.tree->focus : 0));
}

// Compares the given old node with the one e holds now, so the new node must be in place before
// the call. One change can raise several events: new text in an element with both the value and
// text slots raises ValueValue and TextChanged.
void notifyChanges(uiaElement& e, const AccessNode& old) {
  const AccessNode& now = e.n;
  raiseText(e, prop::Name, old.Label, now.Label);
  raiseUnlessState(e, prop::IsEnabled, old, platform::kAccessDisabled);
  raiseUnlessState(e, prop::IsDataValidForForm, old, platform::kAccessInvalid);
  raiseText(e, prop::FullDescription, old.Description, now.Description);
  raisePatternState(e, old);
  if (e.supports(slotValue)) raiseText(e, prop::ValueValue, old.Value, now.Value);
  if (e.supports(slotText)) {
    if (old.Value != now.Value || !pure::sameRuns(old.TextRuns, now.TextRuns))
      raiseEvent(e, event::TextChanged);
    if (old.SelStart != now.SelStart || old.SelEnd != now.SelEnd) raiseEvent(e, event::TextSelectionChanged);
  }
  raiseText(e, prop::AriaProperties, pure::ariaProperties(old), pure::ariaProperties(now));
  if (e.supports(slotExpandCollapse) &&
      has(old, platform::kAccessExpanded) != has(now, platform::kAccessExpanded)) {
    raiseChange(e, prop::ExpandCollapseState, i4Variant(pure::expandCollapseState(old)),
                i4Variant(pure::expandCollapseState(now)));
  }
}

// Dead is tested before disabled, so an element that is both answers uiaNotAvailable. Kind and ID
// are overwritten whatever the caller put in them. An element without a tree has nowhere to send
// and still answers S_OK.
HRESULT act(uiaElement& e, platform::SurfaceEvent request) {
  if (e.dead) return uiaNotAvailable;
  bool focusAllowed =
      request.Action == platform::AccessActionKind::Focus && (e.n.Actions & platform::kActionFocus);
  if (has(e.n, platform::kAccessDisabled) && !focusAllowed) return uiaNotEnabled;
  uiaTree* tree = e.tree;
  if (!tree) return S_OK;
  request.Kind = platform::SurfaceEventKind::AccessAction;
  request.ID = e.n.ID;
  // The content may give a new snapshot from inside; e is not touched after.
  uiaSend(*tree, request);
  return S_OK;
}

HRESULT act(uiaElement& e, platform::AccessActionKind kind, std::string text) {
  platform::SurfaceEvent request;
  request.Action = kind;
  request.Text = std::move(text);
  return act(e, std::move(request));
}

// A send function set on the tree takes precedence over the surface. With neither the answer is
// false, which act does not pass on.
bool uiaSend(uiaTree& tree, const platform::SurfaceEvent& request) {
  if (tree.send) return tree.send(request);
  return tree.s && tree.s->send(request);
}

// Starts at the parent, so a container is never its own container, and stops before the root even
// if the root serves the slot.
uiaElement* container(const uiaElement& e) {
  for (uiaElement* p = e.parent; p && !p->root; p = p->parent) {
    if (p->supports(slotSelection)) return p;
  }
  return nullptr;
}

// The callback answers true each time so that the walk runs to its end, unlike the count in
// raiseSelection, which stops early.
std::vector<uiaElement*> chosen(const uiaElement& c) {
  std::vector<uiaElement*> out;
  forChosen(c, [&](uiaElement* item) {
    out.push_back(item);
    return true;
  });
  return out;
}

// One call sends at most one step: with the value at 40, asking for 70 or for 41 both send a
// single StepUp. An equal value, or NaN, fails both comparisons and sends nothing.
HRESULT setRangeValue(uiaElement& e, double value) {
  if (e.dead) return uiaNotAvailable;
  if (!(e.n.Actions & platform::kActionStep)) return uiaInvalidOperation;
  if (value > e.n.Now) return act(e, platform::AccessActionKind::StepUp);
  if (value < e.n.Now) return act(e, platform::AccessActionKind::StepDown);
  return S_OK;
}

}  // namespace zemi::windows
