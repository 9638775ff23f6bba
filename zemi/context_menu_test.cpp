/*
 * Tests the context menu and Open Recent against a fake backend. The context-menu cases send the
 * page's report as a bridge message, make a request through the fake web view, and read the answer
 * or the event that a listener saw; the report has to come first, because a request consumes it.
 * The Open Recent case reads the menus recorded by the backend, and pumps until a newer one
 * arrives, since a change to the list reaches the menus only later.
 */
#include "zemi/context_menu.h"

#include "base/filepath/filepath.h"
#include "zemi/app.h"
#include "zemi/menu.h"
#include "zemi/window_fixture.h"
#include "testing/support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zemi {
namespace {

// Stands for an entry offered by the web view. The index must not be 0, as sameItems takes that
// for an item from elsewhere and would never call the menu unchanged.
std::shared_ptr<platform::MenuItem> native(int64_t index, std::string name, std::string label,
                                           platform::MenuItemType type = platform::MenuItemType::Normal) {
  auto it = std::make_shared<platform::MenuItem>();
  it->Native = index;
  it->Name = std::move(name);
  it->Label = std::move(label);
  it->Type = type;
  return it;
}

// What the web view offers for a right click on a link.
std::vector<std::shared_ptr<platform::MenuItem>> webViewItems() {
  return {native(1, "openLinkInNewWindow", "Open link in new window"),
          native(2, "separator", "", platform::MenuItemType::Separator), native(3, "copyLinkLocation", "Copy link"),
          native(4, "inspectElement", "Inspect")};
}

// An item of the program's own has an empty name here even when it has an ID, so it is listed as
// an empty string.
std::vector<std::string> names(const platform::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& it : menu.Items) out.push_back(it->Type == platform::MenuItemType::Separator ? "-" : it->Name);
  return out;
}

class ContextMenuTest : public WindowFixture {
 protected:
  // The page's own report of what is under the pointer, through the bridge.
  void report(const std::shared_ptr<Window>& w, const std::string& fields) {
    // The secret goes in front of the JSON text. The fields come without braces and follow the
    // message type after a comma.
    fakeOf(w).SendMessage(w->secret() + R"({"t":"context-menu",)" + fields + "}");
  }
  platform::ContextMenuResponse request(const std::shared_ptr<Window>& w, platform::ContextMenu r) {
    if (r.Items.empty()) r.Items = webViewItems();
    return fakeOf(w).RequestContextMenu(std::move(r));
  }
};

// Default true means that the web view shows its own menu, so no menu may come with it; a veto
// gives false and no menu either. Each row starts from the same four entries in a new window, so
// one row's listener cannot affect the next.
TEST_F(ContextMenuTest, ListenersDecideWhatIsShown) {
  struct Row {
    const char* name;
    std::function<void(ContextMenuEvent&)> listener;
    bool defaultMenu;
    std::vector<std::string> shown;  // empty with defaultMenu false: nothing shown
  };
  // Picks by position, counted from 0: appending position 2 gives the native numbers 1, 2, 3, 4,
  // 3, and onceEach drops the last, which leaves the list equal to the request's.
  auto nativeOf = [](ContextMenuEvent& e, size_t i) { return e.Menu->Items()[i]; };
  const Row rows[] = {
      {"untouched", [](ContextMenuEvent&) {}, true, {}},
      {"vetoed", [](ContextMenuEvent& e) { e.PreventDefault(); }, false, {}},
      {"menu taken away", [](ContextMenuEvent& e) { e.Menu = nullptr; }, false, {}},
      {"first removed: the separator at the top goes",
       [](ContextMenuEvent& e) { e.Menu->Remove({"openLinkInNewWindow"}); }, false,
       {"copyLinkLocation", "inspectElement"}},
      {"a native item appended again is dropped, which leaves the web view's own",
       [&](ContextMenuEvent& e) { e.Menu->Append({nativeOf(e, 2)}); }, true, {}},
      {"a hidden native item makes the menu differ",
       [&](ContextMenuEvent& e) { nativeOf(e, 3)->SetVisible(false); }, false,
       {"openLinkInNewWindow", "-", "copyLinkLocation", "inspectElement"}},
      {"an item of the program's own",
       [](ContextMenuEvent& e) {
         auto mine = std::make_shared<MenuItem>();
         mine->ID = "addToPlaylist";
         mine->Label = "Add to playlist";
         e.Menu->Insert(0, mine);
       },
       false, {"", "openLinkInNewWindow", "-", "copyLinkLocation", "inspectElement"}},
  };
  inApp([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const std::shared_ptr<Window> w = NewWindow({});
      Remover remove = w->Page()->OnContextMenu(row.listener);
      platform::ContextMenuResponse answer = request(w, {});
      EXPECT_EQ(answer.Default, row.defaultMenu);
      if (row.shown.empty()) {
        EXPECT_FALSE(answer.Menu);
      } else {
        EXPECT_TRUE(answer.Menu);
        if (answer.Menu) {
          EXPECT_EQ(names(*answer.Menu), row.shown);
        }
      }
    }
  });
}

