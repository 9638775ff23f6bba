#pragma once
// The picture under the pointer while a drag of the program runs: the
// content's preview, given in device-independent pixels, scaled by nearest
// neighbour to the window's DPI into a top-down 32-bit bitmap.
//
// Thread rule: any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zemi::windows::pure {

struct dragImageSize {
  std::int32_t width = 0, height = 0;  // bitmap pixels
  std::int32_t hotX = 0, hotY = 0;     // the point under the pointer, bitmap pixels
  double scale = 1;                    // bitmap pixels per preview pixel
};

// The bitmap for a preview of width × height pixels of 4 bytes at `dpi`;
// nothing when a side is 0 or less, the preview holds fewer than
// width × height × 4 bytes, or the bitmap would pass 2^31 − 1 bytes.
std::optional<dragImageSize> dragImageSizeOf(std::int64_t width, std::int64_t height, std::int64_t hotX,
                                             std::int64_t hotY, std::size_t previewBytes, int dpi);

// Fills `bits` (size.width × size.height × 4 bytes) from the preview: each
// pixel takes the preview pixel its position falls on, bytes unchanged.
void fillDragImage(const dragImageSize& size, std::string_view preview, std::int64_t width, std::int64_t height,
                   std::uint8_t* bits);

}  // namespace zemi::windows::pure
