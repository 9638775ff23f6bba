/*
 * Drives a running tunnel client against a relay owned by the test and checks both ends: the
 * frames the relay gets, and the statuses, waits, log lines and files the client leaves. The
 * fixture starts the relay, builds a sandbox over a temporary directory and connects the client; a
 * test then plays the server, sending requests and reading answers. Client threads report through
 * callbacks into mutex-guarded logs, on which the tests wait instead of sleeping. Turnstiles hold
 * a client thread at a hook where an order of events must be forced. A wait for a repeated status
 * needs the log's size from before the action, or an older entry satisfies it.
 */
#include "desktop/tunnel/tunnel.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/encoding/base64.h"
#include "base/log/log.h"
#include "desktop/scanner/scanner.h"
#include "testing/relay/relay.h"
#include "testing/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace desktop::tunnel {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using testing::relay::Relay;
using testing::relay::Tunnel;

namespace fp = base::filepath;

// Limit for waits that are expected to succeed: a passing test goes on as soon as its condition
// holds, and the full ten seconds pass when it never does.
constexpr auto kWait = 10s;

// Every status the client reports, in order.
class StatusLog {
 public:
  // The callback holds a bare pointer to this log, so the log must outlive the client's calls.
  // TearDown stops the client and waits for its loop before the fixture's members are destroyed.
  TunnelClient::StatusFunc Func() {
    return [this](bool online, const std::string& text) {
      {
        // This lock's block closes before the notify, so a woken waiter does not run straight into
        // a mutex that is still held.
        std::lock_guard<std::mutex> lock(mu_);
        entries_.emplace_back(online, text);
      }
      cv_.notify_all();
    };
  }
  // Returns a copy, so a test can compare it while the client goes on reporting.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.second);
    return out;
  }
  // Waits until `text` is reported (after `from` entries).
  bool WaitFor(const std::string& text, size_t from = 0, size_t times = 1) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kWait, [&] {
      // Counted afresh at each wake-up, so entries that arrived before the wait began count too.
      // With from = 3 and times = 2, a log of five entries whose last two match is enough.
      size_t seen = 0;
      for (size_t i = from; i < entries_.size(); ++i) {
        if (entries_[i].second == text) ++seen;
      }
      return seen >= times;
    });
  }
  // Taken before an action, the size serves as the `from` of a later WaitFor, which then passes
  // over everything reported earlier.
  size_t Size() {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  // Entries are only appended, so an index taken from Size() keeps its meaning for the whole test.
  std::vector<std::pair<bool, std::string>> entries_;
};

// The waits the reconnect loop took, in order.
class WaitLog {
 public:
  // The hook runs before a wait starts, so a wait of an hour is on record while the loop is still
  // in it. Like StatusLog's callback, it needs this object to outlive the client's loop.
  std::function<void(Duration)> Func() {
    return [this](Duration d) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        waits_.push_back(d);
      }
      cv_.notify_all();
    };
  }
  std::vector<Duration> Waits() {
    std::lock_guard<std::mutex> lock(mu_);
    return waits_;
  }
  // Waits until a wait of `d` has begun.
  bool WaitFor(Duration d) {
    std::unique_lock<std::mutex> lock(mu_);
    // Searches the whole history, so a wait that began before this call satisfies it at once.
    return cv_.wait_for(lock, kWait, [&] { return std::find(waits_.begin(), waits_.end(), d) != waits_.end(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Duration> waits_;
};

// What the client's hooks report, as "handled <type> <id>", "done <id>"
// and "ping". Shared with the client's threads, which may outlive a test.
class EventLog {
 public:
  void Add(std::string event) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(std::move(event));
    }
    cv_.notify_all();
  }
  size_t Count(const std::string& event) {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), event));
  }
  // Waits until `event` has come `n` times.
  bool WaitFor(const std::string& event, size_t n = 1) {
    // Matches the whole event text and counts from the start of the test; to await a further event
    // of the same text, ask for a higher `n`.
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kWait,
                        [&] { return static_cast<size_t>(std::count(events_.begin(), events_.end(), event)) >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// Holds a thread of the client at a hook until the test lets it go: the
// n-th call is held until Release(n). Shared with the client's threads.
class Turnstile {
 public:
  // Arrival n is held until released_ reaches n. With released_ at 2, the first two calls pass and
  // the third blocks until Release(3) or higher.
  void Arrive() {
    std::unique_lock<std::mutex> lock(mu_);
    // Numbered under the lock, so two threads arriving together get different numbers and one
    // Release step lets exactly one of them through.
    const int n = ++arrived_;
    // Wakes WaitArrived, which can look at the count once the wait below gives up the mutex.
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_ >= n; });
  }
  bool WaitArrived(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return arrived_ >= n; });
  }
  // Without an argument the gate opens for good: later arrivals pass as well, since no count
  // exceeds the largest int.
  void Release(int n = std::numeric_limits<int>::max()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The maximum keeps the gate from closing again: Release(1) after Release() changes nothing.
      released_ = std::max(released_, n);
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  int released_ = 0;
};

// A hook that holds the stream `id` before its read number `read` (from 1).
std::function<void(const std::string&)> HoldStream(std::shared_ptr<Turnstile> gate, std::string id, int read) {
  // The counter is shared because std::function copies its target, and copies of the hook would
  // otherwise each count from zero. It is atomic because several request workers may call the hook
  // at once.
  auto reads = std::make_shared<std::atomic<int>>(0);
  return [gate, id, read, reads](const std::string& stream) {
    // The id is tested first, so reads of other streams are not counted. With read = 2 the
    // stream's first read passes, and it is held before the second with one chunk already read.
    if (stream == id && ++*reads == read) gate->Arrive();
  };
}

// Builds a JSON object from the listed fields; a key given twice would keep its last value, since
// each field is assigned.
Value Msg(std::initializer_list<std::pair<const std::string, Value>> fields) {
  Value v = Value::object();
  for (const auto& [k, val] : fields) v[k] = val;
  return v;
}

// Gives the same bytes for the same size, and a shorter pattern is the beginning of a longer one.
// Unlike a constant fill, the varying bytes let a comparison show a chunk that was swapped,
// repeated or read from the wrong offset.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // Unsigned, so the multiplication below wraps by the rules of the language instead of
  // overflowing.
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245 + 12345;
    // Uses bits 16 to 23, because the low bits of such a generator repeat quickly: the lowest byte
    // comes round again after at most 256 steps.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Holds one relay, one sandbox and at most one client per test. SetUp leaves client_ empty, so a
