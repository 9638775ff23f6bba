// The element tree behind a real surface window: WM_GETOBJECT as the
// system sends it, a UI Automation client's first request from another
// thread, snapshots turned into elements and the events a listening client
// would get (through a recording sink, since the system's structure event
// cannot run here), the provider's navigation, geometry and focus, hosted
// pages behind their seam, and every element freed at the end.
#include "zemi/internal/windows/uia_tree.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/fake_com_test.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/uia_provider.h"
#include "zemi/internal/windows/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zemi::windows {
namespace {

using platform::AccessNode;
using platform::AccessRole;
using platform::SurfaceEventKind;

// Client-side calls, declared from the functions table.
constinit procedure<HRESULT(WINAPI*)(HWND, void**)> treeNodeFromHandle{dll::uiautomationcore, "UiaNodeFromHandle"};
constinit procedure<BOOL(WINAPI*)(void*)> treeNodeRelease{dll::uiautomationcore, "UiaNodeRelease"};
// A second binding of the function that tests replace in sys, so that the recorder can pass a call
// on to the system without reaching itself again.
constinit procedure<LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, void*)> treeRealReturn{dll::uiautomationcore,
                                                                                   "UiaReturnRawElementProvider"};

std::vector<std::int32_t> treeObjectIds;  // object ids answered through UI Automation
// Calls with a null element are passed on but not recorded: the teardown in destroyAccess makes
// one, and it answers no request.
LRESULT WINAPI treeRecordReturn(HWND hwnd, WPARAM wParam, LPARAM lParam, void* el) {
  if (el) treeObjectIds.push_back(static_cast<std::int32_t>(lParam));
  return treeRealReturn(hwnd, wParam, lParam, el);
}
// Without a client to take the answer, the system's would hold the root
// for good.
LRESULT WINAPI treeRecordOnly(HWND, WPARAM, LPARAM lParam, void* el) {
  if (el) treeObjectIds.push_back(static_cast<std::int32_t>(lParam));
  // Any value but 0 would do here; it lets a test tell a handled WM_GETOBJECT from one that went
  // unanswered.
  return 1;
}

// The four arguments of NotifyWinEvent, in its order.
struct treeWinEvent {
  DWORD event;
  HWND hwnd;
  LONG object, child;
};
std::vector<treeWinEvent> treeWinEvents;
void WINAPI treeRecordWinEvent(DWORD event, HWND hwnd, LONG object, LONG child) {
  treeWinEvents.push_back({event, hwnd, object, child});
}

// What a listening client would have been told.
struct treeEvent {
  std::string what;  // "added", "removed", "invalidated", "focus", "live"
  std::uint64_t on;  // the node ID of the element raised on; 0 for the root
  std::vector<int> id;
  bool operator==(const treeEvent&) const = default;
};
// Lets a failed comparison print the events themselves; without it the test library would show raw
// bytes.
std::ostream& operator<<(std::ostream& os, const treeEvent& e) {
  os << e.what << " on " << e.on << " [";
  for (int v : e.id) os << v << ' ';
  return os << ']';
}

// The content: answers the tree-wanted request with `onWanted`.
class treeContent : public ::testing::fakebackend::RecordingWindowHandler {
 public:
  std::function<void()> onWanted;
  // The event is recorded first, then onWanted runs inside the same call. A snapshot given there
  // reaches the tree while accessRoot is still waiting for send to return.
  bool SurfaceEvent(const platform::SurfaceEvent& e) override {
    RecordingWindowHandler::SurfaceEvent(e);
    if (e.Kind == SurfaceEventKind::AccessibilityWanted && onWanted) onWanted();
    return true;
  }
  int count(SurfaceEventKind kind) const {
    int n = 0;
    for (const auto& e : surface_events) n += e.Kind == kind;
    return n;
  }
};

// parent is a position in the snapshot's list, not an ID: treeNode(2, 0) is a child of whichever
// node comes first. The default of -1 makes a top-level node.
AccessNode treeNode(std::uint64_t id, std::int64_t parent = -1, platform::RectF bounds = {}) {
  AccessNode n;
  n.ID = id;
  n.Parent = parent;
  n.Bounds = bounds;
  return n;
}

