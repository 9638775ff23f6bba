#pragma once
// The page bridge's half of a window: the scripts it installs in every
// page, the handling of the page's messages, and the notices that keep the
// page's title-bar metrics current. The window layer calls these at their
// places; the bridge gives them their bodies.

#include "zemi/internal/platform/records.h"
#include "zemi/window_scripts.h"

#include <string>

namespace zemi {

class Window;

// A message the page sent (secret first). UI thread.
void handleMessage(Window& window, const std::string& text);
// At the page's dom-ready notice, before the held messages go out: the
// title-bar, locale and active-state events. UI thread.
void domReadyEvents(Window& window);

}  // namespace zemi
