#include "desktop/tunnel/tunnel.h"

#include "base/log/log.h"
#include "base/quote.h"
#include "desktop/tunnel/lyric.h"

#include <algorithm>
#include <ctime>

namespace desktop::tunnel {
namespace {

using Clock = std::chrono::steady_clock;
using base::websocket::MessageType;

constexpr size_t kChunkSize = 65536;

// Local time as "15:04:05".
std::string ClockText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  return fmt::format("{:02d}:{:02d}:{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int64_t MillisAtLeastOne(Clock::duration d) {
  return std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Form encoding of a query value: unreserved characters stay, a space is
// "+", everything else "%XX".
std::string QueryEscape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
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

struct ServerAddress {
  std::string scheme;  // lower case
  std::string host;    // with its port
};

// The scheme and host of the configured server address; its path, query and
// fragment play no part in the tunnel's address.
base::Result<ServerAddress> ParseServerURL(std::string_view url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return base::Errorf("parse {}: net/url: invalid control character in URL", base::Quote(url));
  }
  ServerAddress out;
  std::string_view rest = url;
  // A scheme is a letter followed by letters, digits, "+", "-" or ".".
  if (const size_t colon = url.find(':'); colon != std::string_view::npos && colon > 0) {
    bool scheme = std::isalpha(static_cast<unsigned char>(url[0])) != 0;
    for (size_t i = 1; i < colon && scheme; ++i) {
      const char c = url[i];
      scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    if (scheme) {
      for (size_t i = 0; i < colon; ++i) out.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))));
      rest = url.substr(colon + 1);
    }
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    // A port, when present, is digits only.
    const size_t close = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
      for (char c : authority.substr(colon + 1)) {
        if (c < '0' || c > '9') {
          return base::Errorf("parse {}: invalid port {} after host", base::Quote(url),
                              base::Quote(authority.substr(colon)));
        }
      }
    }
    out.host = std::string(authority);
  }
  return out;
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

struct TunnelClient::PingTask {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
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

void TunnelClient::Start() {
  auto self = shared_from_this();
  base::task::Go([self] { self->runLoop(); });
}

void TunnelClient::Stop() {
  {
    std::lock_guard<std::mutex> lock(signalMu_);
    if (stopped_) return;
    stopped_ = true;
  }
  signalCv_.notify_all();
  std::lock_guard<std::mutex> lock(mu_);
  if (conn_) conn_->Close();
}

bool TunnelClient::WaitStopped(Duration timeout) const { return loopDone_.WaitFor(timeout); }

void TunnelClient::UpdateCredentials(std::string serverURL, std::string token, std::string deviceID,
                                     std::string deviceName) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    serverURL_ = std::move(serverURL);
    token_ = std::move(token);
    deviceID_ = std::move(deviceID);
    deviceName_ = std::move(deviceName);
    reconnectCount_ = 0;
    if (conn_) conn_->Close();
  }
  ReconnectNow();
}

void TunnelClient::ReconnectNow() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (conn_) conn_->Close();
  }
  {
    std::lock_guard<std::mutex> lock(signalMu_);
    wakeUp_ = true;  // one pending wake-up at most
  }
  signalCv_.notify_all();
}

bool TunnelClient::IsOnline() {
  std::lock_guard<std::mutex> lock(mu_);
  return isOnline_;
}

TunnelStats TunnelClient::GetStats() {
  std::lock_guard<std::mutex> lock(mu_);
  return TunnelStats{state_, statusMsg_, isOnline_, lastPingTime_, latencyMs_, reconnectCount_};
}

void TunnelClient::SetOnConnected(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(mu_);
  onConnected_ = std::move(callback);
}

void TunnelClient::SetOnUploadComplete(std::function<void(const std::string&)> callback) {
  std::lock_guard<std::mutex> lock(mu_);
  onUploadComplete_ = std::move(callback);
}

base::Status TunnelClient::Send(const TunnelMessage& message) {
  const std::string frame = EncodeMessage(message);
  std::lock_guard<std::mutex> lock(mu_);
  if (!conn_) return base::Error("隧道未连通", base::ErrorKind::Closed);
  return conn_->WriteMessage(MessageType::Text, frame, options_.send_timeout);
}

