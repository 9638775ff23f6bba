#pragma once
// The relay server's stand-in: it accepts the desktop client's tunnel at
// /api/v1/tunnel/ws on loopback, checks the handshake (query and
// Authorization header), answers pings, lets a test send requests and read
// what the client sends back, and checks every frame the client sends
// against the tunnel's message format. Its HTTP side (`server()`) takes more
// routes for the account interface.

#include "base/json/json.h"
#include "base/result.h"
#include "testing/relay/server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing::relay {

// One accepted tunnel.
class Tunnel {
 public:
  explicit Tunnel(std::shared_ptr<Peer> peer, std::string authorization = "")
      : peer_(std::move(peer)), authorization_(std::move(authorization)) {}

  // The "Authorization" field of the handshake that opened it.
  const std::string& Authorization() const { return authorization_; }

  // Sends a message as the relay server does (compact JSON and a line feed).
  base::Status Send(const base::json::Value& message);
  // Sends any frame at all, for the tests of bad frames.
  base::Status SendRaw(std::string_view frame, bool binary = false);

  // The next message from the client other than a ping, in order.
  base::Result<base::json::Value> Next(Duration timeout);
  // The next message of `type`; any other message before it is an error.
  base::Result<base::json::Value> Expect(const std::string& type, Duration timeout);

  // A stream as the client sent it for `request_id`: the bytes of its
  // "stream_data" messages in order, and the message that closed it
  // ("stream_end" or "stream_error"), or none when `timeout` passed first
  // (after an abort, say).
  struct Stream {
    std::string data;
    int chunks = 0;
    size_t largest_chunk = 0;
    std::optional<base::json::Value> end;
    std::vector<std::string> problems;  // chunks that broke the rules
  };
  Stream CollectStream(const std::string& request_id, Duration timeout);

  // Frames from the client that broke the format, with what was wrong.
  std::vector<std::string> Faults() const;
  int Pings() const { return pings_; }
  bool WaitPings(int n, Duration timeout) const;

  // Answers to pings wait this long (0: at once); off: never answered.
  void SetPongDelay(Duration delay) { pong_delay_ns_ = delay.count(); }
  void SetAutoPong(bool on) { auto_pong_ = on; }

  Peer& peer() { return *peer_; }
  bool WaitEnded(Duration timeout) const { return peer_->WaitEnded(timeout); }

  // The connection's reader: runs until the connection ends.
  void Serve();

 private:
  void Check(const Frame& frame, base::json::Value* parsed, bool* ok);

  std::shared_ptr<Peer> peer_;
  std::string authorization_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<base::json::Value> messages_;
  std::vector<std::string> faults_;
  std::atomic<int> pings_{0};
  std::atomic<int64_t> pong_delay_ns_{0};
  std::atomic<bool> auto_pong_{true};
  bool ended_ = false;
};

class Relay {
 public:
  struct Options {
    std::optional<TlsIdentity> tls;
  };
  Relay();
  explicit Relay(Options options);
  ~Relay();

  base::Status Start();
  void Stop();
  // The address the client is configured with: "http://127.0.0.1:<port>"
  // ("https" with TLS).
  std::string ServerURL() const { return server_.BaseURL(); }
  Server& server() { return server_; }

  // What every tunnel must carry; an unset value is not checked. A
  // handshake whose token differs is refused with 401.
  void ExpectCredentials(std::string device_id, std::string device_name, std::string token);

  // Misbehaviour of the handshakes from now on: refuse with this status (0:
  // accept), or hold them unanswered until Release or Stop.
  void RefuseHandshakes(int status) { refuse_status_ = status; }
  // Whether tunnels accepted from now on answer pings on their own (at first
  // they do); a test that answers them itself turns this off.
  void AnswerPings(bool on) { answer_pings_ = on; }
  void StallHandshakes();
  void Release();

  struct Handshake {
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> params;
    std::string authorization;
    std::chrono::steady_clock::time_point at;
    std::vector<std::string> problems;  // what broke the rules
  };
  std::vector<Handshake> Handshakes() const;
  bool WaitHandshakes(size_t n, Duration timeout) const;

  // The next tunnel accepted after the ones already taken.
  std::shared_ptr<Tunnel> WaitTunnel(Duration timeout);

 private:
  std::optional<HttpResponse> OnUpgrade(const HttpRequest& req);

  Server server_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::optional<std::string> device_id_, device_name_, token_;
  std::atomic<int> refuse_status_{0};
  std::atomic<bool> answer_pings_{true};
  bool stall_ = false;
  bool stopping_ = false;
  std::vector<Handshake> handshakes_;
  std::deque<std::shared_ptr<Tunnel>> tunnels_;
};

}  // namespace testing::relay
