/*
 * Keeps one outgoing WebSocket connection to a relay server and answers what arrives on it. The
 * loop started by Start takes the credentials, dials, reads and dispatches messages until the
 * connection fails, then waits and dials again until Stop. Uploads and aborts are handled on that
 * loop in the order they arrive, while stream and lyric requests go to the connection's worker
 * pool. What belongs to one connection lives in a Link, and uploads live in the client across
 * reconnects. mu_ guards the client's state and also serialises the writes, so no callback is
 * called while it is held.
 */
#include "desktop/tunnel/tunnel.h"

#include "base/log/log.h"
#include "base/quote.h"
#include "desktop/tunnel/lyric.h"
#include "desktop/tunnel/request_pool.h"
#include "desktop/tunnel/stream_range.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace desktop::tunnel {
namespace {

using Clock = std::chrono::steady_clock;
using base::websocket::MessageType;

// File bytes carried by one stream_data message: 150000 bytes go out as 65536, 65536 and 18928.
constexpr size_t kChunkSize = 65536;

// The cast drops fractions, so 0.4 ms would read as 0; the floor turns it into 1, while 1.9 ms
// also gives 1.
int64_t MillisAtLeastOne(Clock::duration d) {
  return std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Form encoding of a query value: unreserved characters stay, a space is
// "+", everything else "%XX".
std::string QueryEscape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte of 0x80 or more held in a signed char would be negative, and
  // c >> 4 would index outside kHex. "a b/c" becomes "a+b%2Fc".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The tunnel's address on the configured server, and the same without its
// query, the only form that may be shown: the query carries the token. The
// scheme and host with its port come from the server address; its path,
// query and fragment play no part.
base::Result<std::pair<std::string, std::string>> TunnelAddress(const std::string& serverURL,
                                                                 const std::string& query) {
  base::Result<base::websocket::URL> server = base::websocket::ParseURL(serverURL);
  if (!server) return server.error();
  const std::string shown =
      fmt::format("{}://{}/api/v1/tunnel/ws", server->secure ? "wss" : "ws", server->Authority());
  return std::make_pair(shown + "?" + query, shown);
}

}  // namespace

base::json::Value ToJson(const TunnelStats& s) {
  base::json::Value v = base::json::Value::object();
  v["state"] = s.State;
  v["status_msg"] = s.StatusMsg;
  v["is_online"] = s.IsOnline;
  v["last_ping_time"] = s.LastPingTime;
  v["latency_ms"] = s.LatencyMs;
  v["reconnect_count"] = s.ReconnectCount;
  return v;
}

// Shared by the loop, the ping task and each submitted request, so it lasts until the last of them
// lets go. Queued work holds the Link, and the Link owns the pool that queues it; End breaks that
// ring by closing the pool, which drops the queue.
struct TunnelClient::Link {
  Link(std::shared_ptr<Conn> c, const Options& o) : conn(std::move(c)), pool(o.request_workers, o.request_queue, o.request_queue_bytes) {}

  const std::shared_ptr<Conn> conn;
  RequestPool pool;

  // Streams in progress or waiting for a worker: request id → the flag that
  // aborts the stream.
  std::mutex reqMu;  // guards activeReqs
  std::map<std::string, AbortFlag> activeReqs;

  // Returns the flag that the stream polls and that an abort or End sets. When an id is used
  // again, the map keeps the later flag, so an abort reaches the later stream.
  AbortFlag Track(const std::string& id) {
    auto aborted = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(reqMu);
    activeReqs[id] = aborted;
    return aborted;
  }

  // Removes the stream's own entry, and only that: a later request may have
  // taken its id.
  void Forget(const std::string& id, const AbortFlag& aborted) {
    std::lock_guard<std::mutex> lock(reqMu);
    auto it = activeReqs.find(id);
    // Compares the pointers, not the flags' values: two streams under one id each have a flag of
    // their own.
    if (it != activeReqs.end() && it->second == aborted) activeReqs.erase(it);
  }

  std::mutex pingMu;  // guards ended
  std::condition_variable pingCv;
  bool ended = false;