base::Status TunnelClient::SyncResources(const std::vector<scanner::ResourceItem>& items) {
  std::string payload;
  try {
    payload = scanner::EncodeItems(items);
  } catch (const std::exception& e) {
    return base::Errorf("{}", e.what());
  }
  base::log::Printf("📤 正在向中继服务端上报 {} 个本地资源索引...", items.size());
  TunnelMessage m;
  m.Type = "sync_resources";
  {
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
    isOnline_ = online;
    state_ = state;
    statusMsg_ = status;
    callback = onStatus_;
  }
  base::log::Printf("🔌 [隧道状态] online={} state={}: {}", online, state, status);
  if (callback) callback(online, status);
}

bool TunnelClient::waitSignal(Duration d) {
  std::unique_lock<std::mutex> lock(signalMu_);
  signalCv_.wait_for(lock, d, [&] { return stopped_ || wakeUp_; });
  if (stopped_) return true;
  wakeUp_ = false;
  return false;
}

bool TunnelClient::stopping() {
  std::lock_guard<std::mutex> lock(signalMu_);
  return stopped_;
}

void TunnelClient::runLoop() {
  while (!stopping()) {
    std::string token, serverURL, deviceID, deviceName;
    {
      std::lock_guard<std::mutex> lock(mu_);
      token = token_;
      serverURL = serverURL_;
      deviceID = deviceID_;
      deviceName = deviceName_;
    }
    if (token.empty() || serverURL.empty()) {
      setState(false, "offline", "等待登录");
      if (waitSignal(options_.login_wait)) break;
      continue;
    }
    int n;
    {
      std::lock_guard<std::mutex> lock(mu_);
      n = reconnectCount_;
    }
    setState(false, "reconnecting", n <= 0 ? std::string("正在连接中继服务...") : fmt::format("重连中 (第 {} 次)...", n));
    (void)connectAndServe(token, serverURL, deviceID, deviceName);
    int count;
    {
      std::lock_guard<std::mutex> lock(mu_);
      count = ++reconnectCount_;
    }
    setState(false, "reconnecting", fmt::format("重连中 (第 {} 次)...", count));
    const Duration wait = n <= 3 ? options_.short_wait : options_.long_wait;
    if (options_.on_reconnect_wait) options_.on_reconnect_wait(wait);
    if (waitSignal(wait)) break;
  }
  loopDone_.Set();
}

base::Error TunnelClient::connectAndServe(const std::string& token, const std::string& serverURL,
                                          const std::string& deviceID, const std::string& deviceName) {
  base::Result<ServerAddress> server = ParseServerURL(serverURL);
  if (!server) return server.error();
  const std::string scheme = server->scheme == "https" ? "wss" : "ws";
  const std::string query = "device_id=" + QueryEscape(deviceID) + "&device_name=" + QueryEscape(deviceName) +
                            "&device_type=pc&token=" + QueryEscape(token);
  // Only this form reaches the log: the query carries the token.
  const std::string shown = fmt::format("{}://{}/api/v1/tunnel/ws", scheme, server->host);
  const std::string address = shown + "?" + query;

  base::websocket::DialOptions dial;
  dial.headers = {{"Authorization", "Bearer " + token}};
  dial.handshake_timeout = options_.handshake_timeout;
  dial.extra_root_certificates_pem = options_.extra_root_certificates_pem;
  const Clock::time_point started = Clock::now();
  base::Result<std::unique_ptr<Conn>> dialed = base::websocket::Dial(address, dial);
  const Clock::duration took = Clock::now() - started;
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
    conn_ = conn;
    reconnectCount_ = 0;
    latencyMs_ = latency = MillisAtLeastOne(took);
    lastPingTime_ = ClockText();
    onConnected = onConnected_;
  }
  // A Stop that came while dialling found no connection to close.
  if (stopping()) conn->Close();
  setState(true, "online", "中继隧道已连通");
  base::log::Printf("✅ PC 客户端已成功建立反向隧道: {} (延迟: {}ms)", shown, latency);
  if (onConnected) base::task::Go(onConnected);

  auto ping = std::make_shared<PingTask>();
  auto self = shared_from_this();
  base::task::Go([self, conn, ping] { self->runPing(conn, ping); });

  base::Error failure("");
  for (;;) {
    base::Result<base::websocket::Message> frame = conn->ReadMessage();
    if (!frame) {
      failure = frame.error();
      break;
    }
    base::Result<TunnelMessage> message = DecodeMessage(frame->data);
    if (!message) {
      failure = message.error();
      break;
    }
    dispatch(std::move(*message));
  }
  {
    std::lock_guard<std::mutex> lock(ping->mu);
    ping->stop = true;
  }
  ping->cv.notify_all();
  conn->Close();
  discardUploads();
  return failure;
}

