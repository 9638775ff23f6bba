/*
 * Checks how windows are created, report their state and end, with a fake backend in place of the
 * platform. Tests act from two sides: through the Window, as the application does, and through the
 * fake window or its handler, as the platform does. inApp runs its body in a ready application and
 * quits afterwards, which closes the windows that are left. State needed after that quit is
 * therefore declared outside the body. The endings differ in who is asked: a close or a quit can
 * be refused by a listener, Destroy asks nobody, and a session end asks but ignores the answer.
 */
#include "zemi/window.h"

#include "zemi/window_fixture.h"

#include <atomic>
#include <regex>
#include <thread>

namespace zemi {
namespace {

using Calls = std::vector<std::string>;

// A class of its own, so that the alias below can name a second suite with the same fixture.
// GoogleTest runs suites whose names end in DeathTest ahead of the others.
class WindowTest : public WindowFixture {};

using WindowDeathTest = WindowTest;

TEST_F(WindowDeathTest, CreatingOnTheUIThreadBeforeReadyStops) {
  // This style runs the test binary afresh for the dying statement instead of going on in a forked
  // copy, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // There is no inApp here, so the application is not ready. On this thread the call stops at
  // once; made from a task, as in a later test, it waits instead.
  EXPECT_DEATH(NewWindow({}), "zemi: NewWindow called before the application is ready; create windows in App");
}

TEST_F(WindowDeathTest, ARejectedColourStopsOnTheCallingThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WindowOptions o;
  o.BackgroundColor = "not a colour";
  // The application is not ready here either, yet the message is about the colour: the options are
  // checked before readiness.
  EXPECT_DEATH(NewWindow(o), "zemi: invalid color");
}

TEST_F(WindowDeathTest, ABackendThatCannotMakeTheWindowStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  backend->new_window_error = base::Error("no display");
  // Here the application is ready, so creation gets as far as the backend, whose error text ends
  // the message.
  inApp([] { EXPECT_DEATH(NewWindow({}), "zemi: cannot create window: no display"); });
}

TEST_F(WindowTest, ASessionStoreLivesAsLongAsItsWindows) {
  struct store : platform::DataStore {
    int closes = 0;
    void Close() override { ++closes; }
  };
  auto opened = std::make_shared<store>();
  // Both windows are given this one store, so its close count shows when the session lets go of
  // it.
  p->svc.dataStoreOpener = [&](Session&) -> base::Result<std::shared_ptr<platform::DataStore>> {
    return std::shared_ptr<platform::DataStore>(opened);
  };
  // Declared outside inApp because the page options hold a plain pointer to it; it has to outlive
  // the windows.
  Session session("private", true);
  inApp([&] {
    WindowOptions o;
    o.Page.Session = &session;
    const std::shared_ptr<Window> first = NewWindow(o);
    EXPECT_EQ(madeWith().DataStore, opened);
    const std::shared_ptr<Window> second = NewWindow(o);
    first->Destroy();
    // The second window still uses the data, so ending the first must leave the store open.
    EXPECT_EQ(opened->closes, 0);
    second->Close();
    EXPECT_EQ(opened->closes, 1);  // the last page of an ephemeral session ends its data
  });
}

// Requests of the page that no layer of this program answers get the
// neutral answers: nothing downloaded, the web view's own
// menu and sign-in, permissions for trusted pages only.
TEST_F(WindowTest, PageRequestsNobodyHandles) {
  inApp([&] {
    WindowOptions o;
    o.Page.TrustedOrigins = {"https://media.example"};
    const std::shared_ptr<Window> w = NewWindow(o);
    const std::shared_ptr<platform::WindowHandler> h = fakeOf(w).handler;
    EXPECT_TRUE(h->PermissionRequested({"camera"}, "https://media.example"));
    // The same permission is asked for in both calls; the origin alone decides, by its presence in
    // TrustedOrigins.
    EXPECT_FALSE(h->PermissionRequested({"camera"}, "https://evil.example"));
    EXPECT_FALSE(h->CertificateError({"https://self-signed.example/", "self-signed.example", "untrusted", ""}));
    EXPECT_FALSE(h->HandlesCertificateErrors());
    EXPECT_TRUE(h->AuthRequested({"proxy.example", 8080, "office", "basic", true}).Default);
    EXPECT_FALSE(h->HandlesContextMenu());
    EXPECT_EQ(h->DownloadStarted("https://media.example/a.mp3", "a.mp3"), "");
  });
}

TEST_F(WindowTest, ATaskWaitsForReadyThenGetsAShownWindow) {
  // Atomic because the task sets it while the UI thread polls it. It is set after fromTask, so
  // once it reads true the pointer can be read as well.
  std::atomic<bool> made{false};
  std::shared_ptr<Window> fromTask;
  std::thread task([&] {
    fromTask = NewWindow({});
    made = true;
    backend->Post([] {});  // wakes the waiting pump
  });
  inApp([&] {
    // The loop has to turn while the task waits for its window, so the join comes after the pump
    // and not before.
    ASSERT_TRUE(backend->PumpUntil([&] { return made.load(); }));
    task.join();
    EXPECT_TRUE(fromTask->IsVisible());
    EXPECT_EQ(Windows(), std::vector<std::shared_ptr<Window>>{fromTask});
  });
  EXPECT_TRUE(fromTask->IsDestroyed());  // the quit closed it
}

TEST_F(WindowTest, IdentityOfNewWindows) {
  App().SetName("Tidebox");
  inApp([&] {
    std::vector<std::shared_ptr<Window>> created;
    int announced = 0;
    App().OnWindowCreated([&](Window* w) {
      ++announced;
      // The listener runs inside NewWindow, before push_back: created holds 0 windows when ID 1 is
      // announced and 1 when ID 2 is.
      EXPECT_EQ(w->ID(), static_cast<int64_t>(created.size()) + 1);
    });
    created.push_back(NewWindow({}));
    WindowOptions child;
    child.Parent = created[0];
    child.Panel = true;
    created.push_back(NewWindow(child));
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(created[0]->ID(), 1);
    EXPECT_EQ(created[1]->ID(), 2);
    EXPECT_EQ(created[1]->Parent(), created[0]);
    EXPECT_TRUE(created[1]->IsPanel());
    EXPECT_EQ(created[0]->Parent(), nullptr);
    EXPECT_EQ(Windows(), created);
    EXPECT_EQ(created[0]->Title(), "Tidebox");  // the default title is kept as set
    // 26 characters of the base32 alphabet, at 5 bits each, carry 130 bits; the pattern has to
    // match the whole secret.
    const std::regex base32("[A-Z2-7]{26}");
    EXPECT_TRUE(std::regex_match(created[0]->secret(), base32)) << created[0]->secret();
    EXPECT_NE(created[0]->secret(), created[1]->secret());
  });
}

TEST_F(WindowTest, HiddenTitleBarOnlyWithAFrame) {
  inApp([&] {
    // The style counts only in its exact spelling, so "Hidden" does not, and a frameless window
    // has no title bar to hide.
    struct {
      std::string style;
      bool frameless, want;
    } rows[] = {{"hidden", false, true}, {"hiddenInset", false, true}, {"hidden", true, false}, {"", false, false},
                {"Hidden", false, false}};
    for (const auto& row : rows) {
      WindowOptions o;
      o.TitleBarStyle = row.style;
      o.Frameless = row.frameless;
      const std::shared_ptr<Window> w = NewWindow(o);
      EXPECT_EQ(w->hiddenTitleBar(), row.want) << row.style << " " << row.frameless;
      // The backend gets the style as it was written, even where the window does not count it as
      // hidden.
      EXPECT_EQ(madeWith().TitleBarStyle, row.style);
      w->Destroy();
    }
  });
}

TEST_F(WindowTest, ShowAndHideFireOnlyOnAChange) {
  inApp([&] {
    WindowOptions o;
    // Starting hidden makes the first show a real change that can be observed.
    o.Hidden = true;
    const std::shared_ptr<Window> w = NewWindow(o);
    Calls events;
    w->OnShow([&] { events.push_back("show"); });
    w->OnHide([&] { events.push_back("hide"); });
    EXPECT_FALSE(w->IsVisible());
    w->Hide();
    EXPECT_TRUE(events.empty());
    w->ShowInactive();
    // Showing without activation is still a show, and it also settles that the focus state is
    // known.
    EXPECT_TRUE(w->focusKnown());
    EXPECT_TRUE(w->IsVisible());
    w->Show();  // already visible: asked again, no event
    w->Hide();
    w->Show();
    // Five calls give three events: the first Hide and the middle Show changed nothing.
    EXPECT_EQ(events, (Calls{"show", "hide", "show"}));
  });
}

TEST_F(WindowTest, ARefusedCloseKeepsTheWindow) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    bool veto = true;
    int asked = 0, closed = 0;
    w->OnClose([&](CloseEvent& e) {
      ++asked;
      EXPECT_EQ(e.Window, w.get());
      if (veto) e.PreventDefault();
    });
    w->OnClosed([&] { ++closed; });
    w->Close();
    // The result tells the platform whether the window may go. Together with the Close above, the
    // listener has now been asked twice and has refused twice.
    EXPECT_FALSE(fakeOf(w).UserClose());  // the native close asks too
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(w->IsDestroyed());
    EXPECT_TRUE(w->IsVisible());

