// Custom-scheme requests of real windows over the stand-in runtime: what
// reaches the framework's side, and how its answers reach the web view,
// whole or streamed, with the runtime reading the body as it would.
#include "zemi/internal/windows/webview_fixture.h"

#include "base/log/log.h"
#include "zemi/internal/windows/scheme_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zemi::windows::webviewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kGone = "zemi: the webview no longer reads the response";

// Byte i of a body is 'a' + i % 23, as the stand-in's request bodies.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

struct fnv {
  std::uint64_t sum = 1469598103934665603ull;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) sum = (sum ^ c) * 1099511628211ull;
  }
  std::string hex() const {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(sum));
    return text;
  }
};

struct schemeHandler : pageHandler {
  std::vector<std::shared_ptr<platform::SchemeRequest>> requests;
  std::vector<std::string> schemeDownloads;
  void SchemeRequest(std::shared_ptr<platform::SchemeRequest> r) override {
    requests.push_back(std::move(r));
  }
  void SchemeDownload(const std::string& url) override { schemeDownloads.push_back(url); }
};

class SchemeServing : public webViewTest {
 protected:
  void SetUp() override {
    webViewTest::SetUp();
    page = std::make_shared<schemeHandler>();
    auto o = options();
    o->Schemes = {"app", "my.app"};
    w = openReady(page, o);
    view = newestView();
  }
  // Fires a request; `fields` as the stand-in reads them.
  int request(const std::string& uri, const std::string& fields = "", int context = 3) {
    return runtime().fire(
        view, "WebResourceRequested",
        "Request.Uri=" + uri + "\nResourceContext=" + std::to_string(context) + "\n" + fields);
  }
  std::map<std::string, std::string> result(int id) const { return runtime().eventResult(id); }
  std::map<std::string, std::string> body(int id) const {
    std::map<std::string, std::string> out;
    std::istringstream lines(runtime().bodyState(id));
    for (std::string line; std::getline(lines, line);) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = pageStandin::unescape(line.substr(eq + 1));
    }
    return out;
  }
  platform::SchemeRequest& last() { return *page->requests.back(); }
  platform::SchemeResponder& responder() { return *last().Responder; }
  platform::SchemeBodyWriter& writer() {
    return *std::dynamic_pointer_cast<platform::SchemeBodyWriter>(last().Responder);
  }
  // Wakes the UI thread from another one, so a pump sees what changed.
  void wake() {
    backend->post([] {});
  }
  // Runs a handler's task on a thread of its own.
  void spawn(std::function<void()> task) { tasks.emplace_back(std::move(task)); }
  void joinTasks() {
    for (std::thread& t : tasks) t.join();
    tasks.clear();
  }
  void TearDown() override {
    // A test that stopped early leaves its handler waiting: closing the
    // window ends its response, which frees it.
    if (!tasks.empty() && w && !w->closed) w->Close();
    // Should closing not have ended one, its handler fails it.
    for (const auto& r : page->requests) r->Responder->Fail(base::Error("zemi: the test ended"));
    joinTasks();
    webViewTest::TearDown();
  }

  std::shared_ptr<schemeHandler> page;
  std::shared_ptr<window> w;
  int view = 0;
  std::vector<std::thread> tasks;
};

TEST_F(SchemeServing, ARequestReachesTheFrameworkInItsAppFormWithItsHead) {
  const std::string headers =
      pageStandin::escape("content-type: text/plain\nX-TWO: 1\nx-two: 2\nRange: bytes=5-");
  int id = request("http://files.app.localhost/a/..%5cb.txt?q=1#f",
                   "Request.Method=POST\nRequest.Headers=" + headers);
  ASSERT_EQ(page->requests.size(), 1u);
  EXPECT_EQ(last().Method, "POST");
  EXPECT_EQ(last().URL, "app://files/a/..%5cb.txt?q=1#f");  // escapes and dot segments as the page asked
  EXPECT_EQ(last().Header, (platform::Header{{"Content-Type", {"text/plain"}},
                                             {"X-Two", {"1", "2"}},
                                             {"Range", {"bytes=5-"}}}));  // not a media request
  EXPECT_EQ(last().Body, nullptr);
  EXPECT_FALSE(last().Context.Done());
  EXPECT_EQ(result(id)["Deferral"], "held");

  // The longer of two schemes that both end the name decides the split;
  // a media element's open range asks for 4 MiB.
  request("http://x.my.app.localhost/v.mp4", "Request.Headers=" + pageStandin::escape("range: bytes=1000-"),
          4);
  ASSERT_EQ(page->requests.size(), 2u);
  EXPECT_EQ(last().URL, "my.app://x/v.mp4");
  EXPECT_EQ(last().Header["Range"], std::vector<std::string>{"bytes=1000-4195303"});

  // Other addresses are not the program's: the web view goes on alone.
  for (const char* other :
       {"http://files.other.localhost/", "http://files.app.localhost:8080/", "https://example.com/"}) {
    int id2 = request(other);
    EXPECT_EQ(result(id2)["Deferral"], "none") << other;
  }
  EXPECT_EQ(page->requests.size(), 2u);
}

