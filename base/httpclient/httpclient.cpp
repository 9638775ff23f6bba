/*
 * Checks requests and takes http and https addresses apart before any connection is made, and
 * words the errors that a failed exchange reports. Prepare looks at the method first, then at the
 * headers, and last hands the address to Parse; ParseURL is a second way into the same parser.
 * Parse gives bare reasons without the address, and each of these two callers puts the quoted
 * address in front, so it appears just once in the text. No state is kept between calls.
 */
#include "base/httpclient/httpclient.h"

#include "base/ascii/ascii.h"
#include "base/httpclient/httpclient_internal.h"
#include "base/quote.h"

#include <fmt/format.h>

#include <charconv>

namespace base::httpclient {
namespace {

// The ranges are spelled out rather than left to isalnum, whose answer depends on the locale and
// which must not be given a negative char.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  // The loop would let an empty string through, so it is refused here.
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

Error BadURL(std::string_view why) { return Error(std::string(why), ErrorKind::Invalid); }

// The address's parts; the error says only what is wrong.
Result<URL> Parse(std::string_view url);

}  // namespace

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii::EqualFold(key, name)) return value;
  }
  return std::nullopt;
}

std::string URL::HostHeader() const {
  // Parse takes the brackets off an IPv6 literal, so a colon in the host is the sign to put them
  // back: "::1" with port 8080 gives "[::1]:8080".
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port == (secure ? 443 : 80)) return h;
  return fmt::format("{}:{}", h, port);
}

Result<URL> ParseURL(std::string_view url) {
  Result<URL> parsed = Parse(url);
  if (!parsed) return Error(fmt::format("parse {}: {}", Quote(url), parsed.error().Text()), ErrorKind::Invalid);
  return parsed;
}

namespace {

Result<URL> Parse(std::string_view url) {
  // Refusing spaces and control bytes up front means no later part can carry a line break into the
  // request line or the Host header. The unsigned type matters: as a signed char, a byte from 0x80
  // up would be negative and fail the first test.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return BadURL("invalid character in the address");
  }
  URL out;
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return BadURL("missing scheme");
  std::string scheme;
  for (char c : url.substr(0, colon)) scheme += ascii::ToLower(c);
  if (scheme == "https") {
    out.secure = true;
  } else if (scheme != "http") {
    return BadURL(fmt::format("unsupported scheme {}", Quote(scheme)));
  }
  std::string_view rest = url.substr(colon + 3);
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // substr(npos) would throw std::out_of_range, so an address that ends with its authority gets an
  // empty rest instead.
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return BadURL("user information is not supported");

  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return BadURL("missing ']' in host");
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return BadURL("invalid port");
      port = after.substr(1);
    }
  } else {
    // Splitting at the last colon leaves a colon in the host when an IPv6 literal comes without
    // brackets: "::1" becomes host ":" and port "1", and is refused below.
    const size_t c = authority.rfind(':');
    out.host = std::string(authority.substr(0, c));
    if (c != std::string_view::npos) port = authority.substr(c + 1);
    if (out.host.find(':') != std::string::npos) return BadURL("invalid host");
  }
  if (out.host.empty()) return BadURL("missing host");
  out.port = out.secure ? 443 : 80;
  // An empty port, as in "host:", keeps the scheme's default. Otherwise the whole text must be
  // digits: "80x" stops from_chars early and fails the pointer test. The range test comes before
  // the cast, which would turn 70000 into 4464.
  if (!port.empty()) {
    unsigned value = 0;
    const auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) {
      return BadURL(fmt::format("invalid port {}", Quote(port)));
    }
    out.port = static_cast<uint16_t>(value);
  }

  rest = rest.substr(0, rest.find('#'));
  // Bytes outside ASCII travel percent-encoded, the same in both builds.
  static const char kHex[] = "0123456789ABCDEF";
  // A query straight after the host still needs a path, so "?q=1" becomes "/?q=1" and an empty
  // rest becomes "/".
  if (!rest.starts_with('/')) out.target = "/";
  for (unsigned char c : rest) {
    if (c >= 0x80) {
      // The byte pair C3 A9 becomes "%C3%A9". A '%' already in the address is ASCII and passes as
      // it is, so existing escapes are not encoded twice.
      out.target += '%';
      out.target += kHex[c >> 4];
      out.target += kHex[c & 15];
    } else {
      out.target += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

namespace internal {

Error Fail(const Request& request, std::string_view what, ErrorKind kind, long code) {
  return Error(fmt::format("{} {}: {}", request.method, Quote(request.url), what), kind, code);
}

Error TimedOut(const Request& request, std::string_view stage) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout).count();
  const std::string limit = ms % 1000 == 0 ? fmt::format("{}s", ms / 1000) : fmt::format("{}ms", ms);
  return Fail(request, fmt::format("timeout: the exchange took longer than {} ({})", limit, stage),
              ErrorKind::Timeout);
}

Error TooLarge(const Request& request) {
  return Fail(request, fmt::format("the answer body is longer than {} bytes", request.max_body_bytes),
              ErrorKind::Invalid);
}

Result<URL> Prepare(const Request& request) {
  if (!IsToken(request.method)) return Fail(request, "invalid method", ErrorKind::Invalid);
  for (const auto& [name, value] : request.headers) {
    if (!IsToken(name)) return Fail(request, fmt::format("invalid header name {}", Quote(name)), ErrorKind::Invalid);
    // The body's framing is the client's own business.
    if (ascii::EqualFold(name, "Content-Length") || ascii::EqualFold(name, "Transfer-Encoding")) {
      return Fail(request, fmt::format("header {} is set by the client", name), ErrorKind::Invalid);
    }
    // A line break in a value would start a header of the caller's choosing.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return Fail(request, fmt::format("invalid value for header {}", Quote(name)), ErrorKind::Invalid);
    }
  }
  // Parse rather than ParseURL, since Fail already adds the quoted address.
  Result<URL> url = Parse(request.url);
  if (!url) return Fail(request, fmt::format("invalid address: {}", url.error().Text()), ErrorKind::Invalid);
  return url;
}

}  // namespace internal
}  // namespace base::httpclient
