/*
 * Turns PNG files held in memory into RGBA pixels and back, using stb_image and stb_image_write
 * compiled privately into this unit. The macros have to come before the includes, as they select
 * the static implementations, leave out stdio and limit reading to PNG. Each function checks its
 * sizes before narrowing them to the int that stb takes. Decode and Encode share one layout, four
 * bytes a pixel and no padding between rows.
 */
#include "base/png/png.h"

#include <climits>
#include <cstdlib>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace base::png {

Result<Image> Decode(std::string_view file) {
  if (file.size() > static_cast<size_t>(INT_MAX)) return Error("png: invalid image: too large");
  int w = 0, h = 0, channels = 0;
  // The last argument asks for four channels whatever the file holds; channels receives the file's
  // own count, so it must not be used to size the buffer.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()),
                                          &w, &h, &channels, 4);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    return Errorf("png: invalid image: {}", why ? why : "unreadable");
  }
  Image img;
  img.Width = static_cast<std::uint32_t>(w);
  img.Height = static_cast<std::uint32_t>(h);
  // Widened before multiplying, so the product is not computed in int. The pixels are copied
  // because stb's buffer is freed next.
  img.Pixels.assign(reinterpret_cast<const char*>(pixels), static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(pixels);
  return img;
}

Result<Size> DecodeSize(std::string_view file) {
  if (file.size() > static_cast<size_t>(INT_MAX)) return Error("png: invalid image: too large");
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()), &w, &h,
                             &channels)) {
    const char* why = stbi_failure_reason();
    return Errorf("png: invalid image: {}", why ? why : "unreadable");
  }
  return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Result<std::string> Encode(const Image& image) {
  // The row length in bytes is passed as an int: the widest image allowed, 536870911 pixels, gives
  // 2147483644, which still fits.
  if (image.Width == 0 || image.Height == 0 || image.Width > INT_MAX / 4 || image.Height > INT_MAX) {
    return Error("png: cannot encode an image of that size");
  }
  if (image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height * 4) {
    return Error("png: the pixels do not match the image size");
  }
  std::string out;
  auto append = [](void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &out, static_cast<int>(image.Width), static_cast<int>(image.Height), 4,
                              image.Pixels.data(), static_cast<int>(image.Width) * 4)) {
    return Error("png: cannot encode the image");
  }
  return out;
}

}  // namespace base::png
