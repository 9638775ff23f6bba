// Requests of a window's web view that the window answers itself: a
// document LoadHTML registered for an exact address is served from
// memory, so a page given as text still resolves its relative addresses
// against its base; a request for a custom scheme's served address goes to
// the framework's handler, whose answer comes back through a
// schemeResponse. Every other request goes on to the network.
#include "zemi/internal/windows/webview_events.h"

#include "base/log/log.h"
#include "base/task/task.h"
#include "zemi/internal/schemehost/open_script.h"
#include "zemi/internal/schemehost/schemehost.h"
#include "zemi/internal/schemestream/clamp_range.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/pure/webview_events.h"
#include "zemi/internal/windows/scheme_response.h"
#include "zemi/internal/windows/webview_host.h"
#include "zemi/internal/windows/window.h"

#include <algorithm>
#include <atomic>

namespace zemi::windows {

namespace {

schemehost::SchemeTest schemeTest(const window& w) {
  return [&w](const std::string& scheme) { return hasScheme(w, scheme); };
}

// The request's headers, names in canonical form, values in the order
// the web view lists them; empty when it lists none.
platform::Header requestHeaders(ICoreWebView2WebResourceRequest* request) {
  platform::Header out;
  comPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (failed(request->get_Headers(headers.put())) || !headers) return out;
  comPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (failed(headers->GetIterator(it.put())) || !it) return out;
  for (;;) {
    BOOL has = FALSE;
    if (failed(it->get_HasCurrentHeader(&has)) || !has) break;
    LPWSTR name = nullptr, value = nullptr;
    if (!failed(it->GetCurrentHeader(&name, &value))) {
      out[pure::canonicalHeaderName(takeWstr(name))].push_back(takeWstr(value));
    } else {
      takeWstr(name);
      takeWstr(value);
    }
    BOOL next = FALSE;
    if (failed(it->MoveNext(&next)) || !next) break;
  }
  return out;
}

}  // namespace

bool hasScheme(const window& w, const std::string& scheme) {
  const std::vector<std::string>& schemes = w.opts->Schemes;
  return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

std::string webURL(const window& w, const std::string& url) { return schemehost::WebURL(url, schemeTest(w)); }
std::string appURL(const window& w, const std::string& url) { return schemehost::AppURL(url, schemeTest(w)); }
std::string openScript(const window& w) { return schemehost::OpenScript(w.opts->Schemes); }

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
    return;
  }
  const std::string app = appURL(*this, url);
  if (app == url) return;  // not one of the window's schemes

  auto req = std::make_shared<platform::SchemeRequest>();
  req->Method = comText([&](LPWSTR* p) { return request->get_Method(p); });
  req->URL = app;
  req->Header = requestHeaders(request.get());
  if (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA) {
    // An open range of a media element asks for a bounded piece.
    auto range = req->Header.find("Range");
    if (range != req->Header.end() && !range->second.empty() && !range->second.front().empty()) {
      range->second.front() = schemestream::ClampRange(range->second.front(), kMediaRangeLimit);
    }
  }
  // The body is read whole now, on the UI thread that owns the web view's
  // stream: a handler that reads it later never waits for the UI thread,
  // which may itself be waiting for that handler's answer.
  comPtr<IStream> content;
  if (!failed(request->get_Content(content.put())) && content) {
    req->Body = platform::NewMemoryBody(readStream(content.get()));
  }

  ICoreWebView2Deferral* deferral = nullptr;
  if (failed(args->GetDeferral(&deferral)) || !deferral) return;
  auto [ctx, cancel] = base::task::WithCancel(base::task::Context::Background());
  req->Context = ctx;
  auto response = std::make_shared<schemeResponse>(*this, args, deferral, cancel, app,
                                                   context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  std::weak_ptr<schemeResponse> full = response;
  Backend* backend = &b;
  response->pipe = std::make_shared<schemestream::Pipe>(kSchemePipeLimit, [backend, full] {
    backend->post([full] {
      if (auto r = full.lock()) r->handover();
    });
  });
  schemes.insert(response);
  req->Responder = response;
  if (std::shared_ptr<platform::WindowHandler> framework = h) {
    framework->SchemeRequest(req);
  } else {
    response->abort(base::Error(kErrWindowDestroyed));
  }
}

void respond(window& w, ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2Deferral* deferral,
             int status, const platform::Header& header, std::string_view body) {
  respondStream(w, args, deferral, status, header, memStream(body));
}

void respondStream(window& w, ICoreWebView2WebResourceRequestedEventArgs* args,
                   ICoreWebView2Deferral* deferral, int status, const platform::Header& header,
                   IStream* body) {
  comPtr<IStream> content(body);  // the response keeps a reference of its own
  int dropped = 0;
  const std::string lines = pure::headerText(header, &dropped);
  static std::atomic<bool> droppedLogged{false};
  if (dropped > 0 && !droppedLogged.exchange(true)) {
    base::log::Line("zemi: a custom scheme response header holding a line break or NUL was left out");
  }
  comPtr<ICoreWebView2WebResourceResponse> response;
  if (w.b.env &&
      !failed(w.b.env->CreateWebResourceResponse(content.get(), status,
                                                 u16(pure::reasonPhrase(status)).c_str(), u16(lines).c_str(),
                                                 response.put())) &&
      response) {
    args->put_Response(response.get());
  }
  if (deferral) deferral->Complete();
}

}  // namespace zemi::windows
