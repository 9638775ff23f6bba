// The listener and its connections on Boost.Asio and Boost.Beast.
//
// A small pool of event loops, one io_context and one thread each, and every
// connection an asynchronous chain on one of them: the loopback clients (the
// page's players seeking with many small range requests, a few at a time)
// never wait for a thread of their own, a loop's thread finds every ready
// connection of its own in one wait and hands nothing to another thread, and
// Close can drop every connection from any thread by posting to its loop.
// The I/O threads never touch a file unless the server was told a request's
// handler reads local files only (Options::answers_at_once): then the I/O
// thread answers it as it reads it. Every other handler, and the file reads
// of its response, run on a worker of the connection's own (see Workers), so
// a file on a hung share stalls its own connection only. That worker then
// reads the connection's next request itself for a short while
// (Options::linger), as a player's next range usually follows at once,
// before the connection goes back to the I/O threads.

#include "base/ascii/ascii.h"
#include "base/httpserver/httpserver.h"
#include "base/httpserver/workers.h"
#include "base/log/log.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#ifdef __linux__
#include <signal.h>
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace base::httpserver {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// Bytes read from a file per write; also the most buffered per connection.
constexpr size_t kChunk = 256 * 1024;

// Where the system can, file bytes go from the page cache to the socket
// without passing through this process (see SendFileBytes); a range
// smaller than kSendFileFrom is copied instead, so that it leaves in one
// send with the head: one wake-up of the peer rather than two.
constexpr int64_t kSendFileFrom = 16 * 1024;
#ifdef __linux__
constexpr bool kSendsFiles = true;
#else
constexpr bool kSendsFiles = false;
#endif

// Set on the threads that run the server's handlers and I/O, so that Close
// from a handler does not wait for its own thread.
thread_local const void* tls_serving = nullptr;
// The connection a worker thread runs now, if any.
thread_local const void* tls_worker_of = nullptr;
// Set by Finish when the answer went out whole on the worker that runs the
// connection. It is the thread's own, not the connection's: a step that
// handed the connection to the loop may see another worker finish the next
// answer before it has even returned, and must leave that worker its turn.
thread_local bool tls_answered_here = false;

// Whether any byte of the text is below 14, which every line end is: eight
// bytes at a time, as most texts have none.
bool MayHoldLineEnd(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if ((w - 14 * kOnes) & ~w & kHighs) return true;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 14) return true;
  }
  return false;
}

