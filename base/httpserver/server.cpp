// The listener and its connections on Boost.Asio and Boost.Beast.
//
// One io_context is run by a small pool of threads and every connection is
// an asynchronous chain on a strand of its own: the loopback clients (the
// page's players seeking with many small range requests, a few at a time)
// never wait for a thread of their own, Close can drop every connection
// from any thread without racing the socket's owner, and a handler that
// blocks on a slow disk holds only one of the pool's threads.

#include "base/httpserver/httpserver.h"
#include "base/log/log.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace base::httpserver {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Bytes read from a file per write; also the most buffered per connection.
constexpr size_t kChunk = 256 * 1024;

// Set on the pool's threads, so that Close from a handler does not wait for
// its own thread.
thread_local const void* tls_serving = nullptr;

std::string Sanitize(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

bool BodylessStatus(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// Splits a request target into its decoded path and raw query; false when
// the target is not a form this server takes.
bool ParseTarget(std::string_view target, std::string& path, std::string& raw_query) {
  if (target == "*") {
    path = "*";
    return true;
  }
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), target.begin(), [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
      target.remove_prefix(scheme.size());
      const size_t slash = target.find_first_of("/?");
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      if (target.front() == '?') {
        raw_query = std::string(target.substr(1));
        path = "/";
        return true;
      }
      break;
    }
  }
  if (target.empty() || target.front() != '/') return false;
  std::string_view raw_path = target;
  if (const size_t q = target.find('?'); q != std::string_view::npos) {
    raw_path = target.substr(0, q);
    raw_query = std::string(target.substr(q + 1));
  }
  Result<std::string> decoded = Unescape(raw_path, false);
  if (!decoded.ok()) return false;
  path = std::move(decoded).value();
  return true;
}

}  // namespace

class Session;

struct Server::Impl {
  explicit Impl(Options o) : options(o) { options.threads = std::max(1, options.threads); }

  Options options;

  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
  bool serving = false;
  Handler handler;
  std::optional<base::Error> serve_error;

  // Live connections, for Close. Declared before the io_context: sessions
  // still queued in it remove themselves when it is destroyed.
  std::mutex sessions_mu;
  std::list<std::weak_ptr<Session>> sessions;

  net::io_context ioc;
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> retry;
  std::chrono::milliseconds retry_delay{0};
  std::atomic<uint16_t> port{0};

