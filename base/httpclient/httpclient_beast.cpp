/*
 * Carries out one HTTP/1.1 exchange as a coroutine on an io_context that lives for a single call.
 * Do checks the request, sets up a TLS context for https and spawns Dial, which resolves, connects
 * and, when there is a context, does the handshake. Talk then writes the request and reads the
 * answer over either kind of stream. Dial and Talk leave their outcome in a shared Exchange and
 * update its stage before each network step, so a time-out can say where things stood. Everything
 * runs on the calling thread, inside Do's run of the io_context, so the shared state needs no
 * lock.
 */
#include "base/ascii/ascii.h"
#include "base/httpclient/httpclient.h"
#include "base/httpclient/httpclient_internal.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

#include <exception>
#include <optional>

namespace base::httpclient {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using internal::Fail;

// With this token an operation hands back its error code as the first element of a tuple instead
// of throwing, so each failure is worded where it happens. Exceptions are left for the unexpected
// and end up in Do's completion handler.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// One exchange in flight. The coroutine fills `result`; `stage` names what it
// is doing, for the time-out's text.
struct Exchange {
  Exchange(const Request& r, const URL& u, ssl::context* t) : request(r), url(u), tls(t) {}
  // The request, the address and the TLS context are borrowed from Do and must outlive the
  // coroutine. A null tls means plain http.
  const Request& request;
  const URL& url;
  ssl::context* tls;
  std::string stage = "starting";
  std::optional<Result<Response>> result;
};

Error NetError(const Exchange& x, std::string_view what, const boost::system::error_code& ec) {
  return Fail(x.request, fmt::format("{}: {}", what, ec.message()), ErrorKind::None, ec.value());
}

// The stream must already be connected and, for https, past its handshake. Being a template, the
// same code serves the plain and the TLS stream; Dial owns the stream and closes it by letting it
// go out of scope.
template <typename Stream>
asio::awaitable<void> Talk(Exchange& x, Stream& stream) {
  http::request<http::string_body> req;
  req.method_string(x.request.method);
  req.target(x.url.target);
  req.version(11);
  req.set(http::field::host, x.url.HostHeader());
  const std::string& m = x.request.method;
  // These three methods announce a length even for an empty body, so a bare POST sends
  // "Content-Length: 0" while a bare GET sends none.
  if (!x.request.body.empty() || m == "POST" || m == "PUT" || m == "PATCH") {
    req.content_length(x.request.body.size());
  }
  for (const auto& [name, value] : x.request.headers) {
    // set replaces the Host put in above, where a second one would make the request malformed.
    // insert keeps earlier fields of the same name, so repeated headers all go out.
    if (ascii::EqualFold(name, "Host")) {
      req.set(http::field::host, value);
    } else {
      req.insert(name, value);
    }
  }
  req.body() = x.request.body;

  x.stage = "sending the request";
  auto [write_ec, written] = co_await http::async_write(stream, req, kNoThrow);
  (void)written;
  if (write_ec) {
    x.result = NetError(x, "write", write_ec);
    co_return;
  }

  x.stage = "reading the answer";
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // The parser applies the limit while it reads, so an oversized answer is given up without being
  // held in full.
  parser.body_limit(x.request.max_body_bytes);
  parser.header_limit(64 * 1024);
  // An answer to HEAD may announce a length but carries no body; without this the parser would
  // wait for bytes that never come.
  if (m == "HEAD") parser.skip(true);
  auto [read_ec, read] = co_await http::async_read(stream, buffer, parser, kNoThrow);
  (void)read;
  if (read_ec == http::error::body_limit) {
    x.result = internal::TooLarge(x.request);
    co_return;
  }
  // Covers a close before the first byte of an answer, which gets its own error kind. A close
  // halfway through the headers falls to the read error below.
  if (read_ec == http::error::end_of_stream || (read_ec == asio::error::eof && !parser.got_some())) {
    x.result = Fail(x.request, "the server closed the connection without answering", ErrorKind::Closed);
    co_return;
  }
  if (read_ec) {
    x.result = NetError(x, "read", read_ec);
    co_return;
  }
  http::response<http::string_body> msg = parser.release();
  Response response;
  response.status = static_cast<int>(msg.result_int());
  for (const auto& field : msg) {
    // name_string gives the name as received, also for fields Beast has no constant for. Repeated
    // fields stay separate entries.
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  response.body = std::move(msg.body());
  x.result = std::move(response);
}

asio::awaitable<void> Dial(Exchange& x) {
  auto executor = co_await asio::this_coro::executor;
  const std::string address = fmt::format("{}:{}", x.url.host, x.url.port);

  x.stage = "looking up the host";
  tcp::resolver resolver(executor);
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(x.url.host, std::to_string(x.url.port), kNoThrow);
  if (resolve_ec) {
    x.result = NetError(x, fmt::format("dial tcp: lookup {}", x.url.host), resolve_ec);
    co_return;
  }

  x.stage = "connecting";
  beast::tcp_stream tcp(executor);
  // The endpoints are tried in turn, so an error here means that none of them accepted.
  auto [connect_ec, endpoint] = co_await tcp.async_connect(endpoints, kNoThrow);
  (void)endpoint;
  if (connect_ec) {
    x.result = NetError(x, fmt::format("dial tcp {}", address), connect_ec);
    co_return;
  }
  if (!x.tls) {
    co_await Talk(x, tcp);
    co_return;
  }

  beast::ssl_stream<beast::tcp_stream> stream(std::move(tcp), *x.tls);
  SSL* ssl = stream.native_handle();
  // The error code serves as a test, not a failure: it is set when the host is a name rather than
  // an IP literal. Either way the expected identity must be set before the handshake, since peer
  // verification alone would accept a trusted certificate issued to some other host.
  boost::system::error_code not_ip;
  asio::ip::make_address(x.url.host, not_ip);
  if (not_ip) {
    // A name: sent for SNI and checked against the certificate.
    SSL_set_tlsext_host_name(ssl, x.url.host.c_str());
    SSL_set1_host(ssl, x.url.host.c_str());
  } else {
    // SNI carries names only, so an IP literal is not sent, just matched against the certificate's
    // address entries.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), x.url.host.c_str());
  }
  x.stage = "TLS handshake";
  auto [handshake_ec] = co_await stream.async_handshake(ssl::stream_base::client, kNoThrow);
  if (handshake_ec) {
    // The verify result tells a refused certificate from other handshake failures, such as a reset
    // connection.
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
      x.result = Fail(x.request, fmt::format("tls: the server's certificate is not trusted: {}",
                                             X509_verify_cert_error_string(verify)));
    } else {
      x.result = NetError(x, "tls: handshake", handshake_ec);
    }
    co_return;
  }
  co_await Talk(x, stream);
}

}  // namespace