  // Ends what still runs for this connection: the ping task, the queued
  // requests and every stream, before its next read.
  void End() {
    {
      // Set under the mutex so that it cannot fall between the ping task's test of `ended` and its
      // sleep; the notification would then be missed and the task would sleep out its interval.
      std::lock_guard<std::mutex> lock(pingMu);
      ended = true;
    }
    pingCv.notify_all();
    pool.Close();
    std::lock_guard<std::mutex> lock(reqMu);
    for (auto& [id, aborted] : activeReqs) *aborted = true;
    activeReqs.clear();
  }
};

TunnelClient::TunnelClient(std::string serverURL, std::string token, std::string deviceID, std::string deviceName,
                           StatusFunc onStatus, Options options)
    : options_(std::move(options)),
      serverURL_(std::move(serverURL)),
      token_(std::move(token)),
      deviceID_(std::move(deviceID)),
      deviceName_(std::move(deviceName)),
      onStatus_(std::move(onStatus)) {}

std::shared_ptr<TunnelClient> TunnelClient::NewTunnelClient(std::string serverURL, std::string token,
                                                            std::string deviceID, std::string deviceName,
                                                            StatusFunc onStatus, Options options) {
  return std::make_shared<TunnelClient>(std::move(serverURL), std::move(token), std::move(deviceID),
                                        std::move(deviceName), std::move(onStatus), std::move(options));
}

// The task owns a reference, so the client outlives its loop even when the caller drops it.
// shared_from_this needs a client already held by a shared_ptr, as NewTunnelClient returns it.
void TunnelClient::Start() {
  auto self = shared_from_this();
  base::task::Go([self] { self->runLoop(); });
}

// The stop signal is given before mu_ is taken. connectAndServe checks for it under the same mutex
// when it sets conn_, so either that check sees the stop or the connection is found here and
// closed. Cancelling the context covers a dial still in progress.
void TunnelClient::Stop() {
  if (!signals_.Stop()) return;
  stopContext_.second();
  std::lock_guard<std::mutex> lock(mu_);
  if (conn_) conn_->Close();
}

bool TunnelClient::WaitStopped(Duration timeout) const { return loopDone_.WaitFor(timeout); }

void TunnelClient::WaitStopped() const {
  // A callback that the loop itself runs, such as the status callback, may call this; waiting
  // there would be the loop waiting for its own end.
  if (loopThread_.load() == std::this_thread::get_id()) return;
  loopDone_.Wait();
}

// The credentials change before ReconnectNow raises the generation. The other way round, the loop
// could copy the old credentials with the new generation, and its connection would pass the check
// in connectAndServe.
void TunnelClient::UpdateCredentials(std::string serverURL, std::string token, std::string deviceID,
                                     std::string deviceName) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    serverURL_ = std::move(serverURL);
    token_ = std::move(token);
    deviceID_ = std::move(deviceID);
    deviceName_ = std::move(deviceName);
    reconnectCount_ = 0;
  }
  ReconnectNow();
}

// Reaches the loop wherever it is: the raised generation makes a dial in progress be dropped once
// it completes, the Close ends a connection being served, and the wake-up cuts a wait between
// attempts short.
void TunnelClient::ReconnectNow() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++generation_;
    if (conn_) conn_->Close();
  }
  signals_.WakeUp();
}

bool TunnelClient::IsOnline() {
  std::lock_guard<std::mutex> lock(mu_);
  return isOnline_;
}

TunnelStats TunnelClient::GetStats() {
  std::lock_guard<std::mutex> lock(mu_);
  // The values go in by position, so their order must match the fields of TunnelStats. One lock
  // for all of them keeps the snapshot consistent.
  return TunnelStats{state_, statusMsg_, isOnline_, lastPingTime_, latencyMs_, reconnectCount_};
}

// Read when a connection is established: a callback set while one is already up first runs for the
// next.
void TunnelClient::SetOnConnected(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(mu_);
  onConnected_ = std::move(callback);
}

void TunnelClient::SetOnUploadComplete(std::function<void(const std::string&)> callback) {
  std::lock_guard<std::mutex> lock(mu_);
  onUploadComplete_ = std::move(callback);
}

