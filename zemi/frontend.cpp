// The front-end handler of "zemi": the application's own pages and their
// files. A request names a file of the front-end source; a name without an
// extension that the source lacks is an application route, answered with
// the application's "index.html" so that the page's own router takes over.

#include "base/filepath/filepath.h"
#include "base/httpserver/httpserver.h"
#include "zemi/frontend_path.h"
#include "zemi/frontend_send.h"
#include "zemi/frontend_source.h"
#include "zemi/schemes.h"

#include <string>

namespace zemi {
namespace {

namespace fp = base::filepath;
namespace http = base::httpserver;

constexpr std::string_view kHTMLType = "text/html; charset=utf-8";

constexpr std::string_view kNoFrontend =
    "<!doctype html>\n"
    "<html><head><meta charset=\"utf-8\"><title>No frontend</title></head>\n"
    "<body><h1>No frontend</h1>\n"
    "<p>Run the app with <code>zemi dev</code>, which loads <code>devUrl</code> from zemi.config.ts, "
    "or build it with <code>zemi build</code>, which embeds <code>frontendDist</code>.</p>\n"
    "</body></html>\n";

void noFrontend(ResponseWriter& w) {
  w.Header().Set("Content-Type", kHTMLType);
  w.WriteHeader(404);
  w.Write(kNoFrontend);
}

// The request as the file server reads it; `path` decoded and absolute.
struct fileRequest {
  http::Request request;
  std::string query;  // undecoded, kept by redirects
};

// Nothing when the address cannot be read or its path has a bad escape.
std::optional<fileRequest> readRequest(const HTTPRequest& req) {
  fileRequest out;
  const std::string_view uri = req.RequestURI;
  const size_t q = uri.find('?');
  const std::string rawPath(uri.substr(0, q));
  if (q != std::string_view::npos) out.query = uri.substr(q + 1);
  base::Result<std::string> path = http::Unescape(rawPath, false);
  if (!path.ok()) return std::nullopt;
  if (!path->starts_with('/')) path->insert(0, "/");
  out.request.method = req.Method;
  out.request.target = req.RequestURI;
  out.request.path = std::move(*path);
  out.request.raw_query = out.query;
  out.request.headers = req.Header;
  return out;
}

// A redirect relative to the requested address, its query kept.
void redirect(const fileRequest& fr, http::Response& resp, std::string target) {
  if (!fr.query.empty()) target += "?" + fr.query;
  resp.headers.Set("Location", target);
  resp.status = 301;
}

// Static files: a folder by its "index.html" (never listed), with the
// redirects that keep relative addresses in a page working: a folder gets
// its trailing "/", a file loses one, ".../index.html" becomes ".../".
// `kind` is what the source holds under the name.
void serveStatic(const frontendSource& source, const fileRequest& fr, http::Response& resp,
                 const std::string& name, frontendSource::Kind kind) {
  const std::string& url = fr.request.path;
  if (url.ends_with("/index.html")) return redirect(fr, resp, "./");
  switch (kind) {
    case frontendSource::Kind::Missing:
      return source.serve(fr.request, resp, name);  // the server's own error
    case frontendSource::Kind::File:
      if (url.ends_with('/')) return redirect(fr, resp, "../" + fp::Base(name, fp::Style::Posix));
      return source.serve(fr.request, resp, name);
    case frontendSource::Kind::Folder:
      if (!url.ends_with('/')) return redirect(fr, resp, fp::Base(url, fp::Style::Posix) + "/");
      return source.serve(fr.request, resp, name == "." ? "index.html" : name + "/index.html");
  }
}

void serveRoute(const frontendSource& source, const fileRequest& fr, http::Response& resp) {
  if (source.kind("index.html") != frontendSource::Kind::File) {
    http::Error(resp, "404 page not found", 404);
    return;
  }
  resp.headers.Set("Content-Type", kHTMLType);
  source.serve(fr.request, resp, "index.html");
}

void serveFrontend(const frontendSource& source, ResponseWriter& w, const HTTPRequest& req) {
  http::Response resp;
  std::optional<fileRequest> fr = readRequest(req);
  std::optional<std::string> name = fr ? frontendPath(fr->request.path) : std::nullopt;
  if (!fr) {
    http::Error(resp, "400 Bad Request", 400);
  } else if (!name) {
    http::Error(resp, "404 page not found", 404);
  } else if (const frontendSource::Kind kind = source.kind(*name);
             kind != frontendSource::Kind::Missing || !fp::Ext(*name, fp::Style::Posix).empty()) {
    serveStatic(source, *fr, resp, *name, kind);
  } else {
    serveRoute(source, *fr, resp);
  }
  writeResponse(resp, w, req.Method == "HEAD");
}

}  // namespace

HTTPHandler frontendHandler() {
  return [](ResponseWriter& w, const HTTPRequest& req) {
    std::shared_ptr<const frontendSource> source = currentFrontendSource();
    if (!source) return noFrontend(w);
    serveFrontend(*source, w, req);
  };
}

}  // namespace zemi
