/*
 * Drives the HTTP server over real connections and checks its header, query, type-sniffing and
 * date helpers by direct calls. A server test wraps a handler and its options in a Running object,
 * sends requests through a Client, Fetch or SendRaw, and judges what comes back. Handlers mostly
 * copy the decoded request into the answer's body, so one string comparison covers both parsing
 * and writing. Tests that run handlers in parallel share state with them by reference, under a
 * mutex or in atomics. Table tests name the failing case in the message, since one loop covers
 * them all.
 */
#include "base/httpserver/httpserver.h"
#include "base/httpserver/test_client.h"
#include "base/quote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace base::httpserver {
namespace {

using testclient::Client;
using testclient::Fetch;
using testclient::Running;
using testclient::SendRaw;

// Echoes what the server decoded, one item per line.
void Echo(const Request& req, Response& resp) {
  // An absent query value or field still takes its line, so the position of a line tells what it
  // is: a GET of /n?path=0 gives "GET\n/n\n0\n\n", with an empty x-probe line and an empty body
  // after it.
  resp.headers.Set("Content-Type", "text/plain; charset=utf-8");
  resp.SetBody(req.method + "\n" + req.path + "\n" + req.query.Get("path") + "\n" +
               req.headers.Get("x-probe") + "\n" + req.body);
}

// Port 0 asks the system for a free port, which Port must then report. A failed Listen leaves Port
// at 0, so a caller can't take the port it asked for as one it holds.
TEST(Server, ListenReportsPortAndRefusesATakenOne) {
  Server first;
  ASSERT_TRUE(first.Listen("127.0.0.1", 0).ok());
  ASSERT_NE(first.Port(), 0);

  Server second;
  Status taken = second.Listen("127.0.0.1", first.Port());
  ASSERT_FALSE(taken.ok());
  // The error has to name the step that failed, as an address that can't be parsed and a port that
  // is taken both end in a failed Listen.
  EXPECT_NE(taken.error().Text().find("bind"), std::string::npos) << taken.error().Text();
  EXPECT_EQ(second.Port(), 0);

  EXPECT_FALSE(Server().Listen("not-an-address", 0).ok());
}

TEST(Server, DecodesTargetQueryHeadersAndBody) {
  Running server(Echo);
  ASSERT_TRUE(server.Listening());
  Client client(server.Port());
  // %64 is "d", so the path decodes to /media. In the query, %3A is ":", %5C is a backslash and
  // "+" is a space, while the second path pair is passed over because Get returns the first match.
  testclient::Reply r =
      client.Do("GET", "/me%64ia?x=1&path=C%3A%5CMusic%5Ca+b.mp3&path=second", {{"X-Probe", "yes"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "GET\n/media\nC:\\Music\\a b.mp3\nyes\n");
  EXPECT_FALSE(r.headers.Get("Date").empty());

  // An absolute target is cut down to its path before the handler sees it. The request carries no
  // X-Probe field, hence the empty line between "p" and the body; 11 stands for HTTP/1.1, as 10
  // does for HTTP/1.0 in a later test.
  r = client.Do("POST", "http://127.0.0.1/abs?path=p", {}, 11, "body!");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "POST\n/abs\np\n\nbody!");
}

// Names compare without regard to case, and names alike in length and
// first letter are told apart, before and after the fields are cleared.
TEST(Headers, FindsReplacesAndDropsFieldsByName) {
  using Values = std::vector<std::string>;
  // X-A, X-B and X-C share one bit in Headers::NameBit: 3 * 7 + 120 for "x" is 141, and 141 mod 64
  // is 13. Once X-A is added the bit can't rule X-C out, so only the full comparison tells them
  // apart. X-AA has another length and lands on bit 20.
  Headers h;
  EXPECT_FALSE(h.Has("X-A"));
  h.Add("X-A", "1");
  h.Add("x-b", "2");
  h.Add("X-a", "3");
  EXPECT_EQ(h.Get("x-A"), "1");
  EXPECT_EQ(h.Values("X-A"), (Values{"1", "3"}));
  EXPECT_EQ(h.Get("X-B"), "2");
  EXPECT_FALSE(h.Has("X-C"));
  EXPECT_FALSE(h.Has("X-AA"));
  h.Set("x-a", "4");  // replaces both, after the fields that stay
  EXPECT_EQ(h.Values("X-A"), Values{"4"});
  // Del swaps x-b to the front and keeps one field, then Add puts the new x-a behind it. The order
  // is part of the check, since fields are listed in the order they are held.
  ASSERT_EQ(h.All().size(), 2u);
  EXPECT_EQ(h.All()[0].first, "x-b");
  h.Del("X-B");
  EXPECT_FALSE(h.Has("x-b"));
  EXPECT_EQ(h.Get("X-A"), "4");
  h.Clear();
  EXPECT_FALSE(h.Has("X-A"));
  // Takes over a slot used before Clear. X-A has the same bit as X-B, so the lookup below does
  // scan the fields and must not come upon what the old slots held.
  h.Add("X-B", "5");
  EXPECT_EQ(h.Get("x-b"), "5");
  EXPECT_EQ(h.Get("X-A"), "");
  EXPECT_EQ(h.All().size(), 1u);
}

TEST(Query, ParsesPairsLikeAFormDecoder) {
  struct Case {
    std::string raw, key, want;
    bool has;
  };
  const Case cases[] = {
      {"path=%E4%B8%AD.mp3", "path", "\xe4\xb8\xad.mp3", true},
      {"a=1&path=x&path=y", "path", "x", true},
      {"path=a+b%2Bc", "path", "a b+c", true},
      {"path", "path", "", true},
      {"path=", "path", "", true},
      {"path=%zz&path=ok", "path", "ok", true},   // a bad escape drops the pair
      {"path%zz=x&path=ok", "path", "ok", true},  // in the key too
      {"path=a;b=c", "path", "", false},          // so does a semicolon
      {"&&path=v&", "path", "v", true},
      {"other=1", "path", "", false},
  };
  // One query reset for each case, as a connection's requests reuse theirs,
  // answers as a fresh one: nothing of the case before it stays.
  Query reused;
  for (const Case& c : cases) {
    // The reused query keeps the storage of earlier cases, so a pair left over from a longer query
    // would show up here. Each case runs against both objects, and the raw text in the message
    // names the one that failed.
    reused.Reset(c.raw);
    for (const Query& q : {Query::Parse(c.raw), reused}) {
      EXPECT_EQ(q.Get(c.key), c.want) << c.raw;
      // Has is checked next to Get because Get returns "" both for a key without a value and for a
      // missing one: "path" and "other=1" differ only here.
      EXPECT_EQ(q.Has(c.key), c.has) << c.raw;
    }
  }
}

TEST(Server, KeepsConnectionsAliveAndClosesWhenAsked) {
  std::atomic<int> calls{0};
  Running server([&](const Request&, Response& resp) {
    ++calls;
    resp.SetBody("ok");
  });
  Client client(server.Port());
  for (int i = 0; i < 3; ++i) {
    testclient::Reply r = client.Do("GET", "/");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "ok");
    // HTTP/1.1 keeps a connection by default, so the server adds no Connection field unless
    // something departs from that.
    EXPECT_FALSE(r.headers.Has("Connection"));
  }
  testclient::Reply last = client.Do("GET", "/", {{"Connection", "close"}});
  ASSERT_TRUE(last.ok) << last.error;
  EXPECT_EQ(last.headers.Get("Connection"), "close");
  EXPECT_TRUE(client.ServerClosed());
  // Three requests in the loop and the one that asked to close: each reached the handler once.
  EXPECT_EQ(calls.load(), 4);

  // HTTP/1.0 closes unless it asks to keep the connection.
  Client old(server.Port());
  testclient::Reply r10 = old.Do("GET", "/", {{"Connection", "keep-alive"}}, 10);
  ASSERT_TRUE(r10.ok) << r10.error;
  EXPECT_EQ(r10.headers.Get("Connection"), "keep-alive");
  // Without the keep-alive field, the same HTTP/1.0 client gets its answer and then sees the
  // connection closed.
  ASSERT_TRUE(old.Do("GET", "/", {}, 10).ok);
  EXPECT_TRUE(old.ServerClosed());
}

// A connection's requests and answers share nothing: what one request
// carried (a query, a field, a body) and what its answer set is gone by the
// next, whether the loop or a worker answers.
TEST(Server, AConnectionsRequestsShareNothing) {
  // Runs the exchange once answered on the loop and once by a worker, as either path could hold on
  // to a request or response between uses.
  for (const bool at_once : {true, false}) {
    Options options;
    options.answers_at_once = [at_once](const Request&) { return at_once; };
    Running server(
        [](const Request& req, Response& resp) {
          if (req.path == "/first") resp.headers.Set("X-First", "1");
          // Sends every request field back under an X-Saw- name, so a field that outlived its
          // request would appear in the next answer.
          for (const auto& [name, value] : req.headers.All()) resp.headers.Add("X-Saw-" + name, value);
          resp.SetBody(req.method + " " + req.path + " ?" + req.raw_query + " q=" + req.query.Get("a") + " [" +
                       req.body + "]");
        },
        options);
    // Both requests must go through this one client: on separate connections there would be
    // nothing to carry over.
    Client client(server.Port());
    testclient::Reply first = client.Do("POST", "/first?a=1", {{"X-One", "1"}, {"X-Two", "2"}}, 11, "body");
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.body, "POST /first ?a=1 q=1 [body]");
    EXPECT_EQ(first.headers.Get("X-Saw-X-Two"), "2");
    testclient::Reply second = client.Do("GET", "/second");
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.body, "GET /second ? q= []") << at_once;
    EXPECT_FALSE(second.headers.Has("X-First")) << at_once;
    EXPECT_FALSE(second.headers.Has("X-Saw-X-One")) << at_once;
    EXPECT_FALSE(second.headers.Has("X-Saw-X-Two")) << at_once;
    // Host is sent with the second request too, so its echo proves that the handler still copies
    // fields. Without it, the checks for absent fields above would also pass if nothing were
    // copied at all.
    EXPECT_TRUE(second.headers.Has("X-Saw-Host")) << at_once;
  }
}

