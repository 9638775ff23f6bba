// Every interface an element serves, called the way a UI Automation client
// calls it: through the client's own declarations (testing/uia), method by
// method in slot order. Each method is called so that its answer could come
// from it alone, so a table entry in the wrong place, or an argument that
// travels in the wrong register, shows as a wrong answer. A group of
// methods missing from the tables fails its slot's case.
#include "zemi/internal/windows/uia_client_test.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include <functional>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {
namespace slots_test {

using platform::AccessNode;
using platform::AccessRole;
using uiaclient::held;
using uiaclient::heldArray;
namespace uc = uiaclient;

// The cast is needed because the literal does not fit a signed 32-bit HRESULT; it turns it into
// the negative value that the methods return, so EXPECT_EQ compares like with like.
constexpr HRESULT notEnabled = static_cast<HRESULT>(0x80040200);  // UIA_E_ELEMENTNOTENABLED
// characterUnit and startEndpoint are both 0, so a call that passes the two together looks the
// same with them swapped. The MoveEndpointByUnit case therefore pairs characterUnit with
// endEndpoint, 0 against 1.
constexpr int documentUnit = 6, characterUnit = 0, startEndpoint = 0, endEndpoint = 1;
constexpr int fontWeightAttribute = 40007, namePropertyId = 30005;
// The slider's value: not the double nearest 0.3, so a value that lost bits
// on the way compares unequal.
const double sliderNow = 0.1 + 0.2;

// The client's interface of each slot, in the provider's slot order.
const GUID slotInterfaces[uiaSlots] = {
    uc::IRawElementProviderSimple::id,       uc::IRawElementProviderFragment::id,
    uc::IRawElementProviderFragmentRoot::id, uc::IInvokeProvider::id,
    uc::IToggleProvider::id,                 uc::ISelectionItemProvider::id,
    uc::IRangeValueProvider::id,             uc::IValueProvider::id,
    uc::IExpandCollapseProvider::id,         uc::ISelectionProvider::id,
    uc::IScrollItemProvider::id,             uc::IRawElementProviderHwndOverride::id,
    uc::ITextProvider::id,                   uc::IGridProvider::id,
    uc::IGridItemProvider::id,               uc::ITableProvider::id,
    uc::ITableItemProvider::id,
};

// Sets just role, states and actions. A caller that needs a label, a value, a range or spans fills
// them in on the returned node before handing it to tree.add.
AccessNode slotNode(AccessRole role, platform::AccessStates states = 0, platform::AccessActions actions = 0) {
  AccessNode n;
  n.Role = role;
  n.States = states;
  n.Actions = actions;
  return n;
}

// A real surface window for the tree: screen rectangles, hit tests and
// focus need one.
struct slotSurface {
  // Uses EXPECT because GoogleTest's ASSERT macros return from the function, which a constructor
  // cannot do. After a failed NewWindow w stays null, s() answers null, and the parameterised test
  // stops at its own assertion on s().
  slotSurface() {
    backend = std::make_shared<Backend>();
    EXPECT_TRUE(backend->Init(std::make_shared<testing::fakebackend::RecordingAppHandler>(), {"Test", "", ""}).ok());
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Slots";
    // Asks for a place away from the screen's corner with x and y unequal, so a rectangle that
    // left out the client origin, or mixed up its axes, would not match.
    o->X = 40, o->Y = 30, o->Width = 320, o->Height = 240;
    o->Surface = o->UseContentSize = true;
    auto made = backend->NewWindow(o, std::make_shared<testing::fakebackend::RecordingWindowHandler>());
    EXPECT_TRUE(made.ok()) << made.error().Text();
    // The tests need the hwnd and surface of the concrete window class. Should the backend hand
    // out another type, the cast gives null and s() reports it as no surface.
    if (made.ok()) w = std::dynamic_pointer_cast<window>(*made);
  }
  // Closes the window while the backend is still there. Afterwards the members go in reverse order
  // of declaration, so w is released before backend; keep them declared in this order.
  ~slotSurface() {
    if (w) w->Close();
  }
  // A borrowed pointer, good for as long as w keeps its surface. It is null when the window was
  // not made, so callers can test one value for either failure.
  surface* s() const { return w && w->surface ? w->surface.get() : nullptr; }

  std::shared_ptr<Backend> backend;
  std::shared_ptr<window> w;
};

// The button's bounds, in device-independent units of the surface: not
// whole numbers, so a coordinate that lost bits shows, and far lower than
// wide, so a point with x and y swapped misses it.
const platform::RectF buttonBounds{10.25, 120.5, 30.125, 40.75};

// One element per kind of interface. Elements that act are disabled, so
// an action answers UIA_E_ELEMENTNOTENABLED before it reaches the content:
// an answer only the acting method gives.
struct slotWorld {
  // The surface is optional: the QueryInterface test builds a world without one, since it only
  // asks for interfaces and compares pointers. The tree's hwnd is then null, and cases that
  // measure or hit-test have to come through slotFixture instead.
  explicit slotWorld(surface* s = nullptr) {
    tree.tree.s = s;
    tree.tree.hwnd = s ? s->hwnd : nullptr;
    AccessNode play = slotNode(AccessRole::Button, platform::kAccessDisabled, platform::kActionInvoke);
    play.Label = "Play";
    play.Bounds = buttonBounds;
    button = tree.add(nullptr, play);
    check = tree.add(nullptr, slotNode(AccessRole::CheckBox, platform::kAccessDisabled | platform::kAccessOn));
    list = tree.add(nullptr, slotNode(AccessRole::List, platform::kAccessSelectable | platform::kAccessMultiSelectable));
    // kAccessOn reads as checked on the check box above, but as selected on a list item, so this
    // is the one element the list's GetSelection must return. Being selected already is also what
    // leaves AddToSelection without work.
    item = tree.add(list, slotNode(AccessRole::ListItem,
                                   platform::kAccessSelectable | platform::kAccessOn | platform::kAccessDisabled,
                                   platform::kActionFocus));
    // The numbers are chosen so that the getters of the range cannot be confused: value just above
    // 0.3, minimum 0.25, maximum 8.5, small change 0.125, large change 0.825. Minimum, maximum and
    // step are exact binary fractions, so they can be compared for equality.
    AccessNode volume = slotNode(AccessRole::Slider, platform::kAccessDisabled, platform::kActionStep);
    volume.Min = 0.25;
    volume.Max = 8.5;
    volume.Now = sliderNow;
    volume.Step = 0.125;
    volume.Value = "0.3 units";
    slider = tree.add(nullptr, volume);
    // Expanded and disabled together tell Expand from Collapse, which have the same signature: the
    // first has nothing left to do and succeeds, the second would have to act and is refused.
    combo = tree.add(nullptr, slotNode(AccessRole::ComboBox, platform::kAccessDisabled | platform::kAccessExpanded));
    link = tree.add(nullptr, slotNode(AccessRole::Link, platform::kAccessDisabled, platform::kActionScrollIntoView));
    // In "hello world" the offsets 6 to 11, end not included, are "world". The two runs meet at 6:
    // "hello " has weight 400 and "world" 700, so the selection lies wholly in the bold run and a
    // search for 700 has one possible answer.
    AccessNode text = slotNode(AccessRole::TextField, platform::kAccessDisabled);
    text.Value = "hello world";
    text.SelStart = 6;
    text.SelEnd = 11;
    text.TextRuns.resize(2);
    text.TextRuns[0].End = 6;
    text.TextRuns[0].Weight = 400;
    text.TextRuns[1].Start = 6;
    text.TextRuns[1].End = 11;
    text.TextRuns[1].Weight = 700;
    field = tree.add(nullptr, text);

    AccessNode table = slotNode(AccessRole::Table);
    // The two halves of the ID differ so that their order shows: the runtime id case expects 3,
    // then the low half 7, then the high half 5.
    table.ID = (std::uint64_t{5} << 32) | 7;
    grid = tree.add(nullptr, table);
    head = tree.add(grid, AccessRole::Row);
    corner = tree.add(head, AccessRole::ColumnHeader);
    AccessNode over = slotNode(AccessRole::ColumnHeader);
    // ColIndex counts from 1, so 3 puts this header in column 2 counted from 0, right above the
    // cell below. The corner, without an index, stays in column 0, and column 1 has no element.
    over.ColIndex = 3;
    columnHead = tree.add(head, over);
    uiaElement* body = tree.add(grid, AccessRole::Row);
    rowHead = tree.add(body, AccessRole::RowHeader);
    AccessNode wide = slotNode(AccessRole::Cell);
    wide.ColIndex = 3;  // row 1, column 2, spans 3 and 4: four different answers
    wide.RowSpan = 3;
    wide.ColSpan = 4;
    cell = tree.add(body, wide);

    // The tree remembers focus as an ID, not a pointer, so this has to follow the button's
    // tree.add, which is where the element and its ID come from.
    tree.tree.focus = button->n.ID;
  }