// Encodes before taking mu_, so that the lock covers just the write. Before the first connection
// there is nothing to write to, and the caller gets a Closed error.
base::Status TunnelClient::Send(const TunnelMessage& message) {
  const std::string frame = EncodeMessage(message);
  std::lock_guard<std::mutex> lock(mu_);
  if (!conn_) return base::Error("隧道未连通", base::ErrorKind::Closed);
  return conn_->WriteMessage(MessageType::Text, frame, options_.send_timeout);
}

// Writes to the link's own connection rather than conn_, so that a late answer to a request from
// an earlier connection never lands on its successor.
base::Status TunnelClient::sendOn(Link& link, const TunnelMessage& message) {
  const std::string frame = EncodeMessage(message);
  std::lock_guard<std::mutex> lock(mu_);
  return link.conn->WriteMessage(MessageType::Text, frame, options_.send_timeout);
}

// Holds mu_ while the write is started, not until it ends. The caller keeps the frame's bytes
// alive and unchanged until it has waited for the returned write.
base::websocket::PendingWrite TunnelClient::startOn(Link& link, std::string_view frame) {
  std::lock_guard<std::mutex> lock(mu_);
  return link.conn->StartWrite(MessageType::Text, frame, options_.send_timeout);
}

base::Status TunnelClient::SyncResources(const std::vector<scanner::ResourceItem>& items) {
  std::string payload;
  // An exception from the encoder becomes an error status here, before anything is sent.
  try {
    payload = scanner::EncodeItems(items);
  } catch (const std::exception& e) {
    return base::Errorf("{}", e.what());
  }
  base::log::Printf("📤 正在向中继服务端上报 {} 个本地资源索引...", items.size());
  TunnelMessage m;
  m.Type = "sync_resources";
  {
    // The lock must be released before Send, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(mu_);
    m.DeviceID = deviceID_;
  }
  m.Payload = std::move(payload);
  return Send(m);
}

void TunnelClient::setState(bool online, const std::string& state, const std::string& status) {
  StatusFunc callback;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // After Stop the client reports nothing more.
    if (stopping()) return;
    isOnline_ = online;
    state_ = state;
    statusMsg_ = status;
    // Copied so that it can be called after mu_ is released; a callback that asks for IsOnline or
    // GetStats would otherwise deadlock.
    callback = onStatus_;
  }
  base::log::Printf("🔌 [隧道状态] online={} state={}: {}", online, state, status);
  if (callback) callback(online, status);
}

// Each round is one connection attempt together with the serving that follows it. Without a token
// or server address it reports offline and waits for login_wait, without dialing or raising the
// reconnect count.
void TunnelClient::runLoop() {
  loopThread_ = std::this_thread::get_id();
  while (!stopping()) {
    Credentials c;
    int n;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Credentials and generation are copied under one lock, so that the generation tells later
      // whether these very credentials are still current.
      c = Credentials{serverURL_, token_, deviceID_, deviceName_, generation_};
      n = reconnectCount_;
    }
    if (c.token.empty() || c.serverURL.empty()) {
      setState(false, "offline", "等待登录");
      if (waitSignal(options_.login_wait)) break;
      continue;
    }
    setState(false, "reconnecting", n <= 0 ? std::string("正在连接中继服务...") : fmt::format("重连中 (第 {} 次)...", n));
    (void)connectAndServe(c);
    if (stopping()) break;
    int count;
    {
      std::lock_guard<std::mutex> lock(mu_);
      count = ++reconnectCount_;
    }
    setState(false, "reconnecting", fmt::format("重连中 (第 {} 次)...", count));
    // Goes by the count as it stood before this attempt. From a count of 0, four failures in a row
    // (n = 0 to 3) each wait short_wait, and the fifth is the first to wait long_wait.
    const Duration wait = n <= 3 ? options_.short_wait : options_.long_wait;
    if (options_.on_reconnect_wait) options_.on_reconnect_wait(wait);
    if (waitSignal(wait)) break;
  }
  // Left until the loop ends because an upload is tied to its request id, not to a connection:
  // after a reconnect, chunks under the same id still find it.
  discardUploads();
  loopThread_ = std::thread::id();
  // Comes last, so that whoever WaitStopped releases finds the unfinished uploads already
  // discarded.
  loopDone_.Set();
}

