/*
 * Keeps a tree of UI Automation elements in step with the accessibility snapshots of a surface's
 * content. A WM_GETOBJECT enters through getObject; accessRoot makes the tree and, while it is
 * empty, asks the content for a snapshot. update then matches nodes to elements by ID, links
 * parents and children, raises events from the differences and last disconnects the elements whose
 * nodes are gone. The tree lends its own buffers to these steps, so their order matters. Clients
 * may hold an element after the tree has let go of it; it is then marked dead.
 */
#include "zemi/internal/windows/uia_tree.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/pure/uia_children.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/uia_properties.h"
#include "zemi/internal/windows/uia_values.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/window.h"

namespace zemi::windows {
namespace {

constexpr std::int32_t rootObjectId = -25;  // UiaRootObjectId
constexpr int appendRuntimeId = 3;          // UiaAppendRuntimeId
constexpr int focusChangedEvent = 20005, liveRegionChangedEvent = 20024;
constexpr int childAdded = 0, childRemoved = 1, childrenInvalidated = 2;
// The announcers share the ID table with the content's nodes and come after them in the list. A
// content node with one of these IDs would keep the table entry and receive the live-region event
// in the announcer's place.
constexpr std::uint64_t politeAnnouncer = platform::kAnnouncerPoliteID;
constexpr std::uint64_t assertiveAnnouncer = platform::kAnnouncerAssertiveID;
constexpr GUID iidEnvironment4 = guid("20944379-6DCF-41D6-A0A0-ABC0FC50DE0D");
// Index in the function table of the interface iidEnvironment4 names, counted from 0 with
// IUnknown's three methods first. pageOfWindow calls through it without a typed interface, so the
// two constants must agree.
constexpr int getAutomationProviderForWindow = 11;

// Empty texts at the front add no space: {"", "A"} gives "A", {"A", "B"} gives "A B". Nothing but
// empty texts gives an empty string, which withAnnouncers takes as nothing to say.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

platform::AccessNode announcer(std::uint64_t id, const std::string& text) {
  platform::AccessNode n;
  n.ID = id;
  n.Parent = -1;
  n.Role = static_cast<platform::AccessRole>(1);
  n.Label = text;
  n.Bounds = {0, 0, 1, 1};
  return n;
}

// The snapshot with the announcer nodes after the content's, when there is
// something to announce; else the snapshot itself.
const platform::AccessTree& withAnnouncers(uiaTree& t, const platform::AccessTree& given) {
  // The joined text stays in the tree after its snapshot. Later snapshots without announcements
  // therefore still carry the announcer node with the last text, and its element survives instead
  // of leaving and coming back.
  if (!given.Announcements.empty()) t.announced = joined(given.Announcements);
  if (!given.Alerts.empty()) t.alerted = joined(given.Alerts);
  if (t.announced.empty() && t.alerted.empty()) return given;
  t.withAnnouncer.assign(given.Nodes.begin(), given.Nodes.end());
  if (!t.announced.empty()) t.withAnnouncer.push_back(announcer(politeAnnouncer, t.announced));
  if (!t.alerted.empty()) t.withAnnouncer.push_back(announcer(assertiveAnnouncer, t.alerted));
  // A swap and not a copy: both vectors keep their storage for the next snapshot. The returned
  // tree lives in t, and update empties it at its end.
  t.announcerTree.Nodes.swap(t.withAnnouncer);
  t.announcerTree.Focus = given.Focus;
  t.announcerTree.Announcements = given.Announcements;
  t.announcerTree.Alerts = given.Alerts;
  t.announcerTree.Selected.clear();
  return t.announcerTree;
}

// e is the element the event is raised on, of the one whose runtime id goes with it. They differ
// for a removed child: the parent speaks and the child is named. The root goes without an id, as
// its id is the window's.
void raiseStructure(uiaElement* e, int change, const uiaElement* of) {
  if (of->root) {
    uiaEvents().structureChanged(e->slot(slotSimple), change, nullptr, 0);
    return;
  }
  const std::array<int, 3> id = runtimeId(*of);
  uiaEvents().structureChanged(e->slot(slotSimple), change, id.data(), static_cast<int>(id.size()));
}

// At most one structure event for a parent whose children changed.
void structureEvent(uiaTree& t, uiaElement* parent) {
  pure::childChanges(parent->oldChildren, parent->children, t.added, t.removed);
  // Two or more changes under one parent become a single invalidation: children {2, 3} turning
  // into {2, 3, 5, 6} raises one event on the parent, not two additions.
  if (t.added.size() + t.removed.size() >= 2) {
    raiseStructure(parent, childrenInvalidated, parent);
  } else if (t.added.size() == 1) {
    raiseStructure(t.added[0], childAdded, t.added[0]);
  } else if (t.removed.size() == 1) {
    raiseStructure(parent, childRemoved, t.removed[0]);
  }
  t.added.clear();
  t.removed.clear();
}

uiaElement* nodeElement(const uiaTree& t, std::uint64_t id) {
  auto it = t.nodes.find(id);
  return it == t.nodes.end() ? nullptr : it->second;
}

// The client origin in screen pixels and the pixels per unit.
struct screenFrame {
  double x = 0, y = 0, scale = 1;
};
// Node bounds are in units relative to the client area. The scale comes from the DPI of the
// surface's window, or of the tree's own window when it has no surface: 96 gives 1, 144 gives 1.5.
screenFrame frameOf(const uiaTree& t) {
  POINT origin{0, 0};
  sys::ClientToScreen(t.hwnd, &origin);
  const HWND top = t.s ? t.s->w.hwnd : t.hwnd;
  return {static_cast<double>(origin.x), static_cast<double>(origin.y), dpiOf(top) / 96.0};
}
// With scale 1.5 and the origin at (100, 50), the box {10, 10, 100, 50} becomes left 115, top 65,
// width 150, height 75. The origin moves the corner and leaves the size alone.
uiaRect rectIn(const screenFrame& f, const platform::RectF& b) {
  return {b.X * f.scale + f.x, b.Y * f.scale + f.y, b.W * f.scale, b.H * f.scale};
}

void* const* vtblOf(void* p) { return *static_cast<void* const* const*>(p); }

}  // namespace

// ---- seams --------------------------------------------------------------------

namespace {

// The backend's own hosted web view that the element's node carries, when it
// is open, composed and hosted in the element's surface.
window* liveHostedView(const uiaElement& e) {
  auto* view = dynamic_cast<window*>(e.n.WebView.get());
  if (!view || view->closed || !view->comp || !e.tree) return nullptr;
  // The shared pointer keeps the host alive while its surface is compared. A view hosted in
  // another surface does not count as this element's.
  const std::shared_ptr<window> host = view->openHost();
  return host && host->surface.get() == e.tree->s ? view : nullptr;
}

}  // namespace

uiaPageHooks& uiaPages() {
  // Allocated once and not deleted, so no destructor runs at exit while something may still call a
  // hook. Callers get a reference, which lets tests assign over single hooks.
  static auto* hooks = new uiaPageHooks{
      [](const uiaElement& e) { return liveHostedView(e) != nullptr; },
      [](const uiaElement& e) -> IUnknown* {
        window* view = liveHostedView(e);
        IUnknown* provider = view ? view->automationProvider() : nullptr;
        addRef(provider);  // the caller's
        return provider;
      },
      [](const uiaElement& e) {
        window* view = liveHostedView(e);
        if (!view || !view->controller) return false;
        view->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return true;
      },
      [](const uiaTree& t) -> IUnknown* { return t.s ? reinterpret_cast<IUnknown*>(t.s->w.b.env) : nullptr; },
  };
  return *hooks;
}

uiaNodeHooks& uiaNodes() {
  static auto* hooks = new uiaNodeHooks{
      [](uiaElement& e, int id, VARIANT* out) { property(e, id, out); },
      [](uiaElement& e, const platform::AccessNode& before) { notifyChanges(e, before); },
      [](uiaElement& e, platform::AccessActionKind kind) { return act(e, kind); },
  };
  return *hooks;
}

// ---- the surface's side ---------------------------------------------------------

std::pair<LRESULT, bool> getObject(surface& s, WPARAM wParam, LPARAM lParam) {
  // The object id is a signed 32-bit number that may arrive without its sign extended: 0xFFFFFFE7
  // has to read as -25.
  const auto objectId = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam));
  if (objectId < 0 && objectId != rootObjectId && objectId != OBJID_CLIENT) return {0, false};
  // Tested before accessRoot, which would otherwise make a tree for a window that is already
  // closed.
  if (s.w.closed) return {0, false};
  uiaElement* root = accessRoot(s);
  if (!root) return {0, false};
  return {sys::UiaReturnRawElementProvider(s.hwnd, wParam, lParam, root->slot(slotSimple)), true};
}

