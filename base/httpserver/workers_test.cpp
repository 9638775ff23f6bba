#include "base/httpserver/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>

namespace base::httpserver {
namespace {

using namespace std::chrono_literals;

// A job never waits for another: two that wait for each other both finish.
TEST(Workers, EveryJobGetsAThreadAtOnce) {
  Workers workers;
  std::latch both(2);
  std::promise<void> a_done, b_done;
  ASSERT_TRUE(workers.Run([&] {
    both.arrive_and_wait();
    a_done.set_value();
  }));
  ASSERT_TRUE(workers.Run([&] {
    both.arrive_and_wait();
    b_done.set_value();
  }));
  EXPECT_EQ(a_done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(b_done.get_future().wait_for(10s), std::future_status::ready);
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
