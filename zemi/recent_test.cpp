/*
 * Checks the recent-document list of the application against a JSON file in a temporary folder,
 * and where a chosen document is sent. The fixture points the configuration variable at that
 * folder, so a test can plant a list before the first read and compare the stored text afterwards.
 * Clearing also reaches the system's own list through the fake backend and needs the running
 * application, so those tests work inside started().
 */
#include "zemi/recent.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/json/json.h"
#include "base/task/task.h"
#include "testing/support/temp_dir.h"
#include "zemi/app_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace zemi {
namespace {

namespace fp = base::filepath;
namespace fs = base::fs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::TempDir;

#ifdef _WIN32
constexpr const char* kConfigHomeVariable = "APPDATA";
#else
constexpr const char* kConfigHomeVariable = "XDG_CONFIG_HOME";
#endif

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  // An unreadable folder counts as an empty one, which still fails a test that expects a name in
  // it.
  for (const fs::DirEntry& entry : fs::ReadDir(folder).value_or({})) names.push_back(entry.name);
  return names;
}

class RecentTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    App().SetName("Tide");
  }
  // A new application, its recent list not read yet.
  void freshApp() {
    // The temporary folder and the environment variable are members, so they survive this and the
    // new application reads the same file.
    TearDown();
    SetUp();
  }
  std::string file() const { return dir.Join("config/Tide/recent-documents.json"); }
  // The placeholder tells a missing file from one that exists and is empty.
  std::string stored() const { return fs::ReadFile(file()).value_or("<none>"); }
  // Runs `fn` in the started application, then quits.
  void started(const std::function<void()>& fn) {
    ASSERT_TRUE(run([&] {
                  fn();
                  App().Quit();
                }).ok());
  }

  TempDir dir;
  // Declared after dir because its value is built from dir's path, and members are initialized in
  // order of declaration.
  ScopedEnv configVar{kConfigHomeVariable, dir.Join("config")};
};

TEST_F(RecentTest, GoneFilesAreLeftOutOfTheAnswerButKeptInTheFile) {
  const std::string kept = dir.WriteFile("docs/kept.txt");
  const std::string gone = dir.WriteFile("docs/gone.txt");
  const std::string list = base::json::Encode(base::json::Value(std::vector<std::string>{kept, gone}));
  dir.WriteFile("config/Tide/recent-documents.json", list);
  ASSERT_TRUE(fs::Remove(gone).ok());

  EXPECT_THAT(App().RecentDocuments(), ElementsAre(kept));
  // Leaving out the missing file is a matter of the answer alone: reading does not rewrite the
  // stored list.
  EXPECT_EQ(stored(), list);
  // Read once: a later change of the file is not seen.
  dir.WriteFile("config/Tide/recent-documents.json", "[]");
  EXPECT_THAT(App().RecentDocuments(), ElementsAre(kept));
}

TEST_F(RecentTest, AMalformedFileIsAnEmptyListAndAClearWritesAnEmptyArray) {
  // In turn: an object in place of an array, an array with a number in it, an array that is cut
  // short, and no text at all.
  for (const char* text : {"{\"a\":1}", "[\"x\",2]", "[\"x\"", ""}) {
    SCOPED_TRACE(text);
    freshApp();
    dir.WriteFile("config/Tide/recent-documents.json", text);
    EXPECT_THAT(App().RecentDocuments(), IsEmpty());
  }
  started([&] { EXPECT_TRUE(App().ClearRecentDocuments().ok()); });
  EXPECT_EQ(stored(), "[]");
  EXPECT_THAT(backend->app->calls, ::testing::Contains("ClearRecentDocuments"));
}

