#pragma once
// Placement arithmetic of native windows: where a window first appears,
// whether a saved position may be restored, how a drawn frame changes the
// system's frame sizes, and how a maximised window without a maximise box
// keeps to the work area. Pure functions over pixel rectangles; the window
// code feeds them what the system reports.

#include "zemi/internal/platform/records.h"
#include "zemi/internal/windows/pure/dipspace.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zemi::windows::pure {

using platform::Size;

// A rectangle as the system gives it: left, top, right, bottom (exclusive).
struct edges {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  std::int64_t width() const { return clamp64(static_cast<wide>(right) - left); }
  std::int64_t height() const { return clamp64(static_cast<wide>(bottom) - top); }
  bool operator==(const edges&) const = default;
};
edges edgesOf(const Rect& r);
Rect rectOf(const edges& e);

// A saved window rectangle (pixels) given the size the window wants now
// (DIP): the rectangle to create it at, keeping the saved position at the
// DPI of the display it overlapped most, when enough of it to grab lands in
// some work area; none when it would be lost off screen.
std::optional<Rect> restoreStateBounds(const Rect& saved, std::int64_t wantedWidth,
                                       std::int64_t wantedHeight,
                                       const std::vector<screenDisplay>& displays);

// The rectangle a window is created at, before its first placement: all 0
// for a flyout or a centred window, the saved pixels when restored, else
// its DIP bounds in pixels.
edges initialWindowBounds(const platform::WindowOptions& opts, const dipSpace& space);

// The top-left corner that centres a window of the outer size in a work
// area (halves toward zero, as the system centres).
Point centredIn(const edges& work, std::int64_t outerWidth, std::int64_t outerHeight);

// How a window draws its frame, for the frame sums below.
struct frameKind {
  bool drawn = false;           // frameless or hidden title bar: no system caption
  bool hiddenTitleBar = false;  // a drawn caption over the client area
  std::uint32_t build = 0;      // the system's build number
  int border = 0;               // frameBorder
};

// 1 for a resizable frameless window (not a flyout) on builds before 22000,
// which draw no visible border of their own; else 0.
int frameBorder(bool frameless, bool flyout, std::uint32_t build, bool thickFrame);

// The outer rectangle of a drawn frame, from the system's frame sum: no
// caption on top (one pixel less for a hidden title bar on 22000 and later,
// which keeps the system's top border), the border pulled in.
edges drawnOuter(const edges& before, const edges& adjusted, const frameKind& kind);

// The client rectangle of a drawn frame from the system's sizing borders
// (the proposed window rectangle had top `top`).
edges drawnClient(std::int64_t top, const edges& computed, const frameKind& kind);

// Where to move a window so its client area measures content width ×
// height (and, given an origin, starts there): none when it already does.
std::optional<edges> fitContent(const edges& window, const Size& client, const Point& clientOrigin,
                                std::int64_t outerWidth, std::int64_t outerHeight,
                                std::int64_t contentWidth, std::int64_t contentHeight,
                                const std::optional<Point>& origin);

// Tracking limits in pixels at `dpi` from DIP limits (0 or less: none).
struct trackLimits {
  std::optional<Point> min;
  std::optional<std::int64_t> maxWidth, maxHeight;
};
trackLimits trackLimitsAt(int dpi, std::int64_t minWidth, std::int64_t minHeight,
                          std::int64_t maxWidth, std::int64_t maxHeight);

// A maximised window without a maximise box fills the work area, not the
// whole monitor: the proposed rectangle (x, y, width, height) moved onto the
// work area with the same overhang, or none when it stays.
std::optional<Rect> maximizedInWorkArea(const Rect& proposed, const edges& monitor, const edges& work);

// The same after the fact: the window rectangle that puts its visible frame
// on the work area, or none when it already is there. A frame whose left
// is not below its right is not known, and the window rectangle stands in.
std::optional<Rect> fittedToWorkArea(const edges& window, const edges& frame, const edges& monitor,
                                     const edges& work);

// Window state as size messages report it, and what the handler hears
// when it changes.
enum class windowState : int { normal = 0, minimized = 1, maximized = 2 };
enum class stateEvent { restored, unmaximized, minimized, maximized };
struct stateChange {
  windowState state;
  std::vector<stateEvent> events;  // in the order to report
};
// sizeType: 0 restored, 1 minimised, 2 maximised; other types change nothing.
stateChange sizedState(windowState state, std::uint64_t sizeType);

}  // namespace zemi::windows::pure
