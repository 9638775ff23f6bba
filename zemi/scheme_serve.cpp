#include "zemi/scheme_serve.h"

#include "zemi/internal/schemehost/schemehost.h"
#include "zemi/panic.h"
#include "zemi/scheme_writer.h"
#include "zemi/window.h"

#include <algorithm>
#include <limits>

namespace zemi {

namespace {

// An HTTP method is a token (RFC 9110): visible characters other than
// separators.
bool validMethod(std::string_view method) {
  static const std::string_view extra = "!#$%&'*+-.^_`|~";
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

// The handler's view of the platform's request; nothing when its method or
// address cannot be read.
std::optional<HTTPRequest> buildRequest(const std::shared_ptr<Window>& w,
                                        const platform::SchemeRequest& req) {
  HTTPRequest r;
  r.Method = req.Method.empty() ? "GET" : req.Method;
  if (!validMethod(r.Method)) return std::nullopt;
  std::optional<std::string> uri = requestURIOf(req.URL);
  if (!uri) return std::nullopt;
  r.Context = req.Context;
  r.Caller = w->host() ? w->host() : w;  // a hosted web view asks for its host
  r.Page = w->Page();
  r.URL = req.URL;
  for (const auto& [name, values] : req.Header) {
    for (const std::string& value : values) r.Header.Add(name, value);
  }
  r.Body = req.Body ? req.Body : emptyRequestBody();
  r.RequestURI = std::move(*uri);
  r.RemoteAddr = "zemi:" + std::to_string(w->ID());
  if (r.Header.Has("Content-Length"))
    r.ContentLength = plainLength(r.Header.Get("Content-Length")).value_or(-1);
  return r;
}

// Runs the handler; an exception that escapes it is logged and ends the
// response: with 500 when no status was set, else as a failure, since what
// was written so far is no complete answer.
void runHandler(const HTTPHandler& handler, schemeWriter& writer, const HTTPRequest& r) {
  try {
    handler(writer, r);
  } catch (...) {
    const base::Error err = servingPanic(r.URL);
    if (writer.statusSet()) {
      writer.fail(err);
    } else {
      writer.abandon();
    }
  }
}

}  // namespace

std::optional<int64_t> plainLength(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (n > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

bool allowCORS(const Window& w, const HTTPRequest& request, ResponseWriter& writer) {
  const std::string origin = request.Header.Get("Origin");
  if (origin.empty() || origin == "null") return false;
  // A page under a loopback name is judged by its custom-scheme origin.
  if (!w.isTrusted(schemehost::AppOrigin(origin, isAppScheme))) return false;
  HTTPHeader& h = writer.Header();
  h.Set("Access-Control-Allow-Origin", origin);
  h.Set("Access-Control-Expose-Headers", "*");
  h.Add("Vary", "Origin");
  if (request.Method != "OPTIONS" || !request.Header.Has("Access-Control-Request-Method")) return false;
  h.Set("Access-Control-Allow-Methods", request.Header.Get("Access-Control-Request-Method"));
  if (request.Header.Has("Access-Control-Request-Headers")) {
    h.Set("Access-Control-Allow-Headers", request.Header.Get("Access-Control-Request-Headers"));
  }
  h.Set("Access-Control-Max-Age", "600");
  return true;
}

// Writes the answer; the caller finishes it.
void answer(const std::shared_ptr<Window>& w, const HTTPHandler& handler,
            const std::shared_ptr<platform::SchemeRequest>& request, schemeWriter& writer) {
  if (!handler) {
    writer.WriteHeader(404);
    return;
  }
  std::optional<HTTPRequest> r = buildRequest(w, *request);
  if (!r) {
    writer.WriteHeader(400);
    return;
  }
  if (allowCORS(*w, *r, writer)) {
    writer.WriteHeader(204);
  } else {
    runHandler(handler, writer, *r);
  }
}

void serve(const std::shared_ptr<Window>& w, const HTTPHandler& handler,
           const std::shared_ptr<platform::SchemeRequest>& request) {
  schemeWriter writer(request);
  answer(w, handler, request, writer);
  // The request's body is let go before the answer ends, so whoever waits
  // for the end finds the request wholly done.
  if (request->Body) request->Body->Close();
  writer.finish();
}

void serveScheme(Window& w, std::shared_ptr<platform::SchemeRequest> request) {
  if (!request || !request->Responder) return;
  HTTPHandler handler = schemeHandlerFor(request->URL);
  base::task::Go([w = w.shared_from_this(), handler = std::move(handler), request = std::move(request)] {
    serve(w, handler, request);
  });
}

}  // namespace zemi