  uiaHandTree tree;
  // Plain pointers as returned by tree.add. They hold no reference, so they do not keep elements
  // alive when the tree goes, and the final check that no live elements remain can succeed.
  uiaElement *button, *check, *list, *item, *slider, *combo, *link, *field, *grid, *head, *corner, *columnHead,
      *rowHead, *cell;
};

// Declared ahead because slotCheck takes a reference to it, and slotCase is built from such
// functions before the fixture is defined. The lambdas that use its members come after the
// definition.
struct slotFixture;
using slotCheck = std::function<void(slotFixture&)>;

// One method of a slot: how to call it through the client, and what
// reaching it looks like.
struct slotMethod {
  // Used just for the trace that names the method in a failure; which method is really called is
  // decided by the lambda alone, so the two must be kept in step by hand.
  const char* method;
  // The methods of a slot share one fixture and run in table order, so a call must leave the tree
  // as the next one expects it. Disabled elements help here, because a refused action changes
  // nothing.
  slotCheck call;
  // Slots of other groups whose methods the call relies on, besides its own.
  std::vector<int> alsoNeeds = {};
};

struct slotCase {
  // Becomes the end of the test's name, so GoogleTest requires it to be unique among the cases and
  // made of letters, digits and underscores.
  const char* name;
  int slot;  // uiaSlots: the text ranges, built with slot 12
  std::vector<slotMethod> methods;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// slotCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const slotCase& c, std::ostream* os) { *os << c.name; }

// The order of the members matters: world takes its surface from screen, so screen must come
// first. Destruction runs the other way, so the client goes before the elements it called, and the
// elements go before the window they are measured against.
struct slotFixture {
  slotSurface screen;
  slotWorld world{screen.s()};
  uc::client client;

  // The surface's client origin on the screen and its scale.
  double originX = 0, originY = 0, scale = 1;
  // Called by the cases that compare coordinates, just before they do, because the window may
  // stand elsewhere than the place asked for. These are the same inputs screenRect uses: the
  // client origin in pixels, and the DPI over 96, such as 1.25 at 120 DPI.
  void measure() {
    POINT origin{0, 0};
    sys::ClientToScreen(world.tree.tree.hwnd, &origin);
    originX = origin.x;
    originY = origin.y;
    scale = dpiOf(screen.w->hwnd) / 96.0;
  }

