#pragma once
// A loopback HTTP and WebSocket server for tests, on Boost.Beast. Routes are
// added by path before or after Start; an unknown path answers 404. Each
// connection is served on a thread of its own, so a handler may block (a
// test that wants the server to stall makes its handler wait).
//
// TLS (https and wss) is available in the linux build only.

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing::relay {

using Duration = std::chrono::nanoseconds;
using Header = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // without the query
  std::string query;   // without "?"
  Header header;
  std::string body;

  // The first value of a header (names without regard to case), "" if none.
  std::string Get(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  Header header;
  std::string body;

  // Misbehaviours for the tests of a client; each ends the connection.
  // The request is read and the connection closed without a word.
  bool hang_up = false;
  // The head goes out, promising the body, which never follows.
  bool stall_body = false;
  // The whole answer goes out a byte at a time, this long before each.
  Duration dribble{0};
};

// Decodes a form-encoded query ("a=1&b=x+y") into its pairs, in order; a
// malformed escape fails.
base::Result<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query);

// One WebSocket message.
struct Frame {
  bool binary = false;
  std::string data;
};

// The server's side of an accepted WebSocket. Incoming messages are read as
// they come and queued; every method may be called from any thread.
class Peer {
 public:
  virtual ~Peer() = default;
  // The next message; ErrorKind::Timeout when none came in time,
  // ErrorKind::Closed once the connection has ended and the queue is empty.
  virtual base::Result<Frame> Read(Duration timeout) = 0;
  // Sends one message (writers take turns).
  virtual base::Status Write(std::string_view data, bool binary = false) = 0;
  // Sends one message split into frames of the given parts, in order.
  virtual base::Status WriteFragments(std::vector<std::string> parts, bool binary = false) = 0;
  // Stops or resumes reading from the socket, so that the client's writes
  // pile up in the network buffers and finally block.
  virtual void PauseReading(bool paused) = 0;
  // Ends the TCP connection at once, without a close frame.
  virtual void Drop() = 0;
  // Sends a close frame and ends the connection.
  virtual void Close() = 0;
  // True once the connection has ended.
  virtual bool Ended() const = 0;
  // Waits for the connection to end.
  virtual bool WaitEnded(Duration timeout) const = 0;
};

struct TlsIdentity {
  std::string certificate_pem;
  std::string private_key_pem;
};

// A fresh self-signed certificate for `hosts` (each a DNS name or an IP
// address in the subject alternative names). Linux build only.
base::Result<TlsIdentity> MakeSelfSignedIdentity(const std::vector<std::string>& hosts);

class Server {
 public:
  struct Options {
    std::optional<TlsIdentity> tls;  // serve https and wss
    // The largest message a Peer accepts.
    size_t read_limit = 128u << 20;
  };

  Server();
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 on a free port and starts accepting.
  base::Status Start();
  // Ends every connection and waits for their threads.
  void Stop();

  uint16_t Port() const;
  // "http://127.0.0.1:<port>" ("https" with TLS).
  std::string BaseURL() const;

  using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;
  void Route(std::string path, HttpHandler handler);

  // A WebSocket route. `upgrade` sees the opening request first: a response
  // refuses the upgrade with it, none accepts. `serve` then runs on the
  // connection's thread; the connection ends when it returns.
  using UpgradeHandler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
  using PeerHandler = std::function<void(std::shared_ptr<Peer>, const HttpRequest&)>;
  void RouteWebSocket(std::string path, UpgradeHandler upgrade, PeerHandler serve);

  // Connections accepted so far (TCP level).
  int Accepted() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace testing::relay
