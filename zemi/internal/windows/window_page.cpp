// Page operations of a native window beyond those of its web view
// (webview_ops.cpp).
#include "zemi/internal/windows/window.h"

namespace zemi::windows {

platform::Handle window::WebViewHandle() { return 0; }

}  // namespace zemi::windows
