/*
 * Checks the order, signalling and shutdown rules of the UI thread's queue and of the helpers
 * built on it. The first tests drive a bare mainLoop with a counting or empty signal. The fixture
 * tests install a handler whose dispatch callback drains the process's queue, so posted tasks run
 * when the backend is stepped. The parameterized ones repeat this on each available backend, and
 * the last ones cover calls made before the application runs. The test's own thread plays the UI
 * thread, so it must keep stepping while another thread waits for it.
 */
#include "zemi/mainloop.h"

#include "zemi/app_fixture.h"
#include "zemi/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zemi {
namespace {

TEST(MainLoop, SignalsOnlyWhenTheQueueTurnsBusyAndWhileDrainingLeavesMore) {
  int signals = 0;
  mainLoop loop([&] { ++signals; });
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) loop.post([&, i] { ran.push_back(i); });
  EXPECT_EQ(signals, 1);
  EXPECT_TRUE(ran.empty());  // post never runs a task inline
  // The posts gave one signal. Drain finds three tasks, then two, and signals each time; with one
  // left it does not, which makes three in all.
  loop.drain();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(signals, 3);  // before the first and the second of three
  loop.post([] {});
  EXPECT_EQ(signals, 4);
}

TEST(MainLoop, ShutdownRunsWhatTasksPostThenRefuses) {
  mainLoop loop([] {});
  std::vector<std::string> ran;
  loop.post([&] {
    ran.push_back("first");
    loop.post([&] { ran.push_back("posted during shutdown"); });
  });
  // The first task posts while it runs, which works because the queue's lock is not held then.
  // Drain picks up the new task before the queue closes.
  loop.shutdown();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "posted during shutdown"}));
  EXPECT_FALSE(loop.post([&] { ran.push_back("late"); }));
  loop.drain();
  EXPECT_EQ(ran.size(), 2u);
}

class MainLoopTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    handler = std::make_shared<::testing::fakebackend::RecordingAppHandler>();
    // Takes the place of the application's own dispatch; without it, a signalled backend would
    // have nothing that empties the queue.
    handler->on_dispatch = [this] { p->loop.drain(); };
    ASSERT_TRUE(backend->Init(handler, {}).ok());
  }
  std::shared_ptr<::testing::fakebackend::RecordingAppHandler> handler;
};

TEST_F(MainLoopTest, AfterShutdownOtherThreadsGetZerosAndNothingRuns) {
  p->loop.shutdown();
  bool ran = false;
  // The starting values are not zero, so the zeros checked below can only come from the refused
  // calls.
  bool flag = true;
  platform::Rect rect{1, 2, 3, 4};
  std::thread([&] {
    flag = onMainValue<bool>([&] {
      ran = true;
      return true;
    });
    rect = onMainValue<platform::Rect>([&] {
      ran = true;
      return platform::Rect{5, 6, 7, 8};
    });
  }).join();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(flag);
  EXPECT_EQ(rect, platform::Rect{});
  // On the UI thread it still runs inline.
  EXPECT_EQ(onMainValue<int>([] { return 3; }), 3);
}

TEST_F(MainLoopTest, AfterShutdownAStatusOrResultOfAnotherThreadIsTheLoopsError) {
  p->loop.shutdown();
  bool ran = false;
  base::Status status;
  // Starts as a success, so the error found later must have been written by the call.
  base::Result<int> result = 1;
  std::thread([&] {
    status = onMainResult<base::Status>([&] {
      ran = true;
      return base::Ok();
    });
    result = onMainResult<base::Result<int>>([&]() -> base::Result<int> {
      ran = true;
      return 2;
    });
  }).join();
  EXPECT_FALSE(ran);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Text(), "zemi: the event loop has stopped");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().Text(), "zemi: the event loop has stopped");
  // The UI thread runs the step directly and never reaches the closed queue, so the real result
  // replaces the loop's error.
  const base::Result<int> inline_ = onMainResult<base::Result<int>>([]() -> base::Result<int> { return 3; });
  ASSERT_TRUE(inline_.ok());
  EXPECT_EQ(*inline_, 3);
}

TEST_F(MainLoopTest, DeliverBeforeAwait) {
  resultQueue<std::string> result;
  // The queue has room for one result, so this put does not block even though nobody is awaiting
  // yet.
  deliver(result, std::string("early"));
  EXPECT_EQ(await(result), "early");
  resultQueue<std::string> other;
  deliver(other, std::string("early too"));
  std::string got;
  // Off the UI thread await blocks in take instead of stepping the backend, so this covers the
  // other path.
  std::thread([&] { got = await(other); }).join();
  EXPECT_EQ(got, "early too");
}

// The loop's guarantees on every backend of the build: the fake, and the
// system's own where the build has one.
struct loopBackend {
  std::string name;
  backendFactory make;
  // Delivers a callback from the backend's side, where a test can make one.
  std::function<void(platform::Backend&, std::function<void()>)> inject;
};
void PrintTo(const loopBackend& b, std::ostream* os) { *os << b.name; }

std::vector<loopBackend> loopBackends() {
  using ::testing::fakebackend::FakeBackend;
  std::vector<loopBackend> all{{"fake", [] { return FakeBackend::New(); },
                                [](platform::Backend& b, std::function<void()> fn) {
                                  // The cast holds because this entry's own factory makes the
                                  // backend; the two functions must stay paired.
                                  static_cast<FakeBackend&>(b).Inject([fn](platform::AppHandler&) { fn(); });
                                }}};
  // A build without a system backend yields an empty factory, and the suite then runs on the fake
  // alone.
  if (backendFactory builtIn = builtInBackend()) all.push_back({"builtin", builtIn, nullptr});
  return all;
}

