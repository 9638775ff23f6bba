// Tray icons, notifications and hot keys over the application window's
// real messages. The shell's notification area needs a display, so here
// a recording stand-in answers Shell_NotifyIconW; the clicks and balloon
// events arrive as the shell would send them, posted to the window.
#include "zemi/internal/windows/tray.h"

#include "base/png/png.h"
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/menu_loop_test.h"
#include "zemi/internal/windows/private_registry.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;

// What the shell was told, one line per call.
struct trayShellCall {
  // The strings are copies, so they outlive the record the caller passed. The two handles are
  // plain values: by the time a test looks at them the icons they name may be gone, so they serve
  // for comparing, not for drawing.
  DWORD message;
  UINT id, flags;
  std::string tip, infoTitle, info;
  DWORD infoFlags;
  HICON icon, balloon;
};
// Global because recordNotifyIcon has to be a plain function and cannot reach the fixture; SetUp
// empties it for each test.
std::vector<trayShellCall> trayShellCalls;
BOOL trayShellAnswer = TRUE;
// Copies the text fields whatever uFlags says. A field counts for the shell only when its flag is
// set, so a check on a text may need a check on the flags as well.
BOOL WINAPI recordNotifyIcon(DWORD message, NOTIFYICONDATAW* d) {
  trayShellCalls.push_back({message, d->uID, d->uFlags, wstr(d->szTip), wstr(d->szInfoTitle), wstr(d->szInfo),
                            d->dwInfoFlags, d->hIcon, d->hBalloonIcon});
  return trayShellAnswer;
}

// One readable line per call. The text after "info=" appears whenever NIF_INFO is set, even when
// it is empty: "modify 1 info=" is a balloon being taken down, while "modify 1" leaves the balloon
// alone. A message that is neither add nor modify prints as "delete".
std::vector<std::string> trayShellSummary() {
  std::vector<std::string> out;
  for (const auto& c : trayShellCalls) {
    const char* verb = c.message == NIM_ADD ? "add" : c.message == NIM_MODIFY ? "modify" : "delete";
    out.push_back(std::string(verb) + " " + std::to_string(c.id) + ((c.flags & NIF_INFO) ? " info=" + c.info : ""));
  }
  return out;
}

// A square PNG of one colour, four bytes to a pixel. The colour is far from white and the default
// alpha is half, so both whitening and a lost alpha show up in the decoded pixels.
std::string trayPNG(std::uint32_t side, char alpha = '\x80') {
  std::string px;
  for (std::uint32_t i = 0; i < side * side; ++i) px += std::string{'\x10', '\x20', '\x30', alpha};
  return *base::png::Encode({side, side, px});
}

class recordingTrayHandler : public platform::TrayHandler {
 public:
  std::vector<std::string> calls;
  void AppearanceChanged() override { calls.push_back("AppearanceChanged"); }
  void Clicked() override { calls.push_back("Clicked"); }
  void RightClicked() override { calls.push_back("RightClicked"); }
};

