/*
 * Computes window rectangles and state changes from plain numbers, without calling the system.
 * Positions and sizes are added in a wider integer type and clamped back to 64 bits, so extreme
 * input saturates instead of overflowing. Functions that may have nothing to change return an
 * empty optional, which tells the caller to leave the window alone. The work-area functions share
 * one idea: measure how far the window hangs over its reference rectangle, then keep that overhang
 * around the work area.
 */
#include "zemi/internal/windows/pure/placement.h"

#include <algorithm>

namespace zemi::windows::pure {
namespace {

// Length shared by two spans, each given as start and length. The floor of 0 matters because
// callers multiply two of these: without it, two negative gaps would make a positive area. For
// -700 with length 900 against -2880 with length 2880 it is 0 - (-700) = 700.
wide overlapLength(wide a, wide al, wide b, wide bl) {
  return std::max<wide>(0, std::min(a + al, b + bl) - std::max(a, b));
}

// What a system rectangle holds: 32-bit sums, computed wide and clamped.
std::int64_t sum(std::int64_t a, std::int64_t b) { return clamp64(static_cast<wide>(a) + b); }
std::int64_t diff(std::int64_t a, std::int64_t b) { return clamp64(static_cast<wide>(a) - b); }

}  // namespace

// A saturated right or bottom edge loses the original size, so going back through rectOf need not
// return the same rectangle.
edges edgesOf(const Rect& r) { return {r.X, r.Y, sum(r.X, r.Width), sum(r.Y, r.Height)}; }
Rect rectOf(const edges& e) { return {e.left, e.top, e.width(), e.height()}; }

std::optional<Rect> restoreStateBounds(const Rect& saved, std::int64_t wantedWidth,
                                       std::int64_t wantedHeight,
                                       const std::vector<screenDisplay>& displays) {
  if (saved.Width <= 0 || saved.Height <= 0 || wantedWidth <= 0 || wantedHeight <= 0) return std::nullopt;

  const screenDisplay* best = nullptr;
  wide bestArea = 0;
  for (const screenDisplay& d : displays) {
    const wide area = overlapLength(saved.X, saved.Width, d.bounds.X, d.bounds.Width) *
                      overlapLength(saved.Y, saved.Height, d.bounds.Y, d.bounds.Height);
    // Strictly greater, so the earlier display wins a tie and one without overlap is never chosen.
    if (area > bestArea) best = &d, bestArea = area;
  }
  if (!best) return std::nullopt;

  // Only the position comes from the saved rectangle. A wanted 800 × 600 DIP on a 144-DPI display
  // becomes 1200 × 900 px.
  const Rect placed{saved.X, saved.Y, scaleToDPI(wantedWidth, best->dpi), scaleToDPI(wantedHeight, best->dpi)};
  // The new size may reach other displays than the saved one did, so each work area is tried, not
  // just that of the best display.
  for (const screenDisplay& d : displays) {
    // What must stay visible is 100 × 50 DIP at the DPI of the display being tested, 150 × 75 px
    // at 144 DPI. A window smaller than that needs only its own size, or it could never qualify.
    const wide needX = scaleToDPI(std::min<std::int64_t>(wantedWidth, 100), d.dpi);
    const wide needY = scaleToDPI(std::min<std::int64_t>(wantedHeight, 50), d.dpi);
    // Both directions must be met on the same display; width on one and height on another don't
    // add up.
    if (overlapLength(placed.X, placed.Width, d.work.X, d.work.Width) >= needX &&
        overlapLength(placed.Y, placed.Height, d.work.Y, d.work.Height) >= needY) {
      return placed;
    }
  }
  return std::nullopt;
}

edges initialWindowBounds(const platform::WindowOptions& opts, const dipSpace& space) {
  // The order of these tests sets the priority: a flyout ignores saved bounds, and saved bounds
  // override centring.
  if (opts.Flyout || (opts.Center && !opts.StateBounds)) return {};
  if (opts.StateBounds) return edgesOf(*opts.StateBounds);
  return edgesOf(space.rectToPixels({opts.X, opts.Y, opts.Width, opts.Height}).first);
}

Point centredIn(const edges& work, std::int64_t outerWidth, std::int64_t outerHeight) {
  // Halving the difference before adding the work area's origin keeps rounding toward zero at
  // negative coordinates too. From -1920 to 0 with an outer width of 1000 it gives -1920 + 460 =
  // -1460.
  return {clamp64(work.left + (static_cast<wide>(work.width()) - outerWidth) / 2),
          clamp64(work.top + (static_cast<wide>(work.height()) - outerHeight) / 2)};
}

int frameBorder(bool frameless, bool flyout, std::uint32_t build, bool thickFrame) {
  return frameless && !flyout && build < 22000 && thickFrame ? 1 : 0;
}

edges drawnOuter(const edges& before, const edges& adjusted, const frameKind& kind) {
  if (!kind.drawn) return adjusted;
  edges e = adjusted;
  // Dropping the adjusted top removes the caption; the sides and bottom keep the system's sizing
  // borders.
  e.top = before.top;
  if (kind.hiddenTitleBar && kind.build >= 22000) e.top = diff(e.top, 1);
  e.left = sum(e.left, kind.border);
  e.right = diff(e.right, kind.border);
  e.bottom = diff(e.bottom, kind.border);
  return e;
}

edges drawnClient(std::int64_t top, const edges& computed, const frameKind& kind) {
  edges e = computed;
  e.top = top;
  if (kind.hiddenTitleBar && kind.build >= 22000) e.top = sum(e.top, 1);
  // The signs are opposite to drawnOuter, so the client area grows by exactly the border that the
  // outer rectangle gave up.
  if (kind.border > 0) {
    e.left = diff(e.left, kind.border);
    e.right = sum(e.right, kind.border);
    e.bottom = sum(e.bottom, kind.border);
  }
  return e;
}

std::optional<edges> fitContent(const edges& window, const Size& client, const Point& clientOrigin,
                                std::int64_t outerWidth, std::int64_t outerHeight,
                                std::int64_t contentWidth, std::int64_t contentHeight,
                                const std::optional<Point>& origin) {
  // The window moves by the distance its client origin is off, since both shift together.
  const std::int64_t dx = origin ? diff(origin->X, clientOrigin.X) : 0;
  const std::int64_t dy = origin ? diff(origin->Y, clientOrigin.Y) : 0;
  if (client.Width == contentWidth && client.Height == contentHeight && dx == 0 && dy == 0) return std::nullopt;
  const std::int64_t left = sum(window.left, dx), top = sum(window.top, dy);
  // Outer size plus the client area's shortfall. With an outer height of 639 and a client height
  // of 580 where 600 is wanted, a top of 100 gives a bottom of 100 + 639 + 20 = 759.
  return edges{left, top,
               clamp64(static_cast<wide>(left) + outerWidth + (static_cast<wide>(contentWidth) - client.Width)),
               clamp64(static_cast<wide>(top) + outerHeight + (static_cast<wide>(contentHeight) - client.Height))};
}

trackLimits trackLimitsAt(int dpi, std::int64_t minWidth, std::int64_t minHeight, std::int64_t maxWidth,
                          std::int64_t maxHeight) {
  trackLimits t;
  // Both minimums share one point, so a single positive limit sets it and the other side is scaled
  // along: 400 and 0 at 144 DPI give (600, 0). The maximums are independent.
  if (minWidth > 0 || minHeight > 0) t.min = Point{scaleToDPI(minWidth, dpi), scaleToDPI(minHeight, dpi)};
  if (maxWidth > 0) t.maxWidth = scaleToDPI(maxWidth, dpi);
  if (maxHeight > 0) t.maxHeight = scaleToDPI(maxHeight, dpi);
  return t;
}

std::optional<Rect> maximizedInWorkArea(const Rect& proposed, const edges& monitor, const edges& work) {
  if (work == monitor) return std::nullopt;
  const edges p = edgesOf(proposed);
  // A proposal that falls short of the monitor on any side does not fill it and is left as it is.
  if (!(p.left <= monitor.left && p.top <= monitor.top && p.right >= monitor.right && p.bottom >= monitor.bottom)) {
    return std::nullopt;
  }
  // The overhang is negative when the window starts left of the monitor. A proposal of -8 to 1088
  // on a monitor 1080 high, with a work area 1040 high, gives y = -8 and height 1040 + 8 + 8 =
  // 1056.
  const wide x = static_cast<wide>(work.left) + (static_cast<wide>(p.left) - monitor.left);
  const wide y = static_cast<wide>(work.top) + (static_cast<wide>(p.top) - monitor.top);
  return Rect{clamp64(x), clamp64(y),
              clamp64(static_cast<wide>(work.right) + (static_cast<wide>(p.right) - monitor.right) - x),
              clamp64(static_cast<wide>(work.bottom) + (static_cast<wide>(p.bottom) - monitor.bottom) - y)};
}

std::optional<Rect> fittedToWorkArea(const edges& window, const edges& frame, const edges& monitor,
                                     const edges& work) {
  const edges visible = frame.left < frame.right ? frame : window;
  // Once the visible frame lies on the work area there is no further move, so repeated calls
  // settle.
  if (work == monitor || visible == work) return std::nullopt;
  const wide x = static_cast<wide>(work.left) + (static_cast<wide>(window.left) - visible.left);
  const wide y = static_cast<wide>(work.top) + (static_cast<wide>(window.top) - visible.top);
  return Rect{clamp64(x), clamp64(y),
              clamp64(static_cast<wide>(work.right) + (static_cast<wide>(window.right) - visible.right) - x),
              clamp64(static_cast<wide>(work.bottom) + (static_cast<wide>(window.bottom) - visible.bottom) - y)};
}

stateChange sizedState(windowState state, std::uint64_t sizeType) {
  stateChange c{state, {}};
  switch (sizeType) {
    case 0:
      // Only the current state is known, so leaving minimised reports restored even if the window
      // was maximised before that.
      if (state == windowState::minimized) c.events.push_back(stateEvent::restored);
      if (state == windowState::maximized) c.events.push_back(stateEvent::unmaximized);
      c.state = windowState::normal;
      break;
    case 1:
      if (state != windowState::minimized) {
        c.state = windowState::minimized;
        c.events.push_back(stateEvent::minimized);
      }
      break;
    case 2:
      if (state != windowState::maximized) {
        // Going straight from minimised to maximised is two changes for the handler, and the
        // restore has to come first.
        if (state == windowState::minimized) c.events.push_back(stateEvent::restored);
        c.state = windowState::maximized;
        c.events.push_back(stateEvent::maximized);
      }
      break;
    default:
      break;
  }
  return c;
}

}  // namespace zemi::windows::pure
