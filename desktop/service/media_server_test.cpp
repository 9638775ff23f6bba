/*
 * Runs a real server on a loopback port and compares the status, headers and body of its replies,
 * so the handler, the sandbox and the HTTP layer are tested together. The fixture starts the
 * server before any sandbox exists; a test that wants files served calls CreateSandbox first, and
 * until then the media routes refuse. The secret reaches the tests only through the base address
 * handed over at start, and requests are built from it. The sandbox source runs on the server's
 * threads and counts its calls under a mutex, which lets tests tell how far requests have come.
 * One test skips the network and calls the handler with requests made by hand, to see which thread
 * would answer.
 */
#include "desktop/service/media_server.h"

#include "base/fs/fs.h"
#include "base/httpserver/test_client.h"
#include "base/log/log.h"
#include "desktop/ui/ui.h"
#include "testing/support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace desktop::service {
namespace {

using base::httpserver::testclient::Client;
using base::httpserver::testclient::Fields;
using base::httpserver::testclient::Reply;

// The routes that take a path and share the refusals for a missing sandbox, a missing path and a
// path outside the sandbox. The page at "/" is left out because it has none of these.
const std::vector<std::string> kRoutes = {"/media", "/media/cover", "/media/lyric"};

// Percent-encodes each byte outside the URL's unreserved set, so "/tmp/a b" becomes
// "%2Ftmp%2Fa%20b" and a Windows path's ":" and "\" become "%3A" and "%5C". Bytes are taken as
// unsigned: a negative char is outside what isalnum accepts, and would be formatted with a minus
// sign. A UTF-8 name is encoded byte by byte.
std::string Escape(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The members' order matters: music_ is made from dir_, so dir_ comes first, and the reverse order
// of destruction ends the client, then the server, then what the sandbox source uses.
class MediaServer : public ::testing::Test {
 protected:
  MediaServer() : music_(dir_.MakeDir("Music")) {
    LocalMediaServer::Options options;
    options.port = 0;  // tests take any free port; the fixed one is tested on its own
    // Called on the server's threads while the test's own thread may be in CreateSandbox, hence
    // the lock. The shared pointer is returned as a copy, so a request keeps its sandbox alive
    // even when box_ is replaced meanwhile.
    options.sandbox = [this] {
      std::lock_guard lock(mu_);
      ++sandbox_calls_;
      sandbox_called_.notify_all();
      return box_;
    };
    // Start calls the recorder on this thread before it returns, so the port and address can be
    // read below without a lock. The check is an EXPECT because a fatal assertion cannot return
    // from a constructor.
    base::Status started = server_.Start(
        [this](int port, const std::string& url) {
          port_ = static_cast<uint16_t>(port);
          base_url_ = url;
        },
        options);
    EXPECT_TRUE(started.ok()) << started.error().Text();
    origin_ = MediaOrigin(base_url_);
    under_ = base_url_.substr(origin_.size());
  }

  // Shares the Music folder alone, so a file written straight into the temporary folder exists on
  // disk but lies outside the sandbox. It may be called while the server runs: the next request to
  // ask the source gets the new sandbox.
  void CreateSandbox() {
    sandbox::Options o;
    o.home = dir_.Join("home");
    std::lock_guard lock(mu_);
    box_ = std::make_shared<sandbox::SandboxManager>(o, std::vector<std::string>{music_});
  }

  // A request under the base address, as the page makes it.
  Reply Get(const std::string& target, const Fields& fields = {}, const std::string& method = "GET") {
    return client().Do(method, under_ + target, fields);
  }
  // The path is taken from the temporary folder, not from Music, so the same helper names shared
  // files ("Music/a.mp3") and unshared ones ("outside.mp3").
  std::string Media(const std::string& route, const std::string& relative) {
    return route + "?path=" + Escape(dir_.Join(relative));
  }
  Client& client() {
    if (!client_) client_ = std::make_unique<Client>(port_);
    return *client_;
  }

  testing_support::TempDir dir_;
  std::string music_;
  // Guards the count and the sandbox pointer, which the source touches on the server's threads;
  // the condition variable wakes a test waiting for the count to rise.
  std::mutex mu_;
  std::condition_variable sandbox_called_;
  int sandbox_calls_ = 0;  // media requests that reached their route
  std::shared_ptr<sandbox::SandboxManager> box_;
  uint16_t port_ = 0;
  std::string base_url_;
  std::string origin_;  // the base address without its path
  std::string under_;   // the base address's path: "/" and the secret
  // Declared after the mutex, the condition variable and box_, so it is destroyed before them. Its
  // destructor closes the server and joins the serving thread; placed above them, a request still
  // running could call the source on members already gone.
  LocalMediaServer server_;
  std::unique_ptr<Client> client_;
};

TEST(LocalMediaServerStart, TakesAnotherPortWhenTheFixedOneIsTaken) {
  // Whoever holds the fixed port, this test or another program, the server
  // must fall back to a free one.
  base::httpserver::Server holder;
  (void)holder.Listen("127.0.0.1", kMediaPort);
  // Set up before Start so that it holds the startup lines. The whole text is compared below,
  // which also shows that a failed first bind logs nothing by itself when the second one succeeds.
  base::log::Capture logs;
  LocalMediaServer server;
  int port = 0;
  std::string url;
  // Uses the overload without options, since that is the one that asks for the fixed port; with
  // port 0 there would be nothing to fall back from.
  ASSERT_TRUE(server.Start([&](int p, const std::string& u) { port = p, url = u; }).ok());
  EXPECT_NE(port, 0);
  EXPECT_NE(port, kMediaPort);
  const std::string origin = fmt::format("http://127.0.0.1:{}", port);
  // The 16 random bytes make 32 hexadecimal digits, two for each byte. The match covers the whole
  // address, so a trailing slash would fail it.
  EXPECT_TRUE(std::regex_match(url, std::regex(origin + "/[0-9a-f]{32}"))) << url;
  // The log names the address without the secret.
  EXPECT_EQ(logs.Text(), "🎧 本地多媒体流播放服务器已就绪: " + origin + "/***");
  Reply r = base::httpserver::testclient::Fetch(static_cast<uint16_t>(port), "GET", url.substr(origin.size()) + "/");
  EXPECT_EQ(r.status, 200);
}

TEST(MediaContentType, ByTheLowerCasedExtension) {
  struct Case {
    std::string path, want;
  };
  // Only the last extension counts, so "a.mp3.part" has no type. The "m.v2" cases hold a dot in a
  // folder's name: the search must stop at the separator, "/" or "\", or ".v2/noext" would be
  // taken for an extension.
  const Case cases[] = {
      {"C:\\Music\\a.MP3", "audio/mpeg"},
      {"/m/a.flac", "audio/flac"},
      {"/m/a.m4a", "audio/mp4"},
      {"/m/a.mkv", "video/x-matroska"},
      {"/m/a.avi", "video/x-msvideo"},
      {"/m/a.mov", "video/quicktime"},
      {"/m/a.JPEG", "image/jpeg"},
      {"/m/a.svg", "image/svg+xml"},
      {"/m/a.pdf", "application/pdf"},
      {"/m/a.txt", ""},
      {"/m/noext", ""},
      {"/m.v2/noext", ""},
      {"C:\\m.v2\\noext", ""},
      {"/m/a.mp3.part", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mediaContentType(c.path), c.want) << c.path;
}

TEST_F(MediaServer, PageAndUnknownPaths) {
  Reply page = Get("/");
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, ui::IndexHTML());
  EXPECT_EQ(page.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.headers.Get("Cache-Control"), "no-store");
  // Routes are compared whole, so a trailing slash makes another path, and a query does not help
  // an unknown one. No sandbox exists in this test, which shows that the page needs none.
  for (const char* target : {"/index.html", "/media/", "/anything?path=x", "/media/cover/"}) {
    Reply r = Get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "404 page not found\n") << target;
    EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8") << target;
  }
}

TEST_F(MediaServer, EveryRouteIsServedOnlyUnderTheRunsSecret) {
  CreateSandbox();
  dir_.WriteFile("Music/a.mp3", "audio");
  dir_.WriteFile("Music/a.lrc", "[00:00.00]la\n");
  dir_.WriteFile("Music/cover.jpg", std::string(200, 'c'));
  // Drops the leading "/" of the path, leaving the bare secret. The variant made from it differs
  // in its last digit alone, so a comparison that looked at only a part of the text would let it
  // through.
  const std::string secret = under_.substr(1);
  std::string last_differs = secret;
  last_differs.back() = last_differs.back() == '0' ? '1' : '0';
  std::string upper = secret;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // RouteUnder turns each away at a different point. With no prefix, "/" is shorter than the 33
  // characters needed; with 31 digits the 32nd character compared is the "/" of the route; with
  // one digit too many the secret matches, but the rest starts with "0" and not "/".
  const std::vector<std::string> outside = {
      "",                                 // no secret at all
      "/" + last_differs,                 // a wrong one, of the same length
      "/" + secret.substr(0, 31),         // a part of it
      "/" + secret + "0",                 // more than it
      "/" + upper,                        // another text, to a path
      "/x/" + secret,                     // not where it belongs
  };
  // The media targets name files that exist and are shared, so a 404 under a wrong prefix comes
  // from the prefix. The same targets answer 200 at the end of the test.
  const std::vector<std::string> routes = {"/", Media("/media", "Music/a.mp3"), Media("/media/cover", "Music/a.mp3"),
                                           Media("/media/lyric", "Music/a.mp3")};
  for (const std::string& prefix : outside) {
    for (const std::string& route : routes) {
      for (const char* method : {"GET", "HEAD", "OPTIONS"}) {
        Reply r = client().Do(method, prefix + route, {{"Origin", origin_}});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.status, 404) << method << " " << prefix << route;
        // A reply to HEAD carries no body, so the text is compared for GET only. OPTIONS matters
        // for its status: under the secret, "/media" would answer it with 204.
        if (std::string_view(method) == "GET") {
          EXPECT_EQ(r.body, "404 page not found\n") << prefix << route;
        }
        EXPECT_FALSE(r.headers.Has("Access-Control-Allow-Origin")) << method << " " << prefix << route;
      }
    }
  }
  // "/<secret>" itself, and the secret run into a route, are no routes.
  for (const std::string& target : {under_, under_ + "media?path=x"}) {
    // The first leaves an empty route after the secret, the second "media" without its slash;
    // RouteUnder gives no route for either.
    EXPECT_EQ(client().Do("GET", target, {}).status, 404) << target;
  }
  {
    std::lock_guard lock(mu_);
    // Must be read before the loop below, whose requests do reach the sandbox and raise the count.
    EXPECT_EQ(sandbox_calls_, 0) << "a request without the secret reached the sandbox";
  }
  // Under the secret every route answers.
  for (const std::string& route : routes) EXPECT_EQ(Get(route).status, 200) << route;

