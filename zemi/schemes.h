#pragma once
// Custom URL schemes that the program serves itself. Handlers follow the
// ordinary HTTP handler model: a request and a response writer. The one
// registry, protocolModule(), maps lower-case scheme names to handlers; the
// built-in scheme "zemi" serves the application's front-end files when no
// handler is registered for it. A window's page requests reach a handler
// through the window handler's SchemeRequest, on a task of its own; the
// writer streams the response back to the page through the platform's
// responder in order (Respond, the writes, Finish).
//
// Thread rule: the registry may be read and written from any thread; a
// handler runs on its own background task, concurrently with others and
// with the UI thread, and must guard its own state.

#include "base/httpserver/httpserver.h"
#include "base/result.h"
#include "base/task/task.h"
#include "zemi/internal/platform/records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zemi {

class Page;
class Window;

// Header fields; names compare without regard to ASCII case.
using HTTPHeader = base::httpserver::Headers;

// One request to a scheme handler.
struct HTTPRequest {
  // Ends when the page abandons the request or its window closes.
  base::task::Context Context = base::task::Context::Background();
  // The calling window (for a hosted web view, its host window) and its
  // page; empty for a download, whose context never ends.
  std::weak_ptr<zemi::Window> Caller;
  zemi::Page* Page = nullptr;
  std::string Method;      // "GET", ...
  std::string URL;         // the address as the page asked for it
  HTTPHeader Header;
  // The request body; never null (an empty body reads 0 bytes at once).
  std::shared_ptr<platform::BodyReader> Body;
  std::string RequestURI;  // the URL's path and query
  std::string RemoteAddr;  // "zemi:" and the window's id
  int64_t ContentLength = -1;  // -1: unknown
};

// The result of one body write: the bytes consumed and the first error.
struct WriteResult {
  size_t Written = 0;
  base::Status Err;
};

// What a handler answers through. Not safe for use by several threads at once.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // The response header; changes after the header was sent do not reach
  // the page.
  virtual HTTPHeader& Header() = 0;
  // Records the status the first time; later calls are ignored.
  virtual void WriteHeader(int status) = 0;
  // Appends body bytes (status 200 when none was set).
  virtual WriteResult Write(std::string_view bytes) = 0;
  // Sends the header and whatever is buffered now.
  virtual void Flush() = 0;
};

using HTTPHandler = std::function<void(ResponseWriter&, const HTTPRequest&)>;

// The process's scheme registry.
class ProtocolModule {
 public:
  // Whether a handler is registered for the scheme, letter case aside.
  bool IsHandled(std::string_view scheme) const;
  // The registered scheme names (in no particular order), then "zemi" when
  // it is not registered itself.
  std::vector<std::string> schemes() const;
  // The handler of the scheme, letter case aside; empty when none.
  HTTPHandler handler(std::string_view scheme) const;
  // Registers (or, with an empty handler, removes) the scheme's handler
  // under its lower-case name. The program registers none; tests do.
  void handle(std::string_view scheme, HTTPHandler handler);

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, HTTPHandler> handlers_;
};
ProtocolModule& protocolModule();

// True for "zemi" and for every registered scheme (lower case).
bool isAppScheme(const std::string& scheme);

// A body that reads 0 bytes at once, for requests that carry none.
std::shared_ptr<platform::BodyReader> emptyRequestBody();
// The request URI of an address: its path ("/" when empty) and its query.
// Nothing when the address cannot be read or has no scheme.
std::optional<std::string> requestURIOf(std::string_view url);

// The handler that serves a request for the address's scheme: the
// registered one, else for "zemi" the front-end handler; empty when none.
HTTPHandler schemeHandlerFor(std::string_view url);

// The front-end handler of "zemi": the application's front-end files
// (frontend.cpp).
HTTPHandler frontendHandler();

}  // namespace zemi