// Opens a real window with a surface and swaps the event sink for one that records. The sink and
// the hooks are shared by the whole process, so each test gets copies of them saved before it and
// put back after it.
class UiaTree : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = uiaEvents();
    // Reads the member at each call, so a test can turn listening off halfway through.
    uiaEvents().clientsListening = [this] { return listening; };
    uiaEvents().automationEvent = [this](void* simple, int id) {
      // 20005 and 20024 are the focus and live-region ids raised by the tree; another id would
      // show up as its number. Such events carry no runtime id, so the list stays empty.
      events.push_back({id == 20005 ? "focus" : id == 20024 ? "live" : std::to_string(id), idOf(simple), {}});
    };
    uiaEvents().structureChanged = [this](void* simple, int change, const int* rid, int length) {
      const char* names[] = {"added", "removed", "invalidated"};
      // An event about the root comes with a null id and length 0, which gives an empty vector.
      events.push_back({names[change], idOf(simple), std::vector<int>(rid, rid + length)});
    };
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"Test", "", ""}).ok());
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Tree";
    o->X = 40, o->Y = 30, o->Width = 320, o->Height = 240;
    o->Surface = o->UseContentSize = true;
    content = std::make_shared<treeContent>();
    auto made = backend->NewWindow(o, content);
    ASSERT_TRUE(made.ok()) << made.error().Text();
    w = std::dynamic_pointer_cast<window>(*made);
    s = w->surface.get();
  }
  // The order matters: closing and pumping take the tree down, which drops its references, and
  // then the held ones are released. Only after both can the list of live elements be empty, so a
  // reference lost anywhere in a test fails here.
  void TearDown() override {
    if (w && !w->closed) w->Close();
    pump();
    for (uiaElement* e : held) releaseElement(e);
    EXPECT_TRUE(liveElements().empty()) << liveElements().size() << " elements left";
    uiaEvents() = saved;
    uiaPages() = savedPages;
    uiaNodes() = savedNodes;
  }
  static std::uint64_t idOf(void* simple) {
    uiaElement* e = uiaOf(simple);
    return e->root ? 0 : e->n.ID;
  }
  // Handles what is queued and returns; it does not wait for messages to come.
  void pump() {
    MSG msg;
    while (sys::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) sys::DispatchMessageW(&msg);
  }
  // The tree, made as UI Automation's first request makes it.
  uiaTree& tree() {
    if (!s->access) accessRoot(*s);
    return *s->access;
  }
  // Gives the snapshot of these nodes; answers what was raised.
  std::vector<treeEvent> give(std::vector<AccessNode> nodes, std::uint64_t focus = 0,
                              std::vector<std::string> announcements = {}) {
    auto t = std::make_shared<platform::AccessTree>();
    t->Nodes = std::move(nodes);
    t->Focus = focus;
    t->Announcements = std::move(announcements);
    // Cleared before the update, so the answer holds just what this snapshot raised.
    events.clear();
    s->UpdateAccessibility(t);
    return events;
  }
  uiaElement* element(std::uint64_t id) {
    auto it = tree().nodes.find(id);
    return it == tree().nodes.end() ? nullptr : it->second;
  }
  // Keeps an element as a client would, released at the end.
  uiaElement* hold(uiaElement* e) {
    // The extra reference keeps the memory valid after the tree lets the element go, which is what
    // allows a test to read dead afterwards.
    addRefElement(e);
    held.push_back(e);
    return e;
  }
  // The expected runtime id, worked out apart from runtimeId: the constant 3, then the low and the
  // high half of the ID.
  static std::vector<int> rid(std::uint64_t id) {
    return {3, static_cast<int>(static_cast<std::uint32_t>(id)), static_cast<int>(id >> 32)};
  }

  uiaEventSink saved;
  uiaPageHooks savedPages = uiaPages();
  uiaNodeHooks savedNodes = uiaNodes();
  bool listening = true;
  std::vector<treeEvent> events;
  std::shared_ptr<Backend> backend;
  std::shared_ptr<treeContent> content;
  std::shared_ptr<window> w;
  surface* s = nullptr;
  std::vector<uiaElement*> held;
};

TEST_F(UiaTree, ObjectIdsThatReachUIAutomation) {
  sysHook<decltype(sys::UiaReturnRawElementProvider)> spy{sys::UiaReturnRawElementProvider, treeRecordOnly};
  treeObjectIds.clear();
  // Snapshots before the first request are nobody's.
  give({treeNode(1)});
  EXPECT_FALSE(s->access);
  EXPECT_EQ(sys::SendMessageW(s->hwnd, WM_GETOBJECT, 0, OBJID_CARET), 0);
  EXPECT_FALSE(s->access) << "the caret is not ours";
  // The two negative ids that are accepted, then zero and a positive one, which getObject lets
  // through as well.
  for (LPARAM id : {LPARAM(-25), LPARAM(OBJID_CLIENT), LPARAM(0), LPARAM(7)}) {
    EXPECT_EQ(sys::SendMessageW(s->hwnd, WM_GETOBJECT, 0, id), 1) << id;
  }
  EXPECT_EQ(treeObjectIds, (std::vector<std::int32_t>{-25, OBJID_CLIENT, 0, 7}));
  ASSERT_TRUE(s->access);
  // Asked for a snapshot on every request while the tree is empty.
  EXPECT_EQ(content->count(SurfaceEventKind::AccessibilityWanted), 4);
  // One given at once, while asked for, raises nothing.
  content->onWanted = [this] { events = give({treeNode(1), treeNode(2, 0)}, 2); };
  sys::SendMessageW(s->hwnd, WM_GETOBJECT, 0, -25);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(tree().order.size(), 2u);
  sys::SendMessageW(s->hwnd, WM_GETOBJECT, 0, -25);
  EXPECT_EQ(content->count(SurfaceEventKind::AccessibilityWanted), 5) << "a populated tree asks no more";
}

