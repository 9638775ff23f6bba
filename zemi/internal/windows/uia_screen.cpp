/*
 * Scales an element's device-independent bounds by window DPI over 96 and adds the client origin,
 * which stays 0,0 without a window or when ClientToScreen fails.
 */
#include "zemi/internal/windows/uia.h"

#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

uiaRect screenRect(const uiaElement& e) {
  HWND window = e.tree ? e.tree->hwnd : nullptr;
  POINT origin{0, 0};
  if (window && !sys::ClientToScreen(window, &origin)) origin = {0, 0};
  const double scale = dpiOf(window) / 96.0;
  const platform::RectF& b = e.n.Bounds;
  return {b.X * scale + origin.x, b.Y * scale + origin.y, b.W * scale, b.H * scale};
}

}  // namespace zemi::windows
