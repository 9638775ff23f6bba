/*
 * Tests the services against a fake backend, and the drawn-active logic against fake windows.
 * Fixture tests set up listeners and backend answers first, then run the application with a
 * function that does the work on the UI thread and ends in Quit(); most expectations are checked
 * after the run has returned. Some call a service after that, to see the error of a stopped loop.
 * Others need no loop and call the notice functions, sessions or watchers directly. Results gather
 * in local vectors and counters captured by reference, which outlive the run.
 */
#include "zemi/services.h"

#include "zemi/active.h"
#include "zemi/app_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace zemi {
namespace {

// ---- Theme preferences ----------------------------------------------------------

TEST(ThemePreferences, EncodesTheAccentBySevenOrNineCharactersOrNull) {
  // The same colour with three alphas: 255 drops the alpha digits, 128 is hex 80 and adds them, 0
  // turns the whole accent into null.
  const struct {
    platform::Color accent;
    std::string want;
  } cases[] = {
      {{0x12, 0xab, 0xef, 255}, R"("accent":"#12abef")"},
      {{0x12, 0xab, 0xef, 128}, R"("accent":"#12abef80")"},
      {{0x12, 0xab, 0xef, 0}, R"("accent":null)"},
  };
  for (const auto& c : cases) {
    ThemePreferences prefs;
    prefs.Accent = c.accent;
    prefs.TextScale = 1.25;
    // Compares the whole text, so the order of the keys and the way numbers are written are fixed
    // too.
    EXPECT_EQ(
        prefs.MarshalJSON(),
        "{" + c.want +
            R"(,"reduceMotion":false,"reduceTransparency":false,"highContrast":false,"textScale":1.25})");
  }
}

TEST(ThemePreferences, DecodesStrictlyAndRoundTrips) {
  ThemePreferences prefs;
  // Alpha 200 takes the nine-character form, so the round trip covers the alpha digits as well.
  prefs.Accent = {1, 2, 3, 200};
  prefs.HighContrast = true;
  prefs.TextScale = 1.5;
  ThemePreferences back;
  ASSERT_TRUE(back.UnmarshalJSON(prefs.MarshalJSON()).ok());
  EXPECT_EQ(back, prefs);

  // `back` still holds the accent and high contrast of the first decode. Neither survives, since a
  // decode replaces the whole value, and a null accent is accepted as no colour.
  ASSERT_TRUE(back.UnmarshalJSON(R"({"accent":null,"reduceMotion":true})").ok());
  EXPECT_EQ(back.Accent, platform::Color{});  // reset, not kept
  EXPECT_TRUE(back.ReduceMotion);
  EXPECT_FALSE(back.HighContrast);

  // Each expected text needs only to occur somewhere in the message. The short colour passes the
  // type check and fails later in the colour parser, while the next three are refused by type and
  // must name their field.
  const struct {
    std::string json, error;
  } refused[] = {
      {R"({"accent":"#12"})", R"x(zemi: invalid color "#12")x"},
      {R"({"reduceMotion":"yes"})", "reduceMotion"},
      {R"({"textScale":"big"})", "textScale"},
      {R"({"accent":5})", "accent"},
      {"[1]", ""},
      {"{", ""},
  };
  for (const auto& c : refused) {
    ThemePreferences p;
    const base::Status s = p.UnmarshalJSON(c.json);
    ASSERT_FALSE(s.ok()) << c.json;
    EXPECT_NE(s.error().Text().find(c.error), std::string::npos) << s.error().Text();
  }
}

class ServicesTest : public AppFixture {};

TEST_F(ServicesTest, TextScaleThatIsNotAPositiveNumberBecomesOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Zero and the negative fail the test for a positive number, NaN and infinity the test for a
  // finite one. 1.75 comes last on purpose of the cache check below, which expects to find it
  // still stored.
  for (double reported : {0.0, -2.0, nan, std::numeric_limits<double>::infinity(), 1.75}) {
    backend->theme->preferences.TextScale = reported;
    backend->theme->preferences.Accent = {9, 8, 7, 255};
    // Without this the first answer would stay cached and every later round would see it again.
    p->svc.theme.changed();
    const ThemePreferences got = p->svc.theme.preferences();
    EXPECT_EQ(got.TextScale, reported == 1.75 ? 1.75 : 1.0) << reported;
    EXPECT_EQ(got.Accent, (platform::Color{9, 8, 7, 255}));
  }
  // Cached until the theme changes.
  backend->theme->preferences.TextScale = 3;
  // The backend now says 3, but nothing has announced a change, so the cached 1.75 is still given.
  EXPECT_EQ(p->svc.theme.preferences().TextScale, 1.75);
  int fired = 0;
  // Added after the rounds above, so only the one change that follows is counted.
  p->svc.theme.OnChange([&] { ++fired; });
  p->svc.theme.changed();
  EXPECT_EQ(p->svc.theme.preferences().TextScale, 3);
  EXPECT_EQ(fired, 1);
}

// ---- Dialogs, shell and clipboard -------------------------------------------------

TEST_F(ServicesTest, DialogFromBothThreadsAndAfterClosing) {
  // Answers by the kind of dialog asked for, which shows that `Directory` reached the platform
  // options.
  backend->dialogs->on_open = [](const platform::OpenDialogOptions& o) {
    return base::Result<std::vector<std::string>>(
        std::vector<std::string>{o.OpenDirectories ? "folder" : "file"});
  };
  std::vector<std::string> fromUI, fromOther;
  bool stepped = false;
  std::thread other;
  ASSERT_TRUE(run([&] {
                OpenDialogOptions folder;
                folder.Directory = true;
                folder.Title = "Pick";
                // Queued work runs while the UI thread waits for the dialog.
                p->loop.post([&] { stepped = true; });
                // Blocks this function on the UI thread, yet the dialog itself is a task of the
                // same loop; the call can return only because waiting keeps the loop turning.
                fromUI = Dialog.Open(folder).value_or({});
                // Started here but joined after the run: a join at this point would block the UI
                // thread that has to show the second dialog. Quit() follows the answer, so the
                // loop lives long enough to give it.
                other = std::thread([&] {
                  fromOther = Dialog.Open({}).value_or({});
                  App().Quit();
                });
              }).ok());
  other.join();
  EXPECT_TRUE(stepped);
  EXPECT_EQ(fromUI, std::vector<std::string>{"folder"});
  EXPECT_EQ(fromOther, std::vector<std::string>{"file"});
  ASSERT_EQ(backend->dialogs->opens.size(), 2u);
  EXPECT_EQ(backend->dialogs->opens[0]->Title, "Pick");
  EXPECT_FALSE(backend->dialogs->opens[0]->OpenFiles);

  // The loop now refuses the task, so Open returns at once and no third dialog is shown.
  const base::Result<std::vector<std::string>> closed = Dialog.Open({});
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().Text(), "zemi: the event loop has stopped");
}

TEST_F(ServicesTest, ClipboardAfterFinishAndShellAfterClosing) {
  ASSERT_TRUE(run([] { App().Quit(); }).ok());
  // Read after the run, so flushes made during it do not count.
  const std::int64_t flushes = backend->clipboard->flushes;
  const base::Status flushed = Clipboard.Flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error().Text(), "zemi: the event loop has stopped");
  EXPECT_EQ(backend->clipboard->flushes, flushes);

  base::Status opened;
  // Called from a thread other than the UI thread, so the request has to pass through the loop,
  // which takes no more work.
  std::thread([&] { opened = Shell.OpenExternal("https://tidebox.test/"); }).join();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().Text(), "zemi: the event loop has stopped");
  EXPECT_TRUE(backend->shell->Calls().empty());
}

// The inner step ends at depth 1, so its release stays queued while the outer one goes on. At
// depth 0 the release is posted, ahead of the task that is posted next, which gives the order
// expected at the end.
TEST_F(ServicesTest, ClipboardReleasesRunAfterTheOutermostOperation) {
  std::vector<std::string> order;
  ASSERT_TRUE(run([&] {
                (void)clipboardStep([&] {
                  (void)clipboardStep([&] {
                    clipboardRelease([&] { order.push_back("release"); });
                    return base::Ok();
                  });
                  order.push_back("outer end");
                  return base::Ok();
                });
                p->loop.post([&] {
                  order.push_back("next task");
                  App().Quit();
                });
              }).ok());
  EXPECT_EQ(order, (std::vector<std::string>{"outer end", "release", "next task"}));
}

// ---- Notices -------------------------------------------------------------------------

TEST_F(ServicesTest, NetworkFiresOnlyOnChange) {
  std::vector<NetworkStatus> seen;
  p->svc.onNetworkChange.add([&](const NetworkStatus& s) { seen.push_back(s); });
  networkChanged(false, false);  // equals the initial status
  networkChanged(true, false);
  networkChanged(true, false);
  networkChanged(true, true);
  EXPECT_EQ(seen, (std::vector<NetworkStatus>{{true, false}, {true, true}}));
}

TEST_F(ServicesTest, HandlerNoticesReachTheirListeners) {
  std::vector<std::string> got;
  App().OnOpenFile([&](const std::string& f) { got.push_back("file " + f); });
  App().OnOpenURL([&](const std::string& u) { got.push_back("url " + u); });
  App().OnActivate([&](bool flag) { got.push_back(flag ? "activate true" : "activate false"); });
  App().OnNotificationClick([&](const std::string& id) { got.push_back("app click " + id); });
  // The test keeps its own reference beside the one in the map, and registers under the id that
  // the click below uses.
  auto note = std::make_shared<Notification>();
  note->OnClick([&] { got.push_back("note click"); });
  p->svc.notifications["n1"] = note;
  p->svc.shortcuts[7] = [&] { got.push_back("shortcut 7"); };
  p->svc.onLockScreen.add([&] { got.push_back("lock"); });
  p->svc.mediaCommandHook = [&](platform::MediaCommand c, platform::Duration) {
    got.push_back("media " + std::to_string(c));
  };
  ASSERT_TRUE(run([&] {
                backend->Inject([&](platform::AppHandler& h) {
                  h.OpenFiles({"a", "b"});
                  h.OpenURLs({"x:1"});
                  h.Activated(true);
                  h.NotificationClicked("n1");
                  // No notification has this id, so no listener of its own runs, but the
                  // application's listener is still told.
                  h.NotificationClicked("gone");
                  h.HotkeyPressed(7);
                  // Nothing is registered under 8; the press must pass without a call, as must the
                  // unknown power event below.
                  h.HotkeyPressed(8);
                  h.PowerEvent("lock-screen");
                  h.PowerEvent("nap");
                  h.MediaCommand(2, {});
                  App().Quit();
                });
              }).ok());
  // For "n1" the notification's own listener comes before the application's. Files arrive as one
  // list and are reported one by one.
  EXPECT_EQ(got,
            (std::vector<std::string>{"file a", "file b", "url x:1", "activate true", "note click",
                                      "app click n1", "app click gone", "shortcut 7", "lock", "media 2"}));
}

// ---- Cookies and sessions ---------------------------------------------------------------

class FakeStore : public platform::DataStore {
 public:
  // Counts instead of setting a flag, so a store closed twice would show.
  void Close() override { ++closes; }
  int closes = 0;
};

TEST_F(ServicesTest, CookiesWithoutASessionFail) {
  // Built outside any session, so its table is null and each call fails before it looks at its
  // arguments.
  CookiesModule orphan;
  // Written out rather than taken from the constant, so a change to the message fails here.
  const std::string want =
      "zemi: cookies: a CookiesModule of no session; use zemi.Cookies or Session.Cookies";
  EXPECT_EQ(orphan.List({}).error().Text(), want);
  EXPECT_EQ(orphan.Set({}).error().Text(), want);
  EXPECT_EQ(orphan.Delete({}).error().Text(), want);
  EXPECT_EQ(orphan.Clear().error().Text(), want);
  EXPECT_EQ(Cookies().Clear().error().Text(), want);  // no table is installed
  EXPECT_EQ(p->svc.defaultSession->ClearData(platform::kSiteAll).error().Text(), want);
}

TEST_F(ServicesTest, SessionStoresOpenWithTheFirstPageAndEphemeralOnesCloseWithTheLast) {
  std::vector<std::shared_ptr<FakeStore>> opened;
  // Fails before recording anything, so `opened` holds only stores that were handed out: index 0
  // for "work", index 1 for "private".
  p->svc.dataStoreOpener = [&](Session& s) -> base::Result<std::shared_ptr<platform::DataStore>> {
    if (s.Name() == "broken") return base::Error("no profile");
    opened.push_back(std::make_shared<FakeStore>());
    return std::shared_ptr<platform::DataStore>(opened.back());
  };
  Session kept("work", false), temporary("private", true), broken("broken", false);
  // The default session succeeds with a null store and never asks the opener, which the count of
  // two below confirms.
  EXPECT_EQ(*p->svc.defaultSession->attach(), nullptr);
  ASSERT_NE(*kept.attach(), nullptr);
  ASSERT_NE(*temporary.attach(), nullptr);
  ASSERT_NE(*temporary.attach(), nullptr);  // the same store for the second page
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(broken.attach().error().Text(), "no profile");

  kept.detach();
  // Ignored at 0; a count of -1 would make the next page look like none.
  kept.detach();  // already at 0
  EXPECT_EQ(opened[0]->closes, 0);
  // Goes from 2 pages to 1, so the store must stay open for the page that is left.
  temporary.detach();
  EXPECT_EQ(opened[1]->closes, 0);
  temporary.detach();
  EXPECT_EQ(opened[1]->closes, 1);
}

// ---- File watches -------------------------------------------------------------------------

TEST_F(ServicesTest, StoppingFileWatchesEndsEveryWaiter) {
  // The cancel function ends the watch's worker, which marks it done.
  FileWatcher* raw = nullptr;
  // Captures the pointer by reference because the watcher does not exist yet when the function is
  // made. It runs inside stop(), so the watch is already done when stopFileWatches() comes to
  // wait; without finished() that wait would never end.
  auto watcher = std::make_shared<FileWatcher>([&raw] { raw->finished(); });
  raw = watcher.get();
  auto waiter = std::make_shared<resultQueue<fileWatchResult>>(1);
  watcher->queueEvent({"create", "a.txt", "", false});
  // The queued event is not handed to this waiter: addWaiter only registers it, so it is still
  // waiting when the stop comes.
  watcher->addWaiter(waiter);
  p->svc.watches.insert(watcher);
  stopFileWatches();
  // The result was delivered on this same thread during the stop and has been held in the queue
  // since.
  const fileWatchResult end = waiter->take();
  EXPECT_TRUE(end.events.empty());
  EXPECT_FALSE(end.err.has_value());  // end of stream
  EXPECT_EQ(watcher->pending(), 0u);  // discarded
  EXPECT_TRUE(p->svc.watchesClosing);
}

// ---- Drawn-active state -------------------------------------------------------------------

class TestWindow : public activeWindow {
 public:
  // Each override answers from a plain field that a test sets directly, and `sent` records every
  // showActive call in order, so both the number and the values of the updates can be checked.
  explicit TestWindow(std::string name) : name(std::move(name)) {}
  bool hasNative() const override { return native; }
  bool keepActive() const override { return keep; }
  bool isPanel() const override { return panel; }
  bool focusKnown() const override { return known; }
  bool isFlyout() const override { return flyout; }
  const activeWindow* parentWindow() const override { return parent; }
  void showActive(bool a) override { sent.push_back(a); }

