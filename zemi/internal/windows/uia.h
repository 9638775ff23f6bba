#pragma once
// The elements that UI Automation sees inside a native surface. The
// content describes what it draws as a flat snapshot of nodes; each node
// becomes one provider element that keeps its identity across snapshots.
//
// An element serves up to 17 interfaces. Each is one record of the
// element, (method table, owner), laid out at its start: the element's own
// address is its slot-0 pointer (IRawElementProviderSimple), the address of
// record k its slot-k pointer, and every method reaches the element through
// the record (`uiaOf`). Methods of different interfaces with the same
// signature (SetValue of slots 6 and 7, GetSelection of 9 and 12) stay
// apart this way, which multiple inheritance would merge.
//
// The methods of each group of slots live in a file of their own, which
// fills its slots' tables once (`initUIA`):
//   uia_provider.cpp   0 simple, 1 fragment, 2 fragment root, 11 window override
//   uia_patterns.cpp   3 invoke ... 10 scroll item
//   uia_text.cpp       12 text, and the text ranges
//   uia_grid.cpp       13 grid, 14 grid item, 15 table, 16 table item
//   uia_events.cpp     the events sink
//
// Thread rule: UI thread only; counts and tables are plain values.

#include "zemi/internal/platform/surface.h"

#include "zemi/internal/windows/com.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zemi::windows {

struct surface;
struct uiaElement;
struct uiaTree;

inline constexpr int uiaSlots = 17;

// The slots, by the interface each serves.
enum uiaSlot : int {
  slotSimple = 0,
  slotFragment = 1,
  slotFragmentRoot = 2,
  slotInvoke = 3,
  slotToggle = 4,
  slotSelectionItem = 5,
  slotRangeValue = 6,
  slotValue = 7,
  slotExpandCollapse = 8,
  slotSelection = 9,
  slotScrollItem = 10,
  slotHwndOverride = 11,
  slotText = 12,
  slotGrid = 13,
  slotGridItem = 14,
  slotTable = 15,
  slotTableItem = 16,
};

// The interface id of each slot.
extern const std::array<GUID, uiaSlots> uiaSlotIIDs;

inline constexpr HRESULT uiaNotAvailable = static_cast<HRESULT>(0x80040201);      // UIA_E_ELEMENTNOTAVAILABLE
inline constexpr HRESULT uiaNotEnabled = static_cast<HRESULT>(0x80040200);        // UIA_E_ELEMENTNOTENABLED
inline constexpr HRESULT uiaInvalidOperation = static_cast<HRESULT>(0x80131509);  // UIA_E_INVALIDOPERATION

// One interface pointer of an element.
struct uiaIface {
  const void* const* vtbl = nullptr;
  uiaElement* e = nullptr;
};

struct uiaElement {
  std::array<uiaIface, uiaSlots> ifaces;  // first: the element's address is its slot-0 pointer
  std::int32_t refs = 1;
  uiaTree* tree = nullptr;
  bool root = false;
  bool dead = false;  // disconnected: its methods answer uiaNotAvailable
  platform::AccessNode n;
  std::u32string textRunes;  // the text pattern's decoding of n.Value ...
  std::string runesOf;       // ... and the value it was decoded from
  uiaElement* parent = nullptr;
  std::vector<uiaElement*> children, oldChildren;
  std::uint64_t seen = 0;  // the tree's generation of the last snapshot that had the node

  // The interface pointer of slot k, without a reference.
  void* slot(int k) { return &ifaces[static_cast<size_t>(k)]; }
  // Whether the element serves slot k: its role, states and actions ask
  // for the interface, and the interface's group is built.
  bool supports(int k) const;
};

// The first half of supports: what the element's node (or being the root)
// asks for.
bool uiaServes(const uiaElement& e, int slot);

// The element of an interface pointer of any slot.
inline uiaElement* uiaOf(const void* iface) { return static_cast<const uiaIface*>(iface)->e; }

// A new element of the tree with one reference, its own, entered in
// liveElements.
uiaElement* newElement(uiaTree* tree, bool root = false);
// Counts one reference more or less; an element whose count reaches 0
// leaves liveElements and is freed. Answers the new count.
std::int32_t addRefElement(uiaElement* e);
std::int32_t releaseElement(uiaElement* e);
// Every element whose count is above 0.
const std::unordered_set<uiaElement*>& liveElements();

