/*
 * Plays the relay's end of the tunnel and records how the client behaves. OnUpgrade checks and
 * logs a handshake and decides its answer; an accepted connection becomes a Tunnel, queued for
 * WaitTunnel, whose Serve then reads frames until the connection ends. Serve passes a frame
 * through Check, counts and may answer pings, and queues other messages, which the test takes with
 * Next, Expect or CollectStream. Relay and Tunnel each have a mutex and a condition variable,
 * through which the connection's side wakes the waiting test.
 */
#include "testing/relay/relay.h"

#include "base/encoding/base64.h"

#include <set>
#include <thread>

namespace testing::relay {
namespace {

// Keys that must hold a non-empty text when present; an empty value has to be left out.
const std::set<std::string>& TextKeys() {
  static const std::set<std::string> keys{"type", "request_id", "device_id", "resource_id", "path"};
  return keys;
}
// Keys that must hold an integer other than 0 when present; a zero has to be left out.
const std::set<std::string>& IntKeys() {
  static const std::set<std::string> keys{"range_start", "range_end", "total_size"};
  return keys;
}

}  // namespace

base::Status Tunnel::Send(const base::json::Value& message) {
  return peer_->Write(base::json::Encode(message) + "\n");
}

base::Status Tunnel::SendRaw(std::string_view frame, bool binary) { return peer_->Write(frame, binary); }

// Gathers all the problems of a frame into one fault entry instead of stopping at the first. *ok
// says only that the frame held a JSON object, so a message with faults is still delivered:
// {"type":"x","extra":1} without a line feed is handed on and logged with two problems.
void Tunnel::Check(const Frame& frame, base::json::Value* parsed, bool* ok) {
  std::vector<std::string> problems;
  *ok = false;
  std::string_view text = frame.data;
  if (frame.binary) problems.push_back("binary frame");
  if (text.empty() || text.back() != '\n') {
    problems.push_back("no line feed after the object");
  } else {
    // The closing line feed is cut off first, so one found now means a second line.
    text.remove_suffix(1);
    if (text.find('\n') != std::string_view::npos) problems.push_back("more than one line");
  }
  base::Result<base::json::Value> value = base::json::Parse(text);
  if (!value || !value->is_object()) {
    problems.push_back("not a JSON object");
  } else {
    for (auto it = value->begin(); it != value->end(); ++it) {
      const std::string& key = it.key();
      const base::json::Value& v = it.value();
      if (TextKeys().count(key)) {
        if (!v.is_string()) {
          problems.push_back(key + " is not a text");
        } else if (v.get_ref<const std::string&>().empty()) {
          problems.push_back(key + " is written empty");
        }
      } else if (IntKeys().count(key)) {
        if (!v.is_number_integer()) {
          problems.push_back(key + " is not an integer");
        } else if (v.get<int64_t>() == 0) {
          problems.push_back(key + " is written as 0");
        }
      } else if (key == "payload") {
        if (v.is_null()) problems.push_back("payload is null");
      } else if (key == "data") {
        if (!v.is_string() || v.get_ref<const std::string&>().empty()) {
          problems.push_back("data is not a non-empty text");
        } else if (!base::encoding::Base64Decode(v.get_ref<const std::string&>())) {
          problems.push_back("data is not standard Base64");
        }
      } else {
        problems.push_back("unknown key " + key);
      }
    }
    if (!value->contains("type")) problems.push_back("no type");
    *parsed = std::move(*value);
    *ok = true;
  }
  if (!problems.empty()) {
    std::string all;
    for (const auto& p : problems) all += (all.empty() ? "" : "; ") + p;
    std::lock_guard<std::mutex> lock(mu_);
    // Only the first 200 bytes of the frame are kept, to keep the report readable when it carries
    // a large payload.
    faults_.push_back(all + ": " + frame.data.substr(0, 200));
  }
}

void Tunnel::Serve() {
  for (;;) {
    base::Result<Frame> frame = peer_->Read(std::chrono::hours(1));
    if (!frame) {
      // An hour without a frame is no end of the tunnel, so the read starts again; another error
      // ends the loop.
      if (frame.error().Is(base::ErrorKind::Timeout)) continue;
      break;
    }
    base::json::Value message;
    bool ok = false;
    Check(*frame, &message, &ok);
    if (!ok) continue;
    // Pings are counted and answered here and never queued, so Next does not return them.
    if (message.value("type", "") == "ping") {
      pings_++;
      cv_.notify_all();
      if (auto_pong_) {
        const int64_t delay = pong_delay_ns_;
        // Sleeps on the reader itself, so frames that arrive meanwhile are read only after the
        // pong.
        if (delay > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
        (void)peer_->Write("{\"type\":\"pong\"}\n");
      }
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      messages_.push_back(std::move(message));
    }
    cv_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set once the last message is queued, and under the lock, so that Next cannot miss the change
    // between its check and its wait.
    ended_ = true;
  }
  cv_.notify_all();
}

base::Result<base::json::Value> Tunnel::Next(Duration timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return !messages_.empty() || ended_; });
  // The queue is looked at before ended_, so messages that came in before the end can still be
  // taken; Closed is reported only once the queue is empty.
  if (messages_.empty()) {
    return ended_ ? base::Error("relay: the tunnel has ended", base::ErrorKind::Closed)
                  : base::Error("relay: no message in time", base::ErrorKind::Timeout);
  }
  base::json::Value m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

base::Result<base::json::Value> Tunnel::Expect(const std::string& type, Duration timeout) {
  base::Result<base::json::Value> m = Next(timeout);
  if (!m) return m;
  // A message of another type has already left the queue, so a later call goes on with the one
  // after it.
  if (m->value("type", "") != type) {
    return base::Errorf("relay: expected {}, got {}", type, base::json::Encode(*m).substr(0, 300));
  }
  return m;
}

// The timeout counts anew for each message, not for the whole stream: with 2 s, ten chunks one
// second apart are all collected. When Next fails, by timeout or by the tunnel's end, the part
// collected so far is returned with end unset.
Tunnel::Stream Tunnel::CollectStream(const std::string& request_id, Duration timeout) {
  Stream s;
  for (;;) {
    base::Result<base::json::Value> m = Next(timeout);
    if (!m) return s;
    const std::string type = m->value("type", "");
    if (m->value("request_id", "") != request_id) {
      s.problems.push_back("message of another request: " + base::json::Encode(*m).substr(0, 200));
      // The foreign message is used up, so streams that interleave on one tunnel cannot be
      // collected one after the other.
      continue;
    }
    if (type == "stream_data") {
      base::Result<std::string> bytes = base::encoding::Base64Decode(m->value("data", ""));
      // The limit is on the decoded bytes: 65536 passes, while 65537 or an empty chunk is noted as
      // a problem and left out of data and chunks.
      if (!bytes || bytes->empty() || bytes->size() > 65536) {
        s.problems.push_back("chunk of a bad size");
        continue;
      }
      s.chunks++;
      s.largest_chunk = std::max(s.largest_chunk, bytes->size());
      s.data += *bytes;
      continue;
    }
    if (type == "stream_end" || type == "stream_error") {
      s.end = std::move(*m);
      return s;
    }
    s.problems.push_back("unexpected " + type);
  }
}

std::vector<std::string> Tunnel::Faults() const {
  std::lock_guard<std::mutex> lock(mu_);
  return faults_;
}

bool Tunnel::WaitPings(int n, Duration timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // n is a total since the tunnel opened, not a number of new pings: after waiting for 2, the next
  // ping needs a wait for 3.
  return cv_.wait_for(lock, timeout, [&] { return pings_ >= n; });
}

Relay::Relay() : Relay(Options{}) {}

Relay::Relay(Options options) : server_(Server::Options{std::move(options.tls)}) {
  server_.RouteWebSocket(
      "/api/v1/tunnel/ws", [this](const HttpRequest& req) { return OnUpgrade(req); },
      [this](std::shared_ptr<Peer> peer, const HttpRequest& req) {
        auto tunnel = std::make_shared<Tunnel>(peer, req.Get("Authorization"));
        // Set before Serve reads the first frame, so that even the first ping meets the chosen
        // setting.
        tunnel->SetAutoPong(answer_pings_);
        {
          std::lock_guard<std::mutex> lock(mu_);
          tunnels_.push_back(tunnel);
        }
        cv_.notify_all();
        // Serve blocks until the connection ends, so the tunnel has to be queued and announced
        // before it.
        tunnel->Serve();
      });
}

// server_ is declared first and so destroyed last, after the mutex and queues its handlers use;
// serving has to stop before the members go.
Relay::~Relay() { Stop(); }

base::Status Relay::Start() { return server_.Start(); }

void Relay::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set before the server is stopped, so that a handshake held by StallHandshakes wakes up and
    // answers 503.
    stopping_ = true;
  }
  cv_.notify_all();
  server_.Stop();
}