class TrayProtocol : public ::testing::Test {
 protected:
  // shellHook is a member and so already in place when Init runs. If Init fails, the ASSERT keeps
  // the test body from running on a half-made backend.
  void SetUp() override {
    trayShellCalls.clear();
    trayShellAnswer = TRUE;
    app = std::make_shared<RecordingAppHandler>();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(app, {"Tray Test", "", ""}).ok());
  }
  // The hooks a test body declares are gone by now, but shellHook is still there: what the backend
  // tells the shell while it goes lands in the recorder.
  void TearDown() override { backend.reset(); }

  // Handles the thread's messages until `done` holds, for at most ten
  // seconds.
  bool pumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With no message waiting, the loop sleeps for at most 20 ms, so it also notices a condition
    // that changes without a message and keeps looking at the deadline.
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      MSG m{};
      if (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::DispatchMessageW(&m);
      } else {
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, 0);
      }
    }
    return true;
  }
  // Runs what is queued now.
  void pump() {
    ::PostMessageW(backend->appHwnd, WM_NULL, 0, 0);
    // The loop stops at the first moment the queue is empty, so messages posted by the handlers it
    // runs are handled too.
    MSG m{};
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
  }
  // Goes through the backend's public call and casts down to reach the fields. The icon is not in
  // the shell yet: that takes a pump(), or a call such as Bounds() that needs it there. EXPECT is
  // used because ASSERT cannot stand in a function that returns a value.
  std::shared_ptr<tray> newTray(std::shared_ptr<platform::TrayHandler> h = nullptr) {
    auto made = backend->NewTray(std::move(h));
    EXPECT_TRUE(made.ok());
    return std::dynamic_pointer_cast<tray>(*made);
  }
  // Sent, not posted, so the window has dealt with the event when this returns and the test can
  // check the outcome on the next line.
  void trayEvent(std::uint32_t id, UINT event) {
    ::SendMessageW(backend->appHwnd, wmTrayEvent, id, MAKELPARAM(event, 0));
  }
  // Shows a notification and returns the status given to the callback. The callback writes to a
  // local variable, so the answer has to come before ShowNotification returns; if none comes, the
  // result stays the error "no answer".
  base::Status notify(const std::string& id, const std::string& title = "Title", const std::string& body = "Body",
                      const std::string& subtitle = "") {
    auto n = std::make_shared<platform::Notification>();
    n->ID = id, n->Title = title, n->Body = body, n->Subtitle = subtitle;
    base::Status got = base::Error("no answer");
    backend->ShowNotification(n, [&](base::Status st) { got = std::move(st); });
    return got;
  }

  sysHook<decltype(sys::Shell_NotifyIconW)> shellHook{sys::Shell_NotifyIconW, recordNotifyIcon};
  std::shared_ptr<RecordingAppHandler> app;
  std::shared_ptr<Backend> backend;
};

TEST_F(TrayProtocol, AnIconIsAddedOnceTheWindowHearsOfItWithItsImageAndShortenedTip) {
  std::shared_ptr<tray> t = newTray();
  ASSERT_TRUE(t->SetImage(trayPNG(16), false).ok());
  t->SetToolTip(std::string(200, 'a'));
  EXPECT_TRUE(trayShellCalls.empty()) << "nothing reaches the shell before wmAddTrays";
  pump();
  ASSERT_EQ(trayShellCalls.size(), 1u);
  const trayShellCall& add = trayShellCalls[0];
  EXPECT_EQ(add.message, DWORD{NIM_ADD});
  // Every test has a backend of its own, whose numbering starts at 1. The ids written out in the
  // other tests' summaries rely on this.
  EXPECT_EQ(add.id, 1u);
  // Compared as a whole: without NIF_MESSAGE the shell would send no clicks, and a stray NIF_INFO
  // would touch the balloon.
  EXPECT_EQ(add.flags, UINT{NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP});
  // szTip holds 128 characters including the closing zero, which leaves 127 of the 200.
  EXPECT_EQ(add.tip, std::string(127, 'a'));
  EXPECT_NE(add.icon, nullptr);

  const HICON before = t->icon;
  base::Status bad = t->SetImage("no image", false);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(t->icon, before) << "a bad image keeps the icon";
  // Once the icon is in the shell, a change goes out at once as a modify, with no pump in between.
  t->SetToolTip("Tidebox");
  EXPECT_EQ(trayShellCalls.back().message, DWORD{NIM_MODIFY});
  EXPECT_EQ(trayShellCalls.back().tip, "Tidebox");

  ::SendMessageW(backend->appHwnd, backend->taskbarCreated, 0, 0);  // the shell restarted
  // A restarted shell has lost its icons, so a modify would find nothing to change; the icon must
  // be added again, under the same number.
  EXPECT_EQ(trayShellSummary().back(), "add 1");
  t->Destroy();
  EXPECT_EQ(trayShellSummary().back(), "delete 1");
  EXPECT_TRUE(backend->trays.empty());
}

