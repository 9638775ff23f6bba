// The windows build's WebSocket client: WinHTTP in asynchronous mode, which
// brings the system's TLS, proxy settings and certificate store.
//
// WinHTTP reports completions on its own threads through one status
// callback; the blocking calls of Conn wait for them on a condition
// variable. Writes are sent by a thread of the connection's own, so that a
// caller may make its next message meanwhile. Closing the handles cancels
// whatever is pending, and the state lives until WinHTTP has announced the
// closing of every handle.

#include "base/websocket/websocket.h"
#include "base/websocket/websocket_internal.h"

#include "base/utf/utf.h"
#include "base/winhttp/winhttp.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace base::websocket {
namespace {

constexpr int64_t kDefaultReadLimit = 32 << 20;
constexpr DWORD kReceiveChunk = 64 * 1024;

Error SystemError(std::string_view what, DWORD code) {
  ErrorKind kind = ErrorKind::None;
  if (code == ERROR_WINHTTP_TIMEOUT) kind = ErrorKind::Timeout;
  if (code == ERROR_WINHTTP_CONNECTION_ERROR || code == ERROR_WINHTTP_OPERATION_CANCELLED ||
      code == ERROR_WINHTTP_INVALID_SERVER_RESPONSE) {
    kind = ErrorKind::Closed;
  }
  return Error(fmt::format("websocket: {}: {}", what, winhttp::ErrorText(code)), kind, static_cast<long>(code));
}

// Shared between the connection object and WinHTTP's callback threads.
struct State : winhttp::CallbackState {
  // The opening handshake.
  bool sent = false, headers = false;
  DWORD open_error = 0;
  bool open_canceled = false;  // the dialer's context ended

  // The one pending read and the one pending write.
  bool read_done = false, write_done = false;
  DWORD read_error = 0, write_error = 0;
  DWORD read_bytes = 0;
  WINHTTP_WEB_SOCKET_BUFFER_TYPE read_type = WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE;
  bool socket_closing = false;  // the socket handle has gone

  // WinHTTP reads into and sends from these, never from the caller's memory:
  // an operation that a close does not cancel at once may still touch them.
  std::string receive_buffer;
  std::string send_buffer;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  State* s = reinterpret_cast<State*>(context);
  if (!s) return;
  std::unique_lock<std::mutex> lock(s->mu);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      s->sent = true;
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      s->headers = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
      auto* ws = static_cast<WINHTTP_WEB_SOCKET_STATUS*>(info);
      s->read_bytes = ws->dwBytesTransferred;
      s->read_type = ws->eBufferType;
      s->read_done = true;
      break;
    }
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      s->write_done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
      const DWORD error = result->dwError ? result->dwError : ERROR_WINHTTP_OPERATION_CANCELLED;
      switch (result->dwResult) {
        case API_SEND_REQUEST:
        case API_RECEIVE_RESPONSE:
          s->open_error = error;
          break;
        default: {
          // Errors of socket operations carry which operation failed.
          auto* ws = static_cast<WINHTTP_WEB_SOCKET_ASYNC_RESULT*>(info);
          if (ws->Operation == WINHTTP_WEB_SOCKET_RECEIVE_OPERATION) {
            s->read_error = error;
            s->read_done = true;
          } else if (ws->Operation == WINHTTP_WEB_SOCKET_SEND_OPERATION) {
            s->write_error = error;
            s->write_done = true;
          }
        }
      }
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      if (winhttp::CountClosing(*s)) {
        lock.unlock();
        delete s;
        return;
      }
      break;
    default:
      return;
  }
  // Notified under the lock: once it is released the state may be freed.
  s->cv.notify_all();
}

class WinHttpConn final : public Conn {
 public:
  WinHttpConn() : state_(new State) {}

  ~WinHttpConn() override {
    closed_ = true;
    CloseHandles();
    {
      std::lock_guard<std::mutex> lock(writes_mu_);
      writer_stopping_ = true;
    }
    writes_cv_.notify_one();
    if (writer_.joinable()) writer_.join();
    // An operation that WinHTTP does not cancel at once holds its handle,
    // and the state, a while longer.
    winhttp::Orphan(state_);
  }