// The thread that answered a request reads the connection's next one
// itself for a while, then leaves the connection to the I/O threads, and a
// loop that answers at once reads it itself: requests that come at once,
// pipelined, in pieces or after the hand-back are all answered, in order.
TEST(Server, KeptConnectionsAreServedWhoeverReadsTheNextRequest) {
  namespace net = boost::asio;
  for (const bool at_once : {false, true})
    for (const auto linger :
         {std::chrono::milliseconds(0), Options().linger, std::chrono::milliseconds(600000)}) {
      // The linger values cover no waiting at all, the default, and ten minutes, which outlasts
      // the test. With the two ways of answering that makes six runs, and the trace names the one
      // that failed.
      SCOPED_TRACE(testing::Message() << linger.count() << " ms, at once: " << at_once);
      Options options;
      options.linger = linger;
      options.answers_at_once = [at_once](const Request&) { return at_once; };
      Running server(Echo, options);
      Client client(server.Port());
      for (int i = 0; i < 3; ++i) {
        testclient::Reply r = client.Do("GET", "/n?path=" + std::to_string(i));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.body, "GET\n/n\n" + std::to_string(i) + "\n\n");
      }

      // A raw socket takes over here because the test decides where each write ends, which a
      // client that sends whole requests would hide.
      net::io_context ioc;
      net::ip::tcp::socket socket(ioc);
      socket.connect({net::ip::address_v4::loopback(), server.Port()});
      // Returns once at least n bytes are in, and may return more, since a read takes what has
      // arrived.
      auto answers = [&](size_t n) {
        std::string out;
        char buf[4096];
        while (out.size() < n) out.append(buf, socket.read_some(net::buffer(buf)));
        return out;
      };
      const std::string first = "GET /first HTTP/1.1\r\nHost: a\r\n\r\n";
      net::write(socket, net::buffer(first));
      // Waiting for one byte makes sure that the first request has been answered before more is
      // sent. Whatever is left of that answer is picked up by the loop below and joined to it.
      const std::string one = answers(1);
      // A body that arrives after its head, then two requests in one write.
      net::write(socket,
                 net::buffer(std::string("POST /late HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\n")));
      net::write(socket, net::buffer(std::string("body")));
      // Two requests in one write may reach the server in a single read, so the bytes after the
      // first must be kept for the second. The last one asks to close, which ends the read loop
      // below.
      net::write(socket, net::buffer(first + "GET /last HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
      std::string rest;
      boost::system::error_code ec;
      char buf[4096];
      while (!ec) rest.append(buf, socket.read_some(net::buffer(buf), ec));
      const std::string all = one + rest;
      // The blank line that ends a head, followed by Echo's first lines, marks where an answer's
      // body starts.
      const size_t first_at = all.find("\r\n\r\nGET\n/first\n");
      const size_t late_at = all.find("\r\n\r\nPOST\n/late\n\n\nbody");
      // The first request is sent twice, so this search starts after the late answer; from the
      // beginning it would find the first one again.
      const size_t again_at = all.find("\r\n\r\nGET\n/first\n", late_at == std::string::npos ? 0 : late_at);
      const size_t last_at = all.find("\r\n\r\nGET\n/last\n");
      EXPECT_LT(first_at, late_at) << all;
      EXPECT_LT(late_at, again_at) << all;
      EXPECT_LT(again_at, last_at) << all;
      // npos is the largest size_t, so a missing last answer would still pass the comparison above
      // and needs a check of its own. An earlier one that is missing fails as the left side of a
      // comparison.
      EXPECT_NE(last_at, std::string::npos) << all;
    }
}

// A worker waiting on a quiet connection does not hold Close up.
TEST(Server, CloseDoesNotWaitForAWaitingConnection) {
  Options options;
  // Far longer than the one minute allowed for Stop below, so a Close that sat out the linger time
  // would fail the test.
  options.linger = std::chrono::minutes(10);
  Running server([](const Request&, Response& resp) { resp.SetBody("x"); }, options);
  Client client(server.Port());
  ASSERT_TRUE(client.Do("GET", "/").ok);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(server.Stop().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
  EXPECT_TRUE(client.ServerClosed());
}

// The handler is the same for HEAD and GET and sets a body both times; leaving it out while still
// giving its length is the server's part.
TEST(Server, HeadSendsTheLengthButNoBody) {
  Running server([](const Request&, Response& resp) { resp.SetBody("hello"); });
  Client client(server.Port());
  testclient::Reply head = client.Do("HEAD", "/");
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.headers.Get("Content-Length"), "5");
  EXPECT_EQ(head.body, "");
  // Had the body been sent, it would be read as the next answer's start.
  testclient::Reply get = client.Do("GET", "/");
  ASSERT_TRUE(get.ok) << get.error;
  EXPECT_EQ(get.body, "hello");
  EXPECT_EQ(get.headers.Get("Content-Type"), "text/plain; charset=utf-8");  // sniffed
}

TEST(Server, HandlersThatBlockHoldNoneOfTheIOThreads) {
  // More handlers than I/O threads block at once, as on a hung share; the
  // server still answers, and each blocked one finishes once released.
  Options options;
  // Fewer than kBlocked, so if handlers ran on these threads at most two could be waiting at once
  // and the count would never reach six.
  options.threads = 2;
  constexpr int kBlocked = 6;
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  bool released = false;
  Running server(
      [&](const Request& req, Response& resp) {
        if (req.path == "/wait") {
          // The wait gives mu up while it sleeps, which lets the other handlers come in and count
          // themselves.
          std::unique_lock lock(mu);
          ++arrived;
          cv.notify_all();
          cv.wait(lock, [&] { return released; });
        }
        resp.SetBody(req.path);
      },
      options);
  // Sets the flag under the mutex, so that a handler between testing it and going to sleep can't
  // miss the wake-up.
  auto release = [&] {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  };

  // Many idle connections hold no thread either.
  std::vector<std::unique_ptr<Client>> idle;
  // Opened before the handlers block and used only afterwards, to show that older connections are
  // still served then.
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<Client>(server.Port()));

  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < kBlocked; ++i) {
    threads.emplace_back([&] {
      testclient::Reply r = Fetch(server.Port(), "GET", "/wait");
      if (r.ok && r.body == "/wait") ++ok;
    });
  }
  {
    // The time limit turns handlers that never all arrive into a failed check in place of a test
    // that hangs.
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return arrived == kBlocked; }))
        << arrived << " of " << kBlocked << " handlers ran at once";
  }
  // While they block, a new connection and the idle ones are answered.
  std::promise<testclient::Reply> quick;
  // Asked from a thread of its own, so that the wait below can give up after 30 seconds even if
  // Fetch doesn't return.
  std::thread asking([&] { quick.set_value(Fetch(server.Port(), "GET", "/quick")); });
  std::future<testclient::Reply> answer = quick.get_future();
  const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "a request waited for blocked handlers";
  // If the quick request is stuck behind the blocked handlers, only releasing them lets it finish;
  // otherwise the join below would wait forever.
  if (!answered) release();
  asking.join();
  EXPECT_EQ(answer.get().body, "/quick");
  if (answered) {
    for (auto& c : idle) {
      testclient::Reply r = c->Do("GET", "/idle");
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.body, "/idle");
    }
  }

  // Has to come before the joins, as each of those threads is waiting for an answer that its
  // handler holds back.
  release();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok.load(), kBlocked);
}

