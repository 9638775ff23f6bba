/*
 * Exercises menus against a fake backend: small helpers build items, NewMenu places them, and the
 * result is read back either through snapshot, which turns the tree into platform structs, or
 * through what the backend recorded. Tests that need a running app put their body in inApp. Clicks
 * are made by passing an item's uid, the number a snapshot carries as ID, to menuItemClicked. For
 * the updates that follow a click or a setter, a test clears the recorded ones, acts, then pumps
 * until enough have arrived before reading them.
 */
#include "zemi/menu.h"

#include "zemi/app.h"
#include "zemi/window_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zemi {
namespace {

// The item gets no uid here; that comes when a menu takes it.
std::shared_ptr<MenuItem> item(std::string label, MenuItemType type = "") {
  auto it = std::make_shared<MenuItem>();
  it->Label = std::move(label);
  it->Type = std::move(type);
  return it;
}

TEST(Menu, SnapshotCarriesUidsTypesStatesAndSubmenus) {
  auto open = item("Open");
  open->Accelerator = "CmdOrCtrl+O";
  open->ToolTip = "Open a file";
  auto check = item("Wrap", "checkbox");
  // Both flags are set so that they are seen to travel separately; Disabled comes out inverted, as
  // Enabled.
  check->Checked = true;
  check->Disabled = true;
  auto hidden = item("Secret");
  hidden->Hidden = true;
  auto sub = item("More");
  // The parent's Type stays empty: having a Submenu is enough for the snapshot to report the
  // Submenu type.
  sub->Submenu = std::vector{check, hidden};
  auto empty = item("Nothing yet");
  empty->Submenu = std::vector<std::shared_ptr<MenuItem>>{};

  std::shared_ptr<Menu> menu = NewMenu({open, item("", "separator"), sub, empty});
  std::shared_ptr<platform::Menu> snap = snapshot(menu);
  ASSERT_TRUE(snap);
  EXPECT_FALSE(snap->RightToLeft);
  ASSERT_EQ(snap->Items.size(), 4u);

  const platform::MenuItem& o = *snap->Items[0];
  EXPECT_EQ(o.ID, open->uid());
  EXPECT_GT(o.ID, 0);
  EXPECT_EQ(o.Type, platform::MenuItemType::Normal);
  EXPECT_EQ(o.Label, "Open");
  EXPECT_EQ(o.Accelerator, "CmdOrCtrl+O");
  EXPECT_EQ(o.ToolTip, "Open a file");
  EXPECT_TRUE(o.Enabled && o.Visible && !o.Checked);
  EXPECT_FALSE(o.Submenu);
  EXPECT_EQ(o.Native, 0);
  EXPECT_EQ(snap->Items[1]->Type, platform::MenuItemType::Separator);

  const platform::MenuItem& s = *snap->Items[2];
  EXPECT_EQ(s.Type, platform::MenuItemType::Submenu);
  // Asserted rather than expected, because the following lines dereference it.
  ASSERT_TRUE(s.Submenu);
  ASSERT_EQ(s.Submenu->Items.size(), 2u);
  const platform::MenuItem& c = *s.Submenu->Items[0];
  EXPECT_EQ(c.ID, check->uid());
  EXPECT_EQ(c.Type, platform::MenuItemType::Checkbox);
  EXPECT_TRUE(c.Checked);
  EXPECT_FALSE(c.Enabled);
  EXPECT_FALSE(s.Submenu->Items[1]->Visible);

  // An empty submenu list still makes a submenu; uids are all different.
  EXPECT_EQ(snap->Items[3]->Type, platform::MenuItemType::Submenu);
  ASSERT_TRUE(snap->Items[3]->Submenu);
  EXPECT_TRUE(snap->Items[3]->Submenu->Items.empty());
  // Six uids from two levels of the tree. Sorting puts equal ones side by side, so adjacent_find
  // reaching the end shows that no two items share one.
  std::vector<int64_t> ids = {o.ID, snap->Items[1]->ID, s.ID, c.ID, s.Submenu->Items[1]->ID, snap->Items[3]->ID};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

  EXPECT_FALSE(snapshot(nullptr));
  EXPECT_EQ(menu->Items().size(), 4u);
}

TEST(Menu, AnItemKeepsItsUidWhenPlacedAgain) {
  auto a = item("A");
  // The returned menu handle is dropped at once while `a` keeps the item alive: the uid belongs to
  // the item, not to its place in a menu.
  NewMenu({a});
  const int64_t uid = a->uid();
  std::shared_ptr<Menu> other = NewMenu({a});
  EXPECT_EQ(a->uid(), uid);
  EXPECT_EQ(snapshot(other)->Items[0]->ID, uid);
  EXPECT_EQ(lookupMenuItem(uid), a);
}

TEST(MenuRegistry, FirstUidIsOneAndReclaimedItemsAreSweptAtMultiplesOf256) {
  // A registry of the test's own, so uids start at 1 and the sizes are exact whatever other tests
  // have placed.
  menuRegistry registry;
  auto parent = std::make_shared<Menu>();
  std::vector<std::shared_ptr<MenuItem>> kept;
  // Places one item and returns its uid. With `keep` false the last reference goes when the lambda
  // returns, leaving a registry entry whose item is gone.
  auto place = [&](bool keep) {
    std::shared_ptr<MenuItem> it;
    {
      // Held for the placing alone and released before the item is read or dropped.
      std::lock_guard lock(menuLock());
      it = prepareItem(item("x"), parent, registry);
    }
    if (keep) kept.push_back(it);
    return it->uid();
  };
  EXPECT_EQ(place(true), 1);
  // Uids 1 to 10 stay referenced by `kept`, so the sweep must spare them; the items placed from 11
  // to 511 die at once.
  for (int n = 2; n <= 10; ++n) place(true);
  while (registry.size() < 256) place(false);
  EXPECT_EQ(registry.size(), 256u);  // not past 256: no sweep
  while (registry.size() < 300) place(false);
  EXPECT_EQ(registry.size(), 300u);
  while (registry.size() < 511) place(false);
  // By now 501 of the 511 entries are dead. Placing uid 512 removes those and leaves the ten kept
  // items plus this one, 11 in all.
  EXPECT_EQ(place(true), 512);  // the 512th entry sweeps the reclaimed ones
  EXPECT_EQ(registry.size(), 11u);
  std::lock_guard lock(menuLock());
  EXPECT_EQ(registry.find(1), kept[0]);
  EXPECT_EQ(registry.find(11), nullptr);
}

TEST(Menu, ClickRunsForLiveItemsOnly) {
  auto a = item("A");
  std::vector<std::string> clicks;
  a->Click = [&](MenuItem& it, const std::shared_ptr<Window>& window) {
    clicks.push_back(it.Label + (window ? " in a window" : " alone"));
  };
  std::shared_ptr<Menu> menu = NewMenu({a});
  const int64_t uid = a->uid();
  // A null window is a valid argument: the callback still runs and receives the null, hence
  // "alone".
  menuItemClicked(uid, nullptr);
  EXPECT_EQ(clicks, std::vector<std::string>{"A alone"});

  // Once nothing holds the item, its uid finds nothing and a late click is
  // ignored.
  a.reset();
  // Both references have to go, the test's own and the one in the menu's list; either would keep
  // the uid findable.
  menu.reset();
  EXPECT_EQ(lookupMenuItem(uid), nullptr);
  menuItemClicked(uid, nullptr);
  EXPECT_EQ(clicks.size(), 1u);
  // Uids start at 1, so 0 names no item and the call has to return quietly.
  menuItemClicked(0, nullptr);
}


// An empty label leaves the text to the role; a label given here counts as the program's own and
// wins over it.
std::shared_ptr<MenuItem> role(std::string name, std::string label = "") {
  auto it = item(std::move(label));
  it->Role = std::move(name);
  return it;
}

// Flattens one level to text so a whole menu compares at once. Submenus are not entered; each
// shows as its label.
std::vector<std::string> labels(const platform::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& it : menu.Items) out.push_back(it->Type == platform::MenuItemType::Separator ? "-" : it->Label);
  return out;
}

