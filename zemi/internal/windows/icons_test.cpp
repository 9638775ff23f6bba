/*
 * Encodes small square images, turns them into icons and measures the bitmap the system made, to
 * check the size rule and the refusal of other formats.
 */
#include "zemi/internal/windows/icons.h"

#include "base/png/png.h"
#include "zemi/internal/windows/syscalls.h"

#include <gtest/gtest.h>

namespace zemi::windows {
namespace {

std::string squarePNG(std::uint32_t side) {
  // Four bytes to a pixel: a side of 32 needs 4096 bytes.
  base::png::Image image{side, side, std::string(std::size_t{side} * side * 4, '\x80')};
  return *base::png::Encode(image);
}

// The width of an icon's colour bitmap, as the system made it.
int iconWidth(HICON icon) {
  ICONINFO info{};
  if (!sys::GetIconInfo(icon, &info)) return -1;
  BITMAP bitmap{};
  int width = sys::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) ? bitmap.bmWidth : -1;
  // GetIconInfo hands out new bitmaps that the caller must delete; destroying the icon does not
  // free them.
  if (info.hbmColor) sys::DeleteObject(info.hbmColor);
  if (info.hbmMask) sys::DeleteObject(info.hbmMask);
  return width;
}

TEST(IconFromPNG, TakesTheImagesWidthOrTheGivenSize) {
  std::string png = squarePNG(32);
  for (auto [size, want] : {std::pair{0, 32}, std::pair{16, 16}, std::pair{48, 48}}) {
    base::Result<HICON> icon = iconFromPNG(png, size);
    ASSERT_TRUE(icon.ok()) << icon.error().Text();
    EXPECT_EQ(iconWidth(*icon), want) << "size " << size;
    sys::DestroyIcon(*icon);
  }
}

TEST(IconFromPNG, RefusesWhatIsNoPNG) {
  base::Result<HICON> icon = iconFromPNG("GIF89a", 0);
  ASSERT_FALSE(icon.ok());
  // The position must be 0, so the text has to begin with the decoder's prefix.
  EXPECT_EQ(icon.error().Text().rfind("png: invalid image: ", 0), 0u) << icon.error().Text();
}

}  // namespace
}  // namespace zemi::windows