    veto = false;
    EXPECT_TRUE(fakeOf(w).UserClose());
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(w->IsDestroyed());
    EXPECT_TRUE(Windows().empty());
  });
}

TEST_F(WindowTest, DestroyAsksNobodyAndEndsOnce) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    const std::shared_ptr<Window> keep = NewWindow({});  // no last-window quit
    int asked = 0, closed = 0;
    w->OnClose([&](CloseEvent& e) {
      ++asked;
      e.PreventDefault();
    });
    w->OnClosed([&] { ++closed; });
    w->Destroy();  // the backend reports the destruction as well
    w->Destroy();
    w->Close();  // without a native window: closed already, nobody asked
    // The listener would have refused, so a count of 0 shows that it was bypassed, not overruled.
    EXPECT_EQ(asked, 0);
    // Two Destroy calls, one Close and the backend's own report add up to a single closed event.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(backend->windows[0]->closed);
    EXPECT_EQ(Windows(), std::vector<std::shared_ptr<Window>>{keep});
  });
}

TEST_F(WindowTest, ChildrenCloseFirstAndTheLastWindowIsAnnouncedOnce) {
  inApp([&] {
    Calls order;
    int lastNotices = 0;
    App().OnWindowAllClosed([&] {
      ++lastNotices;
      order.push_back("all closed");
    });
    const std::shared_ptr<Window> parent = NewWindow({});
    WindowOptions childOptions;
    childOptions.Parent = parent;
    const std::shared_ptr<Window> first = NewWindow(childOptions);
    const std::shared_ptr<Window> second = NewWindow(childOptions);
    WindowOptions grandOptions;
    grandOptions.Parent = first;
    const std::shared_ptr<Window> grandchild = NewWindow(grandOptions);
    int childAsked = 0;
    for (const auto& [w, name] : {std::pair{parent, "parent"}, std::pair{first, "first"},
                                  std::pair{second, "second"}, std::pair{grandchild, "grandchild"}}) {
      // The name is copied into the listener, because the pairs of this loop are gone by the time
      // the windows close.
      w->OnClosed([&order, name = std::string(name)] { order.push_back(name); });
      if (w != parent) w->OnClose([&](CloseEvent&) { ++childAsked; });
    }
    parent->Close();
    // Descendants go first, siblings in the order they were made: first has to wait for its
    // grandchild, then second follows, then parent. The notice for the last window comes after all
    // of them.
    EXPECT_EQ(order, (Calls{"grandchild", "first", "second", "parent", "all closed"}));
    EXPECT_EQ(lastNotices, 1);
    // Closing the parent does not ask its descendants, so none of them can hold it open.
    EXPECT_EQ(childAsked, 0);
    EXPECT_TRUE(Windows().empty());
  });
}