// Returns the reason the attempt or the connection ended; each path out of it leads the loop to
// its next round or its end. Any log line names the address by `shown`, never by `url`.
base::Error TunnelClient::connectAndServe(const Credentials& c) {
  const std::string query = "device_id=" + QueryEscape(c.deviceID) + "&device_name=" + QueryEscape(c.deviceName) +
                            "&device_type=pc&token=" + QueryEscape(c.token);
  base::Result<std::pair<std::string, std::string>> address = TunnelAddress(c.serverURL, query);
  if (!address) {
    base::log::Printf("❌ 中继服务地址无效: {}", address.error().Text());
    return address.error();
  }
  const auto& [url, shown] = *address;

  base::websocket::DialOptions dial;
  dial.headers = {{"Authorization", "Bearer " + c.token}};
  dial.handshake_timeout = options_.handshake_timeout;
  dial.extra_root_certificates_pem = options_.extra_root_certificates_pem;
  dial.context = stopContext_.first;
  const Clock::time_point started = options_.now();
  base::Result<std::unique_ptr<Conn>> dialed = base::websocket::Dial(url, dial);
  // The time of the whole dial stands in as the latency until the first pong replaces it.
  const Clock::duration took = options_.now() - started;
  // A dial that fails after Stop is the expected result of the cancelled context, so it is not
  // logged as a connection failure.
  if (!dialed && stopping()) return dialed.error();
  if (!dialed) {
    base::log::Printf("❌ 连接服务端隧道失败: {}, URL={}", dialed.error().Text(), shown);
    return base::Wrapf(dialed.error(), "WebSocket 握手失败: {}", dialed.error().Text());
  }
  std::shared_ptr<Conn> conn = std::move(*dialed);
  conn->SetReadLimit(options_.read_limit);

  std::function<void()> onConnected;
  int64_t latency;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Stop, new credentials or ReconnectNow while the handshake went on end
    // this connection before anything is told of it.
    const bool superseded = stopping() || generation_ != c.generation;
    if (!superseded) {
      // Set in the same locked section as the check above. With a gap between the two, a Stop or
      // ReconnectNow falling into it would find no connection to close, and this one would live
      // on.
      conn_ = conn;
      reconnectCount_ = 0;
      latencyMs_ = latency = MillisAtLeastOne(took);
      lastPingTime_ = base::log::LocalTimeOfDay();
      onConnected = onConnected_;
    }
    if (superseded) {
      conn->Close();
      return base::Error("连接建立期间已被取消", base::ErrorKind::Canceled);
    }
  }
  // Called after the lock is released, since setState takes mu_ itself.
  setState(true, "online", "中继隧道已连通");
  base::log::Printf("✅ PC 客户端已成功建立反向隧道: {} (延迟: {}ms)", shown, latency);
  // Runs on a task of its own, so that a slow callback does not hold up reading from the
  // connection.
  if (onConnected) base::task::Go(onConnected);

  auto link = std::make_shared<Link>(conn, options_);
  auto self = shared_from_this();
  base::task::Go([self, link] { self->runPing(link); });
  base::Error failure = serve(link);
  // Requests are tracked by dispatch on this same thread, and serve has returned, so no stream can
  // be added after End has cleared the map.
  link->End();
  conn->Close();
  if (!stopping()) base::log::Printf("🔌 中继隧道连接已断开: {}", failure.Text());
  return failure;
}

// Ends at the first failed read and equally at the first frame that cannot be decoded: a malformed
// message costs the connection, and the loop dials anew.
base::Error TunnelClient::serve(const std::shared_ptr<Link>& link) {
  for (;;) {
    base::Result<base::websocket::Message> frame = link->conn->ReadMessage();
    if (!frame) return frame.error();
    base::Result<TunnelMessage> message = DecodeMessage(frame->data);
    if (!message) return message.error();
    dispatch(link, std::move(*message));
  }
}

