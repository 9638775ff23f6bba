#pragma once
// The relay tunnel keeps this computer reachable from the user's phones: one
// WebSocket to the relay server, opened from this side, over which the server
// asks for byte ranges of shared files, sends uploads and asks for lyrics.
// It reconnects on its own for as long as the program runs and reports its
// state to the desktop service. Every path the server names passes the
// sandbox first; uploads land only in files the sandbox creates.

#include "base/fs/fs.h"
#include "base/json/json.h"
#include "base/result.h"
#include "base/task/task.h"
#include "base/websocket/websocket.h"
#include "desktop/scanner/scanner.h"
#include "desktop/sandbox/sandbox.h"
#include "desktop/tunnel/loop_signals.h"
#include "desktop/tunnel/message.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace desktop::tunnel {

using Duration = std::chrono::nanoseconds;

// The snapshot GetStats returns.
struct TunnelStats {
  std::string State;         // "state"
  std::string StatusMsg;     // "status_msg"
  bool IsOnline = false;     // "is_online"
  std::string LastPingTime;  // "last_ping_time"
  int64_t LatencyMs = 0;     // "latency_ms"
  int ReconnectCount = 0;    // "reconnect_count"
};
base::json::Value ToJson(const TunnelStats& stats);

// The client's timings and limits. The defaults are the product's; tests
// shorten the waits.
struct Options {
  Duration short_wait = std::chrono::seconds(2);  // after attempts whose count was at most 3
  Duration long_wait = std::chrono::seconds(4);   // after later ones
  Duration login_wait = std::chrono::seconds(2);  // between looks while signed out
  Duration ping_interval = std::chrono::seconds(15);
  Duration ping_write_timeout = std::chrono::seconds(8);
  Duration send_timeout = std::chrono::seconds(10);
  Duration handshake_timeout = std::chrono::seconds(10);
  int64_t read_limit = 64 << 20;
  // Stream and lyric requests served at once per connection, and how many
  // more may wait; a request beyond both is answered with its error. The
  // workers bound the threads and the buffers; a waiting request is only its
  // message, so the queue holds what a library view asks for many times over.
  // A message may be as large as the read limit, so the queue is bounded by
  // the bytes its messages hold too: no more than one message at its largest.
  size_t request_workers = 8;
  size_t request_queue = 16384;
  size_t request_queue_bytes = 64 << 20;
  // The sandbox that judges every path; the process-wide one by default.
  std::function<std::shared_ptr<sandbox::SandboxManager>()> sandbox = sandbox::Current;
  // Extra trusted roots for wss (PEM), besides the system's.
  std::string extra_root_certificates_pem;
  // The clock of the latencies.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;

  // Tests follow the client's inner work through these, which are called on
  // the thread doing the work, with no lock held; they may block it.
  std::function<void(Duration)> on_reconnect_wait;            // before each wait of the reconnect loop
  std::function<void()> on_ping_sent;                         // after each ping written
  std::function<void(const TunnelMessage&)> on_handled;       // after the read loop has handled a message
  std::function<void(const std::string& id)> on_stream_read;  // before each read of a stream's file
  std::function<void(const std::string& id)> on_request_done; // when a stream or lyric request has ended
};

class TunnelClient : public std::enable_shared_from_this<TunnelClient> {
 public:
  using StatusFunc = std::function<void(bool online, const std::string& status)>;

  // A client holding the four connection fields, "offline" and "未连接".
  static std::shared_ptr<TunnelClient> NewTunnelClient(std::string serverURL, std::string token, std::string deviceID,
                                                       std::string deviceName, StatusFunc onStatus,
                                                       Options options = {});

  // Runs the reconnect loop on a new task.
  void Start();
  // Ends the loop for good and closes the current connection, or ends the
  // handshake under way at once; from then on nothing more is reported. The
  // uploads still open are removed once the loop has ended.
  void Stop();
  // Waits until the loop has ended after Stop; true when it has.
  bool WaitStopped(Duration timeout) const;
  // Waits as long as the loop takes to end after Start and Stop, which is
  // never long: for its owner, before what the loop uses goes. Called on the
  // loop's own thread (from the status callback) it returns at once, as the
  // loop ends only after the call.
  void WaitStopped() const;

  // Replaces the connection fields and ends the current connection, or the
  // one being made; the loop dials again with the new values.
  void UpdateCredentials(std::string serverURL, std::string token, std::string deviceID, std::string deviceName);
  // Ends the current connection, or the one being made, and cuts the loop's
  // wait short.
  void ReconnectNow();