// A request the server is told reads only local files is answered by the
// loop that read it; any other, one whose judging fails, and one its
// handler hands on from the loop, by a worker.
TEST(Server, AnswersAtOnceOnTheThreadThatReadTheRequest) {
  // Guards the three records below, which the judging function and the handler write from server
  // threads and the test reads at the end.
  std::mutex mu;
  std::thread::id judged_on;
  std::map<std::string, std::set<std::thread::id>> handled_on;
  std::map<std::string, std::vector<bool>> must_not_block;
  const std::string big(4 * 1024 * 1024 + 7, 'b');  // more than a socket takes at once
  Options options;
  // With a single I/O thread, the last thread to judge a request stands for the loop in all the
  // comparisons below.
  options.threads = 1;
  options.answers_at_once = [&](const Request& req) {
    {
      std::lock_guard lock(mu);
      judged_on = std::this_thread::get_id();
    }
    // A judgement that throws counts as "not at once", so the request goes to a worker and is
    // still answered.
    if (req.path == "/throws") throw std::runtime_error("cannot tell");
    return req.path == "/at-once" || req.path == "/big" || req.path == "/handed-on";
  };
  Running server(
      [&](const Request& req, Response& resp) {
        {
          std::lock_guard lock(mu);
          handled_on[req.path].insert(std::this_thread::get_id());
          must_not_block[req.path].push_back(req.must_not_block);
        }
        resp.SetBody(req.path == "/big" ? big : req.path);
        // Hands over only while must_not_block is set. The worker's call has it clear, so the
        // second run answers for good.
        if (req.path == "/handed-on" && req.must_not_block) resp.to_worker = true;
      },
      options);
  // A connection of its own each: a worker that answered reads the next
  // request of its connection itself.
  for (const char* path : {"/at-once", "/worker", "/at-once", "/throws", "/big", "/worker", "/handed-on"}) {
    testclient::Reply r = Fetch(server.Port(), "GET", path);
    ASSERT_TRUE(r.ok) << path << ": " << r.error;
    // Compares inside EXPECT_TRUE and prints the size, as EXPECT_EQ would print the text of both
    // bodies, over 4 MiB each for /big.
    EXPECT_TRUE(r.body == (std::string(path) == "/big" ? big : path)) << path << ": " << r.body.size();
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(handled_on["/at-once"], std::set<std::thread::id>{judged_on});
  EXPECT_EQ(handled_on["/big"], std::set<std::thread::id>{judged_on});
  for (const char* path : {"/worker", "/throws"}) {
    EXPECT_FALSE(handled_on[path].contains(judged_on)) << path << " was answered on the loop";
    for (bool on_loop : must_not_block[path]) EXPECT_FALSE(on_loop) << path;
  }
  // The path was asked for twice, and the handler was told both times that it must not block.
  EXPECT_EQ(must_not_block["/at-once"], std::vector<bool>(2, true));
  // Handled twice: first on the loop, then, from the start, on a worker.
  EXPECT_EQ(must_not_block["/handed-on"], (std::vector<bool>{true, false}));
  // Two different threads: the loop, which handed the request on, and the worker, which answered
  // it.
  EXPECT_EQ(handled_on["/handed-on"].size(), 2u);
}

TEST(Server, RefusesMalformedRequests) {
  Running server(Echo);
  struct Case {
    std::string raw, status_line, body;
  };
  // A missing Host is the one case here whose answer gives a reason; the others get the bare
  // status line as their body.
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET /x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request",
       "400 Bad Request: missing required Host header\n"},
      {"GET nopath HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
  };
  for (const Case& c : cases) {
    const std::string out = SendRaw(server.Port(), c.raw);
    EXPECT_TRUE(out.starts_with(c.status_line + "\r\n")) << out;
    EXPECT_TRUE(out.ends_with("\r\n\r\n" + c.body)) << out;
    // The server gives the connection up after a bad request, as it can't tell where the next one
    // would start.
    EXPECT_NE(out.find("Connection: close\r\n"), std::string::npos) << out;
  }

  Options small;
  // The declared length of 20 is over this limit of 8, so the answer is 413.
  small.body_limit = 8;
  Running limited(Echo, small);
  const std::string big =
      SendRaw(limited.Port(), "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 20\r\n\r\n01234567890123456789");
  EXPECT_TRUE(big.starts_with("HTTP/1.1 413 ")) << big;
}

