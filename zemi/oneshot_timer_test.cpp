#include "zemi/oneshot_timer.h"

#include "base/task/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace zemi {
namespace {

using namespace std::chrono_literals;

TEST(OneShotTimer, FiresOnceAfterItsLastArmAndAgainWhenArmedAgain) {
  std::atomic<int> fired{0};
  base::task::Event first, second;
  std::shared_ptr<oneShotTimer> timer = newThreadTimer([&] {
    if (++fired == 1) {
      first.Set();
    } else {
      second.Set();
    }
  });
  // A long first wait replaced by a short one: only the short one counts.
  timer->arm(1h);
  timer->arm(1ms);
  ASSERT_TRUE(first.WaitFor(10s));
  // The timer's thread now idles without a deadline until it is armed.
  timer->arm(1ms);
  ASSERT_TRUE(second.WaitFor(10s));
  timer->stop();  // joins the thread: a third expiry would have shown by now
  EXPECT_EQ(fired.load(), 2);
}

TEST(OneShotTimer, StoppedTimerNeverFiresAndIgnoresArms) {
  std::atomic<int> fired{0};
  std::shared_ptr<oneShotTimer> timer = newThreadTimer([&] { ++fired; });
  timer->arm(1h);
  timer->stop();
  timer->arm(0ms);
  timer.reset();  // ends and joins the thread
  EXPECT_EQ(fired.load(), 0);
}

}  // namespace
}  // namespace zemi