// test can adjust the relay or the options before the client first dials; TearDown copes with a
// test that never made one.
class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The relay must be running before a test asks for its URL. A fatal failure in SetUp keeps
    // googletest from running the test's body.
    ASSERT_TRUE(relay_.Start().ok());
    // The same identity that Connect() gives the client; a test that uses another one must
    // announce it to the relay before the client dials.
    relay_.ExpectCredentials("dev-1", "My PC", "tok");
    shared_ = dir_.MakeDir("shared");
    sandbox::Options so;
    // The temporary directory stands in as home, so the sandbox does not work from the home of
    // whoever runs the tests.
    so.home = dir_.Path();
    auto box = sandbox::InitSandbox({shared_}, so);
    ASSERT_TRUE(box.ok()) << box.error().Text();
    box_ = *box;
  }

  void TearDown() override {
    // Opened before the stop, so that a stream still held at the gate, for example after a failed
    // assertion, can run to its end.
    held_->Release();
    if (client_) {
      client_->Stop();
      // The client reaches statuses_ and waits_ through bare pointers, so its loop has to be over
      // before the fixture is destroyed.
      EXPECT_TRUE(client_->WaitStopped(kWait));
    }
    relay_.Stop();
  }

  // Options for quick tests. The two reconnect waits are short but differ, 20 ms and 60 ms, so
  // that WaitLog can tell which of them the loop chose.
  Options Fast() {
    Options o;
    o.short_wait = 20ms;
    o.long_wait = 60ms;
    o.login_wait = 20ms;
    // No ping falls within a test's run, which leaves the traffic to what the test itself causes;
    // the ping test sets its own period.
    o.ping_interval = 1h;
    o.ping_write_timeout = 2s;
    o.send_timeout = 2s;
    // Long enough for a loaded machine: a handshake given up after the relay
    // has answered leaves a test holding a connection the client has left.
    // Tests of the limit set their own.
    o.handshake_timeout = 10s;
    // The hook captures a copy of the pointer and not the fixture, so the sandbox stays alive for
    // as long as the client keeps its options.
    auto box = box_;
    o.sandbox = [box] { return box; };
    o.on_reconnect_wait = waits_.Func();
    auto events = events_;
    // A message without a request id leaves a trailing space, which is why the ping test waits for
    // "handled pong " with the space at its end.
    o.on_handled = [events](const TunnelMessage& m) { events->Add("handled " + m.Type + " " + m.RequestID); };
    o.on_request_done = [events](const std::string& id) { events->Add("done " + id); };
    return o;
  }

  // Starts a client and gives the relay's side of its connection, once the
  // client reports that it holds the connection too.
  std::shared_ptr<Tunnel> Connect(Options o) {
    // Read before the client exists, so the wait below sees only this client's statuses even when
    // a test has connected before.
    const size_t before = statuses_.Size();
    client_ = TunnelClient::NewTunnelClient(relay_.ServerURL(), "tok", "dev-1", "My PC", statuses_.Func(), std::move(o));
    client_->Start();
    std::shared_ptr<Tunnel> t = relay_.WaitTunnel(kWait);
    // The relay may hold its side before the client has marked itself online. A test that went on
    // at once could find Send refused or the state still "reconnecting", hence the wait; on a
    // timeout the null result fails the caller's assertion.
    if (t && !statuses_.WaitFor("中继隧道已连通", before)) return nullptr;
    return t;
  }
  std::shared_ptr<Tunnel> Connect() { return Connect(Fast()); }

  // Turns each fault the relay noted in the client's frames into a failure that does not stop the
  // test, so several faults show up in one run.
  void ExpectClean(Tunnel& t) {
    for (const auto& f : t.Faults()) ADD_FAILURE() << "bad frame from the client: " << f;
  }

  Relay relay_;
  testing_support::TempDir dir_;
  std::string shared_;
  std::shared_ptr<sandbox::SandboxManager> box_;
  StatusLog statuses_;
  WaitLog waits_;
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
  std::shared_ptr<Turnstile> held_ = std::make_shared<Turnstile>();  // released when the test ends
  // Declared last and therefore destroyed first: the fixture lets go of the client while the logs
  // its callbacks point to still exist.
  std::shared_ptr<TunnelClient> client_;
};

TEST_F(TunnelTest, HandshakeCarriesTheQueryAndTheBearerTokenAndTheLogHidesThem) {
  // Capturing starts before the client is made, so the search for the token at the end covers the
  // lines of the handshake too.
  base::log::Capture logs;
  // These values hold characters that change under URL encoding: a space, a slash, an ampersand,
  // an equals sign, a plus and non-ASCII letters.
  relay_.ExpectCredentials("dev 1/é", "我的 PC&x=1", "t+k/n=");
  base::task::Event connected;
  // The server URL brings a path, a query and a fragment of its own; the checks below require that
  // none of them reaches the handshake.
  client_ = TunnelClient::NewTunnelClient(relay_.ServerURL() + "/base/path?ignored=1#frag", "t+k/n=", "dev 1/é",
                                          "我的 PC&x=1", statuses_.Func(), Fast());
  EXPECT_EQ(client_->GetStats().State, "offline");
  EXPECT_EQ(client_->GetStats().StatusMsg, "未连接");
  // Set before Start, since the connection could otherwise be up before the callback is in place.
  // The lambda holds a copy of the event, and the test waits on its own copy, so the two have to
  // share one state.
  client_->SetOnConnected([connected]() mutable { connected.Set(); });
  client_->Start();
  std::shared_ptr<Tunnel> t = relay_.WaitTunnel(kWait);
  ASSERT_TRUE(t);

  std::vector<Relay::Handshake> hs = relay_.Handshakes();
  ASSERT_EQ(hs.size(), 1u);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(hs[0].problems.empty()) << hs[0].problems.front();
  EXPECT_EQ(hs[0].path, "/api/v1/tunnel/ws");
  // Form encoding with the keys in alphabetical order: the space becomes +, while a literal + must
  // become %2B, or the server would read it back as a space. The two UTF-8 bytes of é turn into
  // %C3%A9.
  EXPECT_EQ(hs[0].query,
            "device_id=dev+1%2F%C3%A9&device_name=%E6%88%91%E7%9A%84+PC%26x%3D1&device_type=pc&token=t%2Bk%2Fn%3D");
  // The header carries the token as it is, without the escaping used in the query.
  EXPECT_EQ(hs[0].authorization, "Bearer t+k/n=");

  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通"));
  TunnelStats stats = client_->GetStats();
  EXPECT_TRUE(stats.IsOnline);
  EXPECT_TRUE(client_->IsOnline());
  EXPECT_EQ(stats.State, "online");
  EXPECT_GE(stats.LatencyMs, 1);
  EXPECT_TRUE(std::regex_match(stats.LastPingTime, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << stats.LastPingTime;
  EXPECT_EQ(stats.ReconnectCount, 0);
  EXPECT_TRUE(connected.WaitFor(kWait));
  std::vector<std::string> keys;
  // Kept in a variable so the object outlives the loop over its items; a temporary inside the
  // range expression could be gone before the first step.
  const Value stats_json = ToJson(stats);
  for (const auto& [key, value] : stats_json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "status_msg", "is_online", "last_ping_time", "latency_ms",
                                            "reconnect_count"}));
  EXPECT_EQ(ToJson(stats)["status_msg"], "中继隧道已连通");

  const std::string shown = fmt::format("ws://127.0.0.1:{}/api/v1/tunnel/ws", relay_.server().Port());
  const std::string text = logs.Text();
  EXPECT_NE(text.find("✅ PC 客户端已成功建立反向隧道: " + shown + " (延迟: "), std::string::npos) << text;
  EXPECT_NE(text.find("🔌 [隧道状态] online=true state=online: 中继隧道已连通"), std::string::npos) << text;
  EXPECT_NE(text.find("🔌 [隧道状态] online=false state=reconnecting: 正在连接中继服务..."), std::string::npos);
  // The token is looked for in both forms, plain as in the header and escaped as in the query,
  // since either could slip into a log line.
  EXPECT_EQ(text.find("t+k"), std::string::npos);
  EXPECT_EQ(text.find("t%2Bk"), std::string::npos);
  ExpectClean(*t);
}

TEST_F(TunnelTest, PingsEveryPeriodAndMeasuresThePong) {
  // The client's clock moves only when the test moves it, and each ping's
  // hook holds the ping task until its pong has been measured, so no other
  // ping comes between.
  auto now = std::make_shared<std::atomic<int64_t>>(0);
  auto pings = std::make_shared<Turnstile>();
  Options o = Fast();
  // Pings follow real time, while the latencies follow the clock set below; the first ping
  // therefore comes although that clock still stands at 0.
  o.ping_interval = 20ms;
  o.now = [now] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now->load())); };
  o.on_ping_sent = [pings] { pings->Arrive(); };
  // The relay's automatic answers are off, so the test can move the clock between a ping and its
  // pong.
  relay_.AnswerPings(false);
  std::shared_ptr<Tunnel> t = Connect(o);
  ASSERT_TRUE(t);
  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通"));
  EXPECT_EQ(client_->GetStats().LatencyMs, 1);  // the handshake took no time on this clock

  // A pong before any ping leaves the latency alone.
  ASSERT_TRUE(t->Send(Msg({{"type", "pong"}})).ok());
  ASSERT_TRUE(events_->WaitFor("handled pong ", 1));
  EXPECT_EQ(client_->GetStats().LatencyMs, 1);

  const int64_t delays[] = {250, 40, 0};
  const int64_t want[] = {250, 40, 1};  // at least 1
  // The ping of round 0 goes out at 0 ms, the clock moves to 250 and the pong gives 250. Round 1
  // pings at 250, moves to 290 and gives 40. Round 2 does not move the clock, and its 0 is
  // reported as 1.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pings->WaitArrived(i + 1));
    ASSERT_TRUE(t->WaitPings(i + 1, kWait));
    *now += delays[i];
    ASSERT_TRUE(t->Send(Msg({{"type", "pong"}})).ok());
    // The pong sent before any ping was the first one handled, so round i waits for number i + 2.
    ASSERT_TRUE(events_->WaitFor("handled pong ", static_cast<size_t>(i) + 2));
    EXPECT_EQ(client_->GetStats().LatencyMs, want[i]) << i;
    // Lets go only of the ping just measured; the next one is held in its hook until the following
    // round has read its latency.
    pings->Release(i + 1);
  }
  // Opens the gate for later pings too, so the ping task is not left blocked when the client
  // stops.
  pings->Release();
  ExpectClean(*t);  // a ping is {"type":"ping"} and nothing else
}