class MenuRolesTest : public WindowFixture {};

TEST_F(MenuRolesTest, RolesGiveLabelsAcceleratorsSubmenusAndHiding) {
  // The name shows up in two of the labels expected below, "About Tidebox" for about and "Tidebox"
  // for appMenu.
  App().SetName("Tidebox");
  auto own = role("copy", "Copy the song");
  auto keyed = role("paste");
  keyed->Accelerator = "Ctrl+Shift+V";
  std::shared_ptr<Menu> menu = NewMenu({role("copy"), own, keyed, role("about"), role("quit"), role("sparkle"),
                                        role("editMenu"), role("fileMenu"), role("appMenu"), role("close")});
  std::shared_ptr<platform::Menu> snap = snapshot(menu);
  // Rows match the menu above by index. They cover a role's own defaults, a program's label beside
  // the role's accelerator, the reverse for paste, two roles that are hidden here, and "sparkle",
  // an unknown role that stays visible with its name as the label.
  struct {
    std::string label, accelerator;
    bool visible;
  } want[] = {
      {"Copy", "CmdOrCtrl+C", true},     {"Copy the song", "CmdOrCtrl+C", true},
      {"Paste", "Ctrl+Shift+V", true},   {"About Tidebox", "", false},
      {"Exit", "", true},                {"sparkle", "", true},
      {"Edit", "", true},                {"File", "", true},
      {"Tidebox", "", false},            {"Close Window", "CmdOrCtrl+W", true},
  };
  // The loop indexes both lists with the same i, so a difference in length has to end the test
  // first.
  ASSERT_EQ(snap->Items.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const platform::MenuItem& got = *snap->Items[i];
    EXPECT_EQ(got.Label, want[i].label) << i;
    EXPECT_EQ(got.Accelerator, want[i].accelerator) << i;
    EXPECT_EQ(got.Visible, want[i].visible) << i;
  }
  // The default submenus, with their own roles' defaults.
  EXPECT_EQ(labels(*snap->Items[6]->Submenu),
            (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select All"}));
  EXPECT_EQ(snap->Items[6]->Type, platform::MenuItemType::Submenu);
  EXPECT_EQ(labels(*snap->Items[7]->Submenu), std::vector<std::string>{"Exit"});  // no document workflow
  // Being hidden does not stop appMenu from getting its default entries.
  EXPECT_EQ(snap->Items[8]->Submenu->Items.size(), 9u);
  EXPECT_FALSE(snap->Items[0]->Submenu);
  EXPECT_EQ(defaultMenu(), nullptr);
}

TEST(MenuZoom, StepsInAndOut) {
  // Zoom moves along fixed steps: from 1.0 it goes to 1.1 or 0.9. A value a hair below a step
  // counts as that step, so 0.999 goes in to 1.1 and not to 1.0, while 1.26 is far enough off to
  // go out to 1.25. At or past an end the result is that end: 7.0 gives 5.0 and 0.25 stays.
  struct {
    double from;
    bool in;
    double want;
  } rows[] = {{1.0, true, 1.1},   {0.999, true, 1.1}, {5.0, true, 5.0},   {7.0, true, 5.0},
              {1.0, false, 0.9},  {0.25, false, 0.25}, {0.3, false, 0.25}, {1.26, false, 1.25}};
  for (const auto& row : rows) EXPECT_EQ(nextZoom(row.from, row.in), row.want) << row.from << " " << row.in;
}

TEST_F(MenuRolesTest, RolesActOnTheWindowAndItsPage) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    fake::FakeWindow& n = fakeOf(w);
    // From 1.5 one step in gives 1.75, and two steps out pass 1.5 again to reach 1.25.
    n.page.zoom = 1.5;
    performRole("zoomIn", w);
    EXPECT_EQ(n.page.zoom, 1.75);
    performRole("zoomOut", w);
    performRole("zoomOut", w);
    EXPECT_EQ(n.page.zoom, 1.25);
    performRole("resetZoom", w);
    EXPECT_EQ(n.page.zoom, 1.0);

    // Unlike zoomIn and zoomOut, this role concerns the window: it toggles between maximized and
    // not.
    performRole("zoom", w);
    EXPECT_TRUE(n.maximized);
    performRole("zoom", w);
    EXPECT_FALSE(n.maximized);
    performRole("togglefullscreen", w);
    EXPECT_TRUE(n.fullscreen);
    performRole("forceReload", w);
    performRole("reload", w);
    EXPECT_EQ(n.page.reloads, 2);

    n.page.evals.clear();
    // Five of these eight roles become a page command, and the last three run no script. Role
    // names and command names differ in places: pasteAndMatchStyle runs as a plain paste, and
    // alignCenter as justifyCenter.
    for (const char* r : {"copy", "selectAll", "pasteAndMatchStyle", "strikethrough", "alignCenter", "sparkle",
                          "about", "save"}) {
      performRole(r, w);
    }
    EXPECT_EQ(n.page.evals, (std::vector<std::string>{
                                "document.execCommand(\"copy\")", "document.execCommand(\"selectAll\")",
                                "document.execCommand(\"paste\")", "document.execCommand(\"strikeThrough\")",
                                "document.execCommand(\"justifyCenter\")"}));
    performRole("copy", nullptr);  // no window: nothing, and no crash
    performRole("minimize", w);
    EXPECT_TRUE(n.minimized);
    performRole("close", w);
    // The close has taken effect by the time performRole returns, so no pumping is needed.
    EXPECT_TRUE(w->IsDestroyed());
    performRole("zoomIn", w);  // its native window is gone
  });
}