TEST_F(UiaTree, AClosedWindowCreatesNothing) {
  w->Close();
  pump();
  ASSERT_TRUE(w->closed);
  // Calls getObject directly. The closed flag turns the request away before accessRoot, so there
  // is neither a tree nor a question to the content.
  EXPECT_FALSE(getObject(*s, 0, -25).second);
  EXPECT_FALSE(s->access);
  EXPECT_EQ(content->count(SurfaceEventKind::AccessibilityWanted), 0);
}

// A client in its own apartment asks for the window's element while the
// UI thread pumps, as a screen reader would.
TEST_F(UiaTree, AClientOnAnotherThreadReachesTheRoot) {
  // The recorder that passes calls on is needed here: the client gets its node only if the system
  // function receives the provider.
  sysHook<decltype(sys::UiaReturnRawElementProvider)> spy{sys::UiaReturnRawElementProvider, treeRecordReturn};
  treeObjectIds.clear();
  std::atomic<bool> done{false};
  HRESULT hr = E_FAIL;
  bool gotNode = false;
  // Copied so that the client thread uses a plain handle and does not touch the surface, which
  // belongs to the UI thread.
  const HWND hwnd = s->hwnd;
  std::thread client([&] {
    sys::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    void* node = nullptr;
    hr = treeNodeFromHandle(hwnd, &node);
    gotNode = node != nullptr;
    if (node) treeNodeRelease(node);
    sys::CoUninitialize();
    done = true;
    // Wakes the loop below. Without a message, GetMessageW could go on waiting after done was set.
    sys::PostMessageW(hwnd, WM_NULL, 0, 0);
  });
  MSG msg;
  while (!done && sys::GetMessageW(&msg, nullptr, 0, 0) > 0) sys::DispatchMessageW(&msg);
  // hr and gotNode are plain variables written by the client thread; they may be read only after
  // the join.
  client.join();
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(gotNode);
  ASSERT_FALSE(treeObjectIds.empty());
  // UiaNodeFromHandle sends its request with UI Automation's root object id, so that is the first
  // one recorded.
  EXPECT_EQ(treeObjectIds.front(), -25);
  EXPECT_GE(content->count(SurfaceEventKind::AccessibilityWanted), 1);
}

TEST_F(UiaTree, StructureEvents) {
  tree();
  // 1 with children 2 and 3.
  EXPECT_EQ(give({treeNode(1), treeNode(2, 0), treeNode(3, 0)}), (std::vector<treeEvent>{{"added", 1, rid(1)}}));
  uiaElement* two = element(2);
  EXPECT_TRUE(give({treeNode(1), treeNode(3, 0), treeNode(2, 0)}).empty()) << "a reorder is no change";
  EXPECT_EQ(element(2), two);
  EXPECT_EQ(give({treeNode(1), treeNode(3, 0), treeNode(2, 0), treeNode(4, 0)}),
            (std::vector<treeEvent>{{"added", 4, rid(4)}}));
  // Two additions under one parent in the same snapshot, 5 and 6, are merged into an invalidation.
  EXPECT_EQ(give({treeNode(1), treeNode(3, 0), treeNode(2, 0), treeNode(4, 0), treeNode(5, 0), treeNode(6, 0)}),
            (std::vector<treeEvent>{{"invalidated", 1, rid(1)}}));
  uiaElement* four = hold(element(4));
  // Raised on the parent, 1, but with the id of the child that left.
  EXPECT_EQ(give({treeNode(1), treeNode(3, 0), treeNode(2, 0), treeNode(5, 0), treeNode(6, 0)}),
            (std::vector<treeEvent>{{"removed", 1, rid(4)}}));
  EXPECT_TRUE(four->dead);
  VARIANT v;
  // The client's reference outlives the node. The element still answers, but reports that it is
  // not available. 30005 is UI Automation's Name property.
  EXPECT_EQ(uiaPropertyValue(&four->ifaces[slotSimple], 30005, &v), uiaNotAvailable);
  void* to = nullptr;
  EXPECT_EQ(uiaNavigate(&four->ifaces[slotFragment], 0, &to), uiaNotAvailable);
  EXPECT_EQ(to, nullptr);

  // A subtree of three arrives and leaves as one.
  const std::vector<AccessNode> base = {treeNode(1), treeNode(2, 0), treeNode(3, 0)};
  give(base);
  std::vector<AccessNode> grown = base;
  grown.push_back(treeNode(7, 0));
  // Positions again: 7 stands at index 3 and 8 at index 4, so this makes the chain 7, 8, 9 below
  // node 1.
  grown.push_back(treeNode(8, 3));
  grown.push_back(treeNode(9, 4));
  EXPECT_EQ(give(grown), (std::vector<treeEvent>{{"added", 7, rid(7)}}));
  uiaElement* sub[] = {hold(element(7)), hold(element(8)), hold(element(9))};
  // The children of 7 are not compared, since 7 itself is missing from the new snapshot. Its
  // parent reports one removal for the whole branch.
  EXPECT_EQ(give(base), (std::vector<treeEvent>{{"removed", 1, rid(7)}}));
  for (uiaElement* e : sub) EXPECT_TRUE(e->dead);

  // 3 moves from 1 to 2 and keeps its element.
  uiaElement* three = element(3);
  // A move has no event of its own: the old parent loses a child and the new one gains it. The
  // removal comes first because 1 is listed before 2 and parents are compared in list order.
  EXPECT_EQ(give({treeNode(1), treeNode(2, 0), treeNode(3, 1)}),
            (std::vector<treeEvent>{{"removed", 1, rid(3)}, {"added", 3, rid(3)}}));
  EXPECT_EQ(element(3), three);
  EXPECT_EQ(three->parent, element(2));
}