  std::string name;
  bool native = true, keep = false, panel = false, known = true, flyout = false;
  const activeWindow* parent = nullptr;
  std::vector<bool> sent;
};

TEST(DrawnActive, FollowsTheFocusThroughFlyoutChainsOnly) {
  // The first five windows depend on the focus; `panel`, `kept` and `unknown` each have one
  // property that makes them draw active whatever is focused.
  TestWindow main("main"), other("other"), child("child"), fly("fly"), flyOfFly("flyOfFly"), panel("panel"),
      kept("kept"), unknown("unknown");
  child.parent = &main;
  fly.flyout = true;
  fly.parent = &main;
  flyOfFly.flyout = true;
  flyOfFly.parent = &fly;
  panel.panel = true;
  kept.keep = true;
  unknown.known = false;
  // Focus on the innermost flyout lights the chain up to `main`, and focus on `main` lights it
  // down to the innermost. `child` has a parent too, but without the flyout flag it neither shares
  // the focus nor passes it on.
  const struct {
    const TestWindow* focused;
    std::vector<const TestWindow*> active;
  } cases[] = {
      {&main, {&main, &fly, &flyOfFly}},
      {&flyOfFly, {&main, &fly, &flyOfFly}},
      {&child, {&child}},  // a plain child is no flyout
      {&other, {&other}},
      {nullptr, {}},
  };
  const std::vector<const TestWindow*> all = {&main, &other, &child, &fly, &flyOfFly};
  for (const auto& c : cases) {
    for (const TestWindow* w : all) {
      const bool want = std::find(c.active.begin(), c.active.end(), w) != c.active.end();
      EXPECT_EQ(drawnActive(*w, c.focused), want)
          << w->name << " with focus on " << (c.focused ? c.focused->name : "none");
    }
    // Checked for each focus, including none at all.
    for (const TestWindow* always : {&panel, &kept, &unknown}) EXPECT_TRUE(drawnActive(*always, c.focused));
  }
}

TEST_F(ServicesTest, FocusChurnMakesOneUpdateAndEventsOnlyOnChange) {
  auto a = std::make_shared<TestWindow>("a"), b = std::make_shared<TestWindow>("b");
  auto gone = std::make_shared<TestWindow>("gone");
  gone->native = false;
  std::shared_ptr<activeWindow> focused = a;
  int views = 0;
  // Called once per update, so `views` counts the updates really made, not the requests.
  p->hook.windows = [&] {
    ++views;
    return windowView{{a, b, gone}, focused};
  };
  ASSERT_TRUE(run([&] {
                // Three requests within one task end with the focus on `b`. They merge into one
                // update that reads only this last state, so the passing return to `a` is never
                // seen.
                focused = b;
                requestActiveUpdate();
                focused = a;
                requestActiveUpdate();
                focused = b;
                requestActiveUpdate();
                // Runs as a later task, after the first update has read `b`. Quit() is posted one
                // task further on, so the second update still takes place.
                p->loop.post([&] {
                  focused = a;
                  requestActiveUpdate();
                  p->loop.post([] { App().Quit(); });
                });
              }).ok());
  // First update: `a` turns inactive, while `b` already counts as active and is sent nothing.
  // Second update: `a` turns active again and `b` inactive.
  EXPECT_EQ(views, 2);
  EXPECT_EQ(a->sent, (std::vector<bool>{false, true}));  // new windows start active
  EXPECT_EQ(b->sent, (std::vector<bool>{false}));
  EXPECT_TRUE(gone->sent.empty());
}

}  // namespace
}  // namespace zemi
