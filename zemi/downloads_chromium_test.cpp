// Printing, capture and downloads of real pages: the framework runs on the
// Chromium double, so the browser prints, captures and downloads for real.
#include "base/fs/fs.h"
#include "testing/support/temp_dir.h"
#include "zemi/app.h"
#include "zemi/chromium_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zemi {
namespace {

// Holds the answers to the two reports of one name until both were asked
// for, so that their downloads run at the same time.
class reportGate {
 public:
  // Blocks until two callers have arrived. The count is not reset, so later callers pass straight
  // through. If the second request does not come, the wait ends after 20 seconds and the first is
  // answered anyway, so a broken test fails instead of hanging.
  void arrive() {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= 2; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
};

// The library page with download links, and the files.
void library(const base::httpserver::Request& req, base::httpserver::Response& res, reportGate& reports) {
  if (req.path == "/") {
    res.headers.Set("Content-Type", "text/html; charset=utf-8");
    res.SetBody(
        "<body><a id=\"get\" href=\"/files/7\">Summer mix</a>"
        "<a id=\"q1\" href=\"/reports/q1\" download>Q1</a><a id=\"q2\" href=\"/reports/q2\" download>Q2</a>"
        "</body>");
  } else if (req.path == "/files/7") {
    res.headers.Set("Content-Type", "audio/x-mpegurl");
    res.headers.Set("Content-Disposition", "attachment; filename=\"summer.m3u\"");
    res.SetBody("#EXTM3U\n/music/a.flac\n");
  } else if (req.path.starts_with("/reports/")) {
    // Waits before any part of the answer is set, so neither download can end before the other was
    // asked for.
    reports.arrive();
    res.headers.Set("Content-Type", "application/pdf");
    // Both reports carry the same filename, which makes the two downloads compete for one path.
    res.headers.Set("Content-Disposition", "attachment; filename=\"report.pdf\"");
    // "/reports/" has nine characters, so "/reports/q1" gives the body "%PDF-1.4 report q1\n", and
    // the bytes tell which report a file holds.
    res.SetBody("%PDF-1.4 report " + req.path.substr(9) + "\n");
  } else {
    base::httpserver::Error(res, "404 page not found", 404);
  }
}

class PageChromiumTest : public ChromiumPageTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, then default downloads are pointed into the temporary folder.
    ChromiumPageTest::SetUp();
    App().setPath("downloads", dir.Join("Downloads"));
  }
  // Runs `body` with a window showing the site's address, its DOM ready, then quits.
  void withSitePage(const std::string& path, const std::function<void(const std::shared_ptr<Window>&)>& body) {
    // A failed load is recorded as a test failure but does not stop the set-up by itself.
    withPage([&](zemi::Page& page) { EXPECT_TRUE(page.LoadURL(site.URL(path)).ok()); }, body);
  }

  testing_support::TempDir dir;
  reportGate reports;  // before the site, which ends first
  loopbackSite site{[this](const base::httpserver::Request& req, base::httpserver::Response& res) {
    library(req, res, reports);
  }};
};

TEST_F(PageChromiumTest, PrintsAPDFAndCapturesAPNG) {
  withSitePage("/", [&](const std::shared_ptr<Window>& w) {
    // A zero page size asks for the default paper. The last flag turns the backgrounds on, the
    // second leaves the page upright.
    base::Result<platform::Bytes> pdf = w->Page()->PrintToPDF({{0, 0}, false, std::nullopt, true});
    ASSERT_TRUE(pdf.ok()) << pdf.error().Text();
    EXPECT_TRUE(pdf->starts_with("%PDF-"));
    base::Result<platform::Bytes> png = w->CapturePage();
    ASSERT_TRUE(png.ok()) << png.error().Text();
    // Compares just the eight signature bytes of a PNG; the pixels are not checked.
    EXPECT_TRUE(png->starts_with(std::string("\x89PNG\r\n\x1a\n", 8)));
  });
}

TEST_F(PageChromiumTest, ADownloadGoesWhereTheListenerSaidAndIsReported) {
  const std::string chosen = dir.Join("chosen.m3u");
  withSitePage("/", [&](const std::shared_ptr<Window>& w) {
    std::optional<DownloadEvent> asked;
    std::optional<Download> done;
    Remover will = w->Page()->OnWillDownload([&](DownloadEvent& e) {
      // The copy is taken before Path changes, so `asked` keeps the default path that was offered.
      asked = e;
      e.Path = chosen;
    });
    Remover ended = w->Page()->OnDownloadDone([&](const Download& d) { done = d; });
    ASSERT_TRUE(w->Page()->Eval("document.getElementById('get').click()").ok());
    // The click only starts the download, so its end has to be waited for.
    ASSERT_TRUE(until([&] { return done.has_value(); }));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->URL, site.URL("/files/7"));
    EXPECT_EQ(asked->SuggestedName, "summer.m3u");
    EXPECT_EQ(asked->Path, dir.Join("Downloads/summer.m3u"));
    EXPECT_EQ(done->URL, site.URL("/files/7"));
    EXPECT_EQ(done->Path, chosen);
    // The streamed text is evaluated only when the check fails, so an empty Err is not
    // dereferenced.
    EXPECT_FALSE(done->Err) << done->Err->Text();
    EXPECT_EQ(base::fs::ReadFile(chosen).value_or("<none>"), "#EXTM3U\n/music/a.flac\n");
    // The default name was not used, so no placeholder may stay behind under it.
    EXPECT_FALSE(base::fs::Exists(dir.Join("Downloads/summer.m3u")));
  });
}

TEST_F(PageChromiumTest, TwoDownloadsOfOneNameAtOnceKeepBothFilesWhole) {
  withSitePage("/", [&](const std::shared_ptr<Window>& w) {
    std::vector<Download> done;
    Remover ended = w->Page()->OnDownloadDone([&](const Download& d) { done.push_back(d); });
    // One script clicks both links. Waiting for the first download before clicking the second
    // would leave the first stuck in the gate.
    ASSERT_TRUE(w->Page()->Eval("document.getElementById('q1').click(); document.getElementById('q2').click()").ok());
    ASSERT_TRUE(until([&] { return done.size() == 2; }));
    std::map<std::string, std::string> bytesAt;
    for (const Download& d : done) {
      EXPECT_FALSE(d.Err) << d.Err->Text();
      // The downloads may end in either order, so the quarter comes from the address:
      // ".../reports/q2" gives "q2".
      const std::string quarter = d.URL.substr(d.URL.rfind('/') + 1);
      bytesAt[d.Path] = base::fs::ReadFile(d.Path).value_or("<none>");
      EXPECT_EQ(bytesAt[d.Path], "%PDF-1.4 report " + quarter + "\n") << d.URL;
    }
    // The map is keyed by path, so two entries prove that the downloads did not share a file.
    // Which of them got the number is left open.
    EXPECT_EQ(bytesAt.size(), 2u);
    EXPECT_TRUE(bytesAt.count(dir.Join("Downloads/report.pdf")));
    EXPECT_TRUE(bytesAt.count(dir.Join("Downloads/report (2).pdf")));
  });
}

}  // namespace
}  // namespace zemi
