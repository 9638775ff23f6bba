#pragma once
// Serving a page's requests for custom schemes: the platform's request
// becomes an HTTP request for the scheme's handler, which runs on a task of
// its own and answers through a schemeWriter. Pages of other origins may
// read the answer only when the window trusts them, judged by the
// custom-scheme form of their loopback origin.
//
// Thread rule: serveScheme on the UI thread (it returns at once); the rest
// runs on the request's task.

#include "zemi/schemes.h"

#include <memory>
#include <optional>
#include <string_view>

namespace zemi {

class Window;

// Serves one request of the window's page on a new background task.
void serveScheme(Window& w, std::shared_ptr<platform::SchemeRequest> request);

// Serves the request with the handler (none: 404), on the calling task.
void serve(const std::shared_ptr<Window>& w, const HTTPHandler& handler,
           const std::shared_ptr<platform::SchemeRequest>& request);

// Adds the cross-origin headers when the window trusts the request's
// origin; true when that answers a preflight, which the handler never sees.
bool allowCORS(const Window& w, const HTTPRequest& request, ResponseWriter& writer);

// A "Content-Length" value as a plain decimal number; nothing for any
// other text (signs, blanks, too many digits).
std::optional<int64_t> plainLength(std::string_view text);

}  // namespace zemi