TEST_F(UiaTree, RuntimeIdsAndNavigation) {
  tree();
  // An ID with both halves in use, low half 7 and high half 5, so that swapped or cut halves would
  // show.
  const std::uint64_t big = (std::uint64_t{5} << 32) | 7;
  give({treeNode(1), treeNode(big, 0), treeNode(3, 0), treeNode(4)});
  SAFEARRAY* a = nullptr;
  ASSERT_EQ(uiaRuntimeId(&element(big)->ifaces[slotFragment], &a), S_OK);
  ASSERT_TRUE(a);
  const int* ids = static_cast<const int*>(a->pvData);
  EXPECT_EQ(std::vector<int>(ids, ids + a->rgsabound[0].cElements), (std::vector<int>{3, 7, 5}));
  sys::SafeArrayDestroy(a);
  EXPECT_EQ(uiaRuntimeId(&tree().root->ifaces[slotFragment], &a), S_OK);
  EXPECT_EQ(a, nullptr) << "the root's id is the window's";

  // The directions are UI Automation's: 0 parent, 1 next sibling, 2 previous sibling, 3 first
  // child, 4 last child.
  struct row {
    std::uint64_t from;  // 0: the root
    int direction;
    std::uint64_t to;  // 0: none; ~0: the root
  };
  const row rows[] = {
      {1, 0, ~0ull}, {big, 0, 1}, {big, 1, 3}, {3, 1, 0}, {3, 2, big}, {big, 2, 0},
      {1, 3, big},   {1, 4, 3},   {3, 3, 0},   {0, 3, 1}, {0, 4, 4},   {0, 0, 0}, {0, 1, 0},
  };
  for (const row& r : rows) {
    uiaElement* from = r.from ? element(r.from) : tree().root;
    // Starts as a value that is neither null nor an element, so a call that forgets to write its
    // result fails the comparison.
    void* out = reinterpret_cast<void*>(1);
    ASSERT_EQ(uiaNavigate(&from->ifaces[slotFragment], r.direction, &out), S_OK);
    uiaElement* want = r.to == ~0ull ? tree().root : r.to ? element(r.to) : nullptr;
    EXPECT_EQ(out, want ? want->slot(slotFragment) : nullptr) << r.from << " direction " << r.direction;
    // Navigation hands the caller a reference, which has to go back or the count in TearDown would
    // be off.
    if (out) releaseElement(uiaOf(out));
  }
}

