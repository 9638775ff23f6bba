// Flyouts and click-through regions of real windows: placement next to an
// owner's anchor or a tray icon, dismissal when the user turns elsewhere,
// the owner's active look, and the cursor-following input region. Where
// the shell cannot say where a tray icon is, a stand-in answers for it.
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/caption.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/tray.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::Contains;
using ::testing::Not;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;
using platform::Align;
using platform::Side;

// The tray icon's rectangle as the shell would tell it.
RECT flyTrayIcon{};
// Reports success for every request without touching the shell, so a tray made while this hook is
// in place puts no real icon in the notification area.
BOOL WINAPI flyNotifyIcon(DWORD, NOTIFYICONDATAW*) { return TRUE; }
// Gives flyTrayIcon whichever icon is asked about, so a test sets that rectangle before anything
// looks for the icon.
HRESULT WINAPI flyIconRect(const NOTIFYICONIDENTIFIER*, RECT* r) {
  *r = flyTrayIcon;
  return S_OK;
}
POINT flyCursor{};
// Reports flyCursor in place of the real position, which lets a test put the cursor on the tray
// icon without moving the pointer of the desktop.
BOOL WINAPI flyCursorPos(LPPOINT p) {
  *p = flyCursor;
  return TRUE;
}

// WM_NCACTIVATE as the backend hands it to the default procedure.
struct flyNcActivate {
  HWND hwnd;
  WPARAM active;
};
std::vector<flyNcActivate> flyDefaultNcActivates;
// Notes the message, then passes it on so that windows behave as usual. It calls ::DefWindowProcW
// directly, because sys::DefWindowProcW is this very function while the hook is in place and would
// call itself without end.
LRESULT WINAPI flyDefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCACTIVATE) flyDefaultNcActivates.push_back({hwnd, wParam});
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The cursor timers windows set and kill.
std::vector<std::pair<HWND, UINT>> flyTimersSet;
std::vector<HWND> flyTimersKilled;
// Records the cursor timer only, but sets every timer for real, since the test of the cursor
// leaving its region waits for a genuine WM_TIMER.
UINT_PTR WINAPI flySetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC fn) {
  if (id == cursorPollTimer) flyTimersSet.push_back({hwnd, ms});
  return ::SetTimer(hwnd, id, ms, fn);
}
// A kill is recorded even when no such timer was running: pollCursor kills it whenever the window
// is hidden or has no region. Tests that count kills therefore clear the list first.
BOOL WINAPI flyKillTimer(HWND hwnd, UINT_PTR id) {
  if (id == cursorPollTimer) flyTimersKilled.push_back(hwnd);
  return ::KillTimer(hwnd, id);
}
// 144 DPI is one and a half pixels to the DIP, so a DIP edge at 100 falls on pixel 150.
UINT WINAPI flyDpi144(HWND) { return 144; }

class FlyoutWindow : public ::testing::Test {
 public:  // the cases below open windows through it
  // The recordings are globals that outlive a test, so they are emptied here, before the new
  // backend opens any window. The DPI read last is what px() scales with.
  void SetUp() override {
    flyDefaultNcActivates.clear();
    flyTimersSet.clear();
    flyTimersKilled.clear();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Flyout Test", "", ""}).ok());
    dpi = dpiOf(nullptr);
  }
  void TearDown() override {
    // No test leaves a button held for the next.
    if (held) press(MOUSEEVENTF_LEFTUP);
  }

