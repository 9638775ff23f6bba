#pragma once
// One device-independent desktop over displays of mixed DPI.
//
// The framework speaks DIP (96 per logical inch); the system speaks physical
// pixels, and every display may have its own DPI. A display's DIP origin is
// its pixel origin scaled by the lowest DPI of all displays (the base), so
// displays keep their arrangement and never overlap; offsets inside a
// display and all lengths scale by that display's own DPI, so a window of a
// given DIP size has the right physical size wherever it is.
//
// Values, made fresh for each conversion from the current monitors; any
// thread.

#include "zemi/internal/platform/records.h"
#include "zemi/internal/windows/pure/arith.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zemi::windows::pure {

using platform::Point;
using platform::Rect;

// One monitor in pixels.
struct screenDisplay {
  Rect bounds;
  Rect work;
  int dpi = 0;
  std::uintptr_t handle = 0;
};

// The candidate indexes by preference: largest overlap with the rectangle
// first, then (without overlap) the smallest squared gap, then the lowest
// index. A width or height below 1 counts as 1.
std::vector<int> byOverlap(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                           int count, const std::function<Rect(int)>& rectOf);

struct dipSpace {
  std::vector<screenDisplay> displays;
  int base = kBaseDPI;

  // The space over `displays`: a DPI below 1 becomes the system DPI (96
  // when the system gives none), and the base is the lowest DPI.
  static dipSpace over(std::vector<screenDisplay> displays, int systemDPI);

  struct originOf {
    std::int64_t px = 0, py = 0;  // pixel origin
    std::int64_t dx = 0, dy = 0;  // DIP origin
    int dpi = kBaseDPI;
  };
  // Index -1 (or any index outside the list) is no display: origin 0 at the
  // base DPI.
  originOf origin(int index) const;

  Rect toDIPOn(int index, const Rect& px) const;
  Rect toPixelsOn(int index, const Rect& dip) const;
  // Bounds and work area of a valid index, in DIP.
  std::pair<Rect, Rect> displayDIPs(int index) const;
  // The display a pixel rectangle belongs to, or -1 without displays.
  int pixelDisplay(const Rect& px) const;
  Rect rectToDIP(const Rect& px) const;
  // The pixel rectangle and the index of its display (-1: none).
  std::pair<Rect, int> rectToPixels(const Rect& dip) const;
  // A cursor position: offsets round down, not to the nearest.
  Point pointToDIP(std::int64_t x, std::int64_t y) const;
  // The DPI of an index, the base for none.
  int dpiAt(int index) const { return origin(index).dpi; }
};

}  // namespace zemi::windows::pure