TEST_F(UiaTree, BoundsHitTestingAndFocus) {
  tree();
  // In client units, node 1 covers x 10 to 110 and y 10 to 60, and node 2 covers x 50 to 150 and y
  // 20 to 70. They overlap, and 2 is later in the list. Focus is on 2.
  give({treeNode(1, -1, {10, 10, 100, 50}), treeNode(2, 0, {50, 20, 100, 50}), treeNode(3, -1, {0, 200, 5, 5})}, 2);
  POINT origin{0, 0};
  sys::ClientToScreen(s->hwnd, &origin);
  const double scale = dpiOf(w->hwnd) / 96.0;
  uiaRect r;
  ASSERT_EQ(uiaBoundingRectangle(&element(2)->ifaces[slotFragment], &r), S_OK);
  EXPECT_DOUBLE_EQ(r.left, origin.x + 50 * scale);
  EXPECT_DOUBLE_EQ(r.top, origin.y + 20 * scale);
  EXPECT_DOUBLE_EQ(r.width, 100 * scale);
  EXPECT_DOUBLE_EQ(r.height, 50 * scale);
  ASSERT_EQ(uiaBoundingRectangle(&tree().root->ifaces[slotFragment], &r), S_OK);
  // The root has no box of its own to report; its size is the window's affair.
  EXPECT_EQ(r.width, 0);

  // Through the root's table, so the doubles travel as a client passes them.
  void* root2 = tree().root->slot(slotFragmentRoot);
  // Index 3 is the first method after IUnknown's three.
  auto fromPoint = fakecom::slotOf<HRESULT(WINAPI*)(void*, double, double, void**)>(root2, 3);
  struct row {
    double x, y;  // units of the client area
    std::uint64_t want;
  };
  // (60, 30) lies in both boxes and goes to the later one, (20, 30) only in 1. (10, 10) is the
  // corner of 1 and counts as inside. (110, 15) is on the right edge of 1 and above 2, and (150,
  // 40) on the right edge of 2, so both miss. Node 3 shows the same at its left and right edges.
  const row rows[] = {{60, 30, 2}, {20, 30, 1}, {10, 10, 1}, {110, 15, 0}, {150, 40, 0}, {0, 200, 3}, {5, 200, 0}};
  for (const row& hit : rows) {
    void* out = nullptr;
    ASSERT_EQ(fromPoint(root2, origin.x + hit.x * scale, origin.y + hit.y * scale, &out), S_OK);
    EXPECT_EQ(out, hit.want ? element(hit.want)->slot(slotFragment) : nullptr) << hit.x << "," << hit.y;
    if (out) releaseElement(uiaOf(out));
  }

  void* focused = nullptr;
  ASSERT_EQ(uiaFocus(&tree().root->ifaces[slotFragmentRoot], &focused), S_OK);
  EXPECT_EQ(focused, element(2)->slot(slotFragment));
  releaseElement(uiaOf(focused));
  void* top = nullptr;
  ASSERT_EQ(uiaFragmentRoot(&element(2)->ifaces[slotFragment], &top), S_OK);
  EXPECT_EQ(top, tree().root->slot(slotFragmentRoot));
  releaseElement(uiaOf(top));
}

TEST_F(UiaTree, FocusEvents) {
  sysHook<decltype(sys::NotifyWinEvent)> winEvents{sys::NotifyWinEvent, treeRecordWinEvent};
  treeWinEvents.clear();
  tree();
  give({treeNode(1), treeNode(2)});
  // The nodes are the same as before, so the focus event is the only one raised.
  EXPECT_EQ(give({treeNode(1), treeNode(2)}, 2), (std::vector<treeEvent>{{"focus", 2, {}}}));
  ASSERT_EQ(treeWinEvents.size(), 1u);
  // 0x8005 is EVENT_OBJECT_FOCUS, sent beside the UI Automation event for clients that listen to
  // WinEvents.
  EXPECT_EQ(treeWinEvents[0].event, 0x8005u);
  EXPECT_EQ(treeWinEvents[0].hwnd, s->hwnd);
  EXPECT_EQ(treeWinEvents[0].object, OBJID_CLIENT);
  EXPECT_EQ(treeWinEvents[0].child, CHILDID_SELF);
  EXPECT_TRUE(give({treeNode(1), treeNode(2)}, 2).empty()) << "unchanged";
  EXPECT_TRUE(give({treeNode(1), treeNode(2)}, 9).empty()) << "no such node";
  // The tree took 9 as its focus one snapshot earlier, when no node had that ID. The focus value
  // has not changed now, so the node is reported as added and not as focused.
  EXPECT_EQ(give({treeNode(1), treeNode(2), treeNode(9)}, 9), (std::vector<treeEvent>{{"added", 9, rid(9)}}));
  EXPECT_EQ(tree().focus, 9u);
  EXPECT_EQ(treeWinEvents.size(), 1u);
}

TEST_F(UiaTree, AnnouncementsSpeakThroughTheirOwnElements) {
  tree();
  // The two highest IDs, which the tree keeps for its announcers.
  const std::uint64_t polite = ~0ull, assertive = ~0ull - 1;
  give({treeNode(1)});
  // The announcer arrives as a new child of the root, hence the addition, and only then speaks. A
  // client hears of the element before the event raised on it.
  EXPECT_EQ(give({treeNode(1)}, 0, {"A", "B"}),
            (std::vector<treeEvent>{{"added", polite, rid(polite)}, {"live", polite, {}}}));
  uiaElement* speaker = element(polite);
  ASSERT_TRUE(speaker);
  EXPECT_EQ(speaker->n.Label, "A B");
  EXPECT_EQ(speaker->parent, tree().root);
  EXPECT_EQ(tree().order.back(), speaker) << "after the content's nodes";
  // Nothing to announce this time, yet the element and its text stay, so no removal is raised.
  EXPECT_TRUE(give({treeNode(1)}).empty());
  EXPECT_EQ(element(polite), speaker);
  EXPECT_EQ(speaker->n.Label, "A B");
  EXPECT_EQ(give({treeNode(1)}, 0, {"A", "B"}), (std::vector<treeEvent>{{"live", polite, {}}})) << "said again";

  auto t = std::make_shared<platform::AccessTree>();
  t->Nodes = {treeNode(1)};
  t->Alerts = {"Gone"};
  events.clear();
  s->UpdateAccessibility(t);
  // The polite announcer is still in the tree from before and stays silent, because this snapshot
  // has alerts but no announcements.
  EXPECT_EQ(events, (std::vector<treeEvent>{{"added", assertive, rid(assertive)}, {"live", assertive, {}}}));
  EXPECT_EQ(element(assertive)->n.Label, "Gone");
  // When both announcers are present the assertive one comes last.
  EXPECT_EQ(tree().order.back(), element(assertive));
}

