/*
 * Works out whether each window is drawn active by following parent links from the window and from
 * the focus. requestActiveUpdate posts updateActive, which judges all windows against one
 * snapshot.
 */
#include "zemi/active.h"

#include "zemi/process.h"

namespace zemi {

bool drawnActive(const activeWindow& window, const activeWindow* focused) {
  if (window.keepActive()) return true;
  if (window.isFlyout()) {
    const activeWindow* parent = window.parentWindow();
    return parent ? drawnActive(*parent, focused) : true;
  }
  if (window.isPanel() || !window.focusKnown()) return true;
  // The focus may sit in a flyout opened from this window, or in a flyout
  // of such a flyout.
  for (const activeWindow* p = focused; p; p = p->parentWindow()) {
    if (p == &window) return true;
    // With focus in F2, opened from F1, opened from window W, the walk visits F2, F1, W. An
    // ordinary focused window ends it, so its own parent gains nothing.
    if (!p->isFlyout()) break;
  }
  return false;
}

void setActive(activeWindow& window, bool active) {
  if (window.active == active) return;
  window.active = active;
  window.showActive(active);
}

void updateActive() {
  process& p = proc();
  // Cleared before the work, so a request made while showActive runs queues another update.
  p.activeUpdatePending = false;
  if (!p.hook.windows) return;
  const windowView view = p.hook.windows();
  for (const std::shared_ptr<activeWindow>& w : view.windows) {
    if (w && w->hasNative()) setActive(*w, drawnActive(*w, view.focused.get()));
  }
}

void requestActiveUpdate() {
  process& p = proc();
  if (p.activeUpdatePending) return;
  p.activeUpdatePending = true;
  p.loop.post(updateActive);
}

}  // namespace zemi