// A header's text as it goes out, at `out`: a line end inside it would end
// the field.
void PutSanitized(char*& out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  if (MayHoldLineEnd(text)) {
    std::replace_if(out, out + text.size(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  }
  out += text.size();
}

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

// The Date field of this second: every answer carries one, and it changes
// once a second, so each thread formats it once a second.
std::string_view DateNow() {
  thread_local int64_t second = -1;
  thread_local std::string text;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (now != second) {
    text = FormatHTTPDate(now);
    second = now;
  }
  return text;
}

bool BodylessStatus(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// True when the Transfer-Encoding fields list "chunked" and nothing else:
// the one coding this server decodes. Any other list leaves the body's end
// unknown, and reading on would take body bytes for the next request.
bool ChunkedAlone(std::string_view codings) {
  int chunked = 0;
  for (;;) {
    const size_t comma = codings.find(',');
    const std::string_view coding = ascii::TrimSpacesAndTabs(codings.substr(0, comma));
    if (!coding.empty()) {
      if (!ascii::EqualFold(coding, "chunked")) return false;
      ++chunked;
    }
    if (comma == std::string_view::npos) break;
    codings.remove_prefix(comma + 1);
  }
  return chunked == 1;
}

// Splits a request target into its decoded path and raw query, and gives
// the authority of a target in absolute form; false when the target is not
// a form this server takes.
bool ParseTarget(std::string_view target, std::string& path, std::string& raw_query,
                 std::optional<std::string>& authority) {
  if (target == "*") {
    path = "*";
    return true;
  }
  for (std::string_view scheme : {"http://", "https://"}) {
    if (ascii::HasPrefixFold(target, scheme)) {
      target.remove_prefix(scheme.size());
      const size_t end = target.find_first_of("/?");
      const std::string_view host = target.substr(0, end);
      // A user name before the host is a way to disguise it.
      if (host.find('@') != std::string_view::npos) return false;
      authority = std::string(host);
      target = end == std::string_view::npos ? std::string_view("/") : target.substr(end);
      if (target.front() == '?') {
        raw_query.assign(target.substr(1));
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
    raw_query.assign(target.substr(q + 1));
  }
  return UnescapeInto(path, raw_path, false).ok();
}

// Reads a request head and body straight into a Request, and refuses the
// heads whose framing or host is ambiguous, which Beast leaves to its user.
class RequestParser final : public http::basic_parser<true> {
 public:
  explicit RequestParser(Request& out) : out_(out) {}

  // The answer to a head that breaks a rule; "" when none does.
  std::string_view Refusal() const { return refusal_; }

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int version,
                       error_code&) override {
    out_.method = View(method);
    out_.target = View(target);
    out_.version = version;
  }

  void on_response_impl(int, beast::string_view, int, error_code& ec) override { ec = http::error::bad_method; }

  void on_field_impl(http::field field, beast::string_view name, beast::string_view value, error_code&) override {
    if (field == http::field::host) ++hosts_;
    if (field == http::field::transfer_encoding) {
      if (!codings_.empty()) codings_ += ',';
      codings_ += View(value);
      has_codings_ = true;
    }
    out_.headers.Add(View(name), View(value));
  }

  void on_header_impl(error_code& ec) override {
    if (hosts_ > 1) {
      refusal_ = "400 Bad Request: too many Host headers";
    } else if (has_codings_ && !ChunkedAlone(codings_)) {
      refusal_ = "400 Bad Request: unsupported transfer encoding";
    }
    if (!refusal_.empty()) ec = http::error::bad_field;
  }

  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    // The body limit has already refused a larger length.
    if (length) out_.body.reserve(static_cast<size_t>(*length));
  }

  size_t on_body_impl(beast::string_view body, error_code&) override {
    out_.body.append(body.data(), body.size());
    return body.size();
  }

  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}

  size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code& ec) override {
    return on_body_impl(body, ec);
  }

  void on_finish_impl(error_code&) override {}

  Request& out_;
  int hosts_ = 0;
  bool has_codings_ = false;
  std::string codings_;
  std::string_view refusal_;
};

}  // namespace

class Session;

struct Server::Impl {
  explicit Impl(Options o) : options(std::move(o)) {
    options.threads = std::max(1, options.threads);
    for (int i = 0; i < options.threads; ++i) loops.push_back(std::make_unique<Loop>());
  }

  // An event loop and its thread's work: each is run by one thread only.
  struct Loop {
    net::io_context ioc{1};
    // Keeps the loop running while the listener waits; Close lets go of
    // it, and serving ends once the last connection has ended.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  };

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
  bool dropping = false;  // set by Close: no new connection is kept

  std::vector<std::unique_ptr<Loop>> loops;  // the first also runs the listener
  size_t next_loop = 0;                      // the listener's: where the next connection goes
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> retry;
  std::chrono::milliseconds retry_delay{0};
  std::atomic<uint16_t> port{0};
  Workers workers;

  void Accept();
  void OnAccept(error_code ec, tcp::socket socket);
  void DropAll();
  void StopLoops();
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::Impl* server, tcp::socket socket) : server_(server), socket_(std::move(socket)) {}

  ~Session() {
    std::lock_guard lock(server_->sessions_mu);
    if (registered_) server_->sessions.erase(self_);
  }

  // False when the server is closing: the connection is not taken.
  bool Register() {
    std::lock_guard lock(server_->sessions_mu);
    if (server_->dropping) return false;
    self_ = server_->sessions.insert(server_->sessions.end(), weak_from_this());
    registered_ = true;
    return true;
  }

  void Start() {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    // Writes go out from whichever thread made the answer and must never
    // wait for a slow peer there (see Send).
    socket_.non_blocking(true, ec);
    if (ec) return Drop();
    const tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (!ec) {
      remote_ = peer.address().is_v6() ? fmt::format("[{}]:{}", peer.address().to_string(), peer.port())
                                       : fmt::format("{}:{}", peer.address().to_string(), peer.port());
    }
    Read();
  }

  // Any thread. Pending reads and writes end with an error, which ends the
  // connection's chain.
  void Drop() {
    std::lock_guard lock(io_mu_);
    DropLocked();
  }