uiaElement* accessRoot(surface& s) {
  initUIA();
  if (!s.access) {
    auto t = std::make_unique<uiaTree>();
    t->s = &s;
    t->hwnd = s.hwnd;
    t->root = newElement(t.get(), true);
    s.access = std::move(t);
  }
  uiaTree* t = s.access.get();
  if (t->order.empty()) {
    // The content may answer within send, which runs update at once. quiet keeps that first
    // snapshot from raising events: the client is still waiting for the root and knows no earlier
    // state.
    t->quiet = true;
    platform::SurfaceEvent wanted;
    wanted.Kind = platform::SurfaceEventKind::AccessibilityWanted;
    s.send(wanted);
    // The content may have closed the window meanwhile.
    if (s.access.get() != t) return nullptr;
    t->quiet = false;
  }
  return t->root;
}

// Walks order and not the ID table, because an element made for a repeated ID is listed in order
// alone. The root goes last, and its pointer is cleared before the tree is reset.
void closeTree(uiaTree& t) {
  for (uiaElement* e : t.order) disconnect(e);
  if (t.root) disconnect(t.root);
  t.root = nullptr;
  t = uiaTree{};
}

void destroyAccess(surface& s) {
  if (!s.access) return;
  // The tree leaves the surface first, so whatever the calls below bring about finds no tree on
  // it. The null provider tells UI Automation to drop what it keeps for this window.
  std::unique_ptr<uiaTree> t = std::move(s.access);
  sys::UiaReturnRawElementProvider(s.hwnd, 0, 0, nullptr);
  closeTree(*t);
}

