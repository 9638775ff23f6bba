/*
 * Drives the WebSocket client end to end against a relay server on the loopback interface, and
 * checks address parsing from a table. The server's handlers run beside the test and share lists
 * of requests and peers with it under one mutex and condition variable, so a test can wait until
 * the far side has reached a known point. With echo on, the server answers by itself; with echo
 * off, the test takes the accepted peer and plays the far side. The switches for refusing,
 * stalling and not echoing are read while a connection is being accepted, so they have to be set
 * before the dial they are meant for.
 */
#include "base/websocket/websocket.h"

#include "testing/relay/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace base::websocket {
namespace {

using namespace std::chrono_literals;
using testing::relay::Frame;
using testing::relay::HttpRequest;
using testing::relay::HttpResponse;
using testing::relay::Peer;
using testing::relay::Server;

// A loopback server with an echo route at /echo. The test may take each
// accepted peer instead (`keep_peers`), refuse or stall the upgrade.
class EchoServer {
 public:
  explicit EchoServer(Server::Options options = {}) : server_(std::move(options)) {
    // The first handler decides on the upgrade: a response refuses it, nullopt lets it go on. The
    // second then serves the accepted peer.
    server_.RouteWebSocket(
        "/echo",
        [this](const HttpRequest& req) -> std::optional<HttpResponse> {
          std::unique_lock<std::mutex> lock(mu_);
          // Recorded before any stall or refusal, so that WaitRequests can see a handshake that is
          // still unanswered.
          requests_.push_back(req);
          cv_.notify_all();
          // The wait gives up the mutex, so other calls on the fixture still work during a stall.
          // The predicate is needed because new requests and peers signal the same condition
          // variable. After 10 s the upgrade goes on even without Release.
          if (stall_) cv_.wait_for(lock, 10s, [&] { return !stall_; });
          if (refuse_status_) return HttpResponse{refuse_status_, {}, "refused\n"};
          return std::nullopt;
        },
        [this](std::shared_ptr<Peer> peer, const HttpRequest&) {
          {
            std::lock_guard<std::mutex> lock(mu_);
            // Kept in echo mode too, so WaitPeer works in both modes.
            peers_.push_back(peer);
          }
          cv_.notify_all();
          if (!echo_) {
            // Keeps this handler in place while the test drives the peer itself, for 30 s at most.
            peer->WaitEnded(30s);
            return;
          }
          for (;;) {
            // A failed read, which includes 30 s without a frame, ends the echo loop.
            Result<Frame> f = peer->Read(30s);
            if (!f) return;
            if (!peer->Write(f->data, f->binary)) return;
          }
        });
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and so cannot
    // be used in a constructor.
    EXPECT_TRUE(server_.Start().ok());
  }
  ~EchoServer() {
    // Wakes an upgrade still held in the stall, which would otherwise sit out its 10 s. Stopping
    // comes here in the body because the mutex and the lists that the handlers use are destroyed
    // before server_.
    Release();
    server_.Stop();
  }

  // The host is put in as given, so an IPv6 address would need its brackets. The TLS test depends
  // on choosing between a name and a number here.
  std::string URL(std::string_view scheme = "ws", std::string_view host = "127.0.0.1",
                  std::string_view target = "/echo") const {
    return fmt::format("{}://{}:{}{}", scheme, host, server_.Port(), target);
  }
  // Gives the newest peer, or null when none has come within 10 s. It does not wait for a further
  // one if a peer is already there.
  std::shared_ptr<Peer> WaitPeer() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return !peers_.empty(); });
    return peers_.empty() ? nullptr : peers_.back();
  }
  // Counts from the start of the server, not from the call: after one earlier request, waiting for
  // the next takes n = 2.
  bool WaitRequests(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return requests_.size() >= n; });
  }
  // A copy, since a handler may append to the list while the test looks at it.
  std::vector<HttpRequest> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  void Refuse(int status) { refuse_status_ = status; }
  void Stall() { stall_ = true; }
  void Release() {
    {
      // Changing the flag under the mutex keeps a stalled handler from missing the wake-up between
      // testing the flag and going to sleep.
      std::lock_guard<std::mutex> lock(mu_);
      stall_ = false;
    }
    cv_.notify_all();
  }
  void NoEcho() { echo_ = false; }

 private:
  Server server_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<HttpRequest> requests_;
  std::vector<std::shared_ptr<Peer>> peers_;
  // Atomic because the test sets it without the mutex. Zero means that nothing is refused.
  std::atomic<int> refuse_status_{0};
  bool stall_ = false;
  std::atomic<bool> echo_{true};
};

