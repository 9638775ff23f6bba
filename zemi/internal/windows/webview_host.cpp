#include "zemi/internal/windows/webview_host.h"

#include "zemi/internal/windows/window.h"

namespace zemi::windows {

std::function<void(window&)> unhandledKeysHook = [](window&) {};

webViewDurations& hostDurations() {
  static webViewDurations durations;
  return durations;
}

std::uint8_t currentModifiers() { return 0; }

void window::createWebView() {}
void window::creationFailed(HRESULT) {}
void window::setUp(ICoreWebView2Controller*) {}
void window::becomeReady() {}
void window::withWebViewOr(std::function<void()>, std::function<void(const base::Error&)> fail) {
  if (fail) fail(base::Error(kErrWindowDestroyed));
}
void window::failPending(const base::Error&) {}
void window::webViewFailed(const base::Error&) {}
void window::addFilter(const std::string&) {}
void window::resizeWebView() {}
void window::addUserScripts() {}
void window::devtools(const std::string&, const std::string&, devtoolsDone done) {
  if (done) done(base::Error(kErrWindowDestroyed));
}
HRESULT window::acceleratorKeyPressed(ICoreWebView2Controller*,
                                      ICoreWebView2AcceleratorKeyPressedEventArgs*) {
  return S_OK;
}
std::optional<std::uint16_t> window::pageAccelerator(std::uint32_t, std::uint8_t) { return std::nullopt; }
void window::closeWebView() {}
void window::applyWebViewBackground() {}

}  // namespace zemi::windows