  void Accept();
  void OnAccept(boost::system::error_code ec, tcp::socket socket);
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::Impl* server, tcp::socket socket) : server_(server), socket_(std::move(socket)) {}

  ~Session() {
    std::lock_guard lock(server_->sessions_mu);
    server_->sessions.erase(self_);
  }

  void Start() {
    {
      std::lock_guard lock(server_->sessions_mu);
      self_ = server_->sessions.insert(server_->sessions.end(), weak_from_this());
    }
    boost::system::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    const tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (!ec) {
      remote_ = peer.address().is_v6() ? fmt::format("[{}]:{}", peer.address().to_string(), peer.port())
                                       : fmt::format("{}:{}", peer.address().to_string(), peer.port());
    }
    Read();
  }

  // Called only while no thread runs the io_context, or on the strand.
  void Drop() {
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  tcp::socket& Socket() { return socket_; }

 private:
  void Read() {
    parser_.emplace();
    parser_->body_limit(server_->options.body_limit);
    parser_->header_limit(
        static_cast<std::uint32_t>(std::min<size_t>(server_->options.header_limit, UINT32_MAX)));
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](boost::system::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(boost::system::error_code ec) {
    if (ec == http::error::body_limit) return Refuse(413, "413 Request Entity Too Large");
    if (ec == http::error::header_limit) return Refuse(431, "431 Request Header Fields Too Large");
    if (ec) {
      // A peer that went away, or bytes that are not HTTP.
      if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return Refuse(400, "400 Bad Request");
      }
      return Drop();
    }
    http::request<http::string_body> msg = parser_->release();
    request_ = Request{};
    request_.method = std::string(msg.method_string());
    request_.target = std::string(msg.target());
    request_.version = msg.version();
    request_.remote_addr = remote_;
    for (const auto& field : msg) {
      request_.headers.Add(std::string(field.name_string()), std::string(field.value()));
    }
    request_.body = std::move(msg.body());
    keep_alive_ = msg.keep_alive();
    head_only_ = request_.method == "HEAD";

    if (!ParseTarget(request_.target, request_.path, request_.raw_query)) {
      return Refuse(400, "400 Bad Request");
    }
    request_.query = Query::Parse(request_.raw_query);
    if (request_.version >= 11 && !request_.headers.Has("Host")) {
      return Refuse(400, "400 Bad Request: missing required Host header");
    }

    response_ = Response{};
    try {
      server_->handler(request_, response_);
    } catch (const std::exception& e) {
      base::log::Printf("httpserver: panic serving {}: {}", request_.path, e.what());
      response_ = Response{};
      Error(response_, "500 Internal Server Error", 500);
    } catch (...) {
      base::log::Printf("httpserver: panic serving {}: unknown exception", request_.path);
      response_ = Response{};
      Error(response_, "500 Internal Server Error", 500);
    }
    if (response_.close) keep_alive_ = false;
    Respond();
  }

  // Answers a request that could not be read whole and closes afterwards.
  void Refuse(int status, std::string_view text) {
    response_ = Response{};
    Error(response_, text, status);
    keep_alive_ = false;
    head_only_ = false;
    Respond();
  }

  void Respond() {
    Response& r = response_;
    if (r.status < 100 || r.status > 999) r.status = 500;
    if (BodylessStatus(r.status)) {
      r.body.Clear();
      r.headers.Del("Content-Length");
    } else {
      if (!r.headers.Has("Content-Type") && !r.body.Empty()) {
        r.headers.Set("Content-Type", DetectContentType(r.body.Prefix(512)));
      }
      // The length always describes the body really sent, HEAD included.
      r.headers.Set("Content-Length", std::to_string(r.body.Size()));
    }
    if (!r.headers.Has("Date")) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      r.headers.Set("Date", FormatHTTPDate(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    }
    r.headers.Del("Connection");
    if (!keep_alive_) {
      r.headers.Set("Connection", "close");
    } else if (request_.version == 10) {
      r.headers.Set("Connection", "keep-alive");
    }

    head_.clear();
    head_ += fmt::format("HTTP/1.1 {} {}\r\n", r.status, StatusText(r.status));
    for (const auto& [name, value] : r.headers.All()) {
      head_ += Sanitize(name);
      head_ += ": ";
      head_ += Sanitize(value);
      head_ += "\r\n";
    }
    head_ += "\r\n";
    head_sent_ = false;
    segment_ = 0;
    segment_offset_ = 0;
    WriteNext();
  }

  // Writes the head, the texts and up to one chunk of file bytes per step.
  void WriteNext() {
    out_.clear();
    if (!head_sent_) {
      out_.emplace_back(net::buffer(head_));
      head_sent_ = true;
    }
    const auto& segments = response_.body.Segments();
    size_t used = 0;
    while (!head_only_ && segment_ < segments.size()) {
      const Body::Segment& seg = segments[segment_];
      if (const auto* text = std::get_if<std::string>(&seg)) {
        out_.emplace_back(net::buffer(*text));
        ++segment_;
        continue;
      }
      const Body::FileRange& range = std::get<Body::FileRange>(seg);
      if (used == kChunk) break;
      if (chunk_.empty()) chunk_.resize(kChunk);
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(range.length - segment_offset_, kChunk - used));
      size_t got = 0;
      while (got < want) {
        Result<size_t> n = range.file->ReadAt(chunk_.data() + used + got, want - got,
                                              range.offset + segment_offset_ + static_cast<int64_t>(got));
        if (!n.ok() || *n == 0) {
          // The file shrank or failed after the head promised its length:
          // the only honest answer left is to cut the connection.
          return Drop();
        }
        got += *n;
      }
      out_.emplace_back(net::buffer(chunk_.data() + used, got));
      used += got;
      segment_offset_ += static_cast<int64_t>(got);
      if (segment_offset_ == range.length) {
        ++segment_;
        segment_offset_ = 0;
      }
    }
    if (out_.empty()) return Finish();
    net::async_write(socket_, out_, [self = shared_from_this()](boost::system::error_code ec, size_t) {
      if (ec) return self->Drop();
      self->WriteNext();
    });
  }

  void Finish() {
    response_ = Response{};  // lets go of the files
    request_ = Request{};
    if (keep_alive_) return Read();
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
  }

  Server::Impl* server_;
  tcp::socket socket_;
  std::list<std::weak_ptr<Session>>::iterator self_;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
  Response response_;
  bool keep_alive_ = false;
  bool head_only_ = false;
  std::string head_;
  bool head_sent_ = false;
  size_t segment_ = 0;
  int64_t segment_offset_ = 0;
  std::vector<char> chunk_;
  std::vector<net::const_buffer> out_;
};

void Server::Impl::Accept() {
  acceptor->async_accept(net::make_strand(ioc), [this](boost::system::error_code ec, tcp::socket socket) {
    OnAccept(ec, std::move(socket));
  });
}