class MainLoopOnBackend : public ::testing::TestWithParam<loopBackend> {
 protected:
  void SetUp() override {
    p = replaceProcess(GetParam().make, {});
    p->forceStopDelay = std::chrono::nanoseconds::zero();
    // Replaces the real exit, so a forced stop cannot end the test program.
    p->exitProcess = [](int) {};
    App();  // makes the backend on this thread, the UI thread
    handler = std::make_shared<::testing::fakebackend::RecordingAppHandler>();
    handler->on_dispatch = [this] { p->loop.drain(); };
    ASSERT_TRUE(backendOf(*p).Init(handler, {}).ok());
  }
  // Steps the backend until `done` holds; false after ten seconds.
  bool stepUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      backendOf(*p).Step();
    }
    return true;
  }

  std::shared_ptr<process> p;
  std::shared_ptr<::testing::fakebackend::RecordingAppHandler> handler;
};

INSTANTIATE_TEST_SUITE_P(Backends, MainLoopOnBackend, ::testing::ValuesIn(loopBackends()),
                         [](const auto& info) { return info.param.name; });

TEST_P(MainLoopOnBackend, KeepsEachPostersOrderUnderEightThreads) {
  constexpr int kThreads = 8, kTasks = 200;
  // Needs no lock: the posters only queue tasks, and the tasks that write here run on this thread.
  std::map<int, std::vector<int>> seen;  // UI thread only
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) ASSERT_TRUE(p->loop.post([&, t, i] { seen[t].push_back(i); }));
    });
  }
  // The posters have finished before the first step, so all 8 * 200 = 1600 tasks are already
  // queued. Only the order within one thread is checked, as the threads may interleave in any way.
  for (std::thread& t : posters) t.join();
  ASSERT_TRUE(stepUntil([&] {
    size_t n = 0;
    for (auto& [t, v] : seen) n += v.size();
    return n == kThreads * kTasks;
  }));
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_P(MainLoopOnBackend, AwaitOnTheUiThreadKeepsTasksAndCallbacksRunning) {
  resultQueue<int> result;
  std::vector<std::string> order;
  bool done = false;
  std::thread producer;
  // The inner task can run only while the outer one is still inside await, and it is the inner
  // task that starts the producer. If await merely blocked, 42 would never arrive. Posting it
  // signals the backend again, because the outer task has already left the queue and the length
  // goes from 0 to 1.
  p->loop.post([&] {
    p->loop.post([&] {
      order.push_back("queued task");
      producer = std::thread([&] { deliver(result, 42); });
    });
    if (GetParam().inject) GetParam().inject(backendOf(*p), [&] { order.push_back("backend callback"); });
    order.push_back("awaiting");
    EXPECT_EQ(await(result), 42);
    order.push_back("resumed");
    done = true;
  });
  ASSERT_TRUE(stepUntil([&] { return done; }));
  producer.join();
  ASSERT_EQ(order.size(), GetParam().inject ? 4u : 3u);
  EXPECT_EQ(order.front(), "awaiting");
  // The queued task and the backend's callback may come in either order, so only the first and
  // last entries have fixed places.
  EXPECT_NE(std::find(order.begin(), order.end(), "queued task"), order.end());
  EXPECT_EQ(order.back(), "resumed");
}

TEST_P(MainLoopOnBackend, OnMainRunsInlineOnTheUiThreadAlsoDuringDrain) {
  std::vector<std::string> order;
  p->loop.post([&] {
    // Queuing here would hang: the task would wait for a drain that cannot go on until the task
    // returns.
    onMain([&] { order.push_back("inline"); });
    order.push_back("after");
  });
  ASSERT_TRUE(stepUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"inline", "after"}));

  // From another thread onMain waits for the task.
  std::atomic<int> value{0};
  std::thread other([&] { value = onMainValue<int>([] { return 7; }); });
  // The other thread is blocked until this one steps the loop, so joining it before this point
  // would never end.
  ASSERT_TRUE(stepUntil([&] { return value == 7; }));
  other.join();
}

class RequireStartedTest : public AppFixture {};

TEST_F(RequireStartedTest, OnTheUiThreadBeforeRunStopsTheProgram) {
  // The threadsafe style runs the test program afresh for the child instead of continuing from a
  // fork that may have lost other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      (void)Dialog.Open({}),
      "zemi: Dialog.Open called before App.Run; call it once the application is ready \\(App.WhenReady\\)");
}

TEST_F(RequireStartedTest, FromAnotherThreadTheCallWaitsForTheLoop) {
  // Set before the caller starts, since the dialog may be asked for as soon as the loop runs.
  backend->dialogs->on_open = [](const platform::OpenDialogOptions&) {
    return base::Result<std::vector<std::string>>(std::vector<std::string>{"chosen"});
  };
  std::atomic<bool> initializedWhenAnswered{false};
  std::vector<std::string> chosen;
  std::thread caller([&] {
    base::Result<std::vector<std::string>> got = Dialog.Open({});
    // Reads true because the queued dialog call is answered only once the loop runs, after the
    // backend was initialized.
    initializedWhenAnswered = App().initialized();
    if (got.ok()) chosen = *got;
    // Lets the run below return; the caller is joined only after that.
    App().Quit();
  });
  ASSERT_TRUE(run().ok());
  caller.join();
  EXPECT_TRUE(initializedWhenAnswered);
  EXPECT_EQ(chosen, std::vector<std::string>{"chosen"});
}

}  // namespace
}  // namespace zemi