TEST(WebSocketURL, Parse) {
  const struct {
    const char* in;
    bool ok;
    bool secure;
    // An IPv6 host comes without its brackets: "[::1]:9443" gives "::1", and Authority puts them
    // back.
    const char* host;
    uint16_t port;
    // Path and query, starting with a slash even if the address has none: "?x=y" becomes "/?x=y".
    // A fragment is dropped.
    const char* target;
    const char* authority;
  } cases[] = {
      {"ws://example.com/a?b=1", true, false, "example.com", 80, "/a?b=1", "example.com"},
      {"WSS://example.com", true, true, "example.com", 443, "/", "example.com"},
      {"ws://127.0.0.1:8080?x=y", true, false, "127.0.0.1", 8080, "/?x=y", "127.0.0.1:8080"},
      {"wss://[::1]:9443/t#frag", true, true, "::1", 9443, "/t", "[::1]:9443"},
      {"http://example.com:80/", true, false, "example.com", 80, "/", "example.com"},
      {"HTTPS://relay.example.com:8443/base?q=1", true, true, "relay.example.com", 8443, "/base?q=1",
       "relay.example.com:8443"},
      {"https://[::1]", true, true, "::1", 443, "/", "[::1]"},
      {"ftp://example.com/", false, false, "", 0, "", ""},
      {"example.com", false, false, "", 0, "", ""},
      {"ws://", false, false, "", 0, "", ""},
      {"https://:443/", false, false, "", 0, "", ""},
      {"ws://host:0/", false, false, "", 0, "", ""},
      {"ws://host:99999/", false, false, "", 0, "", ""},
      {"ws://host:80x/", false, false, "", 0, "", ""},
      {"ws://user@host/", false, false, "", 0, "", ""},
      {"ws://ho st/", false, false, "", 0, "", ""},
      {"http://host/?token=secret\n", false, false, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    Result<URL> u = ParseURL(c.in);
    ASSERT_EQ(u.ok(), c.ok) << c.in;
    if (!c.ok) {
      EXPECT_TRUE(u.error().Is(ErrorKind::Invalid));
      // The address's query may carry a secret: errors never repeat it.
      EXPECT_EQ(u.error().Text().find(c.in), std::string::npos) << u.error().Text();
      // The search for the whole address would miss an error that quotes only the query, so the
      // secret is looked for by itself. It occurs in the last row, which ends in a newline.
      EXPECT_EQ(u.error().Text().find("secret"), std::string::npos) << u.error().Text();
      continue;
    }
    EXPECT_EQ(u->secure, c.secure) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->port, c.port) << c.in;
    EXPECT_EQ(u->target, c.target) << c.in;
    EXPECT_EQ(u->Authority(), c.authority) << c.in;
  }
}

TEST(WebSocket, HandshakeCarriesTargetAndHeadersAndEchoesBothKinds) {
  EchoServer server;
  DialOptions options;
  options.headers = {{"Authorization", "Bearer t0k"}, {"X-Extra", "1"}};
  Result<std::unique_ptr<Conn>> conn = Dial(server.URL("ws", "127.0.0.1", "/echo?a=1&b=x+y"), options);
  ASSERT_TRUE(conn.ok()) << conn.error().Text();

  // No wait is needed: Dial returns only after the upgrade, and the handler records the request
  // before it answers.
  std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/echo");
  // The query arrives as written, with the plus sign not turned into a space.
  EXPECT_EQ(requests[0].query, "a=1&b=x+y");
  EXPECT_EQ(requests[0].Get("authorization"), "Bearer t0k");
  EXPECT_EQ(requests[0].Get("X-Extra"), "1");

  ASSERT_TRUE((*conn)->WriteMessage(MessageType::Text, "{\"type\":\"ping\"}\n", 1s).ok());
  // The length is given because the text starts with a zero byte; without it the string would be
  // empty.
  const std::string binary("\x00\x01\xff", 3);
  // A timeout of zero means no time limit.
  ASSERT_TRUE((*conn)->WriteMessage(MessageType::Binary, binary, 0s).ok());
  Result<Message> m = (*conn)->ReadMessage();
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->type, MessageType::Text);
  EXPECT_EQ(m->data, "{\"type\":\"ping\"}\n");
  m = (*conn)->ReadMessage();
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->type, MessageType::Binary);
  EXPECT_EQ(m->data, binary);
}