void TunnelClient::runPing(std::shared_ptr<Conn> conn, std::shared_ptr<PingTask> ping) {
  static const std::string kPing = EncodeMessage(NewMessage("ping"));
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(ping->mu);
      if (ping->cv.wait_for(lock, options_.ping_interval, [&] { return ping->stop; })) return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    lastPingSent_ = Clock::now();
    if (!conn->WriteMessage(MessageType::Text, kPing, options_.ping_write_timeout)) return;
    lastPingTime_ = ClockText();
  }
}

void TunnelClient::dispatch(TunnelMessage m) {
  const std::string& type = m.Type;
  if (type == "pong") {
    std::lock_guard<std::mutex> lock(mu_);
    if (lastPingSent_) latencyMs_ = MillisAtLeastOne(Clock::now() - *lastPingSent_);
    lastPingTime_ = ClockText();
  } else if (type == "stream_request") {
    auto self = shared_from_this();
    base::task::Go([self, m = std::move(m)] { self->handleStreamRequest(m); });
  } else if (type == "stream_abort") {
    handleStreamAbort(m);
  } else if (type == "upload_start") {
    handleUploadStart(m);
  } else if (type == "upload_chunk") {
    handleUploadChunk(m);
  } else if (type == "upload_end") {
    handleUploadEnd(m);
  } else if (type == "lyric_request") {
    auto self = shared_from_this();
    base::task::Go([self, m = std::move(m)] { self->handleLyricRequest(m); });
  }
}

void TunnelClient::handleStreamRequest(const TunnelMessage& m) {
  base::log::Printf("📥 收到中继流请求: RequestID={}, Path={}, Range={}-{}", m.RequestID, m.Path, m.RangeStart,
                    m.RangeEnd);
  auto fail = [&](std::string payload) {
    TunnelMessage e = NewMessage("stream_error", m.RequestID);
    e.Payload = std::move(payload);
    (void)Send(e);
  };
  std::shared_ptr<sandbox::SandboxManager> box = options_.sandbox ? options_.sandbox() : nullptr;
  base::Result<std::string> allowed =
      box ? box->IsPathAllowed(m.Path) : base::Result<std::string>(base::Error("沙箱未初始化"));
  if (!allowed) {
    base::log::Printf("🚨 [沙箱阻断] 读取被拒绝: {}", allowed.error().Text());
    fail(TextPayload("error", allowed.error().Text()));
    return;
  }

  auto aborted = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard<std::mutex> lock(reqMu_);
    activeReqs_[m.RequestID] = [aborted] { *aborted = true; };
  }
  struct Forget {
    TunnelClient* client;
    const std::string& id;
    ~Forget() {
      std::lock_guard<std::mutex> lock(client->reqMu_);
      client->activeReqs_.erase(id);
    }
  } forget{this, m.RequestID};

  base::Result<base::fs::File> file = base::fs::File::Open(*allowed);
  if (!file) {
    base::log::Printf("❌ 无法打开本地文件: {}", file.error().Text());
    fail("");
    return;
  }
  base::Result<base::fs::FileInfo> info = file->Stat();
  if (!info) {
    fail("");
    return;
  }
  const int64_t size = info->size;
  const int64_t end = (m.RangeEnd > 0 && m.RangeEnd < size) ? m.RangeEnd : size - 1;
  const int64_t start = m.RangeStart;
  if (start > 0) {
    if (!file->Seek(start)) {
      fail("");
      return;
    }
  }

  std::string buffer(kChunkSize, '\0');
  TunnelMessage chunk = NewMessage("stream_data", m.RequestID);
  chunk.ResourceID = m.ResourceID;
  int64_t remaining = end - start + 1;
  while (remaining > 0) {
    if (*aborted) {
      base::log::Printf("⏹️ 请求已被中断: {}", m.RequestID);
      return;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kChunkSize));
    base::Result<size_t> got = file->Read(buffer.data(), want);
    if (!got) {
      // A file that breaks off mid-stream must not look complete.
      base::log::Printf("❌ 读取本地文件失败: {}", got.error().Text());
      fail("");
      return;
    }
    if (*got == 0) break;  // the file ended early
    chunk.Data.assign(buffer.data(), *got);
    if (base::Status sent = Send(chunk); !sent) {
      base::log::Printf("❌ 隧道发送数据块失败: {}", sent.error().Text());
      return;
    }
    remaining -= static_cast<int64_t>(*got);
  }
  (void)Send(NewMessage("stream_end", m.RequestID));
  base::log::Printf("🏁 完成流式传输: RequestID={}", m.RequestID);
}