// ---- the tree ----------------------------------------------------------------------

void disconnect(uiaElement* e) {
  // The tree owns one reference to an element. Without this test a second call would release it
  // twice.
  if (e->dead) return;
  e->dead = true;
  // A dead element reaches nothing: what it pointed at may go first.
  e->parent = nullptr;
  e->tree = nullptr;
  e->children.clear();
  e->oldChildren.clear();
  if (sys::UiaDisconnectProvider.exists()) sys::UiaDisconnectProvider(e->slot(slotSimple));
  releaseElement(e);
}

// The ID (5 << 32) | 7 gives {3, 7, 5}. The leading constant tells UI Automation to put the
// window's own id in front, so node IDs need to be unique within one window only.
std::array<int, 3> runtimeId(const uiaElement& e) {
  return {appendRuntimeId, static_cast<int>(static_cast<std::uint32_t>(e.n.ID)),
          static_cast<int>(static_cast<std::uint32_t>(e.n.ID >> 32))};
}

// Runs in a fixed order: match nodes to elements, link them, raise structure and property events,
// disconnect what is gone, then raise focus and live-region events. The event steps still read the
// child lists and IDs of elements about to go, so disconnecting cannot move ahead of them.
void update(uiaTree& t, const platform::AccessTree& given) {
  const platform::AccessTree& tree = withAnnouncers(t, given);
  const std::vector<platform::AccessNode>& nodes = tree.Nodes;
  const size_t count = nodes.size();
  const bool listening = !t.quiet && uiaEvents().clientsListening();

  // One table by ID serves both snapshots: an element is found there, and
  // marked as seen in this one; the previous order then tells which lost
  // their nodes.
  const std::uint64_t generation = ++t.generation;
  t.nodes.reserve(count);
  // Built in the spare buffer while t.order still holds the previous snapshot.
  std::vector<uiaElement*>& order = t.spareOrder;
  order.assign(count, nullptr);
  if (listening) {
    t.prev.resize(count);
    t.fresh.assign(count, false);
  }
  // The previous child lists matter only to the comparison.
  auto restart = [listening](uiaElement* e) {
    if (listening) e->oldChildren.swap(e->children);
    e->children.clear();
  };
  uiaElement* root = t.root;
  restart(root);
  size_t kept = 0;  // elements of the previous snapshot seen again
  bool parentsAfter = false;  // some node comes before its parent

  for (size_t i = 0; i < count; ++i) {
    const platform::AccessNode& node = nodes[i];
    const auto slot = t.nodes.try_emplace(node.ID, nullptr).first;
    uiaElement* e = slot->second;
    const bool repeat = e && e->seen == generation;  // the first node keeps the ID
    if (e && !repeat) {
      restart(e);
      ++kept;
      // Moves the previous node out without copying it. e->n is left with a default node, so the
      // comparison below normally fails and the new node is written.
      if (listening) std::swap(t.prev[i], e->n);
    } else {
      e = newElement(&t);
      if (listening) t.fresh[i] = true;
      // A repeat stays out of the table. It is reachable through order and the child lists, and
      // the next snapshot drops it.
      if (!repeat) slot->second = e;
    }
    e->seen = generation;
    // Most nodes come again unchanged; reading is cheaper than writing.
    if (!(e->n == node)) e->n = node;
    order[i] = e;
    // Parents listed before their children, the usual case, are linked in
    // the same pass.
    const std::int64_t p = platform::ParentOf(nodes, i);
    // The parent's element does not exist yet. From here on linking in this pass stops, since the
    // second pass rebuilds every child list.
    if (p >= static_cast<std::int64_t>(i)) {
      parentsAfter = true;
    } else if (!parentsAfter) {
      e->parent = p >= 0 ? order[static_cast<size_t>(p)] : root;
      e->parent->children.push_back(e);
    }
  }
  if (parentsAfter) {
    // Children follow list order whatever the order of parents: link all again.
    root->children.clear();
    for (uiaElement* e : order) e->children.clear();
    for (size_t i = 0; i < count; ++i) {
      const std::int64_t p = platform::ParentOf(nodes, i);
      uiaElement* parent = p >= 0 ? order[static_cast<size_t>(p)] : root;
      order[i]->parent = parent;
      parent->children.push_back(order[i]);
    }
  }
  // order is a reference to spareOrder, so after the swap that name means the previous list; the
  // new one is t.order.
  t.order.swap(t.spareOrder);

  if (listening) {
    structureEvent(t, root);
    for (size_t i = 0; i < count; ++i) {
      // New elements are skipped, so a subtree that arrives whole is reported once, by the parent
      // of its topmost node.
      if (!t.fresh[i]) structureEvent(t, t.order[i]);
    }
    for (size_t i = 0; i < count; ++i) {
      if (!t.fresh[i]) uiaNodes().notifyChanges(*t.order[i], t.prev[i]);
    }
    t.prev.clear();
    // These lists may still point at elements that are disconnected and released just below.
    root->oldChildren.clear();
    for (uiaElement* e : t.order) e->oldChildren.clear();
  }

  // Elements of the previous snapshot that this one did not see: their
  // nodes are gone (and a repeat's element lives one snapshot).
  for (size_t i = 0; kept < t.spareOrder.size() && i < t.spareOrder.size(); ++i) {
    uiaElement* e = t.spareOrder[i];
    if (e->seen == generation) continue;
    // For a repeat the entry belongs to the first element with that ID and has to stay.
    if (auto it = t.nodes.find(e->n.ID); it != t.nodes.end() && it->second == e) t.nodes.erase(it);
    disconnect(e);
  }
  t.spareOrder.clear();

  if (tree.Focus != t.focus) {
    // Stored even when no element has this ID or nobody listens. A node that turns up later under
    // the same focus ID therefore raises no focus event.
    t.focus = tree.Focus;
    uiaElement* focused = nodeElement(t, t.focus);
    if (focused && listening) {
      uiaEvents().automationEvent(focused->slot(slotSimple), focusChangedEvent);
      sys::NotifyWinEvent(EVENT_OBJECT_FOCUS, t.hwnd, OBJID_CLIENT, CHILDID_SELF);
    }
  }
  if (listening) {
    uiaElement* polite = nodeElement(t, politeAnnouncer);
    // Depends on this snapshot's own announcements, not on the kept text, so the same words given
    // again are announced again.
    if (polite && !given.Announcements.empty()) uiaEvents().automationEvent(polite->slot(slotSimple), liveRegionChangedEvent);
    uiaElement* assertive = nodeElement(t, assertiveAnnouncer);
    if (assertive && !given.Alerts.empty()) uiaEvents().automationEvent(assertive->slot(slotSimple), liveRegionChangedEvent);
  }
  t.withAnnouncer.clear();
  t.announcerTree.Nodes.clear();
  t.announcerTree.Announcements.clear();
  t.announcerTree.Alerts.clear();
}