TEST_F(TunnelTest, StreamsRangesByteForByteInChunksOf64KiB) {
  // Three full chunks and a rest, 197608 bytes in all, so the whole file needs four messages and
  // the last is a short one.
  const std::string content = Pattern(3 * 65536 + 1000);
  const std::string path = dir_.WriteFile("shared/song.mp3", content);
  const std::string empty = dir_.WriteFile("shared/empty.txt", "");
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  // An abort for a request nobody knows changes nothing.
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_abort"}, {"request_id", "nobody"}})).ok());

  const int64_t size = static_cast<int64_t>(content.size());
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Both bounds are inclusive: 100 to 70000 is 69901 bytes, sent as one chunk of 65536 and one of
  // 4365. A start of -5 with end 9 counts 9 + 5 + 1 = 15 bytes, read from byte 0. For the lowest
  // start that count no longer fits in 64 bits, and the stream must end in an error.
  const struct {
    const char* name;
    std::string path;
    // A 0 is left out of the request below, so end 0 stands for "to the end of the file".
    int64_t start, end;
    std::string want;
    const char* closing = "stream_end";
  } cases[] = {
      {"whole file", path, 0, 0, content},
      {"inner range, end inclusive", path, 100, 70000, content.substr(100, 69901)},
      {"end beyond the file", path, 65536, size + 50, content.substr(65536)},
      {"end at the last byte", path, 0, size - 1, content},
      {"negative start reads from the beginning", path, -5, 9, content.substr(0, 15)},
      {"start beyond the end", path, size + 10, 0, ""},
      {"empty file", empty, 0, 0, ""},
      {"highest start", path, kMax, kMax, ""},
      {"lowest start", path, kMin, 9, "", "stream_error"},
      {"lowest start, empty file", empty, kMin, 0, "", "stream_error"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "s" + std::to_string(++n);
    Value req = Msg({{"type", "stream_request"}, {"request_id", id}, {"resource_id", "res_" + id}, {"path", c.path}});
    if (c.start) req["range_start"] = c.start;
    if (c.end) req["range_end"] = c.end;
    ASSERT_TRUE(t->Send(req).ok());
    Tunnel::Stream s = t->CollectStream(id, kWait);
    ASSERT_TRUE(s.end) << c.name;
    EXPECT_EQ(s.end->value("type", ""), c.closing) << c.name;
    EXPECT_EQ(s.end->size(), 2u) << c.name;  // type and request id only
    EXPECT_TRUE(s.problems.empty()) << c.name << ": " << s.problems.front();
    EXPECT_EQ(s.data.size(), c.want.size()) << c.name;
    // Compared as a bool, so a mismatch does not print the whole binary content.
    EXPECT_TRUE(s.data == c.want) << c.name;
    // Rounds up: 69901 bytes give (69901 + 65535) / 65536 = 2 chunks, and an empty result gives 0,
    // meaning just the closing message.
    EXPECT_EQ(s.chunks, static_cast<int>((c.want.size() + 65535) / 65536)) << c.name;
    EXPECT_LE(s.largest_chunk, 65536u);
  }
  ExpectClean(*t);
}

TEST_F(TunnelTest, StreamDataCarriesTheResourceID) {
  const std::string path = dir_.WriteFile("shared/a.txt", "abc");
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "r"}, {"resource_id", "res_9"}, {"path", path}})).ok());
  base::Result<Value> data = t->Expect("stream_data", kWait);
  ASSERT_TRUE(data.ok()) << data.error().Text();
  // Compares the encoded text and not the parsed object, which pins the order of the fields and
  // shows that no empty extra field is sent.
  EXPECT_EQ(base::json::Encode(*data), "{\"type\":\"stream_data\",\"request_id\":\"r\",\"resource_id\":\"res_9\",\"data\":\"YWJj\"}");
  EXPECT_TRUE(t->Expect("stream_end", kWait).ok());
}

TEST_F(TunnelTest, RefusedAndUnreadablePathsAnswerStreamError) {
  const std::string outside = dir_.WriteFile("private/secret.txt", "secret");
  // Lies inside the shared directory, so the path itself is acceptable and the failure comes from
  // the file not being there.
  const std::string missing = fp::Join({shared_, "missing.mp3"});
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);

  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "out"}, {"path", outside}})).ok());
  base::Result<Value> e = t->Expect("stream_error", kWait);
  ASSERT_TRUE(e.ok()) << e.error().Text();
  // The expected text comes from the same sandbox the client asks, so the test does not depend on
  // its wording.
  base::Result<std::string> refusal = box_->IsPathAllowed(outside);
  ASSERT_FALSE(refusal.ok());
  EXPECT_EQ((*e)["payload"], Msg({{"error", refusal.error().Text()}}));

  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "gone"}, {"path", missing}})).ok());
  e = t->Expect("stream_error", kWait);
  ASSERT_TRUE(e.ok()) << e.error().Text();
  // A path that passed the sandbox but could not be opened gets a bare error without a payload,
  // unlike the refusal above, which gives its reason.
  EXPECT_EQ(base::json::Encode(*e), "{\"type\":\"stream_error\",\"request_id\":\"gone\"}");

  ASSERT_TRUE(t->Send(Msg({{"type", "lyric_request"}, {"request_id", "l"}, {"path", outside}})).ok());
  e = t->Expect("lyric_response", kWait);
  ASSERT_TRUE(e.ok()) << e.error().Text();
  // A lyric request has no error answer: a refused path looks the same as a file without a lyric.
  EXPECT_EQ((*e)["payload"], Msg({{"lyric", ""}}));
  ExpectClean(*t);
}

TEST_F(TunnelTest, WithoutASandboxEveryPathIsRefused) {
  const std::string path = dir_.WriteFile("shared/a.mp3", "abc");
  Options o = Fast();
  // A null manager, as when no sandbox has been set up. The client must treat that as a refusal
  // and not as permission.
  o.sandbox = [] { return std::shared_ptr<sandbox::SandboxManager>(); };
  std::shared_ptr<Tunnel> t = Connect(o);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "a"}, {"path", path}})).ok());
  base::Result<Value> e = t->Expect("stream_error", kWait);
  ASSERT_TRUE(e.ok()) << e.error().Text();
  ASSERT_TRUE(t->Send(Msg({{"type", "lyric_request"}, {"request_id", "b"}, {"path", path}})).ok());
  e = t->Expect("lyric_response", kWait);
  ASSERT_TRUE(e.ok()) << e.error().Text();
  EXPECT_EQ((*e)["payload"], Msg({{"lyric", ""}}));
  // The refusal has to come at the start of the upload, before a chunk or an end is sent.
  ASSERT_TRUE(t->Send(Msg({{"type", "upload_start"}, {"request_id", "c"}, {"total_size", 1}})).ok());
  e = t->Expect("upload_error", kWait);
  ASSERT_TRUE(e.ok()) << e.error().Text();
  EXPECT_TRUE((*e)["payload"]["error"].is_string());
}

TEST_F(TunnelTest, AbortStopsAStreamWithoutAClosingMessage) {
  const std::string path = dir_.WriteFile("shared/big.mkv", Pattern(3 * 65536));
  const std::string small = dir_.WriteFile("shared/small.txt", "after");
  Options o = Fast();
  o.request_workers = 1;  // so the next stream starts only when this one has ended
  o.on_stream_read = HoldStream(held_, "big", 2);
  std::shared_ptr<Tunnel> t = Connect(o);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "big"}, {"path", path}})).ok());
  // Held before its second read, with the first chunk sent.
  ASSERT_TRUE(held_->WaitArrived(1));
  // One more waits for the worker, and is aborted while it waits.
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "waiting"}, {"path", path}})).ok());
  // Aborted while it is only queued, so the abort must also reach a request that no worker has
  // taken yet.
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_abort"}, {"request_id", "waiting"}})).ok());
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_abort"}, {"request_id", "big"}})).ok());
  // Messages are handled in the order they arrive, so once this abort is through, the one for
  // "waiting" is too.
  ASSERT_TRUE(events_->WaitFor("handled stream_abort big"));
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "after"}, {"path", small}})).ok());
  // Opening the gate any earlier could let the held stream send its second chunk before the abort
  // took effect.
  held_->Release();

  base::Result<Value> first = t->Expect("stream_data", kWait);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_EQ(first->value("request_id", ""), "big");
  // The tunnel goes on, and nothing more of the aborted streams comes first.
  Tunnel::Stream next = t->CollectStream("after", kWait);
  ASSERT_TRUE(next.end);
  EXPECT_EQ(next.data, "after");
  EXPECT_TRUE(next.problems.empty()) << next.problems.front();
  ExpectClean(*t);
}

