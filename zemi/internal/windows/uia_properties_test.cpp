/*
 * Checks what the elements of an accessibility tree tell a UI Automation client: property values,
 * pattern calls, and the events raised when one snapshot replaces another. A fixture turns a flat
 * list of nodes into elements under a root and puts recorders in place of the shared event sink
 * and the tree's request sender, so tests compare plain text and counts. Pattern methods are
 * called by slot and index through the interface tables. One test does without the recorder and
 * follows a request through a real backend, window and surface. Reference counts are checked when
 * the fixture goes away, so tests must release what they are handed.
 */
#include "zemi/internal/windows/uia_properties.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/pure/uia_properties.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/uia.h"
#include "zemi/internal/windows/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using platform::AccessActionKind;
using platform::AccessNode;
using platform::AccessRole;

// `parent` is a position in the snapshot's list, not an ID, and -1 puts the node under the root.
// In propsLists node 5 has parent 3, which is the fourth entry, node 4.
AccessNode propsTestNode(std::uint64_t id, std::int64_t parent, AccessRole role,
                         platform::AccessStates states = 0, platform::AccessActions actions = 0) {
  AccessNode n;
  n.ID = id;
  n.Parent = parent;
  n.Role = role;
  n.States = states;
  n.Actions = actions;
  return n;
}

// A boolean has to hold exactly VARIANT_TRUE (-1) or VARIANT_FALSE (0); a plain 1 comes out as
// "bad bool" and fails the comparison. Doubles get to_string's six decimals, so 4 reads as
// 4.000000, and a type without a case shows its number.
std::string variantText(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "-";
    case VT_I4:
      return std::to_string(v.lVal);
    case VT_BOOL:
      return v.boolVal == VARIANT_TRUE ? "true" : v.boolVal == VARIANT_FALSE ? "false" : "bad bool";
    case VT_R8:
      return std::to_string(v.dblVal);
    case VT_BSTR:
      return "\"" + wstr(v.bstrVal) + "\"";
    default:
      return "vt " + std::to_string(v.vt);
  }
}

// Elements made from a snapshot as the tree's update makes them, the
// provider's events recorded as text and the content's requests kept.
struct propsFixture {
  uiaTree tree;
  std::vector<platform::SurfaceEvent> sent;
  std::vector<std::string> raised;
  // Copied by a member initialiser, so before the constructor's body installs its own sink; the
  // destructor puts this copy back.
  uiaEventSink saved = uiaEvents();

