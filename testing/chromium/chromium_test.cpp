#include "testing/chromium/chromium.h"

#include "base/httpserver/httpserver.h"
#include "base/task/task.h"
#include "testing/fakebackend/fixture.h"
#include "testing/support/temp_dir.h"
#include "zemi/app.h"
#include "zemi/internal/bridge/bridge.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace testing::chromium {
namespace {

using fakebackend::RecordingWindowHandler;

constexpr auto kWait = std::chrono::seconds(60);

// Records what the page did, and answers navigations and scheme requests as
// a test says.
class PageHandler : public RecordingWindowHandler {
 public:
  std::vector<platform::Navigation> navigations;
  std::function<bool(const platform::Navigation&)> allow;
  std::function<void(std::shared_ptr<platform::SchemeRequest>)> on_scheme;
  std::vector<std::string> scheme_urls;
  int loads = 0;

  bool WillNavigate(const platform::Navigation& nav) override {
    RecordingWindowHandler::WillNavigate(nav);
    navigations.push_back(nav);
    return allow ? allow(nav) : true;
  }
  void LoadFinished() override {
    RecordingWindowHandler::LoadFinished();
    ++loads;
  }
  void SchemeRequest(std::shared_ptr<platform::SchemeRequest> r) override {
    RecordingWindowHandler::SchemeRequest(r);
    scheme_urls.push_back(r->URL);
    if (on_scheme) on_scheme(r);
  }
};

// A loopback site: each path answers with the page the test put there.
class Site {
 public:
  Site() {
    EXPECT_TRUE(server_.Listen("127.0.0.1", 0).ok());
    base::task::Go([this] {
      (void)server_.Serve([this](const base::httpserver::Request& req, base::httpserver::Response& res) {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = pages_.find(req.path);
        if (it == pages_.end()) return base::httpserver::Error(res, "404 page not found", 404);
        res.headers.Set("Content-Type", it->second.first);
        res.SetBody(it->second.second);
      });
      served_.Set();
    });
  }
  ~Site() {
    server_.Close();
    served_.Wait();
  }
  void Put(const std::string& path, std::string body, std::string type = "text/html; charset=utf-8") {
    std::lock_guard<std::mutex> lock(mu_);
    pages_[path] = {std::move(type), std::move(body)};
  }
  std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.Port()) + path; }

 private:
  base::httpserver::Server server_;
  base::task::Event served_;
  std::mutex mu_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;
};

// One browser serves the suite: each test's backend opens its windows in a
// browser context of its own, and the browser's events go to the loop of
// the test under way. Tests of what a backend's own browser does (its
// start, its switches, its end) start one of their own with New().
struct SuiteLoop {
  std::mutex mu;
  Post post;  // the loop of the test under way; none between tests
};

class ChromiumTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loop_ = std::make_shared<SuiteLoop>();
    LaunchOptions o;
    const char* env = std::getenv("TIDEBOX_CHROMIUM");
    o.program = env && *env ? env : "/usr/bin/chromium";
    auto launched = Browser::Launch(o, [loop = loop_](std::function<void()> work) {
      std::lock_guard<std::mutex> lock(loop->mu);
      if (loop->post) loop->post(std::move(work));
    });
    ASSERT_TRUE(launched.ok()) << launched.error().Text();
    browser_ = *launched;
  }
  static void TearDownTestSuite() { browser_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(browser_);
    backend = OnSuiteBrowser();
  }
  // A backend whose windows open in the suite's browser, which from now on
  // feeds its loop.
  static std::shared_ptr<fakebackend::FakeBackend> OnSuiteBrowser() {
    Options o;
    o.browser = browser_;
    auto made = New(o);
    std::lock_guard<std::mutex> lock(loop_->mu);
    loop_->post = made->shared()->post;
    return made;
  }
  void TearDown() override {
    for (const auto& v : backend->Violations()) ADD_FAILURE() << "fake backend: " << v;
  }
  ~ChromiumTest() override {
    backend.reset();
    std::lock_guard<std::mutex> lock(loop_->mu);
    loop_->post = nullptr;  // work for a backend that is gone is dropped
  }

  std::shared_ptr<ChromiumWindow> Open(platform::WindowOptions o = {}) {
    if (o.Width == 0) o.Width = 640, o.Height = 480;
    auto made = backend->NewWindow(std::make_shared<platform::WindowOptions>(o), handler);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().Text());
    return made.ok() ? std::dynamic_pointer_cast<ChromiumWindow>(*made) : nullptr;
  }
  bool Until(const std::function<bool()>& done) { return backend->PumpUntil(done, kWait); }
  // Loads wait for their LoadFinished.
  bool Loaded(int n) {
    return Until([&] { return handler->loads >= n; });
  }
  // The string a page function resolves to, or its error's text after "!".
  std::string Run(ChromiumWindow& w, const std::string& body) {
    std::optional<base::Result<std::string>> got;
    w.CallAsyncFunction(body, [&](base::Result<std::string> r) { got = std::move(r); });
    if (!Until([&] { return got.has_value(); })) return "(no answer)";
    return got->ok() ? got->value() : "!" + got->error().Text();
  }

  std::shared_ptr<fakebackend::FakeBackend> backend;
  std::shared_ptr<PageHandler> handler = std::make_shared<PageHandler>();

 private:
  static inline std::shared_ptr<SuiteLoop> loop_;
  static inline std::shared_ptr<Browser> browser_;
};