TEST(WebSocket, ReassemblesFragmentsAndEnforcesReadLimit) {
  EchoServer server;
  server.NoEcho();
  Result<std::unique_ptr<Conn>> conn = Dial(server.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  std::shared_ptr<Peer> peer = server.WaitPeer();
  ASSERT_TRUE(peer);
  (*conn)->SetReadLimit(300000);

  // Three frames of one message, the middle one large.
  const std::string big(200000, 'b');
  // Together 200004 bytes, below the limit of 300000, and they must come back as one message.
  ASSERT_TRUE(peer->WriteFragments({"aa", big, "cc"}).ok());
  Result<Message> m = (*conn)->ReadMessage();
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->data, "aa" + big + "cc");

  // Exactly at the limit passes; one byte more ends the connection.
  ASSERT_TRUE(peer->Write(std::string(300000, 'x'), true).ok());
  m = (*conn)->ReadMessage();
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->data.size(), 300000u);
  // The limit applies to the whole message, not to a frame: each part is well below 300000, but
  // together they make 300001.
  ASSERT_TRUE(peer->WriteFragments({std::string(150000, 'y'), std::string(150001, 'y')}).ok());
  m = (*conn)->ReadMessage();
  ASSERT_FALSE(m.ok());
  EXPECT_TRUE(m.error().Is(ErrorKind::Invalid)) << m.error().Text();
  EXPECT_FALSE((*conn)->WriteMessage(MessageType::Text, "late", 1s).ok());
  EXPECT_TRUE(peer->WaitEnded(5s));
}

TEST(WebSocket, CloseFromAnotherThreadEndsPendingRead) {
  EchoServer server;
  std::promise<void> waiting;
  std::once_flag once;
  DialOptions options;
  // The hook may run more than once, and setting a promise twice throws, hence the once_flag.
  options.on_read_waiting = [&] { std::call_once(once, [&] { waiting.set_value(); }); };
  Result<std::unique_ptr<Conn>> conn = Dial(server.URL(), options);
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  std::optional<Result<Message>> got;
  std::thread reader([&] { got.emplace((*conn)->ReadMessage()); });
  // The outcome is only stored here. A fatal assertion before the join would leave with the thread
  // still joinable, which terminates the program.
  const bool pending = waiting.get_future().wait_for(30s) == std::future_status::ready;
  (*conn)->Close();
  reader.join();
  ASSERT_TRUE(pending) << "the read never started waiting";
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(got->ok());
  EXPECT_TRUE(got->error().Is(ErrorKind::Closed)) << got->error().Text();
  Status late = (*conn)->WriteMessage(MessageType::Text, "x", 1s);
  ASSERT_FALSE(late.ok());
  EXPECT_TRUE(late.error().Is(ErrorKind::Closed)) << late.error().Text();
  (*conn)->Close();  // a second close is harmless
}

TEST(WebSocket, PeerCloseAndDropEndReads) {
  // Both ways for the peer to go must reach the reader as Closed. Each turn has its own server and
  // connection, and the flag in the messages tells which turn failed.
  for (bool drop : {false, true}) {
    EchoServer server;
    server.NoEcho();
    Result<std::unique_ptr<Conn>> conn = Dial(server.URL());
    ASSERT_TRUE(conn.ok()) << conn.error().Text();
    std::shared_ptr<Peer> peer = server.WaitPeer();
    ASSERT_TRUE(peer);
    if (drop) {
      peer->Drop();
    } else {
      peer->Close();
    }
    Result<Message> m = (*conn)->ReadMessage();
    ASSERT_FALSE(m.ok()) << drop;
    EXPECT_TRUE(m.error().Is(ErrorKind::Closed)) << drop << ": " << m.error().Text();
  }
}