TEST(Server, FollowsTheMessageRules) {
  // Each request ends with a second one that must never be served: it is
  // read only when the first one's framing was misread.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  Running server([](const Request& req, Response& resp) {
    // Writes out the host the server settled on, which shows that the authority of an absolute
    // target wins over the Host field, and puts brackets round the body so that an empty one can
    // be seen.
    resp.SetBody(req.method + " " + req.host + " " + req.path + " [" + req.body + "]");
  });
  // 102400 bytes, over 64 KiB, yet served under the default head limit.
  const std::string long_value(100 * 1024, 'v');
  struct Case {
    std::string name, raw, status_line, body;
  };
  const Case cases[] = {
      {"a field over 64 KiB within the head limit",
       "GET /long HTTP/1.1\r\nHost: a\r\nX-Long: " + long_value + "\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK", "GET a /long []"},
      {"a coding other than chunked",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled,
       "HTTP/1.1 400 Bad Request", "400 Bad Request: unsupported transfer encoding\n"},
      {"chunked not last", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + smuggled,
       "HTTP/1.1 400 Bad Request", "400 Bad Request: unsupported transfer encoding\n"},
      {"a coding before chunked",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n" + smuggled,
       "HTTP/1.1 400 Bad Request", "400 Bad Request: unsupported transfer encoding\n"},
      {"chunked with a length",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n"
       "0\r\n\r\n" + smuggled,
       "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"chunked alone", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\nConnection: close\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK", "POST a / [hello]"},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + smuggled, "HTTP/1.1 400 Bad Request",
       "400 Bad Request: too many Host headers\n"},
      {"the authority of an absolute target names the host",
       "GET http://Target.example:8/x?q HTTP/1.1\r\nHost: field.example\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK", "GET Target.example:8 /x []"},
      {"an absolute target without a path",
       "GET http://target.example HTTP/1.1\r\nHost: field.example\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK", "GET target.example / []"},
      {"user information in the authority",
       "GET http://user@target.example/ HTTP/1.1\r\nHost: target.example\r\n\r\n" + smuggled,
       "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
  };
  for (const Case& c : cases) {
    const std::string out = SendRaw(server.Port(), c.raw);
    EXPECT_TRUE(out.starts_with(c.status_line + "\r\n")) << c.name << ": " << out.substr(0, 200);
    EXPECT_TRUE(out.ends_with("\r\n\r\n" + c.body)) << c.name << ": " << out.substr(0, 200);
    // Holds for both kinds of case: the accepted requests ask for the close themselves, and the
    // refused ones are closed by the server.
    EXPECT_NE(out.find("Connection: close\r\n"), std::string::npos) << c.name;
    // The handler writes the path into its answer, so a second request that got served would leave
    // this word in the output.
    EXPECT_EQ(out.find("smuggled"), std::string::npos) << c.name;
  }

  // A head over the server's limit is answered, not dropped.
  Options small;
  // The 5000-byte field alone is over this limit, and the client still gets a 431 to read.
  small.header_limit = 4096;
  Running limited(Echo, small);
  const std::string big =
      SendRaw(limited.Port(), "GET / HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(5000, 'v') + "\r\n\r\n");
  EXPECT_TRUE(big.starts_with("HTTP/1.1 431 ")) << big.substr(0, 200);
}

