/*
 * Computes a capped exponential back-off and turns a deadline into a timer delay.
 */
#include "zemi/internal/windows/pure/composition.h"

#include <algorithm>
#include <limits>

namespace zemi::windows::pure {

std::chrono::milliseconds retryDelay(std::int64_t attempt) {
  using std::chrono::seconds;
  constexpr std::int64_t kMaxDoubling = 6;
  // Clamping first keeps the shift small and non-negative; attempt 6 gives 64 s, which the next
  // line cuts to 60.
  const std::int64_t n = std::clamp<std::int64_t>(attempt, 0, kMaxDoubling);
  return std::min<std::chrono::milliseconds>(seconds(std::int64_t{1} << n), seconds(60));
}

std::uint32_t timerMillis(clockTime now, clockTime at) {
  if (at <= now) return 0;
  // Rounding up keeps the delay from ending before `at`.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
  return static_cast<std::uint32_t>(std::min<std::int64_t>(left, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace zemi::windows::pure
