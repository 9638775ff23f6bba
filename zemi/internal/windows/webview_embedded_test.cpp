// Web views hosted in a real surface window: the stand-in runtime beside
// this program makes their composition controllers, the composition
// stand-in records the layer's visuals, and real messages to the surface
// window carry the mouse.
#include "zemi/internal/windows/webview_embedded.h"

#include "testing/fakebackend/fixture.h"
#include "testing/fakedcomp/fakedcomp.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/composition.h"
#include "zemi/internal/windows/menu_loop_test.h"
#include "zemi/internal/windows/pure/arith.h"
#include "zemi/internal/windows/standin_client.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/uia_tree.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using platform::SurfaceEventKind;
using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;
using ::testing::fakedcomp::FakeDComp;
using ::testing::fakedcomp::FakeDevice;

// Asks user32 itself which window of the calling thread has the mouse capture, so the tests
// compare the system's own answer, and not the surface's bookkeeping, with the surface's hwnd or
// null.
constinit procedure<decltype(&::GetCapture)> captureHolder{dll::user32, "GetCapture"};

const standin::test::Loader& hostedStandin() { return testing::loaderStandin(); }

// Kept in screen coordinates, as GetCursorPos reports them. A test assigns a client point and then
// converts it in place with ClientToScreen.
POINT hostedCursorAt{};                   // where GetCursorPos says the pointer is
std::vector<HCURSOR> hostedCursorsSet;  // what SetCursor was given
BOOL WINAPI hostedCursorPos(LPPOINT p) {
  *p = hostedCursorAt;
  return TRUE;
}
// Records the handle without changing the real cursor. Null stands for the previous cursor, so a
// caller cannot use the result to restore one.
HCURSOR WINAPI hostedSetCursor(HCURSOR c) {
  hostedCursorsSet.push_back(c);
  return nullptr;
}

FakeDComp* hostedDComp = nullptr;  // what DCompositionCreateDevice2 hands out meanwhile
// Ignores the requested interface and gives out the device of the current fixture's FakeDComp.
// SetUp must therefore have pointed hostedDComp at it before anything creates a layer.
HRESULT WINAPI hostedCreateDevice(IUnknown*, REFIID, void** out) {
  *out = hostedDComp->Device();
  return S_OK;
}

std::string hexOf(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return text;
}

// A trailing newline adds no empty last line, so "2\n1\n" gives two entries and empty text gives
// none.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Native content that answers each surface event as the test says
// (by default: taken).
struct contentHandler : RecordingWindowHandler {
  // When set, its result replaces the recorder's. When empty, the recorder's own answer stands.
  std::function<bool(const platform::SurfaceEvent&)> answer;
  bool SurfaceEvent(const platform::SurfaceEvent& e) override {
    // Recording comes first, so an event that the test's answer declines still shows up in
    // surface_events.
    const bool taken = RecordingWindowHandler::SurfaceEvent(e);
    return answer ? answer(e) : taken;
  }
};

// A hosted page whose framework shows a menu of its own on right-clicks.
struct contextPage : RecordingWindowHandler {
  bool HandlesContextMenu() override { return true; }
  // Records the request, then returns a menu with the single item 77. If that item is picked, the
  // recorder's calls should contain "MenuItemClicked 77", which is how the right-click test knows
  // the pick reached the page's handler.
  platform::ContextMenuResponse ContextMenu(std::shared_ptr<platform::ContextMenu> request) override {
    RecordingWindowHandler::ContextMenu(request);
    auto share = std::make_shared<platform::MenuItem>();
    share->ID = 77;
    share->Label = "&Share";
    auto menu = std::make_shared<platform::Menu>();
    menu->Items = {share};
    return {false, menu};
  }
};