  template <class I>
  held<I> as(uiaElement* e) {
    // Goes through QueryInterface from the element's IUnknown, as a real client would, instead of
    // taking the slot's address directly. In most cases the result is a temporary that lives until
    // the end of the full expression, so it outlasts the method call made through it.
    auto [hr, p] = client.query<I>(uiaUnknown(e));
    // Calling through null would crash the program; this fails the test.
    if (!p) throw std::runtime_error("the element does not answer the interface: " + std::to_string(hr));
    // p is a structured binding, not a local variable, so a plain return would not move it. The
    // explicit move hands the reference on to the caller.
    return std::move(p);
  }
  // A text range of the field: its selection ("world").
  held<uc::ITextRangeProvider> selection() {
    // Asks the field anew on each call, so a case that moves its range does not disturb the next,
    // which expects "world" again. Unless exactly one range comes back the result is empty, which
    // the GetSelection case asserts against.
    auto text = as<uc::ITextProvider>(world.field);
    heldArray<uc::ITextRangeProvider> ranges;
    EXPECT_EQ(text->GetSelection(client.out(ranges)), S_OK);
    if (ranges.size() != 1) return {};
    return std::move(ranges.items[0]);
  }
  held<uc::ITextRangeProvider> document() {
    held<uc::ITextRangeProvider> range;
    EXPECT_EQ(as<uc::ITextProvider>(world.field)->get_DocumentRange(client.out(range)), S_OK);
    return range;
  }
  held<uc::ITextRangeProvider> clone(uc::ITextRangeProvider* range) {
    held<uc::ITextRangeProvider> copy;
    EXPECT_EQ(range->Clone(client.out(copy)), S_OK);
    return copy;
  }
  // A max of -1 sets no limit. The GetText case passes 3 to see that the length arrives.
  std::string text(uc::ITextRangeProvider* range, int max = -1) {
    BSTR s = nullptr;
    EXPECT_EQ(range->GetText(max, &s), S_OK);
    return uc::client::text(s);
  }
  // Where a range starts, counted from the start of the text.
  int startOf(uc::ITextRangeProvider* range) {
    // Starts at -99, which no offset in an 11-character text can give, so an order that was never
    // written shows. The cases rely on CompareEndpoints giving the distance in characters and not
    // just a sign: for "lo" in "hello world" it is 3.
    int order = -99;
    EXPECT_EQ(range->CompareEndpoints(startEndpoint, document().get(), startEndpoint, &order), S_OK);
    return order;
  }
  // Reduces the array to bare addresses, to be compared with simples(). Vectors compare element by
  // element, so the order of the answers counts as well as their number.
  std::vector<void*> pointers(const heldArray<uc::IRawElementProviderSimple>& a) {
    std::vector<void*> out;
    for (const auto& e : a.items) out.push_back(e.get());
    return out;
  }
};

std::vector<void*> simples(std::initializer_list<uiaElement*> elements) {
  std::vector<void*> out;
  // An element has a different address for each slot, so the expected pointers must be those of
  // the interface the arrays carry, slotSimple. Another slot of the same element would compare
  // unequal.
  for (uiaElement* e : elements) out.push_back(e->slot(slotSimple));
  return out;
}

// clang-format off
const std::vector<slotCase>& slotCases() {
  // Built once, on the first call, and alive until the program ends, while fixtures come and go
  // per test. That is why the lambdas capture nothing and reach the elements through the fixture
  // they are given.
  static const std::vector<slotCase> cases = {
    {"IRawElementProviderSimple", slotSimple, {
      {"get_ProviderOptions", [](slotFixture& f) {
        int options = 0;
        EXPECT_EQ(f.as<uc::IRawElementProviderSimple>(f.world.button)->get_ProviderOptions(&options), S_OK);
        EXPECT_EQ(options, 0x22);  // server side, COM threading
      }},
      {"GetPatternProvider", [](slotFixture& f) {
        held<IUnknown> pattern;
        EXPECT_EQ(f.as<uc::IRawElementProviderSimple>(f.world.grid)->GetPatternProvider(uc::gridPattern, f.client.out(pattern)), S_OK);
        // The pattern is returned as IUnknown, yet it must be the address of the grid slot itself
        // and not the element's slot-0 identity. The two differ, so the comparison tells them
        // apart.
        EXPECT_EQ(pattern.get(), f.world.grid->slot(slotGrid));
      }, {slotInvoke}},
      {"GetPropertyValue", [](slotFixture& f) {
        uc::variant name;
        EXPECT_EQ(f.as<uc::IRawElementProviderSimple>(f.world.button)->GetPropertyValue(namePropertyId, name.put()), S_OK);
        EXPECT_EQ(name.type(), VT_BSTR);
        EXPECT_EQ(name.text(), "Play");
      }, {slotInvoke}},
      {"get_HostRawElementProvider", [](slotFixture& f) {
        held<uc::IRawElementProviderSimple> host;
        EXPECT_EQ(f.as<uc::IRawElementProviderSimple>(f.world.button)->get_HostRawElementProvider(f.client.out(host)), S_OK);
        EXPECT_FALSE(host);  // only the root has the window's provider
      }},
    }},
    {"IRawElementProviderFragment", slotFragment, {
      {"Navigate", [](slotFixture& f) {
        held<uc::IRawElementProviderFragment> first;
        // The grid has two rows, so its first and last child are different elements, and a
        // direction that arrived as another number would lead elsewhere. The result is compared
        // with the row's fragment slot because Navigate returns that interface.
        EXPECT_EQ(f.as<uc::IRawElementProviderFragment>(f.world.grid)->Navigate(3, f.client.out(first)), S_OK);  // first child
        EXPECT_EQ(first.get(), f.world.head->slot(slotFragment));
      }},
      {"GetRuntimeId", [](slotFixture& f) {
        SAFEARRAY* id = reinterpret_cast<SAFEARRAY*>(uc::client::marker);
        EXPECT_EQ(f.as<uc::IRawElementProviderFragment>(f.world.grid)->GetRuntimeId(&id), S_OK);
        EXPECT_EQ(f.client.ints(id), (std::vector<int>{3, 7, 5}));
      }},
      {"get_BoundingRectangle", [](slotFixture& f) {
        // Starts with four non-zero numbers adding up to 10, so a sum of 0 means the method really
        // wrote an empty rectangle for the root.
        uc::UiaRect rect{1, 2, 3, 4};
        EXPECT_EQ(f.as<uc::IRawElementProviderFragment>(f.world.tree.root())->get_BoundingRectangle(&rect), S_OK);
        EXPECT_EQ(rect.left + rect.top + rect.width + rect.height, 0);  // the window's own applies
        f.measure();
        EXPECT_EQ(f.as<uc::IRawElementProviderFragment>(f.world.button)->get_BoundingRectangle(&rect), S_OK);
        // Exact equality of doubles holds here because screenRect forms the same product and the
        // same sum. At scale 1.25 the left edge is 10.25 * 1.25 = 12.8125 plus the origin;
        // rounding any step differently on one side could break the comparison.
        EXPECT_EQ(rect.left, f.originX + buttonBounds.X * f.scale);
        EXPECT_EQ(rect.top, f.originY + buttonBounds.Y * f.scale);
        EXPECT_EQ(rect.width, buttonBounds.W * f.scale);
        EXPECT_EQ(rect.height, buttonBounds.H * f.scale);
      }},
      {"GetEmbeddedFragmentRoots", [](slotFixture& f) {
        // Starts at the client's marker and not at null, since null is the right answer here: the
        // pointer can end up null only if the method stored it.
        SAFEARRAY* roots = reinterpret_cast<SAFEARRAY*>(uc::client::marker);
        EXPECT_EQ(f.as<uc::IRawElementProviderFragment>(f.world.grid)->GetEmbeddedFragmentRoots(&roots), S_OK);
        EXPECT_EQ(roots, nullptr);
      }},
      {"SetFocus", [](slotFixture& f) {
        // Without the focus action the surface window just takes the focus.
        EXPECT_EQ(f.as<uc::IRawElementProviderFragment>(f.world.grid)->SetFocus(), S_OK);
      }},
      {"get_FragmentRoot", [](slotFixture& f) {
        held<uc::IRawElementProviderFragmentRoot> root;
        EXPECT_EQ(f.as<uc::IRawElementProviderFragment>(f.world.grid)->get_FragmentRoot(f.client.out(root)), S_OK);
        EXPECT_EQ(root.get(), f.world.tree.root()->slot(slotFragmentRoot));
      }},
    }},
    {"IRawElementProviderFragmentRoot", slotFragmentRoot, {
      {"ElementProviderFromPoint", [](slotFixture& f) {
        // Points just inside the button's right and bottom edges hit it;
        // the edges themselves do not, nor the same point with x and y
        // swapped.
        f.measure();
        const double right = f.originX + (buttonBounds.X + buttonBounds.W) * f.scale;
        const double bottom = f.originY + (buttonBounds.Y + buttonBounds.H) * f.scale;
        // 2 to the power of -20 survives in a double but not in a float. With the client origin at
        // 40 and scale 1, the right edge is at 80.375; a float there has steps of 2 to the power
        // of -17, so the point would round onto the edge and miss the button.
        const double inside = 1.0 / (1 << 20);
        auto root = f.as<uc::IRawElementProviderFragmentRoot>(f.world.tree.root());
        struct probe {
          double x, y;
          uiaElement* hit;
        };
        const probe probes[] = {
            {right - inside, bottom - inside, f.world.button},
            {right, bottom - inside, nullptr},
            {right - inside, bottom, nullptr},
            {bottom - inside, right - inside, nullptr},
        };
        for (const probe& p : probes) {
          held<uc::IRawElementProviderFragment> found;
          // A point that hits nothing is no error: the call still answers S_OK, and the null
          // pointer alone tells a miss from a hit.
          EXPECT_EQ(root->ElementProviderFromPoint(p.x, p.y, f.client.out(found)), S_OK);
          EXPECT_EQ(found.get(), p.hit ? p.hit->slot(slotFragment) : nullptr) << p.x << ", " << p.y;
        }
      }},
      {"GetFocus", [](slotFixture& f) {
        held<uc::IRawElementProviderFragment> focused;
        EXPECT_EQ(f.as<uc::IRawElementProviderFragmentRoot>(f.world.tree.root())->GetFocus(f.client.out(focused)), S_OK);
        // The answer comes from tree.focus, which slotWorld set to the button's ID, so the case
        // does not need the window to have the keyboard focus.
        EXPECT_EQ(focused.get(), f.world.button->slot(slotFragment));
      }},
    }},
    {"IInvokeProvider", slotInvoke, {
      {"Invoke", [](slotFixture& f) { EXPECT_EQ(f.as<uc::IInvokeProvider>(f.world.button)->Invoke(), notEnabled); }},
    }},
    {"IToggleProvider", slotToggle, {
      {"Toggle", [](slotFixture& f) { EXPECT_EQ(f.as<uc::IToggleProvider>(f.world.check)->Toggle(), notEnabled); }},
      {"get_ToggleState", [](slotFixture& f) {
        // -1 is no toggle state, so an out value left unwritten shows. The getters of numbers and
        // flags further down likewise start from a value that differs from the right answer.
        int state = -1;
        EXPECT_EQ(f.as<uc::IToggleProvider>(f.world.check)->get_ToggleState(&state), S_OK);
        EXPECT_EQ(state, 1);  // on
      }},
    }},
    {"ISelectionItemProvider", slotSelectionItem, {
      // A selected list item that takes focus: Select acts, AddToSelection
      // has nothing to do.
      {"Select", [](slotFixture& f) { EXPECT_EQ(f.as<uc::ISelectionItemProvider>(f.world.item)->Select(), notEnabled); }},
      {"AddToSelection", [](slotFixture& f) { EXPECT_EQ(f.as<uc::ISelectionItemProvider>(f.world.item)->AddToSelection(), S_OK); }},
      {"RemoveFromSelection", [](slotFixture& f) {
        // The item is disabled, but this is refused as an invalid operation and not as not
        // enabled. Select, AddToSelection and RemoveFromSelection thus give three different
        // answers, and swapping any two of their table entries fails.
        EXPECT_EQ(f.as<uc::ISelectionItemProvider>(f.world.item)->RemoveFromSelection(), uc::invalidOperation);
      }},
      {"get_IsSelected", [](slotFixture& f) {
        BOOL selected = FALSE;
        EXPECT_EQ(f.as<uc::ISelectionItemProvider>(f.world.item)->get_IsSelected(&selected), S_OK);
        EXPECT_TRUE(selected);
      }},
      {"get_SelectionContainer", [](slotFixture& f) {
        held<uc::IRawElementProviderSimple> container;
        EXPECT_EQ(f.as<uc::ISelectionItemProvider>(f.world.item)->get_SelectionContainer(f.client.out(container)), S_OK);
        EXPECT_EQ(container.get(), f.world.list->slot(slotSimple));
      }},
    }},
    {"IRangeValueProvider", slotRangeValue, {
      {"SetValue", [](slotFixture& f) {
        auto range = f.as<uc::IRangeValueProvider>(f.world.slider);
        // The three arguments are neighbouring doubles, about 5.6e-17 apart: 0.3, then 0.1 + 0.2,
        // then 0.3000000000000001. Narrowed to float they would be one number and could not give
        // different answers.
        EXPECT_EQ(range->SetValue(sliderNow), S_OK) << "the same value, to the last bit, does nothing";
        EXPECT_EQ(range->SetValue(0.3), notEnabled) << "a smaller one steps down";
        EXPECT_EQ(range->SetValue(0.30000000000000010), notEnabled) << "a larger one steps up";
      }},
      {"get_Value", [](slotFixture& f) {
        double v = 0;
        EXPECT_EQ(f.as<uc::IRangeValueProvider>(f.world.slider)->get_Value(&v), S_OK);
        EXPECT_EQ(v, sliderNow);
      }},
      {"get_IsReadOnly", [](slotFixture& f) {
        BOOL readOnly = TRUE;
        EXPECT_EQ(f.as<uc::IRangeValueProvider>(f.world.slider)->get_IsReadOnly(&readOnly), S_OK);
        EXPECT_FALSE(readOnly);  // it steps; its text cannot be set (IValueProvider says TRUE)
      }},
      {"get_Maximum", [](slotFixture& f) {
        double v = 0;
        EXPECT_EQ(f.as<uc::IRangeValueProvider>(f.world.slider)->get_Maximum(&v), S_OK);
        EXPECT_EQ(v, 8.5);
      }},
      {"get_Minimum", [](slotFixture& f) {
        double v = 0;
        EXPECT_EQ(f.as<uc::IRangeValueProvider>(f.world.slider)->get_Minimum(&v), S_OK);
        EXPECT_EQ(v, 0.25);
      }},
      {"get_LargeChange", [](slotFixture& f) {
        double v = 0;
        EXPECT_EQ(f.as<uc::IRangeValueProvider>(f.world.slider)->get_LargeChange(&v), S_OK);
        // A tenth of the range, 8.25 / 10 = 0.825. It is written as the same calculation and not
        // as a literal, so both sides round alike and can be compared exactly.
        EXPECT_EQ(v, (8.5 - 0.25) / 10);
      }},
      {"get_SmallChange", [](slotFixture& f) {
        double v = 0;
        EXPECT_EQ(f.as<uc::IRangeValueProvider>(f.world.slider)->get_SmallChange(&v), S_OK);
        EXPECT_EQ(v, 0.125);
      }},
    }},
    {"IValueProvider", slotValue, {
      // The slider serves this slot too: same names, other methods.
      {"SetValue", [](slotFixture& f) {
        // The slider is disabled, yet the answer differs from the notEnabled of the range's
        // SetValue, so a call that landed in the other slot shows. The text 4 lies within 0.25 to
        // 8.5, so its size is not the reason for the refusal.
        EXPECT_EQ(f.as<uc::IValueProvider>(f.world.slider)->SetValue(L"4"), uc::invalidOperation);
      }},
      {"get_Value", [](slotFixture& f) {
        BSTR value = nullptr;
        EXPECT_EQ(f.as<uc::IValueProvider>(f.world.slider)->get_Value(&value), S_OK);
        EXPECT_EQ(uc::client::text(value), "0.3 units");
      }},
      {"get_IsReadOnly", [](slotFixture& f) {
        BOOL readOnly = FALSE;
        EXPECT_EQ(f.as<uc::IValueProvider>(f.world.slider)->get_IsReadOnly(&readOnly), S_OK);
        EXPECT_TRUE(readOnly);
      }},
    }},
    {"IExpandCollapseProvider", slotExpandCollapse, {
      {"Expand", [](slotFixture& f) { EXPECT_EQ(f.as<uc::IExpandCollapseProvider>(f.world.combo)->Expand(), S_OK); }},
      {"Collapse", [](slotFixture& f) { EXPECT_EQ(f.as<uc::IExpandCollapseProvider>(f.world.combo)->Collapse(), notEnabled); }},
      {"get_ExpandCollapseState", [](slotFixture& f) {
        int state = -1;
        EXPECT_EQ(f.as<uc::IExpandCollapseProvider>(f.world.combo)->get_ExpandCollapseState(&state), S_OK);
        EXPECT_EQ(state, 1);  // expanded
      }},
    }},
    {"ISelectionProvider", slotSelection, {
      {"GetSelection", [](slotFixture& f) {
        heldArray<uc::IRawElementProviderSimple> chosen;
        EXPECT_EQ(f.as<uc::ISelectionProvider>(f.world.list)->GetSelection(f.client.out(chosen)), S_OK);
        EXPECT_EQ(f.pointers(chosen), simples({f.world.item}));
      }},
      {"get_CanSelectMultiple", [](slotFixture& f) {
        BOOL multiple = FALSE;
        EXPECT_EQ(f.as<uc::ISelectionProvider>(f.world.list)->get_CanSelectMultiple(&multiple), S_OK);
        EXPECT_TRUE(multiple);
      }},
      {"get_IsSelectionRequired", [](slotFixture& f) {
        // Starts at TRUE and must become FALSE, the reverse of get_CanSelectMultiple just above,
        // so the two neighbours of equal signature cannot stand in for each other.
        BOOL required = TRUE;
        EXPECT_EQ(f.as<uc::ISelectionProvider>(f.world.list)->get_IsSelectionRequired(&required), S_OK);
        EXPECT_FALSE(required);
      }},
    }},
    {"IScrollItemProvider", slotScrollItem, {
      {"ScrollIntoView", [](slotFixture& f) { EXPECT_EQ(f.as<uc::IScrollItemProvider>(f.world.link)->ScrollIntoView(), notEnabled); }},
    }},
    {"IRawElementProviderHwndOverride", slotHwndOverride, {
      {"GetOverrideProviderForHwnd", [](slotFixture& f) {
        // No hosted web view owns the surface window.
        held<uc::IRawElementProviderSimple> page;
        EXPECT_EQ(f.as<uc::IRawElementProviderHwndOverride>(f.world.tree.root())->GetOverrideProviderForHwnd(
                      f.world.tree.tree.hwnd, f.client.out(page)), S_OK);
        EXPECT_FALSE(page);
      }},
    }},
    {"ITextProvider", slotText, {
      {"GetSelection", [](slotFixture& f) {
        auto range = f.selection();
        // ASSERT returns from this lambda only. The test then goes on with the slot's next method,
        // unlike an exception from as(), which ends the whole test.
        ASSERT_TRUE(range);
        EXPECT_EQ(f.text(range.get()), "world");
      }},
      {"GetVisibleRanges", [](slotFixture& f) {
        heldArray<uc::ITextRangeProvider> ranges;
        EXPECT_EQ(f.as<uc::ITextProvider>(f.world.field)->GetVisibleRanges(f.client.out(ranges)), S_OK);
        ASSERT_EQ(ranges.size(), 1u);
        // The whole text, where GetSelection gives "world". The two methods take the same
        // argument, so the content of the range is what tells them apart.
        EXPECT_EQ(f.text(ranges.items[0].get()), "hello world");
      }},
      {"RangeFromChild", [](slotFixture& f) {
        held<uc::ITextRangeProvider> range;
        // The button is no child of the field, and the expected answer is still a range: an empty
        // one at offset 0. slot() gives an untyped pointer, so the cast must name the interface
        // that really lives in that slot.
        EXPECT_EQ(f.as<uc::ITextProvider>(f.world.field)->RangeFromChild(
                      static_cast<uc::IRawElementProviderSimple*>(f.world.button->slot(slotSimple)), f.client.out(range)), S_OK);
        ASSERT_TRUE(range);
        EXPECT_EQ(f.text(range.get()), "");
        EXPECT_EQ(f.startOf(range.get()), 0);
      }},
      {"RangeFromPoint", [](slotFixture& f) {
        held<uc::ITextRangeProvider> range;
        EXPECT_EQ(f.as<uc::ITextProvider>(f.world.field)->RangeFromPoint(uc::UiaPoint{12.5, 40.25}, f.client.out(range)), S_OK);
        ASSERT_TRUE(range);
        EXPECT_EQ(f.text(range.get()), "");
        // 11 is the end of the selection 6 to 11, whichever point is passed. RangeFromChild
        // answers 0, so the two empty ranges cannot be mistaken for one another.
        EXPECT_EQ(f.startOf(range.get()), 11);  // at the caret
      }},
      {"get_DocumentRange", [](slotFixture& f) {
        auto range = f.document();
        ASSERT_TRUE(range);
        EXPECT_EQ(f.text(range.get()), "hello world");
      }},
      {"get_SupportedTextSelection", [](slotFixture& f) {
        int supported = -1;
        EXPECT_EQ(f.as<uc::ITextProvider>(f.world.field)->get_SupportedTextSelection(&supported), S_OK);
        EXPECT_EQ(supported, 1);  // single
      }},
    }},
    {"IGridProvider", slotGrid, {
      {"GetItem", [](slotFixture& f) {
        held<uc::IRawElementProviderSimple> found;
        // Column 3 is not where the cell starts but lies inside it: from column 2 with a span of 4
        // it covers columns 2 to 5. With row and column swapped the call would ask for row 3 of a
        // table that has two.
        EXPECT_EQ(f.as<uc::IGridProvider>(f.world.grid)->GetItem(1, 3, f.client.out(found)), S_OK);
        EXPECT_EQ(found.get(), f.world.cell->slot(slotSimple));
      }},
      {"get_RowCount", [](slotFixture& f) {
        int rows = -1;
        EXPECT_EQ(f.as<uc::IGridProvider>(f.world.grid)->get_RowCount(&rows), S_OK);
        // Counts the two row elements. The cell's row span of 3 reaches beyond them and does not
        // add rows.
        EXPECT_EQ(rows, 2);
      }},
      {"get_ColumnCount", [](slotFixture& f) {
        int columns = -1;
        EXPECT_EQ(f.as<uc::IGridProvider>(f.world.grid)->get_ColumnCount(&columns), S_OK);
        // The widest row decides: the cell starts at column 2 and spans 4, which makes 2 + 4 = 6
        // columns, though no row holds more than two elements.
        EXPECT_EQ(columns, 6);
      }},
    }},
    {"IGridItemProvider", slotGridItem, {
      {"get_Row", [](slotFixture& f) {
        int v = -1;
        EXPECT_EQ(f.as<uc::IGridItemProvider>(f.world.cell)->get_Row(&v), S_OK);
        EXPECT_EQ(v, 1);
      }},
      {"get_Column", [](slotFixture& f) {
        int v = -1;
        EXPECT_EQ(f.as<uc::IGridItemProvider>(f.world.cell)->get_Column(&v), S_OK);
        // The node's ColIndex of 3 counts from 1, the grid's columns from 0.
        EXPECT_EQ(v, 2);
      }},
      {"get_RowSpan", [](slotFixture& f) {
        int v = -1;
        EXPECT_EQ(f.as<uc::IGridItemProvider>(f.world.cell)->get_RowSpan(&v), S_OK);
        EXPECT_EQ(v, 3);
      }},
      {"get_ColumnSpan", [](slotFixture& f) {
        int v = -1;
        EXPECT_EQ(f.as<uc::IGridItemProvider>(f.world.cell)->get_ColumnSpan(&v), S_OK);
        EXPECT_EQ(v, 4);
      }},
      {"get_ContainingGrid", [](slotFixture& f) {
        held<uc::IRawElementProviderSimple> grid;
        EXPECT_EQ(f.as<uc::IGridItemProvider>(f.world.cell)->get_ContainingGrid(f.client.out(grid)), S_OK);
        EXPECT_EQ(grid.get(), f.world.grid->slot(slotSimple));
      }},
    }},
    {"ITableProvider", slotTable, {
      {"GetRowHeaders", [](slotFixture& f) {
        heldArray<uc::IRawElementProviderSimple> headers;
        EXPECT_EQ(f.as<uc::ITableProvider>(f.world.grid)->GetRowHeaders(f.client.out(headers)), S_OK);
        EXPECT_EQ(f.pointers(headers), simples({f.world.rowHead}));
      }},
      {"GetColumnHeaders", [](slotFixture& f) {
        heldArray<uc::IRawElementProviderSimple> headers;
        EXPECT_EQ(f.as<uc::ITableProvider>(f.world.grid)->GetColumnHeaders(f.client.out(headers)), S_OK);
        // The corner counts as a column header because of its role, although it also stands above
        // the row header; hence it appears here and not among the row headers. The expected order
        // is that of the header row.
        EXPECT_EQ(f.pointers(headers), simples({f.world.corner, f.world.columnHead}));
      }},
      {"get_RowOrColumnMajor", [](slotFixture& f) {
        int major = -1;
        EXPECT_EQ(f.as<uc::ITableProvider>(f.world.grid)->get_RowOrColumnMajor(&major), S_OK);
        EXPECT_EQ(major, 0);  // row major
      }},
    }},
    {"ITableItemProvider", slotTableItem, {
      {"GetRowHeaderItems", [](slotFixture& f) {
        heldArray<uc::IRawElementProviderSimple> headers;
        EXPECT_EQ(f.as<uc::ITableItemProvider>(f.world.cell)->GetRowHeaderItems(f.client.out(headers)), S_OK);
        EXPECT_EQ(f.pointers(headers), simples({f.world.rowHead}));
      }},
      {"GetColumnHeaderItems", [](slotFixture& f) {
        heldArray<uc::IRawElementProviderSimple> headers;
        EXPECT_EQ(f.as<uc::ITableItemProvider>(f.world.cell)->GetColumnHeaderItems(f.client.out(headers)), S_OK);
        // Only the header over the cell's own columns, 2 to 5, belongs to it. The corner is in
        // column 0 and must be left out.
        EXPECT_EQ(f.pointers(headers), simples({f.world.columnHead}));
      }},
    }},
    // The text ranges have a table of their own, built with slot 12.
    {"ITextRangeProvider", uiaSlots, {
      {"Clone", [](slotFixture& f) {
        auto range = f.selection();
        auto copy = f.clone(range.get());
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), range.get());
        EXPECT_EQ(f.text(copy.get()), "world");
      }},
      {"Compare", [](slotFixture& f) {
        auto range = f.selection();
        BOOL same = FALSE;
        EXPECT_EQ(range->Compare(f.clone(range.get()).get(), &same), S_OK);
        EXPECT_TRUE(same);
        // same is TRUE from the comparison before, so FALSE here has to be written by this call.
        EXPECT_EQ(range->Compare(f.document().get(), &same), S_OK);
        EXPECT_FALSE(same);
      }},
      {"CompareEndpoints", [](slotFixture& f) {
        auto range = f.selection();
        int order = 0;
        // Selection end 11 minus document start 0. The arguments are picked so that a mix-up
        // shows: with the two endpoints exchanged the result would be 6 - 11 = -5, and with both
        // read as start it would be 6.
        EXPECT_EQ(range->CompareEndpoints(endEndpoint, f.document().get(), startEndpoint, &order), S_OK);
        EXPECT_EQ(order, 11);
      }},
      {"ExpandToEnclosingUnit", [](slotFixture& f) {
        auto range = f.selection();
        EXPECT_EQ(range->ExpandToEnclosingUnit(documentUnit), S_OK);
        EXPECT_EQ(f.text(range.get()), "hello world");
      }},
      {"FindAttribute", [](slotFixture& f) {
        VARIANT bold;
        VariantInit(&bold);
        bold.vt = VT_I4;
        // Only the second run has weight 700, so the range found must be "world". A VARIANT of
        // type VT_I4 owns no memory, so nothing has to be cleared afterwards.
        bold.lVal = 700;
        held<uc::ITextRangeProvider> found;
        EXPECT_EQ(f.document()->FindAttribute(fontWeightAttribute, bold, FALSE, f.client.out(found)), S_OK);
        ASSERT_TRUE(found) << "the VARIANT did not arrive whole";
        EXPECT_EQ(f.text(found.get()), "world");
      }},
      {"FindText", [](slotFixture& f) {
        BSTR lo = SysAllocString(L"lo");
        held<uc::ITextRangeProvider> found;
        EXPECT_EQ(f.document()->FindText(lo, FALSE, FALSE, f.client.out(found)), S_OK);
        // An input BSTR stays the caller's to free. This comes before the ASSERT, which may leave
        // the lambda early, so the string is freed on that path too.
        SysFreeString(lo);
        ASSERT_TRUE(found);
        EXPECT_EQ(f.startOf(found.get()), 3);
        EXPECT_EQ(f.text(found.get()), "lo");
      }},
      {"GetAttributeValue", [](slotFixture& f) {
        uc::variant weight;
        EXPECT_EQ(f.selection()->GetAttributeValue(fontWeightAttribute, weight.put()), S_OK);
        EXPECT_EQ(weight.type(), VT_I4);
        // The selection lies entirely inside the second run, so there is a single weight to report
        // and not a mixture of 400 and 700.
        EXPECT_EQ(weight.get().lVal, 700);
      }},
      {"GetBoundingRectangles", [](slotFixture& f) {
        // Of an empty range: an empty array of doubles (a range with text
        // would need the surface's place on screen).
        held<uc::ITextRangeProvider> caret;
        EXPECT_EQ(f.as<uc::ITextProvider>(f.world.field)->RangeFromPoint(uc::UiaPoint{0, 0}, f.client.out(caret)), S_OK);
        ASSERT_TRUE(caret);
        SAFEARRAY* rects = reinterpret_cast<SAFEARRAY*>(uc::client::marker);
        EXPECT_EQ(caret->GetBoundingRectangles(&rects), S_OK);
        // Tells three outcomes apart before the array is read: the marker means nothing was
        // written, null means no array was given, and an actual array must then turn out to be
        // empty.
        ASSERT_NE(rects, reinterpret_cast<SAFEARRAY*>(uc::client::marker));
        ASSERT_NE(rects, nullptr);
        EXPECT_THAT(f.client.doubles(rects), testing::IsEmpty());
      }},
      {"GetEnclosingElement", [](slotFixture& f) {
        held<uc::IRawElementProviderSimple> element;
        EXPECT_EQ(f.selection()->GetEnclosingElement(f.client.out(element)), S_OK);
        EXPECT_EQ(element.get(), f.world.field->slot(slotSimple));
      }},
      {"GetText", [](slotFixture& f) { EXPECT_EQ(f.text(f.document().get(), 3), "hel"); }},
      {"Move", [](slotFixture& f) {
        auto range = f.document();
        int moved = 0;
        EXPECT_EQ(range->Move(characterUnit, -1, &moved), S_OK);
        EXPECT_EQ(moved, 0);  // nothing before the start
        // The selection starts at 6, so there is room to go back two characters. As moved is 0
        // until here, -2 also proves that the count is written.
        EXPECT_EQ(f.selection()->Move(characterUnit, -2, &moved), S_OK);
        EXPECT_EQ(moved, -2);
      }},
      {"MoveEndpointByUnit", [](slotFixture& f) {
        auto range = f.selection();
        int moved = 0;
        // Only the end moves, from 11 to 9, which leaves offsets 6 to 9, "wor".
        EXPECT_EQ(range->MoveEndpointByUnit(endEndpoint, characterUnit, -2, &moved), S_OK);
        EXPECT_EQ(moved, -2);
        EXPECT_EQ(f.text(range.get()), "wor");
      }},
      {"MoveEndpointByRange", [](slotFixture& f) {
        auto range = f.selection();
        // The start goes from 6 to the document's 0 while the end remains at 11, so the range
        // grows to the whole text.
        EXPECT_EQ(range->MoveEndpointByRange(startEndpoint, f.document().get(), startEndpoint), S_OK);
        EXPECT_EQ(f.text(range.get()), "hello world");
      }},
      {"Select", [](slotFixture& f) { EXPECT_EQ(f.selection()->Select(), notEnabled); }},
      {"AddToSelection", [](slotFixture& f) { EXPECT_EQ(f.selection()->AddToSelection(), uc::invalidOperation); }},
      {"RemoveFromSelection", [](slotFixture& f) { EXPECT_EQ(f.selection()->RemoveFromSelection(), uc::invalidOperation); }},
      {"ScrollIntoView", [](slotFixture& f) { EXPECT_EQ(f.selection()->ScrollIntoView(TRUE), notEnabled); }},
      {"GetChildren", [](slotFixture& f) {
        heldArray<uc::IRawElementProviderSimple> children;
        EXPECT_EQ(f.selection()->GetChildren(f.client.out(children)), S_OK);
        // No children must still be answered with an array, an empty one; size() alone would not
        // tell that from a null.
        EXPECT_TRUE(children.present);
        EXPECT_EQ(children.size(), 0u);
      }},
    }},
  };
  return cases;
}
// clang-format on