// A connection whose peer has stopped reading: writes fill the network
// buffers and then wait. Null, with the failure recorded, when there is none.
std::unique_ptr<Conn> DialStalledPeer(EchoServer& server) {
  server.NoEcho();
  Result<std::unique_ptr<Conn>> conn = Dial(server.URL());
  EXPECT_TRUE(conn.ok()) << conn.error().Text();
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded above and
  // null tells the caller to stop.
  if (!conn.ok()) return nullptr;
  std::shared_ptr<Peer> peer = server.WaitPeer();
  EXPECT_TRUE(peer);
  if (!peer) return nullptr;
  peer->PauseReading(true);
  return std::move(*conn);
}

// Each write keeps its own limit, also a short one after a long one.
TEST(WebSocket, WriteTimeLimitClosesTheConnection) {
  EchoServer server;
  std::unique_ptr<Conn> conn = DialStalledPeer(server);
  ASSERT_TRUE(conn);
  // If this hour stuck to the connection, the 300 ms limits below would not take effect and the
  // one-minute check would fail.
  ASSERT_TRUE(conn->WriteMessage(MessageType::Text, "first", std::chrono::hours(1)).ok());
  const std::string chunk(1 << 20, 'z');
  Status last;
  const auto started = std::chrono::steady_clock::now();
  // Relies on a default Status being ok. Up to 512 chunks of 1 MiB are offered, and the first
  // failure ends the loop.
  for (int i = 0; i < 512 && last.ok(); ++i) last = conn->WriteMessage(MessageType::Text, chunk, 300ms);
  ASSERT_FALSE(last.ok()) << "the network buffers never filled";
  EXPECT_TRUE(last.error().Is(ErrorKind::Timeout)) << last.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
  Status after = conn->WriteMessage(MessageType::Text, "x", 300ms);
  ASSERT_FALSE(after.ok());
  // Only the write that ran out of time reports Timeout. It closes the connection, so later writes
  // report Closed.
  EXPECT_TRUE(after.error().Is(ErrorKind::Closed)) << after.error().Text();
  Result<Message> m = conn->ReadMessage();
  EXPECT_FALSE(m.ok());
}

TEST(WebSocket, ConcurrentWritersSendWholeMessages) {
  EchoServer server;
  Result<std::unique_ptr<Conn>> conn = Dial(server.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  constexpr int kWriters = 4, kEach = 50;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        // Text and length follow from writer and index, so the reader can rebuild them: writer 2,
        // index 10 sends "2:10:" and 5370 times 'c'. Mixed or cut messages would not match.
        const std::string body = fmt::format("{}:{}:", w, i) + std::string(5000 + i * 37, static_cast<char>('a' + w));
        EXPECT_TRUE((*conn)->WriteMessage(MessageType::Text, body, 5s).ok());
      }
    });
  }
  std::set<std::string> seen;
  // Reading goes on beside the writers, so the echoes are drained while more messages are sent.
  for (int n = 0; n < kWriters * kEach; ++n) {
    Result<Message> m = (*conn)->ReadMessage();
    ASSERT_TRUE(m.ok()) << m.error().Text();
    int w = -1, i = -1;
    ASSERT_EQ(std::sscanf(m->data.c_str(), "%d:%d:", &w, &i), 2);
    const std::string expect = fmt::format("{}:{}:", w, i) + std::string(5000 + i * 37, static_cast<char>('a' + w));
    ASSERT_EQ(m->data, expect);
    // Eight characters hold the whole prefix, at most five long as in "3:49:", so each writer and
    // index pair has its own key. 200 keys mean that none was lost or doubled.
    seen.insert(m->data.substr(0, 8));
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kEach));
}

