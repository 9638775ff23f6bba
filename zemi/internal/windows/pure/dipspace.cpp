/*
 * Converts rectangles and points between physical pixels and one DIP desktop that spans displays
 * of different DPI. A conversion first chooses a display, by ranking all of them with byOverlap,
 * and then scales offsets from that display's origin by its own DPI. DIP origins come from the
 * shared base DPI instead, so `over` has to settle the DPIs and the base before anything is
 * converted. Sums and products are formed in `wide`, and positions are clamped back to 64 bits at
 * the end.
 */
#include "zemi/internal/windows/pure/dipspace.h"

#include <algorithm>

namespace zemi::windows::pure {
namespace {

// Squares saturate: a gap past 2^62 is as far as any other.
wide squaredGapSum(wide dx, wide dy) {
  // With both gaps capped, the sum is at most 2^125. gapOf never returns a negative, so no lower
  // bound is needed.
  constexpr wide kFar = static_cast<wide>(1) << 62;
  dx = std::min(dx, kFar);
  dy = std::min(dy, kFar);
  return dx * dx + dy * dy;
}

// The overlap of [a, a + al) and [b, b + bl), negative when they are apart.
wide overlapOf(wide a, wide al, wide b, wide bl) { return std::min(a + al, b + bl) - std::max(a, b); }

// The gap between them, 0 when they touch or overlap.
wide gapOf(wide a, wide al, wide b, wide bl) {
  return std::max<wide>(0, std::max(a, b) - std::min(a + al, b + bl));
}

// DPIs serve as divisors below, so 0 or less must not get through.
int sane(int dpi) { return dpi >= 1 ? dpi : kBaseDPI; }

}  // namespace

std::vector<int> byOverlap(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                           int count, const std::function<Rect(int)>& rectOf) {
  // A side of 0 could never overlap anything; counted as 1, an empty rectangle inside a display
  // still gets an area there.
  const wide w = std::max<std::int64_t>(width, 1), h = std::max<std::int64_t>(height, 1);
  struct scored {
    int index;
    wide area, distance;
  };
  std::vector<scored> all;
  all.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const Rect r = rectOf(i);
    const wide ow = overlapOf(x, w, r.X, r.Width), oh = overlapOf(y, h, r.Y, r.Height);
    // Both sides are tested before multiplying, because two negative overlaps would give a
    // positive area.
    if (ow >= 1 && oh >= 1) {
      all.push_back({i, ow * oh, 0});
    } else {
      all.push_back({i, 0, squaredGapSum(gapOf(x, w, r.X, r.Width), gapOf(y, h, r.Y, r.Height))});
    }
  }
  // Entries were added by rising index, so a stable sort leaves the lowest index first among
  // equals.
  std::stable_sort(all.begin(), all.end(), [](const scored& a, const scored& b) {
    if (a.area != b.area) return a.area > b.area;
    return a.distance < b.distance;
  });
  std::vector<int> order;
  order.reserve(all.size());
  for (const scored& s : all) order.push_back(s.index);
  return order;
}

dipSpace dipSpace::over(std::vector<screenDisplay> displays, int systemDPI) {
  dipSpace space;
  const int system = sane(systemDPI);
  space.base = system;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (displays[i].dpi < 1) displays[i].dpi = system;
    // The first display replaces the system DPI even when its own is higher: a lone 144 DPI
    // display with a system DPI of 96 gives base 144.
    if (i == 0 || displays[i].dpi < space.base) space.base = displays[i].dpi;
  }
  space.displays = std::move(displays);
  return space;
}

dipSpace::originOf dipSpace::origin(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= displays.size()) return {0, 0, 0, 0, sane(base)};
  const screenDisplay& d = displays[static_cast<std::size_t>(index)];
  const int b = sane(base);
  // The origin scales by the base, not by d.dpi: x = 1000 with base 144 gives 666.67, rounded to
  // 667.
  return {d.bounds.X, d.bounds.Y, halfUp(static_cast<wide>(d.bounds.X) * kBaseDPI, b),
          halfUp(static_cast<wide>(d.bounds.Y) * kBaseDPI, b), sane(d.dpi)};
}

