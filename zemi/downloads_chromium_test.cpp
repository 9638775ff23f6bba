// Printing, capture and downloads of real pages: the framework runs on the
// Chromium double, so the browser prints, captures and downloads for real.
#include "base/fs/fs.h"
#include "testing/support/temp_dir.h"
#include "zemi/app.h"
#include "zemi/chromium_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zemi {
namespace {

// The library page with a download link, and the file.
void library(const base::httpserver::Request& req, base::httpserver::Response& res) {
  if (req.path == "/") {
    res.headers.Set("Content-Type", "text/html; charset=utf-8");
    res.SetBody("<body><a id=\"get\" href=\"/files/7\">Summer mix</a></body>");
  } else if (req.path == "/files/7") {
    res.headers.Set("Content-Type", "audio/x-mpegurl");
    res.headers.Set("Content-Disposition", "attachment; filename=\"summer.m3u\"");
    res.SetBody("#EXTM3U\n/music/a.flac\n");
  } else {
    base::httpserver::Error(res, "404 page not found", 404);
  }
}

class PageChromiumTest : public ChromiumPageTest {
 protected:
  void SetUp() override {
    ChromiumPageTest::SetUp();
    App().setPath("downloads", dir.Join("Downloads"));
  }
  // Runs `body` with a window showing the site's address, its DOM ready, then quits.
  void withSitePage(const std::string& path, const std::function<void(const std::shared_ptr<Window>&)>& body) {
    withPage([&](zemi::Page& page) { EXPECT_TRUE(page.LoadURL(site.URL(path)).ok()); }, body);
  }

  testing_support::TempDir dir;
  loopbackSite site{library};
};

TEST_F(PageChromiumTest, PrintsAPDFAndCapturesAPNG) {
  withSitePage("/", [&](const std::shared_ptr<Window>& w) {
    base::Result<platform::Bytes> pdf = w->Page()->PrintToPDF({{0, 0}, false, std::nullopt, true});
    ASSERT_TRUE(pdf.ok()) << pdf.error().Text();
    EXPECT_TRUE(pdf->starts_with("%PDF-"));
    base::Result<platform::Bytes> png = w->CapturePage();
    ASSERT_TRUE(png.ok()) << png.error().Text();
    EXPECT_TRUE(png->starts_with(std::string("\x89PNG\r\n\x1a\n", 8)));
  });
}

TEST_F(PageChromiumTest, ADownloadGoesWhereTheListenerSaidAndIsReported) {
  const std::string chosen = dir.Join("chosen.m3u");
  withSitePage("/", [&](const std::shared_ptr<Window>& w) {
    std::optional<DownloadEvent> asked;
    std::optional<Download> done;
    Remover will = w->Page()->OnWillDownload([&](DownloadEvent& e) {
      asked = e;
      e.Path = chosen;
    });
    Remover ended = w->Page()->OnDownloadDone([&](const Download& d) { done = d; });
    ASSERT_TRUE(w->Page()->Eval("document.getElementById('get').click()").ok());
    ASSERT_TRUE(until([&] { return done.has_value(); }));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->URL, site.URL("/files/7"));
    EXPECT_EQ(asked->SuggestedName, "summer.m3u");
    EXPECT_EQ(asked->Path, dir.Join("Downloads/summer.m3u"));
    EXPECT_EQ(done->URL, site.URL("/files/7"));
    EXPECT_EQ(done->Path, chosen);
    EXPECT_FALSE(done->Err) << done->Err->Text();
    EXPECT_EQ(base::fs::ReadFile(chosen).value_or("<none>"), "#EXTM3U\n/music/a.flac\n");
    EXPECT_FALSE(base::fs::Exists(dir.Join("Downloads/summer.m3u")));
  });
}

}  // namespace
}  // namespace zemi
