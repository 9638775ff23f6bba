#pragma once
// The chrome of windows whose page draws its own title bar: the caption
// buttons (minimize, maximize or restore, close) in a small layered child
// window in the top-right corner, drawn with the system's glyphs and
// hit-testing as the system's own buttons so that the system offers its
// snap layouts over maximize; and the invisible strip along the top edge
// that hit-tests as the window's top border, so such a window still
// resizes from the top.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/records.h"
#include "zemi/internal/platform/surface.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/bitmap.h"

#include "zemi/internal/windows/pure/captions.h"
#include "zemi/internal/windows/sys.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zemi::windows {

class Backend;
struct window;

// The glyph font of caption buttons at a DPI (cached on the backend).
Backend::captionFont captionFace(Backend& b, int dpi);

// The resize border's thickness at `dpi`, in pixels.
int resizeBorder(int dpi);

struct compositor;

struct captionBar {
  explicit captionBar(window& owner);
  ~captionBar();

  window& w;
  HWND buttons = nullptr;                  // the child window holding the buttons
  std::vector<pure::captionButton> shown;  // left to right
  int hot = -1, pressed = -1;              // indexes into `shown`; -1 for none
  bool tracking = false;                   // a leave notification is asked for
  bool active = true;                      // paint as an active window
  // The buttons' presenter when the window has no redirection bitmap; made
  // on the first paint.
  std::unique_ptr<compositor> comp;

  // ---- the snap overlay over the maximize button a surface draws itself
  HWND snap = nullptr;       // the overlay window, null for none
  platform::RectF snapRect;  // that button in DIP
  bool snapTrack = false, snapPressed = false;
  // SetMaximizeButton of the window's surface: the button's rectangle in DIP.
  void setMaximizeButton(const platform::RectF& r);
  void layoutSnap(int dpi);

  // Drops the bar's windows from the backend's tables (the system destroys
  // them with their parent) and frees its compositor.
  void forget();
  // Places the buttons in the window's top-right corner and paints them.
  void layout();
  void paint();
  // Shows painted pixels: layered, or through the compositor.
  void present(bitmap& pixels, HDC screen, int width, int rows);
  // The hovered button; repaints only when it changes.
  void setHot(int index);
  void activate(bool on);
  // The buttons window's messages; handled says whether it answered.
  LRESULT message(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);

  // Pixel sizes at the window's DPI.
  std::int64_t buttonWidth() const;
  std::int64_t barHeight() const;

 private:
  // The index of the button under a screen point (lParam), -1 for none.
  int indexAt(LPARAM lParam) const;
  // The enabled button under the point, -1 for none.
  int enabledAt(LPARAM lParam) const;
  bool enabled(int index) const;
  void click(int index);
  void glyphs(const bitmap& mask, int dpi);
  LRESULT snapMessage(UINT msg, LPARAM lParam, bool& handled);
  // Hands a pointer event at a screen point to the window's surface.
  void toContent(platform::SurfaceEventKind kind, POINT screen);
};

// Whether the cursor is over the window itself.
bool cursorOver(HWND hwnd);

// A new bar for a window with a hidden title bar; none (logged) when the
// system makes no window for it.
std::shared_ptr<captionBar> newCaptionBar(window& w);

}  // namespace zemi::windows