TEST_F(MenuRolesTest, TheQuitRoleQuitsWithoutAWindow) {
  bool quitting = false;
  App().OnBeforeQuit([&](QuitEvent&) { quitting = true; });
  inApp([&] {
    performRole("quit", nullptr);
    EXPECT_FALSE(quitting);  // posted, not run inside the click
    EXPECT_TRUE(backend->PumpUntil([&] { return quitting; }));
  });
}

TEST_F(MenuRolesTest, ClickFlipsACheckboxThenRunsItsRoleThenItsClick) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    // Minimize is used because its effect shows on the fake window, which lets the Click callback
    // tell whether the role has already run.
    auto box = role("minimize", "Mini");
    box->Type = "checkbox";
    box->Checked = true;
    std::vector<std::string> seen;
    box->Click = [&](MenuItem& it, const std::shared_ptr<Window>& in) {
      seen.push_back(std::string(it.IsChecked() ? "checked" : "unchecked") +
                     (fakeOf(in).minimized ? " after the role" : " before the role"));
    };
    std::shared_ptr<Menu> menu = NewMenu({box});
    // Drops what has been recorded so far, so that entry 0 below is the click's own update.
    backend->updated_items.clear();
    // The flip, the role and the callback all happen inside this call, so `seen` can be checked at
    // once; the backend's update is waited for by pumping.
    menuItemClicked(box->uid(), w);
    EXPECT_EQ(seen, std::vector<std::string>{"unchecked after the role"});
    ASSERT_TRUE(backend->PumpUntil([&] { return !backend->updated_items.empty(); }));
    EXPECT_EQ(backend->updated_items[0]->ID, box->uid());
    EXPECT_FALSE(backend->updated_items[0]->Checked);
  });
}