  explicit propsFixture(const std::vector<AccessNode>& nodes) {
    // These callbacks hold `this`, so the fixture must stay where it was built for as long as the
    // sink is in place.
    uiaEvents() = uiaEventSink{
        [] { return true; },
        [this](void* simple, int id) {
          raised.push_back("event " + std::to_string(id) + " #" + idOf(simple));
        },
        [this](void* simple, int id, const VARIANT& before, const VARIANT& after) {
          raised.push_back("property " + std::to_string(id) + " #" + idOf(simple) + " " +
                           variantText(before) + " > " + variantText(after));
        },
        [this](void*, int, const int*, int) { raised.push_back("structure"); },
    };
    // Takes the requests in place of a surface, which this fixture does not give its tree.
    tree.send = [this](const platform::SurfaceEvent& e) {
      sent.push_back(e);
      return true;
    };
    tree.root = withIdentity(newElement(&tree, true));
    // The first pass builds the elements and fills both the ID map and the ordered list. Parents
    // are linked afterwards, since a link is a position in `order` and needs that entry to exist.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      uiaElement* e = withIdentity(newElement(&tree));
      e->n = nodes[i];
      tree.nodes[e->n.ID] = e;
      tree.order.push_back(e);
    }
    // Children are appended in snapshot order, which makes it the order of siblings too. The links
    // are plain pointers and count no reference.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      std::int64_t p = platform::ParentOf(nodes, i);
      uiaElement* e = tree.order[i];
      e->parent = p < 0 ? tree.root : tree.order[static_cast<std::size_t>(p)];
      e->parent->children.push_back(e);
    }
  }
  // Puts the sink back, then drops the one reference each element was created with. A count other
  // than 0 means that somebody kept one. The failure text reads the node after the release, which
  // works because it is built just when the count is not 0 and the element therefore still exists.
  ~propsFixture() {
    uiaEvents() = saved;
    for (uiaElement* e : tree.order) EXPECT_EQ(releaseElement(e), 0) << "references left on #" << e->n.ID;
    EXPECT_EQ(releaseElement(tree.root), 0);
  }

  // Arrays of elements count references through the slot-0 pointer, whose
  // methods are the tree's: until it has them, IUnknown's three stand in.
  static uiaElement* withIdentity(uiaElement* e) {
    // One static table serves the elements that have none, so the pointer stored in them stays
    // valid after this call. A table already present is left alone.
    static const auto unknownOnly = uiaTable(std::array<const void*, 0>{});
    if (!e->ifaces[slotSimple].vtbl) e->ifaces[slotSimple].vtbl = unknownOnly.data();
    return e;
  }
  static std::string idOf(void* simple) { return std::to_string(uiaOf(simple)->n.ID); }
  // `at` throws for an unknown ID, where the map's own operator[] would add an empty entry.
  uiaElement* operator[](std::uint64_t id) { return tree.nodes.at(id); }

  // A snapshot of the same nodes with new values: every element takes its
  // new node first, then each reports its changes, in node order.
  void change(const std::vector<AccessNode>& nodes) {
    // Old and new nodes are paired by position, so the list must keep the order, IDs and count the
    // fixture was built with: `order[i]` is not bounds-checked and the ID map is not rebuilt.
    std::vector<AccessNode> before;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      before.push_back(tree.order[i]->n);
      tree.order[i]->n = nodes[i];
    }
    // Runs once the whole snapshot is in place because a selection event depends on the other
    // items' states: when items 2 and 3 come on together, item 2 must already see 3 selected.
    for (std::size_t i = 0; i < nodes.size(); ++i) notifyChanges(*tree.order[i], before[i]);
  }

  std::string prop(std::uint64_t id, int propertyId) {
    VARIANT v{};
    property(*(*this)[id], propertyId, &v);
    // The text is taken before the clear, which frees a string and releases the elements of an
    // array.
    std::string s = variantText(v);
    sys::VariantClear(&v);
    return s;
  }
};

// Calls method `index` of the table of `slot` (index 3 is the first after
// IUnknown's three), as a client holding that interface pointer would.
template <typename... A>
HRESULT slotCall(uiaElement* e, int slot, int index, A... args) {
  using method = HRESULT(WINAPI*)(void*, A...);
  // The argument types are deduced by value and become the function's signature, so they must
  // match the method's parameters exactly: 20.0 and not 20 for a double, and a null pointer cast
  // to its type. The first argument is the slot's own interface pointer, from which the method
  // finds its element.
  return reinterpret_cast<method>(const_cast<void*>(e->ifaces[static_cast<size_t>(slot)].vtbl[index]))(
      e->slot(slot), args...);
}

// The node IDs an array of elements holds, releasing it.
std::vector<std::uint64_t> arrayIds(SAFEARRAY* array) {
  std::vector<std::uint64_t> ids;
  // No node in these tests has this ID, so a null array cannot pass for an empty one.
  if (!array) return {99999};
  auto** entries = static_cast<IUnknown**>(array->pvData);
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) ids.push_back(uiaOf(entries[i])->n.ID);
  // Destroying an array of interface pointers releases each entry, so the IDs are read first.
  sys::SafeArrayDestroy(array);
  return ids;
}

