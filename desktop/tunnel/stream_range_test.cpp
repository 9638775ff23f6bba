/*
 * Runs StreamRange over two tables: ranges it must answer with an offset and a length, and ranges
 * it must refuse because the length overflows 64 bits. Each failure message carries the row's name
 * or its numbers, so a new row needs no further code.
 */
#include "desktop/tunnel/stream_range.h"

#include <gtest/gtest.h>

#include <limits>

namespace desktop::tunnel {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(StreamRange, EndsAndStartsAsTheRequestAsks) {
  const struct {
    const char* name;
    int64_t start, end, size;
    int64_t offset, length;
  } cases[] = {
      {"whole file", 0, 0, 100, 0, 100},
      {"inner range, end inclusive", 10, 20, 100, 10, 11},
      {"no end", 10, 0, 100, 10, 90},
      {"end at the last byte", 0, 99, 100, 0, 100},
      {"end at the size", 0, 100, 100, 0, 100},
      {"end beyond the file", 10, 500, 100, 10, 90},
      {"negative end", 0, -7, 100, 0, 100},
      {"negative start reads from the beginning", -5, 9, 100, 0, 15},
      {"start at the size", 100, 0, 100, 100, 0},
      {"start beyond the end", 150, 0, 100, 150, 0},
      {"start beyond the end of the range", 50, 20, 100, 50, 0},
      {"empty file", 0, 0, 0, 0, 0},
      {"highest start", kMax, 0, 100, kMax, 0},
      {"highest end", 0, kMax, 100, 0, 100},
      {"lowest end", 0, kMin, 100, 0, 100},
      {"a start far below 0", -(int64_t{1} << 62), 9, 100, 0, (int64_t{1} << 62) + 10},
      {"the lowest start an empty file allows", -kMax, 0, 0, 0, kMax},
  };
  for (const auto& c : cases) {
    base::Result<ByteRange> r = StreamRange(c.start, c.end, c.size);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r->length, c.length) << c.name;
    // A length of 0 sends nothing, so the offset is compared just for rows that read bytes.
    if (r->length > 0) {
      EXPECT_EQ(r->offset, c.offset) << c.name;
    }
  }
}

// Four rows overflow at the subtraction. With size 0 and the lowest start, the end is -1 and -1 -
// kMin is exactly kMax, so that row alone reaches the overflow check on adding one.
TEST(StreamRange, ALengthBeyond64BitsIsRefused) {
  const struct {
    int64_t start, end, size;
  } cases[] = {
      {kMin, 0, 100},
      {kMin, 9, 100},
      {kMin + 1, 9, 100},
      {kMin, 0, 0},
      {-kMax, 5, 100},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(StreamRange(c.start, c.end, c.size).ok()) << c.start << "-" << c.end << " of " << c.size;
  }
}

}  // namespace
}  // namespace desktop::tunnel
