#pragma once
// Tests of the framework on real pages: the application runs on the
// Chromium double, each window's page in the browser, and the test's thread
// is the UI thread. A loopback site serves pages of an origin of the test's
// own.

#include "base/httpserver/httpserver.h"
#include "base/task/task.h"
#include "testing/chromium/chromium.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zemi {

// Pages served on 127.0.0.1 by the handler, until the site goes.
class loopbackSite {
 public:
  explicit loopbackSite(base::httpserver::Handler handler) {
    EXPECT_TRUE(server_.Listen("127.0.0.1", 0).ok());
    base::task::Go([this, handler = std::move(handler)] {
      (void)server_.Serve(handler);
      served_.Set();
    });
  }
  ~loopbackSite() {
    server_.Close();
    served_.Wait();
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + path;
  }

 private:
  base::httpserver::Server server_;
  base::task::Event served_;
};

class ChromiumPageTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::seconds kWait{60};

  void SetUp() override {
    backend = ::testing::chromium::New();
    p = replaceProcess([b = backend] { return b; });
    p->forceStopDelay = std::chrono::nanoseconds::zero();
    App();
  }
  void TearDown() override {
    for (const auto& v : backend->Violations()) ADD_FAILURE() << "fake backend: " << v;
    p.reset();
  }

  // A 640 × 480 window whose page `load` starts, once its DOM is ready;
  // none when it never became ready. UI thread, once the application is.
  std::shared_ptr<Window> open(const std::function<void(zemi::Page&)>& load, WindowOptions o = {}) {
    o.Width = 640;
    o.Height = 480;
    const std::shared_ptr<Window> w = NewWindow(o);
    bool ready = false;
    Remover remove = w->Page()->OnDOMReady([&] { ready = true; });
    load(*w->Page());
    if (!until([&] { return ready; })) return nullptr;
    return w;
  }
  std::shared_ptr<Window> openURL(const std::string& url, WindowOptions o = {}) {
    return open([&](zemi::Page& page) { EXPECT_TRUE(page.LoadURL(url).ok()) << url; }, std::move(o));
  }
  // Runs the application, `body` with a window that `load` filled once it
  // is ready, then quits.
  void withPage(const std::function<void(zemi::Page&)>& load,
                const std::function<void(const std::shared_ptr<Window>&)>& body) {
    App().WhenReady([&] {
      if (const std::shared_ptr<Window> w = open(load)) {
        body(w);
      } else {
        ADD_FAILURE() << "the page never became ready";
      }
      App().Quit();
    });
    ASSERT_TRUE(App().Run().ok());
  }

  bool until(const std::function<bool()>& done) { return backend->PumpUntil(done, kWait); }
  // The string a script in the page evaluates to.
  std::string inPage(const std::shared_ptr<Window>& w, const std::string& script) {
    base::Result<std::optional<Value>> got = w->Page()->Eval(script);
    if (!got.ok()) return "!" + got.error().Text();
    return *got && (*got)->is_string() ? (*got)->get<std::string>() : "(not a string)";
  }
  ::testing::chromium::ChromiumWindow& chromiumOf(const std::shared_ptr<Window>& w) {
    return *std::dynamic_pointer_cast<::testing::chromium::ChromiumWindow>(w->native());
  }

  std::shared_ptr<::testing::fakebackend::FakeBackend> backend;
  std::shared_ptr<process> p;
};

}  // namespace zemi
