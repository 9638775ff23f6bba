#pragma once
// Fitting a window to its content: the page (or a flyout's content) reports
// the size of what it shows, and the window takes that size within its
// limits and the work area of its display. A flyout is sized by its own
// placement instead of its bounds.
//
// Thread rule: the UI thread.

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zemi {

namespace surface {
struct Conn;
}  // namespace surface

class Window;

// What the content reported last, in page units.
struct reportedContent {
  double Width = 0, Height = 0, Scrollbar = 0, HorizontalScrollbar = 0;
};

// A window's fit-to-content state.
struct fitContent {
  platform::Size min, max;  // a maximum side of 0 sets no limit
  double zoom = 1;          // the page's zoom factor
  platform::Size size;      // what fitting produced last
  reportedContent content;
  bool told = false;        // the content has reported a size
  // Runs before a hidden window is first shown; none in this program.
  std::function<void(Window&)> show;
  // Runs as native content is attached, with its connection; none in this
  // program.
  std::function<void(Window&, const std::shared_ptr<surface::Conn>&)> native;

  // The window size for content of width × height (page units) with the
  // scrollbars it would show; heightLimit above 0 caps the height below the
  // maximum. Each side is the larger of 1 and ceil(min(v × zoom, 65536) −
  // 1/128), so a size a hair above a whole pixel does not grow by one. None
  // for a negative or undefined width or height.
  std::optional<platform::Size> fit(int64_t heightLimit, double width, double height, double scrollbar,
                                    double horizontalScrollbar, double zoom) const;
};

}  // namespace zemi
