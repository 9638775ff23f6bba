/*
 * Drives custom-scheme requests through a window's handler, as the platform would, and checks the
 * exact calls that reach a fake responder. The scheme's handler runs on its own task while the
 * test thread plays the UI thread: serveOn pumps the loop until the answer has ended, and only
 * then are the values read that the handler stored. Two kinds of responder are used, one that gets
 * its buffers through the loop and one that takes them inside the handler's writes. The later
 * tests hold or close the loop to pin down how writes wait, fail or are dropped.
 */
#include "zemi/scheme_serve.h"

#include "base/log/log.h"
#include "base/quote.h"
#include "testing/fakebackend/scheme.h"
#include "zemi/scheme_writer.h"
#include "zemi/window_fixture.h"

#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zemi {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr size_t KiB = 1024;

// A body of one string, read in whatever pieces the handler asks for.
class stringBody final : public platform::BodyReader {
 public:
  explicit stringBody(std::string data) : data_(std::move(data)) {}
  base::Result<std::size_t> Read(char* buffer, std::size_t size) override {
    // Gives 0 once everything has been read, which readAll takes as the end.
    const size_t n = std::min(size, data_.size() - at_);
    std::copy_n(data_.data() + at_, n, buffer);
    at_ += n;
    return n;
  }
  void Close() override { closed = true; }
  // Atomic because the handler's task sets it while the test thread polls it.
  std::atomic<bool> closed{false};

 private:
  std::string data_;
  size_t at_ = 0;
};

std::string readAll(platform::BodyReader& body) {
  std::string out;
  // Deliberately tiny, so that "hello" takes several reads: "hel", "lo", then 0 for the end.
  char chunk[3];
  while (true) {
    base::Result<std::size_t> n = body.Read(chunk, sizeof chunk);
    if (!n.ok() || *n == 0) return out;
    out.append(chunk, *n);
  }
}

std::vector<std::string> valuesOf(const platform::Header& header, const std::string& name) {
  auto it = header.find(name);
  return it == header.end() ? std::vector<std::string>{} : it->second;
}

// Each request made here starts without a body and without a responder; serveOn attaches the
// responder just before it hands the request to the window.
class SchemeServeTest : public WindowFixture {
 protected:
  void TearDown() override {
    // The handler and the queue hook hold references to a test's locals, so both are taken out
    // before the next test can reach them.
    protocolModule().handle("test", {});
    schemeWriter::onQueueFull({});
    WindowFixture::TearDown();
  }

  std::shared_ptr<platform::SchemeRequest> request(std::string url, std::string method = "GET") {
    auto r = std::make_shared<platform::SchemeRequest>();
    r->URL = std::move(url);
    r->Method = std::move(method);
    return r;
  }
  std::shared_ptr<fake::FakeSchemeResponder> responder(bool streamed = false) {
    if (streamed) return std::make_shared<fake::FakeStreamedResponder>(backend->shared());
    return std::make_shared<fake::FakeSchemeResponder>(backend->shared());
  }
  // Sends the request to the window's handler and runs the loop until the
  // answer has ended.
  fake::RecordedAnswer serveOn(const std::shared_ptr<Window>& w, std::shared_ptr<platform::SchemeRequest> r,
                               std::shared_ptr<fake::FakeSchemeResponder> answer) {
    r->Responder = answer;
    fakeOf(w).handler->SchemeRequest(r);
    // Parts of the answer may be posted to the loop, so it has to be pumped here; merely blocking
    // would never see the end. The address is printed to tell which request hung.
    EXPECT_TRUE(backend->PumpUntil([&] { return answer->Done(); })) << r->URL;
    return answer->Answer();
  }
  fake::RecordedAnswer serveOn(const std::shared_ptr<Window>& w, std::shared_ptr<platform::SchemeRequest> r) {
    return serveOn(w, std::move(r), responder());
  }
};