  const tcp::socket::executor_type& LoopExecutor() const { return loop_; }

 private:
  void DropLocked() {
    dropped_ = true;
    error_code ec;
    socket_.cancel(ec);
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  // The request and answer of a connection are cleared rather than made
  // anew, so their texts keep their storage from one request to the next.
  void ResetRequest() {
    Request& r = request_;
    r.method.clear();
    r.target.clear();
    r.path.clear();
    r.raw_query.clear();
    r.host.clear();
    r.query.Reset({});
    r.headers.Clear();
    r.body.clear();
    r.version = 11;
    r.remote_addr.clear();
    r.must_not_block = false;
  }

  void ResetResponse() {
    Response& r = response_;
    r.status = 200;
    r.headers.Clear();
    r.body.Clear();  // lets go of its files
    r.close = false;
    r.to_worker = false;
  }

  void ResetParser() {
    ResetRequest();
    parser_.emplace(request_);
    parser_->body_limit(server_->options.body_limit);
    parser_->header_limit(
        static_cast<std::uint32_t>(std::min<size_t>(server_->options.header_limit, UINT32_MAX)));
  }

  // Its loop, or a worker: waits for the next request on the I/O
  // threads.
  void Read() {
    ResetParser();
    ReadOn();
  }

  // Goes on with the request the parser holds so far.
  void ReadOn() {
    std::lock_guard lock(io_mu_);
    if (dropped_) return;
    // Its steps and its end run on the loop, whoever starts it.
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, size_t) { self->OnRead(ec); });
  }

  // Loop: judges the request, then answers it here or hands it to a
  // worker.
  void OnRead(error_code ec) {
    if (!Judge(ec)) return;
    at_once_ = AnswersAtOnce();
    if (at_once_) return Handle();
    OnWorker(&Session::Handle);
  }

  bool AnswersAtOnce() const {
    const auto& answers_at_once = server_->options.answers_at_once;
    if (!answers_at_once) return false;
    try {
      return answers_at_once(request_);
    } catch (...) {
      return false;  // the worker's handler reports what is wrong
    }
  }

  // Worker, right after an answer: a peer usually asks again at once (a
  // player's next range, a page's next picture), so the worker waits on
  // the socket for a short while and reads the request itself. That spares
  // the I/O thread's wake-up and the hand-off to a worker per request. A
  // connection that stays quiet goes back to the I/O threads, so an idle
  // connection holds no thread. True when a request is ready to handle.
  bool ReadHere() {
    ResetParser();
    const auto deadline = std::chrono::steady_clock::now() + server_->options.linger;
    // Just after an answer the next request has rarely arrived: with
    // nothing buffered, wait for it before the first read rather than
    // after a read that finds nothing.
    bool wait_first = buffer_.size() == 0;
    for (;;) {
      error_code ec;
      net::detail::socket_type handle = net::detail::invalid_socket;
      {
        std::lock_guard lock(io_mu_);
        if (dropped_) return false;
        if (wait_first) {
          ec = net::error::would_block;
        } else {
          http::read_some(socket_, buffer_, *parser_, ec);
        }
        handle = socket_.native_handle();
      }
      wait_first = false;
      if (!ec) {
        if (parser_->is_done()) return Judge(ec);
        continue;  // the head is in; the body may be in the buffer already
      }
      if (ec != net::error::would_block && ec != net::error::try_again) {
        Judge(ec);
        return false;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Close shuts the socket down before it closes it, which ends the
      // wait at once; the check of dropped_ above then ends the loop.
      if (left.count() <= 0 ||
          net::detail::socket_ops::poll_read(handle, 0, static_cast<int>(left.count()), ec) <= 0) {
        ReadOn();
        return false;
      }
    }
  }

  // Loop or worker: true when the request just read is to be handled;
  // otherwise it has been refused or the connection dropped.
  bool Judge(error_code ec) {
    if (!parser_->Refusal().empty()) {
      Refuse(400, parser_->Refusal());
      return false;
    }
    if (ec == http::error::body_limit) {
      Refuse(413, "413 Request Entity Too Large");
      return false;
    }
    if (ec == http::error::header_limit) {
      Refuse(431, "431 Request Header Fields Too Large");
      return false;
    }
    if (ec) {
      // A peer that went away, or bytes that are not HTTP.
      if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        Refuse(400, "400 Bad Request");
        return false;
      }
      Drop();
      return false;
    }
    keep_alive_ = parser_->keep_alive();
    head_only_ = request_.method == "HEAD";
    request_.remote_addr = remote_;

    std::optional<std::string> authority;
    if (!ParseTarget(request_.target, request_.path, request_.raw_query, authority)) {
      Refuse(400, "400 Bad Request");
      return false;
    }
    request_.query.Reset(request_.raw_query);
    if (request_.version >= 11 && !request_.headers.Has("Host")) {
      Refuse(400, "400 Bad Request: missing required Host header");
      return false;
    }
    // The authority of an absolute target overrides the Host field.
    request_.host = authority ? std::move(*authority) : request_.headers.Get("Host");
    return true;
  }

  // Runs a step that may block on a file on a worker, holding the
  // io_context's work until the step has handed the connection on.
  void OnWorker(void (Session::*step)()) {
    auto job = [self = shared_from_this(), step, work = net::make_work_guard(loop_)] {
      tls_serving = self->server_;
      tls_worker_of = self.get();
      tls_answered_here = false;
      ((*self).*step)();
      while (tls_answered_here) {
        tls_answered_here = false;
        if (!self->ReadHere()) break;
        self->Handle();
      }
      tls_worker_of = nullptr;
      tls_serving = nullptr;
    };
    if (!server_->workers.Run(std::move(job))) {
      base::log::Printf("httpserver: no thread for a request");
      if (head_sent_) return Drop();
      return Refuse(503, "503 Service Unavailable");
    }
  }

  // Worker: runs the handler and sends the answer.
  void Handle() {
    ResetResponse();
    request_.must_not_block = at_once_;
    try {
      server_->handler(request_, response_);
    } catch (const std::exception& e) {
      base::log::Printf("httpserver: panic serving {}: {}", request_.path, e.what());
      ResetResponse();
      Error(response_, "500 Internal Server Error", 500);
    } catch (...) {
      base::log::Printf("httpserver: panic serving {}: unknown exception", request_.path);
      ResetResponse();
      Error(response_, "500 Internal Server Error", 500);
    }
    if (at_once_ && response_.to_worker) {
      at_once_ = false;
      return OnWorker(&Session::Handle);
    }
    if (response_.close) keep_alive_ = false;
    PrepareHead();
    Send();
  }

  // Loop: answers a request that could not be read whole and closes
  // afterwards.
  void Refuse(int status, std::string_view text) {
    ResetResponse();
    Error(response_, text, status);
    keep_alive_ = false;
    head_only_ = false;
    PrepareHead();
    Send();
  }

  // The status line and the fields, sized first and then copied in one
  // pass: an answer's head is most of the work its bytes ask of us.
  void WriteHead(const Response& r) {
    const std::string_view reason = StatusText(r.status);
    size_t size = std::string_view("HTTP/1.1 000 \r\n\r\n").size() + reason.size();
    for (const auto& [name, value] : r.headers.All()) size += name.size() + value.size() + 4;
    head_.resize(size);
    char* out = head_.data();
    const auto put = [&out](std::string_view text) {
      std::memcpy(out, text.data(), text.size());
      out += text.size();
    };
    put("HTTP/1.1 ");
    out = std::to_chars(out, out + 3, r.status).ptr;  // three digits: see PrepareHead
    *out++ = ' ';
    put(reason);
    put("\r\n");
    for (const auto& [name, value] : r.headers.All()) {
      PutSanitized(out, name);
      put(": ");
      PutSanitized(out, value);
      put("\r\n");
    }
    put("\r\n");
  }

  void PrepareHead() {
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
    if (!r.headers.Has("Date")) r.headers.Set("Date", DateNow());
    r.headers.Del("Connection");
    if (!keep_alive_) {
      r.headers.Set("Connection", "close");
    } else if (request_.version == 10) {
      r.headers.Set("Connection", "keep-alive");
    }

    WriteHead(r);
    small_answer_ = head_only_ || r.body.Size() < kSendFileFrom;
    head_sent_ = false;
    segment_ = 0;
    segment_offset_ = 0;
  }

  // True while the rest of the body has file bytes to read.
  bool FileBytesAhead() const {
    if (head_only_) return false;
    const auto& segments = response_.body.Segments();
    return std::any_of(segments.begin() + static_cast<std::ptrdiff_t>(segment_), segments.end(),
                       [](const Body::Segment& s) { return std::holds_alternative<Body::FileRange>(s); });
  }

  // On a worker while file bytes of a worker's answer are ahead, else on
  // the loop: writes the answer as far as the socket takes it at once, and
  // leaves the rest to an asynchronous write. A small answer thus goes out,
  // and the next read starts, on the thread that made it, without a hop to
  // the loop.
  void Send() {
    for (;;) {
      // The file shrank or failed after the head promised its length: the
      // only honest answer left is to cut the connection.
      if (!Fill()) return Drop();
      if (out_.empty() && !file_next_) return Finish();
      for (;;) {
        net::detail::socket_type handle = net::detail::invalid_socket;
        {
          std::lock_guard lock(io_mu_);
          if (dropped_) return;
          error_code ec;
          while (!out_.empty()) {
            // The socket does not block (see Start): a full send buffer
            // gives would_block. (A head held back for the file bytes
            // that follow it costs a large range more than it saves.)
            const size_t n = socket_.write_some(out_, ec);
            if (ec) break;
            Consume(out_, n);
          }
          if (!ec && file_next_ && !SendFileBytes(ec)) return DropLocked();
          if (!ec) break;  // all that Fill gathered is out
          if (ec != net::error::would_block && ec != net::error::try_again) return DropLocked();
          handle = socket_.native_handle();
        }
        // A worker waits on the socket for a short while, as it does for
        // the next request: a peer on loopback takes more at once, and
        // waiting here spares the round through the I/O threads. The I/O
        // threads never wait.
        if (tls_worker_of == this && WritableSoon(handle)) continue;
        return SendLater();
      }
    }
  }

  // Worker, outside io_mu_: true when the socket takes more within the
  // linger time. Close shuts the socket down, which ends the wait at once.
  bool WritableSoon(net::detail::socket_type handle) {
    error_code ec;
    return net::detail::socket_ops::poll_write(handle, 0, static_cast<int>(server_->options.linger.count()), ec) >
           0;
  }

  // The rest waits for the peer on the loop.
  void SendLater() {
    std::lock_guard lock(io_mu_);
    if (dropped_) return;
    if (out_.empty()) {
      // Only file bytes are left: wait until the socket takes more.
      socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code wait_ec) {
        if (wait_ec) return self->Drop();
        if (self->at_once_) return self->Send();
        self->OnWorker(&Session::Send);
      });
      return;
    }
    net::async_write(socket_, out_, [self = shared_from_this()](error_code write_ec, size_t) {
      if (write_ec) return self->Drop();
      if (self->FileBytesAhead() && !self->at_once_) return self->OnWorker(&Session::Send);
      self->Send();
    });
  }

