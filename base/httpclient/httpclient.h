#pragma once
// An HTTP/1.1 client for "http://" and "https://" addresses: one request, one
// connection, one answer.
//
// An answer of any status is a success of the call; the caller reads the
// status. Errors are for the transport alone (the address, the connection,
// TLS, the time limit, a malformed answer), with texts that say what failed.
// No redirect is ever followed: a 3xx answer comes back as it is, so headers
// such as a bearer token never travel to another address.
//
// The linux build speaks through Boost.Beast, with OpenSSL for "https" (the
// system's trusted roots, SNI, host-name verification). The windows build uses
// WinHTTP, which brings the system's TLS, proxy settings and certificate store.

#include "base/json/json.h"
#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::httpclient {

using Duration = std::chrono::nanoseconds;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in this order after the ones the client sets itself: Host (which
  // an entry here replaces) and Content-Length when there is a body (which
  // an entry here may not set, nor Transfer-Encoding).
  Headers headers;
  std::string body;
  // The whole exchange (name lookup, connect, TLS, sending, the answer and
  // its body) must end within this time, or the call fails with
  // ErrorKind::Timeout. Zero means no limit.
  Duration timeout = std::chrono::seconds(30);
  // The largest answer body accepted; a longer one fails the call with
  // ErrorKind::Invalid.
  uint64_t max_body_bytes = 64ull << 20;
  // More trusted roots for "https", in PEM, besides the system's. Only the
  // linux build honours it; WinHTTP trusts the system's store alone.
  std::string extra_root_certificates_pem;
};

struct Response {
  int status = 0;
  Headers headers;  // as received, in order
  std::string body;

  // The first value of the header `name` (any letter case), if present.
  std::optional<std::string> Header(std::string_view name) const;
};

// Sends the request and reads the whole answer. Errors: an address that is
// not http or https or cannot be parsed, a method or header that is not a
// valid token or holds a line break (ErrorKind::Invalid); "dial tcp ..." when
// the server cannot be reached; TLS failures; "timeout ..."
// (ErrorKind::Timeout). Every error text starts with the method and the
// quoted address.
Result<Response> Do(const Request& request);

// A request whose body is `body` encoded as JSON, with the header
// "Content-Type: application/json" first among its headers.
Request JSONRequest(std::string method, std::string url, const json::Value& body);

// The parts of an http or https address.
struct URL {
  bool secure = false;
  std::string host;  // without brackets for IPv6
  uint16_t port = 0;
  std::string target;  // path and query, "/" at least; no fragment
  // "host" or "host:port" as the Host header gives it (the port only when it
  // is not the scheme's own).
  std::string HostHeader() const;
};
Result<URL> ParseURL(std::string_view url);

}  // namespace base::httpclient