  // Each run draws its own.
  LocalMediaServer other;
  std::string other_base;
  LocalMediaServer::Options options;
  options.port = 0;
  ASSERT_TRUE(other.Start([&](int, const std::string& url) { other_base = url; }, options).ok());
  // Only the parts after the origin are compared. The two servers hold different ports, so the
  // full addresses would differ even if the secrets were equal.
  EXPECT_NE(other_base.substr(MediaOrigin(other_base).size()), under_);
}

// Follows the checks in the order the handler makes them: the preflight (204), no sandbox (503),
// no path (400), path not shared (403). Each step satisfies the checks before it, so the status
// names the one that refused.
TEST_F(MediaServer, RefusalsBeforeAndAfterTheSandbox) {
  // The preflight is answered first, sandbox or not, path or not.
  for (bool with_sandbox : {false, true}) {
    if (with_sandbox) CreateSandbox();
    Reply pre = Get("/media", {{"Origin", origin_}}, "OPTIONS");
    ASSERT_TRUE(pre.ok) << pre.error;
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.body, "");
    EXPECT_EQ(pre.headers.Get("Access-Control-Allow-Origin"), origin_);
    EXPECT_EQ(pre.headers.Get("Access-Control-Allow-Methods"), "GET, HEAD, OPTIONS");
    EXPECT_EQ(pre.headers.Get("Access-Control-Allow-Headers"), "Range");
    EXPECT_EQ(pre.headers.Get("Access-Control-Expose-Headers"),
              "Content-Range, Content-Length, Accept-Ranges");
    EXPECT_EQ(pre.headers.Get("Vary"), "Origin");
  }
  // The loop above left a sandbox behind; without it the next requests, which do give a path, can
  // only fail for want of one.
  box_.reset();

  for (const std::string& route : kRoutes) {
    Reply r = Get(route + "?path=x");
    EXPECT_EQ(r.status, 503) << route;
    EXPECT_EQ(r.body, "沙箱未初始化\n") << route;
    EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8") << route;
    // OPTIONS is an ordinary request on the other routes.
    if (route != "/media") {
      EXPECT_EQ(Get(route, {}, "OPTIONS").status, 503) << route;
    }
  }

  CreateSandbox();
  // The song and its lyric both exist just outside the shared folder, so a 403 cannot stand for a
  // missing file, and a route that skipped the sandbox would find something to send.
  dir_.WriteFile("outside.lrc", "[00:00.00]secret\n");
  dir_.WriteFile("outside.mp3", "audio");
  for (const std::string& route : kRoutes) {
    for (const std::string& target : std::vector<std::string>{route, route + "?path=", route + "?other=1"}) {
      Reply r = Get(target);
      EXPECT_EQ(r.status, 400) << target;
      EXPECT_EQ(r.body, "缺少文件路径\n") << target;
    }
    Reply r = Get(Media(route, "outside.mp3"));
    EXPECT_EQ(r.status, 403) << route;
    EXPECT_EQ(r.body, "沙箱拦截: 安全隔离拦截: 文件 [outside.mp3] 不在授权的安全共享沙箱中\n") << route;
    // The media route's CORS headers are on its errors too; the others' are not.
    EXPECT_EQ(r.headers.Has("Access-Control-Allow-Methods"), route == "/media") << route;
  }
}