TEST_F(SchemeServeTest, TheHandlerGetsTheRequestAsHTTP) {
  HTTPRequest seen;
  std::string body;
  protocolModule().handle("test", [&](ResponseWriter& w, const HTTPRequest& r) {
    seen = r;
    body = readAll(*r.Body);
    w.Write("ok");
  });
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    // The upper-case scheme still finds the handler registered as "test", and the address is
    // passed on unchanged. The request URI leaves out scheme and host, which makes it
    // /shelf/a.txt?x=1&y.
    auto r = request("TEST://files/shelf/a.txt?x=1&y", "POST");
    r->Header["Content-Length"] = {"5"};
    r->Header["X-Note"] = {"one", "two"};
    auto sent = std::make_shared<stringBody>("hello");
    r->Body = sent;
    const fake::RecordedAnswer a = serveOn(w, r);
    EXPECT_THAT(a.calls, ElementsAre("Respond 200", "Write 2", "Finish"));
    EXPECT_EQ(seen.Method, "POST");
    EXPECT_EQ(seen.URL, "TEST://files/shelf/a.txt?x=1&y");
    EXPECT_EQ(seen.RequestURI, "/shelf/a.txt?x=1&y");
    EXPECT_EQ(seen.RemoteAddr, "zemi:" + std::to_string(w->ID()));
    EXPECT_EQ(seen.ContentLength, 5);
    // Both values of the repeated header arrive in order, and the lookup ignores the case of the
    // name.
    EXPECT_EQ(seen.Header.Values("x-note"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(seen.Caller.lock(), w);
    EXPECT_EQ(seen.Page, w->Page());
    EXPECT_EQ(body, "hello");
    // The handler's task closes the body once the answer has gone: soon
    // after the answer ends, not necessarily before.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sent->closed && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(sent->closed) << "the body was never closed";

    // No body from the platform reads as an empty one; the root is "/".
    serveOn(w, request("test://files"));
    ASSERT_NE(seen.Body, nullptr);
    EXPECT_EQ(body, "");
    EXPECT_EQ(seen.RequestURI, "/");
    // Without a Content-Length header the length is unknown, not 0, even though the body is empty.
    EXPECT_EQ(seen.ContentLength, -1);
  });
}

// The two 19-digit cases sit on either side of the limit. Before the last digit n is
// 922337203685477580; for a 7 the largest n allowed is that same number, for an 8 it is one less,
// so the text is refused before the multiplication could overflow.
TEST_F(SchemeServeTest, AContentLengthCountsOnlyAsAPlainDecimal) {
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"123", 123},
      {"9223372036854775807", INT64_MAX},
      {"", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"1,2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(plainLength(c.text), c.want) << base::Quote(c.text);
}

TEST_F(SchemeServeTest, RequestsThatCannotBeServed) {
  std::atomic<int> runs{0};
  protocolModule().handle("test", [&](ResponseWriter&, const HTTPRequest&) { ++runs; });
  struct Case {
    std::string url, method;
    int64_t want;
  } cases[] = {
      {"nobody://files/a", "GET", 404},  // no handler
      {"test://files/a", "GE T", 400},   // no method token
      {"test://files/a", "G\"ET", 400},
      {"test://[::1/a", "GET", 400},  // an address that cannot be read
  };
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    for (const Case& c : cases) {
      const fake::RecordedAnswer a = serveOn(w, request(c.url, c.method));
      EXPECT_EQ(a.status, c.want) << c.url << " " << c.method;
      EXPECT_EQ(a.body, "") << c.url;
      // A refused request must still be finished, or the page would wait for it without end.
      EXPECT_EQ(a.calls.back(), "Finish");
    }
  });
  // Three of the cases name a scheme that has this handler, so 0 shows that they were turned away
  // before it was called.
  EXPECT_EQ(runs, 0);
}

