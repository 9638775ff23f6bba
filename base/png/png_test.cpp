/*
 * Checks that pixels come through Encode and Decode unchanged, and that bad files and mismatched
 * images come back as errors.
 */
#include "base/png/png.h"

#include <gtest/gtest.h>

namespace base::png {
namespace {

TEST(Png, PixelsSurviveEncodingAndDecoding) {
  Image img{2, 3, {}};
  // Pixel 5 is 200, 250, 5, 250, so swapped channels or rows would show. Pixel 0 has alpha 0 but
  // green 255, which premultiplying would lose.
  for (int i = 0; i < 6; ++i) img.Pixels += std::string{char(i * 40), char(255 - i), char(i), char(i * 50)};
  Result<std::string> file = Encode(img);
  ASSERT_TRUE(file.ok()) << file.error().Text();
  EXPECT_EQ(file->substr(1, 3), "PNG");
  Result<Image> back = Decode(*file);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(*back, img);
  Result<Size> size = DecodeSize(*file);
  ASSERT_TRUE(size.ok()) << size.error().Text();
  EXPECT_EQ(size->Width, 2u);
  EXPECT_EQ(size->Height, 3u);
}

TEST(Png, RefusesWhatIsNoImage) {
  EXPECT_FALSE(Decode("").ok());
  // The signature is right here, so the failure has to come from what follows it.
  Result<Image> bad = Decode("\x89PNG\r\n\x1a\n truncated");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text().rfind("png: invalid image: ", 0), 0u) << bad.error().Text();
  Result<Size> badSize = DecodeSize("GIF89a");
  ASSERT_FALSE(badSize.ok());
  EXPECT_EQ(badSize.error().Text().rfind("png: invalid image: ", 0), 0u) << badSize.error().Text();
  EXPECT_FALSE(Encode(Image{}).ok());
  // A 2 by 2 image needs 16 bytes; this is one short.
  EXPECT_FALSE(Encode(Image{2, 2, std::string(15, '\0')}).ok());
}

}  // namespace
}  // namespace base::png