TEST_F(MediaServer, ServesRangesConditionsAndHead) {
  CreateSandbox();
  std::string content(1000, '\0');
  // Since 31 is odd, the pattern repeats only after 256 bytes, so a range cut at a slightly wrong
  // offset shows up as different bytes: offset 100 holds 3100 mod 256 = 28, offset 101 holds 59.
  // It also brings in zero bytes and line ends, which must pass unchanged.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
  dir_.WriteFile("Music/song.m4a", content);
  dir_.WriteFile("Music/notes.txt", "just text");
  const std::string song = Media("/media", "Music/song.m4a");

  Reply whole = Get(song);
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.headers.Get("Content-Type"), "audio/mp4");
  EXPECT_EQ(whole.headers.Get("Accept-Ranges"), "bytes");
  EXPECT_TRUE(whole.body == content);
  const std::string lm = whole.headers.Get("Last-Modified");
  EXPECT_FALSE(lm.empty());

  Reply one = Get(song, {{"Range", "bytes=100-199"}});
  EXPECT_EQ(one.status, 206);
  EXPECT_EQ(one.headers.Get("Content-Range"), "bytes 100-199/1000");
  EXPECT_EQ(one.headers.Get("Content-Length"), "100");
  EXPECT_TRUE(one.body == content.substr(100, 100));

  // The second range has no end and runs to the last byte: 998-999 of 1000. Each part of the
  // multipart body repeats the type the media route set, while the reply's own type becomes
  // multipart/byteranges.
  Reply many = Get(song, {{"Range", "bytes=0-1,998-"}});
  EXPECT_EQ(many.status, 206);
  EXPECT_TRUE(many.headers.Get("Content-Type").starts_with("multipart/byteranges; boundary="));
  EXPECT_NE(many.body.find("Content-Range: bytes 998-999/1000\r\nContent-Type: audio/mp4\r\n\r\n" +
                           content.substr(998)),
            std::string::npos);

  Reply none = Get(song, {{"Range", "bytes=5000-"}});
  EXPECT_EQ(none.status, 416);
  EXPECT_EQ(none.headers.Get("Content-Range"), "bytes */1000");
  EXPECT_EQ(none.headers.Get("Access-Control-Allow-Methods"), "GET, HEAD, OPTIONS");

  // "*" matches any file that exists, and the file's own Last-Modified counts as not modified
  // since, so both give 304. The third date lies before the file was written, so its condition
  // fails with 412.
  EXPECT_EQ(Get(song, {{"If-None-Match", "*"}}).status, 304);
  EXPECT_EQ(Get(song, {{"If-Modified-Since", lm}}).status, 304);
  EXPECT_EQ(Get(song, {{"If-Unmodified-Since", "Mon, 02 Jan 2006 15:04:05 GMT"}}).status, 412);

  Reply head = Get(song, {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.Get("Content-Length"), "1000");
  EXPECT_EQ(head.body, "");

  // ".txt" is not in the media table, so the route sets no type and the HTTP layer supplies this
  // one.
  Reply text = Get(Media("/media", "Music/notes.txt"));
  EXPECT_EQ(text.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(text.body, "just text");

  // A missing file inside the shared folder passes the sandbox and is a plain 404, unlike the 403
  // of a path outside it. A folder is answered the same way, with no listing.
  Reply missing = Get(Media("/media", "Music/gone.mp3"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
  Reply folder = Get(Media("/media", "Music"));
  EXPECT_EQ(folder.status, 404);
}

TEST_F(MediaServer, OnlyTheServersOwnOriginMayReadAcrossOrigins) {
  CreateSandbox();
  dir_.WriteFile("Music/a.mp3", "audio");
  dir_.WriteFile("Music/a.lrc", "[00:00.00]la\n");
  dir_.WriteFile("Music/cover.jpg", std::string(200, 'c'));
  const std::string localhost = fmt::format("http://localhost:{}", port_);
  struct Case {
    std::string origin, allowed;
  };
  // An origin is scheme, host and port together: the next port and https on the same port are both
  // foreign. An empty `allowed` means the header is absent, and an empty `origin` that none is
  // sent.
  const Case cases[] = {
      {origin_, origin_},
      {localhost, localhost},
      {"", ""},
      {"http://evil.example", ""},
      {"null", ""},
      {fmt::format("http://127.0.0.1:{}", port_ + 1), ""},
      {fmt::format("https://127.0.0.1:{}", port_), ""},
  };
  for (const std::string& route : kRoutes) {
    for (const Case& c : cases) {
      Fields fields;
      if (!c.origin.empty()) fields.emplace_back("Origin", c.origin);
      Reply r = Get(Media(route, "Music/a.mp3"), fields);
      ASSERT_EQ(r.status, 200) << route << " " << c.origin;
      EXPECT_EQ(r.headers.Get("Access-Control-Allow-Origin"), c.allowed) << route << " " << c.origin;
      // Sent even when no origin is admitted, so a cache keeps the answers for different origins
      // apart. Covers in particular may be cached for a day.
      EXPECT_EQ(r.headers.Get("Vary"), "Origin") << route;
    }
  }
}

TEST_F(MediaServer, SharedFilesAreNeverDocumentsThatRunScript) {
  CreateSandbox();
  dir_.WriteFile("Music/drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>");
  dir_.WriteFile("Music/drawing.lrc", "[00:00.00]la\n");
  dir_.WriteFile("Music/cover.jpg", std::string(200, 'c'));
  for (const std::string& route : kRoutes) {
    // A shared file, a path outside the share and no path at all: the headers are set first in
    // each route, so they must be on the errors too.
    for (const std::string& target : {Media(route, "Music/drawing.svg"), Media(route, "outside.svg"), route}) {
      Reply r = Get(target);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.headers.Get("Content-Security-Policy"), "sandbox") << target << " " << r.status;
      EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff") << target << " " << r.status;
    }
  }
  EXPECT_EQ(Get(Media("/media", "Music/drawing.svg")).headers.Get("Content-Type"), "image/svg+xml");
  // The page's own document runs the page.
  EXPECT_FALSE(Get("/").headers.Has("Content-Security-Policy"));
}

TEST_F(MediaServer, RequestsMustNameThisServer) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host;
    int status;
  };
  // HostIsOurs asks for the exact length first: for port 50000, "localhost:50000" is 9 + 1 + 5 =
  // 15 characters. That rules out a name without a port and one that merely begins with
  // "localhost".
  const Case cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"[::1]:" + port, 200},
      {"evil.example:" + port, 403},
      {"127.0.0.1", 403},
      {"127.0.0.1:1", 403},
      {"localhost.evil.example:" + port, 403},
      {"", 403},
  };
  for (const Case& c : cases) {
    Reply r = Get("/", {{"Host", c.host}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, c.status) << c.host;
    if (c.status == 403) {
      EXPECT_EQ(r.body, "403 Forbidden\n") << c.host;
    }
  }
  // The rule comes before every route, the preflight included.
  EXPECT_EQ(Get("/media", {{"Host", "evil.example:" + port}}, "OPTIONS").status, 403);
  // HTTP/1.0 permits a request without a Host field. The handler then sees an empty host, which
  // matches none of its names.
  const std::string raw = base::httpserver::testclient::SendRaw(port_, "GET " + under_ + "/ HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 403 ")) << raw;

  // A target in absolute form names the server by its authority, whatever
  // the Host field says.
  const struct {
    std::string authority, host;
    int status;
  } absolute[] = {
      {"evil.example:" + port, "127.0.0.1:" + port, 403},
      {"127.0.0.1:" + port, "evil.example:" + port, 200},
  };
  for (const auto& c : absolute) {
    const std::string out = base::httpserver::testclient::SendRaw(
        port_, "GET http://" + c.authority + under_ + "/ HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(out.starts_with(fmt::format("HTTP/1.1 {} ", c.status))) << c.authority << ": " << out.substr(0, 80);
  }
}

