/*
 * Passes a client's actions on to the content, places elements on the screen and makes strings for
 * COM callers.
 */
#include "zemi/internal/windows/uia.h"

#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

namespace {
constexpr platform::AccessStates disabled = 0x2;
constexpr platform::AccessActions takesFocus = 0x02;
}  // namespace

HRESULT act(uiaElement& e, platform::SurfaceEvent request) {
  if (e.dead) return uiaNotAvailable;
  bool focusing = request.Action == platform::AccessActionKind::Focus && (e.n.Actions & takesFocus);
  if ((e.n.States & disabled) && !focusing) return uiaNotEnabled;
  request.Kind = platform::SurfaceEventKind::AccessAction;
  request.ID = e.n.ID;
  if (e.tree && e.tree->send) e.tree->send(request);
  return S_OK;
}

HRESULT act(uiaElement& e, platform::AccessActionKind kind, std::string text) {
  platform::SurfaceEvent request;
  request.Action = kind;
  request.Text = std::move(text);
  return act(e, std::move(request));
}

// Bounds are in units of 1/96 inch from the client area's corner. At 144 dpi the scale is 1.5, so
// X 10 in a window whose client area starts at 100 gives 115. Without a window, or when the
// conversion fails, the origin is 0, 0.
uiaRect screenRect(const uiaElement& e) {
  HWND window = e.tree ? e.tree->hwnd : nullptr;
  POINT origin{0, 0};
  if (window && !sys::ClientToScreen(window, &origin)) origin = {0, 0};
  const double scale = dpiOf(window) / 96.0;
  const platform::RectF& b = e.n.Bounds;
  return {b.X * scale + origin.x, b.Y * scale + origin.y, b.W * scale, b.H * scale};
}

// The length is passed explicitly, so embedded zeros survive; null means that memory ran out.
BSTR bstr(std::string_view s) {
  std::wstring wide = u16(s);
  return sys::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace zemi::windows
