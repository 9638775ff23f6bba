// Menu commands that reach the page: edit and format roles become
// DevTools calls on the stand-in runtime, and a chord pressed in the page
// runs its menu item.
#include "zemi/internal/windows/webview_fixture.h"

#include "zemi/internal/windows/accelerator.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace zemi::windows::webviewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Installs the menu in SetUp, before a test opens its window. Tests pick by position and check two
// records: the runtime's journal for what reached the page, and the handler's calls for what
// reached the program.
class PageMenus : public webViewTest {
 protected:
  // The application menu: Edit with roles, and a plain item with Ctrl+S.
  void SetUp() override {
    webViewTest::SetUp();
    auto edit = std::make_shared<platform::Menu>();
    // Ids are one more than positions: paste is item 1 at position 0, and Save, the one with the
    // empty role, is item 4 at position 3.
    int id = 1;
    for (const char* role : {"paste", "bold", "copy", "", "pasteAndMatchStyle"}) {
      auto i = std::make_shared<platform::MenuItem>();
      i->ID = id++;
      i->Label = role[0] ? role : "Save";
      i->Role = role;
      if (!role[0]) i->Accelerator = "Ctrl+S";
      edit->Items.push_back(i);
    }
    auto top = std::make_shared<platform::MenuItem>();
    top->Type = platform::MenuItemType::Submenu;
    top->Label = "&Edit";
    top->Submenu = edit;
    auto bar = std::make_shared<platform::Menu>();
    bar->Items = {top};
    backend->SetApplicationMenu(bar);
  }
  // Picks the item at `position` of the Edit menu, as a click would.
  static void pick(const window& w, int position) {
    const UINT id = sys::GetMenuItemID(sys::GetSubMenu(w.hmenu, 0), position);
    // Sent, not posted, so the command has run when pick returns. The high word and lParam are 0,
    // which is how menuMessage knows a menu pick.
    sys::SendMessageW(w.hwnd, WM_COMMAND, id, 0);
  }
  // The DevTools calls made and the controller's focus moves, in order.
  static std::vector<std::string> pageCalls() {
    std::vector<std::string> found;
    std::istringstream lines(runtime().journal());
    for (std::string line; std::getline(lines, line);) {
      for (const char* prefix : {"WebView.CallDevToolsProtocolMethod ", "Controller.MoveFocus "}) {
        // Keeps what follows the first space, so "Controller.MoveFocus 0" becomes "0".
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(line.find(' ') + 1));
      }
    }
    return found;
  }
  static std::vector<std::string> clicks(const pageHandler& h) {
    std::vector<std::string> found;
    for (const auto& c : h.calls) {
      if (c.rfind("MenuItemClicked", 0) == 0) found.push_back(c);
    }
    return found;
  }
};

TEST_F(PageMenus, PasteFocusesThePageThenPressesAndReleasesTheKey) {
  auto page = std::make_shared<pageHandler>();
  std::shared_ptr<window> w = openReady(page);
  ASSERT_TRUE(w);
  // Opening the page may already have made calls, so only those after this count are compared.
  const size_t before = pageCalls().size();
  pick(*w, 0);
  // Three calls are due: the focus move, the key press and the release, which follows only once
  // the press has been answered.
  ASSERT_TRUE(pumpUntil([&] { return pageCalls().size() >= before + 3; }));
  const std::vector<std::string> all = pageCalls();
  const std::vector<std::string> calls(all.begin() + static_cast<long>(before), all.end());
  // The first "0" is the focus reason, programmatic.
  EXPECT_THAT(calls, ElementsAre("0",
                                 "Input.dispatchKeyEvent\t{\"type\":\"rawKeyDown\",\"key\":\"Unidentified\","
                                 "\"commands\":[\"paste\"]}",
                                 "Input.dispatchKeyEvent\t{\"type\":\"keyUp\",\"key\":\"Unidentified\"}"));
  EXPECT_THAT(clicks(*page), IsEmpty()) << "the backend ran the role itself";
}

TEST_F(PageMenus, AFailedPasteKeyIsNotReleased) {
  auto page = std::make_shared<pageHandler>();
  std::shared_ptr<window> w = openReady(page);
  ASSERT_TRUE(w);
  // The press is answered with a failure, so the callback that would send the release returns
  // early.
  runtime().setReply("CallDevToolsProtocolMethod", E_FAIL, "null");
  pick(*w, 0);
  // Seeing the call in the journal is not enough, as its reply may still be on the way; the
  // window's own list of calls must be empty too.
  ASSERT_TRUE(pumpUntil(
      [&] { return runtime().count("WebView.CallDevToolsProtocolMethod") >= 1 && w->calls.empty(); }));
  // Gives a wrongly sent release the chance to show up before the journal is checked.
  pump();
  EXPECT_THAT(runtime().journal(), Not(HasSubstr("keyUp")));
}