TEST_F(TrayProtocol, AStableIdRenumbersOnceAndNeverTakesAnotherIconsNumber) {
  std::shared_ptr<tray> first = newTray(), second = newTray();
  pump();
  trayShellCalls.clear();
  // Above the range of a signed int. The summary prints it as an unsigned decimal, 3214735720.
  const std::uint32_t number = 0xBF9CF968;  // of "foobar"
  first->SetID("foobar");
  first->SetID("foobar");
  first->SetID("");
  // The shell knows an icon by its window and number, so a new number means deleting the old icon
  // and adding another. Repeating the same text and passing an empty one cause no further calls.
  EXPECT_THAT(trayShellSummary(), ElementsAre("delete 1", "add " + std::to_string(number)));
  // The number is the key in backend->trays, so two icons cannot share it: the second keeps its 2
  // instead of pushing the first out of the map.
  second->SetID("foobar");
  EXPECT_EQ(second->id, 2u);
  EXPECT_EQ(backend->trays.at(number), first);
  EXPECT_EQ(backend->trays.at(2), second);
}

TEST_F(TrayProtocol, ClicksReachTheHandlerAndARightClickOpensTheMenu) {
  auto h = std::make_shared<recordingTrayHandler>();
  std::shared_ptr<tray> t = newTray(h);
  auto menu = std::make_shared<platform::Menu>();
  auto quit = std::make_shared<platform::MenuItem>();
  quit->ID = 42, quit->Label = "Quit";
  menu->Items = {quit};
  t->SetMenu(menu);
  pump();

  // An open menu runs its own message loop, and the right click returns only when the menu closes.
  // Whatever picks the item must therefore be set up before the click is sent.
  menuLoopDriver driver;
  driver.next = menuLoopDriver::pickAfterDowns(1);
  trayEvent(t->id, WM_LBUTTONUP);
  trayEvent(t->id, WM_RBUTTONUP);
  trayEvent(t->id, WM_MOUSEMOVE);  // ignored
  trayEvent(999, WM_LBUTTONUP);    // no such icon
  EXPECT_THAT(h->calls, ElementsAre("Clicked", "RightClicked"));
  // One menu for four events: the left click reaches the handler but opens none.
  EXPECT_EQ(driver.menuRects.size(), 1u);
  EXPECT_EQ(app->Count("MenuItemClicked 42"), 1);
  EXPECT_TRUE(backend->menus.entries.empty()) << "the menu's ids are dropped";
}

TEST_F(TrayProtocol, AnUpdatedItemShowsInTheTraysMenuNextOpened) {
  std::shared_ptr<tray> t = newTray();
  auto menu = std::make_shared<platform::Menu>();
  auto quit = std::make_shared<platform::MenuItem>();
  quit->ID = 42, quit->Label = "Quit";
  menu->Items = {quit};
  t->SetMenu(menu);
  // A separate object with the same ID, while the menu still lists `quit`. The new label can only
  // get there by the backend matching ID 42.
  auto renamed = std::make_shared<platform::MenuItem>(*quit);
  renamed->Label = "Exit";
  backend->UpdateMenuItem(renamed);

  menuLoopDriver driver;
  std::wstring shown;
  // Reads the label from the menu the system really shows, then closes it without a choice.
  // Without EndMenu the menu's loop would keep trayEvent below from returning.
  driver.next = [&](HWND menuWindow) {
    auto open = reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    wchar_t text[64] = {};
    ::GetMenuStringW(open, 0, text, 64, MF_BYPOSITION);
    shown = text;
    sys::EndMenu();
  };
  trayEvent(t->id, WM_RBUTTONUP);
  EXPECT_EQ(shown, L"Exit");
}