// Whether the methods of a slot's group are built; the text ranges come
// with slot 12.
bool slotBuilt(int slot) { return initUIA()[static_cast<size_t>(slot < uiaSlots ? slot : slotText)] != nullptr; }

// One test per slotCase. The fixture is made in the test body and not in SetUp, so that a group
// that is not built fails before any window opens; TearDown must therefore accept a null fixture.
class UiaSlots : public testing::TestWithParam<slotCase> {
 protected:
  void TearDown() override {
    if (!fixture) return;
    // The order matters: what the client holds and complains of can be read only while the fixture
    // exists, and the live elements can be counted only after reset has destroyed the tree. By now
    // the held pointers of the lambdas are gone, so a count above 0 is a reference that was not
    // released.
    EXPECT_EQ(fixture->client.holding(), 0) << "references the client kept";
    EXPECT_THAT(fixture->client.faults(), testing::IsEmpty());
    fixture.reset();
    EXPECT_TRUE(liveElements().empty()) << "elements still counted after everyone let go";
  }

  // Nothing an element raises may reach the system's library meanwhile.
  std::unique_ptr<uiaRecordedEvents> events = std::make_unique<uiaRecordedEvents>();
  // Declared after events, so it is destroyed first even if TearDown did not reset it, and the
  // recorder is still in place while the elements and the window go.
  std::unique_ptr<slotFixture> fixture;
};