// The range is fixed when the stream starts; a file cut short while it is
// read must not look complete.
TEST_F(TunnelTest, AFileThatShrinksWhileStreamedEndsInStreamError) {
  const std::string content = Pattern(3 * 65536);
  const std::string path = dir_.WriteFile("shared/cut.mkv", content);
  Options o = Fast();
  auto reads = std::make_shared<std::atomic<int>>(0);
  o.on_stream_read = [path, reads](const std::string&) {
    // The first read gets its full 65536 bytes. Before the second, the file is cut to 1000 bytes,
    // so a read at offset 65536 finds nothing although 196608 bytes were due.
    if (++*reads == 2) std::filesystem::resize_file(path, 1000);
  };
  std::shared_ptr<Tunnel> t = Connect(o);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "cut"}, {"path", path}})).ok());
  Tunnel::Stream s = t->CollectStream("cut", kWait);
  ASSERT_TRUE(s.end);
  EXPECT_EQ(s.end->value("type", ""), "stream_error");
  // What was sent before the cut stays correct; the error closes the stream after exactly one good
  // chunk.
  EXPECT_TRUE(s.data == content.substr(0, 65536)) << s.data.size() << " bytes";
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  ExpectClean(*t);
}

TEST_F(TunnelTest, RequestsBeyondTheWorkersAndTheQueueAnswerTheirError) {
  const std::string path = dir_.WriteFile("shared/a.txt", "abc");
  Options o = Fast();
  o.request_workers = 1;
  // With the worker held on "a", the outcome follows from the limits: "b" takes the first place,
  // "c" fails on its bytes alone, "d" takes the second place, and "e" and "f" find the queue full.
  o.request_queue = 2;
  o.request_queue_bytes = 1024;
  o.on_stream_read = HoldStream(held_, "a", 1);
  std::shared_ptr<Tunnel> t = Connect(o);
  ASSERT_TRUE(t);
  auto stream = [&](const std::string& id, const std::string& p) {
    return t->Send(Msg({{"type", "stream_request"}, {"request_id", id}, {"path", p}}));
  };
  ASSERT_TRUE(stream("a", path).ok());
  ASSERT_TRUE(held_->WaitArrived(1));  // the one worker is busy
  ASSERT_TRUE(stream("b", path).ok());  // waits
  // More than the bytes left in the queue, though its count has room.
  ASSERT_TRUE(stream("c", path + std::string(1024, 'x')).ok());
  ASSERT_TRUE(stream("d", path).ok());  // waits
  ASSERT_TRUE(stream("e", path).ok());  // beyond the count
  ASSERT_TRUE(t->Send(Msg({{"type", "lyric_request"}, {"request_id", "f"}, {"path", path}})).ok());
  // The refusals do not need the busy worker, so they arrive now, in the order of the requests and
  // ahead of any stream data.
  for (const char* want : {"{\"type\":\"stream_error\",\"request_id\":\"c\"}",
                           "{\"type\":\"stream_error\",\"request_id\":\"e\"}",
                           "{\"type\":\"lyric_response\",\"request_id\":\"f\",\"payload\":{\"lyric\":\"\"}}"}) {
    base::Result<Value> refused = t->Next(kWait);
    ASSERT_TRUE(refused.ok()) << refused.error().Text();
    EXPECT_EQ(base::json::Encode(*refused), want);
  }

  held_->Release();
  // The single worker takes the waiting requests in order, so the streams can be collected one
  // after another.
  for (const char* id : {"a", "b", "d"}) {
    Tunnel::Stream s = t->CollectStream(id, kWait);
    ASSERT_TRUE(s.end) << id;
    EXPECT_EQ(s.end->value("type", ""), "stream_end") << id;
    EXPECT_EQ(s.data, "abc") << id;
  }
  ExpectClean(*t);
}

TEST_F(TunnelTest, ABurstOfTenThousandRequestsIsServedWhole) {
  // A phone's library view asks for every thumbnail of a grid at once; a
  // flood of small ranges must all be answered, by a bounded set of workers.
  base::log::Capture quiet;  // three lines a request
  constexpr int kRequests = 10000;
  // One byte more than the number of requests, since the offsets run from 1 to 10000.
  const std::string content = Pattern(kRequests + 1);
  const std::string path = dir_.WriteFile("shared/thumbs.bin", content);
  struct Running {
    std::mutex mu;
    std::set<std::string> ids;
    size_t most = 0;
  };
  auto running = std::make_shared<Running>();
  Options o = Fast();
  // A stream enters the set at its first read and leaves it when it is done; repeated reads do not
  // count twice. The largest size the set ever had is the number of streams served at the same
  // time.
  o.on_stream_read = [running](const std::string& id) {
    std::lock_guard<std::mutex> lock(running->mu);
    running->ids.insert(id);
    running->most = std::max(running->most, running->ids.size());
  };
  o.on_request_done = [running](const std::string& id) {
    std::lock_guard<std::mutex> lock(running->mu);
    running->ids.erase(id);
  };
  const size_t workers = o.request_workers;
  std::shared_ptr<Tunnel> t = Connect(o);
  ASSERT_TRUE(t);
  // Starts at 1 because a range_end of 0 would ask for the whole file and not for its first byte.
  for (int i = 1; i <= kRequests; ++i) {
    ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"},
                             {"request_id", "r" + std::to_string(i)},
                             {"path", path},
                             {"range_start", i},
                             {"range_end", i}}))
                    .ok());
  }
  std::map<std::string, std::string> data, closing;
  // Several workers answer at once, so the messages of different requests mix; they are sorted by
  // id until each request has its closing message.
  while (closing.size() < static_cast<size_t>(kRequests)) {
    base::Result<Value> m = t->Next(kWait);
    ASSERT_TRUE(m.ok()) << m.error().Text() << " after " << closing.size() << " answers";
    const std::string id = m->value("request_id", "");
    const std::string type = m->value("type", "");
    if (type == "stream_data") {
      // Data that does not decode adds a "?", which makes the comparison below fail for that id.
      data[id] += base::encoding::Base64Decode(m->value("data", "")).value_or("?");
    } else {
      ASSERT_TRUE(closing.emplace(id, type).second) << "closed twice: " << id;
    }
  }
  for (int i = 1; i <= kRequests; ++i) {
    const std::string id = "r" + std::to_string(i);
    ASSERT_EQ(closing[id], "stream_end") << id;
    ASSERT_EQ(data[id], content.substr(static_cast<size_t>(i), 1)) << id;
  }
  EXPECT_LE(running->most, workers);  // what a stream holds, a buffer and a frame, at most this many times
  // A limit of zero only looks at the present state; together with the single handshake it shows
  // that the burst did not cost the connection.
  EXPECT_FALSE(t->WaitEnded(0s));
  EXPECT_EQ(relay_.Handshakes().size(), 1u);
  ExpectClean(*t);
}

TEST_F(TunnelTest, AStreamStalledAcrossAReconnectNeverWritesIntoTheNewConnection) {
  const std::string path = dir_.WriteFile("shared/big.mkv", Pattern(3 * 65536));
  Options o = Fast();
  o.on_stream_read = HoldStream(held_, "old", 2);
  std::shared_ptr<Tunnel> t = Connect(o);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "old"}, {"path", path}})).ok());
  ASSERT_TRUE(held_->WaitArrived(1));
  // Read before the drop, so the wait below cannot be met by the first connection's own status.
  const size_t shown = statuses_.Size();
  t->peer().Drop();
  std::shared_ptr<Tunnel> next = relay_.WaitTunnel(kWait);
  ASSERT_TRUE(next);
  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通", shown));
  // The old stream goes on only now, when a new connection exists that its next write could
  // wrongly land on.
  held_->Release();
  ASSERT_TRUE(events_->WaitFor("done old"));
  // Whatever the old stream wrote would come before this.
  ASSERT_TRUE(client_->SyncResources({}).ok());
  base::Result<Value> first = next->Expect("sync_resources", kWait);
  EXPECT_TRUE(first.ok()) << first.error().Text();
  ExpectClean(*next);
}

