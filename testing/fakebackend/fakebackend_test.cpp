/*
 * Checks the fake backend on its own and runs the shared backend contract against it. A typical
 * case calls the fake on the test's thread, lets queued work run through Pump, Step or Run, and
 * then compares what a recording handler collected. Threads that a case starts are joined before
 * its results are checked. Cases built on the fixture also fail at the end if the fake recorded a
 * violation, so the one that provokes violations stands outside it.
 */
#include "testing/fakebackend/contract.h"
#include "testing/fakebackend/fixture.h"

#include <gmock/gmock.h>

#include <thread>

namespace testing::fakebackend {
namespace {

using ::testing::ElementsAre;

INSTANTIATE_TEST_SUITE_P(Fake, BackendContract, ::testing::Values(BackendMaker{"fake", [](std::chrono::milliseconds wait) {
                           return FakeBackend::New({.step_wait = wait});
                         }}));

class LoopTest : public Fixture {
 protected:
  Options options() override {
    Options o;
    o.step_wait = std::chrono::milliseconds(20);  // Steps with nothing to do end soon
    return o;
  }
  // A failed ASSERT returns from this helper but not from the test that called it, so the test
  // goes on with a backend that is not initialized.
  void Init() {
    handler = std::make_shared<RecordingAppHandler>();
    ASSERT_TRUE(backend->Init(handler, {"Test", "", ""}).ok());
  }
  std::shared_ptr<RecordingAppHandler> handler;
};

TEST_F(LoopTest, SignalBeforeInitIsDroppedAndSignalsFoldWhilePending) {
  backend->Signal();
  EXPECT_EQ(backend->signals_dropped(), 1);
  Init();
  backend->Pump();
  EXPECT_EQ(handler->Count("Dispatch"), 0);

  // Eight threads signalling at once while nothing is handled: one dispatch.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] {
      for (int j = 0; j < 100; ++j) backend->Signal();
    });
  }
  // The joins come before Pump: a signal arriving after a dispatch had begun would rightly post a
  // second one.
  for (auto& t : threads) t.join();
  backend->Pump();
  EXPECT_EQ(handler->Count("Dispatch"), 1);
}

TEST_F(LoopTest, SignalDuringDispatchPostsAgain) {
  Init();
  // Three dispatches take left from 3 to 2, 1 and 0; the first two signal again and the last does
  // not. A signal swallowed because a dispatch is already running would leave left at 2.
  int left = 3;
  handler->on_dispatch = [&] {
    if (--left > 0) backend->Signal();
  };
  backend->Signal();
  EXPECT_TRUE(backend->PumpUntil([&] { return left == 0; }));
  EXPECT_EQ(handler->Count("Dispatch"), 3);
}

TEST_F(LoopTest, StepIsBoundedAndKeepsTheQuit) {
  Init();
  // A dispatch that always signals again never lets a Step run forever.
  handler->on_dispatch = [&] { backend->Signal(); };
  // The dispatch signals again from inside, so a second one is pending when Step returns; the
  // count of 1 shows that Step left it for later.
  backend->Signal();
  backend->Step();
  EXPECT_EQ(handler->Count("Dispatch"), 1);

  handler->on_dispatch = nullptr;
  backend->Quit();
  backend->Step();  // handles the dispatch, keeps the quit
  EXPECT_TRUE(backend->quit_pending());
  std::vector<std::string> order;
  handler->on_ready = [&] { order.push_back("ready"); };
  backend->Post([&] { order.push_back("task"); });
  ASSERT_TRUE(backend->Run().ok());  // ends at the kept quit
  EXPECT_THAT(order, ElementsAre("ready"));  // the task was queued after the quit
}

TEST_F(LoopTest, RunDeliversReadyFirstAndEndsAtQuit) {
  Init();
  // The signal and the injected call are both queued before Run, while Quit is queued from Ready.
  // The quit therefore stands behind them, and they still run before the loop ends.
  backend->Signal();  // the framework's last signal before Run
  handler->on_ready = [&] { backend->Quit(); };
  std::thread other([&] { backend->Inject([](zemi::platform::AppHandler& h) { h.ThemeChanged(); }); });
  other.join();
  ASSERT_TRUE(backend->Run().ok());
  ASSERT_GE(handler->calls.size(), 3u);
  EXPECT_EQ(handler->calls[0], "Ready");
  EXPECT_EQ(handler->calls[1], "Dispatch");
  EXPECT_EQ(handler->calls[2], "ThemeChanged");
}