Rect dipSpace::toDIPOn(int index, const Rect& px) const {
  const originOf o = origin(index);
  // At 192 DPI with pixel and DIP origin 1920, x = 2080 is 160 pixels in, so 80 DIP, giving 2000.
  return {clamp64(o.dx + static_cast<wide>(halfUp((static_cast<wide>(px.X) - o.px) * kBaseDPI, o.dpi))),
          clamp64(o.dy + static_cast<wide>(halfUp((static_cast<wide>(px.Y) - o.py) * kBaseDPI, o.dpi))),
          halfUp(static_cast<wide>(px.Width) * kBaseDPI, o.dpi),
          halfUp(static_cast<wide>(px.Height) * kBaseDPI, o.dpi)};
}

Rect dipSpace::toPixelsOn(int index, const Rect& dip) const {
  const originOf o = origin(index);
  // Mirrors toDIPOn with the same origin, but rounding keeps it from being an exact inverse: at
  // 144 DPI a width of 1 pixel becomes 1 DIP, and that becomes 2 pixels.
  return {clamp64(o.px + static_cast<wide>(halfUp((static_cast<wide>(dip.X) - o.dx) * o.dpi, kBaseDPI))),
          clamp64(o.py + static_cast<wide>(halfUp((static_cast<wide>(dip.Y) - o.dy) * o.dpi, kBaseDPI))),
          halfUp(static_cast<wide>(dip.Width) * o.dpi, kBaseDPI),
          halfUp(static_cast<wide>(dip.Height) * o.dpi, kBaseDPI)};
}

std::pair<Rect, Rect> dipSpace::displayDIPs(int index) const {
  // `at` throws for an index outside the list; a negative one turns into a huge unsigned value and
  // throws too.
  const screenDisplay& d = displays.at(static_cast<std::size_t>(index));
  return {toDIPOn(index, d.bounds), toDIPOn(index, d.work)};
}

int dipSpace::pixelDisplay(const Rect& px) const {
  if (displays.empty()) return -1;
  return byOverlap(px.X, px.Y, px.Width, px.Height, static_cast<int>(displays.size()),
                   [this](int i) { return displays[static_cast<std::size_t>(i)].bounds; })
      .front();
}

Rect dipSpace::rectToDIP(const Rect& px) const { return toDIPOn(pixelDisplay(px), px); }

std::pair<Rect, int> dipSpace::rectToPixels(const Rect& dip) const {
  if (displays.empty()) return {toPixelsOn(-1, dip), -1};
  const std::vector<int> candidates =
      byOverlap(dip.X, dip.Y, dip.Width, dip.Height, static_cast<int>(displays.size()),
                [this](int i) { return displayDIPs(i).first; });
  // The best display in DIP may not be the best in pixels, so a candidate counts only if its
  // result maps back to it. Take A, 2000 × 4000 pixels at 192 DPI, and B, 1000 × 1000 at x = 2000
  // and 96 DPI. DIP rectangle {950, 500, 1200, 1000} overlaps B more, but converted there it lies
  // mostly on A; converted on A it stays on A, so A wins.
  for (int candidate : candidates) {
    const Rect px = toPixelsOn(candidate, dip);
    if (pixelDisplay(px) == candidate) return {px, candidate};
  }
  // No candidate agreed with itself, so the largest DIP overlap decides.
  return {toPixelsOn(candidates.front(), dip), candidates.front()};
}

Point dipSpace::pointToDIP(std::int64_t x, std::int64_t y) const {
  // A point is looked up as a 1 × 1 rectangle, the pixel it covers.
  const originOf o = origin(pixelDisplay({x, y, 1, 1}));
  // Rounding down keeps the last pixel inside its display: offset 3839 at 192 DPI is 1919.5, and
  // rounding up would give 1920, one past a 1920 DIP width.
  return {clamp64(o.dx + static_cast<wide>(roundDown((static_cast<wide>(x) - o.px) * kBaseDPI, o.dpi))),
          clamp64(o.dy + static_cast<wide>(roundDown((static_cast<wide>(y) - o.py) * kBaseDPI, o.dpi)))};
}

}  // namespace zemi::windows::pure
