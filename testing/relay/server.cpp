/*
 * Runs a loopback HTTP and WebSocket server in which each accepted connection owns an io_context.
 * One accept thread takes sockets and starts a thread per connection, which answers requests by
 * looking up handlers under a shared lock. Until an upgrade that thread runs the connection's loop
 * itself; afterwards a second thread pumps the loop, queues incoming messages and carries out the
 * sends that peer calls post to it. Stopping ends accepting first, then wakes each live
 * connection, then joins the threads.
 */
#include "testing/relay/server.h"

#include "base/ascii/ascii.h"
#include "base/task/task.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#ifndef _WIN32
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <sys/socket.h>
#else
#include <winsock2.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace testing::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// A header present with an empty value reads the same as a missing one.
std::string HttpRequest::Get(std::string_view name) const {
  for (const auto& [key, value] : header) {
    if (base::ascii::EqualFold(key, name)) return value;
  }
  return "";
}

base::Result<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query) {
  auto unescape = [](std::string_view in) -> base::Result<std::string> {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
      const char c = in[i];
      if (c == '+') {
        out.push_back(' ');
      } else if (c == '%') {
        auto hex = [](char h) -> int {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        // Two digits must follow the percent sign: "%4" has size 2, so 0 + 2 >= 2 fails it, while
        // "%41" has size 3 and passes.
        if (i + 2 >= in.size()) return base::Errorf("bad escape in {}", in);
        const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
        if (hi < 0 || lo < 0) return base::Errorf("bad escape in {}", in);
        // "%2B" gives hi 2 and lo 11, so 2 * 16 + 11 = 43, a plus sign that is not turned into a
        // space.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        out.push_back(c);
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  // pos may equal the size after a trailing "&": the last pair is then empty and skipped, and pos
  // moves past the end. An empty query never enters the loop.
  while (pos <= query.size() && !query.empty()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(pos, amp - pos);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      // Without "=" eq is npos, so the whole pair becomes the key and the value is empty. Only the
      // first "=" splits: "a=b=c" gives "a" and "b=c".
      auto key = unescape(pair.substr(0, eq));
      if (!key) return key.error();
      auto value = unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
      if (!value) return value.error();
      out.emplace_back(std::move(*key), std::move(*value));
    }
    pos = amp + 1;
  }
  return out;
}

namespace {

void ShutdownNative(tcp::socket& socket) {
  // Only a system call on the descriptor: safe while another thread is
  // blocked in a read on it, which it wakes.
#ifdef _WIN32
  ::shutdown(socket.native_handle(), SD_BOTH);
#else
  ::shutdown(socket.native_handle(), SHUT_RDWR);
#endif
}

// Plain TCP has nothing to negotiate; ec stays clear and Serve goes on to the first request.
void ServerHandshake(ws::stream<tcp::socket>&, error_code&) {}
#ifndef _WIN32
void ServerHandshake(ws::stream<asio::ssl::stream<tcp::socket>>& s, error_code& ec) {
  s.next_layer().handshake(asio::ssl::stream_base::server, ec);
}
#endif

bool Misbehaves(const HttpResponse& response) {
  return response.hang_up || response.stall_body || response.dribble.count() > 0;
}

// The value is compared whole, without regard to case; a list that merely contains "close" does
// not match.
bool ClosesConnection(const HttpResponse& response) {
  for (const auto& [name, value] : response.header) {
    if (beast::iequals(name, "Connection") && beast::iequals(value, "close")) return true;
  }
  return false;
}

// What every connection offers the server, whatever its stream type.
class ConnectionBase {
 public:
  virtual ~ConnectionBase() = default;
  virtual void Serve() = 0;
  virtual void Abort() = 0;
};

}  // namespace

struct Server::Impl {
  Options options;
  asio::io_context accept_ioc;
  tcp::acceptor acceptor{accept_ioc};
  std::thread accept_thread;
  uint16_t port = 0;
  std::atomic<int> accepted{0};
  std::atomic<bool> stopping{false};
#ifndef _WIN32
  // Set by Start before the first Accept, which chooses the stream type of each connection by
  // whether this is null.
  std::unique_ptr<asio::ssl::context> tls;
#endif

  // An empty `upgrade` accepts every request; an empty `serve` is how Serve recognises that no
  // route was found.
  struct WsRoute {
    UpgradeHandler upgrade;
    PeerHandler serve;
  };
  std::mutex mu;  // guards the routes and the connections
  std::map<std::string, HttpHandler> routes;
  std::map<std::string, WsRoute> ws_routes;
  // Weak, so that this list keeps no connection alive: the serving thread's closure owns it, along
  // with any Peer pointer a handler has kept.
  std::vector<std::weak_ptr<ConnectionBase>> connections;
  std::vector<std::thread> threads;

  void Accept();
};

namespace {

// Before the upgrade only the serving thread runs ioc_; after StartPump only thread_ does. Peer's
// methods therefore never touch ws_ directly but post to the loop, and share just the queue and
// the end state under mu_.
template <typename Stream>
class Connection final : public ConnectionBase, public Peer, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  template <typename... Args>
  explicit Connection(Server::Impl* server, std::unique_ptr<asio::io_context> ioc, tcp::socket socket, Args&&... args)
      : server_(server),
        ioc_(std::move(ioc)),
        guard_(asio::make_work_guard(*ioc_)),
        ws_(std::move(socket), std::forward<Args>(args)...) {}

  ~Connection() override {
    // Only an upgraded connection has a pump to stop. Closing the socket fails the pending read,
    // resetting the guard lets the loop run out of work, and the join must come before the members
    // go, since the handlers hold a bare `this`.
    if (thread_.joinable()) {
      asio::post(*ioc_, [this] { CloseSocket(); });
      guard_.reset();
      thread_.join();
    }
  }

  // The connection's own thread: HTTP requests until an upgrade or the end.
  void Serve() override {
    error_code ec;
    ServerHandshake(ws_, ec);
    if (ec) return;
    // Kept across requests, because one read may also take in the first bytes of the next request.
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      ec = OnOwnLoop([&](auto done) { http::async_read(ws_.next_layer(), buffer, req, done); });
      if (ec) break;
      HttpRequest request = Convert(req);
      if (ws::is_upgrade(req)) {
        Server::Impl::WsRoute route;
        {
          // The route is copied out under the lock and called outside it, so a handler may block
          // or add routes without holding up other connections.
          std::lock_guard<std::mutex> lock(server_->mu);
          auto it = server_->ws_routes.find(request.path);
          if (it != server_->ws_routes.end()) route = it->second;
        }
        std::optional<HttpResponse> refusal;
        if (!route.serve) {
          refusal = HttpResponse{404, {}, "not found\n"};
        } else if (route.upgrade) {
          refusal = route.upgrade(request);
        }
        if (refusal) {
          Write(*refusal, false, req.version(), ec);
          break;
        }
        // The stream is set up before the accept, so the limit holds from the first message.
        // Without automatic fragmenting, Write sends one frame and WriteFragments alone decides
        // where a message is split.
        ws_.read_message_max(server_->options.read_limit);
        ws_.auto_fragment(false);
        ws_.write_buffer_bytes(128 * 1024);
        ws_.accept(req, ec);
        if (ec) break;
        // The accept above still ran on this thread; from here on ws_ belongs to the pump thread.
        StartPump();
        route.serve(std::static_pointer_cast<Peer>(this->shared_from_this()), request);
        Close();
        // Longer than the 2 seconds Close gives the client, so its timer can end the connection
        // first. The socket is not closed here, as that is now the loop's work.
        WaitEnded(std::chrono::seconds(5));
        return;
      }
      Server::HttpHandler handler;
      {
        std::lock_guard<std::mutex> lock(server_->mu);
        auto it = server_->routes.find(request.path);
        if (it != server_->routes.end()) handler = it->second;
      }
      HttpResponse response = handler ? handler(request) : HttpResponse{404, {}, "404 page not found\n"};
      // Leaves without an answer; the shutdown and close after the loop are all the client sees.
      if (response.hang_up) break;
      // A handler that answers "Connection: close" ends the connection after
      // its answer, so no idle client connection outlives the exchange.
      const bool keep_alive = req.keep_alive() && !ClosesConnection(response) && !Misbehaves(response);
      Write(response, keep_alive, req.version(), ec);
      if (ec || !keep_alive) break;
    }
    // No pump was started on the paths that get here, so this thread is still the loop's only
    // runner and may close the socket directly.
    error_code ignored;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    CloseSocket();
  }

  void Abort() override {
    // Wakes a blocking operation on the socket (the TLS handshake). Wine
    // wakes no read with a shutdown, only with a close: the connection's
    // own loop closes the socket, which ends its read of a request too.
    {
      // Not once the loop has closed it: the number may name another
      // socket by now.
      std::lock_guard<std::mutex> lock(descriptor_mu_);
      if (!descriptor_closed_) ShutdownNative(beast::get_lowest_layer(ws_));
    }
    // With a pump running, Finish must also mark the end, to wake callers in Read or WaitEnded.
    // Before that nobody waits on a Peer, and the posted close runs when OnOwnLoop next turns the
    // loop.
    if (pumping_) {
      Drop();
    } else {
      asio::post(*ioc_, [this] { CloseSocket(); });
    }
  }

  base::Result<Frame> Read(Duration timeout) override {
    // A reader of a stream is back for the next message before it has
    // come in; looking for it a while spares the loop waking this thread.
    base::task::LookFor(std::min<Duration>(timeout, base::task::kLookBeforeSleep),
                        [&] { return queued_.load(std::memory_order_acquire) != 0; });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return !frames_.empty() || ended_; });
    // The queue is looked at before the end, so messages that came in before the connection ended
    // are still handed out. The look above is only a hint; this check under mu_ decides.
    if (!frames_.empty()) {
      Frame f = std::move(frames_.front());
      frames_.pop_front();
      queued_.fetch_sub(1, std::memory_order_relaxed);
      return f;
    }
    if (ended_) return base::Error("relay: connection ended: " + end_reason_, base::ErrorKind::Closed);
    return base::Error("relay: no message in time", base::ErrorKind::Timeout);
  }

  base::Status Write(std::string_view data, bool binary) override {
    // Held until the send completes, since the stream allows only one write at a time.
    std::lock_guard<std::mutex> one_writer(write_mu_);
    if (Ended()) return base::Error("relay: write on ended connection", base::ErrorKind::Closed);
    auto done = std::make_shared<std::promise<base::Status>>();
    auto result = done->get_future();
    // The view is captured, not the bytes: they stay valid because this call blocks until the loop
    // has answered.
    asio::post(*ioc_, [this, data, binary, done] {
      // Asked again on the loop, because the connection may have ended between the check above and
      // this handler.
      if (socket_closed_) {
        done->set_value(base::Error("relay: write on ended connection", base::ErrorKind::Closed));
        return;
      }
      ws_.binary(binary);
      ws_.async_write(asio::buffer(data.data(), data.size()), [done](const error_code& ec, size_t) {
        if (ec) {
          done->set_value(base::Error("relay: write: " + ec.message(), base::ErrorKind::Closed));
        } else {
          done->set_value(base::Ok());
        }
      });
    });
    // Must not be reached on the loop's own thread, which would then wait for itself.
    return result.get();
  }

  base::Status WriteFragments(std::vector<std::string> parts, bool binary) override {
    std::lock_guard<std::mutex> one_writer(write_mu_);
    if (Ended() || parts.empty()) return base::Error("relay: write on ended connection", base::ErrorKind::Closed);
    auto done = std::make_shared<std::promise<base::Status>>();
    auto result = done->get_future();
    // `parts` is captured by reference and lives in this frame until get() returns, after the last
    // fragment or the first error.
    asio::post(*ioc_, [this, &parts, binary, done] {
      ws_.binary(binary);
      WriteFragment(parts, 0, done);
    });
    return result.get();
  }

  // A read already under way is not cancelled, so one more message may be queued after a pause.
  // Resuming starts a read only when none is pending, as the stream allows one at a time.
  void PauseReading(bool paused) override {
    asio::post(*ioc_, [this, paused] {
      paused_ = paused;
      if (!paused_ && !read_pending_) ReadNext();
    });
  }

  void Drop() override {
    asio::post(*ioc_, [this] { Finish("dropped by the relay"); });
  }

  void Close() override {
    asio::post(*ioc_, [this] {
      if (socket_closed_ || closing_) return;
      closing_ = true;
      // Bounds the wait for a client that never answers the close frame. CloseSocket cancels the
      // timer, whose handler then gets an error and does nothing.
      close_timer_.expires_after(std::chrono::seconds(2));
      close_timer_.async_wait([this](const error_code& ec) {
        if (!ec) Finish("close timed out");
      });
      ws_.async_close(ws::close_code::normal, [this](const error_code&) {
        // The pending read sees the client's answer and ends the connection.
        if (!read_pending_) Finish("closed by the relay");
      });
    });
  }

  bool Ended() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return ended_;
  }

  // True if the connection ended in time, false if the timeout passed first.
  bool WaitEnded(Duration timeout) const override {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return ended_; });
  }

 private:
  static HttpRequest Convert(const http::request<http::string_body>& req) {
    HttpRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    // "/a?x=1" gives path "/a" and query "x=1"; without "?" q is npos and the path is the whole
    // target.
    const size_t q = r.target.find('?');
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
    for (const auto& field : req) r.header.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = req.body();
    return r;
  }

  void Write(const HttpResponse& response, bool keep_alive, unsigned version, error_code& ec) {
    http::response<http::string_body> res{static_cast<http::status>(response.status), version};
    // Inserted rather than set, so a repeated name such as Set-Cookie keeps all its values.
    for (const auto& [name, value] : response.header) res.insert(name, value);
    if (res.find(http::field::content_type) == res.end()) res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = response.body;
    res.keep_alive(keep_alive);
    // Sets Content-Length from the body, which is what makes a stalled body a broken promise to
    // the client.
    res.prepare_payload();
    // A stalled body takes precedence when a dribble is asked for too.
    if (response.stall_body) {
      ec = WriteHeadAlone(res);
    } else if (response.dribble.count() > 0) {
      ec = Dribble(res, response.dribble);
    } else {
      ec = OnOwnLoop([&](auto done) { http::async_write(ws_.next_layer(), res, done); });
    }
  }

  // Sends the head of an answer, then nothing until the client leaves.
  error_code WriteHeadAlone(http::response<http::string_body>& res) {
    http::response_serializer<http::string_body> serializer(res);
    error_code ec = OnOwnLoop([&](auto done) { http::async_write_header(ws_.next_layer(), serializer, done); });
    char byte;
    while (!ec) ec = OnOwnLoop([&](auto done) { ws_.next_layer().async_read_some(asio::buffer(&byte, 1), done); });
    return ec;
  }

  // Sends an answer a byte at a time, waiting `pause` before each.
  error_code Dribble(const http::response<http::string_body>& res, Duration pause) {
    std::ostringstream wire;
    wire << res;
    const std::string bytes = wire.str();
    asio::steady_timer timer(*ioc_);
    error_code ec;
    // A 200-byte answer with a 10 ms pause takes at least 2 seconds. A close that Abort posts runs
    // during a wait, and the next write then fails and ends the loop.
    for (size_t i = 0; i < bytes.size() && !ec; ++i) {
      timer.expires_after(pause);
      // The timer's handler gets only an error code, so it is wrapped to fit the two-argument
      // `done`.
      ec = OnOwnLoop([&](auto done) { timer.async_wait([done](const error_code& e) { done(e, 0); }); });
      if (!ec) ec = OnOwnLoop([&](auto done) { asio::async_write(ws_.next_layer(), asio::buffer(&bytes[i], 1), done); });
    }
    return ec;
  }

  // Until the upgrade, the connection's thread runs its loop itself, one
  // operation at a time, so that Abort can reach it there.
  template <typename Start>
  error_code OnOwnLoop(Start start) {
    // The handler refers to this local, so the function stays until the handler has run. run_one
    // also executes other posted work, such as Abort's close, so one turn need not finish the
    // operation; guard_ keeps the loop from running dry meanwhile.
    std::optional<error_code> result;
    start([&result](const error_code& ec, size_t) { result = ec; });
    while (!result && ioc_->run_one() > 0) {
    }
    return result.value_or(asio::error::operation_aborted);
  }

  void StartPump() {
    // Set before the thread starts, so that an Abort from now on goes through Drop.
    pumping_ = true;
    thread_ = std::thread([this] { RunLoop(); });
    asio::post(*ioc_, [this] { ReadNext(); });
  }

  // Runs the loop as io_context::run does, but after a message has come in
  // it looks for more a while before it sleeps: the next part of a stream
  // is usually on its way, and a sleeping loop must be woken by the
  // system for each.
  void RunLoop() {
    while (!ioc_->stopped()) {
      if (ioc_->poll() > 0) continue;
      if (std::chrono::steady_clock::now() - last_read_end_ < base::task::kLookBeforeSleep) continue;
      // Sleeps until a handler is ready; zero means the loop is out of work, which happens only
      // after the destructor resets guard_.
      if (ioc_->run_one() == 0) break;
    }
  }

  // On the connection's loop from here on.
  void WriteFragment(std::vector<std::string>& parts, size_t i, std::shared_ptr<std::promise<base::Status>> done) {
    if (socket_closed_) {
      done->set_value(base::Error("relay: write on ended connection", base::ErrorKind::Closed));
      return;
    }
    const bool last = i + 1 == parts.size();
    ws_.async_write_some(last, asio::buffer(parts[i]), [this, &parts, i, last, done](const error_code& ec, size_t) {
      if (ec) {
        done->set_value(base::Error("relay: write: " + ec.message(), base::ErrorKind::Closed));
      } else if (last) {
        done->set_value(base::Ok());
      } else {
        WriteFragment(parts, i + 1, done);
      }
    });
  }

  // Each completed read starts the next. When paused it returns with read_pending_ false, from
  // which PauseReading(false) can restart the chain.
  void ReadNext() {
    if (socket_closed_ || paused_) return;
    read_pending_ = true;
    // Each message is read straight into the string that the queue then
    // holds, with room for one as long as the last (up to a mebibyte), so
    // that a stream of chunks is neither copied nor grown on the way.
    incoming_.clear();
    incoming_.reserve(std::min<size_t>(last_size_, 1u << 20));
    incoming_buffer_.emplace(incoming_);
    // Handlers hold no reference: the destructor joins the loop first.
    ws_.async_read(*incoming_buffer_, [this](const error_code& ec, size_t) {
      read_pending_ = false;
      if (ec) {
        Finish(ec == ws::error::closed ? "closed by the client" : ec.message());
        return;
      }
      Frame f;
      f.binary = ws_.got_binary();
      last_size_ = incoming_.size();
      f.data = std::move(incoming_);
      {
        std::lock_guard<std::mutex> lock(mu_);
        frames_.push_back(std::move(f));
        // Counted under mu_ together with the push, so that count and queue agree; the release
        // pairs with the acquire in Read's look.
        queued_.fetch_add(1, std::memory_order_release);
      }
      last_read_end_ = std::chrono::steady_clock::now();
      cv_.notify_all();
      ReadNext();
    });
  }

  // The first reason wins. After Drop, for example, the aborted read calls this again with its own
  // error text, which is ignored.
  void Finish(const std::string& reason) {
    CloseSocket();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!ended_) {
        ended_ = true;
        end_reason_ = reason;
      }
    }
    cv_.notify_all();
  }

  // Runs only on the thread that runs the loop, and acts once. It does not mark the connection as
  // ended; Finish does that.
  void CloseSocket() {
    if (socket_closed_) return;
    socket_closed_ = true;
    error_code ignored;
    close_timer_.cancel();
    std::lock_guard<std::mutex> lock(descriptor_mu_);
    descriptor_closed_ = true;
    beast::get_lowest_layer(ws_).close(ignored);
  }

  // Used only in Serve, whose thread Server::Stop joins before the Impl can go.
  Server::Impl* server_;
  // Declared ahead of the guard, stream and timer that refer to it, so it is built before them and
  // destroyed after them.
  std::unique_ptr<asio::io_context> ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  Stream ws_;
  asio::steady_timer close_timer_{*ioc_};
  std::string incoming_;  // the message being read
  std::optional<asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>>> incoming_buffer_;
  size_t last_size_ = 0;
  std::thread thread_;
  std::atomic<bool> pumping_{false};
  // Keeps Abort's shutdown of the descriptor apart from the loop's close.
  std::mutex descriptor_mu_;
  bool descriptor_closed_ = false;  // under descriptor_mu_
  // Loop-thread state.
  bool socket_closed_ = false;
  bool paused_ = false;
  bool read_pending_ = false;
  bool closing_ = false;

  mutable std::mutex mu_;  // guards the queue and the end
  mutable std::condition_variable cv_;
  std::deque<Frame> frames_;
  std::atomic<size_t> queued_{0};                          // frames_.size(), for Read to look at outside mu_
  std::chrono::steady_clock::time_point last_read_end_{};  // loop thread only
  bool ended_ = false;
  std::string end_reason_;
  std::mutex write_mu_;
};

}  // namespace

