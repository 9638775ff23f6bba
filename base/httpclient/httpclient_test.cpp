/*
 * Exercises the HTTP client end to end against a relay test server on loopback, and its URL parser
 * directly. A test routes paths to canned replies, sends requests through Do and then checks the
 * result, often together with what the server recorded. The server's handlers share the record and
 * a stop flag with the test under one mutex. Timeouts, dropped connections, malformed requests and
 * certificate failures must come back as errors, while an HTTP status, even 500, is a successful
 * result.
 */
#include "base/httpclient/httpclient.h"

#include "base/ascii/ascii.h"
#include "testing/relay/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace base::httpclient {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::relay::HttpRequest;
using testing::relay::HttpResponse;
using testing::relay::TlsIdentity;

// ---- A small server on loopback --------------------------------------------

struct Reply {
  // Not explicit, and with defaults, so that a braced list such as {404, "missing"} converts to a
  // Reply. The faults below are no parameters; a test sets them by name afterwards.
  Reply(int s = 200, std::string b = "", Headers h = {}) : status(s), body(std::move(b)), headers(std::move(h)) {}
  int status;
  std::string body;
  Headers headers;
  // Waits this long after reading the request before answering at all.
  std::chrono::milliseconds stall{0};
  // Sends the header and then never the promised body.
  bool stall_body = false;
  // Reads the request and closes the connection without a word.
  bool hang_up = false;
  // Sends the answer one byte at a time, pausing this long before each.
  std::chrono::milliseconds dribble{0};
};

// Owns copies of the request's parts, so a test can inspect them after the handler's request is
// gone.
struct Received {
  std::string method;
  std::string target;
  Headers headers;
  std::string body;
};