TEST_F(UiaTree, NobodyListening) {
  tree();
  give({treeNode(1), treeNode(2, 0)});
  uiaElement* one = element(1);
  uiaElement* two = element(2);
  int compared = 0;
  // Takes the place of the property comparison. The tree calls it once for an element that was
  // already in the previous snapshot.
  uiaNodes().notifyChanges = [&](uiaElement&, const AccessNode&) { ++compared; };
  EXPECT_TRUE(give({treeNode(1), treeNode(2, 0)}).empty());
  EXPECT_EQ(compared, 2) << "both compared while listening";
  compared = 0;
  listening = false;
  int asked = 0;
  // Counts the question as well as answering no. update asks once and keeps the answer for the
  // whole snapshot, so its steps cannot disagree about whether to raise events.
  uiaEvents().clientsListening = [&] { return ++asked, false; };
  EXPECT_TRUE(give({treeNode(1), treeNode(2, 0), treeNode(3, 0), treeNode(4)}, 3).empty());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(element(1), one);
  EXPECT_EQ(element(2), two);
  EXPECT_EQ(compared, 0) << "nothing compared";
  // The focus is followed even when nobody is told about it.
  EXPECT_EQ(tree().focus, 3u);
  // Gone nodes are disconnected all the same.
  uiaElement* four = hold(element(4));
  give({treeNode(1)});
  EXPECT_TRUE(four->dead);
  EXPECT_TRUE(two->dead);
}

TEST_F(UiaTree, BadParentsAndRepeatedIds) {
  tree();
  // Out of range, its own parent, and a cycle of two: all top-level.
  give({treeNode(1, 40), treeNode(2, 0), treeNode(3, 2), treeNode(4, 4), treeNode(5, 3)});
  // By position: 40 is beyond the five nodes, 3 names itself at index 2, and 4 and 5 name each
  // other at indexes 4 and 3. Only 2, pointing at index 0, has a usable parent.
  for (std::uint64_t id : {1, 3, 4, 5}) EXPECT_EQ(element(id)->parent, tree().root) << id;
  EXPECT_EQ(element(2)->parent, element(1));
  // A cycle of three, with a node below it.
  give({treeNode(1, 2), treeNode(2, 0), treeNode(3, 1), treeNode(4, 0)});
  // 1 points at 3, 3 at 2 and 2 at 1. Every member of the cycle becomes top-level, while 4, which
  // merely hangs below it, keeps its parent.
  for (std::uint64_t id : {1, 2, 3}) EXPECT_EQ(element(id)->parent, tree().root) << id;
  EXPECT_EQ(element(4)->parent, element(1));
  // A parent listed after its child: children still follow list order.
  give({treeNode(2, 1), treeNode(1), treeNode(3, 1)});
  EXPECT_EQ(element(2)->parent, element(1));
  // 2 comes before its parent in the list, so the links are rebuilt in a second pass. Had 2 been
  // added late, the order would have been 3, 2.
  EXPECT_EQ(element(1)->children, (std::vector<uiaElement*>{element(2), element(3)}));
  EXPECT_EQ(tree().root->children, (std::vector<uiaElement*>{element(1)}));

  // The first node keeps the ID; the repeat lives for one snapshot.
  give({treeNode(1), treeNode(2, 0), treeNode(2, 0)});
  uiaElement* first = element(2);
  // Fetched by position, because the ID table leads to the first element. Holding it also keeps
  // its address in use, so the comparison with the next repeat further down cannot meet the same
  // address by chance.
  uiaElement* repeat = hold(tree().order[2]);
  EXPECT_NE(first, repeat);
  // Both elements with ID 2 are linked under node 1.
  EXPECT_EQ(first->parent->children.size(), 2u);
  give({treeNode(1), treeNode(2, 0), treeNode(2, 0)});
  EXPECT_EQ(element(2), first);
  EXPECT_TRUE(repeat->dead);
  EXPECT_NE(tree().order[2], repeat);
}