TEST(UiaProperties, VariantsOfEachTypeAndNothingFromTheRoot) {
  AccessNode play = propsTestNode(1, -1, AccessRole::Button);
  play.Label = "Play ▶";
  propsFixture f({play, propsTestNode(2, -1, AccessRole::Dialog)});
  // Focus is kept in the tree as an ID, so the keyboard focus property differs between nodes 1 and
  // 2 though neither node says anything about it.
  f.tree.focus = 2;
  EXPECT_EQ(f.prop(1, pure::uiaProp::Name), "\"Play ▶\"");
  EXPECT_EQ(f.prop(1, pure::uiaProp::ControlType), "50000");
  EXPECT_EQ(f.prop(2, pure::uiaProp::IsDialog), "true");
  EXPECT_EQ(f.prop(1, pure::uiaProp::IsDialog), "false");
  EXPECT_EQ(f.prop(2, pure::uiaProp::HasKeyboardFocus), "true");
  EXPECT_EQ(f.prop(1, pure::uiaProp::HasKeyboardFocus), "false");
  EXPECT_EQ(f.prop(1, pure::uiaProp::LocalizedControlType), "-");
  VARIANT v{};
  // A leftover type, to show that asking the root for a property resets the result to empty and
  // does not just leave it as it was.
  v.vt = VT_I4;
  property(*f.tree.root, pure::uiaProp::ControlType, &v);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(UiaProperties, RelatedElementsAreArraysThatCountTheirReferences) {
  AccessNode field = propsTestNode(1, -1, AccessRole::TextField, platform::kAccessInvalid);
  field.Controls = {2};
  // 404 belongs to no node and is dropped, so the controlled list and the error message together
  // give an array of two: 2, then 3. DescribedBy names nobody else and gives an empty variant, not
  // an empty array.
  field.ErrorMessage = {3, 404};
  field.DescribedBy = {404};
  propsFixture f(
      {field, propsTestNode(2, -1, AccessRole::List), propsTestNode(3, -1, AccessRole::StaticText)});
  VARIANT v{};
  property(*f[1], pure::uiaProp::ControllerFor, &v);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_UNKNOWN);
  // One reference is the fixture's and one the array's; clearing the variant destroys the array
  // and brings the count back to 1.
  EXPECT_EQ(f[2]->refs, 2);
  EXPECT_EQ(f[3]->refs, 2);
  auto** entries = static_cast<IUnknown**>(v.parray->pvData);
  ASSERT_EQ(v.parray->rgsabound[0].cElements, 2u);
  EXPECT_EQ(static_cast<void*>(entries[0]), f[2]->slot(slotSimple));
  EXPECT_EQ(static_cast<void*>(entries[1]), f[3]->slot(slotSimple));
  sys::VariantClear(&v);
  EXPECT_EQ(f[2]->refs, 1);
  property(*f[1], pure::uiaProp::DescribedBy, &v);
  EXPECT_EQ(v.vt, VT_EMPTY);  // nobody of that ID
  f[1]->n.States = 0;
  // 8205 is VT_ARRAY (8192) plus VT_UNKNOWN (13). Node 2 is still controlled, so there is still an
  // array once the invalid state is gone.
  EXPECT_EQ(f.prop(1, pure::uiaProp::ControllerFor), "vt 8205");  // the list alone
}

// ---- actions -----------------------------------------------------------------

struct actionCase {
  // One row holds the node under test, the call made on it, the result expected and the request
  // the content should get. No value in `sends` means that nothing may be sent, even when the call
  // succeeds.
  const char* what;
  AccessNode node;
  std::function<HRESULT(uiaElement*)> call;
  HRESULT want;
  std::optional<AccessActionKind> sends;
};