  bool IsOnline();
  TunnelStats GetStats();
  void SetOnConnected(std::function<void()> callback);
  void SetOnUploadComplete(std::function<void(const std::string& path)> callback);

  // Writes one message on the connection, within the send time limit.
  base::Status Send(const TunnelMessage& message);
  // Reports the resource index as one "sync_resources" message.
  base::Status SyncResources(const std::vector<scanner::ResourceItem>& items);

  TunnelClient(std::string serverURL, std::string token, std::string deviceID, std::string deviceName,
               StatusFunc onStatus, Options options);

 private:
  using Conn = base::websocket::Conn;
  struct activeUpload {
    base::fs::File file;
    std::string path;
    std::string category;
    std::string filename;
    int64_t totalSize = 0;
    int64_t receivedSize = 0;
  };
  // What belongs to one connection: its socket, the workers of its requests,
  // its streams and its ping task. A request answers on the connection it
  // came in on, never on a later one.
  struct Link;
  // The four connection fields as one turn of the loop read them.
  struct Credentials {
    std::string serverURL, token, deviceID, deviceName;
    uint64_t generation = 0;  // of the connection fields; see generation_
  };

  void setState(bool online, const std::string& state, const std::string& status);
  void runLoop();
  base::Error connectAndServe(const Credentials& credentials);
  // The read loop: dispatches each message until a read fails, and returns why.
  base::Error serve(const std::shared_ptr<Link>& link);
  void runPing(std::shared_ptr<Link> link);
  void dispatch(const std::shared_ptr<Link>& link, TunnelMessage message);
  // Hands a request to the connection's workers; false when they are full.
  using Handler = std::function<void(Link&, const TunnelMessage&)>;
  bool submit(const std::shared_ptr<Link>& link, Handler handler, TunnelMessage message);
  // Set by an abort of the stream, or when its connection ends.
  using AbortFlag = std::shared_ptr<std::atomic<bool>>;
  void handleStreamRequest(Link& link, const TunnelMessage& m, const AbortFlag& aborted);
  void handleStreamAbort(Link& link, const TunnelMessage& m);
  void handleUploadStart(Link& link, const TunnelMessage& m);
  void handleUploadChunk(Link& link, const TunnelMessage& m);
  void handleUploadEnd(Link& link, const TunnelMessage& m);
  void handleLyricRequest(Link& link, const TunnelMessage& m);
  // Writes on `link`'s connection under mu_, within the send time limit.
  base::Status sendOn(Link& link, const TunnelMessage& message);
  // Starts writing a frame already encoded, after the writes before it,
  // within the send time limit; the frame must outlive the write.
  base::websocket::PendingWrite startOn(Link& link, std::string_view frame);
  void discardUploads();
  // Waits for `d`, a wake-up or the stop signal; true when stopped.
  bool waitSignal(Duration d) { return signals_.Wait(d) == LoopSignals::Woke::Stop; }
  bool stopping() { return signals_.Stopped(); }

  const Options options_;

  // Lock order: the desktop service's lock, then the configuration's, then
  // mu_, then the signals' own. reqMu and uploadMu_ are never held while mu_ is
  // taken.
  std::mutex mu_;  // guards the fields below, and is held across every socket write
  std::string serverURL_;
  std::string token_;
  std::string deviceID_;
  std::string deviceName_;
  // Counts the calls that end the current connection (new credentials,
  // ReconnectNow): a connection whose handshake began before one of them is
  // closed as soon as it is made.
  uint64_t generation_ = 0;
  std::shared_ptr<Conn> conn_;  // stays set to the last connection after it ended
  bool isOnline_ = false;
  std::string state_ = "offline";
  std::string statusMsg_ = "未连接";
  std::string lastPingTime_;
  int64_t latencyMs_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastPingSent_;
  int reconnectCount_ = 0;
  StatusFunc onStatus_;
  std::function<void()> onConnected_;
  std::function<void(const std::string&)> onUploadComplete_;

  // Uploads belong to the client, not to a connection: one goes on when its
  // chunks come over the next connection.
  std::mutex uploadMu_;  // guards uploads_
  std::map<std::string, activeUpload> uploads_;

  LoopSignals signals_;  // stopCh and reconnectCh
  // Ended by Stop: cuts a handshake short.
  std::pair<base::task::Context, std::function<void()>> stopContext_ =
      base::task::WithCancel(base::task::Context::Background());
  std::atomic<std::thread::id> loopThread_{};
  base::task::Event loopDone_;
};

}  // namespace desktop::tunnel
