// The keys a hosted page leaves: a script in an isolated world of every
// document reports them through a DevTools binding, and they reach the
// host's content as surface key events.
#include "base/json/json.h"
#include "base/log/log.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/pure/webview_embedded.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/webview_listen.h"
#include "zemi/internal/windows/window.h"

#include <string_view>

namespace zemi::windows {

namespace embedded {
std::string_view KeysScript();
}  // namespace embedded

void window::forwardUnhandledKeys() {
  if (!webview) return;
  const std::string script = base::json::Encode(base::json::Value{
      {"worldName", std::string(pure::kKeysWorld)}, {"source", std::string(embedded::KeysScript())}});
  ICoreWebView2DevToolsProtocolEventReceiver* receiver = nullptr;
  const HRESULT hr = webview->GetDevToolsProtocolEventReceiver(L"Runtime.bindingCalled", &receiver);
  if (failed(hr) || !receiver) {
    base::log::Line(hresultError("subscribing to the keys pages leave", hr).Text());
    return;
  }
  EventRegistrationToken token{};
  listenEvent(receiver, &ICoreWebView2DevToolsProtocolEventReceiver::add_DevToolsProtocolEventReceived,
              IID_ICoreWebView2DevToolsProtocolEventReceivedEventHandler, toWindow(weak_from_this(), &window::bindingCalled),
              token);
  receiver->Release();
  const auto logged = [](base::Result<std::string> answer) {
    if (!answer.ok()) base::log::Printf("zemi: web view keys: {}", answer.error().Text());
  };
  devtools("Runtime.enable", "{}", logged);
  devtools("Page.enable", "{}", logged);
  devtools("Runtime.addBinding",
           base::json::Encode(base::json::Value{{"name", std::string(pure::kKeysBinding)},
                                                {"executionContextName", std::string(pure::kKeysWorld)}}),
           logged);
  devtools("Page.addScriptToEvaluateOnNewDocument", script, logged);
}

void window::bindingCalled(ICoreWebView2*, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
  if (!args) return;
  wchar_t* json = nullptr;
  if (failed(args->get_ParameterObjectAsJson(&json)) || !json) return;
  const std::optional<pure::keyReport> report = pure::keyReportOf(takeWstr(json));
  if (!report) return;
  std::optional<platform::SurfaceEvent> event = pure::unhandledKey(report->code, report->mods, report->repeat);
  // The runtime may still report for a page that is closed, or whose host has gone.
  const std::shared_ptr<window> h = closed ? nullptr : openHost();
  if (!event || !h) return;
  event->WebView = shared_from_this();
  h->surface->send(*event);
}

}  // namespace zemi::windows