#ifdef __linux__
  // Worker, under io_mu_: sends the rest of the current file range from the
  // page cache to the socket without copying it through this process, as
  // far as the socket takes it (then `ec` is would_block). False when the
  // file gave fewer bytes than the head promised.
  bool SendFileBytes(error_code& ec) {
    const Body::FileRange& range = std::get<Body::FileRange>(response_.body.Segments()[segment_]);
    while (segment_offset_ < range.length) {
      off_t at = static_cast<off_t>(range.offset + segment_offset_);
      const ssize_t n = ::sendfile(socket_.native_handle(), range.file->Descriptor(), &at,
                                   static_cast<size_t>(range.length - segment_offset_));
      if (n > 0) {
        segment_offset_ += n;
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        ec = net::error::would_block;
        return true;
      }
      if ((errno == EINVAL || errno == ENOSYS) && segment_offset_ == 0) {
        // A file the system cannot send this way (a pipe, say): its bytes
        // go through the buffer instead.
        copy_files_ = true;
        file_next_ = false;
        return true;
      }
      ec = error_code(errno, boost::system::system_category());
      return true;
    }
    ++segment_;
    segment_offset_ = 0;
    file_next_ = false;
    return true;
  }
#else
  bool SendFileBytes(error_code&) { return false; }  // Fill never asks for it here