void TunnelClient::runPing(std::shared_ptr<Link> link) {
  static const std::string kPing = EncodeMessage(NewMessage("ping"));
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(link->pingMu);
      // The wait comes before the write, so the first ping goes out one interval after the
      // connection. A true result means that End was called.
      if (link->pingCv.wait_for(lock, options_.ping_interval, [&] { return link->ended; })) return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Noted before the write, and under mu_, which the pong branch of dispatch also takes: even
      // an immediate pong is measured from this ping and not from the one before.
      lastPingSent_ = options_.now();
      // A failed write ends just this task; the connection itself ends when serve's read fails.
      if (!link->conn->WriteMessage(MessageType::Text, kPing, options_.ping_write_timeout)) return;
      lastPingTime_ = base::log::LocalTimeOfDay();
    }
    if (options_.on_ping_sent) options_.on_ping_sent();
  }
}

// Runs on the loop's thread, so upload messages are handled one after another and chunks are
// written in the order received. A type not listed here is ignored, though on_handled still hears
// of it.
void TunnelClient::dispatch(const std::shared_ptr<Link>& link, TunnelMessage m) {
  const std::string type = m.Type;
  if (type == "pong") {
    std::lock_guard<std::mutex> lock(mu_);
    // A pong that comes before any ping was sent leaves the latency from the dial in place.
    if (lastPingSent_) latencyMs_ = MillisAtLeastOne(options_.now() - *lastPingSent_);
    lastPingTime_ = base::log::LocalTimeOfDay();
  } else if (type == "stream_request") {
    // Tracked before it waits for a worker, so that an abort that comes
    // while it waits is not lost.
    const std::string id = m.RequestID;
    AbortFlag aborted = link->Track(id);
    // The bare `this` stays valid because submit puts a shared reference to the client into the
    // same work item.
    const auto stream = [this, aborted](Link& l, const TunnelMessage& request) {
      handleStreamRequest(l, request, aborted);
    };
    if (!submit(link, stream, m)) {
      link->Forget(id, aborted);
      base::log::Printf("❌ 流请求过多, 已拒绝: RequestID={}", id);
      (void)sendOn(*link, NewMessage("stream_error", id));
    }
  } else if (type == "stream_abort") {
    handleStreamAbort(*link, m);
  } else if (type == "upload_start") {
    handleUploadStart(*link, m);
  } else if (type == "upload_chunk") {
    handleUploadChunk(*link, m);
  } else if (type == "upload_end") {
    handleUploadEnd(*link, m);
  } else if (type == "lyric_request") {
    const auto lyric = [this](Link& l, const TunnelMessage& request) { handleLyricRequest(l, request); };
    if (!submit(link, lyric, m)) {
      base::log::Printf("❌ 歌词请求过多, 已拒绝: RequestID={}", m.RequestID);
      TunnelMessage answer = NewMessage("lyric_response", m.RequestID);
      // A refusal is answered with an empty lyric, the same answer a song without lyrics gets, so
      // the request never stays open.
      answer.Payload = TextPayload("lyric", "");
      (void)sendOn(*link, answer);
    }
  }
  if (options_.on_handled) options_.on_handled(m);
}

bool TunnelClient::submit(const std::shared_ptr<Link>& link, Handler handler, TunnelMessage message) {
  auto self = shared_from_this();
  // Measured before the message is moved into the work item. The pool counts these bytes against
  // its limit for as long as the item is queued.
  const size_t held = HeldBytes(message);
  return link->pool.Submit(
      [self, link, handler = std::move(handler), m = std::move(message)] {
        handler(*link, m);
        if (self->options_.on_request_done) self->options_.on_request_done(m.RequestID);
      },
      held);
}

