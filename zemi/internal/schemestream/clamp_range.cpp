/*
 * Parses the start out of an open range and writes back a closed one; every early return hands the
 * value back unchanged.
 */
#include "zemi/internal/schemestream/clamp_range.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace zemi::schemestream {

std::string ClampRange(std::string_view value, std::int64_t limit) {
  constexpr std::string_view kUnit = "bytes=";
  if (limit <= 0 || !value.starts_with(kUnit)) return std::string(value);
  std::string_view rest = value.substr(kUnit.size());
  if (!rest.ends_with('-')) return std::string(value);
  const std::string_view start = rest.substr(0, rest.size() - 1);
  // from_chars would take a minus sign, so the first character must be a digit.
  if (start.empty() || start.front() < '0' || start.front() > '9') return std::string(value);

  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), n);
  // Stopping before the end means stray text, such as the "a" in "5a".
  if (ec != std::errc() || end != start.data() + start.size()) return std::string(value);
  // The last byte, n + limit - 1, must stay within a 64-bit count.
  if (n > std::numeric_limits<std::int64_t>::max() - limit) return std::string(value);
  return fmt::format("bytes={}-{}", start, n + limit - 1);
}

}  // namespace zemi::schemestream