TEST_F(TunnelTest, ARelayThatStopsReadingEndsTheStreamAndTheConnection) {
  base::log::Capture logs;
  // Far more than the socket buffers are expected to take, so with the relay not reading, a write
  // must come to a standstill.
  const std::string path = dir_.WriteFile("shared/big.mkv", Pattern(24 << 20));
  Options o = Fast();
  // The stalled write ends after this limit; a short one keeps the test quick.
  o.send_timeout = 300ms;
  std::shared_ptr<Tunnel> t = Connect(o);
  ASSERT_TRUE(t);
  t->peer().PauseReading(true);
  const base::Status asked =
      t->Send(Msg({{"type", "stream_request"}, {"request_id", "big"}, {"path", path}}));
  ASSERT_TRUE(asked.ok()) << asked.error().Text();
  // The stream must end by itself while the relay still reads nothing, or its worker would be lost
  // to other requests.
  ASSERT_TRUE(events_->WaitFor("done big"));
  EXPECT_NE(logs.Text().find("❌ 隧道发送数据块失败: "), std::string::npos);
  t->peer().PauseReading(false);  // to see the end the relay must read again
  EXPECT_TRUE(t->WaitEnded(kWait));
  std::shared_ptr<Tunnel> next = relay_.WaitTunnel(kWait);
  EXPECT_TRUE(next) << "no reconnect after the stalled write";
}

// Sends one upload and returns the relay's answer to its end.
base::Result<Value> Upload(Tunnel& t, const std::string& id, std::optional<Value> payload, int64_t announced,
                           const std::vector<std::string>& chunks) {
  Value start = Msg({{"type", "upload_start"}, {"request_id", id}});
  // An announced size of 0 leaves the field out; a negative one is sent as it stands.
  if (announced) start["total_size"] = announced;
  if (payload) start["payload"] = *payload;
  if (base::Status s = t.Send(start); !s) return s.error();
  for (const auto& c : chunks) {
    Value chunk = Msg({{"type", "upload_chunk"}, {"request_id", id}, {"data", base::encoding::Base64Encode(c)}});
    if (base::Status s = t.Send(chunk); !s) return s.error();
  }
  if (base::Status s = t.Send(Msg({{"type", "upload_end"}, {"request_id", id}})); !s) return s.error();
  // Takes the next message whatever its type, as the answer may be an ack or an error. An earlier
  // answer left unread would be returned in its place, so callers must have read those first.
  return t.Next(kWait);
}

TEST_F(TunnelTest, UploadsLandInTheSandboxUnderFreeNames) {
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  std::mutex mu;
  std::condition_variable done;
  std::vector<std::string> completed;
  client_->SetOnUploadComplete([&](const std::string& p) {
    std::lock_guard<std::mutex> lock(mu);
    completed.push_back(p);
    done.notify_all();
  });

  // The name has a directory in front; only its last part, a.txt, may be used within the document
  // directory.
  const Value doc = Msg({{"category", "document"}, {"filename", "notes/a.txt"}});
  base::Result<Value> ack = Upload(*t, "u1", doc, 11, {"hello ", "world"});
  ASSERT_TRUE(ack.ok()) << ack.error().Text();
  const std::string first = fp::Join({box_->DocumentDir, "a.txt"});
  EXPECT_EQ(base::json::Encode(*ack), base::json::Encode(Msg({{"type", "upload_ack"}, {"request_id", "u1"}, {"path", first}})));
  EXPECT_EQ(base::fs::ReadFile(first).value_or(""), "hello world");

  ack = Upload(*t, "u2", doc, 3, {"two"});
  ASSERT_TRUE(ack.ok()) << ack.error().Text();
  // The name is taken by the first upload, so a number goes before the extension and the earlier
  // file stays as it was.
  EXPECT_EQ((*ack)["path"], fp::Join({box_->DocumentDir, "a_1.txt"}));

  ack = Upload(*t, "u3", Msg({{"category", "AUDIO"}, {"filename", "song.mp3"}}), 1, {"x"});
  ASSERT_TRUE(ack.ok()) << ack.error().Text();
  // The category is matched without regard to case.
  EXPECT_EQ((*ack)["path"], fp::Join({box_->AudioDir, "song.mp3"}));

  // No payload at all, and a payload of the wrong shape.
  ack = Upload(*t, "u4", std::nullopt, 2, {"ab"});
  ASSERT_TRUE(ack.ok()) << ack.error().Text();
  // Without a payload both defaults apply: the document category and a fixed file name.
  EXPECT_EQ((*ack)["path"], fp::Join({box_->DocumentDir, "unnamed_file"}));
  ack = Upload(*t, "u5", Msg({{"category", 5}, {"filename", "b.txt"}}), 0, {});
  ASSERT_TRUE(ack.ok()) << ack.error().Text();
  // The number given as category is passed over, yet the valid file name beside it is still used.
  EXPECT_EQ((*ack)["path"], fp::Join({box_->DocumentDir, "b.txt"}));
  EXPECT_EQ(base::fs::Stat(fp::Join({box_->DocumentDir, "b.txt"})).value_or({}).size, 0);

  // A chunk or an end for an unknown upload is passed over: the next answer
  // is the next upload's.
  ASSERT_TRUE(t->Send(Msg({{"type", "upload_chunk"}, {"request_id", "nobody"}, {"data", "eA=="}})).ok());
  ASSERT_TRUE(t->Send(Msg({{"type", "upload_end"}, {"request_id", "nobody"}})).ok());
  ack = Upload(*t, "u6", doc, 1, {"6"});
  ASSERT_TRUE(ack.ok()) << ack.error().Text();
  EXPECT_EQ(ack->value("request_id", ""), "u6");

  // The callback may run after the acknowledgement has arrived, so the count is waited for. Six
  // uploads completed, u1 to u6; the end sent for "nobody" must not add a seventh.
  std::unique_lock<std::mutex> lock(mu);
  EXPECT_TRUE(done.wait_for(lock, kWait, [&] { return completed.size() == 6; }));
  ExpectClean(*t);
}