  Status Open(const URL& url, const DialOptions& options) {
    on_read_waiting_ = options.on_read_waiting;
    const auto deadline = options.handshake_timeout.count() > 0
                              ? std::chrono::steady_clock::now() + options.handshake_timeout
                              : std::chrono::steady_clock::time_point::max();
    session_ = WinHttpOpen(L"Tidebox", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session_ && GetLastError() == ERROR_INVALID_PARAMETER) {
      // Systems before Windows 8.1 know only the configured proxy.
      session_ = WinHttpOpen(L"Tidebox", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    if (!session_) return SystemError("open session", GetLastError());
    // The state lives at least as long as the connection, and so longer
    // than the guard.
    const internal::CancelGuard guard(options.context, [state = state_] {
      {
        std::lock_guard<std::mutex> lock(state->mu);
        state->open_canceled = true;
      }
      state->cv.notify_all();
    });
    winhttp::Track(session_, state_);
    if (WinHttpSetStatusCallback(session_, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return SystemError("set callback", GetLastError());
    }
    if (options.handshake_timeout.count() > 0) {
      const int ms = static_cast<int>(
          std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(options.handshake_timeout).count()));
      WinHttpSetTimeouts(session_, ms, ms, ms, ms);
    }
    request_timeouts_ms_ = options.handshake_timeout.count() > 0
                               ? static_cast<int>(std::max<int64_t>(
                                     1, std::chrono::duration_cast<std::chrono::milliseconds>(options.handshake_timeout).count()))
                               : 0;
    connect_ = WinHttpConnect(session_, utf::Widen(url.host).c_str(), url.port, 0);
    if (!connect_) return SystemError("dial", GetLastError());
    winhttp::Track(connect_, state_);
    request_ = WinHttpOpenRequest(connect_, L"GET", utf::Widen(url.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, url.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request_) return SystemError("dial", GetLastError());
    winhttp::Track(request_, state_);
    if (request_timeouts_ms_ > 0) {
      const int ms = request_timeouts_ms_;
      WinHttpSetTimeouts(request_, ms, ms, ms, ms);
    }
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) {
      return SystemError("handshake", GetLastError());
    }
    const DWORD_PTR context = winhttp::Context(state_);
    std::wstring headers;
    for (const auto& [name, value] : options.headers) headers += utf::Widen(name) + L": " + utf::Widen(value) + L"\r\n";
    if (!WinHttpSendRequest(request_, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, context)) {
      return SystemError("handshake", GetLastError());
    }
    if (Status s = WaitOpen([](State& st) { return st.sent; }, deadline); !s) return s;
    if (!WinHttpReceiveResponse(request_, nullptr)) return SystemError("handshake", GetLastError());
    if (Status s = WaitOpen([](State& st) { return st.headers; }, deadline); !s) return s;

    DWORD code = 0, size = sizeof(code);
    if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &code, &size, WINHTTP_NO_HEADER_INDEX)) {
      return SystemError("handshake", GetLastError());
    }
    if (code != 101) return Error(fmt::format("websocket: bad handshake: HTTP {}", code));
    socket_ = WinHttpWebSocketCompleteUpgrade(request_, context);
    if (!socket_) return SystemError("handshake", GetLastError());
    winhttp::CountOpen(*state_);
    // Reads wait for as long as the peer is silent.
    DWORD infinite = 0;
    WinHttpSetOption(socket_, WINHTTP_OPTION_RECEIVE_TIMEOUT, &infinite, sizeof(infinite));
    WinHttpSetOption(socket_, WINHTTP_OPTION_SEND_TIMEOUT, &infinite, sizeof(infinite));
    HINTERNET request = request_;
    request_ = nullptr;
    WinHttpCloseHandle(request);
    return Ok();
  }