TEST_F(WindowTest, AListenerDestroyingItsWindowInOnClose) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    int closed = 0;
    // The window ends while Close is still waiting for the listeners' answer. Close has to notice
    // this when they return, or the closed event would fire a second time.
    w->OnClose([&](CloseEvent&) { w->Destroy(); });
    w->OnClosed([&] { ++closed; });
    w->Close();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(w->IsDestroyed());
  });
}

TEST_F(WindowTest, CallbacksAfterTearDownDoNothing) {
  inApp([&] {
    std::shared_ptr<Window> w = NewWindow({});
    // Held past the window's end, as a platform may do when a late notification is still on its
    // way.
    const std::shared_ptr<platform::WindowHandler> handler = fakeOf(w).handler;
    int events = 0;
    // These listeners capture the counter but not w; a captured copy of w would keep the window
    // alive and break the expiry check below.
    w->OnFocus([&] { ++events; });
    w->OnResize([&] { ++events; });
    w->OnClosed([&] { ++events; });
    w->Destroy();
    // The one event is the closed notice; nothing after it may raise the count.
    EXPECT_EQ(events, 1);
    handler->Closed();  // reported again: nothing more
    handler->Focused();
    handler->MenuItemClicked(1);
    EXPECT_EQ(FocusedWindow(), nullptr);

    std::weak_ptr<Window> gone = w;
    w.reset();
    // w was the last strong reference, so the handler that is still held here must refer to the
    // window weakly.
    EXPECT_TRUE(gone.expired());  // nothing of the framework keeps a closed window
    handler->Focused();
    handler->Resized();
    handler->Message("anything");
    handler->TitleChanged("late");
    handler->LoadFinished();
    // With the window gone, questions get fixed answers: closing may go on, navigation is refused
    // and no window is made.
    EXPECT_TRUE(handler->ShouldClose());
    EXPECT_FALSE(handler->WillNavigate({"https://example.com/", true, true, false, false}));
    EXPECT_EQ(handler->NewWindow({}), nullptr);
    EXPECT_EQ(events, 1);
  });
}