TEST_P(UiaSlots, EachMethodIsReachedThroughTheClientsDeclarations) {
  const slotCase& c = GetParam();
  // Asserted before anything is called, since calling through a table that was not built would
  // crash and not fail. The text range case carries uiaSlots, one past the last slot, which
  // slotBuilt maps to the text slot.
  ASSERT_TRUE(slotBuilt(c.slot)) << c.name << ": the methods of this slot's group are missing";
  fixture = std::make_unique<slotFixture>();
  ASSERT_NE(fixture->screen.s(), nullptr) << "no surface window";
  for (const slotMethod& m : c.methods) {
    // Lasts for one turn of the loop, so that failures inside shared helpers such as text() or
    // startOf() also name the method being tried.
    SCOPED_TRACE(std::string(c.name) + "::" + m.method);
    for (int other : m.alsoNeeds) ASSERT_TRUE(slotBuilt(other)) << "it relies on the missing group of slot " << other;
    m.call(*fixture);
  }
}

// The last argument names the tests after the interfaces; without it GoogleTest would number them.
INSTANTIATE_TEST_SUITE_P(Slots, UiaSlots, testing::ValuesIn(slotCases()),
                         [](const testing::TestParamInfo<slotCase>& info) { return std::string(info.param.name); });

// Every element answers QueryInterface for exactly the slots it serves,
// through whichever of its interfaces it is asked, and IUnknown is always
// its slot-0 pointer.
TEST(UiaSlotInterfaces, EachIIDAnswersWhereTheElementServesIt) {
  // Declared first so that it is destroyed last: the recorder covers the making of the world as
  // well as its end.
  uiaRecordedEvents events;
  auto world = std::make_unique<slotWorld>();
  {
    // The client and the held pointers live in this inner block, so their references are gone
    // before world.reset() and cannot keep elements counted.
    uc::client client;
    // A copy, so adding the root for this check leaves the tree's own order untouched.
    std::vector<uiaElement*> elements = world->tree.tree.order;
    elements.push_back(world->tree.root());
    for (uiaElement* e : elements) {
      std::vector<IUnknown*> askers = {uiaUnknown(e)};
      // Starts at 1 because uiaUnknown(e) already stands for slot 0.
      for (int k = 1; k < uiaSlots; ++k) {
        if (e->supports(k)) askers.push_back(static_cast<IUnknown*>(e->slot(k)));
      }
      for (IUnknown* asker : askers) {
        // An asker points at one entry of the element's ifaces array, so its distance from the
        // first entry is the slot number that the trace reports.
        SCOPED_TRACE("element " + std::to_string(e->n.ID) + " asked through slot " +
                     std::to_string(static_cast<uiaIface*>(static_cast<void*>(asker)) - e->ifaces.data()));
        EXPECT_EQ(client.identity(asker), e->slot(slotSimple));
        for (int k = 0; k < uiaSlots; ++k) {
          held<IUnknown> got;
          // Each interface is requested through each pointer the element serves, because COM
          // expects the same answer whichever one is asked. A refusal must also leave the out
          // pointer null.
          HRESULT hr = client.queryIID(asker, slotInterfaces[k], got);
          if (e->supports(k)) {
            EXPECT_EQ(hr, S_OK) << "slot " << k;
            EXPECT_EQ(got.get(), e->slot(k)) << "slot " << k;
          } else {
            EXPECT_EQ(hr, E_NOINTERFACE) << "slot " << k;
            EXPECT_EQ(got.get(), nullptr) << "slot " << k;
          }
        }
        held<IUnknown> none;
        // Checked apart because it is not among slotInterfaces: text ranges are objects with a
        // table of their own, and an element must not claim to be one.
        EXPECT_EQ(client.queryIID(asker, uc::ITextRangeProvider::id, none), E_NOINTERFACE);
      }
    }
    // What the table expects of the fixture: these elements serve these
    // slots.
    EXPECT_TRUE(uiaServes(*world->grid, slotGrid) && uiaServes(*world->grid, slotTable));
    // The loop above takes supports() as its measure, so an element that served too few slots
    // could still agree with itself. These fixed pairs do not depend on it.
    EXPECT_TRUE(uiaServes(*world->cell, slotGridItem) && uiaServes(*world->cell, slotTableItem));
    EXPECT_TRUE(uiaServes(*world->slider, slotRangeValue) && uiaServes(*world->slider, slotValue));
    EXPECT_TRUE(uiaServes(*world->field, slotText) && uiaServes(*world->list, slotSelection));
    EXPECT_EQ(client.holding(), 0);
    EXPECT_THAT(client.faults(), testing::IsEmpty());
  }
  world.reset();
  EXPECT_TRUE(liveElements().empty());
}