// Answers each request by its path from a table set up by the test, and
// keeps every request it read. Stopping it drops every connection still
// open and ends every stall.
class Server {
 public:
  // A constructor cannot use a fatal assertion, so a failed start marks the test as failed but
  // lets it run on.
  explicit Server(std::optional<TlsIdentity> tls = std::nullopt) : server_({std::move(tls)}) {
    const base::Status started = server_.Start();
    EXPECT_TRUE(started.ok()) << started.error().Text();
  }
  ~Server() {
    {
      // The flag changes under the mutex so that a handler about to wait cannot miss it. The lock
      // must be gone before Stop: a handler woken from its stall needs mu_ again before it can
      // return.
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    stopped_.notify_all();
    server_.Stop();
  }

  void On(const std::string& path, Reply reply) {
    // The reply is captured by value because callers pass temporaries and loop variables. The
    // handler also keeps this, so the relay has to stop before the other members go, which the
    // destructor sees to.
    server_.Route(path, [this, reply](const HttpRequest& req) { return Answer(req, reply); });
  }
  std::string URL(std::string_view path) const { return server_.BaseURL() + std::string(path); }
  uint16_t Port() const { return server_.Port(); }
  std::vector<Received> Requests() const {
    // Returns a copy made under the lock, as a handler on another thread may be appending at the
    // same time.
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  HttpResponse Answer(const HttpRequest& req, const Reply& reply) {
    std::unique_lock lock(mu_);
    // Recorded before the stall, so a request whose client gives up waiting still shows in
    // Requests().
    received_.push_back({req.method, req.target, req.header, req.body});
    // The wait releases mu_, so a stalled answer blocks neither other handlers nor Requests().
    // With the default stall of 0 it returns at once; otherwise it ends after the stall or as soon
    // as stopping_ is set, and the predicate ignores spurious wakeups.
    stopped_.wait_for(lock, reply.stall, [&] { return stopping_; });
    HttpResponse res{reply.status, reply.headers, reply.body};
    res.hang_up = reply.hang_up;
    res.stall_body = reply.stall_body;
    res.dribble = reply.dribble;
    return res;
  }

  testing::relay::Server server_;
  // Guards stopping_ and received_; mutable so that the const Requests() can lock it.
  mutable std::mutex mu_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<Received> received_;
};

// Leaves the method at the request's default, which the time limit test expects to appear as GET
// in the error text.
Request Get(std::string url, Duration timeout = 10s) {
  Request r;
  r.url = std::move(url);
  r.timeout = timeout;
  return r;
}

// Returns the first match, ignoring case as header names do. An absent header gives nullopt, which
// stays distinct from one with an empty value.
std::optional<std::string> Find(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (base::ascii::EqualFold(k, name)) return v;
  }
  return std::nullopt;
}

// ---- Answers ----------------------------------------------------------------

// Every status is an answer, with its body as sent, whatever the body is.
TEST(HttpClient, AnswersOfAnyStatusAreResponses) {
  Server server;
  const Reply replies[] = {
      {200, R"({"token":"t1","user":{"id":7,"username":"ann"}})"},
      {201, R"({"token":"t2"})"},
      {204, ""},
      {400, R"({"error":"bad request"})"},
      {401, "<html>not json</html>"},
      {404, "missing"},
      {409, R"({"message":"taken"})"},
      {500, R"({"error":"Invalid password"})"},
      {503, "{}"},
  };
  for (const Reply& reply : replies) {
    const std::string path = fmt::format("/status/{}", reply.status);
    // Each status gets its own path, added while the server is already running.
    server.On(path, reply);
    Result<Response> r = Do(Get(server.URL(path)));
    ASSERT_TRUE(r.ok()) << path << ": " << r.error().Text();
    EXPECT_EQ(r->status, reply.status);
    EXPECT_EQ(r->body, reply.body);
  }
}

TEST(HttpClient, SendsAndReceivesHeaders) {
  Server server;
  // Two Set-Cookie fields check that repeated headers stay separate and in order; joined into one
  // line, cookies could not be told apart reliably.
  server.On("/account", {200, "ok", {{"X-Reply", "yes"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}});
  Request req;
  req.method = "DELETE";
  req.url = server.URL("/account?x=1");
  req.headers = {{"Content-Type", "application/json"},
                 {"Authorization", "Bearer secret-token"},
                 {"X-Multi", "one"},
                 {"X-Multi", "two"}};
  req.body = R"({"password":"pw"})";
  req.timeout = 10s;
  Result<Response> r = Do(req);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->status, 200);
  // Asked for in lower case though sent as X-Reply: the lookup must ignore case.
  EXPECT_EQ(r->Header("x-reply"), "yes");
  EXPECT_EQ(r->Header("X-Absent"), std::nullopt);
  std::vector<std::string> cookies;
  for (const auto& [k, v] : r->headers) {
    // Compared exactly, unlike in Find, so this also expects the name's spelling to survive.
    if (k == "Set-Cookie") cookies.push_back(v);
  }
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));

  const std::vector<Received> got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "DELETE");
  // The route is /account alone, yet the target must still carry the query.
  EXPECT_EQ(got[0].target, "/account?x=1");
  EXPECT_EQ(got[0].body, req.body);
  // The request sets no Host or Content-Length, so both come from the client. Host includes the
  // port because it is not the scheme's default; the length here is 17, the bytes of the body.
  EXPECT_EQ(Find(got[0].headers, "Host"), fmt::format("127.0.0.1:{}", server.Port()));
  EXPECT_EQ(Find(got[0].headers, "Content-Length"), std::to_string(req.body.size()));
  EXPECT_EQ(Find(got[0].headers, "Authorization"), "Bearer secret-token");
  EXPECT_EQ(Find(got[0].headers, "Content-Type"), "application/json");
  std::vector<std::string> multi;
  for (const auto& [k, v] : got[0].headers) {
    if (k == "X-Multi") multi.push_back(v);
  }
  EXPECT_EQ(multi, (std::vector<std::string>{"one", "two"}));
}