TEST(UiaPatterns, ActionsAnswerAndSendWhatTheNodeAllows) {
  using K = AccessActionKind;
  auto node = [](AccessRole role, platform::AccessStates states, platform::AccessActions actions) {
    return propsTestNode(5, -1, role, states, actions);
  };
  // Now is 10, the value the requested ones are compared with.
  auto ranged = [](platform::AccessActions actions) {
    AccessNode n = propsTestNode(5, -1, AccessRole::Slider, 0, actions);
    n.Now = 10;
    n.Max = 50;
    return n;
  };
  // Method `index` of the slot's table, and the two that take an argument.
  auto method = [](int slot, int index) { return [=](uiaElement* e) { return slotCall(e, slot, index); }; };
  // Setting a range value becomes a single step in its direction, however far away the value is:
  // from 10, both 20 and 10.000001 give StepUp, -1e300 gives StepDown, and 10 itself sends
  // nothing.
  auto setRange = [](double v) { return [=](uiaElement* e) { return slotCall(e, slotRangeValue, 3, v); }; };
  auto setText = [](const wchar_t* t) { return [=](uiaElement* e) { return slotCall(e, slotValue, 3, t); }; };
  auto focus = [](uiaElement* e) { return act(*e, K::Focus); };
  const auto invoke = method(slotInvoke, 3), select = method(slotSelectionItem, 3),
             add = method(slotSelectionItem, 4), expand = method(slotExpandCollapse, 3),
             collapse = method(slotExpandCollapse, 4);
  const auto B = AccessRole::Button, L = AccessRole::ListItem, C = AccessRole::ComboBox,
             T = AccessRole::TextField;
  const platform::AccessStates sel = platform::kAccessSelectable, on = platform::kAccessOn,
                               off = platform::kAccessDisabled, open = platform::kAccessExpanded;
  const std::optional<K> nothing;
  // The rows set the action mask directly: 0x01 invoke, 0x02 take focus, 0x04 step, 0x10 set the
  // value, 0x20 scroll into view, 0x40 expand and collapse. Asking for a state the node already
  // has succeeds and sends nothing; the exception is selecting a selected item that takes focus,
  // which is invoked again, while adding it is not. Toggling, selecting and expanding send Invoke
  // here without its bit being set. A disabled node refuses to be invoked or set, but still takes
  // focus if it offers that action.
  const actionCase cases[] = {
      {"invoke", node(B, 0, 0x01), invoke, S_OK, K::Invoke},
      {"invoke disabled", node(B, off, 0x01), invoke, uiaNotEnabled, nothing},
      {"focus disabled with the focus action", node(B, off, 0x02), focus, S_OK, K::Focus},
      {"focus disabled without it", node(B, off, 0x01), focus, uiaNotEnabled, nothing},
      {"toggle", node(AccessRole::CheckBox, on, 0), method(slotToggle, 3), S_OK, K::Invoke},
      {"select", node(L, sel, 0), select, S_OK, K::Invoke},
      {"select the selected", node(L, sel | on, 0), select, S_OK, nothing},
      {"select the selected that takes focus", node(L, sel | on, 0x02), select, S_OK, K::Invoke},
      {"add the selected that takes focus", node(L, sel | on, 0x02), add, S_OK, nothing},
      {"add", node(L, sel, 0), add, S_OK, K::Invoke},
      {"remove", node(L, sel | on, 0), method(slotSelectionItem, 5), uiaInvalidOperation, nothing},
      {"step up", ranged(0x04), setRange(20.0), S_OK, K::StepUp},
      {"step up by a hair", ranged(0x04), setRange(10.000001), S_OK, K::StepUp},
      {"step down", ranged(0x04), setRange(-1e300), S_OK, K::StepDown},
      {"the same value", ranged(0x04), setRange(10.0), S_OK, nothing},
      {"no step action", ranged(0), setRange(20.0), uiaInvalidOperation, nothing},
      {"set a value", node(T, 0, 0x10), setText(L"Jazz ♪"), S_OK, K::SetValue},
      {"set without the action", node(T, 0, 0), setText(L"x"), uiaInvalidOperation, nothing},
      {"set disabled", node(T, off, 0x10), setText(L"x"), uiaNotEnabled, nothing},
      {"expand", node(C, 0, 0x40), expand, S_OK, K::Expand},
      {"expand the expanded", node(C, open, 0x40), expand, S_OK, nothing},
      {"collapse", node(C, open, 0x40), collapse, S_OK, K::Collapse},
      {"collapse the collapsed", node(C, 0, 0x40), collapse, S_OK, nothing},
      {"expand without the action", node(C, 0, 0), expand, S_OK, K::Invoke},
      {"scroll into view", node(B, 0, 0x20), method(slotScrollItem, 3), S_OK, K::ScrollIntoView},
  };
  for (const actionCase& c : cases) {
    // A fresh fixture per row keeps the requests of different rows apart.
    propsFixture f({c.node});
    EXPECT_EQ(c.call(f[5]), c.want) << c.what;
    // An assertion that ends the test on a wrong count, because `sent[0]` below needs an entry.
    ASSERT_EQ(f.sent.size(), c.sends ? 1u : 0u) << c.what;
    if (!c.sends) continue;
    const platform::SurfaceEvent& e = f.sent[0];
    EXPECT_EQ(e.Kind, platform::SurfaceEventKind::AccessAction) << c.what;
    EXPECT_EQ(e.ID, 5u) << c.what;
    EXPECT_EQ(e.Action, *c.sends) << c.what;
    // Text goes with SetValue alone, converted from the client's wide string to UTF-8.
    EXPECT_EQ(e.Text, *c.sends == K::SetValue ? "Jazz ♪" : "") << c.what;
  }
}

