/*
 * Makes 32-bit pixel buffers that GDI can draw into and code can read directly, and takes them
 * down again. newBitmap gets the section from topDownDIB, makes a memory DC and selects the one
 * into the other; if a step fails it returns nothing and what was made so far is deleted.
 */
#include "zemi/internal/windows/bitmap.h"

#include "zemi/internal/windows/syscalls.h"

#include <utility>

namespace zemi::windows {

// The source's handles become null, so its destructor finds nothing to delete after newBitmap
// moves its result out.
bitmap::bitmap(bitmap&& other) noexcept
    : dc_(std::exchange(other.dc_, nullptr)),
      bmp_(std::exchange(other.bmp_, nullptr)),
      old_(std::exchange(other.old_, nullptr)),
      px_(std::exchange(other.px_, nullptr)),
      width_(other.width_),
      height_(other.height_) {}

void bitmap::free() {
  if (dc_) {
    // GDI does not delete a bitmap that is still selected into a DC, so the old object goes back
    // in first.
    sys::SelectObject(dc_, old_);
    sys::DeleteDC(dc_);
  }
  if (bmp_) sys::DeleteObject(bmp_);
  dc_ = nullptr;
  bmp_ = nullptr;
  px_ = nullptr;
}

HBITMAP topDownDIB(HDC dc, int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  *bits = nullptr;
  HBITMAP bmp = sys::CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
  if (bmp && !*bits) {
    sys::DeleteObject(bmp);
    return nullptr;
  }
  return bmp;
}

std::optional<bitmap> newBitmap(HDC dc, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  void* bits = nullptr;
  HBITMAP bmp = topDownDIB(dc, width, height, &bits);
  if (!bmp) return std::nullopt;
  bitmap b;
  b.bmp_ = bmp;
  b.px_ = static_cast<std::uint32_t*>(bits);
  b.width_ = width;
  b.height_ = height;
  b.dc_ = sys::CreateCompatibleDC(dc);
  if (!b.dc_) return std::nullopt;  // b frees the bitmap
  b.old_ = sys::SelectObject(b.dc_, bmp);
  return b;
}

}  // namespace zemi::windows
