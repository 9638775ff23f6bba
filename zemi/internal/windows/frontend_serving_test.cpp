// The application's front-end files served to a real window's web view
// over the stand-in runtime: the framework on this backend, its built-in
// scheme's file server judging each address as the page wrote it.
#include "testing/support/temp_dir.h"
#include "zemi/app_fixture.h"
#include "zemi/internal/windows/webview_fixture.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <gtest/gtest.h>

namespace zemi::windows::webviewtest {
namespace {

class FrontEndOverTheBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime().reset();
    dir.WriteFile("dist/index.html", "<!doctype html><title>Tide library</title>");
    dir.WriteFile("dist/a.txt", "album");
    dir.WriteFile("secret.txt", "secret");
    p = replaceProcess([] { return std::make_shared<Backend>(); });
    p->forceStopDelay = std::chrono::nanoseconds::zero();
    App();
  }
  void TearDown() override { p.reset(); }

  testing_support::TempDir dir;
  ScopedEnv production{"ZEMI_ENV", std::nullopt};
  ScopedEnv dist{"ZEMI_FRONTEND_DIST", dir.Join("dist")};
  std::shared_ptr<process> p;
};

TEST_F(FrontEndOverTheBackend, AddressesReachTheFileServerAsWrittenAndWhatItRefusesIs404) {
  App().WhenReady([&] {
    // Hidden: a shown window would take the one foreground and cursor of
    // the desktop from the tests that run beside this one.
    WindowOptions hidden;
    hidden.Hidden = true;
    const std::shared_ptr<Window> w = NewWindow(hidden);
    auto native = std::dynamic_pointer_cast<window>(w->native());
    ASSERT_TRUE(native);
    ASSERT_TRUE(pumpUntil([&] { return native->ready || native->webViewErr; }));
    ASSERT_TRUE(native->ready);
    const int view = runtime().views() - 1;
    struct Case {
      const char* path;
      const char* status;
      const char* content;
    } const cases[] = {
        {"/a.txt", "200", "album"},
        {"/..%5csecret.txt", "404", "404 page not found\n"},
        {"/C:", "404", "404 page not found\n"},
        {"/C:%5csecret.txt", "404", "404 page not found\n"},
        {"/a.txt::$DATA", "404", "404 page not found\n"},
        {"/CON", "404", "404 page not found\n"},
    };
    for (const Case& c : cases) {
      const int id =
          runtime().fire(view, "WebResourceRequested",
                         std::string("Request.Uri=http://zemi.localhost") + c.path + "\nResourceContext=3");
      ASSERT_TRUE(pumpUntil([&] { return runtime().eventResult(id).count("Response.StatusCode") > 0; }))
          << c.path;
      auto got = runtime().eventResult(id);
      EXPECT_EQ(got["Response.StatusCode"], c.status) << c.path;
      EXPECT_EQ(got["Response.Content"], c.content) << c.path;
      EXPECT_EQ(got["Deferral"], "completed") << c.path;
    }
    w->Close();
    App().Quit();
  });
  ASSERT_TRUE(App().Run().ok());
}

}  // namespace
}  // namespace zemi::windows::webviewtest
