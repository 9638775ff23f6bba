// Downloads of a real window's page over the stand-in runtime: the framework
// on this backend names each file, the runtime (or, for the program's own
// scheme, the scheme's handler) writes it.
#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "testing/support/temp_dir.h"
#include "zemi/app.h"
#include "zemi/app_fixture.h"
#include "zemi/internal/windows/webview_fixture.h"
#include "zemi/process.h"
#include "zemi/schemes.h"
#include "zemi/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace zemi::windows::webviewtest {
namespace {

class DownloadsOverTheBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime().reset();
    p = replaceProcess([] { return std::make_shared<Backend>(); });
    p->forceStopDelay = std::chrono::nanoseconds::zero();
    App().setPath("downloads", dir.Join("Downloads"));
  }
  void TearDown() override {
    protocolModule().handle("tbx", {});
    p.reset();
  }

  // Runs `body` with a window whose web view is ready and its view's number,
  // collecting the downloads it reports, then quits.
  void withWindow(const std::function<void(int view)>& body) {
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
      Remover ended = w->Page()->OnDownloadDone([&](const Download& d) { done.push_back(d); });
      body(runtime().views() - 1);
      w->Close();
      App().Quit();
    });
    ASSERT_TRUE(App().Run().ok());
  }
  // Each reported download's path and the bytes found there.
  std::map<std::string, std::string> saved() const {
    std::map<std::string, std::string> out;
    for (const Download& d : done) {
      EXPECT_FALSE(d.Err) << d.URL << ": " << d.Err->Text();
      out[d.Path] = base::fs::ReadFile(d.Path).value_or("<none>");
    }
    return out;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const base::fs::DirEntry& e : base::fs::ReadDir(dir.Join("Downloads")).value_or({})) out.push_back(e.name);
    return out;
  }
  std::string inFolder(const std::string& name) const { return base::filepath::Join({dir.Join("Downloads"), name}); }

  testing_support::TempDir dir;
  std::shared_ptr<process> p;
  std::vector<Download> done;
};

TEST_F(DownloadsOverTheBackend, TwoPageDownloadsOfOneNameStartedTogetherKeepBothFiles) {
  withWindow([&](int view) {
    for (const char* quarter : {"q1", "q2"}) {
      runtime().fire(view, "DownloadStarting",
                     std::string("DownloadOperation.Uri=http://127.0.0.1:8080/reports/") + quarter +
                         "\nResultFilePath=" + pageStandin::escape("C:\\users\\me\\Downloads\\report.pdf"));
    }
    // The later one ends first.
    runtime().fire(view, "DownloadStateChanged", "Download=1\nState=2\nBody=second report");
    runtime().fire(view, "DownloadStateChanged", "Download=0\nState=2\nBody=first report");
  });
  ASSERT_EQ(done.size(), 2u);
  EXPECT_THAT(saved(), ::testing::ElementsAre(::testing::Pair(inFolder("report (2).pdf"), "second report"),
                                              ::testing::Pair(inFolder("report.pdf"), "first report")));
  EXPECT_THAT(files(), ::testing::ElementsAre("report (2).pdf", "report.pdf"));
}

TEST_F(DownloadsOverTheBackend, TwoSchemeDownloadsOfOneNameStartedTogetherKeepBothFiles) {
  // Each handler writes only once both downloads have their file.
  std::mutex mu;
  std::condition_variable cv;
  int begun = 0;
  protocolModule().handle("tbx", [&](ResponseWriter& rw, const HTTPRequest& r) {
    rw.WriteHeader(200);
    {
      std::unique_lock lock(mu);
      ++begun;
      cv.notify_all();
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return begun == 2; }));
    }
    (void)rw.Write(r.URL);
  });
  withWindow([&](int view) {
    for (const char* quarter : {"q1", "q2"}) {
      runtime().fire(view, "DownloadStarting",
                     std::string("DownloadOperation.Uri=http://library.tbx.localhost/") + quarter + "/report.pdf");
    }
    EXPECT_TRUE(pumpUntil([&] { return done.size() == 2; }));
  });
  ASSERT_EQ(done.size(), 2u);
  std::map<std::string, std::string> bytes = saved();
  ASSERT_EQ(bytes.size(), 2u);
  for (const Download& d : done) EXPECT_EQ(bytes[d.Path], d.URL);
  EXPECT_THAT(files(), ::testing::ElementsAre("report (2).pdf", "report.pdf"));
}

}  // namespace
}  // namespace zemi::windows::webviewtest