  // A window together with the handler that hears its events. The window is null when it could not
  // be made, so tests assert on it before use; the handler is kept to read its calls and to set
  // its answer to ShouldClose.
  struct opened {
    std::shared_ptr<window> w;
    std::shared_ptr<RecordingWindowHandler> h;
  };
  // A failure is recorded without ending the test, because a function that returns a value cannot
  // use ASSERT; the caller has to check `w`.
  opened open(std::shared_ptr<platform::WindowOptions> o) {
    opened made{nullptr, std::make_shared<RecordingWindowHandler>()};
    auto got = backend->NewWindow(std::move(o), made.h);
    EXPECT_TRUE(got.ok());
    if (got.ok()) made.w = std::dynamic_pointer_cast<window>(*got);
    return made;
  }
  // Each call makes a new object, so a test may change its options without affecting windows
  // opened from another call.
  static std::shared_ptr<platform::WindowOptions> ownerOptions() {
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Owner";
    o->X = 200, o->Y = 150, o->Width = 300, o->Height = 200;
    o->Resizable = o->Minimizable = o->Maximizable = o->Closable = o->Movable = o->Focusable = true;
    o->Surface = true;  // no page needed
    return o;
  }
  // A flyout of 100 × 50 DIP at (10, 20, 30, 40) of `owner`, 4 DIP away.
  static std::shared_ptr<platform::WindowOptions> flyoutOptions(const std::shared_ptr<window>& owner,
                                                                bool focusable) {
    // Starts from the owner's options and replaces what differs. A null `owner` is allowed and
    // gives a flyout without a parent.
    auto o = ownerOptions();
    o->Title = "Flyout";
    o->Parent = owner;
    o->Width = 100, o->Height = 50;
    o->Focusable = focusable;
    platform::Flyout& f = o->Flyout.emplace();
    f.Anchor = {10, 20, 30, 40};
    f.Gap = 4;
    f.Focusable = focusable;
    return o;
  }
  std::shared_ptr<tray> newTray() {
    auto made = backend->NewTray(nullptr);
    EXPECT_TRUE(made.ok());
    return made.ok() ? std::dynamic_pointer_cast<tray>(*made) : nullptr;
  }
  // DIP to pixels at the DPI read in SetUp; at 144 DPI, px(100) is 150.
  std::int64_t px(std::int64_t dip) const { return pure::scaleToDPI(dip, dpi); }
  static RECT windowRect(HWND hwnd) {
    RECT r{};
    sys::GetWindowRect(hwnd, &r);
    return r;
  }
  static POINT clientOrigin(HWND hwnd) {
    POINT p{0, 0};
    sys::ClientToScreen(hwnd, &p);
    return p;
  }
  // Empties the queue without waiting. Tests run it after moving the focus, so that anything
  // posted by the change has been handled before they look at the result.
  static void pump() {
    MSG msg;
    while (sys::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) sys::DispatchMessageW(&msg);
  }
  // Handles messages until `done` holds; false when it never did.
  static bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Wakes for new messages, or after 50 ms without any, so the condition and the ten second
      // deadline are looked at again even when the queue stays quiet.
      sys::MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, 0);
      pump();
    }
    return true;
  }
  static LONG_PTR exStyle(HWND hwnd) { return sys::GetWindowLongPtrW(hwnd, GWL_EXSTYLE); }
  // Moves the real cursor to a point given in client pixels, not DIP. The position is worked out
  // once, so the window must already be where the test wants it.
  static void cursorAtClient(HWND hwnd, int x, int y) {
    POINT p{x, y};
    sys::ClientToScreen(hwnd, &p);
    ASSERT_TRUE(::SetCursorPos(p.x, p.y));
  }
  // Asks the system's own hit test, which passes over a layered window with WS_EX_TRANSPARENT, so
  // the answer is the window a click would reach. The root ancestor is taken because the point may
  // lie on a child window.
  static HWND windowUnderCursor() {
    POINT p{};
    sys::GetCursorPos(&p);
    return sys::GetAncestor(sys::WindowFromPoint(p), GA_ROOT);
  }
  // Injects a real left button change at the current cursor position. `held` changes only once the
  // event was accepted, so TearDown releases the button exactly when a press is still outstanding.
  void press(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    ASSERT_EQ(::SendInput(1, &in, sizeof(in)), 1u);
    held = flags == MOUSEEVENTF_LEFTDOWN;
    pump();
  }
  // Runs the window's cursor check at once by sending the timer's message, so a test need not wait
  // for the timer itself.
  static void tick(HWND hwnd) { sys::SendMessageW(hwnd, WM_TIMER, cursorPollTimer, 0); }
  // Tells that the window was asked to close, not that it did: a handler with should_close false
  // is asked and stays open. The calls add up, so they must be cleared before a second dismissal
  // can be seen.
  static bool dismissed(const opened& f) {
    return std::find(f.h->calls.begin(), f.h->calls.end(), "ShouldClose") != f.h->calls.end();
  }

  std::shared_ptr<Backend> backend;
  int dpi = 96;
  bool held = false;
};

