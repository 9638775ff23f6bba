/*
 * Runs ClampRange over one table of Range values and limits and compares the exact text; the later
 * rows stray from the open form or its bounds and must pass unchanged.
 */
#include "zemi/internal/schemestream/clamp_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace zemi::schemestream {
namespace {

// 4 MiB is 4194304 bytes, so a range from 0 ends at 4194303, as both ends are included.
constexpr std::int64_t kMedia = 4 << 20;

TEST(ClampRange, Table) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The last start taken: its end plus one still fits a 64-bit count.
  const std::string lastStart = std::to_string(max - kMedia);
  // One start later the range would end at the maximum itself, but ClampRange already refuses it,
  // since n is above max - limit.
  const std::string tooLate = std::to_string(max - kMedia + 1);
  struct Case {
    std::string value;
    std::int64_t limit;
    std::string want;
  } cases[] = {
      {"bytes=0-", kMedia, "bytes=0-4194303"},
      {"bytes=007-", kMedia, "bytes=007-4194310"},  // the start keeps its zeros
      {"bytes=1000-", 10, "bytes=1000-1009"},
      {"bytes=" + lastStart + "-", kMedia, "bytes=" + lastStart + "-" + std::to_string(max - 1)},
      // Unchanged.
      {"bytes=" + tooLate + "-", kMedia, "bytes=" + tooLate + "-"},
      {"bytes=99999999999999999999-", kMedia, "bytes=99999999999999999999-"},
      {"bytes=0-99", kMedia, "bytes=0-99"},
      {"bytes=-500", kMedia, "bytes=-500"},
      {"bytes=0-,10-", kMedia, "bytes=0-,10-"},
      {"bytes=-", kMedia, "bytes=-"},
      {"bytes=+5-", kMedia, "bytes=+5-"},
      {"bytes= 5-", kMedia, "bytes= 5-"},
      {"bytes=5a-", kMedia, "bytes=5a-"},
      {"Bytes=0-", kMedia, "Bytes=0-"},
      {"items=0-", kMedia, "items=0-"},
      {"", kMedia, ""},
      {"bytes=0-", 0, "bytes=0-"},
      {"bytes=0-", -1, "bytes=0-"},
  };
  // The limit is printed too, as "bytes=0-" appears with three of them.
  for (const Case& c : cases) EXPECT_EQ(ClampRange(c.value, c.limit), c.want) << c.value << " " << c.limit;
}

}  // namespace
}  // namespace zemi::schemestream