TEST_F(TrayProtocol, ANotificationWithoutAnIconComesOnATemporaryOneThatTheClickRemoves) {
  ASSERT_TRUE(notify("n1", "Shared", "The folder is shared", "Music").ok());
  ASSERT_EQ(backend->trays.size(), 1u);
  std::shared_ptr<tray> carrier = backend->trays.begin()->second;
  EXPECT_TRUE(carrier->temporary);
  EXPECT_NE(carrier->icon, nullptr) << "the program's icon or the system's";
  // The add and the balloon's modify have both happened with no pump: a temporary icon does not
  // wait for wmAddTrays.
  ASSERT_EQ(trayShellCalls.size(), 2u);
  EXPECT_EQ(trayShellCalls[1].infoTitle, "Shared");
  // The subtitle has no field of its own in the shell's record, so it goes on a line above the
  // body.
  EXPECT_EQ(trayShellCalls[1].info, "Music\nThe folder is shared");
  EXPECT_EQ(trayShellCalls[1].infoFlags, DWORD{NIIF_USER});

  trayEvent(carrier->id, NIN_BALLOONUSERCLICK);
  EXPECT_EQ(app->Count("NotificationClicked n1"), 1);
  EXPECT_TRUE(backend->trays.empty());
  EXPECT_TRUE(backend->notifications.empty());
  // The temporary icon goes with a plain delete; no "modify 1 info=" clears the balloon first.
  EXPECT_THAT(trayShellSummary(), ElementsAre("add 1", "modify 1 info=Music\nThe folder is shared", "delete 1"));
}

TEST_F(TrayProtocol, ASameIdReplacesTheShownOneOnTheSameIcon) {
  std::shared_ptr<tray> t = newTray();
  pump();
  // Drops the icon's own add, so that call 0 below is the first balloon.
  trayShellCalls.clear();
  auto n = std::make_shared<platform::Notification>();
  n->ID = "sync", n->Title = "Sync", n->Body = "one", n->Silent = true;
  backend->ShowNotification(n, nullptr);
  ASSERT_TRUE(notify("sync", "Sync", "two").ok());
  EXPECT_EQ(trayShellCalls[0].infoFlags, DWORD{NIIF_USER | NIIF_NOSOUND});
  // The empty info in the middle takes the first balloon down before the second is shown.
  EXPECT_THAT(trayShellSummary(), ElementsAre("modify 1 info=one", "modify 1 info=", "modify 1 info=two"));
  EXPECT_EQ(backend->notifications.size(), 1u);
  trayEvent(t->id, NIN_BALLOONTIMEOUT);
  EXPECT_TRUE(backend->notifications.empty());
  EXPECT_EQ(t->notification, "");
  EXPECT_EQ(backend->trays.size(), 1u) << "an icon of its own stays";
}

TEST_F(TrayProtocol, ATemporaryIconIsReclaimedAfterItsTime) {
  // Set before the notification is shown, since that is when the wait begins. 30 ms is far below
  // pumpUntil's ten seconds, so a slow machine still passes.
  backend->trayTimes.reclaim = std::chrono::milliseconds(30);
  ASSERT_TRUE(notify("late").ok());
  ASSERT_EQ(backend->trays.size(), 1u);
  // The timer only posts to this thread, so the icon can go only while messages are being handled.
  EXPECT_TRUE(pumpUntil([&] { return backend->trays.empty(); }));
  EXPECT_TRUE(backend->notifications.empty());
  EXPECT_EQ(trayShellSummary().back(), "delete 1");
}

HICON trayBalloonMade = nullptr;
int trayBalloonFrees = 0;
// Counts the frees of the one handle under test and says yes to all of them without freeing, as
// the handle is made up and must not reach the system.
BOOL WINAPI countBalloonFrees(HICON icon) {
  if (icon == trayBalloonMade) ++trayBalloonFrees;
  return TRUE;
}

