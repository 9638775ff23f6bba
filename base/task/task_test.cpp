#include "base/task/task.h"

#include "base/log/log.h"
#include "base/task/task_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace base::task {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: only a broken implementation waits this long.
constexpr Duration kLong = 10s;

// Waits until `done` holds, for state another thread settles after the
// event a test can wait on; false only when it never does.
template <typename Condition>
bool Eventually(Condition done) {
  const auto until = Clock::now() + kLong;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Returns once the shared timer thread has handled every deadline up to
// `after` from now: it ends deadlines in order, so a later one ending means
// the earlier ones have been dealt with.
void WaitUntilTimerPasses(Duration after) {
  auto [sentinel, cancel] = WithTimeout(Context::Background(), after);
  EXPECT_TRUE(sentinel.WaitFor(kLong));
  cancel();
}

void ExpectCanceled(const Context& ctx) {
  EXPECT_TRUE(ctx.Done());
  const std::optional<Error> err = ctx.Err();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Text(), "context canceled");
  EXPECT_EQ(err->Kind(), ErrorKind::Canceled);
}

void ExpectTimedOut(const Context& ctx) {
  EXPECT_TRUE(ctx.Done());
  const std::optional<Error> err = ctx.Err();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Text(), "context deadline exceeded");
  EXPECT_EQ(err->Kind(), ErrorKind::Timeout);
}

TEST(Context, BackgroundNeverEnds) {
  const Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err().has_value());
  EXPECT_FALSE(bg.WaitFor(1ms));
  bool called = false;
  const std::function<void()> remove = bg.OnDone([&] { called = true; });
  remove();
  EXPECT_FALSE(called);
  // Children of the background leave nothing behind in it.
  for (int i = 0; i < 10; ++i) WithCancel(bg).second();
  EXPECT_EQ(ContextPeer::PendingCallbacks(bg), 0u);
}

TEST(Context, CancelReachesEveryLevelBelowAndNoneAbove) {
  auto [root, cancel_root] = WithCancel(Context::Background());
  auto [mid, cancel_mid] = WithCancel(root);
  auto [leaf, cancel_leaf] = WithTimeout(mid, 1h);
  auto [sibling, cancel_sibling] = WithCancel(root);
  std::vector<int> calls(4);
  root.OnDone([&] { ++calls[0]; });
  mid.OnDone([&] { ++calls[1]; });
  leaf.OnDone([&] { ++calls[2]; });
  sibling.OnDone([&] { ++calls[3]; });

  cancel_leaf();
  ExpectCanceled(leaf);
  EXPECT_FALSE(mid.Done());

  auto [late, cancel_late] = WithCancel(mid);
  cancel_mid();
  ExpectCanceled(mid);
  ExpectCanceled(late);
  EXPECT_FALSE(root.Done());
  EXPECT_FALSE(sibling.Done());

  cancel_root();
  cancel_root();  // idempotent
  ExpectCanceled(root);
  ExpectCanceled(sibling);
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 1, 1}));

  // A child of an ended context ends at once.
  auto [after, cancel_after] = WithTimeout(root, 1h);
  ExpectCanceled(after);
  cancel_late();
  cancel_sibling();
  cancel_after();
}

TEST(Context, DeadlineEndsContextAndChildrenAndRunsCallbacks) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 5ms);
  auto [child, cancel_child] = WithCancel(ctx);
  auto [grandchild, cancel_grandchild] = WithTimeout(child, 1h);  // inherits the earlier deadline
  Event parent_called, grandchild_called;
  ctx.OnDone([&] { parent_called.Set(); });
  grandchild.OnDone([&] { grandchild_called.Set(); });

  EXPECT_TRUE(ctx.WaitFor(kLong));
  ExpectTimedOut(ctx);
  // Callbacks come from the timer, without anyone asking.
  EXPECT_TRUE(parent_called.WaitFor(kLong));
  EXPECT_TRUE(grandchild_called.WaitFor(kLong));
  ExpectTimedOut(child);
  ExpectTimedOut(grandchild);

  cancel();  // a cancel after the deadline changes nothing
  ExpectTimedOut(ctx);
  cancel_child();
  cancel_grandchild();
}

TEST(Context, ExpiredTimeoutEndsAtOnceOnThisThread) {
  for (const Duration timeout : {Duration::zero(), Duration(-5ms)}) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), timeout);
    ExpectTimedOut(ctx);
    std::thread::id ran_on;
    ctx.OnDone([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    cancel();
  }
}