Result<Response> Do(const Request& request) {
  Result<URL> url = internal::Prepare(request);
  if (!url) return url.error();

  std::optional<ssl::context> tls;
  // Declared ahead of the exchange and the io_context, so it is destroyed after the coroutine that
  // uses it.
  if (url->secure) {
    tls.emplace(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
    boost::system::error_code ec;
    tls->set_default_verify_paths(ec);  // no system roots still leaves the extra ones
    if (!request.extra_root_certificates_pem.empty()) {
      // This call overwrites ec, so the test below concerns the extra certificates alone.
      tls->add_certificate_authority(asio::buffer(request.extra_root_certificates_pem), ec);
      if (ec) return Fail(request, fmt::format("tls: extra root certificates: {}", ec.message()), ErrorKind::Invalid);
    }
    tls->set_verify_mode(ssl::verify_peer);
  }

  Exchange x(request, *url, tls ? &*tls : nullptr);
  // Set by the completion handler, this tells a finished exchange from a run that stopped because
  // time was up.
  bool finished = false;
  // Declared last, so it goes first: leaving with the exchange unfinished
  // destroys the suspended coroutine and closes its connection. (A name
  // lookup still running is waited for there; the system offers no way to
  // abandon one.)
  asio::io_context io;
  asio::co_spawn(io, Dial(x), [&](std::exception_ptr e) {
    finished = true;
    if (!e) return;
    // An exception_ptr can be looked into only by rethrowing it; catching it here turns it into an
    // ordinary error for the caller.
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      x.result = Fail(request, fmt::format("internal error: {}", ex.what()));
    } catch (...) {
      x.result = Fail(request, "internal error");
    }
  });
  // A single run covers every stage, so the limit is one budget for them all, not one for each. It
  // returns early once the exchange is done. A negative timeout, like zero, means no limit.
  if (request.timeout.count() > 0) {
    io.run_for(request.timeout);
  } else {
    io.run();
  }
  if (!finished) return internal::TimedOut(request, x.stage);
  if (!x.result) return Fail(request, "internal error: the exchange ended without an outcome");
  return std::move(*x.result);
}

}  // namespace base::httpclient