void TunnelClient::handleStreamRequest(Link& link, const TunnelMessage& m, const AbortFlag& aborted) {
  // Every way out removes the stream's entry.
  struct Untrack {
    Link& link;
    const std::string& id;
    const AbortFlag& aborted;
    ~Untrack() { link.Forget(id, aborted); }
  } untrack{link, m.RequestID, aborted};
  if (*aborted) {
    // Aborted while it waited for a worker: nothing was sent, nothing is.
    base::log::Printf("⏹️ 请求已被中断: {}", m.RequestID);
    return;
  }
  base::log::Printf("📥 收到中继流请求: RequestID={}, Path={}, Range={}-{}", m.RequestID, m.Path, m.RangeStart,
                    m.RangeEnd);
  auto fail = [&](std::string payload) {
    TunnelMessage e = NewMessage("stream_error", m.RequestID);
    e.Payload = std::move(payload);
    (void)sendOn(link, e);
  };
  // Both an unset provider and one that returns null end in the refusal below. The reference keeps
  // the sandbox alive for the whole stream.
  std::shared_ptr<sandbox::SandboxManager> box = options_.sandbox ? options_.sandbox() : nullptr;
  // The file is opened once, and what the sandbox checks is the open file
  // that is then streamed.
  base::Result<sandbox::SandboxManager::AllowedFile> allowed =
      box ? box->OpenAllowed(m.Path)
          : base::Result<sandbox::SandboxManager::AllowedFile>(base::Error("沙箱未初始化"));
  if (!allowed) {
    base::log::Printf("🚨 [沙箱阻断] 读取被拒绝: {}", allowed.error().Text());
    fail(TextPayload("error", allowed.error().Text()));
    return;
  }

  // A second result inside the first: the path was allowed, but opening it may still have failed.
  base::Result<base::fs::File>& file = allowed->file;
  if (!file) {
    base::log::Printf("❌ 无法打开本地文件: {}", file.error().Text());
    fail("");
    return;
  }
  // The size is taken from the open file, so it describes the file that is read even if the path
  // now leads to another.
  base::Result<base::fs::FileInfo> info = file->Stat();
  if (!info) {
    fail("");
    return;
  }
  base::Result<ByteRange> range = StreamRange(m.RangeStart, m.RangeEnd, info->size);
  if (!range) {
    base::log::Printf("❌ 无效的读取范围: {}-{}", m.RangeStart, m.RangeEnd);
    fail("");
    return;
  }
  // An empty range needs no seek. A start of 150 in a file of 100 bytes gives length 0, skips the
  // loop and is answered with stream_end alone.
  if (range->offset > 0 && range->length > 0 && !file->Seek(range->offset)) {
    fail("");
    return;
  }

  // One chunk is read and encoded while the one before it is written: two
  // frame buffers take turns, kept for the whole stream, and at most one
  // chunk is ever in flight.
  std::string buffer(kChunkSize, '\0');
  std::string frames[2];
  int next_frame = 0;
  // Declared after the frames: whichever way the stream ends, its write
  // has ended before they go.
  struct InFlight {
    std::optional<base::websocket::PendingWrite> write;
    ~InFlight() {
      if (write) (void)write->Wait();
    }
  } in_flight;
  // Waits for the chunk in flight, if there is one, and reports whether it went out. The reset
  // keeps the destructor from waiting for the same write again. On false the callers just return,
  // with no stream_error, because sending on this connection has failed.
  const auto written = [&] {
    if (!in_flight.write) return true;
    base::Status sent = in_flight.write->Wait();
    in_flight.write.reset();
    if (!sent) base::log::Printf("❌ 隧道发送数据块失败: {}", sent.error().Text());
    return sent.ok();
  };
  TunnelMessage chunk = NewMessage("stream_data", m.RequestID);
  chunk.ResourceID = m.ResourceID;
  // What the file holds past the start: a range that asks for more (a
  // start below 0 does) ends with the file, and a file that ends sooner
  // than that has shrunk while it was read.
  int64_t remaining = std::min(range->length, std::max<int64_t>(0, info->size - range->offset));
  while (remaining > 0) {
    if (options_.on_stream_read) options_.on_stream_read(m.RequestID);
    // Tested once per chunk, so an abort takes effect before the next read. Neither stream_end nor
    // stream_error follows it.
    if (*aborted) {
      if (written()) base::log::Printf("⏹️ 请求已被中断: {}", m.RequestID);
      return;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kChunkSize));
    base::Result<size_t> got = file->Read(buffer.data(), want);
    if (!got) {
      // The chunk before is waited for first, so that the error follows the data already sent.
      if (!written()) return;
      // A file that breaks off mid-stream must not look complete.
      base::log::Printf("❌ 读取本地文件失败: {}", got.error().Text());
      fail("");
      return;
    }
    if (*got == 0) {
      if (!written()) return;
      base::log::Printf("❌ 读取本地文件失败: {}", fmt::format("{}: 比开始时短 {} 字节", m.Path, remaining));
      fail("");
      return;
    }
    std::string& frame = frames[next_frame];
    // Switches between 0 and 1. The frame filled now was last used two chunks ago, and that write
    // was waited for before the previous chunk's began.
    next_frame ^= 1;
    SetMessage(frame, chunk, std::string_view(buffer.data(), *got));
    // The wait comes after reading and encoding, which is where the two overlap with the previous
    // write.
    if (!written()) return;
    in_flight.write = startOn(link, frame);
    // Counts what was read, not what was asked for: a short read just leads to another round.
    remaining -= static_cast<int64_t>(*got);
  }
  if (!written()) return;
  (void)sendOn(link, NewMessage("stream_end", m.RequestID));
  base::log::Printf("🏁 完成流式传输: RequestID={}", m.RequestID);
}