TEST_F(UiaTree, TeardownLeavesHeldElementsDead) {
  tree();
  give({treeNode(1), treeNode(2, 0)}, 2);
  uiaElement* two = hold(element(2));
  uiaElement* root = hold(tree().root);
  w->Close();
  pump();
  EXPECT_FALSE(s->access);
  VARIANT v;
  EXPECT_EQ(uiaPropertyValue(&two->ifaces[slotSimple], 30005, &v), uiaNotAvailable);
  EXPECT_EQ(v.vt, VT_EMPTY);
  void* out = nullptr;
  EXPECT_EQ(uiaFocus(&root->ifaces[slotFragmentRoot], &out), uiaNotAvailable);
  int options = 0;
  EXPECT_EQ(uiaProviderOptions(&two->ifaces[slotSimple], &options), S_OK);
  // UI Automation's flags for a server-side provider (0x2) and for COM threading (0x20). They do
  // not depend on the tree, so a dead element can still give them.
  EXPECT_EQ(options, 0x22);
  EXPECT_EQ(uiaHostProvider(&two->ifaces[slotSimple], &out), S_OK);
  EXPECT_EQ(out, nullptr);
  // A dead element still answers for its interfaces.
  void* unknown = nullptr;
  EXPECT_EQ(uiaQueryInterface(&two->ifaces[slotFragment], iidIUnknown, &unknown), S_OK);
  // Asked through the fragment interface, but the answer is the simple one: whichever interface is
  // asked, IUnknown must give the same pointer, as COM clients compare objects that way.
  EXPECT_EQ(unknown, two->slot(slotSimple));
  // Gives back the reference from the query; the one taken by hold remains until TearDown.
  releaseElement(two);
  EXPECT_EQ(liveElements().size(), 2u) << "only what the client holds";
}

TEST_F(UiaTree, TheProvidersOwnAnswers) {
  tree();
  AccessNode button = treeNode(1);
  button.Role = AccessRole::Button;
  button.Actions = 0x02;
  give({button});
  uiaElement* e = element(1);
  int options = 0;
  EXPECT_EQ(uiaProviderOptions(&e->ifaces[slotSimple], &options), S_OK);
  EXPECT_EQ(options, 0x22);
  IUnknown* pattern = reinterpret_cast<IUnknown*>(1);
  // A pattern the element does not support is not an error: the call succeeds and the provider is
  // null.
  EXPECT_EQ(uiaPatternProvider(&e->ifaces[slotSimple], 10004, &pattern), S_OK) << "no scroll pattern";
  EXPECT_EQ(pattern, nullptr);
  void* host = nullptr;
  EXPECT_EQ(uiaHostProvider(&e->ifaces[slotSimple], &host), S_OK);
  EXPECT_EQ(host, nullptr);
  ASSERT_EQ(uiaHostProvider(&tree().root->ifaces[slotSimple], &host), S_OK);
  if (host) static_cast<IUnknown*>(host)->Release();
  // Only the root serves the root's slots.
  void* q = nullptr;
  // The slots for the fragment root and the window override exist on the root alone, so a plain
  // element must refuse them and leave the result null.
  EXPECT_EQ(uiaQueryInterface(&e->ifaces[slotSimple], uiaSlotIIDs[slotFragmentRoot], &q), E_NOINTERFACE);
  EXPECT_EQ(q, nullptr);
  ASSERT_EQ(uiaQueryInterface(&tree().root->ifaces[slotSimple], uiaSlotIIDs[slotHwndOverride], &q), S_OK);
  EXPECT_EQ(q, tree().root->slot(slotHwndOverride));
  releaseElement(uiaOf(q));

  // Focus goes to the window, then to the node that takes it.
  content->surface_events.clear();
  EXPECT_EQ(uiaSetFocus(&e->ifaces[slotFragment]), S_OK);
  EXPECT_EQ(sys::GetFocus(), s->hwnd);
  ASSERT_EQ(content->count(SurfaceEventKind::AccessAction), 1);
  for (const auto& ev : content->surface_events) {
    if (ev.Kind != SurfaceEventKind::AccessAction) continue;
    EXPECT_EQ(ev.ID, 1u);
    EXPECT_EQ(ev.Action, platform::AccessActionKind::Focus);
  }
}

// ---- hosted pages ------------------------------------------------------------------

constexpr GUID treeEnv4 = guid("20944379-6DCF-41D6-A0A0-ABC0FC50DE0D");