// GetSelection has one signature in slots 9 and 12; each pointer reaches
// its own: elements of a list, text ranges of a field.
TEST(UiaSlotInterfaces, GetSelectionOfSelectionAndTextDiffer) {
  ASSERT_TRUE(slotBuilt(slotSelection) && slotBuilt(slotText)) << "the selection (9) or text (12) group is missing";
  uiaRecordedEvents events;
  auto fixture = std::make_unique<slotFixture>();
  {
    // The arrays sit in an inner block so that their references are released before holding() is
    // expected to be 0.
    heldArray<uc::IRawElementProviderSimple> chosen;
    EXPECT_EQ(fixture->as<uc::ISelectionProvider>(fixture->world.list)->GetSelection(fixture->client.out(chosen)), S_OK);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.items[0].get(), fixture->world.item->slot(slotSimple));
    heldArray<uc::ITextRangeProvider> ranges;
    EXPECT_EQ(fixture->as<uc::ITextProvider>(fixture->world.field)->GetSelection(fixture->client.out(ranges)), S_OK);
    ASSERT_EQ(ranges.size(), 1u);
    // Asks the returned object what it is. An element answers this query with E_NOINTERFACE, as
    // the test before this one checks, so S_OK confirms a range.
    auto [hr, asRange] = fixture->client.query<uc::ITextRangeProvider>(ranges.items[0].get());
    EXPECT_EQ(hr, S_OK) << "a text range, not an element";
    EXPECT_EQ(fixture->text(ranges.items[0].get()), "world");
  }
  EXPECT_EQ(fixture->client.holding(), 0);
  EXPECT_THAT(fixture->client.faults(), testing::IsEmpty());
  fixture.reset();
  EXPECT_TRUE(liveElements().empty());
}

