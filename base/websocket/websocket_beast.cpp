// The linux build's WebSocket client: Boost.Beast over Asio, OpenSSL for wss.
//
// Each connection runs its own Asio loop on one thread; the blocking calls of
// Conn post their work to that loop and wait for it, so Beast only ever sees
// one thread and one read may be pending while a write goes on.

#include "base/websocket/websocket.h"
#include "base/websocket/websocket_internal.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace base::websocket {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr int64_t kDefaultReadLimit = 32 << 20;

// Turns a failed operation into an Error of the right kind.
Error ToError(const error_code& ec, std::string_view what, bool closed_by_us, bool timed_out) {
  if (timed_out) return Error(fmt::format("websocket: {}: i/o timeout", what), ErrorKind::Timeout);
  if (closed_by_us) return Error(fmt::format("websocket: {}: use of closed connection", what), ErrorKind::Closed);
  if (ec == ws::error::message_too_big || ec == ws::error::buffer_overflow) {
    return Error(fmt::format("websocket: {}: read limit exceeded", what), ErrorKind::Invalid);
  }
  if (ec == ws::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset ||
      ec == asio::error::broken_pipe || ec == asio::ssl::error::stream_truncated || ec == beast::http::error::end_of_stream) {
    return Error(fmt::format("websocket: {}: {}", what, ec.message()), ErrorKind::Closed, ec.value());
  }
  return Error(fmt::format("websocket: {}: {}", what, ec.message()), ErrorKind::None, ec.value());
}