TEST_F(FlyoutWindow, PlacedNextToItsOwnersAnchorInPixels) {
  opened owner = open(ownerOptions());
  opened f = open(flyoutOptions(owner.w, false));
  ASSERT_TRUE(owner.w && f.w);
  const POINT o = clientOrigin(owner.w->hwnd);
  // Each DIP length is scaled by itself and then added to the owner's client origin in screen
  // pixels. At 96 DPI the flyout below its anchor starts 10 right of that origin and 20 + 40 + 4 =
  // 64 under it.
  const std::int64_t ax = o.x + px(10), ay = o.y + px(20), aw = px(30), ah = px(40), gap = px(4);
  const std::int64_t fw = px(100), fh = px(50);
  auto at = [&](std::int64_t x, std::int64_t y) {
    return RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + fw), static_cast<LONG>(y + fh)};
  };
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  // Checked before any PlaceFlyout call, so it covers the placement made while the window is
  // created.
  EXPECT_TRUE(same(windowRect(f.w->hwnd), at(ax, ay + ah + gap))) << "created below its anchor";

  // Start lines up the left or top edges and End the right or bottom ones. At 96 DPI, relative to
  // the owner's client origin, the last case gives x = 10 - 4 - 100 = -94 and y = 20 + 40 - 50 =
  // 10, which puts both bottoms at 60.
  struct Case {
    const char* name;
    Side side;
    Align align;
    RECT want;
  } cases[] = {
      {"below", Side::Below, Align::Start, at(ax, ay + ah + gap)},
      {"above", Side::Above, Align::Start, at(ax, ay - gap - fh)},
      {"right", Side::Right, Align::Start, at(ax + aw + gap, ay)},
      {"left, bottoms aligned", Side::Left, Align::End, at(ax - gap - fw, ay + ah - fh)},
  };
  for (const Case& c : cases) {
    // A copy of the request the window was made with, so anchor and gap stay the same and only
    // side and alignment vary.
    platform::Flyout request = *f.w->opts->Flyout;
    request.Side = c.side;
    request.Align = c.align;
    f.w->PlaceFlyout(request, {100, 50});
    const RECT got = windowRect(f.w->hwnd);
    EXPECT_TRUE(same(got, c.want)) << c.name << ": " << got.left << "," << got.top << " " << got.right << ","
                                   << got.bottom;
    ASSERT_TRUE(f.w->flyout);
    EXPECT_EQ(f.w->flyout->Side, c.side) << c.name << ": the request is kept for placing again";
  }
  // The size is kept in DIP as it was passed, not in the pixels it came to.
  EXPECT_EQ(f.w->flyoutSize, (platform::Size{100, 50}));

  // The whole popup is client area, even with a sizing frame.
  f.w->SetResizable(true);
  ASSERT_TRUE(f.w->IsResizable());
  RECT client{};
  sys::GetClientRect(f.w->hwnd, &client);
  // A client rectangle starts at 0,0, so right and bottom are its width and height; a frame that
  // took up room would make them smaller than the window.
  EXPECT_EQ(client.right, fw);
  EXPECT_EQ(client.bottom, fh);
}