class HostedWebView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Views are addressed by creation number starting from 0, which holds only if the state left
    // by an earlier test is cleared first.
    hostedStandin().reset();
    hostedDComp = &dcomp;
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Host";
    // With UseContentSize set, 400 by 300 is the area of the content without the frame, so the
    // coordinates the tests use stay inside it.
    o->X = 20, o->Y = 20, o->Width = 400, o->Height = 300;
    o->Surface = o->UseContentSize = true;
    handler = std::make_shared<contentHandler>();
    auto made = backend->NewWindow(o, handler);
    ASSERT_TRUE(made.ok()) << made.error().Text();
    host = std::dynamic_pointer_cast<window>(*made);
    ASSERT_TRUE(host && host->surface);
    // Borrowed: host owns the surface. Tests must not use s once they have closed or reset the
    // host.
    s = host->surface.get();
  }
  // The order matters. The host closes before its last reference goes, the backend follows, and
  // the queue is then pumped so that posted clean-up can run. Only after that do the live counts
  // mean anything; checking them earlier would report objects that are still on their way out.
  void TearDown() override {
    // Some tests close the host themselves, and one also drops its reference, so both states have
    // to be accepted here.
    if (host && !host->closed) host->Close();
    host.reset();
    backend.reset();  // and with it the environment
    testing::pumpQueued();
    if (dcomp.texture) dcomp.texture->Release();  // before the device it stands for goes
    dcomp.texture = nullptr;
    EXPECT_EQ(dcomp.live, 0);
    EXPECT_EQ(hostedStandin().liveObjects(), 0);
    EXPECT_EQ(hostedStandin().faults(), "");
  }

  // A hosted web view, set up.
  std::shared_ptr<window> hosted(bool scrollToContainer = false,
                                 std::shared_ptr<platform::WindowHandler> page = nullptr) {
    auto o = std::make_shared<platform::WindowOptions>();
    o->ScrollToContainer = scrollToContainer;
    if (!page) page = std::make_shared<RecordingWindowHandler>();
    auto made = s->NewWebView(o, std::move(page));
    EXPECT_TRUE(made.ok()) << made.error().Text();
    if (!made.ok()) return nullptr;
    auto v = std::dynamic_pointer_cast<window>(*made);
    // Set-up is asynchronous, so messages are pumped until it ends either way. A view whose set-up
    // failed is still returned, non-null, with webViewErr set; null means that NewWebView itself
    // refused. Tests that depend on a working page check ready as well.
    EXPECT_TRUE(testing::pumpUntil([&] { return v->ready || v->webViewErr; }));
    return v;
  }
  static platform::WebViewPlacement at(const std::shared_ptr<window>& v, platform::RectF frame, double width = 0,
                                       double height = 0) {
    // Clip equals Frame, so nothing of the page is cut off. With width and height left at 0 the
    // page takes the size of its frame: {100, 100, 200, 150} gives the bounds 100,100,300,250,
    // written as left, top, right, bottom.
    platform::WebViewPlacement p;
    p.WebView = v;
    p.Frame = p.Clip = frame;
    p.Width = width, p.Height = height;
    return p;
  }
  LRESULT mouse(UINT msg, WPARAM keys, int x, int y) {
    // SendMessage returns only after the window procedure has handled the message, so a test can
    // check the effects on its next line without pumping. x and y are client coordinates of the
    // surface.
    return sys::SendMessageW(s->hwnd, msg, keys, MAKELPARAM(x, y));
  }
  // One line per message forwarded to the page: message number, key flags, mouse data and page
  // point, separated by tabs. A left press at (200, 200) reads 513, 1, 0, "200,200".
  std::vector<std::string> mouseOf(int view) const { return linesOf(hostedStandin().read(view, "Mouse")); }
  // Returns copies in the order of arrival, so the result stays valid when a test clears the
  // handler's recorded events.
  std::vector<platform::SurfaceEvent> events(SurfaceEventKind kind) const {
    std::vector<platform::SurfaceEvent> out;
    for (const auto& e : handler->surface_events) {
      if (e.Kind == kind) out.push_back(e);
    }
    return out;
  }
  const FakeDComp::visual& visualOf(const IDCompositionVisual* v) { return dcomp.visuals[dcomp.numberOf(v)]; }
  // Frames presented through composition get a drawing device of the stand-in's.
  void composeWithStandIns() {
    // Call this before the first frame is presented through composition. The drawing device is
    // held by the fixture because the hook below and the fake's texture both refer to it after
    // this function returns.
    drawing = std::make_unique<FakeDevice>(false);
    dcomp.texture = drawing->Device();  // stands for the texture; the context only records it
    backend->hooks.newComposition = [this]() -> base::Result<std::unique_ptr<composition>> {
      auto set = std::make_unique<composition>();
      // Casting through void* makes no pointer adjustment, so the fake object's address is used as
      // the interface as it stands. This works only while the fake's method table matches the
      // interface for the calls that are made.
      set->d3d = static_cast<ID3D11Device*>(static_cast<void*>(drawing->Device()));
      set->ctx = static_cast<ID3D11DeviceContext*>(static_cast<void*>(drawing->Context()));
      set->dcomp = static_cast<IDCompositionDevice*>(static_cast<void*>(dcomp.Device()));
      return set;
    };
  }
  // The application menu: Edit with Copy on Ctrl+Insert and Bold.
  void installEditMenu() {
    // Copy has both a role and a shortcut, so it can be reached by menu command and by key. Bold
    // has a role that native content is not offered, which gives the tests a contrasting item.
    auto copy = std::make_shared<platform::MenuItem>();
    copy->ID = 1, copy->Label = "Copy", copy->Role = "copy", copy->Accelerator = "Ctrl+Insert";
    auto bold = std::make_shared<platform::MenuItem>();
    bold->ID = 2, bold->Label = "Bold", bold->Role = "bold";
    auto edit = std::make_shared<platform::MenuItem>();
    edit->Type = platform::MenuItemType::Submenu;
    edit->Label = "&Edit";
    edit->Submenu = std::make_shared<platform::Menu>();
    edit->Submenu->Items = {copy, bold};
    auto bar = std::make_shared<platform::Menu>();
    bar->Items = {edit};
    backend->SetApplicationMenu(bar);
    // A fatal assertion leaves only this helper; the calling test carries on after it.
    ASSERT_TRUE(host->hmenu);
  }
  // The command id of the framework's item `uid`.
  std::uint16_t commandOf(std::int64_t uid) const {
    // WM_COMMAND carries the 16-bit id under which the backend registered the item, not the
    // framework's own ID, so the tests look it up here. An unknown item fails the test and yields
    // 0.
    for (const auto& [id, entry] : backend->menus.entries) {
      if (entry.uid == uid) return id;
    }
    ADD_FAILURE() << "no command for item " << uid;
    return 0;
  }
  // Ctrl+Insert as the keyboard sends it to `target`, or as the page's
  // controller reports it (the stand-in's answer).
  static void withCtrl(const std::function<void()>& press) {
    // Shortcut handling reads the modifiers from the thread's key state, which a sent WM_KEYDOWN
    // does not change. Ctrl is therefore marked down, by the high bit 0x80, while press runs, and
    // cleared afterwards so that later messages are not taken for Ctrl combinations.
    BYTE keys[256] = {};
    keys[VK_CONTROL] = 0x80;
    ASSERT_TRUE(::SetKeyboardState(keys));
    press();
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
  }
  static void ctrlInsert(HWND target) {
    // The lParam holds the scan code 0x52 from bit 16 and the extended-key flag in bit 24.
    // Together they mean the separate Insert key and not the one on the numeric keypad.
    withCtrl([&] { sys::SendMessageW(target, WM_KEYDOWN, VK_INSERT, (0x52 << 16) | (1 << 24)); });
  }
  static std::string ctrlInsertInPage(int view) {
    std::string answer;
    // While a page has the focus, the surface gets no key message. The runtime reports the key
    // through this event instead; 45 is VK_INSERT and kind 0 is a key press. The returned text
    // shows whether the handler claimed the key.
    withCtrl([&] { answer = hostedStandin().fire(view, "AcceleratorKeyPressed", "VirtualKey=45\nKeyEventKind=0"); });
    return answer;
  }
  // The content's edit events (run, asked), as "kind role".
  std::vector<std::string> takeEdits() {
    // In the results 18 is EditRole, telling the content to run a role, and 19 is
    // EditRoleAvailable, asking whether it can.
    std::vector<std::string> out;
    for (const auto& e : handler->surface_events) {
      if (e.Kind == SurfaceEventKind::EditRole || e.Kind == SurfaceEventKind::EditRoleAvailable)
        out.push_back(std::to_string(static_cast<int>(e.Kind)) + " " + e.Text);
    }
    // Clears every recorded event, not just the edit ones, so each call covers what happened since
    // the previous one. Tests also call it and drop the result to discard set-up noise.
    handler->surface_events.clear();
    return out;
  }
  // How many times a hosted page was told to copy.
  static int pageCopies() {
    // Counts over the whole journal since the last reset, so callers compare with a count taken
    // earlier. A line counts only if it holds all three words, which sets a copy command apart
    // from other scripts evaluated in the page.
    int n = 0;
    for (const std::string& line : linesOf(hostedStandin().journal())) {
      n += line.find("Runtime.evaluate") != std::string::npos && line.find("execCommand") != std::string::npos &&
           line.find("copy") != std::string::npos;
    }
    return n;
  }

  // Declared first so that it is destroyed last: the hook, the backend and the host declared below
  // can all still refer to its objects while they go.
  FakeDComp dcomp;
  std::unique_ptr<FakeDevice> drawing;  // made by composeWithStandIns
  // In place from construction, before SetUp makes the backend, so no layer in these tests reaches
  // the system's composition library.
  sysHook<decltype(sys::DCompositionCreateDevice2)> device{sys::DCompositionCreateDevice2, hostedCreateDevice};
  std::shared_ptr<Backend> backend;
  std::shared_ptr<contentHandler> handler;
  std::shared_ptr<window> host;
  surface* s = nullptr;
};