TEST_F(MenuRolesTest, RadioClickUnchecksOnlyItsRunAndSendsTheRun) {
  inApp([&] {
    // Neighbouring radio items form a group without any marker: a, b and c are one run, the plain
    // item ends it, and d is a second run by itself.
    std::vector<std::shared_ptr<MenuItem>> items;
    for (const char* label : {"a", "b", "c"}) items.push_back(item(label, "radio"));
    items.push_back(item("plain"));
    items.push_back(item("d", "radio"));
    items[0]->Checked = true;
    items[4]->Checked = true;
    std::shared_ptr<Menu> menu = NewMenu(items);
    backend->updated_items.clear();
    // Clicking b turns a off and leaves c off. The d item keeps its check because it lies beyond
    // the plain one.
    menuItemClicked(items[1]->uid(), nullptr);
    EXPECT_EQ(std::vector<bool>({items[0]->IsChecked(), items[1]->IsChecked(), items[2]->IsChecked(),
                                 items[4]->IsChecked()}),
              std::vector<bool>({false, true, false, true}));
    // The whole run is sent, c included although its state did not change. The clicked item comes
    // first and the others follow in menu order: b, a, c.
    ASSERT_TRUE(backend->PumpUntil([&] { return backend->updated_items.size() >= 3; }));
    ASSERT_EQ(backend->updated_items.size(), 3u);
    EXPECT_EQ(backend->updated_items[0]->ID, items[1]->uid());
    EXPECT_TRUE(backend->updated_items[0]->Checked);
    EXPECT_EQ(backend->updated_items[1]->ID, items[0]->uid());
    EXPECT_EQ(backend->updated_items[2]->ID, items[2]->uid());
    EXPECT_FALSE(backend->updated_items[1]->Checked || backend->updated_items[2]->Checked);

    // SetChecked on the last one checks it alone: it is a run of its own.
    items[4]->SetChecked(false);
    items[4]->SetChecked(true);
    EXPECT_TRUE(items[1]->IsChecked());
  });
}