TEST_F(ChromiumTest, LoadsByAddressAndHTMLServedAtItsBaseOrAsBlank) {
  Site site;
  site.Put("/", "<title>served</title>");
  site.Put("/sub/app.js", "document.title = 'script from ' + location.pathname;", "text/javascript");
  auto w = Open();
  ASSERT_TRUE(w);

  w->LoadURL(site.URL("/"));
  ASSERT_TRUE(Loaded(1));
  EXPECT_EQ(w->URL(), site.URL("/"));
  EXPECT_EQ(handler->committed.back(), site.URL("/"));
  ASSERT_FALSE(handler->navigations.empty());
  EXPECT_TRUE(handler->navigations.back().Unasked);
  EXPECT_EQ(Run(*w, "return document.title"), "served");

  // Relative addresses of the text resolve against its base, on the site.
  w->LoadHTML("<script src=\"app.js\"></script>", site.URL("/sub/"));
  ASSERT_TRUE(Loaded(2));
  EXPECT_EQ(w->URL(), site.URL("/sub/"));
  EXPECT_EQ(Run(*w, "return document.title"), "script from /sub/");

  w->LoadHTML("<title>blank text</title><p id=p>here</p>", "");
  ASSERT_TRUE(Loaded(3));
  EXPECT_EQ(w->URL(), "about:blank");
  EXPECT_EQ(Run(*w, "return document.title + ' ' + document.getElementById('p').textContent"), "blank text here");
  EXPECT_EQ(handler->navigations.back().URL, "about:blank");
}

TEST_F(ChromiumTest, UserScriptsRunFirstAndTheTopFramePostsStrings) {
  platform::WindowOptions o;
  o.UserScripts = {{"window.seen = (window.seen || []).concat('user');", false, false},
                   {"window.seenAtEnd = !!document.getElementById('late');", true, false}};
  auto w = Open(o);
  ASSERT_TRUE(w);
  w->LoadHTML(
      "<script>window.seen = (window.seen || []).concat('page');"
      "chrome.webview.postMessage('hello ' + window.seen.join(','));"
      "chrome.webview.postMessage({not: 'a string'});"
      "</script><iframe srcdoc=\"<script>parent.frameSaw = typeof chrome.webview</script>\"></iframe>"
      "<p id=late></p>",
      "https://tidebox.test/");
  ASSERT_TRUE(Loaded(1));
  ASSERT_TRUE(Until([&] { return !handler->messages.empty(); }));
  EXPECT_EQ(handler->messages, std::vector<std::string>{"hello user,page"});
  EXPECT_EQ(Run(*w, "return String(window.seenAtEnd)"), "true");
  // The frame inside got neither the user script nor the transport.
  EXPECT_EQ(Run(*w, "return String(window.frameSaw) + ' ' + window.seen.join(',')"), "undefined user,page");

  // Scripts set later apply to the next document.
  w->SetUserScripts({{"window.seen = ['replaced'];", false, false}});
  w->LoadHTML("<script>chrome.webview.postMessage('hello ' + window.seen.join(','));</script>",
              "https://tidebox.test/again");
  ASSERT_TRUE(Until([&] { return handler->messages.size() == 2; }));
  EXPECT_EQ(handler->messages.back(), "hello replaced");
}

