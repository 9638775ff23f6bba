#pragma once
// The monitors as the system enumerates them, in pixels, and the DIP
// desktop over them (pure/dipspace.h) that window geometry, the Screen
// service and the cursor point share. Made fresh for each question, so a
// monitor plugged in or rearranged counts at once.
//
// Thread rule: UI thread only.

#include "zemi/internal/windows/pure/dipspace.h"
#include "zemi/internal/windows/sys.h"

#include <functional>
#include <vector>

namespace zemi::windows {

// Calls fn for every monitor, in the system's order.
void enumMonitors(const std::function<void(HMONITOR)>& fn);
// Every monitor with information, its DPI its own or the system's.
std::vector<pure::screenDisplay> screenDisplays();
// The DIP desktop over screenDisplays.
pure::dipSpace screenSpace();
// The system's high-contrast setting is on.
bool highContrastOn();

}  // namespace zemi::windows