TEST_F(MediaServer, SlowFilesLeaveThePageAndOtherFilesServed) {
#ifdef _WIN32
  GTEST_SKIP() << "a file that blocks its opener needs a FIFO; the server's own test blocks handlers in both builds";
#else
  // Opening a FIFO blocks until it has a writer, as a file on a hung share
  // blocks: more of them than the server has I/O threads.
  CreateSandbox();
  const std::string fifo = dir_.Join("Music/slow.mp3");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir_.WriteFile("Music/fast.mp3", "fast");
  constexpr int kSlow = 8;
  std::vector<std::future<Reply>> slow;
  for (int i = 0; i < kSlow; ++i) {
    // Each request has a thread and a connection of its own, because a reply that does not come
    // would hold up the fixture's shared client.
    slow.push_back(std::async(std::launch::async, [this] {
      return base::httpserver::testclient::Fetch(port_, "GET", under_ + Media("/media", "Music/slow.mp3"));
    }));
  }
  {
    // Sixteen calls for eight requests mean that all have been handed to workers and are at or
    // near the blocking open; the fast requests start only after that, or they might be served
    // before anything blocks.
    std::unique_lock lock(mu_);
    // Each asks for the sandbox twice: once to choose the thread that
    // answers it, and once on its route, just before the open that blocks.
    EXPECT_TRUE(
        sandbox_called_.wait_for(lock, std::chrono::seconds(30), [&] { return sandbox_calls_ == 2 * kSlow; }))
        << sandbox_calls_ << " asks of the sandbox for " << kSlow << " slow requests";
  }
  auto fast = std::async(std::launch::async, [this] {
    Reply page = base::httpserver::testclient::Fetch(port_, "GET", under_ + "/");
    Reply file = base::httpserver::testclient::Fetch(port_, "GET", under_ + Media("/media", "Music/fast.mp3"));
    return page.body == ui::IndexHTML() && file.body == "fast";
  });
  const bool answered = fast.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Not fatal on purpose: returning here would destroy the futures of std::async, which wait for
  // their threads, and those wait for a writer that has not been opened yet.
  EXPECT_TRUE(answered) << "the page waited for slow files";

  // A writer lets every opener go on; the FIFO is empty, so each answer is.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The writer stays open until each reply is in, so a request that opens the FIFO late still
  // finds one and does not block.
  for (auto& r : slow) {
    Reply reply = r.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
  }
  ::close(writer);
  if (answered) {
    EXPECT_TRUE(fast.get());
  }
#endif
}

