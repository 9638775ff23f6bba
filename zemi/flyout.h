#pragma once
// Flyouts: windows anchored to a rectangle of their parent or to a tray
// icon, placed by the platform and placed again whenever their anchor, their
// size or their parent's geometry changes. A flyout or a panel closes on
// Escape.
//
// Thread rule: the UI thread.

#include "zemi/fit.h"
#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zemi {

class Window;

// A flyout to create (createWindow): where it goes and how it fits.
struct flyoutRequest {
  platform::Flyout placement;  // its Tray is filled from `tray`
  // For a flyout at a tray icon: answers the icon's native tray, or none
  // once the tray has been destroyed.
  std::function<std::shared_ptr<platform::Tray>()> tray;
  std::optional<fitContent> fit;  // the fit state that comes with the flyout
};

// Places the flyout at its anchor with its requested size.
void placeFlyout(Window& flyout);
// Places again every open flyout whose parent is `parent`.
void placeFlyouts(Window& parent);
// Records a flyout's size (each side at least 1) and places it again;
// false for a window that is no flyout.
bool setFlyoutSize(Window& window, int64_t width, int64_t height);

}  // namespace zemi