// What window.open's script rewrote comes back in the program's terms.
TEST_F(SchemeServing, ANewWindowForAServedAddressReachesTheFrameworkInItsAppForm) {
  struct Case {
    const char* uri;
    const char* want;
  } cases[] = {
      {"http://files.app.localhost/x", "app://files/x"},
      {"http://my.app.localhost/a?b#c", "my.app://localhost/a?b#c"},
      {"http://files.other.localhost/x", "http://files.other.localhost/x"},
  };
  for (const Case& c : cases) {
    runtime().fire(view, "NewWindowRequested", std::string("Uri=") + c.uri + "\nIsUserInitiated=1");
    ASSERT_FALSE(page->newWindows.empty()) << c.uri;
    EXPECT_EQ(page->newWindows.back().URL, c.want);
  }
}

TEST_F(SchemeServing, AnswersThatFitAreGivenWholeWhenTheHandlerEnds) {
  int plain = request("http://files.app.localhost/ten");
  platform::SchemeRequest& first = last();
  responder().Respond(0, {{"X-Kind", {"ten"}}});
  ASSERT_TRUE(writer().WriteBody("0123456789").ok());
  EXPECT_EQ(result(plain)["Deferral"], "held");
  responder().Finish();
  auto got = result(plain);
  EXPECT_EQ(got["Response.StatusCode"], "200");
  EXPECT_EQ(got["Response.ReasonPhrase"], "OK");
  EXPECT_EQ(got["Response.Headers"], "X-Kind: ten\r\n");
  EXPECT_EQ(got["Response.Content"], "0123456789");
  EXPECT_EQ(got["Deferral"], "completed");
  EXPECT_TRUE(first.Context.Done());
  EXPECT_TRUE(w->schemes.empty());
  responder().Fail(base::Error("late"));  // nothing after the end
  EXPECT_EQ(result(plain)["Response.StatusCode"], "200");

  int failing = request("http://files.app.localhost/broken");
  responder().Fail(base::Error("zemi: the album is gone"));
  got = result(failing);
  EXPECT_EQ(got["Response.StatusCode"], "502");
  EXPECT_EQ(got["Response.Headers"], "Content-Type: text/plain; charset=utf-8\r\n");
  EXPECT_EQ(got["Response.Content"], "zemi: the album is gone");
  EXPECT_EQ(got["Deferral"], "completed");
}

TEST_F(SchemeServing, HeaderLinesThatWouldSplitTheResponseAreLeftOutLoggedOnce) {
  base::log::Capture log;
  for (int i = 0; i < 2; ++i) {
    int id = request("http://files.app.localhost/h");
    responder().Respond(200, {{"X-Evil", {"a\r\nSet-Cookie: stolen=1", "fine"}}, {"Bad\nName", {"x"}}});
    responder().Finish();
    EXPECT_EQ(result(id)["Response.Headers"], "X-Evil: fine\r\n");
  }
  EXPECT_THAT(log.Lines(), ElementsAre(HasSubstr("left out")));
}

