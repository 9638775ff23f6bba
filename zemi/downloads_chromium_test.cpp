// Printing, capture and downloads of real pages: the framework runs on the
// Chromium double, so the browser prints, captures and downloads for real.
#include "base/fs/fs.h"
#include "base/httpserver/httpserver.h"
#include "base/task/task.h"
#include "testing/chromium/chromium.h"
#include "testing/support/temp_dir.h"
#include "zemi/app.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace zemi {
namespace {

constexpr auto kWait = std::chrono::seconds(60);

// A loopback site: the library page with a download link, and the file.
class Site {
 public:
  Site() {
    EXPECT_TRUE(server_.Listen("127.0.0.1", 0).ok());
    base::task::Go([this] {
      (void)server_.Serve([](const base::httpserver::Request& req, base::httpserver::Response& res) {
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
      });
      served_.Set();
    });
  }
  ~Site() {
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

class PageChromiumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = ::testing::chromium::New();
    p = replaceProcess([b = backend] { return b; });
    p->forceStopDelay = std::chrono::nanoseconds::zero();
    App().setPath("downloads", dir.Join("Downloads"));
  }
  void TearDown() override {
    for (const auto& v : backend->Violations()) ADD_FAILURE() << "fake backend: " << v;
    p.reset();
  }
  // Runs `body` once the application is ready with a window showing `url`,
  // its DOM ready, then quits.
  void withPage(const std::string& url, const std::function<void(const std::shared_ptr<Window>&)>& body) {
    App().WhenReady([&] {
      WindowOptions o;
      o.Width = 640;
      o.Height = 480;
      const std::shared_ptr<Window> w = NewWindow(o);
      bool ready = false;
      Remover remove = w->Page()->OnDOMReady([&] { ready = true; });
      EXPECT_TRUE(w->Page()->LoadURL(url).ok());
      if (until([&] { return ready; })) {
        body(w);
      } else {
        ADD_FAILURE() << "the page never became ready";
      }
      App().Quit();
    });
    ASSERT_TRUE(App().Run().ok());
  }
  bool until(const std::function<bool()>& done) { return backend->PumpUntil(done, kWait); }

  testing_support::TempDir dir;
  Site site;
  std::shared_ptr<::testing::fakebackend::FakeBackend> backend;
  std::shared_ptr<process> p;
};

TEST_F(PageChromiumTest, PrintsAPDFAndCapturesAPNG) {
  withPage(site.URL("/"), [&](const std::shared_ptr<Window>& w) {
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
  withPage(site.URL("/"), [&](const std::shared_ptr<Window>& w) {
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
