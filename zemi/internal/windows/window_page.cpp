// Page operations of a native window beyond those of its web view
// (webview_ops.cpp).
#include "zemi/internal/windows/window.h"

#include "base/log/log.h"

#include <atomic>

namespace zemi::windows {

void reportNoPageHost() {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    base::log::Line("zemi: no WebView2 Runtime host in this build: windows show no page");
  }
}

void window::SetUserScripts(const std::vector<platform::UserScript>&) {}
platform::Handle window::WebViewHandle() { return 0; }

}  // namespace zemi::windows