TEST_F(RecentTest, AddingPutsThePathFirstOnceAndKeepsTen) {
  const std::vector<std::string> asked = backend->app->calls;  // what loading asked
  // The files are really created, since paths without a file would be left out of the answer
  // below.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(App().AddRecentDocument(dir.WriteFile(fmt::format("d/{}", i))).ok());
  ASSERT_TRUE(App().AddRecentDocument(dir.Join("d/5")).ok());
  // Eleven adds leave 10 down to 1. Adding 5 again moves it instead of repeating it, so the ten
  // are 5, 10, 9, 8, 7, 6, 4, 3, 2, 1.
  std::vector<std::string> want = {dir.Join("d/5")};
  for (int i = 10; i >= 1; --i) {  // 0 fell out
    if (i != 5) want.push_back(dir.Join(fmt::format("d/{}", i)));
  }
  EXPECT_EQ(App().RecentDocuments(), want);
  EXPECT_EQ(stored(), base::json::Encode(base::json::Value(want)));
  // The system's own list is left alone.
  EXPECT_EQ(backend->app->calls, asked);
  // The saves leave no helper file beside the list.
  EXPECT_THAT(filesIn(dir.Join("config/Tide")), ElementsAre("recent-documents.json"));
}

TEST_F(RecentTest, AClearReportsBothFailuresOnePerLine) {
  const std::string notAFolder = dir.WriteFile("plain-file");
  // With a plain file where the configuration folder should be, creating the folder below it
  // fails, which gives the first of the two errors.
  ScopedEnv configIsAFile(kConfigHomeVariable, notAFolder);
  backend->app->clear_recent_error = base::Error("zemi: not supported");
  started([&] {
    const base::Status both = App().ClearRecentDocuments();
    ASSERT_FALSE(both.ok());
    const std::string text = both.error().Text();
    const size_t line = text.find('\n');
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_THAT(text.substr(0, line), ::testing::StartsWith("mkdir "));
    EXPECT_EQ(text.substr(line + 1), "zemi: not supported");

    // With the system's clear working again, the text is the folder error alone, without a second
    // line.
    backend->app->clear_recent_error.reset();
    const base::Status fileOnly = App().ClearRecentDocuments();
    ASSERT_FALSE(fileOnly.ok());
    EXPECT_EQ(fileOnly.error().Text(), text.substr(0, line));
  });
}

TEST_F(RecentTest, AClearTheClosedLoopRefusesIsTheLoopsError) {
  started([] {});  // Run has finished: its loop takes no more
  base::Status cleared;
  // Called off the main thread, so the system's part has to pass through the loop, which has
  // closed.
  std::thread([&] { cleared = App().ClearRecentDocuments(); }).join();
  ASSERT_FALSE(cleared.ok()) << "the system's list was never cleared";
  EXPECT_EQ(cleared.error().Text(), "zemi: the event loop has stopped");
  EXPECT_THAT(backend->app->calls, ::testing::Not(::testing::Contains("ClearRecentDocuments")));
  EXPECT_EQ(stored(), "[]");  // the program's own list is cleared all the same
}

TEST_F(RecentTest, AClearBeforeRunStopsTheProgram) {
  EXPECT_DEATH((void)App().ClearRecentDocuments(),
               "zemi: App.ClearRecentDocuments called before App.Run; call it once the application is ready");
}

TEST_F(RecentTest, OpeningARecentDocumentGoesToTheWorkflowOrTheOpenFileListeners) {
  EXPECT_EQ(defaultDocKind(), 0);
  EXPECT_FALSE(linkedDocuments().role);
  EXPECT_FALSE(linkedDocuments().open);

  std::vector<std::pair<std::string, std::thread::id>> opened;
  App().OnOpenFile([&](const std::string& path) { opened.emplace_back(path, std::this_thread::get_id()); });
  // The path need not exist: it is handed on as given, and the listener has run by the time the
  // call returns.
  openRecentDocument("C:/notes.txt");
  EXPECT_THAT(opened, ElementsAre(std::make_pair(std::string("C:/notes.txt"), std::this_thread::get_id())));

  base::task::Event done;
  std::thread::id hookThread;
  std::string hookPath;
  App().registerDocuments({.kind = 2, .role = {}, .open = [&](const std::string& path) {
                             hookPath = path;
                             hookThread = std::this_thread::get_id();
                             done.Set();
                           }});
  EXPECT_EQ(defaultDocKind(), 2);
  openRecentDocument("C:/other.txt");
  // The hook writes to locals of this test from another thread, so they may be read only after
  // this wait.
  done.Wait();
  EXPECT_EQ(hookPath, "C:/other.txt");
  EXPECT_NE(hookThread, std::this_thread::get_id());
  // Still the one call from before: a registered workflow takes the place of the listeners.
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace zemi