#endif

  // Drops the first `n` bytes of a gathered write, and the empty buffers
  // they reach.
  static void Consume(std::vector<net::const_buffer>& buffers, size_t n) {
    size_t done = 0;
    while (done < buffers.size() && buffers[done].size() <= n) n -= buffers[done++].size();
    buffers.erase(buffers.begin(), buffers.begin() + static_cast<std::ptrdiff_t>(done));
    if (!buffers.empty()) buffers.front() += n;
  }

  // Gathers the head, the texts and up to one chunk of file bytes; false
  // when the file could not give the bytes the head promised.
  bool Fill() {
    out_.clear();
    file_next_ = false;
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
      const bool sends_files = kSendsFiles && !copy_files_;
      if (sends_files && range.length - segment_offset_ >= kSendFileFrom) {
        if (used == 0) file_next_ = true;  // Send passes the range to the socket whole
        break;
      }
      // The buffer grows only while nothing points into it.
      const size_t room = sends_files ? static_cast<size_t>(kSendFileFrom) : kChunk;
      if (chunk_.size() < room) {
        if (used > 0) break;
        chunk_.resize(room);
      }
      if (used == chunk_.size()) break;
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(range.length - segment_offset_, chunk_.size() - used));
      size_t got = 0;
      while (got < want) {
        Result<size_t> n = range.file->ReadAt(chunk_.data() + used + got, want - got,
                                              range.offset + segment_offset_ + static_cast<int64_t>(got));
        if (!n.ok() || *n == 0) return false;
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
    return true;
  }

  // Where Send ends: the answer is out.
  void Finish() {
    ResetResponse();  // lets go of the files
    copy_files_ = false;
    if (keep_alive_ && tls_worker_of == this) {
      tls_answered_here = true;  // this worker reads the next request (see OnWorker)
      return;
    }
    if (keep_alive_) {
      // The peer has only just been answered, so its next request is
      // rarely here yet: a read now would mostly find nothing and cost a
      // system call. After a small answer the loop first serves its other
      // ready connections, which gives the peer that time (an idle loop
      // reads at once); a peer still taking in a large one would not be
      // back by then, and the loop would look at its events once more for
      // nothing.
      if (small_answer_ && buffer_.size() == 0) {
        return net::post(loop_, [self = shared_from_this()] { self->Read(); });
      }
      return Read();
    }
    std::lock_guard lock(io_mu_);
    if (dropped_) return;
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
  }

  Server::Impl* server_;
  tcp::socket socket_;
  const tcp::socket::executor_type loop_{socket_.get_executor()};  // the connection's event loop
  bool registered_ = false;
  std::list<std::weak_ptr<Session>>::iterator self_;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Request request_;
  Response response_;
  bool keep_alive_ = false;
  bool head_only_ = false;
  bool at_once_ = false;        // the loop makes and sends this answer
  bool small_answer_ = false;   // this answer leaves in one send with its head
  // The socket is used by one step of the chain at a time, on the loop
  // or on a worker; the lock keeps Close's Drop from meeting that step.
  std::mutex io_mu_;
  bool dropped_ = false;  // under io_mu_
  std::string head_;
  bool head_sent_ = false;
  size_t segment_ = 0;
  int64_t segment_offset_ = 0;
  std::vector<char> chunk_;
  std::vector<net::const_buffer> out_;
  bool file_next_ = false;   // Fill stopped at a file range for SendFileBytes
  bool copy_files_ = false;  // this answer's files go through chunk_
};

