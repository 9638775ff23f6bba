/*
 * Keeps flyouts at their anchors and closes a flyout or panel on Escape. A new anchor or size is
 * stored on the Window first and then placed, because placing reads both from there.
 */
#include "zemi/flyout.h"

#include "zemi/mainloop.h"
#include "zemi/process.h"
#include "zemi/window.h"
#include "zemi/window_scripts.h"

#include <algorithm>

namespace zemi {

void placeFlyout(Window& w) {
  if (w.flyout && w.native()) w.native()->PlaceFlyout(*w.flyout, w.flyoutSize);
}

void placeFlyouts(Window& parent) {
  for (const std::shared_ptr<Window>& w : Windows()) {
    if (w->Parent().get() == &parent && w->flyout && w->native()) placeFlyout(*w);
  }
}

bool setFlyoutSize(Window& w, int64_t width, int64_t height) {
  if (!w.flyout) return false;
  // The size is kept even without a native window, when placeFlyout does nothing.
  w.flyoutSize = {std::max<int64_t>(width, 1), std::max<int64_t>(height, 1)};
  placeFlyout(w);
  return true;
}

bool Window::IsFlyout() const { return flyout.has_value(); }

void Window::SetAnchor(const Rectangle& anchor) {
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] {
    if (!self->flyout || !self->native()) return;
    self->flyout->Anchor = {anchor.X, anchor.Y, anchor.Width, anchor.Height};
    placeFlyout(*self);
  });
}

void escape(Window& w) {
  if (!w.flyout && !w.IsPanel()) return;
  // Posted, so that the page's notice or the content's key event that asked
  // for it has ended before the window closes.
  proc().loop.post([weak = w.weak_from_this()] {
    // The task holds the window weakly, so one destroyed before the task runs is simply skipped.
    if (const std::shared_ptr<Window> target = weak.lock()) (void)target->close();
  });
}

}  // namespace zemi