TEST(Context, CancelBeforeDeadlineWinsAndTimerStaysQuiet) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  std::atomic<int> calls{0};
  ctx.OnDone([&] { ++calls; });
  cancel();
  ExpectCanceled(ctx);
  WaitUntilTimerPasses(40ms);
  ExpectCanceled(ctx);
  EXPECT_EQ(calls.load(), 1);
}

TEST(Context, WaitForReturnsFalseBeforeTheEnd) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  const auto start = Clock::now();
  EXPECT_FALSE(ctx.WaitFor(5ms));
  EXPECT_GE(Clock::now() - start, 5ms);
  EXPECT_FALSE(ctx.WaitFor(Duration::zero()));
  EXPECT_FALSE(ctx.WaitFor(Duration(-1s)));

  // Cancelled only once the wait is asleep, so a wait that ended at once
  // (an end computed in the past) shows.
  std::thread canceller([&ctx = ctx, &cancel = cancel] {
    EXPECT_TRUE(Eventually([&] { return ContextPeer::Waiting(ctx) == 1; }));
    cancel();
  });
  EXPECT_TRUE(ctx.WaitFor(Duration::max()));  // no overflow into the past
  canceller.join();
  EXPECT_TRUE(ctx.WaitFor(Duration::zero()));

  // A deadline still ahead does not end a wait; one that passes does, even
  // where no one cancels.
  auto [distant, cancel_distant] = WithTimeout(Context::Background(), 1h);
  EXPECT_FALSE(distant.WaitFor(1ms));
  cancel_distant();
  auto [timed, cancel_timed] = WithTimeout(Context::Background(), 20ms);
  EXPECT_TRUE(timed.WaitFor(kLong));
  ExpectTimedOut(timed);
  cancel_timed();
}

TEST(Context, OnDoneRunsExactlyOnceWhenCancelRacesDeadline) {
  constexpr int kRounds = 300;
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> micros(0, 300);
  struct Round {
    std::atomic<int> before{0}, during{0};
  };
  std::vector<std::unique_ptr<Round>> rounds;
  std::vector<Context> keep;
  for (int i = 0; i < kRounds; ++i) {
    rounds.push_back(std::make_unique<Round>());
    Round& r = *rounds.back();
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::microseconds(micros(gen)));
    keep.push_back(ctx);
    ctx.OnDone([&r] { ++r.before; });
    // One thread cancels while another adds a callback and the timer fires.
    std::thread canceller([&cancel = cancel] { cancel(); });
    std::thread adder([&r, &ctx = ctx] { ctx.OnDone([&r] { ++r.during; }); });
    canceller.join();
    adder.join();
    EXPECT_TRUE(ctx.Done());
  }
  WaitUntilTimerPasses(1ms);  // every round's deadline is behind this one
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(rounds[i]->before.load(), 1) << "round " << i;
    EXPECT_EQ(rounds[i]->during.load(), 1) << "round " << i;
  }
}

TEST(Context, RemoversWorkFromAnywhere) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int removed_calls = 0, self_calls = 0, reentrant_calls = 0;
  ctx.OnDone([&] { ++removed_calls; })();  // removed before the end
  auto self_remover = std::make_shared<std::function<void()>>();
  *self_remover = ctx.OnDone([&, self_remover] {
    ++self_calls;
    (*self_remover)();                       // from inside its own callback: no deadlock
    cancel();                                // cancelling again from inside: nothing happens
    ctx.OnDone([&] { ++reentrant_calls; });  // already ended: runs at once
  });
  const std::function<void()> removes_late = ctx.OnDone([] {});
  cancel();
  removes_late();  // after the end: harmless
  (*self_remover)();
  EXPECT_EQ(removed_calls, 0);
  EXPECT_EQ(self_calls, 1);
  EXPECT_EQ(reentrant_calls, 1);
  *self_remover = nullptr;  // break the callback's hold on itself
}