  Result<Message> ReadMessage() override {
    std::lock_guard<std::mutex> one_reader(read_mu_);
    Message m;
    const int64_t limit = read_limit_;
    for (;;) {
      if (closed_) return ClosedError("read");
      char* buffer;
      {
        std::lock_guard<std::mutex> lock(state_->mu);
        state_->read_done = false;
        state_->read_error = 0;
        state_->receive_buffer.resize(kReceiveChunk);
        buffer = state_->receive_buffer.data();
      }
      DWORD error = 0;
      if (!StartOnSocket([&](HINTERNET socket) {
            error = WinHttpWebSocketReceive(socket, buffer, kReceiveChunk, nullptr, nullptr);
          })) {
        return ClosedError("read");
      }
      if (error == NO_ERROR) {
        if (on_read_waiting_) on_read_waiting_();
        std::unique_lock<std::mutex> lock(state_->mu);
        state_->cv.wait(lock, [&] { return state_->read_done || state_->socket_closing; });
        if (!state_->read_done) return ClosedError("read");
        error = state_->read_error;
      }
      if (error != NO_ERROR) {
        const bool by_us = closed_;
        Close();
        if (by_us) return ClosedError("read");
        return SystemError("read", error);
      }
      DWORD bytes;
      WINHTTP_WEB_SOCKET_BUFFER_TYPE type;
      {
        std::lock_guard<std::mutex> lock(state_->mu);
        bytes = state_->read_bytes;
        type = state_->read_type;
        m.data.append(state_->receive_buffer, 0, std::min<size_t>(bytes, kReceiveChunk));
      }
      if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
        Close();
        return Error("websocket: read: the peer closed the connection", ErrorKind::Closed);
      }
      if (static_cast<int64_t>(m.data.size()) > limit) {
        Close();
        return Error("websocket: read: read limit exceeded", ErrorKind::Invalid);
      }
      if (type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE || type == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE) {
        m.type = MessageType::Binary;
      } else {
        m.type = MessageType::Text;
      }
      if (type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE || type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
        return m;
      }
    }
  }

  void SetReadLimit(int64_t bytes) override { read_limit_ = bytes; }

  Status WriteMessage(MessageType type, std::string_view data, Duration timeout) override {
    return StartWrite(type, data, timeout).Wait();
  }

  // Every write is queued for the connection's writer thread, which sends
  // them one at a time in the order they came: the caller makes its next
  // message while WinHTTP sends this one.
  PendingWrite StartWrite(MessageType type, std::string_view data, Duration timeout) override {
    std::shared_ptr<QueuedWrite> write;
    PendingWrite pending = internal::NewWrite(type, data, timeout, write);
    {
      std::lock_guard<std::mutex> lock(writes_mu_);
      if (!writer_.joinable()) writer_ = std::thread([this] { SendQueued(); });
      writes_.push_back(std::move(write));
      writes_queued_.fetch_add(1, std::memory_order_release);
    }
    writes_cv_.notify_one();
    return pending;
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    CloseHandles();
  }

 private:
  using QueuedWrite = internal::QueuedWrite;

  // The writer thread: until the connection goes, sends what is queued. A
  // write after a close fails at once, so whatever is still queued then
  // ends quickly. A stream starts its next chunk as soon as the one before
  // has been sent, so the writer looks for it before it sleeps.
  void SendQueued() {
    for (;;) {
      task::LookFor(task::kLookBeforeSleep,
                    [&] { return writes_queued_.load(std::memory_order_acquire) != 0; });
      std::shared_ptr<QueuedWrite> write;
      {
        std::unique_lock<std::mutex> lock(writes_mu_);
        writes_cv_.wait(lock, [&] { return !writes_.empty() || writer_stopping_; });
        if (writes_.empty()) return;
        write = std::move(writes_.front());
        writes_.pop_front();
        writes_queued_.fetch_sub(1, std::memory_order_relaxed);
      }
      write->done.Set(Send(write->type, write->data, write->timeout));
    }
  }

  // Sends one message and waits for WinHTTP to report its end.
  Status Send(MessageType type, std::string_view data, Duration timeout) {
    if (closed_) return ClosedError("write");
    char* buffer;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->write_done = false;
      state_->write_error = 0;
      state_->send_buffer.assign(data);
      buffer = state_->send_buffer.data();
    }
    const auto kind = type == MessageType::Binary ? WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE
                                                  : WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE;
    DWORD error = 0;
    if (!StartOnSocket([&](HINTERNET socket) {
          error = WinHttpWebSocketSend(socket, kind, buffer, static_cast<DWORD>(data.size()));
        })) {
      return ClosedError("write");
    }
    if (error != NO_ERROR) {
      Close();
      return SystemError("write", error);
    }
    std::unique_lock<std::mutex> lock(state_->mu);
    auto finished = [&] { return state_->write_done || state_->socket_closing; };
    bool timed_out = false;
    if (timeout.count() > 0) {
      timed_out = !state_->cv.wait_for(lock, timeout, finished);
    }
    if (timed_out) {
      lock.unlock();
      Close();
      lock.lock();
    }
    state_->cv.wait(lock, finished);
    error = state_->write_done ? state_->write_error : ERROR_WINHTTP_OPERATION_CANCELLED;
    lock.unlock();
    if (timed_out) return Error("websocket: write: i/o timeout", ErrorKind::Timeout);
    if (error != NO_ERROR) {
      const bool by_us = closed_;
      Close();
      if (by_us) return ClosedError("write");
      return SystemError("write", error);
    }
    return Ok();
  }

  static Error ClosedError(std::string_view what) {
    return Error(fmt::format("websocket: {}: use of closed connection", what), ErrorKind::Closed);
  }

  template <typename Pred>
  Status WaitOpen(Pred done, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(state_->mu);
    const bool ended = state_->cv.wait_until(
        lock, deadline, [&] { return done(*state_) || state_->open_error || state_->open_canceled; });
    if (state_->open_canceled) {
      lock.unlock();
      return Error("websocket: handshake: canceled", ErrorKind::Canceled);
    }
    if (!ended) {
      lock.unlock();
      return Error("websocket: handshake: handshake time limit exceeded", ErrorKind::Timeout);
    }
    if (state_->open_error) {
      const DWORD error = state_->open_error;
      lock.unlock();
      return SystemError("handshake", error);
    }
    return Ok();
  }

  // Starts an operation on the socket unless a close on another thread has
  // taken it: a closed handle's number may already name a newer handle.
  template <typename Start>
  bool StartOnSocket(Start start) {
    std::lock_guard<std::mutex> lock(handles_mu_);
    if (!socket_) return false;
    start(socket_);
    return true;
  }

  void CloseHandles() {
    std::lock_guard<std::mutex> lock(handles_mu_);
    if (socket_) {
      {
        std::lock_guard<std::mutex> s(state_->mu);
        state_->socket_closing = true;
      }
      state_->cv.notify_all();
      WinHttpCloseHandle(socket_);
      socket_ = nullptr;
    }
    for (HINTERNET* h : {&request_, &connect_, &session_}) {
      if (*h) {
        WinHttpCloseHandle(*h);
        *h = nullptr;
      }
    }
  }

  State* state_;
  std::mutex handles_mu_;
  HINTERNET session_ = nullptr, connect_ = nullptr, request_ = nullptr, socket_ = nullptr;  // under handles_mu_
  int request_timeouts_ms_ = 0;
  std::atomic<bool> closed_{false};
  std::atomic<int64_t> read_limit_{kDefaultReadLimit};
  std::function<void()> on_read_waiting_;
  std::mutex read_mu_;
  // The writes not yet begun, and the thread that sends them.
  std::mutex writes_mu_;
  std::condition_variable writes_cv_;
  std::deque<std::shared_ptr<QueuedWrite>> writes_;  // under writes_mu_
  std::atomic<size_t> writes_queued_{0};  // their number, read without the lock while the writer looks
  bool writer_stopping_ = false;          // under writes_mu_
  std::thread writer_;
};

}  // namespace

Result<std::unique_ptr<Conn>> Dial(std::string_view address, const DialOptions& options) {
  Result<URL> url = ParseURL(address);
  if (!url) return url.error();
  auto conn = std::make_unique<WinHttpConn>();
  if (Status opened = conn->Open(*url, options); !opened) return opened.error();
  return std::unique_ptr<Conn>(std::move(conn));
}

}  // namespace base::websocket

