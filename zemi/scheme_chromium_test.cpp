// Custom schemes read by real pages: the framework runs on the Chromium
// double, whose web view routes the scheme's loopback names to the window's
// handler, so the browser itself enforces who may read an answer.
#include "base/httpserver/httpserver.h"
#include "base/task/task.h"
#include "testing/chromium/chromium.h"
#include "zemi/process.h"
#include "zemi/schemes.h"
#include "zemi/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace zemi {
namespace {

constexpr auto kWait = std::chrono::seconds(60);

// A page of another origin, on loopback.
class site {
 public:
  site() {
    EXPECT_TRUE(server_.Listen("127.0.0.1", 0).ok());
    base::task::Go([this] {
      (void)server_.Serve([](const base::httpserver::Request&, base::httpserver::Response& res) {
        res.headers.Set("Content-Type", "text/html; charset=utf-8");
        res.SetBody("<!doctype html><title>elsewhere</title><p>another origin</p>");
      });
      served_.Set();
    });
  }
  ~site() {
    server_.Close();
    served_.Wait();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/"; }

 private:
  base::httpserver::Server server_;
  base::task::Event served_;
};

class SchemeChromiumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = ::testing::chromium::New();
    p = replaceProcess([b = backend] { return b; });
    p->forceStopDelay = std::chrono::nanoseconds::zero();
    App();
  }
  void TearDown() override {
    protocolModule().handle("shelf", {});
    for (const auto& v : backend->Violations()) ADD_FAILURE() << "fake backend: " << v;
    p.reset();
  }
  // A window showing the address, its DOM ready; none when it never was.
  std::shared_ptr<Window> open(const std::string& url, WindowOptions o = {}) {
    o.Width = 640;
    o.Height = 480;
    const std::shared_ptr<Window> w = NewWindow(o);
    bool ready = false;
    Remover remove = w->Page()->OnDOMReady([&] { ready = true; });
    EXPECT_TRUE(w->Page()->LoadURL(url).ok());
    if (!backend->PumpUntil([&] { return ready; }, kWait)) return nullptr;
    return w;
  }
  // The string a script in the page evaluates to.
  std::string inPage(const std::shared_ptr<Window>& w, const std::string& script) {
    base::Result<std::optional<Value>> got = w->Page()->Eval(script);
    if (!got.ok()) return "!" + got.error().Text();
    return *got && (*got)->is_string() ? (*got)->get<std::string>() : "(not a string)";
  }

  std::shared_ptr<::testing::fakebackend::FakeBackend> backend;
  std::shared_ptr<process> p;
};

TEST_F(SchemeChromiumTest, OnlyPagesTheWindowTrustsReadTheSchemeFromAnotherOrigin) {
  std::atomic<int> served{0};
  protocolModule().handle("shelf", [&](ResponseWriter& w, const HTTPRequest& r) {
    ++served;
    w.Header().Set("X-Shelf", "7");
    w.Write("from the shelf " + r.RequestURI);
  });
  const site elsewhere;
  const std::string fetch =
      "try {"
      "  const r = await fetch('http://files.shelf.localhost/greeting?x=1');"
      "  return r.status + ' ' + r.headers.get('content-type') + ' ' + r.headers.get('x-shelf') + ' ' +"
      "         (await r.text());"
      "} catch (e) { return 'refused: ' + e.name; }";
  App().WhenReady([&] {
    // Outside production a loopback page is trusted.
    if (const std::shared_ptr<Window> trusted = open(elsewhere.URL())) {
      EXPECT_EQ(inPage(trusted, fetch), "200 text/plain; charset=utf-8 7 from the shelf /greeting?x=1");
    } else {
      ADD_FAILURE() << "the trusted page never became ready";
    }
    WindowOptions o;
    o.Page.Untrusted = true;
    if (const std::shared_ptr<Window> untrusted = open(elsewhere.URL(), o)) {
      EXPECT_EQ(inPage(untrusted, fetch), "refused: TypeError");
    } else {
      ADD_FAILURE() << "the untrusted page never became ready";
    }
    App().Quit();
  });
  ASSERT_TRUE(App().Run().ok());
  EXPECT_EQ(served, 2);  // the browser, not the handler, kept the answer from the untrusted page
}

}  // namespace
}  // namespace zemi