TEST_F(ChromiumTest, EvalAndAsyncFunctionResultsAndErrors) {
  auto w = Open();
  ASSERT_TRUE(w);
  w->LoadHTML("<title>t</title>", "https://tidebox.test/");
  ASSERT_TRUE(Loaded(1));

  w->Eval("document.title = 'set by eval'");
  struct {
    const char* body;
    const char* want;
  } cases[] = {
      {"return document.title", "set by eval"},
      {"await new Promise(r => setTimeout(r, 1)); return 'a' + 1", "a1"},
      {"return 42", ""},
      {"throw new Error('boom')", "!Error: boom"},
      {"return Promise.reject(new TypeError('no'))", "!TypeError: no"},
  };
  // An error is the exception's description: its first line, then the stack.
  for (const auto& c : cases) {
    std::string got = Run(*w, c.body);
    EXPECT_EQ(got.substr(0, got.find('\n')), c.want) << c.body;
  }
  EXPECT_EQ(Run(*w, "return (").rfind("!SyntaxError", 0), 0u);
}

TEST_F(ChromiumTest, NavigationsAskFirstAndARefusedOneDoesNotLoad) {
  Site site;
  site.Put("/", "<a id=a href=\"/blocked\">x</a>");
  site.Put("/blocked", "<title>blocked</title>");
  site.Put("/next", "<title>next</title>");
  handler->allow = [](const platform::Navigation& nav) { return nav.URL.find("blocked") == std::string::npos; };
  auto w = Open();
  ASSERT_TRUE(w);
  w->LoadURL(site.URL("/"));
  ASSERT_TRUE(Loaded(1));

  // A link the page follows by itself, refused: nothing starts.
  handler->calls.clear();
  w->Eval("document.getElementById('a').click()");
  ASSERT_TRUE(Until([&] { return !handler->calls.empty(); }));
  EXPECT_EQ(handler->navigations.back().URL, site.URL("/blocked"));
  EXPECT_FALSE(handler->navigations.back().Unasked);
  EXPECT_TRUE(handler->navigations.back().UserInitiated);

  // The next one the page starts is allowed; the refused one left no trace.
  w->Eval("location.href = '/next'");
  ASSERT_TRUE(Loaded(2));
  EXPECT_EQ(handler->calls, (std::vector<std::string>{"WillNavigate", "WillNavigate", "NavigationStarted",
                                                      "NavigationCommitted", "LoadFinished"}));
  EXPECT_EQ(w->URL(), site.URL("/next"));
  EXPECT_EQ(Run(*w, "return document.title"), "next");

  w->Reload(false);
  ASSERT_TRUE(Loaded(3));
  EXPECT_TRUE(handler->navigations.back().Reload);
  EXPECT_TRUE(handler->navigations.back().Unasked);

  // Nobody listens there: the load fails, and the browser's error page is
  // neither a commit nor a finished load.
  handler->calls.clear();
  w->LoadURL("http://127.0.0.1:1/");
  ASSERT_TRUE(Until([&] { return !handler->calls.empty() && handler->calls.back() == "LoadFailed"; }));
  w->LoadURL(site.URL("/next"));
  ASSERT_TRUE(Loaded(4));
  EXPECT_EQ(handler->calls, (std::vector<std::string>{"WillNavigate", "NavigationStarted", "LoadFailed", "WillNavigate",
                                                      "NavigationStarted", "NavigationCommitted", "LoadFinished"}));
}