// The writer sends a buffer the moment it is full and the rest at the end;
// with the streamed-body extension the sends happen inside the handler's
// writes, which the handler sees.
TEST_F(SchemeServeTest, BodiesGoOutInBuffersOf256KiB) {
  // 600 KiB are 614400 bytes: two full buffers of 262144 and a rest of 90112 that goes out at the
  // end. In the last case 200 KiB wait, 56 KiB more fill the buffer exactly and send it within the
  // second write, and the single byte stays behind until the end.
  struct Case {
    std::string name;
    std::vector<size_t> writes;  // the handler's writes, in bytes
    bool streamed;
    std::vector<std::string> sentDuring;  // what the responder had seen after each write returned
    std::vector<std::string> calls;
  } cases[] = {
      {"600 KiB at once, posted",
       {600 * KiB},
       false,
       {},
       {"Respond 200", "Write 262144", "Write 262144", "Write 90112", "Finish"}},
      {"600 KiB at once, streamed",
       {600 * KiB},
       true,
       {"Respond 200,WriteBody 262144,WriteBody 262144"},
       {"Respond 200", "WriteBody 262144", "WriteBody 262144", "WriteBody 90112", "Finish"}},
      {"10 bytes, streamed", {10}, true, {""}, {"Respond 200", "WriteBody 10", "Finish"}},
      {"10 bytes, posted", {10}, false, {}, {"Respond 200", "Write 10", "Finish"}},
      {"exactly full, streamed",
       {200 * KiB, 56 * KiB, 1},
       true,
       {"", "Respond 200,WriteBody 262144", "Respond 200,WriteBody 262144"},
       {"Respond 200", "WriteBody 262144", "WriteBody 1", "Finish"}},
  };
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    for (const Case& c : cases) {
      std::shared_ptr<fake::FakeSchemeResponder> answer = responder(c.streamed);
      std::vector<std::string> during;
      protocolModule().handle("test", [&](ResponseWriter& rw, const HTTPRequest&) {
        for (size_t n : c.writes) {
          const WriteResult wrote = rw.Write(std::string(n, 'x'));
          EXPECT_EQ(wrote.Written, n);
          EXPECT_TRUE(wrote.Err.ok());
          // Recorded for streamed bodies only: posted buffers run when the test thread pumps the
          // loop, so how many have arrived when a write returns is not fixed.
          if (c.streamed) during.push_back(fmt::format("{}", fmt::join(answer->Answer().calls, ",")));
        }
      });
      const fake::RecordedAnswer a = serveOn(w, request("test://files/big"), answer);
      EXPECT_EQ(a.calls, c.calls) << c.name;
      EXPECT_EQ(during, c.sentDuring) << c.name;
      size_t total = 0;
      for (size_t n : c.writes) total += n;
      // The total is compared as well, since matching sizes in the calls would not show that the
      // bytes themselves arrived.
      EXPECT_EQ(a.body, std::string(total, 'x')) << c.name;
    }
  });
}

// A 200 with an empty body is still given the plain text type, while 204 and 304 can carry no body
// and get none. A type set by the handler wins even when the bytes look like something else.
TEST_F(SchemeServeTest, ATypeIsSniffedOnlyWhereNoneIsSetAndABodyMayCome) {
  struct Case {
    int status;
    std::string contentType, body;
    std::vector<std::string> want;
  } cases[] = {
      {200, "", "<!DOCTYPE html><html><body>shelf</body></html>", {"text/html; charset=utf-8"}},
      {0, "", "%PDF-1.7", {"application/pdf"}},  // no status: 200
      {200, "", "", {"text/plain; charset=utf-8"}},
      {200, "application/json", "<html></html>", {"application/json"}},
      {204, "", "", {}},
      {304, "", "", {}},
  };
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    for (const Case& c : cases) {
      protocolModule().handle("test", [&](ResponseWriter& rw, const HTTPRequest&) {
        if (!c.contentType.empty()) rw.Header().Set("Content-Type", c.contentType);
        // A status of 0 stands for a handler that never sets one, which leaves it to the first
        // write.
        if (c.status) rw.WriteHeader(c.status);
        if (!c.body.empty()) rw.Write(c.body);
        rw.Flush();
        rw.Header().Set("X-Late", "1");  // the header went out with the flush
        rw.WriteHeader(500);             // so did the status
      });
      const fake::RecordedAnswer a = serveOn(w, request("test://files/doc"));
      EXPECT_EQ(a.status, c.status ? c.status : 200) << c.body;
      EXPECT_EQ(valuesOf(a.header, "Content-Type"), c.want) << c.status << " " << c.body;
      EXPECT_FALSE(a.header.count("X-Late"));
      EXPECT_EQ(a.body, c.body);
    }
  });
}

