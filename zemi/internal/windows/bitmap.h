#pragma once
// A 32-bit top-down DIB section selected into a memory DC: what drawn
// chrome paints into before it reaches the screen. Its pixels are
// 0xAARRGGBB words; GDI drawing leaves the top byte of what it touches 0.
//
// Thread rule: UI thread only.

#include "zemi/internal/windows/sys.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zemi::windows {

class bitmap {
 public:
  bitmap(bitmap&& other) noexcept;
  bitmap& operator=(bitmap&&) = delete;
  ~bitmap() { free(); }

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::span<std::uint32_t> px() const { return {px_, static_cast<size_t>(width_) * height_}; }
  // Gives the DC back its old object and deletes both; idempotent.
  void free();

 private:
  friend std::optional<bitmap> newBitmap(HDC, int, int);
  bitmap() = default;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* px_ = nullptr;
  int width_ = 0, height_ = 0;
};

// A 32-bit top-down DIB section and its pixels; null when the system
// cannot make one.
HBITMAP topDownDIB(HDC dc, int width, int height, void** bits);

// A bitmap compatible with `dc` (null: the screen); none when either size
// is not positive or the system cannot make one.
std::optional<bitmap> newBitmap(HDC dc, int width, int height);

}  // namespace zemi::windows