TEST(Context, LongLivedParentForgetsEndedAndDroppedChildren) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  for (int i = 0; i < 1000; ++i) WithCancel(parent).second();    // cancelled
  for (int i = 0; i < 1000; ++i) (void)WithTimeout(parent, 1h);  // dropped unended
  auto [expiring, cancel_expiring] = WithTimeout(parent, 1ms);
  EXPECT_TRUE(expiring.WaitFor(kLong));
  // The timer thread forgets the child just after ending it.
  EXPECT_TRUE(Eventually([&] { return ContextPeer::PendingCallbacks(parent) == 0u; }));

  // A child still running is remembered, and ended with its parent even
  // when nobody holds the parent any more but the child.
  std::optional<Context> orphan;
  {
    auto [mid, cancel_mid] = WithTimeout(parent, 2s);  // still running at the check below
    orphan = WithCancel(mid).first;
    EXPECT_EQ(ContextPeer::PendingCallbacks(parent), 1u);
  }
  Event orphan_ended;
  orphan->OnDone([&] { orphan_ended.Set(); });
  EXPECT_TRUE(orphan_ended.WaitFor(kLong));
  ExpectTimedOut(*orphan);
  EXPECT_TRUE(Eventually([&] { return ContextPeer::PendingCallbacks(parent) == 0u; }));
  cancel_expiring();
  cancel_parent();
}

TEST(Go, RunsOnAnotherThreadAndSurvivesExceptions) {
  log::Capture capture;
  Event ran;
  std::thread::id ran_on;
  Go([&] {
    ran_on = std::this_thread::get_id();
    ran.Set();
  });
  ASSERT_TRUE(ran.WaitFor(kLong));
  EXPECT_NE(ran_on, std::this_thread::get_id());

  Event threw;
  Go([&] {
    threw.Set();
    throw std::runtime_error("boom");
  });
  Go([] { throw 42; });
  ASSERT_TRUE(threw.WaitFor(kLong));
  const auto until = Clock::now() + kLong;
  std::vector<std::string> lines;
  while (Clock::now() < until) {
    lines = capture.Lines();
    if (lines.size() >= 2) break;
    std::this_thread::sleep_for(1ms);
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"panic in background task: boom",
                                             "panic in background task: unknown exception"}));
}

TEST(Go, EveryTaskGetsAThreadAtOnce) {
  // Each task waits for all the others to have started: tasks that waited
  // for a thread would never all start.
  constexpr int kTasks = 64;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  int released = 0;
  int ended = 0;
  for (int i = 0; i < kTasks; ++i) {
    Go([&] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      if (cv.wait_for(lock, kLong, [&] { return started == kTasks; })) ++released;
      ++ended;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 2 * kLong, [&] { return ended == kTasks; }));
  EXPECT_EQ(released, kTasks);
}

TEST(Go, LaterTasksReuseIdleThreads) {
  // Threads are kept for later work rather than left to end: no thread
  // ends while another starts.
  Event first_ran;
  Go([&] { first_ran.Set(); });
  ASSERT_TRUE(first_ran.WaitFor(kLong));
  ASSERT_TRUE(internal::WaitForIdleWorkers(1, kLong));
  const size_t threads = internal::WorkerThreads();
  for (int i = 0; i < 200; ++i) {
    Event ran;
    Go([&] { ran.Set(); });
    ASSERT_TRUE(ran.WaitFor(kLong));
    ASSERT_TRUE(internal::WaitForIdleWorkers(1, kLong));
  }
  EXPECT_EQ(internal::WorkerThreads(), threads);
}

TEST(Event, SetOnceReleasesEveryWaiter) {
  Event event;
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.WaitFor(2ms));
  // The threads that went to sleep in a wait (other threads of the program
  // may wait on events of their own meanwhile).
  std::mutex waiting_mu;
  std::set<std::thread::id> waiting;
  internal::SetEventWaitHook([&] {
    std::lock_guard lock(waiting_mu);
    waiting.insert(std::this_thread::get_id());
  });
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      if (i == 0) {
        event.Wait();
      } else {
        EXPECT_TRUE(event.WaitFor(i == 1 ? kLong : Duration::max()));
      }
      ++released;
    });
  }
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard lock(waiting_mu);
    return std::all_of(waiters.begin(), waiters.end(), [&](const std::thread& t) { return waiting.count(t.get_id()); });
  })) << "the waiters never all waited";
  EXPECT_EQ(released.load(), 0);
  Event copy = event;  // copies share the signal
  copy.Set();
  copy.Set();
  for (std::thread& t : waiters) t.join();
  internal::SetEventWaitHook(nullptr);
  EXPECT_EQ(released.load(), 3);
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.WaitFor(Duration::zero()));
}

}  // namespace
}  // namespace base::task