TEST_F(TunnelTest, AnUploadIsAcknowledgedOnlyWithTheSizeItAnnounced) {
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  const struct {
    const char* name;
    // A positive size must match the sum of the chunks: 5 bytes fail against 10 and against 2,
    // while 2 + 3 bytes pass against 5. At 0 or below there is nothing to compare, and any amount
    // is accepted.
    int64_t announced;
    std::vector<std::string> chunks;
    bool acknowledged;
  } cases[] = {
      {"short", 10, {"12345"}, false},
      {"long", 2, {"12345"}, false},
      {"as announced", 5, {"12", "345"}, true},
      {"nothing announced", 0, {"1"}, true},
      {"nothing announced, nothing sent", 0, {}, true},
      {"a size below 0 announces none", -1, {"1"}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Serves as request id and file name at once; being different in each case, it gets no number
    // added, and the path can be worked out beforehand.
    const std::string name = "c" + std::to_string(++n) + ".bin";
    base::Result<Value> answer = Upload(*t, name, Msg({{"filename", name}}), c.announced, c.chunks);
    ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error().Text();
    EXPECT_EQ(answer->value("request_id", ""), name);
    const std::string path = fp::Join({box_->DocumentDir, name});
    if (c.acknowledged) {
      EXPECT_EQ(answer->value("type", ""), "upload_ack") << c.name;
      std::string all;
      for (const auto& chunk : c.chunks) all += chunk;
      // The fallback "?" tells a missing file from the upload that is rightly empty.
      EXPECT_EQ(base::fs::ReadFile(path).value_or("?"), all) << c.name;
    } else {
      EXPECT_EQ(answer->value("type", ""), "upload_error") << c.name;
      EXPECT_TRUE((*answer)["payload"]["error"].is_string()) << c.name;
      // A rejected upload must not leave its part behind, where it could pass for a complete file.
      EXPECT_FALSE(base::fs::Exists(path)) << c.name;
    }
  }
  ExpectClean(*t);
}

TEST_F(TunnelTest, AFailedWriteAnswersUploadErrorAndRemovesThePart) {
#ifdef _WIN32
  GTEST_SKIP() << "no file-size limit to make a write fail on Windows";
#else
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Send(Msg({{"type", "upload_start"}, {"request_id", "w"}, {"total_size", 3 << 20},
                           {"payload", Msg({{"filename", "big.bin"}})}})).ok());
  const std::string path = fp::Join({box_->DocumentDir, "big.bin"});
  // The file has to be created before the limit is set, so that the failure comes from writing the
  // chunk and not from the start.
  ASSERT_TRUE(events_->WaitFor("handled upload_start w"));
  ASSERT_TRUE(base::fs::Exists(path));

  // Writes past 1 MiB fail with EFBIG while the limit holds.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process when a write passes the limit; ignored, it lets the
  // write return an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
  // again afterwards.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ASSERT_TRUE(t->Send(Msg({{"type", "upload_chunk"}, {"request_id", "w"},
                           {"data", base::encoding::Base64Encode(Pattern(3 << 20))}})).ok());
  base::Result<Value> answer = t->Next(kWait);
  // Put back before the answer is judged, because a failed ASSERT leaves the test at once and the
  // limit holds for the whole process.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(answer.ok()) << answer.error().Text();
  EXPECT_EQ(answer->value("type", ""), "upload_error");
  EXPECT_TRUE((*answer)["payload"]["error"].is_string());
  EXPECT_FALSE(base::fs::Exists(path));

  // The end that follows finds no upload and is passed over: the next
  // answer is the next upload's.
  ASSERT_TRUE(t->Send(Msg({{"type", "upload_end"}, {"request_id", "w"}})).ok());
  base::Result<Value> next = Upload(*t, "w2", Msg({{"filename", "small.bin"}}), 1, {"x"});
  ASSERT_TRUE(next.ok()) << next.error().Text();
  EXPECT_EQ(next->value("type", ""), "upload_ack");
  EXPECT_EQ(next->value("request_id", ""), "w2");
#endif
}

TEST_F(TunnelTest, AnUploadGoesOnOverTheNextConnection) {
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Send(Msg({{"type", "upload_start"}, {"request_id", "p"}, {"total_size", 10},
                           {"payload", Msg({{"filename", "part.bin"}})}})).ok());
  ASSERT_TRUE(t->Send(Msg({{"type", "upload_chunk"}, {"request_id", "p"}, {"data", "MTIzNDU="}})).ok());
  // Without this wait the drop could overtake the chunk, and its five bytes would be missing at
  // the end.
  ASSERT_TRUE(events_->WaitFor("handled upload_chunk p"));
  t->peer().Drop();
  std::shared_ptr<Tunnel> next = relay_.WaitTunnel(kWait);
  ASSERT_TRUE(next);
  // Continues under the same request id without a new start: 5 bytes from the first connection and
  // 5 from this one make the announced 10.
  ASSERT_TRUE(next->Send(Msg({{"type", "upload_chunk"}, {"request_id", "p"}, {"data", "Njc4OTA="}})).ok());
  ASSERT_TRUE(next->Send(Msg({{"type", "upload_end"}, {"request_id", "p"}})).ok());
  base::Result<Value> ack = next->Expect("upload_ack", kWait);
  ASSERT_TRUE(ack.ok()) << ack.error().Text();
  const std::string path = fp::Join({box_->DocumentDir, "part.bin"});
  EXPECT_EQ((*ack)["path"], path);
  EXPECT_EQ(base::fs::ReadFile(path).value_or(""), "1234567890");
  ExpectClean(*next);
}

TEST_F(TunnelTest, UploadsStillOpenAreRemovedWhenTheClientStops) {
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Send(Msg({{"type", "upload_start"}, {"request_id", "q"}, {"total_size", 10},
                           {"payload", Msg({{"filename", "open.bin"}})}})).ok());
  ASSERT_TRUE(events_->WaitFor("handled upload_start q"));
  const std::string path = fp::Join({box_->DocumentDir, "open.bin"});
  ASSERT_TRUE(base::fs::Exists(path));
  client_->Stop();
  // The open uploads are removed once the loop has ended, so looking for the file right after Stop
  // would be too early.
  ASSERT_TRUE(client_->WaitStopped(kWait));
  EXPECT_FALSE(base::fs::Exists(path));
}

TEST_F(TunnelTest, LyricRequestAnswersTheLyricBesideTheFile) {
  const std::string song = dir_.WriteFile("shared/song.mp3", "mp3");
  dir_.WriteFile("shared/song.lrc", "[00:01.00]中文\n");
  const std::string other = dir_.WriteFile("shared/other.mp3", "mp3");
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Send(Msg({{"type", "lyric_request"}, {"request_id", "l1"}, {"path", song}})).ok());
  base::Result<Value> answer = t->Expect("lyric_response", kWait);
  ASSERT_TRUE(answer.ok()) << answer.error().Text();
  EXPECT_EQ(base::json::Encode(*answer),
            "{\"type\":\"lyric_response\",\"request_id\":\"l1\",\"payload\":{\"lyric\":\"[00:01.00]中文\\n\"}}");
  ASSERT_TRUE(t->Send(Msg({{"type", "lyric_request"}, {"request_id", "l2"}, {"path", other}})).ok());
  answer = t->Expect("lyric_response", kWait);
  ASSERT_TRUE(answer.ok()) << answer.error().Text();
  EXPECT_EQ((*answer)["payload"], Msg({{"lyric", ""}}));
  ExpectClean(*t);
}

TEST_F(TunnelTest, UnknownTypesAreIgnored) {
  const std::string song = dir_.WriteFile("shared/song.mp3", "mp3");
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->SendRaw("{\"type\":\"future_feature\",\"whatever\":[1,{}]}").ok());
  ASSERT_TRUE(t->SendRaw("{\"request_id\":\"no type\"}").ok());
  ASSERT_TRUE(t->SendRaw("{\"type\":\"lyric_request\",\"request_id\":\"bin\",\"path\":\"x\"}", true).ok());
  // Messages are handled in order, so an answer to this last request proves that the unknown type
  // and the message without a type were passed over. The path is no shared file, but a lyric
  // request is answered even then.
  base::Result<Value> answer = t->Expect("lyric_response", kWait);
  ASSERT_TRUE(answer.ok()) << answer.error().Text();
  EXPECT_EQ(answer->value("request_id", ""), "bin");  // the connection lived through the others
}

TEST_F(TunnelTest, EachBadFrameEndsTheConnectionAndTheClientReconnects) {
  base::log::Capture logs;
  const struct {
    const char* name;
    // The last case is 64 MiB of spaces plus two bytes, just over the default read limit, which
    // Fast() leaves unchanged. Its JSON would be valid, so the size alone ends the connection.
    std::string frame;
    const char* logged;  // why the connection ended
  } cases[] = {
      {"not JSON", "hello", "json: invalid message syntax at byte 1"},
      {"not an object", "[{\"type\":\"pong\"}]", "json: invalid message syntax at byte 1"},
      {"a field of the wrong type", "{\"type\":\"stream_request\",\"request_id\":\"r\",\"range_start\":\"10\"}",
       "json: cannot decode string into range_start"},
      {"a text where an object's member should be", "{\"type\":5}", "json: cannot decode number into type"},
      {"bad Base64", "{\"type\":\"upload_chunk\",\"request_id\":\"u\",\"data\":\"not base64!\"}", "json: data: "},
      {"over the read limit", std::string(64 << 20, ' ') + "{}", "websocket: read: "},
  };
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  for (const auto& c : cases) {
    const size_t before = statuses_.Size();
    (void)t->SendRaw(c.frame);  // the client may hang up before it has all
    EXPECT_TRUE(t->WaitEnded(kWait)) << c.name;
    // The count is 1 in each round because the good handshake in between set it back to 0; without
    // that reset the later cases would show 2, 3 and so on.
    ASSERT_TRUE(statuses_.WaitFor("重连中 (第 1 次)...", before)) << c.name;
    EXPECT_NE(logs.Text().find(std::string("🔌 中继隧道连接已断开: ") + c.logged), std::string::npos) << c.name;
    t = relay_.WaitTunnel(kWait);
    ASSERT_TRUE(t) << c.name;
    ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通", before)) << c.name;
  }
  const std::string text = logs.Text();
  EXPECT_EQ(text.find("token="), std::string::npos);
  EXPECT_EQ(text.find("device_id="), std::string::npos);
}

