#pragma once
// Drawn-active state: a window draws itself active while it, or a flyout
// opened from it (directly or through a chain of flyouts), has the focus;
// panels, windows asked to stay active, and windows whose focus is not yet
// known are always drawn active. Requests made before the queued update
// runs fold into one update, and a window hears of its state only when it
// changes. UI thread only.

#include <memory>
#include <vector>

namespace zemi {

// What the tracking reads of a window; the window type implements it.
class activeWindow {
 public:
  virtual ~activeWindow() = default;

  virtual bool hasNative() const = 0;   // the native window still exists
  virtual bool keepActive() const = 0;  // drawn active regardless of focus
  virtual bool isPanel() const = 0;
  virtual bool focusKnown() const = 0;  // reported focus once, or shown inactive
  virtual bool isFlyout() const = 0;
  virtual const activeWindow* parentWindow() const = 0;  // the window a flyout opened from
  // Tells the window's native content and its page ("zemi:window-active",
  // also to its hosted web views) the new drawn state.
  virtual void showActive(bool active) = 0;

  bool active = true;  // drawn active; a new window is
};

// The windows in list order and the focused one, copied under the window
// list's lock by the window layer.
struct windowView {
  std::vector<std::shared_ptr<activeWindow>> windows;
  std::shared_ptr<activeWindow> focused;
};

bool drawnActive(const activeWindow& window, const activeWindow* focused);
void setActive(activeWindow& window, bool active);
// Recomputes every window's drawn state.
void updateActive();
// Queues one updateActive unless one is already queued.
void requestActiveUpdate();

}  // namespace zemi
