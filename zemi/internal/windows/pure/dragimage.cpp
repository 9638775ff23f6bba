/*
 * Sizes and fills the bitmap shown during a drag. dragImageSizeOf checks the preview and fixes the
 * scale; fillDragImage then trusts that result and does no checks of its own, so it needs the same
 * width and height and a buffer of the computed size.
 */
#include "zemi/internal/windows/pure/dragimage.h"

#include <algorithm>
#include <cstring>

namespace zemi::windows::pure {
namespace {

constexpr unsigned __int128 kMaxBitmapBytes = 0x7FFFFFFF;

// A scaled length, at least 1; 0 when it cannot be a bitmap side.
std::int64_t scaledSide(std::int64_t side, double scale) {
  const double v = static_cast<double>(side) * scale;
  // Tested before the cast, since converting a double too large for the integer type is undefined.
  if (!(v < 2147483648.0)) return 0;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(v));
}

std::int32_t scaledPoint(std::int64_t v, double scale) {
  const double s = static_cast<double>(v) * scale;
  // A hot spot is clamped rather than refused, and it may lie outside the bitmap.
  return static_cast<std::int32_t>(std::clamp(s, -2147483648.0, 2147483647.0));
}

}  // namespace

std::optional<dragImageSize> dragImageSizeOf(std::int64_t width, std::int64_t height, std::int64_t hotX,
                                             std::int64_t hotY, std::size_t previewBytes, int dpi) {
  if (width <= 0 || height <= 0 || dpi <= 0) return std::nullopt;
  // Two positive 64-bit sides times 4 stay below 2^128, so this can't wrap; the sign check above
  // has to come first.
  const auto need = static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(height) * 4;
  if (previewBytes < need) return std::nullopt;
  const double scale = dpi / 96.0;
  const std::int64_t w = scaledSide(width, scale), h = scaledSide(height, scale);
  if (w == 0 || h == 0) return std::nullopt;
  if (static_cast<unsigned __int128>(w) * static_cast<unsigned __int128>(h) * 4 > kMaxBitmapBytes) {
    return std::nullopt;
  }
  return dragImageSize{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), scaledPoint(hotX, scale),
                       scaledPoint(hotY, scale), scale};
}

void fillDragImage(const dragImageSize& size, std::string_view preview, std::int64_t width, std::int64_t height,
                   std::uint8_t* bits) {
  for (std::int32_t i = 0; i < size.height; ++i) {
    // Truncation picks the source row: at scale 1.5, row 2 gives 1.33, so 1. The minimum keeps
    // rounding from reaching past the last row.
    const auto row = std::min<std::int64_t>(height - 1, static_cast<std::int64_t>(i / size.scale));
    for (std::int32_t j = 0; j < size.width; ++j) {
      const auto col = std::min<std::int64_t>(width - 1, static_cast<std::int64_t>(j / size.scale));
      std::memcpy(bits + (static_cast<std::size_t>(i) * size.width + j) * 4,
                  preview.data() + (static_cast<std::size_t>(row) * width + col) * 4, 4);
    }
  }
}

}  // namespace zemi::windows::pure