TEST(Server, AHandlerThatThrowsAnswers500AndTheServerGoesOn) {
  Running server([](const Request& req, Response& resp) {
    if (req.path == "/boom") throw std::runtime_error("boom");
    resp.SetBody("fine");
  });
  Client client(server.Port());
  // The exception costs only this request: the same client goes on to use its connection for the
  // next one.
  testclient::Reply r = client.Do("GET", "/boom");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "500 Internal Server Error\n");
  r = client.Do("GET", "/ok");
  EXPECT_EQ(r.body, "fine");
}

TEST(Server, CloseEndsServeAndDropsConnections) {
  auto server = std::make_unique<Running>([](const Request&, Response& resp) { resp.SetBody("x"); });
  // Copied while the server runs, so that a new client can try the port after the stop.
  const uint16_t port = server->Port();
  Client client(port);
  ASSERT_TRUE(client.Do("GET", "/").ok);
  EXPECT_TRUE(server->Stop().ok());
  EXPECT_TRUE(client.ServerClosed());
  EXPECT_FALSE(Client(port).Do("GET", "/").ok);
}

TEST(Server, ResponseFieldsCannotSplitTheHead) {
  Running server([](const Request&, Response& resp) {
    resp.headers.Set("X-Evil", "a\r\nSet-Cookie: b");
    resp.SetBody("x");
  });
  testclient::Reply r = Fetch(server.Port(), "GET", "/");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.headers.Has("Set-Cookie"));
  // CR and LF each become a space, hence the two spaces, and the text after them stays part of the
  // same value.
  EXPECT_EQ(r.headers.Get("X-Evil"), "a  Set-Cookie: b");
}

