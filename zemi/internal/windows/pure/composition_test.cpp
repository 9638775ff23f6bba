// The back-off schedule and timer delays of the drawing device set.
#include "zemi/internal/windows/pure/composition.h"

#include <gmock/gmock.h>

namespace zemi::windows::pure {
namespace {

using namespace std::chrono_literals;

TEST(RetryDelay, DoublesFromOneSecondUpToAMinute) {
  const std::chrono::milliseconds want[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(retryDelay(n), want[n]) << n;
  // A huge attempt number must not overflow the doubling, and a negative one counts as attempt 0.
  EXPECT_EQ(retryDelay(1000), 60s);
  EXPECT_EQ(retryDelay(-1), 1s);
}

TEST(TimerMillis, AStartedMillisecondCountsWhole) {
  const clockTime now{std::chrono::seconds(100)};
  struct Case {
    std::chrono::nanoseconds ahead;
    std::uint32_t ms;
  } cases[] = {{2s, 2000}, {1ns, 1}, {1ms + 1ns, 2}, {999us, 1}, {0ns, 0}, {-5ms, 0}};
  // A nanosecond past a whole millisecond already adds one, so 1 ms + 1 ns waits 2 ms; a deadline
  // that is now or past gives 0.
  for (const Case& c : cases) EXPECT_EQ(timerMillis(now, now + c.ahead), c.ms) << c.ahead.count();
}

}  // namespace
}  // namespace zemi::windows::pure