TEST(UiaPatterns, ARequestKeepsItsArgumentsAndTakesTheNodesKindAndID) {
  propsFixture f({propsTestNode(5, -1, AccessRole::TextField)});
  platform::SurfaceEvent request;
  // Kind and ID are not this element's: act must overwrite them with AccessAction and 5, or the
  // content would see a key press for node 99. From and To must come through unchanged.
  request.Kind = platform::SurfaceEventKind::KeyDown;
  request.ID = 99;
  request.Action = AccessActionKind::SelectText;
  request.From = 2;
  request.To = 5;
  // The node's action mask is 0, so selecting text needs no bit there.
  EXPECT_EQ(act(*f[5], request), S_OK);
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].Kind, platform::SurfaceEventKind::AccessAction);
  EXPECT_EQ(f.sent[0].ID, 5u);
  EXPECT_EQ(f.sent[0].Action, AccessActionKind::SelectText);
  EXPECT_EQ(f.sent[0].From, 2);
  EXPECT_EQ(f.sent[0].To, 5);
  f[5]->n.States = platform::kAccessDisabled;  // a text selection too is an action
  EXPECT_EQ(act(*f[5], request), uiaNotEnabled);
  // Still the one request from before: the refusal sent nothing.
  EXPECT_EQ(f.sent.size(), 1u);
}

// Without a recorder, a request reaches the window handler of the tree's
// surface, and the handler sees it before the call returns.
TEST(UiaPatterns, ActionsReachTheContentThroughItsSurface) {
  auto backend = std::make_shared<Backend>();
  ASSERT_TRUE(
      backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"Test", "", ""}).ok());
  auto options = std::make_shared<platform::WindowOptions>();
  options->Title = "Actions";
  options->Width = 200, options->Height = 100;
  options->Surface = true;
  auto handler = std::make_shared<::testing::fakebackend::RecordingWindowHandler>();
  auto made = backend->NewWindow(options, handler);
  ASSERT_TRUE(made.ok()) << made.error().Text();
  auto w = std::dynamic_pointer_cast<window>(*made);
  ASSERT_TRUE(w && w->surface);
  uiaTree tree;
  // The tree gets a surface and no `send`, so the request has to take the real route. The element
  // is in none of the tree's lists, and the test releases it itself.
  tree.s = w->surface.get();
  uiaElement* e = newElement(&tree);
  // The ID needs more than 32 bits: cut to 32 it would arrive as 7.
  e->n = propsTestNode(0x500000007, -1, AccessRole::TextField, 0, 0x10);
  EXPECT_EQ(slotCall(e, slotValue, 3, L"Kind of Blue"), S_OK);
  std::vector<platform::SurfaceEvent> actions;
  // The handler may have recorded other surface events since the window was made, so access
  // actions are picked out before counting.
  for (const platform::SurfaceEvent& ev : handler->surface_events) {
    if (ev.Kind == platform::SurfaceEventKind::AccessAction) actions.push_back(ev);
  }
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].ID, 0x500000007u);
  EXPECT_EQ(actions[0].Action, AccessActionKind::SetValue);
  EXPECT_EQ(actions[0].Text, "Kind of Blue");
  w->Close();
  EXPECT_EQ(releaseElement(e), 0);
}

