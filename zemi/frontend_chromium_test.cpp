// The application's own front end in a real page: the window loads
// zemi://localhost/ from the folder a developer names, and the page's own
// requests get its files, its routes and the file server's answers.
#include "testing/support/temp_dir.h"
#include "zemi/app_fixture.h"
#include "zemi/chromium_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zemi {
namespace {

class FrontendChromiumTest : public ChromiumPageTest {
 protected:
  FrontendChromiumTest() {
    dir.WriteFile("dist/index.html", "<!doctype html><title>Tide library</title><div id=app>albums</div>");
    dir.WriteFile("dist/app.js", "console.log('tide');");
    dir.WriteFile("secret.txt", "secret");
  }

  testing_support::TempDir dir;
  ScopedEnv production{"ZEMI_ENV", std::nullopt};
  ScopedEnv dist{"ZEMI_FRONTEND_DIST", dir.Join("dist")};
};

// The status and body of a fetch from the page, with optional headers.
std::string fetched(const std::string& path, const std::string& headers = "{}") {
  return "const r = await fetch('" + path + "', {headers: " + headers +
         "});"
         "return r.status + ' ' + (await r.text());";
}

TEST_F(FrontendChromiumTest, APageLoadsTheFrontEndAndItsRequestsGetFilesAndRoutes) {
  App().WhenReady([&] {
    const std::shared_ptr<Window> w = openURL("zemi://localhost/");
    if (!w) {
      ADD_FAILURE() << "the front end never became ready";
      return App().Quit();
    }
    EXPECT_EQ(inPage(w, "document.title + ' ' + document.getElementById('app').textContent"),
              "Tide library albums");
    const std::string index = "<!doctype html><title>Tide library</title><div id=app>albums</div>";
    EXPECT_EQ(inPage(w, fetched("/library/albums")), "200 " + index);
    EXPECT_EQ(inPage(w, fetched("/app.js")), "200 console.log('tide');");
    EXPECT_EQ(inPage(w, fetched("/x.js")), "404 404 page not found\n");
    EXPECT_EQ(inPage(w, fetched("/app.js", "{Range: 'bytes=8-11'}")), "206 log(");
    const std::string revalidate =
        "const first = await fetch('/app.js', {cache: 'no-store'});"
        "const again = await fetch('/app.js', {headers: {'If-Modified-Since': "
        "first.headers.get('last-modified')}});"
        "return again.status + ' ' + (await again.text()).length;";
    EXPECT_EQ(inPage(w, revalidate), "304 0");
    for (const std::string path :
         {"/..%5csecret.txt", "/%2e%2e/secret.txt", "/%5c", "/CON", "/con.txt", "/app.js::$DATA", "/C:%5c"}) {
      EXPECT_EQ(inPage(w, fetched(path)), "404 404 page not found\n") << path;
    }
    App().Quit();
  });
  ASSERT_TRUE(App().Run().ok());
}

}  // namespace
}  // namespace zemi
