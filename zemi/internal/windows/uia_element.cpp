/*
 * Decides which interfaces an element offers and manages its lifetime. A client's request enters
 * through uiaQueryInterface, which matches the interface id to a slot, asks supports whether the
 * slot's table is built and the node calls for it, and counts a reference on the element. All
 * slots share that one count, so a reference taken through one interface pointer may be released
 * through another. The set of live elements follows the count: newElement enters an element, and
 * the release that reaches 0 removes and frees it.
 */
#include "zemi/internal/windows/uia.h"

#include "zemi/internal/windows/pure/uia_grid.h"

#include <initializer_list>
#include <mutex>

namespace zemi::windows {

// The index is the slot number, so the order must match uiaSlot: a swapped pair would hand a
// client a method table of the wrong interface.
const std::array<GUID, uiaSlots> uiaSlotIIDs = {
    guid("D6DD68D1-86FD-4332-8666-9ABEDEA2D24C"),  // IRawElementProviderSimple
    guid("F7063DA8-8359-439C-9297-BBC5299A7D87"),  // IRawElementProviderFragment
    guid("620CE2A5-AB8F-40A9-86CB-DE3C75599B58"),  // IRawElementProviderFragmentRoot
    guid("54FCB24B-E18E-47A2-B4D3-ECCBE77599A2"),  // IInvokeProvider
    guid("56D00BD0-C4F4-433C-A836-1A52A57E0892"),  // IToggleProvider
    guid("2ACAD808-B2D4-452D-A407-91FF1AD167B2"),  // ISelectionItemProvider
    guid("36DC7AEF-33E6-4691-AFE1-2BE7274B3D33"),  // IRangeValueProvider
    guid("C7935180-6FB3-4201-B174-7DF73ADBF64A"),  // IValueProvider
    guid("D847D3A5-CAB0-4A98-8C32-ECB45C59AD24"),  // IExpandCollapseProvider
    guid("FB8B03AF-3BDF-48D4-BD36-1A65793BE168"),  // ISelectionProvider
    guid("2360C714-4BF1-4B26-BA65-9B21316127EB"),  // IScrollItemProvider
    guid("1D5DF27C-8947-4425-B8D9-79787BB460B8"),  // IRawElementProviderHwndOverride
    guid("3589C92C-63F3-4367-99BB-ADA653B77CF2"),  // ITextProvider
    guid("B17D6187-0907-464B-A168-0EF17A1572B1"),  // IGridProvider
    guid("D02541F1-FB81-4D64-AE32-F520F8A6DBD1"),  // IGridItemProvider
    guid("9C860395-97B3-490A-B52A-858CC22AF166"),  // ITableProvider
    guid("B9734FA6-771F-4D78-9C90-2517999349CD"),  // ITableItemProvider
};

namespace {

// Allocated once and never freed, so elements released during static destruction at exit still
// find the set.
std::unordered_set<uiaElement*>& live() {
  static auto* elements = new std::unordered_set<uiaElement*>;
  return *elements;
}

using platform::AccessRole;

bool roleIn(AccessRole role, std::initializer_list<int> roles) {
  for (int r : roles) {
    if (static_cast<int>(role) == r) return true;
  }
  return false;
}

constexpr platform::AccessStates selectable = 0x200, password = 0x80;
constexpr platform::AccessActions defaultAction = 0x01, scrollIntoView = 0x20;

bool nodeServes(const uiaElement& e, int slot) {
  const platform::AccessNode& n = e.n;
  const AccessRole role = n.Role;
  switch (slot) {
    case slotSimple:
    case slotFragment:
      return true;
    // Each role excluded here gets toggle, selection item or expand/collapse below instead, so a
    // check box with action 0x01 serves slot 4 and not slot 3.
    case slotInvoke:
      return !roleIn(role, {4, 5, 6, 16, 18, 28, 31, 33}) && (n.Actions & defaultAction);
    case slotToggle:
      return roleIn(role, {4, 6, 31, 41, 42});
    case slotSelectionItem:
      return roleIn(role, {5, 18, 26}) || (roleIn(role, {22, 23, 24, 27, 49}) && (n.States & selectable));
    case slotRangeValue:
      return platform::Ranged(role);
    // A ranged role serves this slot beside slot 6 only when it has a value text: a slider with
    // "50 %" serves both.
    case slotValue:
      return roleIn(role, {9, 16, 32, 36}) || (platform::Ranged(role) && !n.Value.empty());
    case slotExpandCollapse:
      return roleIn(role, {16, 26, 28, 32, 33}) || n.HasPopup != platform::AccessPopup::None;
    case slotSelection:
      return roleIn(role, {11, 21, 25, 53, 54}) && (n.States & selectable);
    case slotScrollItem:
      return (n.Actions & scrollIntoView) != 0;
    case slotText:
      return role == AccessRole::TextField && !(n.States & password);
    case slotGrid:
    case slotTable:
      return platform::Tabular(role);
    // Depends on the ancestors as well as the node, so the parent links must be set before asking.
    case slotGridItem:
    case slotTableItem:
      return roleIn(role, {23, 24, 49}) && pure::containingGrid(&e) != nullptr;
    default:
      return false;  // the root's own slots
  }
}

}  // namespace

bool uiaServes(const uiaElement& e, int slot) {
  if (e.root) {
    return slot == slotSimple || slot == slotFragment || slot == slotFragmentRoot || slot == slotHwndOverride;
  }
  return nodeServes(e, slot);
}

// The range check comes first because k indexes the table array.
bool uiaElement::supports(int k) const {
  if (k < 0 || k >= uiaSlots || !initUIA()[static_cast<size_t>(k)]) return false;
  return uiaServes(*this, k);
}

// The first call fills the tables. The group functions must not call back into initUIA, since
// re-entering a static's initialization is undefined.
const uiaTables& initUIA() {
  static const uiaTables tables = [] {
    uiaTables t{};
    uiaProviderTables(t);
    uiaPatternTables(t);
    uiaTextTables(t);
    uiaGridTables(t);
    return t;
  }();
  return tables;
}

uiaElement* newElement(uiaTree* tree, bool root) {
  const uiaTables& tables = initUIA();
  auto* e = new uiaElement;
  // A slot whose group left no table keeps a null vtbl here; supports refuses it, so no client
  // gets that pointer from a query.
  for (size_t k = 0; k < uiaSlots; ++k) e->ifaces[k] = {tables[k], e};
  e->tree = tree;
  e->root = root;
  live().insert(e);
  return e;
}

std::int32_t addRefElement(uiaElement* e) { return ++e->refs; }

// Pointers to the element in its tree, parent or children are not cleared here, so whoever gives
// up the last reference must have dropped them. The count is returned from a local because e may
// be gone.
std::int32_t releaseElement(uiaElement* e) {
  std::int32_t left = --e->refs;
  if (left == 0) {
    live().erase(e);
    delete e;
  }
  return left;
}

const std::unordered_set<uiaElement*>& liveElements() { return live(); }

HRESULT WINAPI uiaQueryInterface(uiaIface* self, const GUID& iid, void** out) {
  uiaElement* e = self->e;
  *out = nullptr;
  // The same pointer whichever slot was asked, as COM requires for comparing identities.
  if (sameGUID(iid, iidIUnknown)) {
    *out = e->slot(slotSimple);
  } else {
    for (int k = 0; k < uiaSlots; ++k) {
      if (sameGUID(iid, uiaSlotIIDs[static_cast<size_t>(k)]) && e->supports(k)) *out = e->slot(k);
    }
  }
  if (!*out) return E_NOINTERFACE;
  addRefElement(e);
  return S_OK;
}

ULONG WINAPI uiaAddRef(uiaIface* self) { return static_cast<ULONG>(addRefElement(self->e)); }

ULONG WINAPI uiaRelease(uiaIface* self) { return static_cast<ULONG>(releaseElement(self->e)); }


}  // namespace zemi::windows