struct treePage : fakecom::object {
  HRESULT property = E_NOTIMPL;
};
HRESULT WINAPI treePageQuery(fakecom::object* self, const GUID* iid, void** out) {
  // Both interfaces are answered with the same pointer, so the fake has the single identity that
  // pageOfWindow relies on.
  if (sameGUID(*iid, iidIUnknown) || sameGUID(*iid, uiaSlotIIDs[slotSimple])) {
    ++self->refs;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT WINAPI treePageOptions(fakecom::object*, int* out) {
  *out = 0x1;  // client side: the page's own answer
  return S_OK;
}
HRESULT WINAPI treePageProperty(treePage* self, int, VARIANT* out) {
  // The value is written even when the method returns a failure. A caller that used the result
  // without looking at the code would show 77.
  out->vt = VT_I4;
  out->lVal = 77;
  return self->property;
}
// The positions follow the interface's own table: 0 is QueryInterface, 3 the provider options and
// 5 the property value. pageCall uses the same numbers.
const auto treePageTable = fakecom::table<7>(fakecom::at(0, &treePageQuery), fakecom::at(3, &treePageOptions),
                                             fakecom::at(5, &treePageProperty));

struct treeEnv : fakecom::object {
  HWND owned = nullptr;
  IUnknown* page = nullptr;
};
HRESULT WINAPI treeEnvQuery(fakecom::object* self, const GUID* iid, void** out) {
  if (sameGUID(*iid, treeEnv4)) {
    ++self->refs;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
// Hands out a new reference for the one window it owns. For another window it fails with a null
// result, the case in which pageOfWindow finds nothing.
HRESULT WINAPI treeEnvProvider(treeEnv* self, HWND hwnd, IUnknown** out) {
  *out = nullptr;
  if (hwnd != self->owned) return E_INVALIDARG;
  self->page->AddRef();
  *out = self->page;
  return S_OK;
}
// Twelve entries, because the method pageOfWindow calls sits at index 11.
const auto treeEnvTable = fakecom::table<12>(fakecom::at(0, &treeEnvQuery), fakecom::at(11, &treeEnvProvider));

TEST_F(UiaTree, HostedPagesAnswerForTheirElements) {
  treePage page;
  page.vtbl = treePageTable.data();
  treeEnv env;
  env.vtbl = treeEnvTable.data();
  env.owned = reinterpret_cast<HWND>(0x1234);
  env.page = reinterpret_cast<IUnknown*>(&page);
  int focusMoves = 0;
  uiaPages().live = [](const uiaElement& e) { return e.n.ID == 2; };
  uiaPages().provider = [&](const uiaElement&) {
    // The hook's contract gives the caller a reference, so the fake adds one; the check on refs
    // near the end depends on it.
    ++page.refs;
    return reinterpret_cast<IUnknown*>(&page);
  };
  uiaPages().moveFocus = [&](const uiaElement&) { return ++focusMoves, true; };
  uiaPages().environment = [&](const uiaTree&) { return reinterpret_cast<IUnknown*>(&env); };
  tree();
  give({treeNode(1), treeNode(2)});
  uiaElement* host = element(2);

  int options = 0;
  EXPECT_EQ(uiaProviderOptions(&host->ifaces[slotSimple], &options), S_OK);
  // The page's own 1, not the 0x22 of an ordinary element, shows that the call was passed on.
  EXPECT_EQ(options, 1);
  VARIANT v;
  EXPECT_EQ(uiaPropertyValue(&host->ifaces[slotSimple], 30005, &v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY) << "not implemented by the page: ours, and we have none";
  page.property = S_OK;
  EXPECT_EQ(uiaPropertyValue(&host->ifaces[slotSimple], 30005, &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 77);
  SAFEARRAY* rid = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(uiaRuntimeId(&host->ifaces[slotFragment], &rid), S_OK);
  // The element of a hosted page gives no runtime id of its own, unlike an ordinary node.
  EXPECT_EQ(rid, nullptr);
  EXPECT_EQ(uiaSetFocus(&host->ifaces[slotFragment]), S_OK);
  EXPECT_EQ(focusMoves, 1);

  void* over = nullptr;
  void* root11 = tree().root->slot(slotHwndOverride);
  // Index 3 is the first method after IUnknown's three, here the one that names a provider for a
  // child window.
  auto overrideFor = fakecom::slotOf<HRESULT(WINAPI*)(void*, HWND, void**)>(root11, 3);
  ASSERT_EQ(overrideFor(root11, env.owned, &over), S_OK);
  // The window belongs to the page, but the answer is the element that hosts it.
  EXPECT_EQ(over, host->slot(slotSimple));
  if (over) releaseElement(uiaOf(over));
  // The environment rejects this handle. The failure stays inside the lookup, and the client gets
  // success with a null provider.
  ASSERT_EQ(overrideFor(root11, reinterpret_cast<HWND>(0x99), &over), S_OK);
  EXPECT_EQ(over, nullptr);
  // Covers the paths above, the successful lookup and the failed one alike: a reference kept in
  // pageCall or pageOfWindow would leave the count above 1.
  EXPECT_EQ(page.refs, 1) << "every reference given back";
  EXPECT_EQ(env.refs, 1);

  // Without an environment nothing is found.
  uiaPages().environment = [](const uiaTree&) -> IUnknown* { return nullptr; };
  ASSERT_EQ(overrideFor(root11, env.owned, &over), S_OK);
  EXPECT_EQ(over, nullptr);
}

}  // namespace
}  // namespace zemi::windows