TEST_F(TunnelTest, ReconnectWaitsAndStatusTextsFollowTheAttemptCount) {
  relay_.RefuseHandshakes(503);
  client_ = TunnelClient::NewTunnelClient(relay_.ServerURL(), "tok", "dev-1", "My PC", statuses_.Func(), Fast());
  client_->Start();
  // Attempts with counts 0 to 3 are followed by the short wait and later ones by the long wait, so
  // six refusals show both.
  ASSERT_TRUE(relay_.WaitHandshakes(6, kWait));
  relay_.RefuseHandshakes(0);
  std::shared_ptr<Tunnel> t = relay_.WaitTunnel(kWait);
  ASSERT_TRUE(t);
  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通"));
  // The last handshake is the good one. More than six may have been refused, as the loop goes on
  // dialling until the relay is told to accept, so the expected lists are built from the real
  // number.
  const size_t refused = relay_.Handshakes().size() - 1;
  ASSERT_GE(refused, 6u);

  // Each refused attempt k (counted from 0) showed its count before and the
  // new count after, and waited 2 s-worth while the count was at most 3.
  std::vector<std::string> want{"正在连接中继服务...", "重连中 (第 1 次)..."};
  // Attempt k shows k when it starts and k + 1 when it fails: for k = 1 the texts are "第 1 次" and
  // then "第 2 次". The first attempt differs, as it starts with the connecting text.
  for (size_t k = 1; k < refused; ++k) {
    want.push_back(fmt::format("重连中 (第 {} 次)...", k));
    want.push_back(fmt::format("重连中 (第 {} 次)...", k + 1));
  }
  want.push_back(fmt::format("重连中 (第 {} 次)...", refused));
  want.push_back("中继隧道已连通");
  std::vector<std::string> texts = statuses_.Texts();
  // Cuts off anything reported after the connection came up; the minimum keeps a log that is too
  // short from being filled with empty texts.
  texts.resize(std::min(texts.size(), want.size()));
  EXPECT_EQ(texts, want);
  std::vector<Duration> waits = waits_.Waits();
  ASSERT_GE(waits.size(), refused);
  for (size_t k = 0; k < refused; ++k) EXPECT_EQ(waits[k], k <= 3 ? Duration(20ms) : Duration(60ms)) << k;
  EXPECT_EQ(client_->GetStats().ReconnectCount, 0);

  // The connection that ends after a good handshake waits as its attempt's
  // count (read before it) says: long, after so many failures.
  const size_t before = waits.size();
  const size_t shown = statuses_.Size();
  t->peer().Drop();
  ASSERT_TRUE(relay_.WaitTunnel(kWait));
  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通", shown));
  waits = waits_.Waits();
  ASSERT_GT(waits.size(), before);
  // The successful handshake set the shown count to 0, but the wait still follows the count read
  // before that attempt, which was at least 6.
  EXPECT_EQ(waits[before], Duration(60ms));
  EXPECT_EQ(client_->GetStats().ReconnectCount, 0);
}

TEST_F(TunnelTest, ReconnectNowCutsALongWaitShort) {
  relay_.RefuseHandshakes(503);
  Options o = Fast();
  o.long_wait = 1h;  // only a wake-up ends it within the test
  client_ = TunnelClient::NewTunnelClient(relay_.ServerURL(), "tok", "dev-1", "My PC", statuses_.Func(), o);
  client_->Start();
  // The fifth attempt (count 4) is followed by the long wait.
  ASSERT_TRUE(waits_.WaitFor(1h));
  // Counts 0 to 4 make five handshakes, and the loop is now in the wait of an hour, so a sixth can
  // only come from the wake-up.
  EXPECT_EQ(relay_.Handshakes().size(), 5u);
  client_->ReconnectNow();
  EXPECT_TRUE(relay_.WaitHandshakes(6, kWait)) << "the wake-up did not cut the wait short";
}

TEST(LoopSignals, OneWakeUpIsPendingAtMostAndTheStopWins) {
  LoopSignals signals;
  EXPECT_EQ(signals.Wait(0ms), LoopSignals::Woke::TimedOut);
  signals.WakeUp();
  signals.WakeUp();
  signals.WakeUp();
  // Three wake-ups before a wait leave a single one pending, so the next wait runs to its time
  // limit again.
  EXPECT_EQ(signals.Wait(0ms), LoopSignals::Woke::WakeUp);
  EXPECT_EQ(signals.Wait(0ms), LoopSignals::Woke::TimedOut);
  signals.WakeUp();
  EXPECT_TRUE(signals.Stop());
  // Stop returns true for the call that set the signal and false afterwards, so a caller can tell
  // whether it was the first.
  EXPECT_FALSE(signals.Stop());
  EXPECT_TRUE(signals.Stopped());
  // A wake-up is still pending here, yet the stop is what is reported, and at once despite the
  // limit of an hour.
  EXPECT_EQ(signals.Wait(1h), LoopSignals::Woke::Stop);
}

TEST_F(TunnelTest, CredentialsChangedWhileConnected) {
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通"));

  // The relay learns the new identity first, since the client dials again as soon as its fields
  // change.
  relay_.ExpectCredentials("dev-2", "New Name", "tok2");
  size_t before = statuses_.Size();
  client_->UpdateCredentials(relay_.ServerURL(), "tok2", "dev-2", "New Name");
  EXPECT_TRUE(t->WaitEnded(kWait));
  t = relay_.WaitTunnel(kWait);
  ASSERT_TRUE(t);
  std::vector<Relay::Handshake> hs = relay_.Handshakes();
  EXPECT_TRUE(hs.back().problems.empty());
  EXPECT_EQ(hs.back().authorization, "Bearer tok2");
  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通", before));
  std::vector<std::string> texts = statuses_.Texts();
  // The same text comes twice: once when the old connection ends and once when the next attempt
  // starts. The connecting text does not return, because the count is already 1.
  EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(before), texts.end()),
            (std::vector<std::string>{"重连中 (第 1 次)...", "重连中 (第 1 次)...", "中继隧道已连通"}));

  // Signing out ends the connection and shows the login wait within a turn.
  before = statuses_.Size();
  // An empty token means signed out, even with a server URL present.
  client_->UpdateCredentials(relay_.ServerURL(), "", "dev-2", "New Name");
  EXPECT_TRUE(t->WaitEnded(kWait));
  ASSERT_TRUE(statuses_.WaitFor("等待登录", before));
  EXPECT_EQ(client_->GetStats().State, "offline");
  EXPECT_FALSE(client_->IsOnline());
  // A whole turn of the loop later, nothing was dialled.
  const size_t handshakes = relay_.Handshakes().size();
  // The second report shows that the loop has gone round once more, so an unwanted dial would have
  // been counted by now.
  ASSERT_TRUE(statuses_.WaitFor("等待登录", before, 2));
  EXPECT_EQ(relay_.Handshakes().size(), handshakes);
  base::Status sent = client_->Send(NewMessage("ping"));
  EXPECT_FALSE(sent.ok());  // the last connection has ended
}

TEST_F(TunnelTest, CredentialsChangedDuringAHandshakeEndTheConnectionBeingMade) {
  relay_.StallHandshakes();
  client_ = TunnelClient::NewTunnelClient(relay_.ServerURL(), "tok", "dev-1", "My PC", statuses_.Func(), Fast());
  client_->Start();
  // The change below has to fall within a handshake under way, so the test waits until the relay
  // holds it.
  ASSERT_TRUE(relay_.WaitHandshakes(1, kWait));
  relay_.ExpectCredentials("dev-1", "My PC", "tok2");  // the held handshake passed with the old token
  client_->UpdateCredentials(relay_.ServerURL(), "tok2", "dev-1", "My PC");
  relay_.Release();

  // The released handshake and the new one finish in either order.
  std::shared_ptr<Tunnel> old = relay_.WaitTunnel(kWait);
  std::shared_ptr<Tunnel> t = relay_.WaitTunnel(kWait);
  ASSERT_TRUE(old && t);
  // The relay may hand over the two connections in either order; the token each one came with
  // tells which is which.
  if (old->Authorization() != "Bearer tok") std::swap(old, t);
  ASSERT_EQ(old->Authorization(), "Bearer tok");
  EXPECT_EQ(t->Authorization(), "Bearer tok2");
  EXPECT_TRUE(old->WaitEnded(kWait)) << "the connection made with the old token stayed";
  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通"));
  // The connected text appears once, for the new token. The connection made with the old one must
  // not be reported, however briefly it existed.
  EXPECT_EQ(statuses_.Texts(), (std::vector<std::string>{"正在连接中继服务...", "重连中 (第 1 次)...",
                                                          "重连中 (第 1 次)...", "中继隧道已连通"}));
}