void Server::Impl::Accept() {
  auto ioc = std::make_unique<asio::io_context>();
  // Taken before the pointer moves into the handler; the context itself stays put on the heap, and
  // the new socket is bound to it.
  asio::io_context& ctx = *ioc;
  acceptor.async_accept(ctx, [this, ioc = std::move(ioc)](const error_code& ec, tcp::socket socket) mutable {
    // Returning without another Accept leaves accept_ioc without work, so its run() ends.
    if (ec || stopping) return;
    accepted++;
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::shared_ptr<ConnectionBase> conn;
#ifndef _WIN32
    if (tls) {
      conn = std::make_shared<Connection<ws::stream<asio::ssl::stream<tcp::socket>>>>(this, std::move(ioc),
                                                                                     std::move(socket), *tls);
    }
#endif
    if (!conn) conn = std::make_shared<Connection<ws::stream<tcp::socket>>>(this, std::move(ioc), std::move(socket));
    {
      std::lock_guard<std::mutex> lock(mu);
      connections.push_back(conn);
      threads.emplace_back([conn] { conn->Serve(); });
    }
    Accept();
  });
}

Server::Server() : Server(Options{}) {}

Server::Server(Options options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }

Server::~Server() { Stop(); }

base::Status Server::Start() {
  Impl& s = *impl_;
#ifndef _WIN32
  if (s.options.tls) {
    s.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    error_code ec;
    s.tls->use_certificate_chain(asio::buffer(s.options.tls->certificate_pem), ec);
    if (!ec) s.tls->use_private_key(asio::buffer(s.options.tls->private_key_pem), asio::ssl::context::pem, ec);
    if (ec) return base::Errorf("relay: loading the TLS identity: {}", ec.message());
  }
#else
  if (s.options.tls) return base::Error("relay: TLS is not available in this build", base::ErrorKind::Unsupported);
#endif
  error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Errorf("relay: listen: {}", ec.message());
  s.port = s.acceptor.local_endpoint().port();
  // Must come before the thread starts: run() on a context without work returns at once.
  s.Accept();
  s.accept_thread = std::thread([&s] { s.accept_ioc.run(); });
  return base::Ok();
}

