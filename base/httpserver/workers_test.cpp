#include "base/httpserver/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace base::httpserver {
namespace {

using namespace std::chrono_literals;

// Two jobs that wait for each other meet only when each has a thread of
// its own. (A mutex and condition rather than std::latch: the atomic wait
// behind the latch misses wake-ups in the Windows build's C++ library, and
// a wait with a limit lets a failing run end instead of hanging in Stop.)
struct Rendezvous {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  bool Meet() {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    return cv.wait_for(lock, 10s, [this] { return arrived == 2; });
  }
};

TEST(Workers, EveryJobGetsAThreadAtOnce) {
  Workers workers;
  Rendezvous both;
  std::promise<bool> a_met, b_met;
  ASSERT_TRUE(workers.Run([&] { a_met.set_value(both.Meet()); }));
  ASSERT_TRUE(workers.Run([&] { b_met.set_value(both.Meet()); }));
  EXPECT_TRUE(a_met.get_future().get());
  EXPECT_TRUE(b_met.get_future().get());
}

// A job handed to a thread just as its idle wait runs out runs, once, on
// that very thread: the hook hands it over at exactly that moment.
TEST(Workers, AThreadWhoseWaitRunsOutStillTakesTheJobItWasHanded) {
  Workers workers(1ms);
  std::atomic<int> ran{0};
  std::atomic<int> timeouts{0};
  std::promise<void> handed;
  workers.SetIdleTimeoutHook([&] {
    if (timeouts.fetch_add(1) != 0) return;
    EXPECT_TRUE(workers.Run([&] { ran.fetch_add(1); }));
    handed.set_value();
  });
  ASSERT_TRUE(workers.Run([] {}));
  ASSERT_EQ(handed.get_future().wait_for(10s), std::future_status::ready);
  workers.Stop();  // waits for every job
  EXPECT_EQ(ran.load(), 1) << "the job handed at the time-out was lost";
  std::promise<void> again;
  ASSERT_TRUE(workers.Run([&] { again.set_value(); }));
  EXPECT_EQ(again.get_future().wait_for(10s), std::future_status::ready);
}

// Idle threads end almost at once here, so jobs keep arriving just as a
// thread's wait runs out: none may be lost, run twice or left waiting.
TEST(Workers, JobsHandedToThreadsThatAreEndingStillRun) {
  Workers workers(1ms);
  constexpr int kJobs = 2000;
  std::atomic<int> ran{0};
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(workers.Run([&] { ran.fetch_add(1); }));
    if (i % 64 == 0) std::this_thread::sleep_for(1ms);  // lets some threads retire
  }
  workers.Stop();  // waits for every job
  EXPECT_EQ(ran.load(), kJobs);
  // Usable again after a stop.
  std::promise<void> again;
  ASSERT_TRUE(workers.Run([&] { again.set_value(); }));
  EXPECT_EQ(again.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace base::httpserver