// The server's I/O threads answer what reads no file or a regular file on
// a local disk; whatever could block its reader goes to a worker, either
// at once or when the media route's handler finds it cannot open the file
// without waiting.
TEST_F(MediaServer, AnswersAtOnceWhatCannotBlock) {
  CreateSandbox();
  dir_.WriteFile("Music/song.mp3", "song");
  dir_.WriteFile("elsewhere/song.mp3", "song");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(dir_.Join("Music/pipe.mp3").c_str(), 0600), 0);
#endif
  struct Case {
    std::string method, target;
    bool at_once;
  };
  const std::vector<Case> cases = {
      {"GET", "/", true},  // outside the secret: a refusal of text
      {"GET", under_ + "/", true},
      {"GET", under_ + "/elsewhere", true},
      {"OPTIONS", under_ + "/media", true},
      {"GET", under_ + "/media", true},  // no path: a refusal of text
      {"GET", under_ + Media("/media", "Music/missing.mp3"), false},
      {"GET", under_ + Media("/media", "elsewhere/song.mp3"), false},  // refused, and logged, by a worker
      {"GET", under_ + Media("/media", "Music/song.mp3"), true},
      // The cover and lyric routes read the song's neighbours, whatever
      // and wherever they are.
      {"GET", under_ + Media("/media/cover", "Music/song.mp3"), false},
      {"OPTIONS", under_ + Media("/media/cover", "Music/song.mp3"), false},
      {"GET", under_ + Media("/media/lyric", "Music/song.mp3"), false},
#ifndef _WIN32
      {"GET", under_ + Media("/media", "Music/pipe.mp3"), false},
#endif
  };
  const auto at_once = LocalMediaAnswersAtOnce(under_.substr(1));
  // Follows a request through both decisions without a network. The predicate may send it to a
  // worker outright; otherwise the handler runs as on an I/O thread, with must_not_block set, and
  // may still ask for a worker through to_worker. The query is split off by hand because routes
  // are matched on the path alone.
  auto judge = [&](const SandboxSource& sandbox, const Case& c) {
    base::httpserver::Request req;
    req.method = c.method;
    req.host = fmt::format("127.0.0.1:{}", port_);
    const size_t q = c.target.find('?');
    req.path = c.target.substr(0, q);
    if (q != std::string::npos) {
      req.raw_query = c.target.substr(q + 1);
      req.query = base::httpserver::Query::Parse(req.raw_query);
    }
    if (!at_once(req)) return false;
    req.must_not_block = true;
    base::httpserver::Response resp;
    newLocalMediaMux(port_, under_.substr(1), sandbox)(req, resp);
    return !resp.to_worker;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge([this] { return box_; }, c), c.at_once) << c.method << " " << c.target;
  }
  // Without a sandbox every route refuses with text.
  EXPECT_TRUE(judge([] { return nullptr; }, {"GET", under_ + Media("/media", "Music/missing.mp3"), true}));
}

