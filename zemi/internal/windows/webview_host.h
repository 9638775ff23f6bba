#pragma once
// The web view host of a window: what creates its controller, retries a
// failed creation, sets the created web view up and keeps the window's
// ready queue. Page operations that arrive before the web view exists wait
// in `pending` and run in order once it is ready, or fail together when it
// never will be. The host's own operations are members of `window`
// (window.h, in its web view block); what they share with the rest of the
// backend is here.
//
// Thread rule: UI thread only. The runtime calls every completion and
// event handler on the thread that created the controller.

#include "base/error.h"
#include "zemi/internal/windows/sys.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zemi::windows {

class Backend;
struct window;

// The timer a failed creation arms on the window's handle.
inline constexpr UINT_PTR webViewRetryTimer = 2;

inline constexpr const char* kErrWindowDestroyed = "zemi: window has been destroyed";
inline constexpr const char* kErrNativeUI = "zemi: the window shows native UI, not a web page";

// The window's menu commands as the page's accelerators reach them: the
// role of a command's menu entry ("" for none) and running a command.
// Until windows carry menus, no command has a role and none runs.
extern std::function<std::string(Backend&, std::uint16_t id)> menuRoleOf;
extern std::function<void(Backend&, std::uint16_t id, window& target)> runMenuCommand;

// The page's preferred colour scheme follows the application's theme.
void applyWebViewTheme(Backend& b, window& w);

}  // namespace zemi::windows