TEST_F(LoopTest, WakeEndsAWaitingStep) {
  // Long enough that a lost wake shows as a failure of its own, short
  // enough that it does before the program's time limit.
  Options slow;
  slow.step_wait = std::chrono::seconds(60);
  // The backend from SetUp waits 20 milliseconds a step, so its Step would return soon even if the
  // wake were lost. This one replaces it before Init, and TearDown then checks the new one.
  backend = FakeBackend::New(slow);
  Init();
  // The thread may run before Step starts waiting or after, so a wake must count in both orders.
  std::thread waker([&] { backend->Wake(); });
  const auto start = std::chrono::steady_clock::now();
  backend->Step();  // returns at the wake, not after the whole wait
  const auto took = std::chrono::steady_clock::now() - start;
  waker.join();
  EXPECT_LT(took, std::chrono::seconds(30)) << "the wake was lost: Step waited out its time";
}

TEST_F(LoopTest, FailingInitKeepsTheBackendUninitialized) {
  backend->init_error = base::Error("no display");
  auto h = std::make_shared<RecordingAppHandler>();
  base::Status st = backend->Init(h, {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(), "no display");
  EXPECT_FALSE(backend->initialized());
  // A failed Init has to leave the backend as it was before, so this signal is dropped and counted
  // like one made too early.
  backend->Signal();
  EXPECT_EQ(backend->signals_dropped(), 1);
}

// This case does not use Fixture, whose TearDown would turn the violations it provokes into
// failures.
TEST(FakeBackendChecks, AnOffThreadCallAndADoubleDoneAreRecorded) {
  auto backend = FakeBackend::New();
  std::thread other([&] { backend->Clipboard()->ReadText(); });
  other.join();

  auto once = Once<int>(backend->shared(), "Answer", std::function<void(int)>([](int) {}));
  once(1);
  once(2);
  std::vector<std::string> v = backend->Violations();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], "Clipboard called off the UI thread");
  EXPECT_EQ(v[1], "ReadText called off the UI thread");
  EXPECT_EQ(v[2], "Answer: done function called twice");
}

class WindowTest : public Fixture {
 protected:
  void SetUp() override {
    // The base SetUp makes the backend, so it has to run before NewWindow. A fatal failure further
    // down keeps the test body from running.
    Fixture::SetUp();
    handler = std::make_shared<RecordingWindowHandler>();
    auto options = std::make_shared<zemi::platform::WindowOptions>();
    options->Title = "Tidebox";
    options->Width = 1120;
    options->Height = 760;
    options->Maximizable = options->Minimizable = options->Closable = options->Resizable = true;
    auto made = backend->NewWindow(options, handler);
    ASSERT_TRUE(made.ok());
    window = std::dynamic_pointer_cast<FakeWindow>(*made);
  }
  std::shared_ptr<RecordingWindowHandler> handler;
  std::shared_ptr<FakeWindow> window;
};

TEST_F(WindowTest, OperationsReportWhatARealWindowWould) {
  window->Maximize();  // hidden: remembered until shown
  EXPECT_TRUE(handler->calls.empty());
  window->Show();
  window->Minimize();
  window->Restore();
  window->Unmaximize();
  window->SetFullScreen(true);
  window->SetFullScreen(true);  // no change, no event
  // The size is unchanged here and the position unchanged in the next call, so one reports Moved
  // alone and the other Resized alone.
  window->SetBounds({10, 20, 1120, 760});
  window->SetBounds({10, 20, 800, 600});
  EXPECT_THAT(handler->calls, ElementsAre("Maximized", "Focused", "Minimized", "Blurred", "Restored", "Unmaximized",
                                          "Resized", "EnteredFullScreen", "Moved", "Resized"));
}

// As the system does: a window larger than its work area keeps its size
// when centred, overhanging the area's edges alike.
TEST_F(WindowTest, CentringKeepsASizeLargerThanTheWorkArea) {
  // Both differences are odd: (1920 - 2001) / 2 is -81 / 2, which integer division cuts to -40,
  // and (1040 - 1101) / 2 is -61 / 2, cut to -30.
  window->SetBounds({10, 20, 2001, 1101});  // the work area is 1920 by 1040
  window->Center();
  EXPECT_EQ(window->Bounds(), (zemi::platform::Rect{-40, -30, 2001, 1101}));
}

TEST_F(WindowTest, UserCloseAsksAndClosedDropsTheHandler) {
  handler->should_close = false;
  EXPECT_FALSE(window->UserClose());
  EXPECT_FALSE(window->closed);
  handler->should_close = true;
  EXPECT_TRUE(window->UserClose());
  EXPECT_TRUE(window->closed);
  EXPECT_EQ(window->handler, nullptr);
  window->Close();  // already closed: nothing
  EXPECT_EQ(std::count(handler->calls.begin(), handler->calls.end(), "Closed"), 1);
}