TEST(HttpClient, JSONRequestSetsTheBodyAndItsType) {
  Server server;
  server.On("/api/v1/auth/login", {200, R"({"token":"t"})"});
  json::Value body;
  body["password"] = "p\xC3\xA4ss";
  body["username"] = "ann";
  Request req = JSONRequest("POST", server.URL("/api/v1/auth/login"), body);
  req.timeout = 10s;
  Result<Response> r = Do(req);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  const std::vector<Received> got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].body, "{\"password\":\"p\xC3\xA4ss\",\"username\":\"ann\"}");
  EXPECT_EQ(Find(got[0].headers, "Content-Type"), "application/json");
}

// A redirect comes back as it is: the token in the request never reaches the
// address the server points to.
TEST(HttpClient, FollowsNoRedirect) {
  Server server;
  // By common practice 301 and 302 turn a POST into a GET, while 307 and 308 repeat it with its
  // body. Covering both pairs rules out following in either manner.
  for (int status : {301, 302, 307, 308}) {
    const std::string path = fmt::format("/moved/{}", status);
    server.On(path, {status, "moved", {{"Location", server.URL("/elsewhere")}}});
    // The target really answers, so a client that followed would return 200 and this body and fail
    // the checks below.
    server.On("/elsewhere", {200, "you followed"});
    Request req = Get(server.URL(path));
    req.method = "POST";
    req.headers = {{"Authorization", "Bearer secret-token"}};
    req.body = "{}";
    Result<Response> r = Do(req);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->body, "moved");
    EXPECT_EQ(r->Header("Location"), server.URL("/elsewhere"));
  }
  // Checked on the server's side too, which catches a client that visits the target but still
  // hands back the first answer.
  for (const Received& got : server.Requests()) EXPECT_NE(got.target, "/elsewhere");
}

TEST(HttpClient, LimitsTheBody) {
  Server server;
  // 1 << 20 is 1048576 bytes, which the default body limit must let through whole.
  const std::string big(1 << 20, 'b');
  server.On("/big", {200, big});
  Request req = Get(server.URL("/big"));
  Result<Response> whole = Do(req);
  ASSERT_TRUE(whole.ok()) << whole.error().Text();
  EXPECT_EQ(whole->body, big);

  // The answer that is cut short stays small enough for the server to hand
  // it all to the socket at once: a write still pending when the test server
  // stops never completes under Wine, and its shutdown would wait for it.
  server.On("/medium", {200, std::string(32 << 10, 'm')});
  req = Get(server.URL("/medium"));
  // The body is 32 << 10 = 32768 bytes, far over this limit. The client must report an error, not
  // return the first 1000 bytes as if they were the answer.
  req.max_body_bytes = 1000;
  Result<Response> cut = Do(req);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().Is(ErrorKind::Invalid)) << cut.error().Text();
}

// ---- Failures of the transport ----------------------------------------------

TEST(HttpClient, TimeLimitCoversTheWholeExchange) {
  Server server;
  Reply late(200, "late");
  // Far longer than the client's 500 ms, so only the limit can end the request in time. The
  // server's destructor cuts the rest of the stall short.
  late.stall = 30s;
  server.On("/stall", late);
  Reply unfinished(200, "never all of it");
  unfinished.stall_body = true;
  server.On("/stall-body", unfinished);
  // Every byte comes well within the limit, the whole answer far beyond it:
  // past 20 s, as long as the stall, for a limit kept per read.
  Reply dribbled(200, std::string(100, 'x'));
  // The 100 body bytes alone take 100 x 150 ms = 15 s, and the header bytes add to that. Each gap
  // is below 500 ms, so a limit restarted by every read would never fire.
  dribbled.dribble = 150ms;
  server.On("/dribble", dribbled);
  // The limit has to strike in three phases: before any header, after the header while the body is
  // missing, and while bytes are still trickling in.
  for (const char* path : {"/stall", "/stall-body", "/dribble"}) {
    const auto start = Clock::now();
    Result<Response> r = Do(Get(server.URL(path), 500ms));
    const auto took = Clock::now() - start;
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_TRUE(r.error().Is(ErrorKind::Timeout)) << r.error().Text();
    EXPECT_NE(r.error().Text().find("timeout"), std::string::npos) << r.error().Text();
    EXPECT_TRUE(r.error().Text().starts_with(fmt::format("GET \"{}\": ", server.URL(path)))) << r.error().Text();
    // The lower bound shows that the limit ended the request and not some earlier failure; 50 ms
    // of slack allow for timer rounding.
    EXPECT_GE(took, 450ms) << path;
    // Well short of what a missed limit takes (20 s and more), with room
    // for a loaded machine.
    EXPECT_LT(took, 10s) << path;
  }
}