// The provider of one surface.
struct uiaTree {
  surface* s = nullptr;
  HWND hwnd = nullptr;  // the surface's window
  uiaElement* root = nullptr;
  std::unordered_map<std::uint64_t, uiaElement*> nodes;  // by node ID, this snapshot
  std::vector<uiaElement*> order;                        // in the snapshot's node order
  std::uint64_t focus = 0;
  bool quiet = false;  // the provider itself asked for the snapshot: no events
  std::string announced, alerted;
  std::vector<uiaElement*> spareOrder;
  std::vector<platform::AccessNode> prev;
  std::vector<bool> fresh;
  std::vector<platform::AccessNode> withAnnouncer;
  platform::AccessTree announcerTree;
  std::vector<uiaElement*> added, removed;
  // Where requests to the content go in place of the surface, for tests
  // that have no surface; empty, they go to the surface (uiaSend).
  std::function<bool(const platform::SurfaceEvent&)> send;
  // Counts the snapshots: an element whose `seen` falls behind lost its
  // node. A node whose ID an earlier node of the same snapshot has gets an
  // element of its own outside `nodes`, which the next snapshot drops.
  std::uint64_t generation = 0;
};

// Hands a request (tree wanted, access action) to the content, at once: the
// content may give a new snapshot before this returns. The handler's answer;
// false without a surface.
bool uiaSend(uiaTree& tree, const platform::SurfaceEvent& request);

// The layout of UiaRect: screen pixels.
struct uiaRect {
  double left = 0, top = 0, width = 0, height = 0;
};
static_assert(sizeof(uiaRect) == 32);
// The node's bounds on the screen: device-independent units of the
// surface's client area, scaled by its top-level window's DPI and moved to
// its origin.
uiaRect screenRect(const uiaElement& e);

// ---- events ----------------------------------------------------------------

// Where the provider's events go: by default uiautomationcore.dll; tests
// put a recorder in its place (under Wine the structure event aborts the
// process and nobody ever listens). Failures of the raise calls are of no
// use to anyone and are ignored.
struct uiaEventSink {
  std::function<bool()> clientsListening;
  std::function<void(void* simple, int eventId)> automationEvent;
  std::function<void(void* simple, int propertyId, const VARIANT& before, const VARIANT& after)> propertyChanged;
  std::function<void(void* simple, int changeType, const int* runtimeId, int length)> structureChanged;
};
uiaEventSink& uiaEvents();

// ---- method tables ---------------------------------------------------------

// IUnknown of every slot, acting on the element.
HRESULT WINAPI uiaQueryInterface(uiaIface* self, const GUID& iid, void** out);
ULONG WINAPI uiaAddRef(uiaIface* self);
ULONG WINAPI uiaRelease(uiaIface* self);

// A slot's table: the three of IUnknown, then the methods in slot order.
template <size_t N>
std::array<const void*, N + 3> uiaTable(const std::array<const void*, N>& methods) {
  std::array<const void*, N + 3> t{};
  t[0] = reinterpret_cast<const void*>(&uiaQueryInterface);
  t[1] = reinterpret_cast<const void*>(&uiaAddRef);
  t[2] = reinterpret_cast<const void*>(&uiaRelease);
  for (size_t i = 0; i < N; ++i) t[i + 3] = methods[i];
  return t;
}
template <typename Fn>
const void* uiaMethod(Fn fn) {
  return reinterpret_cast<const void*>(fn);
}

using uiaTables = std::array<const void* const*, uiaSlots>;
// Each group fills the tables of its slots; a slot left null is served by
// no element.
void uiaProviderTables(uiaTables& tables);
void uiaPatternTables(uiaTables& tables);
void uiaTextTables(uiaTables& tables);
void uiaGridTables(uiaTables& tables);
// Every slot's table, built once.
const uiaTables& initUIA();

// ---- values handed to UI Automation ------------------------------------------

// elementArray and bstr: uia_values.h.
// Stores x through an out-pointer of a method that answers a double.
inline void setFloat(double* out, double x) { *out = x; }

}  // namespace zemi::windows
