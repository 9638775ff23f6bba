#include "base/httpclient/httpclient.h"

#include "base/ascii/ascii.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#ifndef _WIN32
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#endif

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace base::httpclient {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// ---- A small server on loopback --------------------------------------------

struct Reply {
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

struct Received {
  std::string method;
  std::string target;
  Headers headers;
  std::string body;
};

#ifndef _WIN32
using TlsContext = asio::ssl::context;
#else
struct TlsContext {};
#endif

// Answers each request by its path from a table set up by the test. Runs on
// one thread of its own; stopping it drops every connection still open.
class Server {
 public:
  explicit Server(TlsContext* tls = nullptr) : tls_(tls), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::co_spawn(io_, Accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Server() {
    io_.stop();
    thread_.join();
  }

  void On(const std::string& path, Reply reply) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(reply);
  }
  std::string URL(std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", Port(), path);
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  std::vector<Received> Requests() const {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  asio::awaitable<void> Accept() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kNoThrow);
      if (ec) co_return;
      asio::co_spawn(io_, Serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> Serve(tcp::socket socket) {
#ifndef _WIN32
    if (tls_) {
      beast::ssl_stream<tcp::socket> stream(std::move(socket), *tls_);
      auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kNoThrow);
      if (!ec) co_await Answer(stream);
      co_return;
    }
#endif
    co_await Answer(socket);
  }

  template <typename Stream>
  asio::awaitable<void> Answer(Stream& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    auto [read_ec, n] = co_await http::async_read(stream, buffer, req, kNoThrow);
    if (read_ec) co_return;
    Received got{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
    for (const auto& f : req) got.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    Reply reply;
    {
      std::lock_guard lock(mu_);
      received_.push_back(got);
      const std::string path(req.target().substr(0, req.target().find('?')));
      auto it = routes_.find(path);
      if (it != routes_.end()) {
        reply = it->second;
      } else {
        reply.status = 404;
        reply.body = "no route";
      }
    }
    if (reply.hang_up) co_return;
    if (reply.stall.count() > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, reply.stall);
      co_await timer.async_wait(kNoThrow);
    }
    http::response<http::string_body> res{static_cast<http::status>(reply.status), 11};
    for (const auto& [name, value] : reply.headers) res.insert(name, value);
    res.body() = reply.body;
    res.prepare_payload();
    if (reply.dribble.count() > 0) {
      std::ostringstream wire;
      wire << res;
      const std::string bytes = wire.str();
      asio::steady_timer timer(co_await asio::this_coro::executor);
      for (char c : bytes) {
        timer.expires_after(reply.dribble);
        co_await timer.async_wait(kNoThrow);
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(&c, 1), kNoThrow);
        if (ec) co_return;
      }
      co_return;
    }
    if (reply.stall_body) {
      res.content_length(reply.body.size() + 100);
      http::response_serializer<http::string_body> sr(res);
      co_await http::async_write_header(stream, sr, kNoThrow);
      asio::steady_timer timer(co_await asio::this_coro::executor, 60s);
      co_await timer.async_wait(kNoThrow);
      co_return;
    }
    co_await http::async_write(stream, res, kNoThrow);
  }

  TlsContext* tls_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Reply> routes_;
  std::vector<Received> received_;
};

Request Get(std::string url, Duration timeout = 10s) {
  Request r;
  r.url = std::move(url);
  r.timeout = timeout;
  return r;
}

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
    server.On(path, reply);
    Result<Response> r = Do(Get(server.URL(path)));
    ASSERT_TRUE(r.ok()) << path << ": " << r.error().Text();
    EXPECT_EQ(r->status, reply.status);
    EXPECT_EQ(r->body, reply.body);
  }
}

TEST(HttpClient, SendsAndReceivesHeaders) {
  Server server;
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
  EXPECT_EQ(r->Header("x-reply"), "yes");
  EXPECT_EQ(r->Header("X-Absent"), std::nullopt);
  std::vector<std::string> cookies;
  for (const auto& [k, v] : r->headers) {
    if (k == "Set-Cookie") cookies.push_back(v);
  }
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));

  const std::vector<Received> got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "DELETE");
  EXPECT_EQ(got[0].target, "/account?x=1");
  EXPECT_EQ(got[0].body, req.body);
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
  for (int status : {301, 302, 307, 308}) {
    const std::string path = fmt::format("/moved/{}", status);
    server.On(path, {status, "moved", {{"Location", server.URL("/elsewhere")}}});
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
  for (const Received& got : server.Requests()) EXPECT_NE(got.target, "/elsewhere");
}

TEST(HttpClient, LimitsTheBody) {
  Server server;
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
  req.max_body_bytes = 1000;
  Result<Response> cut = Do(req);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().Is(ErrorKind::Invalid)) << cut.error().Text();
}

