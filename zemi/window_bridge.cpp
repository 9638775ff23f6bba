#include "zemi/window_bridge.h"

#include "zemi/window.h"

namespace zemi {

// Until the bridge lands a page gets empty scripts and its messages go
// unanswered; the order of the user scripts already holds.
void handleMessage(Window&, const std::string&) {}
void domReadyEvents(Window&) {}

}  // namespace zemi