TEST_F(FlyoutWindow, RequestsForWindowsThatCannotPlaceOneAreIgnored) {
  opened owner = open(ownerOptions());
  opened f = open(flyoutOptions(owner.w, false));
  ASSERT_TRUE(owner.w && f.w);
  // An anchor unlike the one in flyoutOptions, so that the tests below can tell a request that was
  // kept from one that was dropped.
  platform::Flyout elsewhere = *f.w->opts->Flyout;
  elsewhere.Anchor = {100, 100, 10, 10};

  // Not a flyout: nothing placed, nothing kept.
  const RECT ownerBefore = windowRect(owner.w->hwnd);
  owner.w->PlaceFlyout(elsewhere, {100, 50});
  EXPECT_FALSE(owner.w->flyout);
  EXPECT_EQ(windowRect(owner.w->hwnd).left, ownerBefore.left);

  // Its owner had gone before it opened: the request is kept, the window
  // stays where it was made, empty.
  owner.w->Close();
  ASSERT_TRUE(owner.w->closed);
  // The options still name the closed window as parent. Opening succeeds all the same, but there
  // is nothing left to place the flyout against.
  opened orphan = open(flyoutOptions(owner.w, false));
  ASSERT_TRUE(orphan.w);
  orphan.w->PlaceFlyout(elsewhere, {100, 50});
  EXPECT_EQ(orphan.w->flyout->Anchor, elsewhere.Anchor);
  const RECT after = windowRect(orphan.w->hwnd);
  EXPECT_EQ(after.right - after.left, 0);
  EXPECT_EQ(after.bottom - after.top, 0);

  // Closed: nothing at all.
  opened g = open(flyoutOptions(nullptr, false));
  ASSERT_TRUE(g.w);
  g.w->Close();
  ASSERT_TRUE(g.w->closed);
  g.w->PlaceFlyout(elsewhere, {100, 50});
  // Still the anchor from the options: after Close even the request is dropped, unlike the orphan
  // above, which keeps it.
  EXPECT_EQ(g.w->flyout->Anchor, (platform::Rect{10, 20, 30, 40}));
}

TEST_F(FlyoutWindow, ATrayFlyoutOpensAtItsIconOrCentredWhenTheShellCannotSay) {
  sysHook<decltype(sys::Shell_NotifyIconW)> shell{sys::Shell_NotifyIconW, flyNotifyIcon};
  std::shared_ptr<tray> t = newTray();
  ASSERT_TRUE(t);
  auto o = flyoutOptions(nullptr, true);
  o->Flyout->Tray = t;
  o->Flyout->Side = Side::Above;
  o->Flyout->Align = Align::Center;
  o->Flyout->Gap = 0;

  {
    // The icon is 24 pixels wide with its middle at x = 912. Centred above it with no gap, a
    // flyout 100 pixels wide runs from 862 to 962 and its bottom touches 740. The hook ends with
    // this block, after which the system answers for itself.
    flyTrayIcon = {900, 740, 924, 764};
    sysHook<decltype(sys::Shell_NotifyIconGetRect)> icon{sys::Shell_NotifyIconGetRect, flyIconRect};
    opened f = open(o);
    ASSERT_TRUE(f.w);
    const RECT r = windowRect(f.w->hwnd);
    EXPECT_EQ(r.left, 912 - px(100) / 2);
    EXPECT_EQ(r.bottom, 740);
    EXPECT_EQ(r.right - r.left, px(100));
    EXPECT_EQ(r.bottom - r.top, px(50));
    f.w->Close();
  }

  // Wine's shell cannot tell where an icon is: the middle of the primary
  // work area, never larger than it.
  o->Width = 3000, o->Height = 120;
  opened f = open(o);
  ASSERT_TRUE(f.w);
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is filled in first.
  info.cbSize = sizeof(info);
  sys::GetMonitorInfoW(sys::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT& work = info.rcWork;
  const RECT r = windowRect(f.w->hwnd);
  // The 3000 DIP asked for are cut to the width of the work area, so both edges meet it. The
  // height of 120 fits and is centred: in a work area 1040 pixels high from 0, at 96 DPI, the top
  // is 460.
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.bottom - r.top, px(120));
  EXPECT_EQ(r.top, work.top + (work.bottom - work.top - px(120)) / 2);
}