TEST(HttpClient, RefusedAndDroppedConnectionsAreErrors) {
  uint16_t closed_port = 0;
  {
    // The inner scope destroys the probe before the request is made, leaving a port number with no
    // listener behind it.
    Server probe;
    closed_port = probe.Port();
  }
  const std::string url = fmt::format("http://127.0.0.1:{}/api/v1/auth/login", closed_port);
  Result<Response> refused = Do(Get(url, 5s));
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().Is(ErrorKind::Timeout));
  // The text must name the address dialled, which tells a failed connection from a failure later
  // in the exchange.
  EXPECT_NE(refused.error().Text().find(fmt::format("dial tcp 127.0.0.1:{}", closed_port)), std::string::npos)
      << refused.error().Text();

  Server server;
  Reply silent;
  // Here the connection succeeds and the request is read, so the failure falls in the phase after
  // the one tested above.
  silent.hang_up = true;
  server.On("/hang-up", silent);
  Result<Response> dropped = Do(Get(server.URL("/hang-up"), 5s));
  ASSERT_FALSE(dropped.ok());
  EXPECT_FALSE(dropped.error().Is(ErrorKind::Timeout)) << dropped.error().Text();
}

TEST(HttpClient, RefusesMalformedRequests) {
  struct Case {
    std::string name;
    Request request;
  };
  // Applies one change to an otherwise well-formed request, so a refusal can only stem from that
  // change. The 1 s limit bounds a case that reaches the network after all.
  auto with = [](auto change) {
    Request r = Get("http://127.0.0.1:9/x", 1s);
    change(r);
    return r;
  };
  // Each case breaks one rule. Port 99999 exceeds 65535, the line break in a header value would
  // begin a header of its own, and a caller's content-length could contradict the body's real
  // size; its lower case shows that the check ignores case.
  const Case cases[] = {
      {"scheme", Get("ftp://127.0.0.1/x")},
      {"no scheme", Get("127.0.0.1/x")},
      {"no host", Get("http:///x")},
      {"port", Get("http://127.0.0.1:99999/x")},
      {"user information", Get("http://user:pw@127.0.0.1/x")},
      {"space", Get("http://127.0.0.1/a b")},
      {"method", with([](Request& r) { r.method = "GE T"; })},
      {"header name", with([](Request& r) { r.headers = {{"Bad Name", "x"}}; })},
      {"header value", with([](Request& r) { r.headers = {{"X-A", "x\r\nInjected: yes"}}; })},
      {"framing", with([](Request& r) { r.headers = {{"content-length", "5"}}; })},
  };
  for (const Case& c : cases) {
    Result<Response> r = Do(c.request);
    ASSERT_FALSE(r.ok()) << c.name;
    // The kind matters as much as the failure: Invalid means the request itself was refused, not
    // that connecting went wrong.
    EXPECT_TRUE(r.error().Is(ErrorKind::Invalid)) << c.name << ": " << r.error().Text();
  }
}

