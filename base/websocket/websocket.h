#pragma once
// A WebSocket client (RFC 6455) for "ws://" and "wss://" addresses.
//
// One connection allows one reader and any number of writers at once: writes
// are serialised inside the connection, and a read may be pending while a
// write goes on. Close may be called from any thread; it ends a pending read
// and every later operation fails with ErrorKind::Closed. Control frames are
// handled inside: a ping from the peer is answered with a pong.
//
// The linux build speaks through Boost.Beast, with OpenSSL for "wss" (the
// system's trusted roots, SNI, host-name verification). The windows build uses
// WinHTTP, which brings the system's TLS, proxy settings and certificate store.

#include "base/result.h"
#include "base/task/task.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::websocket {

using Duration = std::chrono::nanoseconds;

enum class MessageType { Text, Binary };

struct Message {
  MessageType type = MessageType::Text;
  std::string data;  // the whole message, reassembled from its fragments
};

struct DialOptions {
  // Extra request headers of the opening handshake, in order.
  std::vector<std::pair<std::string, std::string>> headers;
  // The whole opening (name lookup, connect, TLS and the upgrade) must end
  // within this time; zero means no limit.
  Duration handshake_timeout = std::chrono::seconds(10);
  // Ends the opening at once when it ends, with ErrorKind::Canceled, so
  // that a client told to stop does not wait out the time limit. A
  // connection already open is not affected.
  task::Context context = task::Context::Background();
  // More trusted roots for "wss", in PEM, besides the system's. Only the
  // linux build honours it; WinHTTP trusts the system's store alone.
  std::string extra_root_certificates_pem;
  // Tests: called each time a read has started and waits for the peer (on
  // a thread of the connection's own).
  std::function<void()> on_read_waiting;
};

// The end of a write, set once by the connection and waited for by the
// writer. Lighter than a promise, whose setting always makes a system call:
// this one makes none unless the writer is already asleep, and a stream
// sets one per chunk. Whoever sets it holds it until Set has returned.
class WriteDone {
 public:
  void Set(Status result) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      result_ = std::move(result);
      done_.store(true, std::memory_order_release);
    }
    cv_.notify_one();
  }
  // A stream's writer waits for the chunk before the one it has just made,
  // which is usually sent by the time it looks.
  Status Wait() {
    task::LookFor(task::kLookBeforeSleep, [&] { return done_.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return done_.load(std::memory_order_relaxed); });
    return std::move(result_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> done_{false};
  Status result_;
};

// A write under way: Wait blocks until it has ended and gives its result;
// call it once.
class PendingWrite {
 public:
  explicit PendingWrite(std::shared_ptr<WriteDone> done) : done_(std::move(done)) {}
  Status Wait() { return done_->Wait(); }

 private:
  std::shared_ptr<WriteDone> done_;
};

class Conn {
 public:
  virtual ~Conn() = default;

  // Waits for the next whole message. A message longer than the read limit
  // fails the read (and the connection) with ErrorKind::Invalid. A close
  // from the peer or from Close fails with ErrorKind::Closed.
  virtual Result<Message> ReadMessage() = 0;

  // The largest message ReadMessage accepts, in bytes (default 32 MiB).
  virtual void SetReadLimit(int64_t bytes) = 0;

  // Sends one message in one piece. When `timeout` is not zero and the write
  // has not ended by then, it fails with ErrorKind::Timeout and the
  // connection is closed (a half-written frame cannot be taken back).
  virtual Status WriteMessage(MessageType type, std::string_view data, Duration timeout) = 0;

  // Like WriteMessage, but may return while the message is still being
  // sent, so that the caller can make the next one meanwhile; `data` must
  // stay unchanged until Wait has returned. Writes go out whole and in the
  // order they were started, and the time limit runs from when a write
  // begins.
  virtual PendingWrite StartWrite(MessageType type, std::string_view data, Duration timeout) = 0;

  // Closes the connection at once. Idempotent; callable from any thread.
  virtual void Close() = 0;
};

// Opens a connection. `url` is "ws://host[:port]/path[?query]" or the same
// with "wss". Errors: an address that cannot be parsed (ErrorKind::Invalid),
// a time-out (ErrorKind::Timeout), a refused upgrade (the text names the HTTP
// status), or the failure of the network or of TLS.
Result<std::unique_ptr<Conn>> Dial(std::string_view url, const DialOptions& options = {});

// The parts of a WebSocket address. An "http" or "https" address names the
// same server as "ws" or "wss". Errors never repeat the address, whose query
// may carry a secret.
struct URL {
  bool secure = false;
  std::string host;  // without brackets for IPv6
  uint16_t port = 0;
  std::string target;  // path and query, "/" at least
  // "host" or "host:port", the port only when it is not the scheme's own.
  std::string Authority() const;
};
Result<URL> ParseURL(std::string_view url);

}  // namespace base::websocket
