// The provider's own interfaces: what every element is (slot 0), where it
// sits (slot 1), and, on the root, hit testing, focus (slot 2) and the
// hand-over of hosted web views' windows (slot 11).
#include "zemi/internal/windows/uia_provider.h"

#include "zemi/internal/windows/pure/uia_properties.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/uia_values.h"
#include "zemi/internal/windows/uia_tree.h"

#include <algorithm>

namespace zemi::windows {
namespace {

// The value is 0x02 and 0x20 together. With COM threading, UI Automation respects the apartment
// the provider lives in, which matters because the methods below read the tree and its elements
// without taking a lock.
constexpr int serverSideWithComThreading = 0x22;  // ProviderOptions_ServerSideProvider | _UseComThreading
constexpr platform::AccessActions takesFocus = 0x02;

// The indexes of slot 0's methods in its table, for forwarding.
constexpr int optionsMethod = 3, patternMethod = 4, propertyMethod = 5, hostMethod = 6;

// An element handed out as its slot-k pointer, with one reference.
void* handOut(uiaElement* e, int k) {
  // Null passes through, so a lookup that found nothing can be handed on directly. Otherwise the
  // reference belongs to the caller, who must release it.
  if (!e) return nullptr;
  addRefElement(e);
  return e->slot(k);
}

// The position is checked as a signed number: of three children the last is at 2, and a step of 1
// gives 3, past the end; the first with a step of -1 gives -1. Both mean no sibling, as do the
// root and an element its parent does not list.
uiaElement* sibling(uiaElement* e, int step) {
  if (e->root || !e->parent) return nullptr;
  const std::vector<uiaElement*>& kin = e->parent->children;
  auto it = std::find(kin.begin(), kin.end(), e);
  if (it == kin.end()) return nullptr;
  const auto at = (it - kin.begin()) + step;
  if (at < 0 || at >= static_cast<std::ptrdiff_t>(kin.size())) return nullptr;
  return kin[static_cast<size_t>(at)];
}

}  // namespace


// ---- IRawElementProviderSimple ------------------------------------------------------

HRESULT WINAPI uiaProviderOptions(uiaIface* self, int* out) {
  if (!out) return E_POINTER;
  // Whatever a hosted page answers here is final, E_NOTIMPL included, unlike in the two methods
  // that follow.
  if (auto [hr, handled] = pageCall(*uiaOf(self), optionsMethod, out); handled) return hr;
  *out = serverSideWithComThreading;
  return S_OK;
}

HRESULT WINAPI uiaPatternProvider(uiaIface* self, int patternId, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  // A page that answers E_NOTIMPL leaves the question to the element itself; other results are
  // final. The output is reset afterwards because the page may have written to it.
  if (auto [hr, handled] = pageCall(*e, patternMethod, patternId, out); handled && hr != E_NOTIMPL) return hr;
  *out = nullptr;
  const int slot = pure::patternSlotOf(patternId);
  // A pattern without a slot (a negative number) or one the element does not support is null with
  // S_OK, not an error.
  if (slot >= 0 && e->supports(slot)) *out = static_cast<IUnknown*>(handOut(e, slot));
  return S_OK;
}

HRESULT WINAPI uiaPropertyValue(uiaIface* self, int propertyId, VARIANT* out) {
  if (!out) return E_POINTER;
  // An out-parameter: what it held is not ours to free.
  out->vt = VT_EMPTY;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  if (auto [hr, handled] = pageCall(*e, propertyMethod, propertyId, out); handled && hr != E_NOTIMPL) return hr;
  // Anything in the variant by now came from the page before it answered E_NOTIMPL, so it has to
  // be freed here, unlike what the caller passed in.
  if (out->vt != VT_EMPTY) sys::VariantClear(out);
  // The root leaves the value empty, and UI Automation then turns to the window's host provider.
  if (!e->root) uiaNodes().property(*e, propertyId, out);
  return S_OK;
}

HRESULT WINAPI uiaHostProvider(uiaIface* self, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  // Null with success means that there is no host window to name, which is also the answer for an
  // ordinary element.
  if (e->dead) return S_OK;
  if (e->root) return sys::UiaHostProviderFromHwnd(e->tree->hwnd, out);
  if (auto [hr, handled] = pageCall(*e, hostMethod, out); handled) return hr;
  return S_OK;
}

// ---- IRawElementProviderFragment ----------------------------------------------------

HRESULT WINAPI uiaNavigate(uiaIface* self, int direction, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  uiaElement* to = nullptr;
  // The numbers are UI Automation's NavigateDirection: parent, next sibling, previous sibling,
  // first child, last child. The root gives no parent, since its place in the desktop's tree comes
  // from its window. Having nowhere to go is null with S_OK.
  switch (direction) {
    case 0: to = e->root ? nullptr : e->parent; break;
    case 1: to = sibling(e, 1); break;
    case 2: to = sibling(e, -1); break;
    case 3: to = e->children.empty() ? nullptr : e->children.front(); break;
    case 4: to = e->children.empty() ? nullptr : e->children.back(); break;
    default: break;
  }
  *out = handOut(to, slotFragment);
  return S_OK;
}

HRESULT WINAPI uiaRuntimeId(uiaIface* self, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  // The root's id is the window's; a hosted page's is the page's own.
  if (e->root || uiaPages().live(*e)) return S_OK;
  SAFEARRAY* a = sys::SafeArrayCreateVector(VT_I4, 0, 3);
  if (!a) return E_OUTOFMEMORY;
  const std::array<int, 3> id = runtimeId(*e);
  // SafeArrayPutElement copies the number but takes a non-const pointer, hence the cast. The
  // finished array is the caller's to destroy.
  for (LONG i = 0; i < 3; ++i) sys::SafeArrayPutElement(a, &i, const_cast<int*>(&id[static_cast<size_t>(i)]));
  *out = a;
  return S_OK;
}

HRESULT WINAPI uiaBoundingRectangle(uiaIface* self, uiaRect* out) {
  if (!out) return E_POINTER;
  *out = {};
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  if (e->root) return S_OK;  // the window's own rectangle applies
  const uiaRect r = screenRect(*e);
  setFloat(&out->left, r.left);
  setFloat(&out->top, r.top);
  setFloat(&out->width, r.width);
  setFloat(&out->height, r.height);
  return S_OK;
}

HRESULT WINAPI uiaEmbeddedFragmentRoots(uiaIface*, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The answer does not depend on the element, so a dead one gives it too. Pages in windows of
  // their own are handed over by uiaOverrideProvider.
  return S_OK;
}

HRESULT WINAPI uiaSetFocus(uiaIface* self) {
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  // A live page moves the focus itself, and the call ends before the SetFocus below could pull it
  // to the tree's window.
  if (!e->root && uiaPages().live(*e)) {
    uiaPages().moveFocus(*e);
    return S_OK;
  }
  // SetFocus sends its focus messages before it returns, so handlers run inside this call and
  // `dead`, checked above, has to be checked again. An element without the focus action still
  // succeeds, with the window focused and nothing sent to the content.
  sys::SetFocus(e->tree->hwnd);
  // Taking focus reaches the content, which may drop this node meanwhile.
  if (e->dead || e->root || !(e->n.Actions & takesFocus)) return S_OK;
  return uiaNodes().act(*e, platform::AccessActionKind::Focus);
}

HRESULT WINAPI uiaFragmentRoot(uiaIface* self, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  *out = handOut(e->tree->root, slotFragmentRoot);
  return S_OK;
}

// ---- IRawElementProviderFragmentRoot ------------------------------------------------

HRESULT WINAPI uiaElementFromPoint(uiaIface* self, double x, double y, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  *out = handOut(at(*e->tree, x, y), slotFragment);
  return S_OK;
}

HRESULT WINAPI uiaFocus(uiaIface* self, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  // The tree keeps the focus as an ID, which may match no node; the answer is then null with S_OK.
  const auto it = e->tree->nodes.find(e->tree->focus);
  if (it != e->tree->nodes.end()) *out = handOut(it->second, slotFragment);
  return S_OK;
}

// ---- IRawElementProviderHwndOverride ------------------------------------------------

HRESULT WINAPI uiaOverrideProvider(uiaIface* self, HWND hwnd, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uiaElement* e = uiaOf(self);
  if (e->dead) return uiaNotAvailable;
  *out = handOut(pageOfWindow(*e->tree, hwnd), slotSimple);
  return S_OK;
}

void uiaProviderTables(uiaTables& tables) {
  // Clients call by position, so each list must keep the order of its COM interface. uiaTable puts
  // IUnknown's three methods in front, which makes uiaProviderOptions 3 and uiaPropertyValue 5,
  // the numbers given to pageCall above; the two must change together. The arrays are static
  // because `tables` keeps just their addresses.
  static const auto simple = uiaTable<4>({uiaMethod(&uiaProviderOptions), uiaMethod(&uiaPatternProvider),
                                          uiaMethod(&uiaPropertyValue), uiaMethod(&uiaHostProvider)});
  static const auto fragment =
      uiaTable<6>({uiaMethod(&uiaNavigate), uiaMethod(&uiaRuntimeId), uiaMethod(&uiaBoundingRectangle),
                   uiaMethod(&uiaEmbeddedFragmentRoots), uiaMethod(&uiaSetFocus), uiaMethod(&uiaFragmentRoot)});
  static const auto fragmentRoot = uiaTable<2>({uiaMethod(&uiaElementFromPoint), uiaMethod(&uiaFocus)});
  static const auto hwndOverride = uiaTable<1>({uiaMethod(&uiaOverrideProvider)});
  tables[slotSimple] = simple.data();
  tables[slotFragment] = fragment.data();
  tables[slotFragmentRoot] = fragmentRoot.data();
  tables[slotHwndOverride] = hwndOverride.data();
}

}  // namespace zemi::windows