TEST(Sniff, DetectsTypesOfTheFirstBytes) {
  struct Case {
    std::string data, want;
  };
  // Data with NUL bytes is built with an explicit length, as a plain literal would end at the
  // first one. The video/mp4 literal is split after \x18 because the "f" of ftyp is a hex digit
  // and would be read as part of the escape.
  const Case cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"Hello, world\n", "text/plain; charset=utf-8"},
      {"  <!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"<p>x", "text/html; charset=utf-8"},
      {"<?xml version", "text/xml; charset=utf-8"},
      {"%PDF-1.4", "application/pdf"},
      {"\x89PNG\r\n\x1a\n....", "image/png"},
      {"\xff\xd8\xff\xe0", "image/jpeg"},
      {"GIF89a..", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "audio/wave"},
      {"ID3\x03", "audio/mpeg"},
      {std::string("OggS\0", 5), "application/ogg"},
      {std::string("\0\0\0\x18"
                   "ftypmp42\0\0\0\0mp42isom",
                   24),
       "video/mp4"},
      {"\x1a\x45\xdf\xa3", "video/webm"},
      {"PK\x03\x04", "application/zip"},
      {std::string("\x01\x02\x03", 3), "application/octet-stream"},
      {std::string("\xfe\xff\0\0", 4), "text/plain; charset=utf-16be"},
  };
  // Quote keeps binary data readable in the failure message.
  for (const Case& c : cases) EXPECT_EQ(DetectContentType(c.data), c.want) << base::Quote(c.data);
  // Extensions match without regard to case, and one the table doesn't know gives an empty string,
  // not a default type.
  EXPECT_EQ(TypeByExtension(".CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(TypeByExtension(".mp3"), "");
}

TEST(HTTPDate, FormatsAndParsesTheThreeForms) {
  EXPECT_EQ(FormatHTTPDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHTTPDate(1136214245), "Mon, 02 Jan 2006 15:04:05 GMT");
  // The leap day of a year divisible by 400, which a rule that stops at "centuries are not leap
  // years" would get wrong.
  EXPECT_EQ(FormatHTTPDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  for (const char* text :
       {"Mon, 02 Jan 2006 15:04:05 GMT", "Monday, 02-Jan-06 15:04:05 GMT", "Mon Jan  2 15:04:05 2006"}) {
    // The same moment in the three forms HTTP allows. The second has a two-digit year, and 06 must
    // come out as 2006.
    Result<int64_t> t = ParseHTTPDate(text);
    ASSERT_TRUE(t.ok()) << text;
    EXPECT_EQ(*t, 1136214245) << text;
  }
  for (const char* bad : {"", "yesterday", "Mon, 02 Jan 2006 15:04:05 CET", "Mon, 30 Feb 2006 15:04:05 GMT",
                          "Mon, 02 Jan 2006 25:04:05 GMT"}) {
    // Refused are text that is no date, a zone other than GMT, a day the month doesn't have and an
    // hour past 23; the parser must not roll these over into a later date.
    EXPECT_FALSE(ParseHTTPDate(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace base::httpserver