void Server::Stop() {
  Impl& s = *impl_;
  // Only the first call does the work, so the destructor may follow an explicit Stop. The flag is
  // never cleared.
  if (s.stopping.exchange(true)) return;
  if (s.accept_thread.joinable()) {
    // Closed on the accept thread, which alone uses the acceptor while it runs; the pending accept
    // then fails. After the join no connection can be added to the list below.
    asio::post(s.accept_ioc, [&s] {
      error_code ignored;
      s.acceptor.close(ignored);
    });
    s.accept_thread.join();
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto& weak : s.connections) {
      if (auto conn = weak.lock()) conn->Abort();
    }
    // Moved out so that the joins happen without the lock: Serve takes it to look up routes and
    // would otherwise deadlock. A handler that blocks on something else holds up the join until it
    // returns.
    threads = std::move(s.threads);
  }
  for (auto& t : threads) t.join();
}

// Zero until Start has bound the acceptor.
uint16_t Server::Port() const { return impl_->port; }

std::string Server::BaseURL() const {
  return fmt::format("{}://127.0.0.1:{}", impl_->options.tls ? "https" : "http", impl_->port);
}

void Server::Route(std::string path, HttpHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->routes[std::move(path)] = std::move(handler);
}

// A second registration of a path replaces the first, for requests looked up from then on.
void Server::RouteWebSocket(std::string path, UpgradeHandler upgrade, PeerHandler serve) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->ws_routes[std::move(path)] = Impl::WsRoute{std::move(upgrade), std::move(serve)};
}

int Server::Accepted() const { return impl_->accepted; }

}  // namespace testing::relay