TEST_F(ChromiumTest, CustomSchemesAreAnsweredByTheHandlerAtTheirLocalNames) {
  platform::WindowOptions o;
  o.Schemes = {"app"};
  handler->on_scheme = [](std::shared_ptr<platform::SchemeRequest> r) {
    if (r->URL == "app://files/index.html") {
      r->Responder->Respond(200, {{"Content-Type", {"text/html"}}});
      r->Responder->Write("<script src=\"/x.js\"></script>");
    } else if (r->URL == "app://files/x.js") {
      r->Responder->Respond(200, {{"Content-Type", {"text/javascript"}}});
      r->Responder->Write("document.title = location.href;");
    } else {
      r->Responder->Fail(base::Error("no such file"));
      return;
    }
    r->Responder->Finish();
  };
  auto w = Open(o);
  ASSERT_TRUE(w);
  w->LoadURL("app://files/index.html");
  ASSERT_TRUE(Loaded(1));
  EXPECT_EQ(w->URL(), "app://files/index.html");
  EXPECT_EQ(handler->navigations.back().URL, "app://files/index.html");
  // The browser asks for the site's icon on its own, at a time of its own:
  // only the page's requests count here.
  std::vector<std::string> page_urls;
  for (const std::string& url : handler->scheme_urls) {
    if (url != "app://files/favicon.ico") page_urls.push_back(url);
  }
  EXPECT_EQ(page_urls, (std::vector<std::string>{"app://files/index.html", "app://files/x.js"}));
  EXPECT_EQ(Run(*w, "return document.title"), "http://files.app.localhost/index.html");
  EXPECT_EQ(Run(*w, "const r = await fetch('/gone'); return r.status + ' ' + (await r.text())"), "502 no such file");
}

TEST_F(ChromiumTest, ScreenshotOfThePageIsAPictureOfItsSize) {
  auto w = Open();
  ASSERT_TRUE(w);
  w->LoadHTML("<body style=\"margin:0;background:#1e90ff\"><h1>Tidebox</h1></body>", "https://tidebox.test/");
  ASSERT_TRUE(Loaded(1));
  std::optional<base::Result<platform::Bytes>> shot;
  w->CapturePage([&](base::Result<platform::Bytes> r) { shot = std::move(r); });
  ASSERT_TRUE(Until([&] { return shot.has_value(); }));
  ASSERT_TRUE(shot->ok()) << shot->error().Text();
  const platform::Bytes& png = shot->value();
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  // The header's width and height: the window's page, inside its 640 × 480.
  EXPECT_EQ(be32(16), 640u);
  EXPECT_GT(be32(20), 300u);
  EXPECT_LE(be32(20), 480u);
  std::filesystem::create_directories(TIDEBOX_SHOTS_DIR);
  std::ofstream(std::string(TIDEBOX_SHOTS_DIR) + "/chromium-double.png", std::ios::binary) << png;
}

TEST_F(ChromiumTest, ADropReachesThePageAndDroppedFilesAnswersItsPaths) {
  testing_support::TempDir dir;
  std::string song = dir.WriteFile("song.mp3", "ID3");
  std::string folder = dir.MakeDir("Album");
  auto w = Open();
  ASSERT_TRUE(w);
  w->LoadHTML(
      "<body style=\"margin:0;height:100vh\"><script>"
      "addEventListener('dragover', e => e.preventDefault());"
      "addEventListener('drop', e => { e.preventDefault();"
      "  const files = [...e.dataTransfer.files];"
      "  chrome.webview.postMessageWithAdditionalObjects('drop ' + e.clientX + ',' + e.clientY + ' ' +"
      "    files.map(f => f.name).join(','), files); });"
      "</script></body>",
      "https://tidebox.test/");
  ASSERT_TRUE(Loaded(1));
  std::optional<base::Status> dropped;
  w->Drop({song, folder}, 100, 120, [&](base::Status s) { dropped = s; });
  ASSERT_TRUE(Until([&] { return !handler->messages.empty(); }));
  EXPECT_EQ(handler->messages.back(), "drop 100,120 song.mp3,Album");
  EXPECT_EQ(w->DroppedFiles(), (std::vector<std::string>{song, folder}));
  EXPECT_TRUE(w->DroppedFiles().empty());
  ASSERT_TRUE(Until([&] { return dropped.has_value(); }));
  EXPECT_TRUE(dropped->ok());
}