// Checks the state after set-up and before any placement: the controller is parented to the
// surface window, draws into the view's web visual, and has one handler for each event the surface
// depends on.
TEST_F(HostedWebView, DrawsIntoItsVisualThroughACompositionController) {
  std::shared_ptr<window> v = hosted();
  ASSERT_TRUE(v && v->ready);
  EXPECT_NE(hostedStandin().journal().find("Environment3.CreateCoreWebView2CompositionController"), std::string::npos);
  EXPECT_EQ(hostedStandin().read(0, "ParentWindow"), hexOf(s->hwnd));
  EXPECT_EQ(hostedStandin().read(0, "RootVisualTarget"), hexOf(v->webVis));
  for (const char* event : {"CursorChanged", "GotFocus", "LostFocus", "MoveFocusRequested"}) {
    EXPECT_EQ(hostedStandin().read(0, (std::string("Handlers.") + event).c_str()), "1") << event;
  }
  EXPECT_TRUE(v->comp3);
  // The layer over the surface window: the page's clip visual holds its
  // web visual and stays out of the root until placed; the content hears
  // that it now draws through the layer.
  EXPECT_EQ(dcomp.targetWindow, s->hwnd);
  EXPECT_EQ(dcomp.root, dcomp.numberOf(s->layer->root));
  EXPECT_THAT(visualOf(v->clipVis).children, ElementsAre(dcomp.numberOf(v->webVis)));
  EXPECT_TRUE(visualOf(s->layer->root).children.empty());
  EXPECT_EQ(events(SurfaceEventKind::Layered).size(), 1u);
  // Nothing has been placed and the host is not shown yet, so the page must not be rendering.
  EXPECT_EQ(hostedStandin().read(0, "IsVisible"), "0");
  EXPECT_TRUE(s->Native().Composed);
  // The host shows native content: only its hosted web view was made.
  EXPECT_EQ(hostedStandin().views(), 1);
  // The automation provider is asked once and kept.
  IUnknown* provider = v->automationProvider();
  EXPECT_TRUE(provider);
  EXPECT_EQ(v->automationProvider(), provider);
}

// The accessibility element of a node that carries a hosted web view hands
// UI Automation the page's own provider.
TEST_F(HostedWebView, ItsAccessibilityElementReachesThePagesProvider) {
  std::shared_ptr<window> v = hosted();
  ASSERT_TRUE(v && v->ready);
  // Nothing here should go to the system's UI Automation, so its entry point just answers 0. The
  // test inspects the elements directly.
  sysHook<decltype(sys::UiaReturnRawElementProvider)> noClient{
      sys::UiaReturnRawElementProvider, [](HWND, WPARAM, LPARAM, void*) -> LRESULT { return 0; }};
  ASSERT_TRUE(accessRoot(*s));
  platform::AccessTree tree;
  // One node carries the page and one does not, so the checks below also show that an ordinary
  // element is not mistaken for a page.
  tree.Nodes.resize(2);
  tree.Nodes[0].ID = 1;
  tree.Nodes[0].WebView = v;
  tree.Nodes[1].ID = 2;
  s->UpdateAccessibility(std::make_shared<platform::AccessTree>(tree));
  ASSERT_EQ(s->access->order.size(), 2u);
  uiaElement& page = *s->access->order[0];
  uiaElement& plain = *s->access->order[1];
  EXPECT_TRUE(uiaPages().live(page));
  EXPECT_FALSE(uiaPages().live(plain));
  IUnknown* provider = uiaPages().provider(page);
  EXPECT_EQ(provider, v->automationProvider());
  // The pointer from provider() comes with a reference that the caller must give back, while those
  // from automationProvider() are used without a release.
  release(provider);
  EXPECT_TRUE(uiaPages().moveFocus(page));
  v->Close();
  EXPECT_FALSE(uiaPages().live(page)) << "a closed view is no longer the page";
}

TEST_F(HostedWebView, LaterPlacementsDrawOnTopAndTakeTheMouse) {
  std::shared_ptr<window> a = hosted(), b = hosted();
  ASSERT_TRUE(a && b);
  const int clipA = dcomp.numberOf(a->clipVis), clipB = dcomp.numberOf(b->clipVis);
  // The frames overlap from (100, 100) to (200, 200). At (150, 150) both match and the later
  // placement wins; (50, 50) lies only in a, and (350, 280) is past b's right edge at 300 and its
  // bottom edge at 250.
  s->PlaceWebViews({at(a, {0, 0, 200, 200}), at(b, {100, 100, 200, 150})});
  EXPECT_THAT(visualOf(s->layer->root).children, ElementsAre(clipA, clipB));
  EXPECT_EQ(s->webViewAt(150, 150), b.get());
  EXPECT_EQ(s->webViewAt(50, 50), a.get());
  EXPECT_EQ(s->webViewAt(350, 280), nullptr);
  EXPECT_EQ(hostedStandin().read(1, "Bounds"), "100,100,300,250");
  EXPECT_EQ(hostedStandin().read(1, "IsVisible"), "0");  // the host window is hidden yet
  // The same frames in reverse order: both the visual order and the hit test must turn round, or
  // the mouse would go to a page that is covered at that point.
  s->PlaceWebViews({at(b, {100, 100, 200, 150}), at(a, {0, 0, 200, 200})});
  EXPECT_THAT(visualOf(s->layer->root).children, ElementsAre(clipB, clipA));
  EXPECT_EQ(s->webViewAt(150, 150), a.get());
  // Only a's height changes in the next placement, from 200 to 250. The child list is emptied and
  // refilled only when the order changes, so this count must stay the same.
  const int rebuilds = dcomp.removeAlls;
  s->PlaceWebViews({at(b, {100, 100, 200, 150}), at(a, {0, 0, 200, 250})});
  EXPECT_EQ(dcomp.removeAlls, rebuilds);  // the same order keeps the tree
  host->ShowInactive();
  testing::pumpQueued();
  EXPECT_EQ(hostedStandin().read(0, "IsVisible"), "1");
}