void Server::Impl::Accept() {
  net::io_context& loop = loops[next_loop++ % loops.size()]->ioc;
  acceptor->async_accept(loop,
                         [this](error_code ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
}

void Server::Impl::OnAccept(error_code ec, tcp::socket socket) {
  if (!ec) {
    retry_delay = std::chrono::milliseconds(0);
    auto session = std::make_shared<Session>(this, std::move(socket));
    // Start on the connection's own loop, unless Close came first.
    if (session->Register()) net::dispatch(session->LoopExecutor(), [session] { session->Start(); });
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
    retry->async_wait([this](error_code wait_ec) {
      if (!wait_ec) Accept();
    });
    return;
  }
  {
    std::lock_guard lock(mu);
    serve_error = base::Error(fmt::format("accept tcp: {}", ec.message()), ErrorKind::None, ec.value());
  }
  StopLoops();
}

void Server::Impl::StopLoops() {
  for (const auto& loop : loops) loop->ioc.stop();
}

namespace {

// sendfile has no MSG_NOSIGNAL: a send to a connection its reader has
// already dropped would raise SIGPIPE and end the whole process. A handler
// the program set stays; base::process starts children with the default
// back.
void IgnoreBrokenPipes() {
#ifdef __linux__
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction now{};
    if (sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_DFL && !(now.sa_flags & SA_SIGINFO)) {
      signal(SIGPIPE, SIG_IGN);
    }
  });
#endif
}

}  // namespace