bool IsIPAddress(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

template <typename Stream>
class BeastConn final : public Conn {
 public:
  // Plain connections.
  BeastConn()
      : guard_(asio::make_work_guard(ioc_)), ws_(ioc_), timer_(ioc_), resolver_(ioc_) { StartThread(); }
  // TLS connections.
  explicit BeastConn(std::unique_ptr<asio::ssl::context> tls)
      : guard_(asio::make_work_guard(ioc_)), tls_(std::move(tls)), ws_(ioc_, *tls_), timer_(ioc_), resolver_(ioc_) {
    StartThread();
  }

  ~BeastConn() override {
    asio::post(ioc_, [this] { CloseNow(); });
    guard_.reset();
    thread_.join();
  }

  Status Open(const URL& url, const DialOptions& options) {
    on_read_waiting_ = options.on_read_waiting;
    auto done = std::make_shared<std::promise<Status>>();
    auto result = done->get_future();
    asio::post(ioc_, [this, url, options, done] { StartOpen(url, options, done); });
    // Posted after the opening, so it finds the opening under way or over.
    const internal::CancelGuard guard(options.context, [this] { asio::post(ioc_, [this] { CancelOpen(); }); });
    return result.get();
  }

  Result<Message> ReadMessage() override {
    auto done = std::make_shared<std::promise<Result<Message>>>();
    auto result = done->get_future();
    asio::post(ioc_, [this, done] {
      if (closed_) {
        done->set_value(ToError({}, "read", true, false));
        return;
      }
      ws_.read_message_max(static_cast<size_t>(read_limit_.load()));
      read_buffer_.clear();
      ws_.async_read(read_buffer_, [this, done](const error_code& ec, size_t) {
        if (ec) {
          // A failed read leaves the connection unusable: close it so that
          // pending writes end too.
          Error e = ToError(ec, "read", closed_.load(), false);
          CloseNow();
          done->set_value(std::move(e));
          return;
        }
        Message m;
        m.type = ws_.got_text() ? MessageType::Text : MessageType::Binary;
        m.data = beast::buffers_to_string(read_buffer_.data());
        read_buffer_.clear();
        done->set_value(std::move(m));
      });
      if (on_read_waiting_) on_read_waiting_();
    });
    return result.get();
  }

  void SetReadLimit(int64_t bytes) override { read_limit_ = bytes; }

  Status WriteMessage(MessageType type, std::string_view data, Duration timeout) override {
    return StartWrite(type, data, timeout).Wait();
  }

  PendingWrite StartWrite(MessageType type, std::string_view data, Duration timeout) override {
    std::shared_ptr<Write> write;
    PendingWrite pending = internal::NewWrite(type, data, timeout, write);
    asio::post(ioc_, [this, write] {
      writes_.push_back(write);
      if (writes_.size() == 1) NextWrite();
    });
    return pending;
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    asio::post(ioc_, [this] { CloseNow(); });
  }

 private:
  void StartThread() {
    thread_ = std::thread([this] { RunLoop(); });
  }

  // Runs the loop until it has no work left, as io_context::run does, but
  // looks for more work a while after a write has ended before it sleeps:
  // a stream posts its next chunk about one chunk's encoding after the last.
  void RunLoop() {
    while (!ioc_.stopped()) {
      if (ioc_.poll() > 0) continue;
      if (std::chrono::steady_clock::now() - last_write_end_ < task::kLookBeforeSleep) continue;
      ioc_.run_one();
    }
  }

  // On the loop's thread: closing the socket ends every pending operation.
  void CloseNow() {
    closed_ = true;
    error_code ignored;
    resolver_.cancel();
    timer_.cancel();
    beast::get_lowest_layer(ws_).close(ignored);
  }

  // On the loop's thread: ends an opening still under way; an open
  // connection stays.
  void CancelOpen() {
    if (!opening_ || opening_->finished) return;
    opening_->canceled = true;
    resolver_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

  // A queued write, as the loop's thread times it.
  struct Write : internal::QueuedWrite {
    std::chrono::steady_clock::time_point deadline{};  // set when the write begins; unset without a limit
    bool timed_out = false;
  };

  // The writes' time limits share one timer, which is moved only when a
  // write needs it sooner than it is set: a stream of writes re-arms it
  // about once per limit, not once per write. A firing looks at the write
  // under way and either ends it or waits for that write's own deadline.
  void WatchWrite(const Write& write) {
    if (write.deadline == std::chrono::steady_clock::time_point{}) return;
    if (watch_armed_ && watch_at_ <= write.deadline) return;
    ArmWatch(write.deadline);
  }

  void ArmWatch(std::chrono::steady_clock::time_point at) {
    watch_armed_ = true;
    watch_at_ = at;
    const uint64_t arming = ++watch_arming_;
    timer_.expires_at(at);
    timer_.async_wait([this, arming](const error_code& ec) {
      if (ec || arming != watch_arming_) return;  // moved or cancelled
      watch_armed_ = false;
      if (writes_.empty()) return;
      Write& current = *writes_.front();
      if (current.deadline == std::chrono::steady_clock::time_point{}) return;
      if (current.deadline > std::chrono::steady_clock::now()) {
        ArmWatch(current.deadline);
        return;
      }
      current.timed_out = true;
      CloseNow();
    });
  }

  // On the loop's thread: starts the first queued write.
  void NextWrite() {
    if (writes_.empty()) return;
    std::shared_ptr<Write> write = writes_.front();
    if (closed_) {
      writes_.pop_front();
      write->done.Set(ToError({}, "write", true, false));
      return NextWrite();
    }
    if (write->timeout.count() > 0) {
      write->deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(write->timeout);
      WatchWrite(*write);
    }
    ws_.binary(write->type == MessageType::Binary);
    ws_.async_write(asio::buffer(write->data.data(), write->data.size()),
                    [this, write](const error_code& ec, size_t) {
      last_write_end_ = std::chrono::steady_clock::now();
      writes_.pop_front();
      // A write whose limit ran out has closed the connection, even when
      // its last bytes went out just before that was seen: it reports the
      // time limit, not a success that a "closed" on the next write would
      // leave unexplained.
      if (ec || write->timed_out) {
        Error e = ToError(ec, "write", closed_.load() && !write->timed_out, write->timed_out);
        CloseNow();
        write->done.Set(std::move(e));
      } else {
        write->done.Set(Ok());
      }
      NextWrite();
    });
  }

  void StartOpen(const URL& url, const DialOptions& options, std::shared_ptr<std::promise<Status>> done) {
    auto op = std::make_shared<Opening>();
    opening_ = op;
    op->done = std::move(done);
    op->url = url;
    const bool ipv6 = url.host.find(':') != std::string::npos;
    op->host_header = ipv6 ? "[" + url.host + "]" : url.host;
    const bool default_port = url.port == (url.secure ? 443 : 80);
    if (!default_port) op->host_header += ":" + std::to_string(url.port);

    auto finish = [this, op](Status status) {
      if (op->finished) return;
      op->finished = true;
      timer_.cancel();
      if (!status.ok()) CloseNow();
      op->done->set_value(std::move(status));
    };
    auto fail = [this, op, finish](const error_code& ec, std::string_view what) {
      if (op->canceled) {
        finish(Error(fmt::format("websocket: {}: canceled", what), ErrorKind::Canceled));
        return;
      }
      if (op->timed_out) {
        finish(Error(fmt::format("websocket: {}: handshake time limit exceeded", what), ErrorKind::Timeout));
        return;
      }
      finish(ToError(ec, what, closed_.load(), false));
    };

    if (options.handshake_timeout.count() > 0) {
      timer_.expires_after(options.handshake_timeout);
      timer_.async_wait([this, op](const error_code& ec) {
        if (ec || op->finished) return;
        op->timed_out = true;
        resolver_.cancel();
        error_code ignored;
        beast::get_lowest_layer(ws_).close(ignored);
      });
    }

    auto headers = options.headers;
    ws_.set_option(ws::stream_base::decorator([headers](ws::request_type& req) {
      for (const auto& [name, value] : headers) req.set(name, value);
    }));
    ws_.auto_fragment(false);
    ws_.write_buffer_bytes(128 * 1024);

    if constexpr (!std::is_same_v<Stream, ws::stream<tcp::socket>>) {
      SSL* ssl = ws_.next_layer().native_handle();
      if (IsIPAddress(url.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url.host.c_str());
      } else {
        SSL_set_tlsext_host_name(ssl, url.host.c_str());
        SSL_set1_host(ssl, url.host.c_str());
      }
      ws_.next_layer().set_verify_mode(asio::ssl::verify_peer);
    }

    resolver_.async_resolve(url.host, std::to_string(url.port),
                            [this, op, fail, finish](const error_code& ec, tcp::resolver::results_type results) {
      if (ec || op->ended()) return fail(ec, "dial");
      asio::async_connect(beast::get_lowest_layer(ws_), results,
                          [this, op, fail, finish](const error_code& ec, const tcp::endpoint&) {
        if (ec || op->ended()) return fail(ec, "dial");
        error_code ignored;
        beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true), ignored);
        auto upgrade = [this, op, fail, finish] {
          ws_.async_handshake(op->response, op->host_header, op->url.target,
                              [this, op, fail, finish](const error_code& ec) {
            if (ec == ws::error::upgrade_declined) {
              return finish(Error(fmt::format("websocket: bad handshake: HTTP {}", op->response.result_int())));
            }
            if (ec || op->ended()) return fail(ec, "handshake");
            finish(Ok());
          });
        };
        if constexpr (std::is_same_v<Stream, ws::stream<tcp::socket>>) {
          upgrade();
        } else {
          ws_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                           [op, fail, upgrade](const error_code& ec) {
            if (ec || op->ended()) return fail(ec, "tls handshake");
            upgrade();
          });
        }
      });
    });
  }

  // The opening handshake, on the loop's thread.
  struct Opening {
    std::shared_ptr<std::promise<Status>> done;
    URL url;
    std::string host_header;
    ws::response_type response;
    bool timed_out = false;
    bool canceled = false;
    bool finished = false;
    bool ended() const { return timed_out || canceled; }
  };

  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::unique_ptr<asio::ssl::context> tls_;
  Stream ws_;
  asio::steady_timer timer_;  // the handshake's, then the writes' time limits
  // The loop's thread only: where the writes' timer is set, and which
  // setting of it a firing belongs to.
  bool watch_armed_ = false;
  std::chrono::steady_clock::time_point watch_at_{};
  uint64_t watch_arming_ = 0;
  tcp::resolver resolver_;
  std::shared_ptr<Opening> opening_;  // the loop's thread only
  beast::flat_buffer read_buffer_;
  std::atomic<int64_t> read_limit_{kDefaultReadLimit};
  std::function<void()> on_read_waiting_;
  std::atomic<bool> closed_{false};
  std::deque<std::shared_ptr<Write>> writes_;  // the loop's thread only; the first is being sent
  std::chrono::steady_clock::time_point last_write_end_{};  // the loop's thread only
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<Conn>> Dial(std::string_view address, const DialOptions& options) {
  Result<URL> url = ParseURL(address);
  if (!url) return url.error();
  if (!url->secure) {
    auto conn = std::make_unique<BeastConn<ws::stream<tcp::socket>>>();
    if (Status opened = conn->Open(*url, options); !opened) return opened.error();
    return std::unique_ptr<Conn>(std::move(conn));
  }
  auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  error_code ec;
  tls->set_default_verify_paths(ec);
  if (ec) return Error(fmt::format("websocket: loading the system's trusted roots: {}", ec.message()));
  if (!options.extra_root_certificates_pem.empty()) {
    tls->add_certificate_authority(asio::buffer(options.extra_root_certificates_pem), ec);
    if (ec) return Error(fmt::format("websocket: adding a trusted root: {}", ec.message()), ErrorKind::Invalid);
  }
  auto conn = std::make_unique<BeastConn<ws::stream<asio::ssl::stream<tcp::socket>>>>(std::move(tls));
  if (Status opened = conn->Open(*url, options); !opened) return opened.error();
  return std::unique_ptr<Conn>(std::move(conn));
}

}  // namespace base::websocket