void Server::Impl::OnAccept(boost::system::error_code ec, tcp::socket socket) {
  if (!ec) {
    retry_delay = std::chrono::milliseconds(0);
    auto session = std::make_shared<Session>(this, std::move(socket));
    // Start on the connection's own strand.
    net::dispatch(session->Socket().get_executor(), [session] { session->Start(); });
    return Accept();
  }
  {
    std::lock_guard lock(mu);
    if (closed || ec == net::error::operation_aborted) return;
  }
  // Running out of descriptors or buffers, or a peer that gave up before
  // the accept, passes: wait a little and accept again.
  if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
      ec == net::error::connection_aborted || ec == net::error::connection_reset ||
      ec == net::error::try_again) {
    retry_delay = retry_delay.count() == 0 ? std::chrono::milliseconds(5)
                                           : std::min(retry_delay * 2, std::chrono::milliseconds(1000));
    if (!retry) retry.emplace(acceptor->get_executor());
    retry->expires_after(retry_delay);
    retry->async_wait([this](boost::system::error_code wait_ec) {
      if (!wait_ec) Accept();
    });
    return;
  }
  {
    std::lock_guard lock(mu);
    serve_error = base::Error(fmt::format("accept tcp: {}", ec.message()), ErrorKind::None, ec.value());
  }
  ioc.stop();
}

Server::Server(Options options) : impl_(std::make_shared<Impl>(options)) {}

Server::~Server() { Close(); }

Status Server::Listen(std::string_view host, uint16_t port) {
  Impl& s = *impl_;
  std::lock_guard lock(s.mu);
  if (s.closed) return base::Error("httpserver: server closed", ErrorKind::Closed);
  if (s.acceptor) return base::Error("httpserver: already listening", ErrorKind::Invalid);
  const std::string where = host.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", host, port)
                                                                     : fmt::format("{}:{}", host, port);
  boost::system::error_code ec;
  net::ip::address address = host == "localhost" ? net::ip::address(net::ip::address_v4::loopback())
                                                 : net::ip::make_address(host, ec);
  if (ec) return base::Error(fmt::format("listen tcp {}: invalid address", where), ErrorKind::Invalid);

  tcp::acceptor acceptor(net::make_strand(s.ioc));
  const tcp::endpoint endpoint(address, port);
  auto fail = [&](std::string_view step) {
    return base::Error(fmt::format("listen tcp {}: {}: {}", where, step, ec.message()), ErrorKind::None,
                       ec.value());
  };
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail("socket");
#ifndef _WIN32
  // Lets a restarted program bind while old connections linger in TIME_WAIT.
  // Windows is left out: there the option would let two listeners share
  // the port.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return fail("setsockopt");
#endif
  acceptor.bind(endpoint, ec);
  if (ec) return fail("bind");
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen");
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  if (ec) return fail("getsockname");
  s.port = bound.port();
  s.acceptor.emplace(std::move(acceptor));
  return Ok();
}

uint16_t Server::Port() const { return impl_->port; }

Status Server::Serve(Handler handler) {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    if (s.closed) return Ok();
    if (!s.acceptor) return base::Error("httpserver: Serve before Listen", ErrorKind::Invalid);
    if (s.serving || s.handler) return base::Error("httpserver: already serving", ErrorKind::Invalid);
    s.serving = true;
    s.handler = std::move(handler);
  }
  net::post(s.acceptor->get_executor(), [&s] { s.Accept(); });
  auto work = net::make_work_guard(s.ioc);

  auto run = [&s] {
    tls_serving = &s;
    for (;;) {
      try {
        s.ioc.run();
        break;
      } catch (const std::exception& e) {
        base::log::Printf("httpserver: {}", e.what());
      }
    }
    tls_serving = nullptr;
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < s.options.threads; ++i) helpers.emplace_back(run);
  run();
  for (std::thread& t : helpers) t.join();

  std::lock_guard lock(s.mu);
  s.serving = false;
  s.cv.notify_all();
  if (s.serve_error) return *s.serve_error;
  return Ok();
}

void Server::Close() {
  Impl& s = *impl_;
  {
    std::unique_lock lock(s.mu);
    const bool first = !s.closed;
    s.closed = true;
    if (first && s.acceptor) {
      net::post(s.acceptor->get_executor(), [&s] {
        boost::system::error_code ec;
        s.acceptor->close(ec);
        if (s.retry) s.retry->cancel();
      });
    }
    s.ioc.stop();
    if (tls_serving == &s) return;  // a handler closing its own server
    s.cv.wait(lock, [&s] { return !s.serving; });
  }
  // No thread runs the io_context any more: the sockets are ours to close.
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(s.sessions_mu);
    for (const std::weak_ptr<Session>& w : s.sessions) {
      if (auto session = w.lock()) live.push_back(std::move(session));
    }
  }
  for (const auto& session : live) session->Drop();
  live.clear();
  boost::system::error_code ec;
  if (s.acceptor) s.acceptor->close(ec);
}

}  // namespace base::httpserver