// Cross-origin readers are the pages the window trusts, a loopback page of
// an application scheme judged by its scheme's origin.
TEST_F(SchemeServeTest, CrossOriginHeadersGoToTrustedOriginsOnly) {
  std::atomic<int> runs{0};
  protocolModule().handle("test", [&](ResponseWriter& w, const HTTPRequest&) {
    ++runs;
    w.Write("shelf");
  });
  struct Case {
    // Empty means that no Origin header is sent at all, unlike the "" case, which sends a blank
    // one.
    std::optional<std::string> origin;
    bool allowed;
  } cases[] = {
      {std::nullopt, false},
      {"null", false},
      {"", false},
      {"https://evil.example", false},
      {"https://media.example", true},
      {"http://files.test.localhost", true},  // the scheme's own pages
      {"http://files.test.localhost:8080", false},
  };
  inApp([&] {
    WindowOptions o;
    o.Page.TrustedOrigins = {"https://media.example"};
    const std::shared_ptr<Window> w = NewWindow(o);
    for (const Case& c : cases) {
      auto r = request("test://files/a");
      if (c.origin) r->Header["Origin"] = {*c.origin};
      const fake::RecordedAnswer a = serveOn(w, r);
      const std::string label = c.origin.value_or("(none)");
      // The handler's body is sent to refused origins too. The headers are the only difference,
      // and the browser is what withholds the answer from the page.
      EXPECT_EQ(a.body, "shelf") << label;
      if (c.allowed) {
        EXPECT_EQ(valuesOf(a.header, "Access-Control-Allow-Origin"), std::vector<std::string>{*c.origin})
            << label;
        EXPECT_EQ(valuesOf(a.header, "Access-Control-Expose-Headers"), std::vector<std::string>{"*"})
            << label;
        // The answer differs by origin, so a cache must not reuse it for another one.
        EXPECT_EQ(valuesOf(a.header, "Vary"), std::vector<std::string>{"Origin"}) << label;
      } else {
        for (const auto& [name, values] : a.header)
          EXPECT_THAT(name, ::testing::Not(HasSubstr("Access-Control"))) << label;
        EXPECT_FALSE(a.header.count("Vary")) << label;
      }
    }
  });
  // These are plain GETs, so the handler ran once per case, whatever was decided about the origin.
  EXPECT_EQ(runs, static_cast<int>(std::size(cases)));
}

TEST_F(SchemeServeTest, OnlyATrustedPreflightIsAnsweredWithoutTheHandler) {
  std::vector<std::string> ran;
  protocolModule().handle("test", [&](ResponseWriter& w, const HTTPRequest& r) {
    ran.push_back(r.Header.Get("Origin"));
    // A status the preflight answer never uses, so it shows which of the two answered.
    w.WriteHeader(405);
  });
  inApp([&] {
    WindowOptions o;
    o.Page.TrustedOrigins = {"https://media.example"};
    const std::shared_ptr<Window> w = NewWindow(o);
    // OPTIONS alone is not a preflight; the requested method header is what makes it one.
    auto preflight = [&](const std::string& origin) {
      auto r = request("test://files/a", "OPTIONS");
      r->Header["Origin"] = {origin};
      r->Header["Access-Control-Request-Method"] = {"PUT"};
      r->Header["Access-Control-Request-Headers"] = {"x-shelf"};
      return serveOn(w, r);
    };
    const fake::RecordedAnswer trusted = preflight("https://media.example");
    EXPECT_EQ(trusted.status, 204);
    EXPECT_THAT(trusted.calls, ElementsAre("Respond 204", "Finish"));
    EXPECT_EQ(valuesOf(trusted.header, "Access-Control-Allow-Methods"), std::vector<std::string>{"PUT"});
    EXPECT_EQ(valuesOf(trusted.header, "Access-Control-Allow-Headers"), std::vector<std::string>{"x-shelf"});
    EXPECT_EQ(valuesOf(trusted.header, "Access-Control-Max-Age"), std::vector<std::string>{"600"});
    // A 204 has no body, so no type is sniffed for it.
    EXPECT_FALSE(trusted.header.count("Content-Type"));

    const fake::RecordedAnswer untrusted = preflight("https://evil.example");
    EXPECT_EQ(untrusted.status, 405);
    // An OPTIONS request from an origin without trust reaches the handler like any other and gains
    // no permission on the way.
    EXPECT_FALSE(untrusted.header.count("Access-Control-Allow-Methods"));
  });
  EXPECT_THAT(ran, ElementsAre("https://evil.example"));
}

