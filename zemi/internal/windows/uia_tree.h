#pragma once
// The element tree behind a surface's window: made on the first
// WM_GETOBJECT, fed by the content's snapshots, torn down with the window.
// Each snapshot node keeps its element for as long as its ID appears in
// consecutive snapshots; the structure, focus and live-region events are
// raised only while some client listens.
//
// Thread rule: UI thread only.

#include "zemi/internal/windows/uia.h"

#include <functional>
#include <utility>

namespace zemi::windows {

// ---- the surface's side ---------------------------------------------------------

// The answer to WM_GETOBJECT: (result, handled). Unhandled for negative
// object ids other than UI Automation's and the client area's, and once the
// window has closed.
std::pair<LRESULT, bool> getObject(surface& s, WPARAM wParam, LPARAM lParam);
// On WM_DESTROY: disconnects every element and drops the tree.
void destroyAccess(surface& s);
// The root element, making the tree on first use; asks the content for a
// snapshot while the tree is empty.
uiaElement* accessRoot(surface& s);

// ---- inside the provider -----------------------------------------------------------

// Takes a new snapshot.
void update(uiaTree& t, const platform::AccessTree& tree);
// Disconnects every element, the root last, and empties the tree.
void closeTree(uiaTree& t);
// Marks the element dead, tells UI Automation when it can, and drops the
// tree's own reference.
void disconnect(uiaElement* e);

// The element at a screen point, the last in snapshot order; null for none.
uiaElement* at(uiaTree& t, double x, double y);
// The runtime id of a node's element: UiaAppendRuntimeId, the ID's low and
// high halves.
std::array<int, 3> runtimeId(const uiaElement& e);

// Forwards slot-0 method `method` (its index in the interface's table) to
// the provider of the web view an element hosts: (result, handled).
template <typename... A>
std::pair<HRESULT, bool> pageCall(uiaElement& e, int method, A... args);
// The element hosting the web view that owns a window; null for none.
uiaElement* pageOfWindow(uiaTree& t, HWND hwnd);

// ---- seams -----------------------------------------------------------------------

// Hosted web views, as far as the tree needs them. Until surfaces host web
// views, no element hosts a live one; tests put fakes here.
struct uiaPageHooks {
  // Whether the element's node carries a web view of this backend that is
  // open, composed, and hosted in the element's own surface.
  std::function<bool(const uiaElement&)> live;
  // That web view's automation provider, with a reference of the caller's;
  // null when it has none.
  std::function<IUnknown*(const uiaElement&)> provider;
  // Moves keyboard focus into that web view; false when it has no
  // controller.
  std::function<bool(const uiaElement&)> moveFocus;
  // The backend's web view environment, borrowed; null when none.
  std::function<IUnknown*(const uiaTree&)> environment;
};
uiaPageHooks& uiaPages();

// What the tree asks of the properties and actions group (uia_properties.h);
// tests put counters in their place.
struct uiaNodeHooks {
  // Fills an emptied VARIANT with property `id` of a non-root element.
  std::function<void(uiaElement& e, int id, VARIANT* out)> property;
  // Raises the change events between an element's previous node and its
  // current one.
  std::function<void(uiaElement& e, const platform::AccessNode& before)> notifyChanges;
  // Sends access action `kind` of the element to the content; its answer.
  std::function<HRESULT(uiaElement& e, platform::AccessActionKind kind)> act;
};
uiaNodeHooks& uiaNodes();

// ---- template definitions ------------------------------------------------------

template <typename... A>
std::pair<HRESULT, bool> pageCall(uiaElement& e, int method, A... args) {
  if (e.dead || !uiaPages().live(e)) return {0, false};
  IUnknown* page = uiaPages().provider(e);
  if (!page) return {0, false};
  void* simple = queryInterface(page, uiaSlotIIDs[slotSimple]);
  page->Release();
  if (!simple) return {0, false};
  using fn = HRESULT(WINAPI*)(void*, A...);
  auto call = reinterpret_cast<fn>((*static_cast<void* const* const*>(simple))[method]);
  const HRESULT hr = call(simple, args...);
  static_cast<IUnknown*>(simple)->Release();
  return {hr, true};
}

}  // namespace zemi::windows
