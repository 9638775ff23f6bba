/*
 * Turns the content size that a page or flyout reports into a window size. fit does the
 * arithmetic, and fitContentSize applies the result, to a flyout through setFlyoutSize and to
 * another window through SetContentBounds. The size fitted last decides whether anything is
 * applied: a report that gives the same size again leaves the window alone.
 */
#include "zemi/fit.h"

#include "zemi/flyout.h"
#include "zemi/process.h"
#include "zemi/window.h"
#include "zemi/window_scripts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zemi {
namespace {

constexpr double kMaxSide = 65536;
constexpr double kSlack = 1.0 / 128;

// The cap comes before the cast, so an infinite value becomes 65536 instead of overflowing.
// 300.004 at zoom 1.5 is 450.006, which the slack brings below 450, so it rounds up to 450.
int64_t pixels(double value, double zoom) {
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::min(value * zoom, kMaxSide) - kSlack)));
}

}  // namespace

std::optional<platform::Size> fitContent::fit(int64_t heightLimit, double width, double height, double scrollbar,
                                              double horizontalScrollbar, double zoom) const {
  if (!(width >= 0) || !(height >= 0)) return std::nullopt;  // NaN fails both
  if (!std::isfinite(zoom) || zoom <= 0) zoom = 1;
  const int64_t limit = heightLimit > 0 && (max.Height == 0 || heightLimit < max.Height) ? heightLimit : max.Height;

  const int64_t natural = pixels(height + (horizontalScrollbar > 0 ? horizontalScrollbar : 0), zoom);  // NaN: none
  int64_t fitted = std::max(natural, min.Height);
  // The limit is applied after the minimum and wins over it: a minimum of 100 under a limit of 80
  // gives 80.
  if (limit > 0) fitted = std::min(fitted, limit);
  // Content cut short scrolls vertically, so its scrollbar takes width.
  if (fitted < natural && scrollbar > 0) width += scrollbar;

  int64_t fittedWidth = std::max(pixels(width, zoom), min.Width);
  if (max.Width > 0) fittedWidth = std::min(fittedWidth, max.Width);
  return platform::Size{fittedWidth, fitted};
}

void fitContentSize(Window& w, double width, double height, double scrollbar, double horizontalScrollbar) {
  const std::shared_ptr<platform::Window> n = w.native();
  if (!w.fit || !n) return;
  fitContent& f = *w.fit;

  if (w.flyout) {
    const std::optional<platform::Size> fitted = f.fit(0, width, height, scrollbar, horizontalScrollbar, f.zoom);
    if (!fitted) return;
    f.content = {width, height, scrollbar, horizontalScrollbar};
    f.told = true;
    if (*fitted == f.size) return;
    f.size = *fitted;
    if (f.size != w.flyoutSize) setFlyoutSize(w, f.size.Width, f.size.Height);
    return;
  }

  const platform::Rect bounds = n->Bounds();
  const platform::Rect current = n->ContentBounds();
  const std::shared_ptr<platform::Screen> screen = backend().Screen();
  const platform::Rect area = screen ? platform::WorkAreaFor(bounds, screen->Displays()) : platform::Rect{};
  int64_t availableWidth = 0, availableHeight = 0;  // 0: no limit
  if (area.Width > 0 && area.Height > 0) {
    // The work area has to hold the frame too: an area 1920 wide, bounds of 816 and content of 800
    // leave 1904 for the content.
    availableWidth = std::max<int64_t>(1, area.Width + current.Width - bounds.Width);
    availableHeight = std::max<int64_t>(1, area.Height + current.Height - bounds.Height);
  }
  std::optional<platform::Size> fitted =
      f.fit(availableHeight, width, height, scrollbar, horizontalScrollbar, f.zoom);
  if (!fitted) return;
  // Stored before the returns below, so a zoom change can fit this report again even if it is not
  // applied now.
  f.content = {width, height, scrollbar, horizontalScrollbar};
  f.told = true;
  // Unlike a height cut inside fit, this cut adds no room for a scrollbar.
  if (availableWidth > 0) fitted->Width = std::min(fitted->Width, availableWidth);
  if (*fitted == f.size) return;
  // A maximized or full-screen window keeps its size, and fitting resumes
  // from the old fitted size once it is restored.
  if (n->IsMaximized() || n->IsFullScreen()) return;

  // After a fit of 300 × 200 and a user's width of 500, a fit of 300 × 260 gives 500 × 260.
  const platform::Size previous = std::exchange(f.size, *fitted);
  // A side that fitting left as it was keeps what the user made of it.
  const int64_t newWidth = fitted->Width == previous.Width ? current.Width : fitted->Width;
  const int64_t newHeight = fitted->Height == previous.Height ? current.Height : fitted->Height;
  if (newWidth == current.Width && newHeight == current.Height) return;
  n->SetContentBounds({current.X, current.Y, newWidth, newHeight});
}

}  // namespace zemi