TEST_F(HostedWebView, HidingTheFocusedWebViewFocusesTheSurface) {
  std::shared_ptr<window> a = hosted();
  ASSERT_TRUE(a);
  host->ShowInactive();
  testing::pumpQueued();
  s->PlaceWebViews({at(a, {0, 0, 200, 200})});
  EXPECT_EQ(hostedStandin().read(0, "IsVisible"), "1");
  hostedStandin().fire(0, "GotFocus");
  EXPECT_TRUE(a->focused);
  // An empty list hides every page. Keyboard focus must then move to the surface, since keys sent
  // to a hidden page would be lost to the content.
  s->PlaceWebViews({});
  EXPECT_FALSE(a->shown);
  EXPECT_EQ(sys::GetFocus(), s->hwnd);
  EXPECT_EQ(hostedStandin().read(0, "IsVisible"), "0");
  hostedStandin().fire(0, "LostFocus");
  EXPECT_FALSE(a->focused);
}

TEST_F(HostedWebView, PageOfItsOwnSizeIsScaledIntoItsFrame) {
  std::shared_ptr<window> a = hosted();
  ASSERT_TRUE(a);
  // An 800 by 600 page in a 400 by 300 frame: the controller's bounds keep the page's own size,
  // and the web visual scales by 400 / 800 = 0.5 and 300 / 600 = 0.5. The clip stays at the
  // frame's size.
  s->PlaceWebViews({at(a, {0, 0, 400, 300}, 800, 600)});
  EXPECT_EQ(hostedStandin().read(0, "Bounds"), "0,0,800,600");
  const FakeDComp::visual& web = visualOf(a->webVis);
  EXPECT_FLOAT_EQ(web.transform[0], 0.5f);
  EXPECT_FLOAT_EQ(web.transform[3], 0.5f);
  EXPECT_FLOAT_EQ(visualOf(a->clipVis).rect[2], 400);
  // The mouse has to undo that scale: surface point (100, 100) divided by 0.5 is page point (200,
  // 200). The content, in contrast, is told the unscaled surface point.
  mouse(WM_LBUTTONDOWN, MK_LBUTTON, 100, 100);
  mouse(WM_LBUTTONUP, 0, 100, 100);
  EXPECT_THAT(mouseOf(0), ElementsAre("513\t1\t0\t200,200", "514\t0\t0\t200,200"));
  POINT screen{100, 100};
  sys::ClientToScreen(s->hwnd, &screen);
  const POINT page = a->pagePoint(screen);
  EXPECT_EQ(page.x, 200);
  EXPECT_EQ(page.y, 200);
  // The press told the content and focused the page.
  ASSERT_EQ(events(SurfaceEventKind::WebViewPointerDown).size(), 1u);
  EXPECT_DOUBLE_EQ(events(SurfaceEventKind::WebViewPointerDown)[0].X, 100);
  // Reason 0 is the runtime's programmatic focus move, as opposed to the 1 and 2 used for tabbing
  // in.
  EXPECT_EQ(hostedStandin().read(0, "Focus"), "0\n");
}