TEST(UiaPatterns, ADeadElementActsOnNothingButStillReadsItsLastNode) {
  AccessNode n = propsTestNode(5, -1, AccessRole::Slider, platform::kAccessOn, 0x04 | 0x10 | 0x20 | 0x01);
  n.Min = 0;
  n.Max = 50;
  n.Now = 30;
  n.Value = "30 %";
  propsFixture f({n});
  uiaElement* e = f[5];
  // The flag leaves the node's last values in the element, where the getters below find them.
  e->dead = true;
  EXPECT_EQ(act(*e, AccessActionKind::Invoke), uiaNotAvailable);
  EXPECT_EQ(slotCall(e, slotRangeValue, 3, 40.0), uiaNotAvailable);
  EXPECT_EQ(slotCall(e, slotValue, 3, L"1"), uiaNotAvailable);
  EXPECT_EQ(slotCall(e, slotScrollItem, 3), uiaNotAvailable);
  // A live node without these actions answers uiaInvalidOperation, so the results below show that
  // the dead check comes before the action check.
  e->n.Actions = 0;  // dead before anything else
  EXPECT_EQ(slotCall(e, slotRangeValue, 3, 40.0), uiaNotAvailable);
  EXPECT_EQ(slotCall(e, slotValue, 3, L"1"), uiaNotAvailable);
  EXPECT_TRUE(f.sent.empty());
  double value = 0;
  EXPECT_EQ(slotCall(e, slotRangeValue, 4, &value), S_OK);
  EXPECT_EQ(value, 30);
  BSTR text = nullptr;
  EXPECT_EQ(slotCall(e, slotValue, 4, &text), S_OK);
  EXPECT_EQ(wstr(text), "30 %");
  // The getter hands over a string that the caller has to free.
  sys::SysFreeString(text);
}

TEST(UiaPatterns, GettersReadTheNode) {
  AccessNode slider = propsTestNode(1, -1, AccessRole::Slider, 0, 0x04);
  slider.Min = 0;
  slider.Max = 50;
  slider.Now = -5;
  AccessNode field = propsTestNode(2, -1, AccessRole::TextField, platform::kAccessReadOnly, 0x10);
  field.Value = "Blue in Green";
  propsFixture f({slider, field, propsTestNode(3, -1, AccessRole::CheckBox, platform::kAccessMixed),
                  propsTestNode(4, -1, AccessRole::TreeItem)});
  // No getter here is expected to give -1, so one that leaves its output untouched is caught. For
  // BOOL, -1 is neither TRUE nor FALSE.
  double d = -1;
  BOOL b = -1;
  int i = -1;
  EXPECT_EQ(slotCall(f[1], slotRangeValue, 4, &d), S_OK);
  EXPECT_EQ(d, 0);  // below the minimum
  slotCall(f[1], slotRangeValue, 5, &b);
  EXPECT_EQ(b, FALSE);
  slotCall(f[1], slotRangeValue, 6, &d);
  EXPECT_EQ(d, 50);
  slotCall(f[1], slotRangeValue, 7, &d);
  EXPECT_EQ(d, 0);
  // The steps fit the range: 0 to 50 gives a large change of 5, a tenth, and a small one of 0.5, a
  // hundredth.
  slotCall(f[1], slotRangeValue, 8, &d);
  EXPECT_EQ(d, 5);
  slotCall(f[1], slotRangeValue, 9, &d);
  EXPECT_EQ(d, 0.5);
  slotCall(f[2], slotValue, 5, &b);
  EXPECT_EQ(b, TRUE);  // read-only wins over the set action
  f[2]->n.States = 0;
  slotCall(f[2], slotValue, 5, &b);
  EXPECT_EQ(b, FALSE);
  slotCall(f[3], slotToggle, 4, &i);
  // 2 is UI Automation's indeterminate toggle state, after 0 for off and 1 for on.
  EXPECT_EQ(i, 2);
  slotCall(f[4], slotExpandCollapse, 5, &i);
  EXPECT_EQ(i, 3);  // a leaf
  EXPECT_EQ(slotCall(f[1], slotRangeValue, 4, static_cast<double*>(nullptr)), E_POINTER);
}

