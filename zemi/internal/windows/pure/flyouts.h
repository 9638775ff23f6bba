#pragma once
// Arithmetic of flyouts and click-through regions: where a flyout goes in
// screen pixels next to its anchor, and whether the cursor over a window
// with an input region falls through to the windows below. Pure functions;
// the window code feeds them what the system reports.

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <vector>

namespace zemi::windows::pure {

// An anchor given in DIP of the parent's client area, in screen pixels at
// the parent's DPI: each value scaled, then moved by the client origin.
platform::Rect anchorInPixels(const platform::Rect& anchor, int dpi, platform::Point clientOrigin);

// The rectangle a monitor lookup takes for an anchor: at least one pixel
// wide and high, so an empty anchor still names a place.
platform::Rect lookupRect(const platform::Rect& anchor);

// The flyout's screen rectangle: `request` placed next to `anchor` (screen
// pixels) inside `workArea`, with its size (DIP) and gap at `dpi`.
platform::Rect flyoutRect(const platform::Flyout& request, const platform::Rect& anchor,
                          const platform::Size& size, int dpi, const platform::Rect& workArea);

// A tray flyout whose icon cannot be found: centred in the work area and
// never larger than it.
platform::Rect centredFlyout(const platform::Size& size, int dpi, const platform::Rect& workArea);

// Whether a point in client pixels at `dpi` lies outside every rectangle
// of the region (DIP of the client area), so the window lets the mouse
// through. The point is divided by dpi / 96 without rounding: a rectangle
// 100 DIP wide at 144 DPI ends between pixels 149 and 150.
bool outsideRegion(const std::vector<platform::Rect>& region, std::int64_t x, std::int64_t y, int dpi);

}  // namespace zemi::windows::pure