// ---- geometry ------------------------------------------------------------------------

uiaRect screenRect(const uiaElement& e) { return rectIn(frameOf(*e.tree), e.n.Bounds); }

uiaElement* at(uiaTree& t, double x, double y) {
  const screenFrame f = frameOf(t);
  // Later nodes win where boxes overlap. Left and top edges belong to a box, right and bottom
  // edges do not, so boxes side by side share no point.
  for (auto it = t.order.rbegin(); it != t.order.rend(); ++it) {
    const uiaRect r = rectIn(f, (*it)->n.Bounds);
    if (x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height) return *it;
  }
  return nullptr;
}

// ---- hosted web views ------------------------------------------------------------------

uiaElement* pageOfWindow(uiaTree& t, HWND hwnd) {
  IUnknown* env = uiaPages().environment(t);
  if (!env) return nullptr;
  void* env4 = queryInterface(env, iidEnvironment4);
  if (!env4) return nullptr;
  IUnknown* provider = nullptr;
  using fn = HRESULT(WINAPI*)(void*, HWND, IUnknown**);
  const HRESULT hr = reinterpret_cast<fn>(vtblOf(env4)[getAutomationProviderForWindow])(env4, hwnd, &provider);
  static_cast<IUnknown*>(env4)->Release();
  if (failed(hr) || !provider) {
    if (provider) provider->Release();
    return nullptr;
  }
  void* wanted = queryInterface(provider, iidIUnknown);
  provider->Release();
  if (!wanted) return nullptr;
  uiaElement* found = nullptr;
  for (uiaElement* e : t.order) {
    if (!uiaPages().live(*e)) continue;
    IUnknown* page = uiaPages().provider(*e);
    if (!page) continue;
    void* identity = queryInterface(page, iidIUnknown);
    page->Release();
    // Only the address is compared afterwards, and the object behind wanted is still held by its
    // own reference.
    if (identity) static_cast<IUnknown*>(identity)->Release();
    if (identity == wanted) {
      found = e;
      break;
    }
  }
  static_cast<IUnknown*>(wanted)->Release();
  return found;
}

}  // namespace zemi::windows