TEST(HttpClient, ParsesAddresses) {
  struct Case {
    std::string url;
    bool secure;
    std::string host;
    uint16_t port;
    std::string target;
    std::string host_header;
  };
  // The scheme ignores case and sets the default port, 80 or 443, which the Host header omits even
  // when written out, as in h:80. A fragment is dropped, and a query without a path gets a leading
  // slash, so ?q becomes /?q. IPv6 brackets leave the host but stay in the header, and bytes
  // outside ASCII are percent-encoded.
  const Case cases[] = {
      {"http://relay.example", false, "relay.example", 80, "/", "relay.example"},
      {"HTTPS://relay.example/api/v1?x=1#frag", true, "relay.example", 443, "/api/v1?x=1", "relay.example"},
      {"http://127.0.0.1:8080?q", false, "127.0.0.1", 8080, "/?q", "127.0.0.1:8080"},
      {"https://[::1]:8443/a", true, "::1", 8443, "/a", "[::1]:8443"},
      {"http://h:80/\xC3\xA9", false, "h", 80, "/%C3%A9", "h"},
  };
  for (const Case& c : cases) {
    Result<URL> u = ParseURL(c.url);
    ASSERT_TRUE(u.ok()) << c.url << ": " << u.error().Text();
    EXPECT_EQ(u->secure, c.secure) << c.url;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->target, c.target) << c.url;
    EXPECT_EQ(u->HostHeader(), c.host_header) << c.url;
  }
}

// ---- TLS ---------------------------------------------------------------------

TEST(HttpClient, HttpsChecksTheCertificate) {
#ifdef _WIN32
  GTEST_SKIP() << "WinHTTP trusts only the system's certificate store, which the test cannot add to";
#else
  // Both names are needed because the loop below reaches the same server once by address and once
  // by host name.
  const Result<TlsIdentity> cert = testing::relay::MakeSelfSignedIdentity({"127.0.0.1", "localhost"});
  ASSERT_TRUE(cert.ok()) << cert.error().Text();
  Server server(*cert);
  server.On("/secure", {200, "over tls"});

  for (const std::string& url :
       {server.URL("/secure"), fmt::format("https://localhost:{}/secure", server.Port())}) {
    Request req = Get(url);
    // A self-signed certificate is its own issuer, so adding it as a root completes the chain.
    req.extra_root_certificates_pem = cert->certificate_pem;
    Result<Response> r = Do(req);
    ASSERT_TRUE(r.ok()) << url << ": " << r.error().Text();
    EXPECT_EQ(r->body, "over tls");
  }

  // Not trusted: only the system's roots.
  Result<Response> untrusted = Do(Get(server.URL("/secure")));
  ASSERT_FALSE(untrusted.ok());
  EXPECT_NE(untrusted.error().Text().find("tls: "), std::string::npos) << untrusted.error().Text();
  // Together with the tls prefix this pins the failure to the missing trust; a mere connection
  // error would not pass.
  EXPECT_NE(untrusted.error().Text().find("self-signed"), std::string::npos) << untrusted.error().Text();

  // Trusted, but made out to another name.
  const Result<TlsIdentity> other = testing::relay::MakeSelfSignedIdentity({"relay.example"});
  ASSERT_TRUE(other.ok()) << other.error().Text();
  // Listens on loopback with a certificate for relay.example only, so neither URL below matches
  // it.
  Server impostor(*other);
  impostor.On("/secure", {200, "impostor"});
  for (const std::string& url :
       {impostor.URL("/secure"), fmt::format("https://localhost:{}/secure", impostor.Port())}) {
    Request req = Get(url);
    // Trusting the certificate removes the other reason to fail, leaving the name check alone to
    // refuse the connection.
    req.extra_root_certificates_pem = other->certificate_pem;
    Result<Response> r = Do(req);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_NE(r.error().Text().find("mismatch"), std::string::npos) << r.error().Text();
  }
#endif
}

}  // namespace
}  // namespace base::httpclient