Server::Server(Options options) : impl_(std::make_shared<Impl>(options)) { IgnoreBrokenPipes(); }

Server::~Server() { Close(); }

Status Server::Listen(std::string_view host, uint16_t port) {
  Impl& s = *impl_;
  std::lock_guard lock(s.mu);
  if (s.closed) return base::Error("httpserver: server closed", ErrorKind::Closed);
  if (s.acceptor) return base::Error("httpserver: already listening", ErrorKind::Invalid);
  const std::string where = host.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", host, port)
                                                                     : fmt::format("{}:{}", host, port);
  error_code ec;
  net::ip::address address = host == "localhost" ? net::ip::address(net::ip::address_v4::loopback())
                                                 : net::ip::make_address(host, ec);
  if (ec) return base::Error(fmt::format("listen tcp {}: invalid address", where), ErrorKind::Invalid);

  tcp::acceptor acceptor(s.loops.front()->ioc);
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

void Server::Impl::DropAll() {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(sessions_mu);
    dropping = true;
    for (const std::weak_ptr<Session>& w : sessions) {
      if (auto session = w.lock()) live.push_back(std::move(session));
    }
  }
  // Outside the lock: a session may end, and leave the list, meanwhile.
  for (const auto& session : live) {
    net::post(session->LoopExecutor(), [session] { session->Drop(); });
  }
}

Status Server::Serve(Handler handler) {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    if (s.closed) return Ok();
    if (!s.acceptor) return base::Error("httpserver: Serve before Listen", ErrorKind::Invalid);
    if (s.serving || s.handler) return base::Error("httpserver: already serving", ErrorKind::Invalid);
    s.serving = true;
    s.handler = std::move(handler);
    for (const auto& loop : s.loops) loop->work.emplace(loop->ioc.get_executor());
  }
  net::post(s.acceptor->get_executor(), [&s] { s.Accept(); });

  auto run = [&s](net::io_context& loop) {
    tls_serving = &s;
    for (;;) {
      try {
        loop.run();
        break;
      } catch (const std::exception& e) {
        base::log::Printf("httpserver: {}", e.what());
      }
    }
    tls_serving = nullptr;
  };
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < s.loops.size(); ++i) helpers.emplace_back(run, std::ref(s.loops[i]->ioc));
  run(s.loops.front()->ioc);
  for (std::thread& t : helpers) t.join();

  // After Close every connection has ended by now. After a failed
  // listener no thread runs the loops: the sockets are ours to close.
  {
    std::vector<std::shared_ptr<Session>> live;
    {
      std::lock_guard lock(s.sessions_mu);
      s.dropping = true;
      for (const std::weak_ptr<Session>& w : s.sessions) {
        if (auto session = w.lock()) live.push_back(std::move(session));
      }
    }
    for (const auto& session : live) session->Drop();
  }
  s.workers.Stop();  // waits for handlers still running

  std::lock_guard lock(s.mu);
  for (const auto& loop : s.loops) loop->work.reset();
  s.serving = false;
  s.cv.notify_all();
  if (s.serve_error) return *s.serve_error;
  return Ok();
}

void Server::Close() {
  Impl& s = *impl_;
  std::unique_lock lock(s.mu);
  const bool first = !s.closed;
  s.closed = true;
  if (!s.serving) {
    // No thread runs the io_context: the listener is ours to close.
    error_code ec;
    if (s.acceptor) s.acceptor->close(ec);
    return;
  }
  if (first) {
    net::post(s.acceptor->get_executor(), [&s] {
      error_code ec;
      s.acceptor->close(ec);
      if (s.retry) s.retry->cancel();
    });
    s.DropAll();
    // Serving ends once the dropped connections have wound down.
    for (const auto& loop : s.loops) loop->work.reset();
  }
  if (tls_serving == &s) return;  // a handler closing its own server
  s.cv.wait(lock, [&s] { return !s.serving; });
}

}  // namespace base::httpserver