TEST_F(TrayProtocol, DestroyingTheCarrierEndsItsNotificationAndFreesTheBalloonOnce) {
  trayBalloonFrees = 0;
  // Any value other than null will do: the handle is compared, not drawn.
  trayBalloonMade = reinterpret_cast<HICON>(0x1234);
  notificationImageHook = [](const platform::Bytes&, int) { return trayBalloonMade; };
  sysHook<decltype(sys::DestroyIcon)> frees(sys::DestroyIcon, countBalloonFrees);
  std::shared_ptr<tray> t = newTray();
  pump();
  auto n = std::make_shared<platform::Notification>();
  n->ID = "pic", n->Image = trayPNG(8);
  base::Status st = base::Error("no answer");
  backend->ShowNotification(n, [&](base::Status s) { st = std::move(s); });
  // The hook is global. It is cleared before the ASSERT below, which may leave the test early, so
  // later tests do not get this picture.
  notificationImageHook = nullptr;
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(trayShellCalls.back().balloon, trayBalloonMade);
  // NIIF_LARGE_ICON comes with a picture of the notification's own; the balloons without one above
  // carry NIIF_USER alone.
  EXPECT_EQ(trayShellCalls.back().infoFlags, DWORD{NIIF_USER | NIIF_LARGE_ICON});

  t->Destroy();
  backend->RemoveNotification("pic");
  backend->RemoveAllNotifications();
  // Destroy ends the notification, and the two removals after it must find nothing left. A second
  // free of the same handle would count 2 here.
  EXPECT_EQ(trayBalloonFrees, 1);
  EXPECT_EQ(t->balloon, nullptr);
  EXPECT_TRUE(backend->notifications.empty());
  EXPECT_EQ(trayShellSummary().back(), "delete 1");
}

TEST_F(TrayProtocol, AFailedBalloonEndsTheNotificationAndSaysSo) {
  // Refuses every call, the temporary icon's add as well as the balloon's modify. Neither the icon
  // nor the notification may stay listed afterwards.
  trayShellAnswer = FALSE;
  base::Status st = notify("n");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(), "zemi: cannot show the notification");
  EXPECT_TRUE(backend->trays.empty());
  EXPECT_TRUE(backend->notifications.empty());
  EXPECT_TRUE(backend->NotificationsSupported());
}

// ---- where the icon is and where its menu opens

RECT trayIconRect{};
HRESULT WINAPI fakeIconRect(const NOTIFYICONIDENTIFIER*, RECT* r) {
  *r = trayIconRect;
  return S_OK;
}
// 144 DPI is 150 percent of the usual 96, so one device-independent unit is 1.5 pixels.
HRESULT WINAPI fakeMonitorDpi144(HMONITOR, MONITOR_DPI_TYPE, UINT* x, UINT* y) {
  *x = *y = 144;
  return S_OK;
}
// One call to open a menu. The rectangle is copied because params is the caller's; hasAvoid tells
// "no rectangle given" from one that is all zeros.
struct trayTrack {
  int x, y;
  UINT flags;
  RECT avoid;
  bool hasAvoid;
};
// SetUp does not clear this list, so each test that reads it clears it first.
std::vector<trayTrack> trayTracks;
// Opens nothing and returns at once. 0 is also what the system gives when no item is chosen, so no
// click follows.
BOOL WINAPI recordTrack(HMENU, UINT flags, int x, int y, HWND, LPTPMPARAMS params) {
  trayTracks.push_back({x, y, flags, params ? params->rcExclude : RECT{}, params != nullptr});
  return 0;
}

TEST_F(TrayProtocol, WithoutTheShellsRectangleBoundsAreZeroAndTheMenuOpensAtTheCursor) {
  std::shared_ptr<tray> t = newTray();
  EXPECT_EQ(t->Bounds(), platform::Rect{});  // Wine: E_NOTIMPL
  EXPECT_TRUE(t->added) << "asking for the bounds adds the icon";
  trayTracks.clear();
  sysHook<decltype(sys::TrackPopupMenuEx)> track(sys::TrackPopupMenuEx, recordTrack);
  auto menu = std::make_shared<platform::Menu>();
  auto item = std::make_shared<platform::MenuItem>();
  item->ID = 1, item->Label = "Open";
  menu->Items = {item};
  const std::uint32_t build = windowsBuild();
  // A Windows 11 build, which asks for the gap above the taskbar. With no rectangle to measure
  // from, the menu must still fall back to the cursor.
  setWindowsBuild(22000);
  t->PopUpMenu(menu);
  setWindowsBuild(build);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  ASSERT_EQ(trayTracks.size(), 1u);
  EXPECT_EQ(trayTracks[0].x, cursor.x);
  EXPECT_FALSE(trayTracks[0].hasAvoid);
}