TEST_F(MediaServer, CoverAndLyricAnswers) {
  CreateSandbox();
  dir_.WriteFile("Music/a/song.mp3", "no tag");
  dir_.WriteFile("Music/a/album.jpg", std::string(300, 'a'));
  dir_.WriteFile("Music/a/song.srt", "1\n00:01:02,345 --> 00:01:04,000\nHello\nWorld\n\n");
  dir_.WriteFile("Music/b/bad.mp3", "no tag");
  dir_.WriteFile("Music/b/bad.lrc", "[00:00.00]\xff<&>\xe2\x80\xa8\n");
  dir_.WriteFile("Music/c/none.mp3", "no tag");

  Reply cover = Get(Media("/media/cover", "Music/a/song.mp3"));
  ASSERT_TRUE(cover.ok) << cover.error;
  EXPECT_EQ(cover.status, 200);
  EXPECT_EQ(cover.headers.Get("Content-Type"), "image/jpeg");
  EXPECT_EQ(cover.headers.Get("Cache-Control"), "public, max-age=86400");
  EXPECT_EQ(cover.body, std::string(300, 'a'));

  // The route returns before it sets Cache-Control, so the absence of a cover is not given the
  // day-long lifetime that a found one has.
  Reply no_cover = Get(Media("/media/cover", "Music/c/none.mp3"));
  EXPECT_EQ(no_cover.status, 404);
  EXPECT_EQ(no_cover.body, "");
  EXPECT_FALSE(no_cover.headers.Has("Cache-Control"));
  EXPECT_EQ(Get(Media("/media/cover", "Music/c/gone.mp3")).status, 404);

  Reply lyric = Get(Media("/media/lyric", "Music/a/song.mp3"));
  EXPECT_EQ(lyric.status, 200);
  EXPECT_EQ(lyric.headers.Get("Content-Type"), "application/json; charset=utf-8");
  // One subtitle entry of two lines becomes two lyric lines with the same start time; its end time
  // is dropped, and 62.345 seconds is written as 01:02.34, with two decimals.
  EXPECT_EQ(lyric.body, "{\"lyric\":\"[01:02.34]Hello\\n[01:02.34]World\\n\"}\n");

  Reply bad = Get(Media("/media/lyric", "Music/b/bad.mp3"));
  // The byte ff is not valid UTF-8 and comes out as U+FFFD (ef bf bd). "<&>" is left as it is,
  // while U+2028 (e2 80 a8) is written as an escape.
  EXPECT_EQ(bad.body, "{\"lyric\":\"[00:00.00]\xef\xbf\xbd<&>\\u2028\\n\"}\n");

  // Having no lyric is an ordinary answer, 200 with an empty text, even when the song itself does
  // not exist; the cover route answers 404 in both cases.
  for (const char* relative : {"Music/c/none.mp3", "Music/c/gone.mp3"}) {
    Reply empty = Get(Media("/media/lyric", relative));
    EXPECT_EQ(empty.status, 200) << relative;
    EXPECT_EQ(empty.body, "{\"lyric\":\"\"}\n") << relative;
  }
}

}  // namespace
}  // namespace desktop::service
