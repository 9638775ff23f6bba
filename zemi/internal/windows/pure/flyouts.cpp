/*
 * Moves flyout geometry between DIP and pixels, and leaves the placing itself to the platform
 * records. An anchor goes to screen pixels first, and flyoutRect then expects it in that form,
 * scaling only the size and gap. The region test runs the other way, from pixels to DIP in
 * floating point, so no rounding shifts an edge.
 */
#include "zemi/internal/windows/pure/flyouts.h"

#include "zemi/internal/windows/pure/arith.h"

#include <algorithm>

namespace zemi::windows::pure {

using platform::Rect;
using platform::Size;

Rect anchorInPixels(const Rect& anchor, int dpi, platform::Point clientOrigin) {
  // The origin is already in pixels, so it is added after scaling: 10 DIP at 144 DPI from origin
  // 300 is 15 + 300 = 315.
  return {clamp64(static_cast<wide>(scaleToDPI(anchor.X, dpi)) + clientOrigin.X),
          clamp64(static_cast<wide>(scaleToDPI(anchor.Y, dpi)) + clientOrigin.Y), scaleToDPI(anchor.Width, dpi),
          scaleToDPI(anchor.Height, dpi)};
}

Rect lookupRect(const Rect& anchor) {
  return {anchor.X, anchor.Y, std::max<std::int64_t>(anchor.Width, 1), std::max<std::int64_t>(anchor.Height, 1)};
}

Rect flyoutRect(const platform::Flyout& request, const Rect& anchor, const Size& size, int dpi,
                const Rect& workArea) {
  platform::Flyout inPixels = request;
  inPixels.Anchor = anchor;
  inPixels.Gap = scaleToDPI(request.Gap, dpi);
  return inPixels.Place(anchor, {scaleToDPI(size.Width, dpi), scaleToDPI(size.Height, dpi)}, workArea).Bounds;
}

Rect centredFlyout(const Size& size, int dpi, const Rect& workArea) {
  return platform::Centered({scaleToDPI(size.Width, dpi), scaleToDPI(size.Height, dpi)}, workArea);
}

bool outsideRegion(const std::vector<Rect>& region, std::int64_t x, std::int64_t y, int dpi) {
  // A DPI of 0 or less counts as 96, which also keeps the divisions below from a zero scale.
  const double scale = static_cast<double>(dpi > 0 ? dpi : kBaseDPI) / kBaseDPI;
  const double dx = static_cast<double>(x) / scale, dy = static_cast<double>(y) / scale;
  const auto contains = [&](const Rect& r) {
    const double left = static_cast<double>(r.X), top = static_cast<double>(r.Y);
    return left <= dx && dx < left + static_cast<double>(r.Width) && top <= dy &&
           dy < top + static_cast<double>(r.Height);
  };
  // An empty region contains no point, so the answer is then true everywhere.
  return std::none_of(region.begin(), region.end(), contains);
}

}  // namespace zemi::windows::pure
