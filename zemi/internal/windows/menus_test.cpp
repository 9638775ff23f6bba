// Real menus of real windows: built, read back from the system, and
// driven through the system's own menu loop. The loop reports itself idle
// to its owner (WM_ENTERIDLE), which is when a test posts its keys to the
// menu window; a timer ends any loop that a broken build would leave open.
#include "zemi/internal/windows/menus.h"

#include "base/log/log.h"
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/menu_loop_test.h"
#include "zemi/internal/windows/menu_test_items.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/webview_host.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zemi::windows {
namespace sys {
// The tests use IsMenu to tell a handle that was destroyed from one that still names a live menu.
ZEMI_SYS(user32, IsMenu);
}  // namespace sys

namespace {

using platform::Menu;
using platform::MenuItem;
using platform::MenuItemType;
using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;

using menutest::item;
using menutest::menuOf;
using menutest::separator;
using menutest::submenu;

// Reads an item's text back as UTF-8. The buffer holds 299 characters and a terminator, so longer
// text is cut. A failed call and an item without text, such as a separator, both give an empty
// string.
std::string textAt(HMENU menu, UINT item, UINT flag = MF_BYPOSITION) {
  wchar_t text[300] = {};
  const int n = sys::GetMenuStringW(menu, item, text, 300, flag);
  return utf16Decode(text, n > 0 ? static_cast<size_t>(n) : 0);
}
// Reads an item's type, state, id and submenu. The system fills only the fields named in fMask, so
// a caller that needs another one must add its flag. The result of the call is not checked: a
// missing item reads as zeros, which looks like an enabled, unchecked plain item.
MENUITEMINFOW infoAt(HMENU menu, UINT item, bool byPosition) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
  sys::GetMenuItemInfoW(menu, item, byPosition, &info);
  return info;
}

// Gives each test a fresh backend with a recording application handler and a driver for menu
// loops. No window exists until a test calls open().
class NativeMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_shared<RecordingAppHandler>();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(app, {"Test", "", ""}).ok());
    ASSERT_TRUE(menus.watching());
  }
  // Lets go of the backend while the loop driver still exists. Left to the destructor, menus would
  // go first, because members are destroyed in reverse order of declaration.
  void TearDown() override { backend.reset(); }
  // Opens a framed window with every ability switched on, after adjust has had its chance to
  // change the options. A failure is recorded but does not stop the test, and null comes back, so
  // callers assert the result before using it. Each call replaces handler, so with two windows
  // open it records only the calls of the later one.
  std::shared_ptr<window> open(std::function<void(platform::WindowOptions&)> adjust = nullptr) {
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Menus";
    o->X = 40, o->Y = 30, o->Width = 320, o->Height = 240;
    o->Resizable = o->Minimizable = o->Maximizable = o->Closable = o->Movable = o->Focusable = true;
    if (adjust) adjust(*o);
    handler = std::make_shared<RecordingWindowHandler>();
    auto made = backend->NewWindow(std::move(o), handler);
    EXPECT_TRUE(made.ok()) << made.error().Text();
    return made.ok() ? std::dynamic_pointer_cast<window>(*made) : nullptr;
  }
  // Keeps the recorded clicks, in order and with their item number, so that tests need not know
  // which other calls a window makes.
  std::vector<std::string> clicks(const std::vector<std::string>& calls) {
    std::vector<std::string> found;
    for (const auto& c : calls) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      if (c.rfind("MenuItemClicked", 0) == 0) found.push_back(c);
    }
    return found;
  }

  std::shared_ptr<RecordingAppHandler> app;
  std::shared_ptr<Backend> backend;
  std::shared_ptr<RecordingWindowHandler> handler;
  menuLoopDriver menus;
};