TEST_F(ChromiumTest, NoBrowserToStartFailsTheWindow) {
  Options o;
  o.program = "/nonexistent/chromium";
  backend = New(o);
  auto made = backend->NewWindow(std::make_shared<platform::WindowOptions>(), handler);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().Text(), "no browser to start at /nonexistent/chromium (scripts/setup installs Debian's chromium)");
  EXPECT_TRUE(backend->windows.empty());
}

TEST_F(ChromiumTest, DestroyingTheWindowEndsTheBrowserAndFailsWhatWaits) {
  backend = New();  // a browser of its own, which its one window ends
  auto w = Open();
  ASSERT_TRUE(w);
  w->LoadHTML("<p>x</p>", "https://tidebox.test/");
  ASSERT_TRUE(Loaded(1));
  const auto pid = static_cast<pid_t>(w->ProcessID());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, 0), 0);

  std::optional<base::Result<std::string>> waiting;
  w->CallAsyncFunction("await new Promise(() => {})", [&](base::Result<std::string> r) { waiting = std::move(r); });
  w->Close();
  EXPECT_EQ(handler->calls.back(), "Closed");
  // Ended and reaped before Close returned.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  ASSERT_TRUE(Until([&] { return waiting.has_value(); }));
  ASSERT_FALSE(waiting->ok());
  EXPECT_EQ(waiting->error().Text(), "zemi: window has been destroyed");
  EXPECT_EQ(w->ProcessID(), 0);
}

// On a shared browser a backend's windows keep their storage to themselves,
// and closing them leaves the browser running for the next backend.
TEST_F(ChromiumTest, BackendsOnASharedBrowserKeepTheirStorageApart) {
  auto first = Open();
  ASSERT_TRUE(first);
  first->LoadHTML("<p>first</p>", "https://tidebox.test/");
  ASSERT_TRUE(Loaded(1));
  EXPECT_EQ(Run(*first, "localStorage.setItem('who', 'first'); return localStorage.getItem('who')"), "first");
  const auto pid = static_cast<pid_t>(first->ProcessID());
  first->Close();
  first.reset();
  EXPECT_EQ(::kill(pid, 0), 0);

  backend = OnSuiteBrowser();
  handler = std::make_shared<PageHandler>();
  auto second = Open();
  ASSERT_TRUE(second);
  second->LoadHTML("<p>second</p>", "https://tidebox.test/");
  ASSERT_TRUE(Loaded(1));
  EXPECT_EQ(Run(*second, "return String(localStorage.getItem('who'))"), "null");
  EXPECT_EQ(second->ProcessID(), pid);
}

// Two seconds of silence as 8 kHz mono 16-bit WAV.
std::string SilentWAV() {
  const std::uint32_t rate = 8000, data = rate * 2 * 2;
  std::string w;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) w.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  w += "RIFF", put(36 + data, 4), w += "WAVEfmt ", put(16, 4), put(1, 2), put(1, 2), put(rate, 4);
  put(rate * 2, 4), put(2, 2), put(16, 2), w += "data", put(data, 4);
  w.append(data, '\0');
  return w;
}

// Autoplay is a switch of the browser the first window starts: with it a
// page plays media without a gesture, and its time goes on.
TEST_F(ChromiumTest, AutoplayIsTheFirstWindowsSwitch) {
  Site site;
  site.Put("/", "<title>player</title>");
  site.Put("/quiet.wav", SilentWAV(), "audio/wav");
  for (bool autoplay : {true, false}) {
    SCOPED_TRACE(autoplay ? "autoplay" : "no autoplay");
    backend = New();
    handler = std::make_shared<PageHandler>();
    platform::WindowOptions o;
    o.Autoplay = autoplay;
    auto w = Open(o);
    ASSERT_TRUE(w);
    w->LoadURL(site.URL("/"));
    ASSERT_TRUE(Loaded(1));
    EXPECT_EQ(Run(*w, "const a = new Audio('/quiet.wav'); window.a = a;"
                      "try { await a.play(); } catch (e) { return e.name; }"
                      "await new Promise(r => a.addEventListener('timeupdate', () => a.currentTime > 0.2 && r()));"
                      "return 'played'"),
              autoplay ? "played" : "NotAllowedError");
  }
}