TEST_F(MenuRolesTest, SettersReachTheBackendInTheirOrder) {
  auto loose = item("Loose");
  loose->SetEnabled(false);  // in no menu: no uid, nothing to send
  EXPECT_FALSE(loose->IsEnabled());
  inApp([&] {
    auto it = item("Song");
    std::shared_ptr<Menu> menu = NewMenu({it});
    backend->updated_items.clear();
    // Each setter sends the item as it is at that moment, not as it is when the queue is pumped.
    // So the six calls give six distinct states: the first is disabled but still visible, and the
    // second still carries the label "Song" although "Track" has been set by the time it is read.
    it->SetEnabled(false);
    it->SetVisible(false);
    it->SetLabel("Track");
    it->SetAccelerator("Ctrl+T");
    it->SetSubtitle("3:12");
    it->SetVisible(true);
    EXPECT_FALSE(it->IsEnabled());
    EXPECT_TRUE(it->IsVisible());
    ASSERT_TRUE(backend->PumpUntil([&] { return backend->updated_items.size() >= 6; }));
    const auto& u = backend->updated_items;
    ASSERT_EQ(u.size(), 6u);
    EXPECT_FALSE(u[0]->Enabled);
    EXPECT_TRUE(u[0]->Visible);
    EXPECT_FALSE(u[1]->Visible);
    EXPECT_EQ(u[2]->Label, "Track");
    EXPECT_EQ(u[3]->Accelerator, "Ctrl+T");
    EXPECT_EQ(u[4]->Subtitle, "3:12");
    EXPECT_TRUE(u[5]->Visible);
    EXPECT_EQ(u[1]->Label, "Song");
  });
}

TEST_F(MenuRolesTest, InsertClampsRemoveReachesEveryDepthItemByIDIsDepthFirst) {
  // ID is the program's own name for an item and is unrelated to the uid. The label gets the same
  // text so that labels() shows which items are left; it is copied from `id` before the move
  // empties it.
  auto named = [](std::string id) {
    auto it = item(id);
    it->ID = std::move(id);
    return it;
  };
  auto inner = named("x");
  auto deeper = named("deep");
  deeper->Submenu = std::vector{named("x"), named("keep")};
  auto sub = named("sub");
  sub->Submenu = std::vector{inner, deeper};
  // The ID "x" now occurs three times, once at each depth. Duplicates are allowed: ItemByID
  // returns the first it meets, while Remove takes them all.
  std::shared_ptr<Menu> menu = NewMenu({named("a"), sub, named("x")});
  EXPECT_EQ(menu->ItemByID("x"), inner);  // inside the submenu before the later top-level one
  EXPECT_EQ(menu->ItemByID("none"), nullptr);
  // Positions outside the list are clamped: -5 lands in front, and 99 goes after the four items
  // then present.
  menu->Insert(-5, named("first"));
  menu->Insert(99, named("last"));
  EXPECT_EQ(labels(*snapshot(menu)), (std::vector<std::string>{"first", "a", "sub", "x", "last"}));

  // No item here has an empty ID, so the second entry matches nothing. The parents "sub" and
  // "deep" stay, each with one child fewer.
  menu->Remove({"x", ""});
  std::shared_ptr<platform::Menu> snap = snapshot(menu);
  EXPECT_EQ(labels(*snap), (std::vector<std::string>{"first", "a", "sub", "last"}));
  ASSERT_EQ(labels(*snap->Items[2]->Submenu), std::vector<std::string>{"deep"});
  EXPECT_EQ(labels(*snap->Items[2]->Submenu->Items[0]->Submenu), std::vector<std::string>{"keep"});
  EXPECT_EQ(menu->ItemByID("x"), nullptr);
  EXPECT_EQ(lookupMenuItem(inner->uid()), inner);  // removed, still known while held
}