TEST_F(SchemeServing, ADownloadingHeadOnANavigationEndsItAndTheFrameworkDownloads) {
  struct Case {
    const char* name;
    platform::Header head;
    int context;
    bool download;
  } const cases[] = {
      {"attachment", {{"Content-Disposition", {"  Attachment; filename=a.flac"}}}, 1, true},
      {"octet stream", {{"content-type", {"application/octet-stream"}}}, 1, true},
      {"inline", {{"Content-Disposition", {"inline"}}}, 1, false},
      {"subresource", {{"Content-Disposition", {"attachment"}}}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page->schemeDownloads.clear();
    int id = request("http://files.app.localhost/song.flac", "", c.context);
    responder().Respond(200, c.head);
    base::Status wrote = writer().WriteBody("FLAC");
    responder().Finish();
    auto got = result(id);
    EXPECT_EQ(got["Deferral"], "completed");
    if (c.download) {
      EXPECT_EQ(got["Response.StatusCode"], "204");
      EXPECT_EQ(got["Response.Headers"], "");
      EXPECT_EQ(got["Response.Content"], "");
      EXPECT_THAT(page->schemeDownloads, ElementsAre("app://files/song.flac"));
      ASSERT_FALSE(wrote.ok());
      EXPECT_EQ(wrote.error().Text(), kGone);
    } else {
      EXPECT_EQ(got["Response.StatusCode"], "200");
      EXPECT_EQ(got["Response.Content"], "FLAC");
      EXPECT_TRUE(page->schemeDownloads.empty());
    }
  }
}

TEST_F(SchemeServing, ABodyBeyondThePipeStreamsAndTheRuntimeReadsItLaterInChunks) {
  const std::string sent = pattern(23 * 150000);  // about 3.3 MiB
  int id = request("http://files.app.localhost/big", "ReadBody=later");
  responder().Respond(0, {{"Content-Length", {std::to_string(sent.size())}}});
  std::atomic<bool> wrote{false};
  spawn([&] {
    for (size_t at = 0; at < sent.size(); at += 23 * 10000) {
      if (!writer().WriteBody(sent.substr(at, 23 * 10000)).ok()) break;
    }
    wrote = true;
    wake();
  });
  // The head reaches the web view once the pipe is full, before the end.
  ASSERT_TRUE(pumpUntil([&] { return result(id).count("Response.StatusCode") > 0; }));
  EXPECT_FALSE(wrote);
  auto got = result(id);
  EXPECT_EQ(got["Response.StatusCode"], "200");
  EXPECT_EQ(got["Deferral"], "completed");
  EXPECT_EQ(got.count("Response.Content"), 0u);
  auto state = body(id);
  EXPECT_EQ(state["Stat"], "0x00000000:" + std::to_string(sent.size()));
  EXPECT_EQ(state["Seek"], "0x00000000:0");

  // Some on the UI thread, a pause, then the rest on the runtime's own thread.
  ASSERT_EQ(runtime().readBody(id, "Chunk=10000\nBytes=200000"), S_OK);
  EXPECT_EQ(body(id)["Count"], "200000");
  EXPECT_EQ(body(id)["Largest"], "10000");
  ASSERT_EQ(runtime().readBody(id, "Chunk=65536\nThread=worker"), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return wrote.load(); }));
  joinTasks();
  responder().Finish();
  ASSERT_TRUE(pumpUntil([&] { return body(id)["Reading"] == "0"; }));
  state = body(id);
  fnv sum;
  sum.add(sent);
  EXPECT_EQ(state["Count"], std::to_string(sent.size()));
  EXPECT_EQ(state["Sum"], sum.hex());
  EXPECT_EQ(state["Result"], "0x00000001");  // the end
  EXPECT_TRUE(w->schemes.empty());
  EXPECT_EQ(runtime().readBody(id, "Bytes=0\nRelease=1"), S_OK);
  EXPECT_TRUE(last().Context.Done());
}

TEST_F(SchemeServing, AHundredMebibyteBodyIsNeverHeldWhole) {
  constexpr size_t kTotal = 100 * 1024 * 1024;
  const std::string block = pattern(23 * 11397);  // about 256 KiB; each block starts the pattern again
  int id = request("http://files.app.localhost/huge", "ReadBody=later");
  responder().Respond(200, {});
  std::atomic<bool> wrote{false};
  std::atomic<size_t> worst{0};
  spawn([&] {
    size_t written = 0;
    while (written < kTotal) {
      const std::string_view piece =
          std::string_view(block).substr(0, std::min(block.size(), kTotal - written));
      if (!writer().WriteBody(std::string(piece)).ok()) break;
      written += piece.size();
      const auto state = runtime().bodyState(id);
      const size_t at = state.find("Count=");
      const size_t read = at == std::string::npos ? 0 : std::stoull(state.substr(at + 6));
      worst = std::max<size_t>(worst, written - read);
    }
    wrote = true;
    wake();
  });
  ASSERT_TRUE(pumpUntil([&] { return result(id).count("Response.StatusCode") > 0; }));
  ASSERT_EQ(runtime().readBody(id, "Chunk=65536\nThread=worker"), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return wrote.load(); }));
  joinTasks();
  responder().Finish();
  ASSERT_TRUE(pumpUntil([&] { return body(id)["Reading"] == "0"; }));
  fnv sum;
  for (size_t at = 0; at < kTotal; at += block.size())
    sum.add(std::string_view(block).substr(0, std::min(block.size(), kTotal - at)));
  EXPECT_EQ(body(id)["Count"], std::to_string(kTotal));
  EXPECT_EQ(body(id)["Sum"], sum.hex());
  // Between the handler and the runtime: the pipe's limit, one write, and
  // the read in flight.
  EXPECT_LE(worst.load(), kSchemePipeLimit + block.size() + 65536);
  runtime().readBody(id, "Bytes=0\nRelease=1");
}