// A multi-select list with a nested list, and a single-select one:
//   1 list (multi)  > 2 item, 3 item (on), 4 group > 5 item (on), 6 list > 7 item (on)
//   8 list          > 9 item
std::vector<AccessNode> propsLists() {
  // Parents are positions, one less than the ID: item 7 has parent 5, the sixth entry, which is
  // list 6. The group and the nested list make an item's own list something to be found by walking
  // up, through a group but no further than the nearest list.
  const platform::AccessStates sel = platform::kAccessSelectable, on = platform::kAccessOn;
  return {
      propsTestNode(1, -1, AccessRole::List, sel | platform::kAccessMultiSelectable),
      propsTestNode(2, 0, AccessRole::ListItem, sel),
      propsTestNode(3, 0, AccessRole::ListItem, sel | on),
      propsTestNode(4, 0, AccessRole::Group),
      propsTestNode(5, 3, AccessRole::ListItem, sel | on),
      propsTestNode(6, 3, AccessRole::List, sel),
      propsTestNode(7, 5, AccessRole::ListItem, sel | on),
      propsTestNode(8, -1, AccessRole::List, sel),
      propsTestNode(9, 7, AccessRole::ListItem, sel),
  };
}

TEST(UiaPatterns, SelectionsListTheirOwnSelectedItemsInTreeOrder) {
  propsFixture f(propsLists());
  SAFEARRAY* array = nullptr;
  EXPECT_EQ(slotCall(f[1], slotSelection, 3, &array), S_OK);
  // Item 5 counts although a group lies between it and the list; item 7 is on too, but belongs to
  // list 6.
  EXPECT_EQ(arrayIds(array), (std::vector<std::uint64_t>{3, 5}));
  EXPECT_EQ(slotCall(f[8], slotSelection, 3, &array), S_OK);
  EXPECT_EQ(arrayIds(array), std::vector<std::uint64_t>{});  // an empty array, not null
  BOOL b = -1;
  // Index 4 asks whether several items may be selected at once, index 5 whether one has to be.
  slotCall(f[1], slotSelection, 4, &b);
  EXPECT_EQ(b, TRUE);
  slotCall(f[8], slotSelection, 4, &b);
  EXPECT_EQ(b, FALSE);
  slotCall(f[1], slotSelection, 5, &b);
  EXPECT_EQ(b, FALSE);
  // Item 7's container is the nearest list, 6, and not the outer 1. The pointer comes with a
  // reference, hence the count of 2 and the release, without which the fixture's destructor would
  // report a leak.
  void* c = nullptr;
  EXPECT_EQ(slotCall(f[7], slotSelectionItem, 7, &c), S_OK);
  EXPECT_EQ(c, f[6]->slot(slotSimple));
  EXPECT_EQ(f[6]->refs, 2);
  releaseElement(f[6]);
  slotCall(f[5], slotSelectionItem, 6, &b);
  EXPECT_EQ(b, TRUE);
  // `c` still holds list 6's pointer, so the null below shows that the output is cleared even when
  // the call fails.
  f[9]->dead = true;
  EXPECT_EQ(slotCall(f[9], slotSelectionItem, 7, &c), uiaNotAvailable);
  EXPECT_EQ(c, nullptr);
}

// ---- changes -----------------------------------------------------------------

TEST(UiaChanges, OneElementRaisesItsChangesInOrder) {
  AccessNode old = propsTestNode(1, -1, AccessRole::ComboBox, 0, 0x10);
  old.Label = "Genre";
  old.Value = "Jazz";
  AccessNode now = old;
  now.Label = "Style";
  now.Description = "Pick one";
  // Disabled and invalid are reported through properties of the opposite sense, so setting those
  // bits turns 30010 and 30103 from true to false. Busy has no boolean here and appears as the
  // text "busy=true".
  now.States = platform::kAccessDisabled | platform::kAccessInvalid | platform::kAccessExpanded |
               platform::kAccessBusy;
  now.Value = "Blues";
  propsFixture f({old});
  f.change({now});
  // The comparison covers order as well as content: events follow the sequence of notifyChanges,
  // not the order in which the fields were set above.
  EXPECT_EQ(f.raised, (std::vector<std::string>{
                          "property 30005 #1 \"Genre\" > \"Style\"",
                          "property 30010 #1 true > false",
                          "property 30103 #1 true > false",
                          "property 30159 #1 \"\" > \"Pick one\"",
                          "property 30045 #1 \"Jazz\" > \"Blues\"",
                          "property 30102 #1 \"\" > \"busy=true\"",
                          "property 30070 #1 0 > 1",
                      }));
  f.raised.clear();
  // The elements already hold these nodes, so old and new are equal and nothing may be raised.
  f.change({now});
  EXPECT_TRUE(f.raised.empty());
}

