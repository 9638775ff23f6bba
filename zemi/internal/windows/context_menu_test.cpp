// The web view's context menu over the stand-in runtime: a right-click
// reaches the window's handler with the web view's own items and what was
// clicked, and the answer is shown as a real popup menu driven through the
// system's menu loop. The loop reports itself idle to its owner
// (WM_ENTERIDLE), which is when a test reads the menu window and posts
// its keys; a timer ends any loop a broken build would leave open.
#include "zemi/internal/windows/webview_fixture.h"

#include "zemi/internal/windows/context_menu.h"
#include "zemi/internal/windows/menu_loop_test.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/syscalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zemi::windows {
namespace webviewtest {
namespace {

using ::testing::ElementsAre;

// The web view's menu of a link in an editable field: Back, a separator,
// Copy, a check box, a submenu of two spelling guesses, Save link as.
constexpr const char* kContextItems =
    "back\t&Back\t0\t101\tAlt+Left\n"
    "\t\t3\n"
    "copy\t&Copy\t0\t102\tCtrl+C\n"
    "spellcheck\tCheck &spelling\t1\t103\t\t1\t1\n"
    "more\t&More\t4\t104\n"
    ">guessA\tGuess &A\t0\t105\n"
    ">guessB\tGuess &&B\t0\t106\t\t0\n"
    "saveLinkAs\tSave lin&k as\t0\t107";

// A page whose framework listens for context menus, answering as the
// test says and keeping every request.
struct contextPage : pageHandler {
  bool handles = true;
  std::function<platform::ContextMenuResponse(platform::ContextMenu&)> answer;
  std::vector<std::shared_ptr<platform::ContextMenu>> requests;
  std::string deferralAtClick;  // the request's deferral when a framework item ran
  int event = -1;