// The framework's page program, installed as the window's first user script,
// finds the transport, calls native code and gets its reply, and reports a
// drop whose paths the window then answers.
TEST_F(ChromiumTest, ThePageBridgeTalksThroughTheWindow) {
  testing_support::TempDir dir;
  std::string a = dir.MakeDir("Album A"), b = dir.MakeDir("Album B");
  const std::string secret = "ABCDEFGHIJKLMNOPQRSTUVWX23";
  platform::WindowOptions o;
  o.UserScripts = {{zemi::bridge::Script("win32", 1, std::string(zemi::bridge::kVersion), secret, "en", "ltr",
                                         std::nullopt),
                    false, false}};
  auto w = Open(o);
  ASSERT_TRUE(w);
  w->LoadHTML("<body style=\"margin:0;height:100vh\"><script>window.sum = zemi.call('Calc.Add', 1, 2);</script>",
              "https://tidebox.test/");
  ASSERT_TRUE(Loaded(1));

  // Every message is the secret, then JSON.
  auto find = [&](const std::string& kind) -> std::optional<Json> {
    for (const auto& m : handler->messages) {
      if (m.rfind(secret, 0) != 0) continue;
      auto j = base::json::Parse(m.substr(secret.size()));
      if (j && j->value("t", std::string()) == kind) return *j;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(Until([&] { return find("call") && find("dom-ready"); }));
  Json call = *find("call");
  EXPECT_EQ(call["m"], "Calc.Add");
  EXPECT_EQ(call["a"], Json::array({1, 2}));
  Json reply = {{"t", "reply"}, {"id", call["id"]}, {"k", call["k"]}, {"ok", true}, {"v", 3}};
  w->Eval("__zemi.receive(" + base::json::Encode(reply) + ")");
  EXPECT_EQ(Run(*w, "return String(await window.sum)"), "3");

  w->Drop({a, b}, 40, 30, nullptr);
  ASSERT_TRUE(Until([&] { return find("drop").has_value(); }));
  EXPECT_EQ(base::json::Encode(*find("drop")), R"({"t":"drop","x":40,"y":30})");
  EXPECT_EQ(w->DroppedFiles(), (std::vector<std::string>{a, b}));
}

// The application's locale reaches a real page's bridge: a system change to
// a right-to-left language is heard by the page, changes what its bridge
// reports, and the next document starts from it.
TEST_F(ChromiumTest, ALocaleChangeReachesThePagesBridge) {
  std::shared_ptr<zemi::process> p = zemi::replaceProcess([b = backend] { return b; });
  p->forceStopDelay = std::chrono::nanoseconds::zero();
  p->exitProcess = [](int) {};
  zemi::App().SetLanguages({"en", "ar"});
  std::vector<std::string> seen;
  const std::string shown = "return zemi.locale + '/' + zemi.dir";
  zemi::App().WhenReady([&] {
    const std::shared_ptr<zemi::Window> w = zemi::NewWindow({});
    int readies = 0;
    w->Page()->OnDOMReady([&] { ++readies; });
    w->Page()->LoadHTML(
        "<script>window.changed = new Promise(r => zemi.on('zemi:locale', e => r(e.locale + '/' + e.dir)));"
        "</script>",
        "https://tidebox.test/");
    auto page = std::dynamic_pointer_cast<ChromiumWindow>(w->native());
    if (page && Until([&] { return readies == 1; })) {
      seen.push_back(Run(*page, shown));
      backend->app->preferred_languages = {"ar-EG"};
      backend->handler()->LocaleChanged();
      seen.push_back(Run(*page, "return await window.changed"));
      seen.push_back(Run(*page, shown));
      w->Page()->Reload();
      if (Until([&] { return readies == 2; })) seen.push_back(Run(*page, shown));
    }
    zemi::App().Quit();
  });
  ASSERT_TRUE(zemi::App().Run().ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"en/ltr", "ar/rtl", "ar/rtl", "ar/rtl"}));
  zemi::replaceProcess(nullptr);  // the backend goes with this test
}

}  // namespace
}  // namespace testing::chromium