TEST_F(NativeMenus, BarShowsLabelsAndShortcutsAndBindsParsedChords) {
  auto native = item(5, "Cut", "Ctrl+Shift+X");
  // This shortcut must appear in the item's text and yet stay out of the accelerator table checked
  // below.
  native->Native = 2;
  auto hidden = item(6, "Hidden");
  hidden->Visible = false;
  auto checked = item(7, "Shuffle", "", MenuItemType::Checkbox);
  checked->Checked = true;
  auto radio = item(8, "Large", "", MenuItemType::Radio);
  auto off = item(9, "Off");
  off->Enabled = false;
  auto subtitled = item(10, "Play");
  // An ampersand in a subtitle is plain text and must reach the menu doubled, or the system would
  // take it as a mnemonic mark. The one in a label, as in "&File", is such a mark and stays
  // single.
  subtitled->Subtitle = "Tom & Jerry";
  backend->SetApplicationMenu(menuOf({submenu(
      "&File", {item(1, "&Open", "CmdOrCtrl+O"), item(2, "Zoom in", "Ctrl++"), item(3, "Broken", "Ctrl+Nope"),
                item(4, "Again", "Ctrl+O"), native, separator(), hidden, checked, radio, off, subtitled})}));
  auto w = open();
  ASSERT_TRUE(w);
  ASSERT_NE(w->hmenu, nullptr);
  EXPECT_EQ(sys::GetMenu(w->hwnd), w->hmenu) << "a framed window shows its bar";
  ASSERT_EQ(sys::GetMenuItemCount(w->hmenu), 1);
  EXPECT_EQ(textAt(w->hmenu, 0), "&File");
  HMENU file = sys::GetSubMenu(w->hmenu, 0);
  // Eleven items go in and one is hidden. It stood between the separator and "Shuffle", so the
  // items after position 5 move up by one: the checkbox is at 6, the radio item at 7, "Off" at 8
  // and "Play" at 9.
  ASSERT_EQ(sys::GetMenuItemCount(file), 10) << "the hidden item is left out";
  // A tab parts the label from the shortcut. CmdOrCtrl is shown as Ctrl, and "Ctrl+Nope" does not
  // parse, so that item shows its label alone.
  const std::vector<std::string> texts = {"&Open\tCtrl+O",
                                          "Zoom in\tCtrl++",
                                          "Broken",
                                          "Again\tCtrl+O",
                                          "Cut\tCtrl+Shift+X",
                                          "",
                                          "Shuffle",
                                          "Large",
                                          "Off",
                                          "Play \xE2\x80\x94 Tom && Jerry"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(textAt(file, i), texts[i]) << i;

  // These are the command ids the system knows, not the item numbers 1, 2 and 4 given above;
  // accelerators are bound to command ids.
  const auto open = static_cast<std::uint16_t>(sys::GetMenuItemID(file, 0));
  const auto zoom = static_cast<std::uint16_t>(sys::GetMenuItemID(file, 1));
  const auto again = static_cast<std::uint16_t>(sys::GetMenuItemID(file, 3));
  // Five items carry a shortcut, but two entries remain. "CmdOrCtrl+O" and "Ctrl+O" make the same
  // key {'O', 2}, and the later item takes it over from the earlier.
  EXPECT_EQ(w->accels, (std::map<accelKey, std::uint16_t>{{{'O', 2}, again}, {{187, 2}, zoom}}))
      << "the later Ctrl+O owns the chord; the broken and the web view's own shortcut bind nothing";
  EXPECT_NE(open, again);
  EXPECT_EQ(infoAt(file, 5, true).fType & MFT_SEPARATOR, static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(infoAt(file, 6, true).fState & MFS_CHECKED, static_cast<UINT>(MFS_CHECKED));
  EXPECT_EQ(infoAt(file, 7, true).fType & MFT_RADIOCHECK, static_cast<UINT>(MFT_RADIOCHECK));
  EXPECT_EQ(infoAt(file, 8, true).fState & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(menuRoleOf(*backend, open), "");
}

TEST_F(NativeMenus, BarsOfHiddenAndEmptyMenus) {
  auto hidden = item(1, "Hidden");
  hidden->Visible = false;
  backend->SetApplicationMenu(menuOf({hidden}));
  auto w = open();
  ASSERT_TRUE(w);
  ASSERT_NE(w->hmenu, nullptr) << "a menu of hidden items still gives a bar";
  EXPECT_EQ(sys::GetMenuItemCount(w->hmenu), 0);

  // An empty menu and a null one differ: the empty menu is a choice to have no bar, while null
  // gives up the window's own menu and falls back to the application's.
  w->SetMenu(menuOf({}));
  EXPECT_EQ(w->hmenu, nullptr) << "a menu of its own with no items: no bar";
  EXPECT_EQ(sys::GetMenu(w->hwnd), nullptr);
  w->SetMenu(nullptr);
  EXPECT_NE(w->hmenu, nullptr) << "back to the application menu";
}

TEST_F(NativeMenus, FullIdTableShowsTheItemWithoutCommand) {
  // Takes each id from 1 to 0xEFFF, 61439 in all, so that buildMenu finds none left. Id 0 is not
  // filled, because it stands for an item without a command.
  for (std::uint32_t id = 1; id <= 0xEFFF; ++id) backend->menus.entries[static_cast<std::uint16_t>(id)] = {};
  // The capture has to exist before the menu is built, since the warning is logged during the
  // build.
  base::log::Capture log;
  const int owner = backend->menus.newOwner();
  HMENU popup = buildMenu(*backend, *menuOf({item(1, "Open")}), false, owner, nullptr, 96);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(textAt(popup, 0), "Open");
  // The item stays readable but has id 0 and is greyed, so it cannot be picked and no other item's
  // command can run in its place.
  EXPECT_EQ(sys::GetMenuItemID(popup, 0), 0u);
  EXPECT_EQ(infoAt(popup, 0, true).fState & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_THAT(log.Lines()[0], ::testing::HasSubstr("zemi: no free menu command id"));
  // This popup is attached to no window, so nothing else would destroy it.
  sys::DestroyMenu(popup);
}

TEST_F(NativeMenus, UpdateMenuItemKeepsTheShownShortcutUntilRebuilt) {
  backend->SetApplicationMenu(menuOf({submenu("&View", {item(1, "Zoom", "Ctrl+Z"), item(2, "Other")})}));
  auto w = open();
  ASSERT_TRUE(w);
  HMENU view = sys::GetSubMenu(w->hmenu, 0);
  // A separate object with the same item number, 1: the update has to find the shown item by that
  // number, not by its address.
  auto changed = item(1, "Zoom more", "Ctrl+M");
  changed->Enabled = false;
  changed->Checked = true;
  backend->UpdateMenuItem(changed);
  // The new label is joined to the old "Ctrl+Z"; "Ctrl+M" appears only after the rebuild further
  // down.
  EXPECT_EQ(textAt(view, 0), "Zoom more\tCtrl+Z");
  EXPECT_EQ(infoAt(view, 0, true).fState & (MFS_GRAYED | MFS_CHECKED),
            static_cast<UINT>(MFS_GRAYED | MFS_CHECKED));
  EXPECT_EQ(textAt(view, 1), "Other");
  EXPECT_EQ(w->menu->Items[0]->Submenu->Items[0]->Label, "Zoom more") << "a rebuild shows the change";

  // Setting the same menu again forces a rebuild. That makes new native menus, so the submenu
  // handle must be fetched afresh; the earlier one is stale.
  backend->SetApplicationMenu(backend->appMenu);
  view = sys::GetSubMenu(w->hmenu, 0);
  EXPECT_EQ(textAt(view, 0), "Zoom more\tCtrl+M");
}

TEST_F(NativeMenus, EditItemsFollowTheirOwnEnabledFlagWhenOpened) {
  auto copy = item(1, "Copy");
  copy->Role = "copy";
  auto paste = item(2, "Paste");
  paste->Role = "paste";
  paste->Enabled = false;
  backend->SetApplicationMenu(menuOf({submenu("&Edit", {copy, paste, item(3, "Plain")})}));
  auto w = open();
  ASSERT_TRUE(w);
  HMENU edit = sys::GetSubMenu(w->hmenu, 0);
  // Puts the two edit items in the opposite of their own Enabled flag: "Copy" is greyed though
  // enabled, "Paste" enabled though disabled. A handler that did nothing would fail both checks.
  // "Plain" is greyed too, and must stay so.
  for (int i = 0; i < 3; ++i) sys::EnableMenuItem(edit, i, MF_BYPOSITION | (i == 1 ? MF_ENABLED : MF_GRAYED));
  // The message the system sends before it opens a submenu. Sending it directly tests the refresh
  // without running a menu loop.
  sys::SendMessageW(w->hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), 0);
  EXPECT_EQ(sys::GetMenuState(edit, 0, MF_BYPOSITION) & MF_GRAYED, 0u);
  EXPECT_EQ(sys::GetMenuState(edit, 1, MF_BYPOSITION) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(sys::GetMenuState(edit, 2, MF_BYPOSITION) & MF_GRAYED, static_cast<UINT>(MF_GRAYED))
      << "items without an edit role are left alone";
}

TEST_F(NativeMenus, PopupPicksByMnemonicAndDropsItsIdsAfter) {
  auto w = open();
  ASSERT_TRUE(w);
  // A popup's command ids live only while it is open, so the table must return to this size.
  const size_t before = backend->menus.entries.size();
  // Posted, not sent, so that the menu loop takes it from the queue like a typed key. 'b' is the
  // mnemonic of "&Beta", item 42.
  menus.next = [](HWND menuWindow) { sys::PostMessageW(menuWindow, WM_CHAR, 'b', 0); };
  // The call returns after the menu loop has ended, so the click can be checked at once.
  backend->PopupMenu(menuOf({item(41, "&Alpha"), item(42, "&Beta")}), w, platform::Point{10, 10});
  EXPECT_THAT(clicks(handler->calls), ElementsAre("MenuItemClicked 42"));
  EXPECT_EQ(backend->menus.entries.size(), before);
  EXPECT_EQ(backend->popups, 0);

  // Closes the menu without a choice. The handler's calls are not cleared in between, so the one
  // earlier click is still the whole list.
  menus.next = [](HWND) { sys::EndMenu(); };
  backend->PopupMenu(menuOf({item(43, "&Gamma")}), w, std::nullopt);
  EXPECT_THAT(clicks(handler->calls), ElementsAre("MenuItemClicked 42")) << "dismissed: nothing runs";
}

// With no window to own the popup, the click goes to the application handler instead of a
// window's.
TEST_F(NativeMenus, PopupOnNoWindowReachesTheApplication) {
  menus.next = [](HWND menuWindow) { sys::PostMessageW(menuWindow, WM_CHAR, 'a', 0); };
  backend->PopupMenu(menuOf({item(51, "&Alpha")}), nullptr, std::nullopt);
  EXPECT_THAT(clicks(app->calls), ElementsAre("MenuItemClicked 51"));
}

// The arguments of the latest hooked TrackPopupMenuEx call.
struct trackCall {
  UINT flags = 0;
  int x = 0, y = 0;
  HWND owner = nullptr;
};
trackCall lastTrack;
// What the hook returns as the picked command id; 0 means that nothing was picked. Tests share it,
// so one that changes it must put 0 back.
BOOL answer = 0;
// Takes the place of TrackPopupMenuEx: it shows no menu and runs no loop, so a test can check the
// arguments and choose the result.
BOOL WINAPI recordTrack(HMENU, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
  lastTrack = {flags, x, y, owner};
  return answer;
}

TEST_F(NativeMenus, PopupPointIsInPixelsOfTheWindowClientAndRightToLeftFlips) {
  auto w = open();
  ASSERT_TRUE(w);
  sysHook hook(sys::TrackPopupMenuEx, recordTrack);
  auto m = menuOf({item(1, "One")});
  m->RightToLeft = true;
  backend->PopupMenu(m, w, platform::Point{10, 21});
  // The client area's corner on the screen. Adding it keeps the popup's point clear of the frame
  // and the title bar.
  POINT origin{0, 0};
  sys::ClientToScreen(w->hwnd, &origin);
  const int dpi = dpiOf(w->hwnd);
  // The point is given in units of 1/96 inch and scaled to the window's DPI, and adding 48 before
  // dividing by 96 rounds to nearest. At 144 DPI, 10 becomes 15, and 21 becomes 32 where cutting
  // off the fraction would give 31.
  EXPECT_EQ(lastTrack.x, origin.x + (10 * dpi + 48) / 96);
  EXPECT_EQ(lastTrack.y, origin.y + (21 * dpi + 48) / 96);
  // Right to left adds 0x8008 to the flags; the plain popup at the end of this test has 0x102
  // alone.
  EXPECT_EQ(lastTrack.flags, 0x8008u | 0x102u);
  EXPECT_EQ(lastTrack.owner, w->hwnd);

  backend->PopupMenu(menuOf({item(1, "One")}), nullptr, platform::Point{10, 21});
  EXPECT_EQ(lastTrack.owner, backend->appHwnd.load()) << "without a window the application window owns it";
  EXPECT_EQ(lastTrack.flags, 0x102u);
}

TEST_F(NativeMenus, TrackedResultOutsideTheIdRangePicksNothing) {
  auto w = open();
  ASSERT_TRUE(w);
  sysHook hook(sys::TrackPopupMenuEx, recordTrack);
  HMENU popup = sys::CreatePopupMenu();
  // Covers both ends of the id range and values outside it. The result is narrowed to 16 bits, so
  // without a range check 0xF100 would pass unchanged and -1 would become 0xFFFF.
  for (const BOOL got : {0, 1, 0xEFFF, 0xF000, 0xF100, -1}) {
    answer = got;
    const std::uint16_t want = got >= 1 && got <= 0xEFFF ? static_cast<std::uint16_t>(got) : 0;
    EXPECT_EQ(trackPopup(*backend, popup, w->hwnd, 0, 0, 0, nullptr), want) << got;
  }
  answer = 0;
  sys::DestroyMenu(popup);
}

TEST_F(NativeMenus, HiddenTitleBarOpensTheBarAsAKeyboardPopup) {
  backend->SetApplicationMenu(menuOf({submenu("&File", {item(1, "Open")}), item(2, "&Back")}));
  auto w = open([](platform::WindowOptions& o) { o.TitleBarStyle = "hidden"; });
  ASSERT_TRUE(w);
  ASSERT_NE(w->hmenu, nullptr);
  EXPECT_EQ(sys::GetMenu(w->hwnd), nullptr) << "no bar in a drawn frame";
  HMENU bar = w->hmenu;

  // The system sends this for Alt with a letter, and the letter travels in lParam. No key is
  // posted: 'b' alone has to pick the top-level item "&Back".
  sys::SendMessageW(w->hwnd, WM_SYSCOMMAND, SC_KEYMENU, 'b');
  EXPECT_THAT(clicks(handler->calls), ElementsAre("MenuItemClicked 2"));
  EXPECT_EQ(w->menuKey.popup, nullptr);
  // DestroyMenu destroys submenus as well, so this checks that closing the popup did not take the
  // bar's File menu along.
  EXPECT_TRUE(sys::IsMenu(sys::GetSubMenu(bar, 0))) << "the bar's submenus survive the popup";

  // The driver's list grows while a menu loop idles, so an unchanged size shows that the next
  // popup never waited for input.
  const size_t idles = menus.ownerMenus.size();
  sys::SendMessageW(w->hwnd, WM_SYSCOMMAND, SC_KEYMENU, 'z');
  EXPECT_THAT(clicks(handler->calls), ElementsAre("MenuItemClicked 2"));
  EXPECT_EQ(menus.ownerMenus.size(), idles) << "a letter no item uses closes the popup before it idles";
}

TEST_F(NativeMenus, AutoHiddenBarShowsForOneKeyboardLoop) {
  backend->SetApplicationMenu(menuOf({submenu("&File", {item(1, "Open")})}));
  auto w = open();
  ASSERT_TRUE(w);
  // Takes the bar off the window, but hmenu keeps its handle so that the bar can be put back for a
  // keyboard loop.
  w->SetAutoHideMenu(true);
  EXPECT_EQ(sys::GetMenu(w->hwnd), nullptr);
  sys::ShowWindow(w->hwnd, SW_SHOW);
  // An lParam of 0 carries no letter, so the loop enters the bar without picking anything.
  sys::SendMessageW(w->hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
  ASSERT_FALSE(menus.ownerMenus.empty()) << "the keyboard loop ran";
  // The recorded handles are typed HWND, hence the cast. A match means that the bar was attached
  // the first time the loop went idle.
  EXPECT_EQ(menus.ownerMenus.front(), reinterpret_cast<HWND>(w->hmenu)) << "shown while the loop ran";
  EXPECT_EQ(sys::GetMenu(w->hwnd), nullptr) << "hidden again after";
  EXPECT_FALSE(w->revealed);
}

TEST_F(NativeMenus, CommandsOfDroppedMenusAndClosedWindowsDoNothing) {
  backend->SetApplicationMenu(menuOf({submenu("&File", {item(1, "Open")})}));
  auto w = open();
  ASSERT_TRUE(w);
  const auto id = static_cast<std::uint16_t>(sys::GetMenuItemID(sys::GetSubMenu(w->hmenu, 0), 0));
  // The direct call and the WM_COMMAND below must each give one click on the same item.
  runMenuCommand(*backend, id, *w);  // a page chord
  sys::SendMessageW(w->hwnd, WM_COMMAND, id, 0);
  EXPECT_THAT(clicks(handler->calls), ElementsAre("MenuItemClicked 1", "MenuItemClicked 1"));

  // The new menu has an item with the same number, 1, but must not answer to the old command id.
  // Otherwise a WM_COMMAND left over from the old bar would run an item of the new one.
  backend->SetApplicationMenu(menuOf({submenu("&File", {item(1, "Open")})}));
  sys::SendMessageW(w->hwnd, WM_COMMAND, id, 0);
  EXPECT_EQ(clicks(handler->calls).size(), 2u) << "the old bar's id went with it";
}

TEST_F(NativeMenus, DestroyingAWindowDropsItsBarAndADetachedOne) {
  backend->SetApplicationMenu(menuOf({submenu("&File", {item(1, "Open")})}));
  auto framed = open();
  // The system destroys a menu attached to a window together with that window. A frameless
  // window's bar is never attached, so the backend has to destroy that one itself.
  auto drawn = open([](platform::WindowOptions& o) { o.Frameless = true; });
  ASSERT_TRUE(framed && drawn);
  HMENU detached = drawn->hmenu;
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(sys::GetMenu(drawn->hwnd), nullptr);
  // Read before Close, so that the entries of the closed window can be looked for afterwards.
  const int owner = drawn->owner;
  drawn->Close();
  EXPECT_FALSE(sys::IsMenu(detached));
  for (const auto& [id, entry] : backend->menus.entries) EXPECT_NE(entry.owner, owner);
  HMENU attached = framed->hmenu;
  framed->Close();
  EXPECT_FALSE(sys::IsMenu(attached));
  // With both windows closed, the table holds no ids at all, although the application menu is
  // still set.
  EXPECT_TRUE(backend->menus.entries.empty());
}

// A system colour is stored as 0x00BBGGRR, so this is red 0x11, green 0x22 and blue 0x33, and the
// test expects 0x112233. Three different bytes make a missing swap of red and blue show.
DWORD WINAPI menuTextSysColor(int index) { return index == COLOR_MENUTEXT ? 0x00332211 : 0; }

TEST_F(NativeMenus, MenuTextIsWhiteWhenDarkElseTheSystemsInRgbOrder) {
  sysHook colour(sys::GetSysColor, menuTextSysColor);
  backend->themeSource = "light";
  EXPECT_EQ(menuTextColor(*backend), 0x112233u);
  backend->themeSource = "dark";
  // High contrast overrides the dark theme: the user's system colour is then kept instead of
  // white.
  EXPECT_EQ(menuTextColor(*backend), highContrastOn() ? 0x112233u : 0xFFFFFFu);
}

// The menu, its looks and its entry are put together by hand here, without buildMenu, so that the
// effect of one update on the other rows can be seen.
TEST_F(NativeMenus, AnIconGivesEveryOwnerDrawnItemOfItsMenuTheIconColumn) {
  HMENU popup = sys::CreatePopupMenu();
  sys::AppendMenuW(popup, MF_STRING, 7, L"One");
  sys::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  const int owner = backend->menus.newOwner();
  for (int position : {0, 1}) {
    auto look = std::make_shared<menuLook>();
    look->owner = owner;
    look->menu = popup;
    look->position = position;
    look->separator = position == 1;
    // The key under which a look is stored is also the number the system must hand back in the
    // item's dwItemData, as checked below.
    backend->menus.looks[++backend->menus.nextLook] = look;
  }
  menuEntry entry;
  entry.uid = 70;
  entry.owner = owner;
  entry.menu = popup;
  entry.dpi = 96;
  // The entry shares this look with the table, so the label written by the update can be read
  // through the local copy at the end.
  entry.look = backend->menus.looks.begin()->second;
  // Command id 7 matches the appended item, while its item number is 70. The different numbers
  // would expose a mix-up of the two.
  backend->menus.entries[7] = entry;

  auto changed = item(70, "One more");
  // An icon without any content is enough: that the item has one is what gives the whole menu its
  // icon column.
  changed->Icon = std::make_shared<platform::MenuIcon>();
  backend->UpdateMenuItem(changed);
  for (const auto& [key, look] : backend->menus.looks) {
    EXPECT_TRUE(look->icons);
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_DATA;
    sys::GetMenuItemInfoW(popup, static_cast<UINT>(look->position), TRUE, &info);
    EXPECT_EQ(info.dwItemData, key);
    // The separator must become owner-drawn too and still keep its separator flag.
    EXPECT_EQ(info.fType & (MFT_OWNERDRAW | MFT_SEPARATOR),
              static_cast<UINT>(MFT_OWNERDRAW | (look->separator ? MFT_SEPARATOR : 0)));
  }
  EXPECT_EQ(entry.look->label, "One more");
  backend->menus.drop(owner);
  EXPECT_TRUE(backend->menus.looks.empty());
  sys::DestroyMenu(popup);
}

}  // namespace
}  // namespace zemi::windows