TEST(UiaChanges, SelectionEventsFollowTheListsKind) {
  using ids = std::vector<std::uint64_t>;
  using texts = std::vector<std::string>;
  struct {
    const char* what;
    // The rows tell three events apart: 20012 for an item that becomes the sole selection of its
    // list, 20010 for one that joins others, 20011 for one taken out of a multi-select list. A
    // single-select list that loses its item gives just the property change. Item 7 raises 20012
    // although 3 and 5 are on, because those belong to the outer list.
    ids before, after;  // the items selected
    texts want;
  } cases[] = {
      {"two of a multi-select list at once: both already selected when reported",
       {},
       {2, 3},
       {"property 30079 #2 false > true", "event 20010 #2", "property 30079 #3 false > true",
        "event 20010 #3"}},
      {"one alone", {}, {2}, {"property 30079 #2 false > true", "event 20012 #2"}},
      {"one more", {3}, {2, 3}, {"property 30079 #2 false > true", "event 20010 #2"}},
      {"one off a multi-select list", {3}, {}, {"property 30079 #3 true > false", "event 20011 #3"}},
      {"a single-select list", {}, {9}, {"property 30079 #9 false > true", "event 20012 #9"}},
      {"off a single-select list: the sibling reports", {9}, {}, {"property 30079 #9 true > false"}},
      {"an item of the nested list", {3, 5}, {3, 5, 7}, {"property 30079 #7 false > true", "event 20012 #7"}},
  };
  auto selecting = [](const ids& on) {
    std::vector<AccessNode> nodes = propsLists();
    for (AccessNode& n : nodes) n.States &= ~platform::kAccessOn;
    // IDs in propsLists run from 1 in list order, so ID 9 is at position 8. The selection that
    // comes with the lists was removed first.
    for (std::uint64_t id : on) nodes[static_cast<std::size_t>(id - 1)].States |= platform::kAccessOn;
    return nodes;
  };
  for (const auto& c : cases) {
    propsFixture f(selecting(c.before));
    f.change(selecting(c.after));
    EXPECT_EQ(f.raised, c.want) << c.what;
  }
}

TEST(UiaChanges, PatternStatesTextsAndRanges) {
  AccessNode box = propsTestNode(1, -1, AccessRole::CheckBox, platform::kAccessSelectable);
  AccessNode edit = propsTestNode(2, -1, AccessRole::TextField);
  edit.Value = "So What";
  // With one run present, its style can change while the text stays "So What"; that alone must
  // raise 20015, and the moved selection end 20014.
  edit.TextRuns.resize(1);
  AccessNode slider = propsTestNode(3, -1, AccessRole::Slider);
  slider.Min = 0;
  // Below the minimum, so the old value is reported as 0 and not as -2.
  slider.Now = -2;
  propsFixture f({box, edit, slider});
  // With both bits set mixed wins, so the state goes from 0 to 2 and not to 1.
  box.States |= platform::kAccessOn | platform::kAccessMixed;  // a toggle reports its toggle state only
  edit.TextRuns[0].Italic = true;
  edit.SelEnd = 3;
  slider.Now = 4;
  f.change({box, edit, slider});
  std::vector<std::string> want = {"property 30086 #1 0 > 2", "event 20015 #2", "event 20014 #2",
                                   "property 30047 #3 0.000000 > 4.000000"};
  // The text events come from the element that serves text.
  EXPECT_EQ(f.raised, want);
  f.raised.clear();
  // NaN is unequal to itself, so two events are due: one for 4 to NaN, and one for the identical
  // snapshot after it.
  slider.Now = std::numeric_limits<double>::quiet_NaN();
  f.change({box, edit, slider});
  f.change({box, edit, slider});  // NaN to NaN still differs
  ASSERT_EQ(f.raised.size(), 2u);
  // rfind from position 0 is a starts-with test. The values are left out because the spelling of
  // NaN is up to the library.
  EXPECT_EQ(f.raised[1].rfind("property 30047 #3", 0), 0u) << f.raised[1];
}

}  // namespace
}  // namespace zemi::windows