// Started writes go out whole and in order, also when a blocking write of
// another thread comes between them, and the caller may go on while they are
// under way.
TEST(WebSocket, StartedWritesGoOutInOrder) {
  EchoServer server;
  Result<std::unique_ptr<Conn>> conn = Dial(server.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  std::vector<std::string> bodies;
  // All bodies are made before the first write starts and stay unchanged until the waits are over,
  // because a queued write holds only a view of its text.
  for (int i = 0; i < 8; ++i) bodies.push_back(fmt::format("{}:", i) + std::string(100000 + i, static_cast<char>('a' + i)));
  std::vector<PendingWrite> pending;
  for (int i = 0; i < 4; ++i) pending.push_back((*conn)->StartWrite(MessageType::Text, bodies[i], 5s));
  std::thread between([&] { EXPECT_TRUE((*conn)->WriteMessage(MessageType::Text, bodies[4], 5s).ok()); });
  // Joined before the next writes start, which fixes the place of body 4 between 3 and 5.
  between.join();
  for (int i = 5; i < 8; ++i) pending.push_back((*conn)->StartWrite(MessageType::Text, bodies[i], 5s));
  for (PendingWrite& p : pending) EXPECT_TRUE(p.Wait().ok());
  std::vector<std::string> got;
  for (int i = 0; i < 8; ++i) {
    Result<Message> m = (*conn)->ReadMessage();
    ASSERT_TRUE(m.ok()) << m.error().Text();
    got.push_back(m->data);
  }
  // The write from the other thread came after the first four had started.
  EXPECT_EQ(got, bodies);
}

// A started write that the time limit cuts off fails as a time-out, and
// the writes queued behind it fail as closed.
TEST(WebSocket, StartedWritesBehindATimedOutOneFail) {
  EchoServer server;
  std::unique_ptr<Conn> conn = DialStalledPeer(server);
  ASSERT_TRUE(conn);
  const std::string chunk(1 << 20, 'z');
  std::vector<PendingWrite> pending;
  // Every write refers to the same chunk, which therefore has to outlive the waits below.
  for (int i = 0; i < 256; ++i) pending.push_back(conn->StartWrite(MessageType::Text, chunk, 300ms));
  int timeouts = 0, closed = 0;
  for (PendingWrite& p : pending) {
    Status s = p.Wait();
    // The first chunks may still fit into the network buffers and succeed.
    if (s.ok()) continue;
    if (s.error().Is(ErrorKind::Timeout)) ++timeouts;
    if (s.error().Is(ErrorKind::Closed)) ++closed;
  }
  // Exactly one, because a write's limit runs from when it is sent, not from when it is queued.
  // Its time-out closes the connection, and those behind it then fail without waiting for their
  // own limits.
  EXPECT_EQ(timeouts, 1) << "the network buffers never filled";
  EXPECT_GT(closed, 0);
}

// A started write gives its caller back at once, even when it waits for a
// peer that reads nothing; closing the connection ends it and those behind.
TEST(WebSocket, StartedWritesReturnWhileTheyWait) {
  EchoServer server;
  std::unique_ptr<Conn> conn = DialStalledPeer(server);
  ASSERT_TRUE(conn);
  // More than the network buffers hold, without a time limit: a write that
  // had to end before StartWrite returned would wait until the close, or
  // until the system gives up on the stalled send (under Wine, after the
  // handshake's time limit, 10 s here).
  const std::string chunk(1 << 20, 'z');
  std::vector<PendingWrite> pending;
  // Started on another thread so that a StartWrite that blocks can be noticed. That thread alone
  // uses `pending` until get() returns.
  auto starting = std::async(std::launch::async, [&] {
    for (int i = 0; i < 64; ++i) pending.push_back(conn->StartWrite(MessageType::Text, chunk, Duration{}));
  });
  const bool returned = starting.wait_for(5s) == std::future_status::ready;
  // Comes before get(): if a StartWrite did block, the close is what lets the other thread finish.
  conn->Close();
  starting.get();
  EXPECT_TRUE(returned) << "a started write kept its caller until it ended";
  // Earlier writes may have gone out before the close, so their results are not checked. Only the
  // last is sure to be still waiting.
  for (size_t i = 0; i + 1 < pending.size(); ++i) (void)pending[i].Wait();
  Status last = pending.back().Wait();
  ASSERT_FALSE(last.ok());
  EXPECT_TRUE(last.error().Is(ErrorKind::Closed)) << last.error().Text();
}

TEST(WebSocket, HandshakeFailures) {
  {
    EchoServer server;
    server.Refuse(401);
    Result<std::unique_ptr<Conn>> conn = Dial(server.URL());
    ASSERT_FALSE(conn.ok());
    EXPECT_NE(conn.error().Text().find("401"), std::string::npos) << conn.error().Text();
  }
  {
    EchoServer server;
    server.Stall();
    DialOptions options;
    // Far shorter than the server's stall of 10 s. The 5 s bound below lies between the two, so
    // the dial must have ended by its own limit.
    options.handshake_timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    Result<std::unique_ptr<Conn>> conn = Dial(server.URL(), options);
    ASSERT_FALSE(conn.ok());
    EXPECT_TRUE(conn.error().Is(ErrorKind::Timeout)) << conn.error().Text();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  {
    // Nobody listens on the port of a server that has stopped.
    uint16_t port;
    {
      Server gone;
      ASSERT_TRUE(gone.Start().ok());
      // Read while the server still runs; the end of this block then destroys it before the dial.
      port = gone.Port();
    }
    Result<std::unique_ptr<Conn>> conn = Dial(fmt::format("ws://127.0.0.1:{}/", port));
    EXPECT_FALSE(conn.ok());
  }
  {
    EchoServer server;
    // No route is registered for this path, so the server itself answers 404.
    Result<std::unique_ptr<Conn>> conn = Dial(server.URL("ws", "127.0.0.1", "/elsewhere"));
    ASSERT_FALSE(conn.ok());
    EXPECT_NE(conn.error().Text().find("404"), std::string::npos) << conn.error().Text();
  }
}

TEST(WebSocket, TheDialersContextEndsAHandshakeAtOnce) {
  EchoServer server;
  server.Stall();  // the upgrade is never answered while the dial lasts
  auto [context, cancel] = task::WithCancel(task::Context::Background());
  DialOptions options;
  // So long that only the cancel can end the dial within the test's bounds.
  options.handshake_timeout = std::chrono::hours(1);
  options.context = context;
  std::optional<Result<std::unique_ptr<Conn>>> dialed;
  std::thread dialing([&] { dialed = Dial(server.URL(), options); });
  // Makes sure the request has arrived and the handshake is waiting for its answer when the cancel
  // comes.
  ASSERT_TRUE(server.WaitRequests(1));
  const auto cancelled_at = std::chrono::steady_clock::now();
  cancel();
  dialing.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 5s);  // well before the server gives up its stall
  ASSERT_TRUE(dialed);
  ASSERT_FALSE(dialed->ok());
  EXPECT_TRUE(dialed->error().Is(ErrorKind::Canceled)) << dialed->error().Text();

  // A context that ends after the opening leaves the connection open.
  server.Release();
  auto [later, end_later] = task::WithCancel(task::Context::Background());
  // A fresh context is needed, since the first has already ended and would cancel this dial too.
  options.context = later;
  Result<std::unique_ptr<Conn>> conn = Dial(server.URL(), options);
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  // The context governs only the handshake, so ending it now must not disturb the echo below.
  end_later();
  ASSERT_TRUE((*conn)->WriteMessage(MessageType::Text, "still here", 5s).ok());
  Result<Message> echoed = (*conn)->ReadMessage();
  ASSERT_TRUE(echoed.ok()) << echoed.error().Text();
  EXPECT_EQ(echoed->data, "still here");
}

TEST(WebSocket, SecureConnectionsVerifyTheServer) {
#ifdef _WIN32
  GTEST_SKIP() << "WinHTTP trusts only the system's certificate store";
#else
  Result<testing::relay::TlsIdentity> id = testing::relay::MakeSelfSignedIdentity({"localhost"});
  ASSERT_TRUE(id.ok()) << id.error().Text();
  Server::Options tls;
  tls.tls = *id;
  EchoServer server(tls);

  DialOptions trusted;
  // A self-signed certificate is its own issuer, so adding it as a root is enough to make it
  // trusted.
  trusted.extra_root_certificates_pem = id->certificate_pem;
  Result<std::unique_ptr<Conn>> conn = Dial(server.URL("wss", "localhost"), trusted);
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  ASSERT_TRUE((*conn)->WriteMessage(MessageType::Text, "over tls", 1s).ok());
  Result<Message> m = (*conn)->ReadMessage();
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->data, "over tls");

  // An unknown issuer, and a name the certificate does not carry.
  EXPECT_FALSE(Dial(server.URL("wss", "localhost")).ok());
  // The root is accepted here, so the only thing left to fail is the name: the certificate was
  // made for "localhost", not for the address.
  Result<std::unique_ptr<Conn>> wrong_name = Dial(server.URL("wss", "127.0.0.1"), trusted);
  ASSERT_FALSE(wrong_name.ok());
  EXPECT_NE(wrong_name.error().Text().find("certificate"), std::string::npos) << wrong_name.error().Text();
#endif
}

}  // namespace
}  // namespace base::websocket