TEST_F(FlyoutWindow, AFocusableFlyoutClosesWhenTheUserTurnsToAnotherWindow) {
  opened owner = open(ownerOptions());
  opened f = open(flyoutOptions(owner.w, true));
  opened other = open(ownerOptions());
  ASSERT_TRUE(owner.w && f.w && other.w);
  owner.w->Show();
  f.w->Show();
  // The flyout must hold the foreground first, otherwise there is no loss of it to react to.
  ASSERT_EQ(sys::GetForegroundWindow(), f.w->hwnd);

  // It may refuse, and stays.
  f.h->should_close = false;
  other.w->Show();
  pump();
  EXPECT_TRUE(dismissed(f));
  EXPECT_FALSE(f.w->closed);

  // The refused attempt left its ShouldClose behind, which would make the next check pass by
  // itself.
  f.h->calls.clear();
  f.h->should_close = true;
  f.w->Focus();
  ASSERT_EQ(sys::GetForegroundWindow(), f.w->hwnd);
  other.w->Focus();
  pump();
  EXPECT_TRUE(dismissed(f));
  EXPECT_TRUE(f.w->closed);
  EXPECT_THAT(f.h->calls, Contains("Closed"));
}

TEST_F(FlyoutWindow, AFlyoutStaysOpenForWhatBelongsToIt) {
  sysHook<decltype(sys::Shell_NotifyIconW)> shell{sys::Shell_NotifyIconW, flyNotifyIcon};
  sysHook<decltype(sys::Shell_NotifyIconGetRect)> icon{sys::Shell_NotifyIconGetRect, flyIconRect};
  flyTrayIcon = {900, 740, 924, 764};
  struct Case {
    const char* name;
    // Turns away from the open, focused flyout `f` of `owner`.
    std::function<void(FlyoutWindow&, const opened& owner, const opened& f)> turn;
    // When set, the flyout also gets a tray, so that the icon counts as belonging to it.
    bool trayFlyout = false;
  } cases[] = {
      {"its modal window takes the focus",
       [](FlyoutWindow& t, const opened&, const opened& f) {
         auto o = ownerOptions();
         o->Parent = f.w, o->Modal = true;
         t.open(o).w->Show();
       }},
      {"another window while its modal window is open",
       [](FlyoutWindow& t, const opened&, const opened& f) {
         auto o = ownerOptions();
         o->Parent = f.w, o->Modal = true;
         // The modal window is shown without focus, so the activation goes to an unrelated window;
         // the open modal window alone has to keep the flyout from being dismissed.
         t.open(o).w->ShowInactive();
         t.open(ownerOptions()).w->Show();
       }},
      {"its own flyout takes the focus",
       [](FlyoutWindow& t, const opened&, const opened& f) { t.open(flyoutOptions(f.w, true)).w->Show(); }},
      {"the user clicks its tray icon",
       [](FlyoutWindow& t, const opened&, const opened&) {
         // The point lies inside the icon's rectangle, 900 to 924 by 740 to 764. The hook ends
         // with this function, before the messages are pumped, so only what reads the cursor
         // during Show finds it on the icon.
         flyCursor = {910, 750};
         sysHook<decltype(sys::GetCursorPos)> cursor{sys::GetCursorPos, flyCursorPos};
         t.open(ownerOptions()).w->Show();
       },
       true},
  };
  for (const Case& c : cases) {
    opened owner = open(ownerOptions());
    auto o = flyoutOptions(owner.w, true);
    if (c.trayFlyout) o->Flyout->Tray = newTray();
    opened f = open(o);
    ASSERT_TRUE(owner.w && f.w) << c.name;
    owner.w->Show();
    f.w->Show();
    ASSERT_EQ(sys::GetForegroundWindow(), f.w->hwnd) << c.name;
    c.turn(*this, owner, f);
    // Proves that the turn really took the foreground away; without that, a flyout left open would
    // show nothing.
    ASSERT_NE(sys::GetForegroundWindow(), f.w->hwnd) << c.name;
    pump();
    EXPECT_FALSE(dismissed(f)) << c.name;
    EXPECT_FALSE(f.w->closed) << c.name;
    // The windows a turn opens are not handed back, so all of them are destroyed here and the next
    // case starts without them.
    destroyAllWindows(*backend);
  }
}