void TunnelClient::handleStreamAbort(const TunnelMessage& m) {
  std::lock_guard<std::mutex> lock(reqMu_);
  auto it = activeReqs_.find(m.RequestID);
  if (it == activeReqs_.end()) return;
  it->second();
  activeReqs_.erase(it);
}

void TunnelClient::handleUploadStart(const TunnelMessage& m) {
  const UploadInfo info = DecodeUploadInfo(m.Payload);
  const std::string& category = info.category;
  const std::string& filename = info.filename;
  auto refuse = [&](const std::string& text) {
    TunnelMessage e = NewMessage("upload_error", m.RequestID);
    e.Payload = TextPayload("error", text);
    (void)Send(e);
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

void TunnelClient::handleUploadChunk(const TunnelMessage& m) {
  std::optional<activeUpload> failed;
  base::Error why("");
  {
    std::lock_guard<std::mutex> lock(uploadMu_);
    auto it = uploads_.find(m.RequestID);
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
  (void)Send(e);
}

void TunnelClient::handleUploadEnd(const TunnelMessage& m) {
  std::optional<activeUpload> up;
  {
    std::lock_guard<std::mutex> lock(uploadMu_);
    auto it = uploads_.find(m.RequestID);
    if (it == uploads_.end()) return;
    up = std::move(it->second);
    uploads_.erase(it);
  }
  base::Status closed = up->file.Close();
  std::string problem;
  if (!closed) {
    problem = closed.error().Text();
  } else if (up->receivedSize != up->totalSize) {
    problem = fmt::format("上传文件大小不符: 预期 {} 字节, 实际收到 {} 字节", up->totalSize, up->receivedSize);
  }
  if (!problem.empty()) {
    // Only a complete, written file is acknowledged.
    (void)base::fs::Remove(up->path);
    base::log::Printf("❌ 手机上传文件未能完整落盘: {} ({})", up->path, problem);
    TunnelMessage e = NewMessage("upload_error", m.RequestID);
    e.Payload = TextPayload("error", problem);
    (void)Send(e);
    return;
  }
  base::log::Printf("🎉 PC 沙箱成功落盘手机上传文件: {} (实际写入: {} 字节)", up->path, up->receivedSize);
  TunnelMessage ack = NewMessage("upload_ack", m.RequestID);
  ack.Path = up->path;
  (void)Send(ack);
  std::function<void(const std::string&)> callback;
  {
    std::lock_guard<std::mutex> lock(mu_);
    callback = onUploadComplete_;
  }
  if (callback) {
    base::task::Go([callback, path = up->path] { callback(path); });
  }
}

void TunnelClient::discardUploads() {
  std::map<std::string, activeUpload> open;
  {
    std::lock_guard<std::mutex> lock(uploadMu_);
    open.swap(uploads_);
  }
  for (auto& [id, up] : open) {
    (void)up.file.Close();
    (void)base::fs::Remove(up.path);
    base::log::Printf("🗑️ 连接已断开, 丢弃未完成的上传: {} ({}/{} 字节)", up.path, up.receivedSize, up.totalSize);
  }
}

void TunnelClient::handleLyricRequest(const TunnelMessage& m) {
  std::string lyric;
  std::shared_ptr<sandbox::SandboxManager> box = options_.sandbox ? options_.sandbox() : nullptr;
  if (box) {
    if (base::Result<std::string> allowed = box->IsPathAllowed(m.Path); allowed) {
      lyric = FindAndConvertLyric(*allowed, [box](const std::string& p) { return box->IsPathAllowed(p); });
    }
  }
  TunnelMessage answer = NewMessage("lyric_response", m.RequestID);
  answer.Payload = TextPayload("lyric", lyric);
  (void)Send(answer);
}

}  // namespace desktop::tunnel