TEST_F(SchemeServing, LettingGoOfTheStreamMidBodyFailsTheWriterAndEndsTheRequest) {
  int id = request("http://files.app.localhost/left", "ReadBody=later");
  responder().Respond(200, {});
  std::atomic<bool> wrote{false};
  base::Status failure = base::Ok();
  spawn([&] {
    for (;;) {
      failure = writer().WriteBody(std::string(300000, 'x'));
      if (!failure.ok()) break;
    }
    wrote = true;
    wake();
  });
  ASSERT_TRUE(pumpUntil([&] { return result(id).count("Response.StatusCode") > 0; }));
  ASSERT_EQ(runtime().readBody(id, "Chunk=1000\nBytes=5000\nRelease=1"), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return wrote.load(); }));
  joinTasks();
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.error().Text(), kGone);
  EXPECT_TRUE(last().Context.Done());
  EXPECT_EQ(body(id)["Released"], "1");
  responder().Fail(base::Error("zemi: writing failed"));  // the framework's end of it
  EXPECT_TRUE(w->schemes.empty());
}

TEST_F(SchemeServing, ClosingTheWindowEndsEveryOpenResponse) {
  int waiting = request("http://files.app.localhost/waiting");
  platform::SchemeRequest& unanswered = last();
  int streaming = request("http://files.app.localhost/streaming", "ReadBody=later");
  platform::SchemeRequest& streamed = last();
  responder().Respond(200, {});
  std::atomic<bool> wrote{false};
  base::Status failure = base::Ok();
  spawn([&] {
    for (;;) {
      failure = writer().WriteBody(std::string(400000, 'y'));
      if (!failure.ok()) break;
    }
    wrote = true;
    wake();
  });
  ASSERT_TRUE(pumpUntil([&] { return result(streaming).count("Response.StatusCode") > 0; }));
  EXPECT_EQ(w->schemes.size(), 2u);
  w->Close();
  ASSERT_TRUE(pumpUntil([&] { return wrote.load(); }));
  joinTasks();
  EXPECT_FALSE(failure.ok());
  auto got = result(waiting);
  EXPECT_EQ(got["Deferral"], "completed");
  EXPECT_EQ(got.count("Response.StatusCode"), 0u);  // no answer: the web view handles it itself
  EXPECT_TRUE(unanswered.Context.Done());
  EXPECT_TRUE(streamed.Context.Done());
  // The runtime's next read finds the body broken off.
  ASSERT_EQ(runtime().readBody(streaming, "Chunk=65536\nRelease=1"), S_OK);
  EXPECT_EQ(body(streaming)["Result"], "0x8003001e");
  EXPECT_TRUE(w->schemes.empty());
}

// The runtime may read a streamed answer on the UI thread, waiting there
// for the handler; a handler that reads its request body only after
// writing must then not need the UI thread for it.
TEST_F(SchemeServing, ARequestBodyIsReadWholeOnArrivalSoAHandlerWritingFirstIsNotBrokenOff) {
  constexpr size_t kUpload = 2 * 1024 * 1024;
  constexpr size_t kFirst = 3 * 1024 * 1024;
  base::log::Capture log;
  int id = request("http://files.app.localhost/upload",
                   "ReadBody=later\nRequest.Method=POST\nRequest.ContentSize=" + std::to_string(kUpload));
  ASSERT_NE(last().Body, nullptr);
  EXPECT_GT(runtime().count("ContentStream.Read"), 0);  // read before the handler runs
  responder().Respond(200, {});
  std::shared_ptr<platform::BodyReader> reader = last().Body;
  std::atomic<bool> done{false};
  std::string uploaded;
  base::Status wrote = base::Ok();
  spawn([&] {
    const std::string first = pattern(kFirst);
    for (size_t at = 0; at < first.size() && wrote.ok(); at += 65536) wrote = writer().WriteBody(first.substr(at, 65536));
    std::string buffer(1 << 20, '\0');
    for (;;) {
      base::Result<size_t> n = reader->Read(buffer.data(), buffer.size());
      if (!n.ok() || *n == 0) break;
      uploaded.append(buffer.data(), *n);
    }
    reader->Close();
    if (wrote.ok()) wrote = writer().WriteBody(uploaded);  // the upload echoed after the first part
    done = true;
    wake();
  });
  ASSERT_TRUE(pumpUntil([&] { return result(id).count("Response.StatusCode") > 0; }));
  // Everything the handler writes before it ends, read on the UI thread.
  ASSERT_EQ(runtime().readBody(id, ("Bytes=" + std::to_string(kFirst + kUpload)).c_str()), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
  joinTasks();
  EXPECT_TRUE(wrote.ok()) << wrote.error().Text();
  EXPECT_TRUE(uploaded == pattern(kUpload)) << uploaded.size();
  responder().Finish();
  ASSERT_EQ(runtime().readBody(id, "Release=1"), S_OK);
  const auto state = body(id);
  fnv sum;
  sum.add(pattern(kFirst));
  sum.add(pattern(kUpload));
  EXPECT_EQ(state.at("Count"), std::to_string(kFirst + kUpload));
  EXPECT_EQ(state.at("Sum"), sum.hex());
  EXPECT_EQ(state.at("Result"), "0x00000001");  // the end, not a break
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace zemi::windows::webviewtest