// The framework may keep a destroyed icon and call it again: nothing it
// does then may bring the icon back or make what nobody frees.
TEST_F(TrayProtocol, ADestroyedIconStaysGoneWhateverIsCalledOnIt) {
  auto h = std::make_shared<recordingTrayHandler>();
  std::shared_ptr<tray> t = newTray(h);
  // Asking for the bounds puts the icon in the shell, so Destroy has something real to remove.
  EXPECT_EQ(t->Bounds(), platform::Rect{});
  t->Destroy();
  trayShellCalls.clear();
  trayTracks.clear();
  sysHook<decltype(sys::TrackPopupMenuEx)> track(sys::TrackPopupMenuEx, recordTrack);
  auto menu = std::make_shared<platform::Menu>();
  // The menu has an item, so if no menu opens below, the reason is the destroyed icon and not an
  // empty menu.
  menu->Items = {std::make_shared<platform::MenuItem>()};
  EXPECT_EQ(t->Bounds(), platform::Rect{});
  t->PopUpMenu(menu);
  t->SetID("foobar");
  EXPECT_TRUE(t->SetImage(trayPNG(16), false).ok());
  t->SetToolTip("Tidebox");
  t->SetMenu(menu);
  t->Destroy();
  // Nothing has been pumped since newTray, so its request to add icons arrives only now, after
  // Destroy.
  pump();  // wmAddTrays
  t->dark = !t->Dark();  // a theme change would reach a listed icon's handler
  ::SendMessageW(backend->appHwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  ::SendMessageW(backend->appHwnd, backend->taskbarCreated, 0, 0);

  EXPECT_TRUE(backend->trays.empty()) << "not listed again";
  EXPECT_EQ(t->icon, nullptr) << "no icon made that nothing frees";
  EXPECT_EQ(t->menu, nullptr);
  EXPECT_TRUE(h->calls.empty());
  EXPECT_TRUE(trayShellCalls.empty()) << "no icon left behind in the shell";
  EXPECT_TRUE(trayTracks.empty());
}

TEST_F(TrayProtocol, OnWindows11TheMenuSitsAGapAboveTheTaskbarCentredOnTheIcon) {
  // Wine's taskbar: at the bottom, (0, 767, 1024, 768).
  const std::uint32_t build = windowsBuild();
  setWindowsBuild(22000);
  trayIconRect = {980, 752, 1004, 768};
  sysHook<decltype(sys::Shell_NotifyIconGetRect)> rect(sys::Shell_NotifyIconGetRect, fakeIconRect);
  sysHook<decltype(sys::GetDpiForMonitor)> dpi(sys::GetDpiForMonitor, fakeMonitorDpi144);
  sysHook<decltype(sys::TrackPopupMenuEx)> track(sys::TrackPopupMenuEx, recordTrack);
  trayTracks.clear();
  std::shared_ptr<tray> t = newTray();
  auto menu = std::make_shared<platform::Menu>();
  auto item = std::make_shared<platform::MenuItem>();
  item->ID = 1, item->Label = "Open";
  menu->Items = {item};
  const platform::Rect bounds = t->Bounds();
  EXPECT_GT(bounds.Width, 0) << "a rectangle the shell gives is the icon's bounds";
  // The rectangle is 1004 - 980 = 24 pixels wide, which at 1.5 pixels to a unit makes 16.
  EXPECT_LT(bounds.Width, 24) << "in device-independent units at 144 DPI";
  t->PopUpMenu(menu);
  ASSERT_EQ(trayTracks.size(), 1u);
  // The middle of the icon: (980 + 1004) / 2 = 992.
  EXPECT_EQ(trayTracks[0].x, 992);
  // The taskbar's top edge less the gap: 18 pixels at 144 DPI are 12 units, which gives 749.
  EXPECT_EQ(trayTracks[0].y, 767 - 18);
  // The mask 0x6C keeps the vertical, bottom, right and centre alignment bits, so this also proves
  // that TPM_RIGHTALIGN is not set.
  EXPECT_EQ(trayTracks[0].flags & 0x6C, UINT{TPM_VERTICAL | TPM_BOTTOMALIGN | TPM_CENTERALIGN});
  ASSERT_TRUE(trayTracks[0].hasAvoid);
  // From 749 to 768 the area to avoid takes in both the gap and the taskbar, so a menu that the
  // system has to move does not land on either.
  EXPECT_EQ(trayTracks[0].avoid.top, 767 - 18);
  EXPECT_EQ(trayTracks[0].avoid.bottom, 768);

  trayTracks.clear();
  setWindowsBuild(19045);  // Windows 10: the cursor
  t->PopUpMenu(menu);
  ASSERT_EQ(trayTracks.size(), 1u);
  EXPECT_FALSE(trayTracks[0].hasAvoid);
  setWindowsBuild(build);
}

// ---- the taskbar's theme

std::vector<std::string> trayIconBytes;
// Keeps a copy of the bytes an icon is made from and returns a distinct handle that is not null,
// 0x5001 and then 0x5002, so that the caller takes it for success. The handles are not real, so a
// test using this must also hook DestroyIcon.
HICON WINAPI recordIconBytes(PBYTE bytes, DWORD size, BOOL, DWORD, int, int, UINT) {
  trayIconBytes.emplace_back(reinterpret_cast<const char*>(bytes), size);
  return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x5000 + trayIconBytes.size()));
}
BOOL WINAPI ignoreIconFree(HICON) { return TRUE; }