TEST_F(WindowTest, LoadsNavigateLaterAndEvalsAreKeptInOrder) {
  window->LoadURL("http://127.0.0.1:8080/");
  window->Eval("a()");
  window->Eval("b()");
  EXPECT_TRUE(handler->committed.empty());  // not inside the call
  backend->Pump();
  EXPECT_THAT(handler->committed, ElementsAre("http://127.0.0.1:8080/"));
  EXPECT_EQ(window->URL(), "http://127.0.0.1:8080/");
  EXPECT_THAT(window->page.evals, ElementsAre("a()", "b()"));

  handler->will_navigate = false;
  EXPECT_FALSE(window->Navigate("https://example.com/"));
  EXPECT_EQ(window->URL(), "http://127.0.0.1:8080/");
}

TEST_F(WindowTest, CallAsyncFunctionIsAnsweredLaterOnTheUIThreadOnce) {
  backend->evaluator = [](FakeWindow*, const std::string& body) -> base::Result<std::string> {
    if (body == "fail") return base::Error("SyntaxError: nope");
    return "\"" + body + "\"";
  };
  std::vector<std::string> got;
  std::thread::id where;
  window->CallAsyncFunction("x", [&](base::Result<std::string> r) {
    where = std::this_thread::get_id();
    got.push_back(r.ok() ? *r : r.error().Text());
  });
  window->CallAsyncFunction("fail", [&](base::Result<std::string> r) {
    got.push_back(r.ok() ? *r : r.error().Text());
  });
  EXPECT_TRUE(got.empty());
  backend->Pump();
  EXPECT_THAT(got, ElementsAre("\"x\"", "SyntaxError: nope"));
  // where starts as the id of no thread, so equality also proves that the callback ran.
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST_F(WindowTest, ASurfaceDrawsOnlyFramesThatPassTheCheck) {
  auto options = std::make_shared<zemi::platform::WindowOptions>();
  options->Surface = true;
  auto made = backend->NewWindow(options, handler);
  ASSERT_TRUE(made.ok());
  auto surface = std::dynamic_pointer_cast<FakeSurface>((*made)->Surface());
  ASSERT_NE(surface, nullptr);
  surface->PresentPixels(std::string(16, '\0'), 8, 2, 2);   // 16 bytes: enough
  surface->PresentPixels(std::string(15, '\0'), 8, 2, 2);   // one byte short
  // Two rows of 6 bytes need 12 and 16 are given, so the stride alone is the reason for the
  // refusal.
  surface->PresentPixels(std::string(16, '\0'), 6, 1, 2);   // stride not a multiple of 4
  EXPECT_EQ(surface->frames_drawn, 1);
  EXPECT_EQ(surface->frames_refused, 2);

  surface->RequestFrame();
  backend->Pump();
  ASSERT_EQ(handler->surface_events.size(), 1u);
  EXPECT_EQ(handler->surface_events[0].Kind, zemi::platform::SurfaceEventKind::Frame);
}

TEST_F(Fixture, FileWatchNoticesArriveFromAnotherThread) {
  std::thread::id from;
  auto made = backend->NewFileWatch([&](const zemi::platform::FileWatchNotice&) { from = std::this_thread::get_id(); });
  ASSERT_TRUE(made.ok());
  auto watch = backend->file_watches.back();
  ASSERT_TRUE((*made)->Add({7, "/tmp/x", true, {}, false}).ok());
  watch->Notify({7, zemi::platform::FileWatchKind::Created, "a.txt", std::nullopt});
  // from is read straight after Notify, so the case relies on the notice having run by the time
  // Notify returns. The first check shows that it ran, the second that it ran elsewhere.
  EXPECT_NE(from, std::thread::id());
  EXPECT_NE(from, std::this_thread::get_id());
}

TEST_F(Fixture, ClipboardReleasesReplacedDataAndFlushKeepsLazyContent) {
  int released = 0, provided = 0;
  auto lazy = zemi::transfer::NewData({zemi::transfer::NewItem({zemi::transfer::Representation(
      "text/plain", zemi::transfer::Provider([&]() -> base::Result<std::string> {
        ++provided;
        return std::string("late");
      }))})});
  ASSERT_TRUE(backend->Clipboard()->WriteData(lazy, true, [&] { ++released; }).ok());
  // Flush has to call the provider, which turns the promised text into stored text; the count of 1
  // shows that it ran then and once.
  ASSERT_TRUE(backend->Clipboard()->Flush().ok());
  EXPECT_EQ(provided, 1);
  backend->Clipboard()->Close();  // flushed content stays
  EXPECT_EQ(backend->Clipboard()->ReadText(), "late");
  backend->Clipboard()->WriteText("next");
  EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace testing::fakebackend