// ---- Failures of the transport ----------------------------------------------

TEST(HttpClient, TimeLimitCoversTheWholeExchange) {
  Server server;
  Reply late(200, "late");
  late.stall = 30s;
  server.On("/stall", late);
  Reply unfinished(200, "never all of it");
  unfinished.stall_body = true;
  server.On("/stall-body", unfinished);
  // Every byte comes well within the limit, the whole answer far beyond it.
  Reply dribbled(200, "late");
  dribbled.dribble = 150ms;
  server.On("/dribble", dribbled);
  for (const char* path : {"/stall", "/stall-body", "/dribble"}) {
    const auto start = Clock::now();
    Result<Response> r = Do(Get(server.URL(path), 500ms));
    const auto took = Clock::now() - start;
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_TRUE(r.error().Is(ErrorKind::Timeout)) << r.error().Text();
    EXPECT_NE(r.error().Text().find("timeout"), std::string::npos) << r.error().Text();
    EXPECT_TRUE(r.error().Text().starts_with(fmt::format("GET \"{}\": ", server.URL(path)))) << r.error().Text();
    EXPECT_GE(took, 450ms) << path;
    EXPECT_LT(took, 2500ms) << path;
  }
}

TEST(HttpClient, RefusedAndDroppedConnectionsAreErrors) {
  uint16_t closed_port = 0;
  {
    asio::io_context io;
    tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed_port = probe.local_endpoint().port();
  }
  const std::string url = fmt::format("http://127.0.0.1:{}/api/v1/auth/login", closed_port);
  Result<Response> refused = Do(Get(url, 5s));
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().Is(ErrorKind::Timeout));
  EXPECT_NE(refused.error().Text().find(fmt::format("dial tcp 127.0.0.1:{}", closed_port)), std::string::npos)
      << refused.error().Text();

  Server server;
  Reply silent;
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
  auto with = [](auto change) {
    Request r = Get("http://127.0.0.1:9/x", 1s);
    change(r);
    return r;
  };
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

#ifndef _WIN32
// A self-signed certificate for the given names, made fresh for the test.
struct Certificate {
  std::string cert_pem;
  std::string key_pem;
};

Certificate MakeCertificate(const std::string& alt_names) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tidebox test"), -1, -1,
                             0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, alt_names.c_str()},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(x, key, EVP_sha256());
  auto pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
  };
  Certificate c;
  c.cert_pem = pem([&](BIO* b) { PEM_write_bio_X509(b, x); });
  c.key_pem = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(x);
  EVP_PKEY_free(key);
  return c;
}

asio::ssl::context ServerContext(const Certificate& c) {
  asio::ssl::context ctx(asio::ssl::context::tls_server);
  ctx.use_certificate_chain(asio::buffer(c.cert_pem));
  ctx.use_private_key(asio::buffer(c.key_pem), asio::ssl::context::pem);
  return ctx;
}
#endif

TEST(HttpClient, HttpsChecksTheCertificate) {
#ifdef _WIN32
  GTEST_SKIP() << "WinHTTP trusts only the system's certificate store, which the test cannot add to";
#else
  const Certificate cert = MakeCertificate("IP:127.0.0.1,DNS:localhost");
  asio::ssl::context tls = ServerContext(cert);
  Server server(&tls);
  server.On("/secure", {200, "over tls"});

  for (const std::string& url :
       {server.URL("/secure"), fmt::format("https://localhost:{}/secure", server.Port())}) {
    Request req = Get(url);
    req.extra_root_certificates_pem = cert.cert_pem;
    Result<Response> r = Do(req);
    ASSERT_TRUE(r.ok()) << url << ": " << r.error().Text();
    EXPECT_EQ(r->body, "over tls");
  }

  // Not trusted: only the system's roots.
  Result<Response> untrusted = Do(Get(server.URL("/secure")));
  ASSERT_FALSE(untrusted.ok());
  EXPECT_NE(untrusted.error().Text().find("tls: "), std::string::npos) << untrusted.error().Text();
  EXPECT_NE(untrusted.error().Text().find("self-signed"), std::string::npos) << untrusted.error().Text();

  // Trusted, but made out to another name.
  const Certificate other = MakeCertificate("DNS:relay.example");
  asio::ssl::context other_tls = ServerContext(other);
  Server impostor(&other_tls);
  impostor.On("/secure", {200, "impostor"});
  for (const std::string& url :
       {impostor.URL("/secure"), fmt::format("https://localhost:{}/secure", impostor.Port())}) {
    Request req = Get(url);
    req.extra_root_certificates_pem = other.cert_pem;
    Result<Response> r = Do(req);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_NE(r.error().Text().find("mismatch"), std::string::npos) << r.error().Text();
  }
#endif
}

}  // namespace
}  // namespace base::httpclient
