// Custom schemes read by real pages: the framework runs on the Chromium
// double, whose web view routes the scheme's loopback names to the window's
// handler, so the browser itself enforces who may read an answer.
#include "zemi/chromium_fixture.h"
#include "zemi/schemes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace zemi {
namespace {

// A page of another origin.
void elsewherePage(const base::httpserver::Request&, base::httpserver::Response& res) {
  res.headers.Set("Content-Type", "text/html; charset=utf-8");
  res.SetBody("<!doctype html><title>elsewhere</title><p>another origin</p>");
}

class SchemeChromiumTest : public ChromiumPageTest {
 protected:
  void TearDown() override {
    protocolModule().handle("shelf", {});
    ChromiumPageTest::TearDown();
  }
};

TEST_F(SchemeChromiumTest, OnlyPagesTheWindowTrustsReadTheSchemeFromAnotherOrigin) {
  std::atomic<int> served{0};
  protocolModule().handle("shelf", [&](ResponseWriter& w, const HTTPRequest& r) {
    ++served;
    w.Header().Set("X-Shelf", "7");
    w.Write("from the shelf " + r.RequestURI);
  });
  const loopbackSite elsewhere{elsewherePage};
  const std::string fetch =
      "try {"
      "  const r = await fetch('http://files.shelf.localhost/greeting?x=1');"
      "  return r.status + ' ' + r.headers.get('content-type') + ' ' + r.headers.get('x-shelf') + ' ' +"
      "         (await r.text());"
      "} catch (e) { return 'refused: ' + e.name; }";
  App().WhenReady([&] {
    // Outside production a loopback page is trusted.
    if (const std::shared_ptr<Window> trusted = openURL(elsewhere.URL("/"))) {
      EXPECT_EQ(inPage(trusted, fetch), "200 text/plain; charset=utf-8 7 from the shelf /greeting?x=1");
    } else {
      ADD_FAILURE() << "the trusted page never became ready";
    }
    WindowOptions o;
    o.Page.Untrusted = true;
    if (const std::shared_ptr<Window> untrusted = openURL(elsewhere.URL("/"), o)) {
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