TEST_F(TunnelTest, StopEndsAHandshakeToARelayThatNeverAnswersAtOnceAndReportsNothing) {
  relay_.StallHandshakes();
  Options o = Fast();
  o.handshake_timeout = 1h;  // only the stop can end this handshake
  client_ = TunnelClient::NewTunnelClient(relay_.ServerURL(), "tok", "dev-1", "My PC", statuses_.Func(), o);
  auto connected = std::make_shared<std::atomic<int>>(0);
  client_->SetOnConnected([connected] { ++*connected; });
  client_->Start();
  ASSERT_TRUE(relay_.WaitHandshakes(1, kWait));
  client_->Stop();
  ASSERT_TRUE(client_->WaitStopped(kWait)) << "the loop waited for the handshake";
  client_->WaitStopped();  // and the wait without a limit returns too
  // Only the status from before the dial is there; a cut handshake would normally report a
  // reconnect, but nothing may follow the stop.
  EXPECT_EQ(statuses_.Texts(), std::vector<std::string>{"正在连接中继服务..."});
  EXPECT_FALSE(client_->IsOnline());
  EXPECT_EQ(*connected, 0);
}

TEST_F(TunnelTest, SendNeedsAConnectionAndSyncResourcesSendsTheIndex) {
  client_ = TunnelClient::NewTunnelClient(relay_.ServerURL(), "tok", "dev-1", "My PC", statuses_.Func(), Fast());
  base::Status early = client_->Send(NewMessage("ping"));
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().Text(), "隧道未连通");
  client_->Start();
  std::shared_ptr<Tunnel> t = relay_.WaitTunnel(kWait);
  ASSERT_TRUE(t);
  // The relay's side can be ready earlier than the client's, and SyncResources below needs the
  // client to hold its connection.
  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通"));

  base::log::Capture logs;
  std::vector<scanner::ResourceItem> items(2);
  items[0].ID = "res_0000000000000001";
  items[0].Name = "a.mp3";
  items[0].Path = fp::Join({shared_, "a.mp3"});
  items[1].ID = "res_0000000000000002";
  items[1].Name = "中.txt";
  ASSERT_TRUE(client_->SyncResources(items).ok());
  base::Result<Value> sync = t->Expect("sync_resources", kWait);
  ASSERT_TRUE(sync.ok()) << sync.error().Text();
  EXPECT_EQ(sync->value("device_id", ""), "dev-1");
  // The payload must equal the scanner's own encoding of the items, so both ways of publishing the
  // index stay the same.
  EXPECT_EQ(base::json::Encode((*sync)["payload"]), scanner::EncodeItems(items));
  EXPECT_NE(logs.Text().find("📤 正在向中继服务端上报 2 个本地资源索引..."), std::string::npos);

  ASSERT_TRUE(client_->SyncResources({}).ok());
  sync = t->Expect("sync_resources", kWait);
  ASSERT_TRUE(sync.ok()) << sync.error().Text();
  // An empty index is sent as an empty array, not left out, so the server can tell "no files" from
  // a missing list.
  EXPECT_EQ((*sync)["payload"], Value::array());
  ExpectClean(*t);
}

TEST_F(TunnelTest, HandshakeFailuresAreLoggedWithoutTheQuery) {
  base::log::Capture logs;
  relay_.StallHandshakes();
  Options o = Fast();
  // Short, so the first attempt fails by running out of time; the later ones fail by a refusal,
  // and both kinds of failure are logged.
  o.handshake_timeout = 200ms;
  client_ = TunnelClient::NewTunnelClient(relay_.ServerURL(), "secret-token", "dev-1", "My PC", statuses_.Func(), o);
  client_->Start();
  ASSERT_TRUE(statuses_.WaitFor("重连中 (第 1 次)..."));
  relay_.Release();
  relay_.RefuseHandshakes(401);
  // Reached after three failures, so at least one attempt after the timeout has met the refusal
  // before the log is read.
  ASSERT_TRUE(statuses_.WaitFor("重连中 (第 3 次)..."));
  const std::string text = logs.Text();
  const std::string shown = fmt::format("URL=ws://127.0.0.1:{}/api/v1/tunnel/ws", relay_.server().Port());
  EXPECT_NE(text.find("❌ 连接服务端隧道失败: "), std::string::npos) << text;
  // The line break must follow the path directly, which shows that the logged URL ends before its
  // query.
  EXPECT_NE(text.find(shown + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret-token"), std::string::npos) << text;
  EXPECT_EQ(text.find("device_id="), std::string::npos) << text;
}

TEST_F(TunnelTest, SignedOutClientWaitsForLogin) {
  // An empty server URL counts as signed out although a token is set.
  client_ = TunnelClient::NewTunnelClient("", "tok", "dev-1", "My PC", statuses_.Func(), Fast());
  client_->Start();
  ASSERT_TRUE(statuses_.WaitFor("等待登录", 0, 2));  // a whole turn of the loop
  EXPECT_TRUE(relay_.Handshakes().empty());
  for (const auto& s : statuses_.Texts()) EXPECT_EQ(s, "等待登录");
  const size_t before = statuses_.Size();
  client_->UpdateCredentials(relay_.ServerURL(), "tok", "dev-1", "My PC");
  ASSERT_TRUE(statuses_.WaitFor("正在连接中继服务...", before));
  ASSERT_TRUE(statuses_.WaitFor("中继隧道已连通", before));
  EXPECT_TRUE(relay_.WaitTunnel(kWait));
}

TEST_F(TunnelTest, SecureTunnelToAnHttpsServer) {
#ifdef _WIN32
  GTEST_SKIP() << "WinHTTP trusts only the system's certificate store";
#else
  base::Result<testing::relay::TlsIdentity> id = testing::relay::MakeSelfSignedIdentity({"localhost"});
  ASSERT_TRUE(id.ok()) << id.error().Text();
  Relay secure(Relay::Options{*id});
  ASSERT_TRUE(secure.Start().ok());
  const std::string url = fmt::format("https://localhost:{}", secure.server().Port());
  Options o = Fast();
  // A self-signed certificate is trusted by no system store, so it is handed to the client as an
  // extra root.
  o.extra_root_certificates_pem = id->certificate_pem;
  client_ = TunnelClient::NewTunnelClient(url, "tok", "dev-1", "My PC", statuses_.Func(), o);
  client_->Start();
  std::shared_ptr<Tunnel> t = secure.WaitTunnel(kWait);
  ASSERT_TRUE(t);
  const std::string path = dir_.WriteFile("shared/a.bin", Pattern(100000));
  ASSERT_TRUE(t->Send(Msg({{"type", "stream_request"}, {"request_id", "s"}, {"path", path}})).ok());
  Tunnel::Stream s = t->CollectStream("s", kWait);
  ASSERT_TRUE(s.end);
  EXPECT_TRUE(s.data == Pattern(100000));
  // The relay here is a local of the test and is gone before TearDown runs, so the client is
  // stopped while its server still exists. Clearing client_ then makes TearDown pass over it.
  client_->Stop();
  EXPECT_TRUE(client_->WaitStopped(kWait));
  client_ = nullptr;
#endif
}

TEST_F(TunnelTest, StopEndsTheLoopForGood) {
  std::shared_ptr<Tunnel> t = Connect();
  ASSERT_TRUE(t);
  client_->Stop();
  // A second stop must be harmless, as TearDown calls it once more after this test.
  client_->Stop();
  EXPECT_TRUE(client_->WaitStopped(kWait));
  EXPECT_TRUE(t->WaitEnded(kWait));
  // The loop, the only one that dials, has ended.
  client_->ReconnectNow();
  // Still the one handshake from Connect(): neither the end of the connection nor the later
  // ReconnectNow led to another dial.
  EXPECT_EQ(relay_.Handshakes().size(), 1u);
}

}  // namespace
}  // namespace desktop::tunnel