TEST_F(WindowTest, FocusFollowsTheBackendAndEndsWithTheWindow) {
  inApp([&] {
    // Hidden windows are not given focus by being shown, so each focus change below comes from an
    // explicit call.
    WindowOptions hidden;
    hidden.Hidden = true;
    const std::shared_ptr<Window> a = NewWindow(hidden);
    const std::shared_ptr<Window> b = NewWindow(hidden);
    Calls events;
    a->OnFocus([&] { events.push_back("a focus"); });
    a->OnBlur([&] { events.push_back("a blur"); });
    b->OnFocus([&] { events.push_back("b focus"); });
    EXPECT_EQ(FocusedWindow(), nullptr);
    EXPECT_TRUE(a->active);  // focus not known yet: drawn active
    a->Focus();
    EXPECT_EQ(FocusedWindow(), a);
    b->Focus();
    EXPECT_EQ(FocusedWindow(), b);
    // The window that loses focus hears of it before the other one hears that it gained it.
    EXPECT_EQ(events, (Calls{"a focus", "a blur", "b focus"}));
    // The focus events have fired by now, but the drawn-active state is updated through the loop
    // and changes after a pump.
    backend->Pump();  // the drawn-active update
    EXPECT_FALSE(a->active);
    EXPECT_TRUE(b->active);
    b->Destroy();
    // Focus does not fall back to a, although a is still open.
    EXPECT_EQ(FocusedWindow(), nullptr);
  });
}