  bool HandlesContextMenu() override { return handles; }
  platform::ContextMenuResponse ContextMenu(std::shared_ptr<platform::ContextMenu> request) override {
    calls.push_back("ContextMenu");
    requests.push_back(request);
    if (answer) return answer(*request);
    return {true, nullptr};
  }
  void MenuItemClicked(std::int64_t id) override {
    deferralAtClick = event >= 0 ? runtime().eventResult(event)["Deferral"] : "";
    pageHandler::MenuItemClicked(id);
  }
};

// The framework's answer that shows the web view's own items as they came.
platform::ContextMenuResponse sameItems(platform::ContextMenu& request) {
  auto menu = std::make_shared<platform::Menu>();
  menu->Items = request.Items;
  return {false, menu};
}

std::string rightClick(int x, int y, const std::string& target = "") {
  return "Items=" + pageStandin::escape(kContextItems) + "\nLocation.X=" + std::to_string(x) +
         "\nLocation.Y=" + std::to_string(y) + (target.empty() ? "" : "\n" + target);
}

class ContextMenus : public webViewTest {
 protected:
  void SetUp() override {
    webViewTest::SetUp();
    ASSERT_TRUE(menus.watching());
  }
  // Fires a right-click and runs the queue until its deferral is done
  // (or, for a request never deferred, once).
  std::map<std::string, std::string> click(contextPage& page, const std::string& fields) {
    page.event = runtime().fire(newestView(), "ContextMenuRequested", fields);
    pumpUntil([&] { return runtime().eventResult(page.event)["Deferral"] != "held"; });
    pump();
    return runtime().eventResult(page.event);
  }
  menuLoopDriver menus;
};

TEST_F(ContextMenus, WithoutAListenerTheWebViewShowsItsOwnMenu) {
  auto page = std::make_shared<contextPage>();
  page->handles = false;
  ASSERT_TRUE(openReady(page));
  auto result = click(*page, rightClick(5, 5));
  EXPECT_TRUE(page->requests.empty());
  EXPECT_EQ(result.count("Handled"), 0u);
  EXPECT_EQ(result["Deferral"], "none");
  EXPECT_EQ(result["Handlers"], "1");
}

TEST_F(ContextMenus, TheHandlerSeesTheWebViewsItemsInItsTerms) {
  auto page = std::make_shared<contextPage>();
  ASSERT_TRUE(openReady(page));
  auto result = click(*page, rightClick(30, 40));
  ASSERT_EQ(page->requests.size(), 1u);
  const platform::ContextMenu& r = *page->requests[0];
  EXPECT_TRUE(r.Pointer);
  EXPECT_EQ(r.X, 30);
  EXPECT_EQ(r.Y, 40);
  ASSERT_EQ(r.Items.size(), 6u);
  std::vector<std::string> seen;
  for (const auto& i : r.Items) {
    seen.push_back(std::to_string(i->Native) + " " + std::to_string(static_cast<int>(i->Type)) + " " +
                   i->Name + " [" + i->Label + "] " + i->Accelerator + (i->Enabled ? "" : " off") +
                   (i->Checked ? " on" : ""));
  }
  EXPECT_THAT(seen, ElementsAre("1 0 back [Back] Alt+Left", "2 1  [] ", "3 0 copy [Copy] Ctrl+C",
                                "4 3 spellingGuess [Check spelling]  on", "5 2 more [More] ",
                                "8 0 downloadLink [Save link as] "));
  ASSERT_TRUE(r.Items[4]->Submenu);
  ASSERT_EQ(r.Items[4]->Submenu->Items.size(), 2u);
  EXPECT_EQ(r.Items[4]->Submenu->Items[0]->Native, 6);
  EXPECT_EQ(r.Items[4]->Submenu->Items[1]->Label, "Guess &B");
  EXPECT_FALSE(r.Items[4]->Submenu->Items[1]->Enabled);
  EXPECT_EQ(result["Deferral"], "none") << "a default answer leaves the request to the web view";
  EXPECT_EQ(result.count("Handled"), 0u);
}

TEST_F(ContextMenus, TheTargetComesInTheProgramsAddresses) {
  auto o = webViewTest::options();
  o->Schemes = {"app"};
  auto page = std::make_shared<contextPage>();
  ASSERT_TRUE(openReady(page, o));
  const struct {
    const char* target;
    const char* link;
    const char* image;
    const char* media;
    const char* frame;
    bool complete;
  } cases[] = {
      {"Target.Kind=1\nTarget.HasLinkUri=1\nTarget.LinkUri=http://files.app.localhost/"
       "a\nTarget.HasSourceUri=1\n"
       "Target.SourceUri=http://app.localhost/p.png\nTarget.IsRequestedForMainFrame=1\n"
       "Target.PageUri=http://app.localhost/\nTarget.FrameUri=http://app.localhost/",
       "app://files/a", "app://localhost/p.png", "", "", false},
      {"Target.Kind=4\nTarget.HasSourceUri=1\nTarget.SourceUri=https://v/m.mp4\nTarget.PageUri=https://p/\n"
       "Target.FrameUri=http://files.app.localhost/f",
       "", "", "https://v/m.mp4", "app://files/f", true},
      {"Target.Kind=0\nTarget.PageUri=https://p/\nTarget.FrameUri=https://p/", "", "", "", "", false},
  };
  for (const auto& c : cases) {
    click(*page, rightClick(1, 1, c.target));
    ASSERT_FALSE(page->requests.empty());
    const platform::ContextMenu& r = *page->requests.back();
    EXPECT_EQ(r.Target.LinkURL, c.link) << c.target;
    EXPECT_EQ(r.Target.ImageURL, c.image) << c.target;
    EXPECT_EQ(r.Target.MediaURL, c.media) << c.target;
    EXPECT_EQ(r.Target.FrameURL, c.frame) << c.target;
    EXPECT_EQ(r.Complete, c.complete) << c.target;
  }
  runtime().failCall("ContextMenuRequestedEventArgs.get_ContextMenuTarget", E_FAIL, 1);
  click(*page, rightClick(1, 1, "Target.PageUri=https://p/\nTarget.FrameUri=https://q/"));
  EXPECT_EQ(page->requests.back()->Target.FrameURL, "");
  EXPECT_FALSE(page->requests.back()->Complete);
}

TEST_F(ContextMenus, PickingTheWebViewsCopyHandsItsCommandBackAtTheClickPoint) {
  auto o = webViewTest::options();
  auto page = std::make_shared<contextPage>();
  page->answer = sameItems;
  std::shared_ptr<window> w = openReady(page, o);
  ASSERT_TRUE(w);
  // The web view sits 20 px in and 10 px down of the client area.
  RECT inset{20, 10, 200, 150};
  w->controller->put_Bounds(inset);
  // Back, (separator), Copy: two downs from the first item.
  menus.next = menuLoopDriver::pickAfterDowns(2);
  auto result = click(*page, rightClick(30, 40));
  EXPECT_EQ(result["Handled"], "1");
  EXPECT_EQ(result["SelectedCommandId"], "102");
  EXPECT_EQ(result["Deferral"], "completed");
  ASSERT_FALSE(menus.menuRects.empty());
  POINT at{(30 * dpiOf(w->hwnd) + 48) / 96 + 20, (40 * dpiOf(w->hwnd) + 48) / 96 + 10};
  sys::ClientToScreen(w->hwnd, &at);
  EXPECT_EQ(menus.menuRects[0].left, at.x);
  EXPECT_EQ(menus.menuRects[0].top, at.y);
  EXPECT_EQ(page->calls.end(), std::find_if(page->calls.begin(), page->calls.end(), [](const std::string& c) {
              return c.rfind("MenuItemClicked", 0) == 0;
            }));
}

TEST_F(ContextMenus, AnEmptiedLabelRemovesTheItemAndItsSeparatorGoes) {
  auto page = std::make_shared<contextPage>();
  page->answer = [](platform::ContextMenu& request) {
    request.Items[0]->Label.clear();  // no Back: the separator after it leads, and is tidied away
    return sameItems(request);
  };
  ASSERT_TRUE(openReady(page));
  menus.next = menuLoopDriver::pickAfterDowns(1);  // the first item shown
  auto result = click(*page, rightClick(5, 5));
  EXPECT_EQ(result["SelectedCommandId"], "102") << "Copy leads the menu";
  EXPECT_EQ(result["Deferral"], "completed");
}

TEST_F(ContextMenus, AFrameworkItemRunsAfterTheWebViewGoesOn) {
  auto page = std::make_shared<contextPage>();
  page->answer = [](platform::ContextMenu&) {
    auto mine = std::make_shared<platform::MenuItem>();
    mine->ID = 77;
    mine->Label = "&Share";
    auto menu = std::make_shared<platform::Menu>();
    menu->Items = {mine};
    return platform::ContextMenuResponse{false, menu};
  };
  ASSERT_TRUE(openReady(page));
  menus.next = menuLoopDriver::pickAfterDowns(1);
  auto result = click(*page, rightClick(5, 5));
  EXPECT_EQ(result.count("SelectedCommandId"), 0u);
  EXPECT_EQ(result["Deferral"], "completed");
  ASSERT_TRUE(pumpUntil([&] { return !page->deferralAtClick.empty(); }));
  EXPECT_EQ(page->deferralAtClick, "completed");
  EXPECT_NE(std::find(page->calls.begin(), page->calls.end(), "MenuItemClicked 77"), page->calls.end());
}

TEST_F(ContextMenus, EveryRequestEndsItsDeferralOnce) {
  auto page = std::make_shared<contextPage>();
  std::shared_ptr<window> w = openReady(page);
  ASSERT_TRUE(w);

  // Dismissed: the deferral completes with nothing selected.
  page->answer = sameItems;
  auto dismissed = click(*page, rightClick(5, 5));
  EXPECT_EQ(dismissed["Deferral"], "completed");
  EXPECT_EQ(dismissed.count("SelectedCommandId"), 0u);

  // Neither menu nor default: handled, nothing shown, nothing deferred.
  page->answer = [](platform::ContextMenu&) { return platform::ContextMenuResponse{false, nullptr}; };
  auto none = click(*page, rightClick(5, 5));
  EXPECT_EQ(none["Handled"], "1");
  EXPECT_EQ(none["Deferral"], "none");

  // An unreadable item list leaves the web view its own menu.
  runtime().failCall("ContextMenuRequestedEventArgs.get_MenuItems", E_FAIL, 1);
  const size_t asked = page->requests.size();
  auto unreadable = click(*page, rightClick(5, 5));
  EXPECT_EQ(page->requests.size(), asked);
  EXPECT_EQ(unreadable.count("Handled"), 0u);

  // The window closes before the queued menu shows.
  menus.menuRects.clear();
  page->answer = sameItems;
  page->event = runtime().fire(newestView(), "ContextMenuRequested", rightClick(5, 5));
  EXPECT_EQ(runtime().eventResult(page->event)["Deferral"], "held");
  w->Close();
  ASSERT_TRUE(pumpUntil([&] { return runtime().eventResult(page->event)["Deferral"] == "completed"; }));
  EXPECT_TRUE(menus.menuRects.empty()) << "no menu was shown";
}

TEST_F(ContextMenus, ARuntimeWithoutTheEventKeepsItsOwnMenu) {
  runtime().setAbsent("ICoreWebView2_11", TRUE);
  auto page = std::make_shared<contextPage>();
  ASSERT_TRUE(openReady(page));
  EXPECT_EQ(runtime().read(newestView(), "Handlers.ContextMenuRequested"), "0");
  runtime().setAbsent("ICoreWebView2_11", FALSE);
}

}  // namespace
}  // namespace webviewtest
}  // namespace zemi::windows
