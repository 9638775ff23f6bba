// Requests of a window's web view that the window answers itself: a
// document LoadHTML registered for an exact address is served from
// memory, so a page given as text still resolves its relative addresses
// against its base. Every other request goes on to the network.
#include "zemi/internal/windows/webview_events.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/pure/webview_events.h"
#include "zemi/internal/windows/window.h"

namespace zemi::windows {

std::string webURL(const window&, const std::string& url) { return url; }
std::string appURL(const window&, const std::string& url) { return url; }

void window::resourceRequested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  comPtr<ICoreWebView2WebResourceRequest> request;
  if (failed(args->get_Request(request.put())) || !request) return;
  std::string url = comText([&](LPWSTR* p) { return request->get_Uri(p); });
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  args->get_ResourceContext(&context);
  if (contentFilter && contentFilter(args, request.get(), url, context)) return;
  auto html = htmlFor.find(url);
  if (html != htmlFor.end() && context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) {
    respond(*this, args, nullptr, 200, {{"Content-Type", {"text/html; charset=utf-8"}}}, html->second);
  }
}

void respond(window& w, ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2Deferral* deferral,
             int status, const platform::Header& header, std::string_view body) {
  respondStream(w, args, deferral, status, header, memStream(body));
}

void respondStream(window& w, ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2Deferral* deferral,
                   int status, const platform::Header& header, IStream* body) {
  comPtr<IStream> content(body);  // the response keeps a reference of its own
  comPtr<ICoreWebView2WebResourceResponse> response;
  if (w.b.env && !failed(w.b.env->CreateWebResourceResponse(content.get(), status,
                                                            u16(pure::reasonPhrase(status)).c_str(),
                                                            u16(pure::headerText(header)).c_str(), response.put())) &&
      response) {
    args->put_Response(response.get());
  }
  if (deferral) deferral->Complete();
}

}  // namespace zemi::windows