// The recorder takes the system's place as the events sink while it is
// installed, and gives it back after.
TEST(UiaSlotInterfaces, TheRecorderStandsInForTheSystemsSink) {
  // Stands in for a provider. The test uses nothing but its address, to see that the pointer given
  // to the sink is the one recorded.
  int provider = 0;
  {
    uiaRecordedEvents events;
    EXPECT_TRUE(uiaEvents().clientsListening());
    const int runtimeId[] = {3, 1, 0};
    uiaEvents().structureChanged(&provider, 0, runtimeId, 3);
    uiaEvents().automationEvent(&provider, 20005);
    // An ASSERT, as the lines below index both events. They are expected in the order they were
    // raised.
    ASSERT_EQ(events.rec.events.size(), 2u);
    EXPECT_EQ(events.rec.events[0].runtimeId, (std::vector<int>{3, 1, 0}));
    EXPECT_EQ(events.rec.events[1].provider, &provider);
    // The recorder listens from the start; clearing the flag shows that clientsListening() asks
    // the installed sink each time and does not keep an earlier answer.
    events.rec.listening = false;
    EXPECT_FALSE(uiaEvents().clientsListening());
  }
  EXPECT_FALSE(uiaEvents().clientsListening());  // the system's: nobody listens under Wine
}

}  // namespace slots_test
}  // namespace
}  // namespace zemi::windows