// What the page sees depends on how far the answer got. Before a status it can still become a
// clean 500. After one, the ten bytes of "half of it" are still buffered, so the failure is the
// first call the responder gets. A full buffer has already gone out with its status, so the
// failure follows them.
TEST_F(SchemeServeTest, AHandlerThatBreaksDown) {
  struct Case {
    std::string name;
    std::function<void(ResponseWriter&)> before;  // what the handler did before it threw
    std::vector<std::string> calls;
  } cases[] = {
      {"before a status",
       [](ResponseWriter& w) { w.Header().Set("X-Shelf", "1"); },
       {"Respond 500", "Finish"}},
      {"after a status",
       [](ResponseWriter& w) {
         w.WriteHeader(200);
         w.Write("half of it");
       },
       {"Fail zemi: panic serving test://files/a: the shelf fell"}},
      {"after a status and a sent buffer",
       [](ResponseWriter& w) { w.Write(std::string(256 * KiB, 'x')); },
       {"Respond 200", "Write 262144", "Fail zemi: panic serving test://files/a: the shelf fell"}},
  };
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    for (const Case& c : cases) {
      protocolModule().handle("test", [&](ResponseWriter& rw, const HTTPRequest&) {
        c.before(rw);
        throw std::runtime_error("the shelf fell");
      });
      // A new capture for each case, so the single line expected below belongs to this request
      // alone.
      base::log::Capture log;
      const fake::RecordedAnswer a = serveOn(w, request("test://files/a"));
      EXPECT_EQ(a.calls, c.calls) << c.name;
      if (c.calls[0] == "Respond 500") {
        EXPECT_TRUE(a.header.empty()) << c.name;
      }  // the handler's header is gone
      // Stops here if nothing was logged, because the next check reads the first line.
      ASSERT_EQ(log.Lines().size(), 1u) << c.name;
      EXPECT_THAT(log.Lines()[0],
                  ::testing::StartsWith("zemi: panic serving test://files/a: the shelf fell\n(no stack"));
    }
  });
}

TEST_F(SchemeServeTest, WritesStopOnceThePageHasGoneAway) {
  struct Case {
    std::string name;
    bool cancelled;                        // the request's context ends before the handler writes
    std::optional<base::Error> bodyError;  // the streamed body refuses bytes
    // With the body refused, the first 200 KiB merely fit the buffer. The second write adds 56
    // KiB, fills it and meets the refusal, so it reports those 56 KiB with the error; the third
    // consumes nothing.
    std::vector<size_t> want;              // bytes each of three writes of 200 KiB consumed
    std::string err;
  } cases[] = {
      {"context ended", true, std::nullopt, {0, 0, 0}, "context canceled"},
      {"body refused",
       false,
       base::Error("the page went away"),
       {200 * KiB, 56 * KiB, 0},
       "the page went away"},
  };
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    for (const Case& c : cases) {
      std::vector<WriteResult> results;
      protocolModule().handle("test", [&](ResponseWriter& rw, const HTTPRequest&) {
        for (int i = 0; i < 3; ++i) results.push_back(rw.Write(std::string(200 * KiB, 'x')));
      });
      auto answer = std::make_shared<fake::FakeStreamedResponder>(backend->shared());
      answer->body_error = c.bodyError;
      auto r = request("test://files/a");
      auto [ctx, cancel] = base::task::WithCancel(base::task::Context::Background());
      r->Context = ctx;
      // Cancelled before the request is served, so even the first write, which would have fitted
      // the buffer, is refused.
      if (c.cancelled) cancel();
      serveOn(w, r, answer);
      ASSERT_EQ(results.size(), 3u) << c.name;
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].Written, c.want[i]) << c.name << " write " << i;
        // A write that consumed less than it was given must say why.
        if (c.want[i] < 200 * KiB) {
          EXPECT_FALSE(results[i].Err.ok()) << c.name << " write " << i;
          if (!results[i].Err.ok()) {
            EXPECT_EQ(results[i].Err.error().Text(), c.err) << c.name;
          }
        }
      }
      // Also empty for the bytes counted as consumed: they had only reached the buffer, and its
      // one send was refused.
      EXPECT_EQ(answer->Answer().body, "") << c.name;  // nothing reached the page
    }
  });
}

