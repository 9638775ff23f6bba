#pragma once
// The page bridge's half of a window: the scripts it installs in every
// page, the handling of the page's messages, and the notices that keep the
// page's title-bar metrics current. The window layer calls these at their
// places; the bridge gives them their bodies.

#include "zemi/internal/platform/records.h"

#include <string>

namespace zemi {

class Window;

// The bridge script and the preferences script: the first two user scripts
// of every page, at document start, main frame only.
platform::UserScript bridgeScript(const Window& window);
platform::UserScript preferencesScript(const Window& window);
// A message the page sent (secret first). UI thread.
void handleMessage(Window& window, const std::string& text);
// At the page's dom-ready notice, before the held messages go out: the
// title-bar, locale and active-state events. UI thread.
void domReadyEvents(Window& window);
// The window's drawn-active state changed ("zemi:window-active"). UI thread.
void sendActive(Window& window, bool active);
// The title-bar geometry to a page that draws its own title bar. UI thread.
void sendTitleBar(Window& window);
// The page's zoom changed. UI thread.
void zoomChanged(Window& window);

}  // namespace zemi