// All three values are checked from now on, even an empty one, which then demands an empty or
// missing parameter.
void Relay::ExpectCredentials(std::string device_id, std::string device_name, std::string token) {
  std::lock_guard<std::mutex> lock(mu_);
  device_id_ = std::move(device_id);
  device_name_ = std::move(device_name);
  token_ = std::move(token);
}

void Relay::StallHandshakes() {
  std::lock_guard<std::mutex> lock(mu_);
  stall_ = true;
}

void Relay::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stall_ = false;
  }
  cv_.notify_all();
}

// Returns the refusal to send, or nothing to accept the tunnel. Stopping comes first with 503,
// then the status set by RefuseHandshakes, then 401 for a wrong token, then 400 for other
// problems; a wrong token together with a wrong device_id therefore answers 401.
std::optional<HttpResponse> Relay::OnUpgrade(const HttpRequest& req) {
  Handshake h;
  h.path = req.path;
  h.query = req.query;
  h.authorization = req.Get("Authorization");
  h.at = std::chrono::steady_clock::now();
  auto params = ParseQuery(req.query);
  if (!params) {
    h.problems.push_back("query: " + params.error().Text());
  } else {
    h.params = *params;
    std::vector<std::string> keys;
    for (const auto& [k, v] : h.params) keys.push_back(k);
    // Compares the whole list, so a missing, repeated, extra or reordered key is a problem.
    if (keys != std::vector<std::string>{"device_id", "device_name", "device_type", "token"}) {
      h.problems.push_back("query keys are not device_id, device_name, device_type, token in that order");
    }
  }
  auto param = [&](const std::string& key) {
    for (const auto& [k, v] : h.params) {
      if (k == key) return v;
    }
    return std::string();
  };
  if (param("device_type") != "pc") h.problems.push_back("device_type is not pc");
  if (h.authorization != "Bearer " + param("token")) h.problems.push_back("Authorization does not carry the token");

  std::unique_lock<std::mutex> lock(mu_);
  bool bad_token = false;
  if (device_id_ && param("device_id") != *device_id_) h.problems.push_back("device_id differs");
  if (device_name_ && param("device_name") != *device_name_) h.problems.push_back("device_name differs");
  // Kept out of h.problems because it has its own status; a test sees it in the answer, not in the
  // recorded handshake.
  if (token_ && param("token") != *token_) bad_token = true;
  const bool problems = !h.problems.empty();
  // Decided as the handshake is counted, so a test that waits for n refused
  // handshakes and then stops refusing never sees the n-th one accepted.
  const int refuse = refuse_status_;
  // Recorded before the stall, so WaitHandshakes also counts a handshake that is still held. The
  // copy is final, so problems have to be complete by here.
  handshakes_.push_back(h);
  cv_.notify_all();
  cv_.wait(lock, [&] { return !stall_ || stopping_; });
  if (stopping_) return HttpResponse{503, {}, "stopping\n"};
  lock.unlock();
  if (refuse != 0) return HttpResponse{refuse, {}, "refused\n"};
  if (bad_token) return HttpResponse{401, {}, "invalid token\n"};
  if (problems) return HttpResponse{400, {}, "bad tunnel request\n"};
  return std::nullopt;
}

std::vector<Relay::Handshake> Relay::Handshakes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return handshakes_;
}

bool Relay::WaitHandshakes(size_t n, Duration timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return handshakes_.size() >= n; });
}

// Hands out each tunnel once, oldest first, and gives null when none came in time.
std::shared_ptr<Tunnel> Relay::WaitTunnel(Duration timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return !tunnels_.empty(); });
  if (tunnels_.empty()) return nullptr;
  std::shared_ptr<Tunnel> t = tunnels_.front();
  tunnels_.pop_front();
  return t;
}

}  // namespace testing::relay
