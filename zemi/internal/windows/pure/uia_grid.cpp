/*
 * Saturating addition and 32-bit clamping for the grid walks, so extreme indexes stop at a bound.
 */
#include "zemi/internal/windows/pure/uia_grid.h"

#include <limits>

namespace zemi::windows::pure {

std::int64_t gridAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Only operands of the same sign can overflow, so b alone tells which bound was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int32_t gridOut(std::int64_t v) {
  if (v < 0) return 0;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace zemi::windows::pure