TEST_F(TrayProtocol, ATemplateImageIsWhiteOnADarkTaskbarAndAsGivenOnALightOne) {
  privateRegistry registry;
  ASSERT_TRUE(registry.ok());
  const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  registry.set(personalize, L"SystemUsesLightTheme", DWORD{1});
  auto h = std::make_shared<recordingTrayHandler>();
  std::shared_ptr<tray> t = newTray(h);
  EXPECT_FALSE(t->Dark());
  registry.set(personalize, L"SystemUsesLightTheme", DWORD{0});
  // No message was sent after the registry changed: Dark() reads the setting when asked.
  EXPECT_TRUE(t->Dark());

  trayIconBytes.clear();
  sysHook<decltype(sys::CreateIconFromResourceEx)> icons(sys::CreateIconFromResourceEx, recordIconBytes);
  sysHook<decltype(sys::DestroyIcon)> frees(sys::DestroyIcon, ignoreIconFree);
  const std::string given = trayPNG(4, '\x40');
  ASSERT_TRUE(t->SetImage(given, true).ok());
  ASSERT_EQ(trayIconBytes.size(), 1u);
  base::Result<base::png::Image> white = base::png::Decode(trayIconBytes[0]);
  ASSERT_TRUE(white.ok());
  std::string whitePixels;
  for (int i = 0; i < 16; ++i) whitePixels += std::string{'\xFF', '\xFF', '\xFF', '\x40'};
  EXPECT_EQ(white->Pixels, whitePixels) << "white, with the image's alpha";
  // Whitening loses the colours, so the way back to a light taskbar needs the original bytes.
  EXPECT_EQ(t->image, given) << "the image as given is kept";

  // The taskbar turns light: the theme change brings the image back as given.
  registry.set(personalize, L"SystemUsesLightTheme", DWORD{1});
  // The theme change is measured against the state last seen. Dark is set here so that the light
  // setting counts as a change.
  t->dark = true;
  ::SendMessageW(backend->appHwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  ASSERT_EQ(trayIconBytes.size(), 2u);
  EXPECT_EQ(trayIconBytes[1], given);
  EXPECT_THAT(h->calls, ElementsAre("AppearanceChanged"));
  // Done while the DestroyIcon hook is still in place, as the icon's handle is one of the made-up
  // ones.
  t->Destroy();
}

// ---- hot keys

TEST_F(TrayProtocol, HotKeysRegisterOnceAndReportTheirFailures) {
  ASSERT_TRUE(backend->RegisterHotkey(7, "Ctrl+Shift+K").ok());
  base::Status again = backend->RegisterHotkey(8, "Ctrl+Shift+K");
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error().Text(), ::testing::StartsWith("zemi: cannot register \"Ctrl+Shift+K\": "));
  // Windows' ERROR_HOTKEY_ALREADY_REGISTERED. The other id does not help, because the chord itself
  // is what is taken.
  EXPECT_EQ(again.error().Code(), 1409);  // the chord is taken
  backend->UnregisterHotkey(7);
  EXPECT_TRUE(backend->RegisterHotkey(8, "Ctrl+Shift+K").ok()) << "unregistered, the chord is free again";
  // A chord is held system-wide, and the next test registers the same ones.
  backend->UnregisterHotkey(8);

  // The two escaped bytes are UTF-8 for an accented e. The chord parses, and it is the search for
  // a virtual key that fails.
  base::Status unknown = backend->RegisterHotkey(9, "Ctrl+\xC3\xA9");  // a key no virtual key stands for
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().Text(), "zemi: unsupported key in \"Ctrl+\xC3\xA9\"");
  // Function keys end at F24, so this one fails earlier, in the parser, and the error carries the
  // parser's prefix.
  base::Status unparsed = backend->RegisterHotkey(9, "Ctrl+F25");
  ASSERT_FALSE(unparsed.ok());
  EXPECT_THAT(unparsed.error().Text(), ::testing::StartsWith("accelerator: "));

  ::SendMessageW(backend->appHwnd, WM_HOTKEY, 7, 0);
  EXPECT_EQ(app->Count("HotkeyPressed"), 1);
}

