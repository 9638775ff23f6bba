#pragma once
// The back-off of the drawing device set and of each window's compositor,
// and the timer delays that carry it out.

#include <chrono>
#include <cstdint>

namespace zemi::windows::pure {

using clockTime = std::chrono::steady_clock::time_point;

// How long attempt n waits after a failure: 1 s doubled n times, at most
// 60 s (1, 2, 4, 8, 16, 32, then 60 s).
std::chrono::milliseconds retryDelay(std::int64_t attempt);

// Whole milliseconds from now until `at` for a timer: a started
// millisecond counts as a full one; 0 when `at` has passed.
std::uint32_t timerMillis(clockTime now, clockTime at);

}  // namespace zemi::windows::pure