TEST_F(WindowTest, GeometryAndStateEvents) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    Calls events;
    w->OnResize([&] { events.push_back("resize"); });
    w->OnMove([&] { events.push_back("move"); });
    w->OnMaximize([&] { events.push_back("maximize"); });
    w->OnUnmaximize([&] { events.push_back("unmaximize"); });
    w->OnMinimize([&] { events.push_back("minimize"); });
    w->OnRestore([&] { events.push_back("restore"); });
    w->OnEnterFullScreen([&] { events.push_back("enter"); });
    w->OnLeaveFullScreen([&] { events.push_back("leave"); });
    const std::shared_ptr<platform::WindowHandler> h = fakeOf(w).handler;
    h->Resized();
    h->Moved();
    h->Maximized();
    h->Unmaximized();
    h->Minimized();
    h->Restored();
    h->EnteredFullScreen();
    h->LeftFullScreen();
    // One event for each report and in the same order; maximizing, for example, does not add a
    // resize of its own.
    EXPECT_EQ(events,
              (Calls{"resize", "move", "maximize", "unmaximize", "minimize", "restore", "enter", "leave"}));
  });
}

TEST_F(WindowTest, QuitClosesWindowsInOrderAndARefusalAbortsIt) {
  std::shared_ptr<Window> a, b;
  bool veto = true;
  inApp([&] {
    a = NewWindow({});
    b = NewWindow({});
    b->OnClose([&](CloseEvent& e) {
      if (veto) e.PreventDefault();
    });
    App().Quit();
    backend->Pump();
    // Windows are closed one after another, so a is already gone when b refuses, and the refusal
    // does not bring it back.
    EXPECT_TRUE(a->IsDestroyed());
    EXPECT_FALSE(b->IsDestroyed());
    // The refused quit is dropped rather than kept waiting for b; another quit has to be asked
    // for.
    EXPECT_FALSE(backend->quit_pending());
    veto = false;  // the quit at the end of inApp goes through
  });
  EXPECT_TRUE(b->IsDestroyed());
}

TEST_F(WindowTest, SessionEndClosesEveryWindowWhateverTheListenersSay) {
  std::shared_ptr<Window> w;
  int asked = 0, closed = 0;
  // run is used instead of inApp because the body ends the loop itself.
  ASSERT_TRUE(run([&] {
                w = NewWindow({});
                w->OnClose([&](CloseEvent& e) {
                  ++asked;
                  e.PreventDefault();
                });
                w->OnClosed([&] { ++closed; });
                // Plays a session end: the platform announces the termination and then stops the
                // loop without waiting for consent.
                backend->Inject([&](platform::AppHandler& h) {
                  h.Terminating();
                  backend->Quit();
                });
              }).ok());
  // The listener is still told once, so it can save its work, but its PreventDefault has no
  // effect.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(w->IsDestroyed());
}

TEST_F(WindowTest, AfterTheLoopStopsNewWindowAnswersABareWindow) {
  // An empty run brings the application up and down again, so what follows happens after its loop
  // has stopped.
  inApp([] {});
  std::shared_ptr<Window> bare;
  // A task's NewWindow waits for readiness before the loop runs; now it has to return at once, or
  // the join would hang.
  std::thread([&] {
    bare = NewWindow({});
    EXPECT_TRUE(bare->IsDestroyed());
    bare->SetTitle("ignored");
    bare->Show();
    // The title set just before is dropped, so the bare window still answers with an empty one.
    EXPECT_EQ(bare->Title(), "");
    EXPECT_FALSE(bare->IsVisible());
    // Eval reports an error straight away instead of waiting for a page that will not answer.
    EXPECT_TRUE(bare->Page()->Eval("1").error().Text().find("zemi:") == 0);
  }).join();
  EXPECT_TRUE(Windows().empty());
  // The bare window was never handed to the backend, so no native window exists for it.
  EXPECT_EQ(backend->windows.size(), 0u);
}

}  // namespace
}  // namespace zemi