TEST_F(MenuRolesTest, InstalledMenusAreSentAgainOnlyAfterReady) {
  std::shared_ptr<Menu> menu = NewMenu({item("One")});
  App().SetMenu(menu);
  menu->Append({item("Two")});  // before ready: sent once, at ready
  inApp([&] {
    // One send in total, although the menu was both installed and changed before the run.
    ASSERT_EQ(backend->application_menus.size(), 1u);
    EXPECT_EQ(labels(*backend->application_menu), (std::vector<std::string>{"One", "Two"}));
    const std::shared_ptr<Window> w = NewWindow({});
    std::shared_ptr<Menu> own = NewMenu({item("Own")});
    w->SetMenu(own);
    // Counted after the window's menu is set, so that only the two changes below add to it.
    const size_t windowSends = fakeOf(w).menus.size();
    menu->Append({item("Three")});
    own->Insert(0, item("Zero"));
    // Either change sends both installed menus again, whichever of them it touched: the
    // application's count goes from 1 to 3 and the window's rises by 2.
    ASSERT_TRUE(backend->PumpUntil([&] { return backend->application_menus.size() >= 3; }));
    EXPECT_EQ(labels(*backend->application_menu), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(labels(*fakeOf(w).menu), (std::vector<std::string>{"Zero", "Own"}));
    EXPECT_EQ(fakeOf(w).menus.size(), windowSends + 2);

    // A transient menu's changes re-send nothing.
    std::shared_ptr<Menu> once = newTransientMenu({item("Once")});
    once->Append({item("More")});
    // Gives a posted send the chance to arrive; without it the unchanged count would prove
    // nothing.
    backend->Pump();
    EXPECT_EQ(backend->application_menus.size(), 3u);
  });
}

TEST_F(MenuRolesTest, RelabellingKeepsTheProgramsOwnLabels) {
  auto copy = role("copy");
  auto own = role("paste", "Paste the lyrics");
  auto later = role("cut");
  std::shared_ptr<Menu> menu = NewMenu({copy, own, later});
  App().SetMenu(menu);
  inApp([&] {
    // This label began as the role's default. Setting it makes it the program's own, and
    // relabelling has to respect that from then on.
    later->SetLabel("Snip");
    // Lets what SetLabel posted go out first, so that it is not counted as part of the
    // relabelling.
    backend->Pump();
    const size_t sent = backend->application_menus.size();
    backend->updated_items.clear();
    relabelMenusIn("en-XA");
    const std::string pseudo = copy->Label;
    EXPECT_NE(pseudo, "Copy");
    EXPECT_EQ(own->Label, "Paste the lyrics");
    EXPECT_EQ(later->Label, "Snip");
    EXPECT_EQ(copy->Accelerator, "CmdOrCtrl+C");
    EXPECT_EQ(backend->application_menus.size(), sent + 1);  // sent at once, on this thread
    // Just one item update goes out, for the one label that changed.
    ASSERT_EQ(backend->updated_items.size(), 1u);
    EXPECT_EQ(backend->updated_items[0]->Label, pseudo);

    // Back to English: the role's label follows again; nothing else moves.
    relabelMenusIn("en");
    EXPECT_EQ(copy->Label, "Copy");
    backend->updated_items.clear();
    relabelMenusIn("en");
    EXPECT_TRUE(backend->updated_items.empty());
  });
}

// The UI thread relabels menus under the menu lock right after the first
// locale decision; a menu built meanwhile on another thread must not wait
// for the UI thread while it holds that lock.
TEST_F(MenuRolesTest, RoleMenusBuiltOnAnotherThreadWhileRunStartsDoNotDeadlockIt) {
  std::mutex mu;
  std::condition_variable progressed;
  int64_t started = 0, built = 0;  // under mu
  std::atomic<bool> stop{false};
  // Builds menus one after another until told to stop. `started` goes up before a build and
  // `built` after it, which lets the other side tell a build begun later from one already under
  // way.
  std::thread builder([&] {
    while (!stop.load()) {
      {
        std::lock_guard lock(mu);
        ++started;
      }
      // Built without holding `mu`, so the UI thread can still read the counters if this call gets
      // stuck.
      const std::shared_ptr<Menu> menu = NewMenu({role("copy"), role("editMenu"), role("openRecent")});
      {
        std::lock_guard lock(mu);
        ++built;
      }
      progressed.notify_all();
    }
  });
  // The first decision, on the UI thread inside Run: a build begun now has
  // to finish before the decision is stored and the menus are relabelled.
  bool first = true;
  bool finished = false;
  backend->app->on_preferred_languages = [&] {
    // The first query does the waiting; later ones return at once.
    if (!std::exchange(first, false)) return;
    std::unique_lock lock(mu);
    // Builds run one at a time, so `built` passing this mark means that a build begun after it has
    // finished. With a mark of 5 and the fifth build still running, 5 would not do: that build may
    // already have been past the risky point. Reaching 6 settles it.
    const int64_t mark = started;
    finished = progressed.wait_for(lock, std::chrono::seconds(10), [&] { return built > mark; });
    // The builder needs `mu` to count its build once the drain has let it go on.
    lock.unlock();
    if (!finished) p->loop.drain();  // lets the stuck build go, so the failure is reported, not hung
  };
  inApp([&] { stop.store(true); });
  // The builder uses this function's locals by reference, so it has to end before they do.
  builder.join();
  EXPECT_TRUE(finished) << "a menu built while the locale was first decided waited for the UI thread";
}

// Before Run nothing on the UI thread has needed the application's name;
// a menu built first on another thread needs it for role labels and for the
// folder of the recent documents, and must not ask the backend for it there.
TEST_F(MenuRolesTest, RoleMenusBuiltOnAnotherThreadBeforeRunAskTheBackendNothingThere) {
  std::shared_ptr<Menu> menu;
  // Joined at once: the point is that the calls come from another thread, not that two run
  // together.
  std::thread([&] { menu = NewMenu({role("about"), role("appMenu"), role("openRecent")}); }).join();
  // Read before the App().Name() calls below, so that they cannot add to the list.
  EXPECT_EQ(backend->Violations(), std::vector<std::string>{});
  const std::shared_ptr<platform::Menu> snap = snapshot(menu);
  EXPECT_EQ(snap->Items[0]->Label, "About " + App().Name());
  EXPECT_EQ(snap->Items[1]->Label, App().Name());
  EXPECT_TRUE(snap->Items[2]->Submenu);
}

TEST(MenuTexts, NativeDialogLabelsAndTheAboutPlaceholder) {
  const platform::Texts texts = platformTexts("en");
  EXPECT_EQ(texts.OK, "OK");
  EXPECT_EQ(texts.Cancel, "Cancel");
  EXPECT_EQ(texts.Open, "Open");
  EXPECT_EQ(texts.Save, "Save");
  EXPECT_EQ(texts.SelectFolder, "Select Folder");
  // The text ends in a NUL character, so the length is given: six for "About " and one for the
  // NUL. Without it the string would stop at six.
  EXPECT_EQ(texts.About, std::string("About \0", 7));
}

TEST_F(MenuRolesTest, PopupBeforeRunStopsTheProgram) {
  // This style runs the test program afresh for each death check instead of carrying on in a bare
  // fork, where a lock held by another thread would never be released.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::shared_ptr<Menu> menu = NewMenu({item("A")});
  // The window is null as well, yet the message is about Run.
  EXPECT_DEATH(menu->Popup(nullptr), "zemi: Menu.Popup called before App.Run");
  EXPECT_DEATH(menu->PopupAt(nullptr, 1, 2), "zemi: Menu.PopupAt called before App.Run");
}

TEST_F(MenuRolesTest, APopupsChosenItemRunsForItsWindow) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    auto pick = item("Pick");
    std::vector<Window*> clicked;
    pick->Click = [&](MenuItem&, const std::shared_ptr<Window>& in) { clicked.push_back(in.get()); };
    std::shared_ptr<Menu> menu = NewMenu({item("Skip"), pick});
    // Plays the person's part: it gets the menu as shown and answers with the ID of the item at
    // index 1, "Pick".
    backend->on_popup = [](const platform::Menu& shown) { return shown.Items[1]->ID; };
    menu->PopupAt(w, 10, 20);
    ASSERT_EQ(backend->popups.size(), 1u);
    // The popup is on record as soon as PopupAt returns, but the choice is waited for by pumping.
    ASSERT_TRUE(backend->PumpUntil([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, std::vector<Window*>{w.get()});
  });
}

}  // namespace
}  // namespace zemi