TEST_F(ContextMenuTest, WithoutListenersTheWebViewsMenuIsLeftAlone) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    report(w, R"("x":1,"y":1,"l":"https://tidebox.test/a","e":false)");
    EXPECT_FALSE(w->scripts.contextTarget);  // nobody listens: nothing kept
    platform::ContextMenuResponse answer = request(w, {});
    EXPECT_TRUE(answer.Default);
    EXPECT_FALSE(answer.Menu);

    Remover remove = w->Page()->OnContextMenu([](ContextMenuEvent&) {});
    report(w, R"("x":1,"y":1,"l":"https://tidebox.test/a","e":false)");
    ASSERT_TRUE(w->scripts.contextTarget);
    // The report was kept while a listener existed. With the last one gone the window leaves the
    // menu to the web view again, and must also discard that report.
    remove();
    EXPECT_FALSE(fakeOf(w).handler->HandlesContextMenu());
    // A request that comes all the same is the web view's, and drops the
    // report.
    answer = fakeOf(w).handler->ContextMenu(std::make_shared<platform::ContextMenu>());
    EXPECT_TRUE(answer.Default);
    EXPECT_FALSE(w->scripts.contextTarget);
  });
}

TEST_F(ContextMenuTest, ThePagesReportFillsAnIncompleteTargetWhenNear) {
  struct Row {
    const char* name;
    bool pointer, complete;
    double x, y;
    std::string wantLink, wantSelection;
    bool wantEditable;
  } rows[] = {
      {"near at zoom 1.5 (|99 - 100| <= 3)", true, false, 66, 66, "https://tidebox.test/song", "la la", true},
      {"too far", true, false, 60, 60, "", "", false},
      {"the keyboard's request is always near", false, false, 5, 900, "https://tidebox.test/song", "la la", true},
      {"a complete target is taken as it is", true, true, 66, 66, "", "", false},
  };
  inApp([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const std::shared_ptr<Window> w = NewWindow({});
      // Reports are scaled by this zoom, so the margin is 2 × 1.5 = 3. A report at 60 lands on 90,
      // which is 10 away from the request at 100. In the keyboard row 900 becomes 1350 and still
      // counts, because near ignores distance without a pointer.
      fakeOf(w).page.zoom = 1.5;
      // Events are copied, as the one passed to the listener is local to contextMenu and gone when
      // the request returns.
      std::vector<ContextMenuEvent> seen;
      Remover remove = w->Page()->OnContextMenu([&](ContextMenuEvent& e) { seen.push_back(e); });
      report(w, fmt::format(R"("x":{},"y":{},"l":"https://tidebox.test/song","lt":"Song","s":"la la","e":true)",
                            row.x, row.y));
      platform::ContextMenu r;
      r.Pointer = row.pointer;
      r.Complete = row.complete;
      r.X = r.Y = 100;
      r.Target.ImageURL = "https://tidebox.test/cover.png";  // the web view's own stays
      request(w, r);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].LinkURL, row.wantLink);
      EXPECT_EQ(seen[0].SelectionText, row.wantSelection);
      EXPECT_EQ(seen[0].Editable, row.wantEditable);
      EXPECT_EQ(seen[0].ImageURL, "https://tidebox.test/cover.png");
      EXPECT_FALSE(w->scripts.contextTarget);  // used once
    }
  });
}

TEST_F(ContextMenuTest, ACommitForgetsThePagesReport) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    Remover remove = w->Page()->OnContextMenu([](ContextMenuEvent&) {});
    report(w, R"("x":1,"y":1,"l":"https://tidebox.test/a","e":false)");
    ASSERT_TRUE(w->scripts.contextTarget);
    // The report describes an element of the old page, so it must not fill a request made on the
    // next one.
    ASSERT_TRUE(fakeOf(w).Navigate("https://tidebox.test/next"));
    EXPECT_FALSE(w->scripts.contextTarget);
  });
}