TEST_F(FlyoutWindow, OwnersLookActiveUntilTheUserLeavesTheFlyout) {
  sysHook<decltype(sys::DefWindowProcW)> defaults{sys::DefWindowProcW, flyDefWindowProc};
  auto ownerOpts = ownerOptions();
  // A hidden title bar gives the owner a drawn caption, whose active flag the test can read beside
  // the messages of the system frame.
  ownerOpts->TitleBarStyle = "hidden";
  opened owner = open(ownerOpts);
  opened f = open(flyoutOptions(owner.w, true));
  opened other = open(ownerOptions());
  ASSERT_TRUE(owner.w && f.w && other.w);
  ASSERT_TRUE(owner.w->caption);
  owner.w->Show();
  f.h->should_close = false;  // stays open throughout
  // Counts the inactive redraws of the owner since the last clear, leaving out the other windows,
  // which pass through the same hook.
  auto inactiveFrames = [&] {
    return std::count_if(flyDefaultNcActivates.begin(), flyDefaultNcActivates.end(),
                         [&](const flyNcActivate& n) { return n.hwnd == owner.w->hwnd && !n.active; });
  };

  flyDefaultNcActivates.clear();
  f.w->Show();
  ASSERT_EQ(sys::GetForegroundWindow(), f.w->hwnd);
  EXPECT_EQ(inactiveFrames(), 0) << "the owner keeps its active frame";
  EXPECT_TRUE(owner.w->caption->active);
  // While its focusable flyout is active, a click on the owner brings it forward and is then
  // swallowed, so it does not also press what lies under it.
  EXPECT_EQ(sys::SendMessageW(owner.w->hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(owner.w->hwnd),
                              MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_ACTIVATEANDEAT);

  // A third window: the owner is drawn inactive, once.
  other.w->Focus();
  pump();
  EXPECT_EQ(inactiveFrames(), 1);
  EXPECT_FALSE(owner.w->caption->active);
  EXPECT_TRUE(owner.w->flyoutLeft);
  f.w->Focus();
  other.w->Focus();
  pump();
  // Leaving the flyout a second time adds nothing, because the owner has been drawn inactive since
  // the first time.
  EXPECT_EQ(inactiveFrames(), 1);

  // Back to the owner: active again, and kept so for its flyout.
  owner.w->Focus();
  // Activating the owner ends the left state, so the next move into its flyout keeps the active
  // look again.
  EXPECT_FALSE(owner.w->flyoutLeft);
  EXPECT_TRUE(owner.w->caption->active);
  f.w->Focus();
  EXPECT_TRUE(owner.w->caption->active);
  EXPECT_EQ(inactiveFrames(), 1);
  // A click back on the owner is no leaving it.
  owner.w->Focus();
  pump();
  EXPECT_TRUE(dismissed(f));
  EXPECT_EQ(inactiveFrames(), 1);
  EXPECT_FALSE(owner.w->flyoutLeft);
}

TEST_F(FlyoutWindow, ANonFocusableFlyoutNeverTakesActivation) {
  opened owner = open(ownerOptions());
  opened f = open(flyoutOptions(owner.w, false));
  ASSERT_TRUE(owner.w && f.w);
  owner.w->Show();
  f.w->Show();
  EXPECT_EQ(sys::GetForegroundWindow(), owner.w->hwnd);
  EXPECT_EQ(sys::SendMessageW(f.w->hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(f.w->hwnd),
                              MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_NOACTIVATE);
  // Nor does its owner eat clicks for it.
  EXPECT_EQ(sys::SendMessageW(owner.w->hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(owner.w->hwnd),
                              MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_ACTIVATE);
}

TEST_F(FlyoutWindow, AnInputRegionLetsTheMouseThroughOutsideItsRectangles) {
  opened w = open(ownerOptions());
  ASSERT_TRUE(w.w);
  const HWND hwnd = w.w->hwnd;
  w.w->Show();
  // The client area at 144 DPI, whatever the system's.
  sysHook<decltype(sys::GetDpiForWindow)> dpi144{sys::GetDpiForWindow, flyDpi144};
  cursorAtClient(hwnd, 140, 30);
  w.w->SetInputRegion(std::vector<platform::Rect>{{0, 0, 100, 40}});
  // The layered style comes with the region itself, even while the cursor is inside, so that later
  // only WS_EX_TRANSPARENT has to be switched.
  EXPECT_TRUE(exStyle(hwnd) & WS_EX_LAYERED);

  // 160 px is 106.7 DIP: outside, and clicks go to what is below.
  cursorAtClient(hwnd, 160, 30);
  tick(hwnd);
  EXPECT_TRUE(w.w->through);
  EXPECT_TRUE(exStyle(hwnd) & WS_EX_TRANSPARENT);
  EXPECT_NE(windowUnderCursor(), hwnd);
  // 140 px is 93.3 DIP: inside, and the window takes clicks.
  cursorAtClient(hwnd, 140, 30);
  tick(hwnd);
  EXPECT_FALSE(w.w->through);
  EXPECT_FALSE(exStyle(hwnd) & WS_EX_TRANSPARENT);
  EXPECT_EQ(windowUnderCursor(), hwnd);

  // A drag that starts inside keeps the window until the button is up.
  press(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(buttonsHeld());
  cursorAtClient(hwnd, 160, 30);
  // The cursor is outside now, but followCursor returns early while a button is down and leaves
  // the state as it was.
  tick(hwnd);
  EXPECT_FALSE(w.w->through);
  press(MOUSEEVENTF_LEFTUP);
  EXPECT_FALSE(buttonsHeld());
  tick(hwnd);
  EXPECT_TRUE(w.w->through);

  // The whole window ignores the mouse whatever the region; then follows it again.
  cursorAtClient(hwnd, 140, 30);
  w.w->SetIgnoreMouseEvents(true);
  // The cursor is inside the region, yet the check must not hand the mouse back: followCursor does
  // nothing while the whole window ignores it.
  tick(hwnd);
  EXPECT_TRUE(exStyle(hwnd) & WS_EX_TRANSPARENT);
  w.w->SetIgnoreMouseEvents(false);
  EXPECT_FALSE(exStyle(hwnd) & WS_EX_TRANSPARENT);

  // An empty region contains nothing; none takes every click again.
  w.w->SetInputRegion(std::vector<platform::Rect>{});
  // No tick is needed, since SetInputRegion checks the cursor itself before it returns.
  EXPECT_TRUE(exStyle(hwnd) & WS_EX_TRANSPARENT);
  w.w->SetInputRegion(std::nullopt);
  EXPECT_FALSE(w.w->through);
  EXPECT_FALSE(exStyle(hwnd) & WS_EX_TRANSPARENT);
  EXPECT_FALSE(exStyle(hwnd) & WS_EX_LAYERED);
  EXPECT_EQ(windowUnderCursor(), hwnd);
}

TEST_F(FlyoutWindow, TheCursorIsFollowedWhileTheWindowShows) {
  sysHook<decltype(sys::SetTimer)> set{sys::SetTimer, flySetTimer};
  sysHook<decltype(sys::KillTimer)> kill{sys::KillTimer, flyKillTimer};
  opened w = open(ownerOptions());
  ASSERT_TRUE(w.w);
  const HWND hwnd = w.w->hwnd;
  cursorAtClient(hwnd, 5, 5);
  const std::vector<platform::Rect> corner{{0, 0, 10, 10}};
  // The region is set while the window is hidden, which takes the killing branch of pollCursor.
  w.w->SetInputRegion(corner);
  EXPECT_TRUE(flyTimersSet.empty()) << "no timer while hidden";

  w.w->Show();
  ASSERT_EQ(flyTimersSet.size(), 1u);
  EXPECT_EQ(flyTimersSet[0], (std::pair<HWND, UINT>{hwnd, 10}));
  // The timer alone notices the cursor leaving the region.
  cursorAtClient(hwnd, 50, 50);
  // No tick is sent here, so only the real timer can bring about the change.
  EXPECT_TRUE(pumpUntil([&] { return w.w->through; }));

  // Setting the region on the hidden window already recorded a kill; from here on the count covers
  // Hide and then the removal of the region.
  flyTimersKilled.clear();
  w.w->Hide();
  EXPECT_EQ(flyTimersKilled, std::vector<HWND>{hwnd});
  w.w->Show();
  EXPECT_EQ(flyTimersSet.size(), 2u);
  w.w->SetInputRegion(std::nullopt);
  EXPECT_EQ(flyTimersKilled.size(), 2u) << "no region, no timer";
}

}  // namespace
}  // namespace zemi::windows