// The system holds an int: a wider id would stand for another hot key.
TEST_F(TrayProtocol, HotKeyIdsBeyondTheSystemsIntAreRefused) {
  ASSERT_TRUE(backend->RegisterHotkey(7, "Ctrl+Shift+K").ok());
  // 4294967303, whose low 32 bits are 7: cut down to an int it would be the hot key registered
  // above.
  const std::int64_t wrapsToSeven = (std::int64_t{1} << 32) + 7;
  // The other two lie just outside the range on either side: 2147483648 and -2147483649.
  for (const std::int64_t id : {wrapsToSeven, std::int64_t{1} << 31, -(std::int64_t{1} << 31) - 1}) {
    base::Status refused = backend->RegisterHotkey(id, "Ctrl+Shift+L");
    ASSERT_FALSE(refused.ok()) << id;
    EXPECT_EQ(refused.error().Text(),
              "zemi: hot key id " + std::to_string(id) + " is outside the system's 32-bit range");
  }
  // Must do nothing. If the id were cut down to an int, this would release hot key 7, and the
  // registration below would succeed.
  backend->UnregisterHotkey(wrapsToSeven);
  EXPECT_FALSE(backend->RegisterHotkey(8, "Ctrl+Shift+K").ok()) << "7 still holds its chord";
  backend->UnregisterHotkey(7);
  ASSERT_TRUE(backend->RegisterHotkey(-(std::int64_t{1} << 31), "Ctrl+Shift+L").ok()) << "the lowest int fits";
  backend->UnregisterHotkey(-(std::int64_t{1} << 31));
}

}  // namespace
}  // namespace zemi::windows