// Setting Click makes the third entry the program's own: it loses its native number and name, and
// its click comes back by ID. The untouched first entry keeps both.
TEST_F(ContextMenuTest, AChosenItemComesBackToTheFrameworkOnlyWhenTheProgramHandlesIt) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    int copies = 0;
    Remover remove = w->Page()->OnContextMenu([&](ContextMenuEvent& e) {
      e.Menu->Items()[2]->Click = [&](MenuItem&, const std::shared_ptr<Window>&) { ++copies; };
      e.Menu->Remove({"inspectElement"});
    });
    platform::ContextMenuResponse answer = request(w, {});
    ASSERT_TRUE(answer.Menu);
    ASSERT_EQ(answer.Menu->Items.size(), 3u);
    EXPECT_EQ(answer.Menu->Items[0]->Native, 1);  // runs in the web view
    EXPECT_EQ(answer.Menu->Items[0]->Name, "openLinkInNewWindow");
    const platform::MenuItem& copy = *answer.Menu->Items[2];
    EXPECT_EQ(copy.Native, 0);
    EXPECT_EQ(copy.Name, "");
    // The shown menu holds its items: the click arrives by uid.
    fakeOf(w).handler->MenuItemClicked(copy.ID);
    EXPECT_EQ(copies, 1);
  });
}

class OpenRecentTest : public WindowFixture {
 protected:
  // Each test's application keeps its list in a folder of the test's own.
  void SetUp() override {
    WindowFixture::SetUp();
    App().setPath("userData", dir.Join("userData"));
  }
  testing_support::TempDir dir;
  // The Open Recent submenu of the application menu as last sent.
  std::shared_ptr<platform::Menu> recentShown() {
    // The first item of the menu is File, and its first item is Open Recent. A refresh sends a new
    // menu, so the result has to be fetched again after each change.
    return backend->application_menu->Items[0]->Submenu->Items[0]->Submenu;
  }
};

TEST_F(OpenRecentTest, HoldsTheDocumentsAndAClearItemAndFollowsTheList) {
  auto recent = std::make_shared<MenuItem>();
  recent->Role = "openRecent";
  auto file = std::make_shared<MenuItem>();
  file->Label = "File";
  file->Submenu = std::vector{recent};
  App().SetMenu(NewMenu({file}));
  const std::string a = dir.WriteFile("a.mp3", "a"), b = dir.WriteFile("b.flac", "b");
  std::vector<std::string> opened;
  App().OnOpenFile([&](const std::string& path) { opened.push_back(path); });
  inApp([&] {
    std::shared_ptr<platform::Menu> shown = recentShown();
    ASSERT_EQ(shown->Items.size(), 1u);
    EXPECT_EQ(shown->Items[0]->Label, "Clear Menu");
    EXPECT_FALSE(shown->Items[0]->Enabled);
    EXPECT_EQ(backend->application_menu->Items[0]->Submenu->Items[0]->Label, "Open Recent");

    // Counted before the change, so that a menu sent while the documents are being added also ends
    // the wait.
    size_t sent = backend->application_menus.size();
    ASSERT_TRUE(App().AddRecentDocument(b).ok());
    ASSERT_TRUE(App().AddRecentDocument(a).ok());
    ASSERT_TRUE(backend->PumpUntil([&] { return backend->application_menus.size() > sent; }));
    shown = recentShown();
    // Two documents, the separator and the clear item. The document added last comes first: b was
    // added before a, so a.mp3 leads.
    ASSERT_EQ(shown->Items.size(), 4u);
    EXPECT_EQ(shown->Items[0]->Label, "a.mp3");
    EXPECT_EQ(shown->Items[0]->ToolTip, a);
    EXPECT_EQ(shown->Items[1]->Label, "b.flac");
    EXPECT_EQ(shown->Items[2]->Type, platform::MenuItemType::Separator);
    EXPECT_EQ(shown->Items[3]->Label, "Clear Menu");
    EXPECT_TRUE(shown->Items[3]->Enabled);

    // The click handler holds the full path, so the listener gets that and not the label b.flac
    // shown in the menu.
    backend->handler()->MenuItemClicked(shown->Items[1]->ID);
    EXPECT_EQ(opened, std::vector<std::string>{b});

    sent = backend->application_menus.size();
    // Clearing runs as a background task, so the emptied list shows up only after pumping.
    backend->handler()->MenuItemClicked(shown->Items[3]->ID);
    ASSERT_TRUE(backend->PumpUntil([&] { return backend->application_menus.size() > sent; }));
    shown = recentShown();
    ASSERT_EQ(shown->Items.size(), 1u);
    EXPECT_FALSE(shown->Items[0]->Enabled);
    EXPECT_TRUE(App().RecentDocuments().empty());
  });
}

}  // namespace
}  // namespace zemi
