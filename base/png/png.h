#pragma once
// PNG files to and from plain pixels. Images cross the platform boundary as
// whole PNG files, while the system's own bitmaps are rows of pixels; this
// is the one conversion between the two.
//
// Thread rule: any thread.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace base::png {

// Width × Height pixels of 4 bytes, red, green, blue, alpha (not
// premultiplied), rows from the top.
struct Image {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::string Pixels;

  bool operator==(const Image&) const = default;
};

// Any PNG file, in any of its colour types, as RGBA pixels;
// "png: invalid image: REASON" for anything else.
Result<Image> Decode(std::string_view file);
// Only the size of a PNG file, from its header; the same errors as Decode
// for a file that is not a PNG.
struct Size {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
};
Result<Size> DecodeSize(std::string_view file);
// A PNG file of the image; an image whose pixels do not match its size, or
// that is empty, is refused.
Result<std::string> Encode(const Image& image);

}  // namespace base::png