TEST_F(HostedWebView, WheelOfAContainerScrollingPageStaysWithTheContentUnlessFineZoom) {
  std::shared_ptr<window> a = hosted(true);
  ASSERT_TRUE(a);
  s->PlaceWebViews({at(a, {0, 0, 400, 300})});
  // Unlike the other mouse messages, wheel messages carry screen coordinates, so the point is
  // converted before it is sent.
  POINT screen{50, 50};
  sys::ClientToScreen(s->hwnd, &screen);
  // A wheel notch is 120. Only a vertical wheel with Ctrl held and a delta finer than a notch,
  // here 30, goes to the page as zoom. A whole notch with Ctrl, a fine delta without Ctrl and the
  // horizontal wheel all stay with the content.
  struct Case {
    UINT msg;
    WPARAM keys;
    int delta;
    bool toPage;
  } cases[] = {
      {WM_MOUSEWHEEL, 0, 120, false},
      {WM_MOUSEWHEEL, MK_CONTROL, 120, false},
      {WM_MOUSEWHEEL, MK_CONTROL, 30, true},
      {WM_MOUSEWHEEL, 0, 30, false},
      {WM_MOUSEHWHEEL, MK_CONTROL, 30, false},
  };
  for (const Case& c : cases) {
    const std::size_t before = mouseOf(0).size();
    sys::SendMessageW(s->hwnd, c.msg, MAKEWPARAM(c.keys, static_cast<WORD>(c.delta)), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(mouseOf(0).size() > before, c.toPage) << c.msg << " " << c.keys << " " << c.delta;
  }
  // The one forwarded message: 522 is WM_MOUSEWHEEL and 8 is MK_CONTROL, with the point back in
  // client coordinates.
  EXPECT_EQ(mouseOf(0).back(), "522\t8\t30\t50,50");
}

TEST_F(HostedWebView, PressedButtonKeepsTheMouseUntilEveryButtonIsUp) {
  std::shared_ptr<window> a = hosted();
  ASSERT_TRUE(a);
  s->PlaceWebViews({at(a, {0, 0, 100, 100})});
  mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
  EXPECT_EQ(captureHolder(), s->hwnd);
  // The second press and the move fall outside the 100 by 100 page but still go to it, because the
  // first press captured the mouse. Releasing the left button leaves the right one down, so the
  // capture must survive that and end only with the last release.
  mouse(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 200, 200);
  mouse(WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, 300, 250);
  mouse(WM_LBUTTONUP, MK_RBUTTON, 300, 250);
  EXPECT_EQ(captureHolder(), s->hwnd);
  mouse(WM_RBUTTONUP, 0, 300, 250);
  EXPECT_EQ(captureHolder(), nullptr);
  EXPECT_THAT(mouseOf(0), ElementsAre("513\t1\t0\t10,10", "516\t3\t0\t200,200", "512\t3\t0\t300,250",
                                      "514\t2\t0\t300,250", "517\t0\t0\t300,250"));
  // Outside the page the content has the pointer again.
  handler->surface_events.clear();
  // The page learns that the pointer has left with the first move after the capture ends: 675 is
  // WM_MOUSELEAVE. The same move then goes to the content.
  mouse(WM_MOUSEMOVE, 0, 300, 250);
  EXPECT_EQ(mouseOf(0).back(), "675\t0\t0\t0,0");  // it left the page
  EXPECT_EQ(events(SurfaceEventKind::PointerMove).size(), 1u);
}

TEST_F(HostedWebView, CrossingToAnotherWebViewLeavesTheFirst) {
  std::shared_ptr<window> a = hosted(), b = hosted();
  ASSERT_TRUE(a && b);
  s->PlaceWebViews({at(a, {0, 0, 100, 100}), at(b, {100, 0, 100, 100})});
  mouse(WM_MOUSEMOVE, 0, 50, 50);
  // The pages share the edge at x = 100. Entering b must send the leave to a, or a would keep
  // showing its hover state. b sees the point relative to its own corner: 150 - 100 = 50.
  mouse(WM_MOUSEMOVE, 0, 150, 50);
  EXPECT_THAT(mouseOf(0), ElementsAre("512\t0\t0\t50,50", "675\t0\t0\t0,0"));
  EXPECT_THAT(mouseOf(1), ElementsAre("512\t0\t0\t50,50"));
  // When the pointer leaves the surface window altogether, the hovered page must be told too, and
  // webHover must not keep pointing at it.
  sys::SendMessageW(s->hwnd, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(mouseOf(1).back(), "675\t0\t0\t0,0");
  EXPECT_EQ(s->webHover, nullptr);
  // Over the page, its cursor; elsewhere the content's.
  const HCURSOR hand = sys::LoadCursorW(nullptr, IDC_HAND);
  hostedStandin().write(1, "Cursor", hexOf(hand).c_str());
  hostedStandin().fire(1, "CursorChanged");
  EXPECT_EQ(b->cursor, hand);
  // The surface chooses the cursor by the pointer's position, so that position is fixed here
  // instead of depending on the real mouse.
  sysHook<decltype(sys::GetCursorPos)> pos{sys::GetCursorPos, hostedCursorPos};
  sysHook<decltype(sys::SetCursor)> set{sys::SetCursor, hostedSetCursor};
  hostedCursorsSet.clear();
  hostedCursorAt = {150, 50};
  sys::ClientToScreen(s->hwnd, &hostedCursorAt);
  // A result of 1 tells Windows that the cursor has been set, which keeps default handling from
  // replacing the page's cursor.
  EXPECT_EQ(sys::SendMessageW(s->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(s->hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
  EXPECT_THAT(hostedCursorsSet, ElementsAre(hand));
  hostedCursorAt = {50, 150};  // below both pages
  sys::ClientToScreen(s->hwnd, &hostedCursorAt);
  sys::SendMessageW(s->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(s->hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  ASSERT_EQ(hostedCursorsSet.size(), 2u);
  EXPECT_NE(hostedCursorsSet[1], hand);
}

TEST_F(HostedWebView, FailedCreationIsTriedAgainByTheSurface) {
  backend->durations.retryMs = 20;
  // One creation fails and the next succeeds. hosted() stops at ready or at webViewErr, so ready
  // here means that the retry ran after 20 ms without the first failure being treated as final.
  hostedStandin().failCreation("controller", E_FAIL, 1, TRUE);
  std::shared_ptr<window> a = hosted();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->ready);
  EXPECT_EQ(a->webViewFails, 1);
  EXPECT_EQ(hostedStandin().views(), 2);
}

TEST_F(HostedWebView, ShiftTabLeavesThePageAndTabIntoEntersItFromTheEnd) {
  std::shared_ptr<window> a = hosted();
  ASSERT_TRUE(a);
  s->PlaceWebViews({at(a, {0, 0, 100, 100})});
  // Reason 2 is the runtime's move to the previous element, hence Shift in the event. Handled=1
  // tells the runtime that the host has moved the focus itself, which the check on GetFocus
  // confirms.
  EXPECT_EQ(hostedStandin().fire(0, "MoveFocusRequested", "Reason=2"), "Handled=1\nDeferral=none\nHandlers=1\n");
  const auto out = events(SurfaceEventKind::WebViewTabOut);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Key, platform::Key::Tab);
  EXPECT_EQ(out[0].Mods, platform::kModShift);
  EXPECT_EQ(out[0].WebView.get(), static_cast<platform::WebView*>(a.get()));
  EXPECT_EQ(sys::GetFocus(), s->hwnd);
  hostedStandin().fire(0, "MoveFocusRequested", "Reason=1");
  EXPECT_EQ(events(SurfaceEventKind::WebViewTabOut).back().Mods, 0);
  // True enters from the end, as Shift+Tab does, and reaches the controller as reason 2. False
  // enters from the start as reason 1.
  a->TabInto(true);
  a->TabInto(false);
  EXPECT_EQ(hostedStandin().read(0, "Focus"), "2\n1\n");
}

TEST_F(HostedWebView, ClosingTheHostClosesItsWebViewsNewestFirstAndFreesTheLayer) {
  std::shared_ptr<window> a = hosted(), b = hosted();
  ASSERT_TRUE(a && b);
  s->PlaceWebViews({at(a, {0, 0, 100, 100}), at(b, {100, 0, 100, 100})});
  // With the DevTools calls held, both functions are still waiting when the host closes. Each
  // callback must then run with an error, or its caller would wait for ever.
  hostedStandin().hold("CallDevToolsProtocolMethod", TRUE);
  std::vector<std::string> answers;
  const auto answered = [&](const char* who) {
    // The callbacks write to answers by reference, so it has to outlive both views' pending calls.
    return [&answers, who](base::Result<std::string> r) { answers.push_back(who + (": " + (r.ok() ? *r : r.error().Text()))); };
  };
  a->CallAsyncFunction("return 1", answered("a"));
  b->CallAsyncFunction("return 2", answered("b"));
  host->Close();
  testing::pumpQueued();
  EXPECT_THAT(answers, ElementsAre("b: zemi: window has been destroyed", "a: zemi: window has been destroyed"));
  hostedStandin().hold("CallDevToolsProtocolMethod", FALSE);
  // The runtime may still answer calls made before the close. Each held call is completed in turn
  // until none is pending, to exercise answers that arrive after their callbacks have already run.
  for (std::string held; !(held = hostedStandin().pending()).empty();) {
    hostedStandin().answer(std::stoi(held), S_OK, "{}");  // nobody waits for them now
  }
  EXPECT_TRUE(a->closed && b->closed);
  EXPECT_TRUE(host->webViews.empty());
  std::vector<std::string> closes;
  for (const std::string& line : linesOf(hostedStandin().journal())) {
    if (line.rfind("Controller.Close", 0) == 0) closes.push_back(line);
  }
  EXPECT_EQ(closes.size(), 2u);
  EXPECT_EQ(hostedStandin().read(1, "Closed"), "1");
  // The test still holds the host's record at this point, so a count of zero shows that closing
  // frees the layer without waiting for the record's destructor.
  EXPECT_EQ(dcomp.live, 0);  // the layer went with the host
  // What a closed web view is asked does nothing.
  a->TabInto(false);
  a->Close();
  EXPECT_EQ(hostedStandin().read(0, "Focus"), "");
}

TEST_F(HostedWebView, ClosingOneWebViewTakesItOutOfTheTree) {
  std::shared_ptr<window> a = hosted(), b = hosted();
  ASSERT_TRUE(a && b);
  // Both pages have the same frame, with b on top, so the press captures for b. Closing b in the
  // middle of the press must drop the capture in the surface and in Windows and uncover a at that
  // point.
  s->PlaceWebViews({at(a, {0, 0, 100, 100}), at(b, {0, 0, 100, 100})});
  mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
  ASSERT_EQ(s->webCapture(), b.get());
  b->Close();
  EXPECT_EQ(s->webCapture(), nullptr);
  EXPECT_EQ(captureHolder(), nullptr);
  EXPECT_THAT(visualOf(s->layer->root).children, ElementsAre(dcomp.numberOf(a->clipVis)));
  EXPECT_EQ(s->webViewAt(10, 10), a.get());
  EXPECT_THAT(host->webViews, ElementsAre(a));
}

TEST_F(HostedWebView, RoundCornersComeAndGo) {
  std::shared_ptr<window> a = hosted();
  ASSERT_TRUE(a);
  platform::WebViewPlacement p = at(a, {0, 0, 100, 80});
  // Radii run clockwise from the top left: 8 top left, 4 top right, 0 bottom right, 2 bottom left.
  // The fake stores an x and y pair per corner with bottom left third, so the fourth radius
  // appears at index 5.
  p.Radii = {8, 4, 0, 2};
  s->PlaceWebViews({p});
  ASSERT_TRUE(a->corners);
  const int clip = dcomp.numberOf(a->corners);
  EXPECT_EQ(visualOf(a->webVis).clip, clip);
  const FakeDComp::rectangleClip& c = dcomp.clips[clip];
  EXPECT_FLOAT_EQ(c.right, 100);
  EXPECT_FLOAT_EQ(c.bottom, 80);
  EXPECT_FLOAT_EQ(c.radii[0], 8);  // top-left x
  EXPECT_FLOAT_EQ(c.radii[3], 4);  // top-right y
  EXPECT_FLOAT_EQ(c.radii[5], 2);  // bottom-left y
  // With every radius at zero the clip object is released and detached from the web visual, not
  // kept as a square one.
  p.Radii = {0, 0, 0, 0};
  s->PlaceWebViews({p});
  EXPECT_EQ(a->corners, nullptr);
  EXPECT_EQ(visualOf(a->webVis).clip, 0);
  // A clip the compositor refuses leaves the corners square.
  dcomp.fail["CreateRectangleClip"] = E_OUTOFMEMORY;
  p.Radii = {8, 8, 8, 8};
  s->PlaceWebViews({p});
  EXPECT_EQ(a->corners, nullptr);
}

TEST_F(HostedWebView, CompositionFailuresAreNamedByTheirCallAndAddNothing) {
  struct Case {
    const char* step;
    const char* text;
  } cases[] = {
      {"CreateTargetForHwnd", "zemi: IDCompositionDevice::CreateTargetForHwnd failed (HRESULT 0x80004005)"},
      {"CreateVisual", "zemi: IDCompositionDevice::CreateVisual failed (HRESULT 0x80004005)"},
      {"SetRoot", "zemi: IDCompositionTarget::SetRoot failed (HRESULT 0x80004005)"},
  };
  for (const Case& c : cases) {
    // Assigning the map replaces the previous case, so exactly one step fails each time. The
    // surface must also have dropped its half-made layer, since an existing one would keep the
    // next case from reaching its step.
    dcomp.fail = {{c.step, E_FAIL}};
    auto made = s->NewWebView(std::make_shared<platform::WindowOptions>(), std::make_shared<RecordingWindowHandler>());
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().Text(), c.text);
    EXPECT_TRUE(host->webViews.empty());
    EXPECT_FALSE(s->layer);
    EXPECT_EQ(dcomp.live, 0) << c.step;
  }
  // The layer is built before the runtime is asked for a controller, so none of the failed
  // attempts created a view.
  EXPECT_EQ(hostedStandin().views(), 0);
}

TEST_F(HostedWebView, AHostWithItsBitmapComposesItsFramesOnceItHostsAPage) {
  composeWithStandIns();
  ASSERT_FALSE(host->noRedirect);
  // Eight by four pixels of four bytes each, 128 bytes in all, with a stride of 8 * 4 = 32.
  const platform::Bytes frame(8 * 4 * 4, '\x10');
  s->PresentPixels(frame, 32, 8, 4);
  EXPECT_EQ(dcomp.beginDraws, 0) << "drawn into the window's own bitmap";
  EXPECT_FALSE(s->Native().Composed);
  std::shared_ptr<window> v = hosted();
  ASSERT_TRUE(v);
  // The same frame takes a different route now. Hosting a page put a layer over the window, so the
  // frame has to become part of the composition to stay visible.
  s->PresentPixels(frame, 32, 8, 4);
  EXPECT_EQ(dcomp.beginDraws, 1) << "the page's layer would cover a frame drawn beneath it";
  ASSERT_EQ(drawing->updates.size(), 1u);
  EXPECT_EQ(drawing->updates[0].right - drawing->updates[0].left, 8u);
  EXPECT_TRUE(s->Native().Composed);
}

// ---- edit roles and context menus -------------------------------------------------------

TEST_F(HostedWebView, NativeContentRunsEditRolesFromTheMenuAndItsShortcut) {
  installEditMenu();
  // The content declines keys, so their shortcuts run, and can copy.
  handler->answer = [](const platform::SurfaceEvent& e) { return e.Kind == SurfaceEventKind::EditRoleAvailable; };
  takeEdits();
  // The command goes to the host's top-level window, which owns the menu, and is passed on to the
  // surface's content. A picked item needs no availability question, so only 18 is seen.
  sys::SendMessageW(host->hwnd, WM_COMMAND, commandOf(1), 0);
  EXPECT_THAT(takeEdits(), ElementsAre("18 copy"));
  // The content is offered the key first and declines it. The shortcut then asks whether copying
  // is possible, 19, and runs it, 18, only after a yes.
  ctrlInsert(s->hwnd);
  EXPECT_THAT(takeEdits(), ElementsAre("19 copy", "18 copy"));
  EXPECT_THAT(handler->calls, ::testing::Not(::testing::Contains("MenuItemClicked 1")));

  // Content that cannot copy now greys the item, and its shortcut does nothing.
  handler->answer = [](const platform::SurfaceEvent&) { return false; };
  HMENU edit = sys::GetSubMenu(host->hmenu, 0);
  // Windows sends this message just before a menu opens, and that is when the item's state is
  // refreshed from the content's answer.
  sys::SendMessageW(host->hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), 0);
  EXPECT_EQ(sys::GetMenuState(edit, commandOf(1), MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  ctrlInsert(s->hwnd);
  // The first question comes from the opening menu and the second from the shortcut. With no 18
  // after them, nothing was run.
  EXPECT_THAT(takeEdits(), ElementsAre("19 copy", "19 copy"));

  // Formatting is the program's own.
  sys::SendMessageW(host->hwnd, WM_COMMAND, commandOf(2), 0);
  EXPECT_THAT(takeEdits(), ::testing::IsEmpty());
  EXPECT_THAT(handler->calls, ::testing::Contains("MenuItemClicked 2"));
}

TEST_F(HostedWebView, AFocusedHostedPageRunsTheEditRolesOfItsHostsMenu) {
  installEditMenu();
  std::shared_ptr<window> v = hosted();
  ASSERT_TRUE(v);
  s->PlaceWebViews({at(v, {0, 0, 200, 200})});
  hostedStandin().fire(0, "GotFocus");
  ASSERT_TRUE(v->focused);
  takeEdits();
  const int before = pageCopies();
  sys::SendMessageW(host->hwnd, WM_COMMAND, commandOf(1), 0);
  EXPECT_EQ(pageCopies(), before + 1);
  // Handled=1 keeps the page from also acting on the key, which could copy a second time. The
  // count rises by exactly one for the command and one for the key.
  EXPECT_THAT(ctrlInsertInPage(0), ::testing::HasSubstr("Handled=1"));
  EXPECT_EQ(pageCopies(), before + 2);
  // The page edits: the content is neither asked nor told.
  sys::SendMessageW(host->hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sys::GetSubMenu(host->hmenu, 0)), 0);
  EXPECT_THAT(takeEdits(), ::testing::IsEmpty());
  EXPECT_THAT(handler->calls, ::testing::Not(::testing::Contains("MenuItemClicked 1")));
}

TEST_F(HostedWebView, ARightClickOpensTheFrameworksMenuAtThePointAndRunsThePick) {
  menuLoopDriver menus;
  ASSERT_TRUE(menus.watching());
  auto page = std::make_shared<contextPage>();
  std::shared_ptr<window> v = hosted(false, page);
  ASSERT_TRUE(v);
  // The page sits 30 px in and 20 px down of the surface.
  s->PlaceWebViews({at(v, {30, 20, 200, 150})});
  // Must be set before the event fires, because the menu runs its own message loop and the driver
  // acts from within it: one Down selects the page's only item, which is then picked.
  menus.next = menuLoopDriver::pickAfterDowns(1);
  int event = -1;
  ASSERT_EQ(hostedStandin().fireFn(0, "ContextMenuRequested", "Items=copy\\t&Copy\\t0\\t102\nLocation.X=10\nLocation.Y=15",
                                   &event),
            S_OK);
  // The handler takes a deferral and opens the menu later, so firing the event returns while it is
  // still held. Pumping goes on until the deferral has been given back, which ends the request for
  // the runtime.
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return hostedStandin().eventResult(event).find("Deferral=held") == std::string::npos; }));
  testing::pumpQueued();
  EXPECT_THAT(hostedStandin().eventResult(event), ::testing::HasSubstr("Deferral=completed"));
  ASSERT_EQ(menus.menuRects.size(), 1u) << "the menu opened";
  const int dpi = dpiOf(host->hwnd);
  // The point is the page's location plus the placement's offset, each scaled to pixels. Adding 48
  // before dividing by 96 rounds to nearest: at 144 dpi, y = 15 gives (2160 + 48) / 96 = 23, and
  // at 96 dpi the sum is 15 + 20 = 35.
  POINT expected{(10 * dpi + 48) / 96 + static_cast<LONG>(pure::scaleToDPI(30, dpi)),
                 (15 * dpi + 48) / 96 + static_cast<LONG>(pure::scaleToDPI(20, dpi))};
  sys::ClientToScreen(s->hwnd, &expected);
  EXPECT_EQ(menus.menuRects[0].left, expected.x);
  EXPECT_EQ(menus.menuRects[0].top, expected.y);
  EXPECT_THAT(page->calls, ::testing::Contains("MenuItemClicked 77"));
}

// ---- the keys a hosted page leaves -------------------------------------------------

std::string keyReport(const std::string& payload, const std::string& name = "zemiUnhandledKey") {
  // The payload is JSON text inside a JSON string inside an escaped field. For {"k":116} each
  // quote becomes two backslashes and a quote; the field's decoding leaves one backslash, and JSON
  // parsing then gives back the bare quote.
  std::string quoted;
  for (char c : payload) {
    if (c == '"') quoted += "\\\\";  // a JSON escape, its backslash escaped for the field
    quoted += c;
  }
  return "EventName=Runtime.bindingCalled\nParameterObjectAsJson={\"name\":\"" + name + "\",\"payload\":\"" +
         quoted + "\",\"executionContextId\":2}";
}

TEST_F(HostedWebView, KeysBridgeIsInstalledWithFourDevToolsCallsInOrder) {
  std::shared_ptr<window> a = hosted();
  ASSERT_TRUE(a);
  EXPECT_NE(hostedStandin().journal().find("WebView.GetDevToolsProtocolEventReceiver Runtime.bindingCalled"),
            std::string::npos);
  EXPECT_EQ(hostedStandin().read(0, "Handlers.DevToolsProtocolEventReceived:Runtime.bindingCalled"), "1");
  std::vector<std::string> calls;
  for (const std::string& line : linesOf(hostedStandin().journal())) {
    // The prefix is 35 characters long including its space, so what remains is the method name, a
    // tab and its parameters.
    if (line.rfind("WebView.CallDevToolsProtocolMethod ", 0) == 0) calls.push_back(line.substr(35));
  }
  // Set-up may make further DevTools calls after these, so just the first four are pinned. The
  // binding is added before the script that reports through it, and both name the world
  // "zemi-keys": the binding exists only there, out of reach of the page's own scripts.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "Runtime.enable\t{}");
  EXPECT_EQ(calls[1], "Page.enable\t{}");
  EXPECT_EQ(calls[2], "Runtime.addBinding\t{\"name\":\"zemiUnhandledKey\",\"executionContextName\":\"zemi-keys\"}");
  EXPECT_EQ(calls[3].rfind("Page.addScriptToEvaluateOnNewDocument\t{\"worldName\":\"zemi-keys\",\"source\":\"", 0), 0u);
  EXPECT_NE(calls[3].find("zemiUnhandledKeyInstalled"), std::string::npos);
}

TEST_F(HostedWebView, RefusedKeysReceiverLeavesThePageWithoutTheBridge) {
  // The receiver is fetched before anything is installed. If that fails, no binding is added, and
  // the view still becomes ready without key reports.
  hostedStandin().failCall("WebView.GetDevToolsProtocolEventReceiver", E_ACCESSDENIED, 1);
  std::shared_ptr<window> a = hosted();
  ASSERT_TRUE(a && a->ready);
  EXPECT_EQ(hostedStandin().journal().find("Runtime.addBinding"), std::string::npos);
}

TEST_F(HostedWebView, ReportedKeysReachTheContentAsUnhandledKeys) {
  std::shared_ptr<window> a = hosted();
  ASSERT_TRUE(a);
  // Key 116 is VK_F5; m carries the modifier bits over unchanged and r marks an auto-repeat.
  hostedStandin().fire(0, "DevToolsProtocolEventReceived", keyReport(R"({"k":116,"m":3,"r":true})").c_str());
  auto keys = events(SurfaceEventKind::WebViewUnhandledKey);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].Key, platform::Key::F5);
  EXPECT_EQ(keys[0].Mods, 3);
  EXPECT_TRUE(keys[0].Repeat);
  EXPECT_EQ(keys[0].WebView.get(), static_cast<platform::WebView*>(a.get()));
  // Each of these must be dropped: Tab (9), Shift (16), left Alt (164), F13 (124), a modifier
  // value of 256, a report from another binding, and text that is not JSON.
  const std::string none[] = {
      keyReport(R"({"k":9,"m":1,"r":false})"),
      keyReport(R"({"k":16,"m":1,"r":false})"),
      keyReport(R"({"k":164,"m":4,"r":false})"),
      keyReport(R"({"k":124,"m":0,"r":false})"),
      keyReport(R"({"k":116,"m":256,"r":false})"),
      keyReport(R"({"k":116,"m":0,"r":false})", "otherBinding"),
      "EventName=Runtime.bindingCalled\nParameterObjectAsJson={not json",
  };
  for (const std::string& fields : none) {
    hostedStandin().fire(0, "DevToolsProtocolEventReceived", fields.c_str());
  }
  EXPECT_EQ(events(SurfaceEventKind::WebViewUnhandledKey).size(), 1u);
  // Once the host has closed, a late report is dropped.
  host->Close();
  hostedStandin().fire(0, "DevToolsProtocolEventReceived", keyReport(R"({"k":116,"m":0,"r":false})").c_str());
  EXPECT_EQ(events(SurfaceEventKind::WebViewUnhandledKey).size(), 1u);
}