// Without the streamed-body extension each full buffer rides the main loop;
// a handler that writes faster than the UI thread runs them waits once four
// are queued.
TEST_F(SchemeServeTest, NoMoreThanFourBuffersWaitInTheLoop) {
  // More than the queue holds, so the handler is certain to run into the limit.
  constexpr size_t kBuffers = 10;
  std::mutex mu;
  std::condition_variable changed;
  size_t returned = 0;
  bool waiting = false;
  schemeWriter::onQueueFull([&] {
    std::lock_guard lock(mu);
    waiting = true;
    changed.notify_all();
  });
  protocolModule().handle("test", [&](ResponseWriter& w, const HTTPRequest&) {
    for (size_t i = 0; i < kBuffers; ++i) {
      // Written without holding mu: the write can wait for the loop, and both the queue hook and
      // on_write lock mu, so holding it here would deadlock.
      w.Write(std::string(kSchemeBufferSize, 'x'));
      std::lock_guard lock(mu);
      ++returned;
      changed.notify_all();
    }
  });
  auto answer = responder();
  size_t mostWaiting = 0;
  answer->on_write = [&](size_t writes) {
    // Every write that returned has posted its buffer; those not yet run
    // wait in the loop, this one included.
    std::lock_guard lock(mu);
    // With four writes returned and the first buffer being run, this gives 4 - (1 - 1) = 4.
    mostWaiting = std::max(mostWaiting, returned - (writes - 1));
  };
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    auto r = request("test://files/a");
    r->Responder = answer;
    // Handed over directly instead of through serveOn, which would pump the loop at once and keep
    // the queue from filling.
    fakeOf(w).handler->SchemeRequest(r);
    {
      // The UI thread is held: nothing posted runs until the handler waits.
      std::unique_lock lock(mu);
      // The second condition ends the wait if the limit never takes hold, so that the check below
      // fails instead of the test hanging.
      changed.wait(lock, [&] { return waiting || returned == kBuffers; });
      // Four writes came back; the fifth is the one that waits.
      EXPECT_EQ(returned, kSchemeQueuedWrites);
    }
    // Pumping frees a place with each buffer that runs, which lets the waiting handler go on to
    // its last write.
    ASSERT_TRUE(backend->PumpUntil([&] { return answer->Done(); }));
  });
  EXPECT_EQ(mostWaiting, kSchemeQueuedWrites);
  // Waiting only delays the handler: all ten buffers arrive.
  EXPECT_EQ(answer->Answer().body.size(), kBuffers * kSchemeBufferSize);
}

// The parameter picks the responder: true for the streamed body, false for posted buffers.
class ClosedLoopTest : public SchemeServeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosedLoopTest, DropsTheAnswerAndFreesItsPlaces) {
  {
    const bool streamed = GetParam();
    base::task::Event go, served;
    std::vector<WriteResult> results;
    protocolModule().handle("test", [&](ResponseWriter& w, const HTTPRequest&) {
      // Holds the handler back until the application has ended, so that its first write already
      // meets a closed loop.
      go.Wait();
      // Twelve writes for four places: if refused posts kept their places, the fifth write would
      // wait for good.
      for (size_t i = 0; i < 3 * kSchemeQueuedWrites; ++i)
        results.push_back(w.Write(std::string(kSchemeBufferSize, 'x')));
      served.Set();
    });
    auto answer = responder(streamed);
    inApp([&] {
      auto r = request("test://files/a");
      r->Responder = answer;
      fakeOf(NewWindow({})).handler->SchemeRequest(r);
    });
    ASSERT_TRUE(p->loop.closed());
    go.Set();
    // The handler only ends when every refused post gave its place back.
    ASSERT_TRUE(served.WaitFor(std::chrono::seconds(30))) << "streamed " << streamed;
    // The handler is not told that its answer was dropped: each write reports all its bytes and no
    // error.
    for (const WriteResult& wrote : results) {
      EXPECT_EQ(wrote.Written, kSchemeBufferSize);
      EXPECT_TRUE(wrote.Err.ok());
    }
    // Not even the status went out, as that too would have needed the loop.
    EXPECT_TRUE(answer->Answer().calls.empty()) << "streamed " << streamed;
  }
}

INSTANTIATE_TEST_SUITE_P(SchemeServe, ClosedLoopTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Gives the two runs readable names in place of the numbers 0 and 1.
                           return info.param ? "Streamed" : "Posted";
                         });

// The name is registered as "Test" and reaches the window in lower case, next to "zemi", which
// this test does not register. Pages of a registered scheme are trusted without being listed in
// the window's options; those of an unknown scheme are not.
TEST_F(SchemeServeTest, RegisteredSchemesReachTheWindowAndItsTrust) {
  protocolModule().handle("Test", [](ResponseWriter&, const HTTPRequest&) {});
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    EXPECT_THAT(madeWith().Schemes, ::testing::UnorderedElementsAre("test", "zemi"));
    EXPECT_TRUE(w->isTrusted("test://files/index.html"));
    EXPECT_FALSE(w->isTrusted("other://files/index.html"));
  });
}

}  // namespace
}  // namespace zemi
