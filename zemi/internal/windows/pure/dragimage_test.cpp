/*
 * Checks the drag bitmap's size rules and its pixel copying on tiny previews whose results can be
 * worked out by hand. The size comes first in the fill test too, because fillDragImage takes its
 * dimensions and scale from it.
 */
#include "zemi/internal/windows/pure/dragimage.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi::windows::pure {
namespace {

TEST(DragImage, ScalesTheSidesAndTheHotSpot) {
  // 144 DPI scales by 1.5, and 16 bytes are exactly 2 × 2 × 4. The hot spot x of 3 lies just past
  // the last column and is kept.
  const auto at144 = dragImageSizeOf(2, 2, 2, 1, 16, 144);
  ASSERT_TRUE(at144);
  EXPECT_EQ(at144->width, 3);
  EXPECT_EQ(at144->height, 3);
  EXPECT_EQ(at144->hotX, 3);
  EXPECT_EQ(at144->hotY, 1);  // 1.5 truncated
  // At 48 DPI the side would be 0.5, which truncates to 0 before the minimum applies.
  const auto tiny = dragImageSizeOf(1, 1, 0, 0, 4, 48);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 1) << "a side is at least one pixel";
}

TEST(DragImage, RefusesWhatCannotBeABitmap) {
  // At 96 DPI the scale is 1, so the bitmap is as large as the preview. The last case brings
  // enough bytes, 32768 × 16384 × 4 = 2^31, and fails on the bitmap limit alone.
  struct Case {
    const char* why;
    std::int64_t width, height;
    std::size_t bytes;
  } cases[] = {
      {"no width", 0, 2, 16},
      {"negative height", 2, -1, 16},
      {"preview one byte short", 2, 2, 15},
      {"width × height × 4 wraps 64 bits", std::int64_t{1} << 62, 4, 16},
      {"bitmap past 2^31 − 1 bytes", 32768, 16384, std::size_t{1} << 31},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(dragImageSizeOf(c.width, c.height, 0, 0, c.bytes, 96)) << c.why;
  }
  // One column fewer makes 2^31 − 65536 bytes, within the limit.
  EXPECT_TRUE(dragImageSizeOf(32767, 16384, 0, 0, std::size_t{32767} * 16384 * 4, 96)) << "just under";
}

TEST(DragImage, FillsByNearestNeighbour) {
  // Pixel (row r, column c) of the 2 × 2 preview holds bytes r, c, 7, 9.
  std::string preview;
  // Storing its own row and column in each pixel lets the result show which source pixel was
  // copied.
  for (char r = 0; r < 2; ++r) {
    for (char c = 0; c < 2; ++c) preview += std::string{r, c, 7, 9};
  }
  const auto size = dragImageSizeOf(2, 2, 0, 0, preview.size(), 144);
  ASSERT_TRUE(size);
  std::string bits(3 * 3 * 4, '\0');
  fillDragImage(*size, preview, 2, 2, reinterpret_cast<std::uint8_t*>(bits.data()));
  // The same mapping serves rows and columns because preview and bitmap are both square.
  const int source[3] = {0, 0, 1};  // 0 ÷ 1.5, 1 ÷ 1.5, 2 ÷ 1.5 truncated
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const std::size_t at = static_cast<std::size_t>(i * 3 + j) * 4;
      EXPECT_EQ(bits.substr(at, 4), (std::string{static_cast<char>(source[i]), static_cast<char>(source[j]), 7, 9}))
          << i << "," << j;
    }
  }
}

}  // namespace
}  // namespace zemi::windows::pure