// Sets the flag and drops the entry at once. The stream's own Forget then finds nothing, or a
// later stream's entry that it leaves alone. An unknown id, such as that of a finished stream, is
// ignored.
void TunnelClient::handleStreamAbort(Link& link, const TunnelMessage& m) {
  std::lock_guard<std::mutex> lock(link.reqMu);
  auto it = link.activeReqs.find(m.RequestID);
  if (it == link.activeReqs.end()) return;
  *it->second = true;
  link.activeReqs.erase(it);
}

void TunnelClient::handleUploadStart(Link& link, const TunnelMessage& m) {
  const UploadInfo info = DecodeUploadInfo(m.Payload);
  const std::string& category = info.category;
  const std::string& filename = info.filename;
  auto refuse = [&](const std::string& text) {
    TunnelMessage e = NewMessage("upload_error", m.RequestID);
    e.Payload = TextPayload("error", text);
    (void)sendOn(link, e);
  };
  std::shared_ptr<sandbox::SandboxManager> box = options_.sandbox ? options_.sandbox() : nullptr;
  if (!box) {
    base::log::Printf("❌ 沙箱创建上传文件失败: {}", "沙箱未初始化");
    refuse("沙箱未初始化");
    return;
  }
  base::Result<sandbox::SandboxManager::CreatedFile> created = box->SafeCreateSandboxFile(category, filename);
  if (!created) {
    base::log::Printf("❌ 沙箱创建上传文件失败: {}", created.error().Text());
    refuse(created.error().Text());
    return;
  }
  const std::string path = created->path;
  std::optional<activeUpload> replaced;
  {
    std::lock_guard<std::mutex> lock(uploadMu_);
    auto it = uploads_.find(m.RequestID);
    // Moved out under the lock, so that closing and deleting the old file happen after it is
    // released.
    if (it != uploads_.end()) replaced = std::move(it->second);
    uploads_[m.RequestID] = activeUpload{std::move(created->file), path, category, filename, m.TotalSize, 0};
  }
  if (replaced) {
    // The earlier upload under this id can never finish now.
    (void)replaced->file.Close();
    (void)base::fs::Remove(replaced->path);
  }
  base::log::Printf("📥 开始接收手机中转上传: [{}] -> {} (总大小: {} 字节)", category, path, m.TotalSize);
}

void TunnelClient::handleUploadChunk(Link& link, const TunnelMessage& m) {
  std::optional<activeUpload> failed;
  base::Error why("");
  {
    std::lock_guard<std::mutex> lock(uploadMu_);
    auto it = uploads_.find(m.RequestID);
    // Chunks without an open upload are dropped silently. After a failed write the rest of that
    // upload ends here, so the phone gets one upload_error and not one per chunk.
    if (it == uploads_.end()) return;
    if (base::Status written = it->second.file.Write(m.Data); written) {
      it->second.receivedSize += static_cast<int64_t>(m.Data.size());
      return;
    } else {
      why = written.error();
    }
    failed = std::move(it->second);
    uploads_.erase(it);
  }
  // A file with a hole in it is worth nothing: drop it and tell the phone.
  (void)failed->file.Close();
  (void)base::fs::Remove(failed->path);
  base::log::Printf("❌ 写入上传文件失败: {}", why.Text());
  TunnelMessage e = NewMessage("upload_error", m.RequestID);
  e.Payload = TextPayload("error", why.Text());
  (void)sendOn(link, e);
}