TEST_F(PageMenus, FormatRolesWaitForThePageAndRunThere) {
  auto page = std::make_shared<pageHandler>();
  std::shared_ptr<window> w = open(page);
  ASSERT_TRUE(w);
  // The test means something only while the page is not there yet; on a ready page the calls could
  // go out at once.
  ASSERT_FALSE(w->ready);
  pick(*w, 1);  // bold, before the page is there
  pick(*w, 2);  // copy
  EXPECT_THAT(pageCalls(), IsEmpty());
  // Both picks were held back and now run in the order they were made.
  ASSERT_TRUE(pumpUntil([&] { return pageCalls().size() >= 2; }));
  EXPECT_THAT(pageCalls(),
              ElementsAre("Runtime.evaluate\t{\"expression\":\"document.execCommand(\\\\\"bold\\\\\")\","
                          "\"userGesture\":true}",
                          "Runtime.evaluate\t{\"expression\":\"document.execCommand(\\\\\"copy\\\\\")\","
                          "\"userGesture\":true}"));
  // Position 3 is Save. It has no role, so editRole declines it and the handler gets id 4.
  pick(*w, 3);
  EXPECT_THAT(clicks(*page), ElementsAre("MenuItemClicked 4")) << "an item without a role is the framework's";
}

// The clipboard as this test sets it, never the system's own.
HGLOBAL clipboardText = nullptr;
BOOL WINAPI openedClipboard(HWND) { return TRUE; }
BOOL WINAPI closedClipboard() { return TRUE; }
// Other formats get null, so only Unicode text can be found. The handle stays the test's, which
// frees it at the end.
HANDLE WINAPI givenClipboardData(UINT format) { return format == CF_UNICODETEXT ? clipboardText : nullptr; }

TEST_F(PageMenus, PasteAsPlainTextInsertsTheClipboardTextOrNothing) {
  auto page = std::make_shared<pageHandler>();
  std::shared_ptr<window> w = openReady(page);
  ASSERT_TRUE(w);
  // The hooks stay in place until the end of the test, covering both picks.
  sysHook opened(sys::OpenClipboard, openedClipboard);
  sysHook closed(sys::CloseClipboard, closedClipboard);
  sysHook data(sys::GetClipboardData, givenClipboardData);

  clipboardText = nullptr;
  // With no clipboard data this pick must leave no trace; the single call expected below proves
  // it.
  pick(*w, 4);
  const wchar_t text[] = L"a \"b\"";
  // Five characters and the terminator make 12 bytes, so the text is copied with its end mark.
  clipboardText = ::GlobalAlloc(GMEM_MOVEABLE, sizeof(text));
  std::memcpy(::GlobalLock(clipboardText), text, sizeof(text));
  ::GlobalUnlock(clipboardText);
  pick(*w, 4);
  ASSERT_TRUE(pumpUntil([&] { return !pageCalls().empty(); }));
  EXPECT_THAT(pageCalls(), ElementsAre("Input.insertText\t{\"text\":\"a \\\\\"b\\\\\"\"}"))
      << "an empty clipboard inserts nothing";
  EXPECT_THAT(clicks(*page), IsEmpty());
  ::GlobalFree(clipboardText);
  clipboardText = nullptr;
}

TEST_F(PageMenus, AChordPressedInThePageRunsItsItem) {
  auto page = std::make_shared<pageHandler>();
  std::shared_ptr<window> w = openReady(page);
  ASSERT_TRUE(w);
  // Sets the key state of this thread only; the high bit, 0x80, means Ctrl is held down.
  BYTE keys[256] = {};
  keys[VK_CONTROL] = 0x80;
  ASSERT_TRUE(::SetKeyboardState(keys));
  // Key 83 is S and kind 0 is a key press, so with Ctrl down this is the chord of Save.
  auto result = runtime().eventResult(
      runtime().fire(newestView(), "AcceleratorKeyPressed", "VirtualKey=83\nKeyEventKind=0"));
  // Released before the checks, so that a failing one does not leave Ctrl down for later tests.
  keys[VK_CONTROL] = 0;
  ::SetKeyboardState(keys);
  // Handled tells the page to leave the key alone, and the click shows that the menu item ran
  // instead.
  EXPECT_EQ(result["Handled"], "1");
  EXPECT_THAT(clicks(*page), ElementsAre("MenuItemClicked 4"));
}

}  // namespace
}  // namespace zemi::windows::webviewtest