// A key report as the runtime hands it to the view's handler: a report
// already on its way may still arrive once the page closed.
struct keyReportArgs final : ICoreWebView2DevToolsProtocolEventReceivedEventArgs {
  explicit keyReportArgs(const std::string& json) : json(u16(json)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    // The handler under test gets just the interface it is called with; asking for another one
    // fails with a null result, as COM requires.
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so references are not counted and Release never deletes
  // it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE get_ParameterObjectAsJson(LPWSTR* value) override {
    // The size includes the terminating null. Each call returns a fresh block from the COM
    // allocator, because the receiver of such a string frees it with CoTaskMemFree.
    const size_t bytes = (json.size() + 1) * sizeof(wchar_t);
    *value = static_cast<LPWSTR>(sys::CoTaskMemAlloc(bytes));
    std::memcpy(*value, json.c_str(), bytes);
    return S_OK;
  }
  std::wstring json;
};

TEST_F(HostedWebView, AKeyReportOfAClosedViewOrAGoneHostReachesNothing) {
  std::shared_ptr<window> a = hosted(), b = hosted();
  ASSERT_TRUE(a && b);
  keyReportArgs f5(R"({"name":"zemiUnhandledKey","payload":"{\"k\":116,\"m\":0,\"r\":false}"})");
  // Calls the handler directly, so the closed-view cases below do not depend on whether the
  // runtime would still deliver the event. This first call proves that the report is valid;
  // without it the later silence would prove nothing.
  b->bindingCalled(nullptr, &f5);
  ASSERT_EQ(events(SurfaceEventKind::WebViewUnhandledKey).size(), 1u) << "the report is one the content takes";

  a->Close();  // its host stays open
  a->bindingCalled(nullptr, &f5);
  EXPECT_EQ(events(SurfaceEventKind::WebViewUnhandledKey).size(), 1u);

  host->Close();
  host.reset();
  testing::pumpQueued();
  // The view must refer to its host weakly. If it kept the host alive, the last call would only
  // repeat the case of a closed host and not that of a destroyed one.
  ASSERT_TRUE(b->host.expired()) << "the view still holds its host";
  b->bindingCalled(nullptr, &f5);
  EXPECT_EQ(events(SurfaceEventKind::WebViewUnhandledKey).size(), 1u);
}

// The system's own composition library, as Wine has it.
TEST(HostedWebViewWine, WithoutACompositionDeviceNothingIsAdded) {
  testing::loaderStandin().reset();
  auto backend = std::make_shared<Backend>();
  ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
  auto o = std::make_shared<platform::WindowOptions>();
  o->Surface = true;
  auto made = backend->NewWindow(o, std::make_shared<RecordingWindowHandler>());
  ASSERT_TRUE(made.ok());
  auto host = std::dynamic_pointer_cast<window>(*made);
  auto web = host->surface->NewWebView(std::make_shared<platform::WindowOptions>(),
                                       std::make_shared<RecordingWindowHandler>());
  ASSERT_FALSE(web.ok());
  // 0x80004001 is E_NOTIMPL. The failure must surface as an ordinary error that names the call,
  // leaving the host without web views and still able to close.
  EXPECT_EQ(web.error().Text(), "zemi: DCompositionCreateDevice2 failed (HRESULT 0x80004001)");
  EXPECT_TRUE(host->webViews.empty());
  host->Close();
}

}  // namespace
}  // namespace zemi::windows