void TunnelClient::handleUploadEnd(Link& link, const TunnelMessage& m) {
  std::optional<activeUpload> up;
  {
    std::lock_guard<std::mutex> lock(uploadMu_);
    auto it = uploads_.find(m.RequestID);
    if (it == uploads_.end()) return;
    // Taken out of the map before the file is closed, so a repeated upload_end for this id finds
    // nothing and returns.
    up = std::move(it->second);
    uploads_.erase(it);
  }
  // The result counts: data accepted by earlier writes can still fail to be stored when the file
  // is closed. With 1000 bytes announced and 990 received, a clean close is still a failed upload.
  base::Status closed = up->file.Close();
  std::string problem;
  if (!closed) {
    problem = closed.error().Text();
  } else if (up->totalSize > 0 && up->receivedSize != up->totalSize) {
    // Only an announced size can be checked; 0 is what a start without one
    // reads as, and a size below 0 announces none either.
    problem = fmt::format("上传文件大小不符: 预期 {} 字节, 实际收到 {} 字节", up->totalSize, up->receivedSize);
  }
  if (!problem.empty()) {
    // Only a complete, written file is acknowledged.
    (void)base::fs::Remove(up->path);
    base::log::Printf("❌ 手机上传文件未能完整落盘: {} ({})", up->path, problem);
    TunnelMessage e = NewMessage("upload_error", m.RequestID);
    e.Payload = TextPayload("error", problem);
    (void)sendOn(link, e);
    return;
  }
  base::log::Printf("🎉 PC 沙箱成功落盘手机上传文件: {} (实际写入: {} 字节)", up->path, up->receivedSize);
  TunnelMessage ack = NewMessage("upload_ack", m.RequestID);
  ack.Path = up->path;
  (void)sendOn(link, ack);
  std::function<void(const std::string&)> callback;
  {
    std::lock_guard<std::mutex> lock(mu_);
    callback = onUploadComplete_;
  }
  if (callback) {
    // Started after the acknowledgement and on its own task, so the callback's work delays neither
    // the phone nor the loop. It gets a copy of the path, as `up` ends with this method.
    base::task::Go([callback, path = up->path] { callback(path); });
  }
}

void TunnelClient::discardUploads() {
  std::map<std::string, activeUpload> open;
  {
    std::lock_guard<std::mutex> lock(uploadMu_);
    // The swap empties the map in one step, leaving the slower file work outside the lock.
    open.swap(uploads_);
  }
  for (auto& [id, up] : open) {
    (void)up.file.Close();
    (void)base::fs::Remove(up.path);
    base::log::Printf("🗑️ 客户端已停止, 丢弃未完成的上传: {} ({}/{} 字节)", up.path, up.receivedSize, up.totalSize);
  }
}

// Sends one answer whatever happens: no sandbox, a refused path and no lyric found all leave the
// text empty.
void TunnelClient::handleLyricRequest(Link& link, const TunnelMessage& m) {
  std::string lyric;
  std::shared_ptr<sandbox::SandboxManager> box = options_.sandbox ? options_.sandbox() : nullptr;
  if (box) {
    if (base::Result<std::string> allowed = box->IsPathAllowed(m.Path); allowed) {
      // The path check is handed along so that the search can put each lyric file it considers
      // through the sandbox too; being allowed to read the song does not cover its neighbours.
      lyric = FindAndConvertLyric(*allowed, [box](const std::string& p) { return box->IsPathAllowed(p); });
    }
  }
  TunnelMessage answer = NewMessage("lyric_response", m.RequestID);
  answer.Payload = TextPayload("lyric", lyric);
  (void)sendOn(link, answer);
}

}  // namespace desktop::tunnel
