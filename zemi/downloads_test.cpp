/*
 * Checks how downloads get their names, paths and end reports, how PDF options and captures reach
 * the platform, and how the program's own schemes are saved to files. The tests play the backend:
 * they call the window handler to start a download, which answers the path to write to or an empty
 * string for a refusal, and call it again to report the end. A start at the default path reserves
 * it with a real file, and a failed end removes that file. Scheme downloads run on threads of
 * their own while the test thread pumps the fake backend, since their reports arrive through it.
 */
#include "zemi/downloads.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/task/task.h"
#include "testing/support/temp_dir.h"
#include "zemi/app.h"
#include "zemi/page_capture.h"
#include "zemi/scheme_download.h"
#include "zemi/schemes.h"
#include "zemi/window_fixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace zemi {
namespace {

namespace fs = base::fs;
using testing_support::TempDir;

// ---- Names and paths of page downloads ----------------------------------------------

class DownloadsTest : public WindowFixture {
 protected:
  // The folder is only named here, not created, so the tests also cover a first download that has
  // to make it.
  void SetUp() override {
    WindowFixture::SetUp();
    App().setPath("downloads", folder());
  }
  std::string folder() const { return dir.Join("Downloads"); }
  std::string inFolder(const std::string& name) const { return base::filepath::Join({folder(), name}); }
  static platform::WindowHandler& handlerOf(fake::FakeWindow& w) { return *w.handler; }
  // Answers what the backend would be told: the path to write to, or "" when the download is
  // refused.
  std::string started(const std::shared_ptr<Window>& w, const std::string& name) {
    return handlerOf(fakeOf(w)).DownloadStarted("https://media.example/get", name);
  }
  // The backend's report of the end, as after a download that broke off or
  // one whose data the backend has moved over `path`.
  void ended(const std::shared_ptr<Window>& w, const std::string& path, bool succeeded) {
    handlerOf(fakeOf(w)).DownloadFinished("https://media.example/get", path,
                                          succeeded ? base::Ok() : base::Status(base::Error("broke off")));
  }
  // A folder that cannot be read gives an empty list, so an expectation of no files also holds
  // when the folder was not made.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    if (auto entries = fs::ReadDir(folder()); entries.ok()) {
      for (const fs::DirEntry& e : *entries) out.push_back(e.name);
    }
    return out;
  }

  TempDir dir;
};

// Only the part after the last slash or backslash counts, trailing dots and spaces go, and
// characters with a special meaning become underscores. What ends up empty is called "download".
// For example "..\\evil.exe" gives "evil.exe", and "report. . " gives "report".
TEST_F(DownloadsTest, SuggestedNamesStayPlainFilesInsideTheFolder) {
  struct Row {
    const char* suggested;
    const char* name;
  };
  // Device names get an underscore in front, whatever their case and extension. The part before
  // the first dot decides, without its trailing spaces: "NUL .txt" is caught, while "COM0.txt" and
  // "console.txt" are ordinary names.
  const Row rows[] = {
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"\\", "download"},
      {"///", "download"},
      {"...", "download"},
      {"..\\evil.exe", "evil.exe"},
      {"../../x.exe", "x.exe"},
      {"C:\\Users\\me\\a.txt", "a.txt"},
      {"CON.txt", "_CON.txt"},
      {"con", "_con"},
      {"Lpt9.tar.gz", "_Lpt9.tar.gz"},
      {"NUL .txt", "_NUL .txt"},
      {"CONOUT$", "_CONOUT$"},
      {"COM0.txt", "COM0.txt"},
      {"console.txt", "console.txt"},
      {"a:b", "a_b"},
      {"a.txt::$DATA", "a.txt__$DATA"},
      {"q<u>o\"t|e?s*.txt", "q_u_o_t_e_s_.txt"},
      {"tab\there", "tab_here"},
      {"report. . ", "report"},
      {"песня.flac", "песня.flac"},
  };
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    for (const Row& row : rows) {
      SCOPED_TRACE(row.suggested);
      const std::string path = started(w, row.suggested);
      EXPECT_EQ(path, inFolder(row.name));
      EXPECT_TRUE(fs::Exists(path));  // reserved
      // Without this, the second row that yields "download" would get "download (2)" instead.
      ended(w, path, false);          // and given back
    }
    EXPECT_TRUE(fs::IsDir(folder()));  // made when it was missing
    EXPECT_THAT(files(), testing::IsEmpty());
  });
}

TEST_F(DownloadsTest, TakenNamesGetTheFirstFreeNumber) {
  // The number goes before the extension and starts at 2. With "report.pdf" and "report (2).pdf"
  // present, the next one is "report (3).pdf"; "notes" has no extension, so its number goes at the
  // end.
  dir.WriteFile("Downloads/report.pdf");
  dir.WriteFile("Downloads/report (2).pdf");
  dir.WriteFile("Downloads/notes");
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    EXPECT_EQ(started(w, "report.pdf"), inFolder("report (3).pdf"));
    EXPECT_EQ(started(w, "notes"), inFolder("notes (2)"));
    EXPECT_EQ(started(w, "new.pdf"), inFolder("new.pdf"));
  });
}

// A reservation has to be visible on disk at once, because the second start finds a free name by
// looking at what is already taken.
TEST_F(DownloadsTest, DownloadsOfOneNameStartedTogetherEachReserveAName) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    // The backend asks for both before it has written a byte of either.
    const std::string first = started(w, "report.pdf");
    const std::string second = started(w, "report.pdf");
    EXPECT_EQ(first, inFolder("report.pdf"));
    EXPECT_EQ(second, inFolder("report (2).pdf"));
    // The numbered name comes first because a space sorts before a dot.
    EXPECT_THAT(files(), testing::ElementsAre("report (2).pdf", "report.pdf"));

    // The second one's data replaces its reservation and it ends well; the
    // first breaks off and gives its name back.
    ASSERT_TRUE(fs::WriteFile(second, "second's bytes").ok());
    // A successful end drops the reservation but keeps the file, which now holds the data.
    ended(w, second, true);
    ended(w, first, false);
    EXPECT_THAT(files(), testing::ElementsAre("report (2).pdf"));
    // The freed name is used again, so the answer is "report.pdf" and not "report (3).pdf".
    EXPECT_EQ(started(w, "report.pdf"), first);

    // A report of a name that is no longer reserved removes nothing.
    ended(w, second, false);
    EXPECT_EQ(fs::ReadFile(second).value_or("<none>"), "second's bytes");
  });
}

// Listeners run in the order they were added and share one event, so a later one sees and can
// override what an earlier one set. The path left at the end is the answer.
TEST_F(DownloadsTest, ListenersMoveOrRefuseTheDownload) {
  const std::string elsewhere = dir.Join("elsewhere.bin");
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    std::vector<DownloadEvent> seen;
    Remover move = w->Page()->OnWillDownload([&](DownloadEvent& e) {
      // Copied before the change, so seen[0] holds the default path and seen[1] the moved one.
      seen.push_back(e);
      e.Path = elsewhere;
    });
    Remover after = w->Page()->OnWillDownload([&](DownloadEvent& e) { seen.push_back(e); });
    EXPECT_EQ(started(w, "..\\song.flac"), elsewhere);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].URL, "https://media.example/get");
    // Listeners get the cleaned name, not the "..\\song.flac" that the page suggested.
    EXPECT_EQ(seen[0].SuggestedName, "song.flac");
    EXPECT_EQ(seen[0].Path, inFolder("song.flac"));
    EXPECT_EQ(seen[1].Path, elsewhere);  // the later listener sees the change

    // The moving listener is still registered and still sets a path, so this shows that
    // PreventDefault wins over a chosen path.
    Remover veto = w->Page()->OnWillDownload([](DownloadEvent& e) { e.PreventDefault(); });
    EXPECT_EQ(started(w, "song.flac"), "");
    veto();
    // An empty path refuses as well. This listener was added last, so it clears what the moving
    // one has set.
    Remover clear = w->Page()->OnWillDownload([](DownloadEvent& e) { e.Path.clear(); });
    EXPECT_EQ(started(w, "song.flac"), "");
    clear();
    // The names reserved for the moved and the refused downloads are free
    // again, and the end of a download to the listener's file leaves it.
    EXPECT_THAT(files(), testing::IsEmpty());
    ASSERT_TRUE(fs::WriteFile(elsewhere, "the user's file").ok());
    ended(w, elsewhere, false);
    EXPECT_EQ(fs::ReadFile(elsewhere).value_or("<none>"), "the user's file");
  });
}

TEST_F(DownloadsTest, AnUntrustedWindowDownloadsOnlyWhenAListenerDecides) {
  inApp([&] {
    WindowOptions o;
    o.Page.Untrusted = true;
    const std::shared_ptr<Window> w = NewWindow(o);
    EXPECT_EQ(started(w, "a.txt"), "");
    // A listener that changes nothing is enough: its presence counts as the decision, and the
    // default path is used.
    Remover listen = w->Page()->OnWillDownload([](DownloadEvent&) {});
    EXPECT_EQ(started(w, "a.txt"), inFolder("a.txt"));
  });
}

TEST_F(DownloadsTest, AFolderThatCannotBeMadeGivesNoDefaultPath) {
  // A plain file stands where the parent folder should be, so creating the downloads folder under
  // it must fail.
  const std::string blocker = dir.WriteFile("blocker");
  App().setPath("downloads", base::filepath::Join({blocker, "Downloads"}));
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    EXPECT_EQ(started(w, "a.txt"), "");
    std::string offered = "unset";
    // Listeners are still asked when there is no default path. They are offered an empty one, and
    // a path they set makes the download possible.
    Remover listen = w->Page()->OnWillDownload([&](DownloadEvent& e) {
      offered = e.Path;
      e.Path = dir.Join("chosen.txt");
    });
    EXPECT_EQ(started(w, "a.txt"), dir.Join("chosen.txt"));
    EXPECT_EQ(offered, "");
  });
}

// These paths were not handed out by a start, yet their ends are reported all the same. The
// listener has run by the time DownloadFinished returns, so no pumping is needed.
TEST_F(DownloadsTest, TheEndReachesTheDoneListeners) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    std::vector<Download> done;
    Remover listen = w->Page()->OnDownloadDone([&](const Download& d) { done.push_back(d); });
    handlerOf(fakeOf(w)).DownloadFinished("https://a/x", "/d/x", base::Ok());
    handlerOf(fakeOf(w)).DownloadFinished("https://a/y", "/d/y", base::Error("interrupted (reason 2)"));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].URL, "https://a/x");
    EXPECT_EQ(done[0].Path, "/d/x");
    EXPECT_FALSE(done[0].Err);
    ASSERT_TRUE(done[1].Err);
    EXPECT_EQ(done[1].Err->Text(), "interrupted (reason 2)");
  });
}

// ---- Printing and capture -------------------------------------------------------------

TEST(PDFOptionsTest, DefaultsFillWhatIsMissingOrUnusable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    PDFOptions in;
    double width, height, top, right, bottom, left;
  };
  // Page width and height fall back together: {5, 0} gives 8.5 by 11, not 5 by 11. Margins fall
  // back one by one: {NaN, 1, -infinity, 0} gives 0.4, 1, 0.4, 0. Zero is therefore a valid margin
  // but not a valid page size.
  const Row rows[] = {
      {"nothing given", {}, 8.5, 11, 0.4, 0.4, 0.4, 0.4},
      {"A4", {{8.27, 11.69}, false, std::nullopt, false}, 8.27, 11.69, 0.4, 0.4, 0.4, 0.4},
      {"zero height", {{5, 0}, false, std::nullopt, false}, 8.5, 11, 0.4, 0.4, 0.4, 0.4},
      {"negative width", {{-1, 4}, false, std::nullopt, false}, 8.5, 11, 0.4, 0.4, 0.4, 0.4},
      {"NaN width", {{nan, 4}, false, std::nullopt, false}, 8.5, 11, 0.4, 0.4, 0.4, 0.4},
      {"infinite height", {{4, inf}, false, std::nullopt, false}, 8.5, 11, 0.4, 0.4, 0.4, 0.4},
      {"zero margins", {{}, false, Margins{0, 0, 0, 0}, false}, 8.5, 11, 0, 0, 0, 0},
      {"given margins", {{}, false, Margins{1, 2, 3, 4}, false}, 8.5, 11, 1, 2, 3, 4},
      {"NaN and infinite margins", {{}, false, Margins{nan, 1, -inf, 0}, false}, 8.5, 11, 0.4, 1, 0.4, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const platform::PDFOptions out = pdfOptions(row.in);
    // Exact comparison of doubles works here because the values are passed on without arithmetic;
    // a conversion of units would need a tolerance.
    EXPECT_EQ(out.PageWidth, row.width);
    EXPECT_EQ(out.PageHeight, row.height);
    EXPECT_EQ(out.MarginTop, row.top);
    EXPECT_EQ(out.MarginRight, row.right);
    EXPECT_EQ(out.MarginBottom, row.bottom);
    EXPECT_EQ(out.MarginLeft, row.left);
  }
  // The two flags are not covered by the rows above.
  const platform::PDFOptions flags = pdfOptions({{}, true, std::nullopt, true});
  EXPECT_TRUE(flags.Landscape);
  EXPECT_TRUE(flags.Background);
}

using CaptureTest = WindowFixture;

// The fake records the options it was asked with, which shows that the defaults are filled in
// before the platform is called.
TEST_F(CaptureTest, PrintAndCaptureAnswerThePlatformsBytes) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    base::Result<platform::Bytes> pdf = w->Page()->PrintToPDF({{0, 0}, true, std::nullopt, false});
    ASSERT_TRUE(pdf.ok()) << pdf.error().Text();
    EXPECT_TRUE(pdf->starts_with("%PDF-"));
    ASSERT_EQ(fakeOf(w).page.pdf_options.size(), 1u);
    // This refers into the fake's vector, so it must not be used after another print, which could
    // make the vector grow.
    const platform::PDFOptions& asked = fakeOf(w).page.pdf_options[0];
    EXPECT_EQ(asked.PageWidth, 8.5);
    EXPECT_EQ(asked.PageHeight, 11);
    EXPECT_EQ(asked.MarginLeft, 0.4);
    EXPECT_TRUE(asked.Landscape);

    base::Result<platform::Bytes> png = w->CapturePage();
    ASSERT_TRUE(png.ok()) << png.error().Text();
    EXPECT_EQ(*png, std::string("\x89PNG\r\n\x1a\n", 8));

    // From here on the fake fails both requests, and its error texts must reach the caller
    // unchanged.
    fakeOf(w).page.print_error = base::Error("printing failed");
    fakeOf(w).page.capture_error = base::Error("capture failed");
    pdf = w->Page()->PrintToPDF({});
    ASSERT_FALSE(pdf.ok());
    EXPECT_EQ(pdf.error().Text(), "printing failed");
    png = w->CapturePage();
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error().Text(), "capture failed");
  });
}

TEST_F(CaptureTest, FromAnotherThread) {
  // The results are empty until the task fills them in, so a task that did not get that far is
  // told apart from a call that failed.
  std::optional<base::Result<platform::Bytes>> pdf, png;
  // The task may still be inside Quit when Run returns: the fixture's
  // backend outlives it.
  base::task::Event quit;
  ASSERT_TRUE(run([&] {
                const std::shared_ptr<Window> w = NewWindow({});
                // The window is captured by value and stays alive for the task. The other locals
                // are captured by reference, which is why the test waits for `quit` before it
                // reads them or returns.
                base::task::Go([&, w] {
                  pdf.emplace(w->Page()->PrintToPDF({}));
                  png.emplace(w->CapturePage());
                  App().Quit();
                  // Set last, after Quit has returned, so that the waiting test knows the task is
                  // done with the locals.
                  quit.Set();
                });
              }).ok());
  ASSERT_TRUE(quit.WaitFor(std::chrono::seconds(10)));
  ASSERT_TRUE(pdf && png);
  ASSERT_TRUE(pdf->ok()) << pdf->error().Text();
  EXPECT_TRUE((*pdf)->starts_with("%PDF-"));
  ASSERT_TRUE(png->ok()) << png->error().Text();
}

// The shared pointer keeps the object usable after Destroy. Both calls must then answer with an
// error instead of waiting for a platform page that is gone.
TEST_F(CaptureTest, ADestroyedWindowAnswersAtOnce) {
  inApp([&] {
    const std::shared_ptr<Window> gone = NewWindow({});
    gone->Destroy();
    base::Result<platform::Bytes> pdf = gone->Page()->PrintToPDF({});
    ASSERT_FALSE(pdf.ok());
    EXPECT_EQ(pdf.error().Text(), "zemi: window has been destroyed");
    base::Result<platform::Bytes> png = gone->CapturePage();
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error().Text(), "zemi: window has been destroyed");
  });
}

TEST_F(CaptureTest, AWindowThatClosesWhileThePlatformWorksEndsTheWait) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    // Runs before the fake's answer, which is queued by the call below.
    backend->Post([w] { w->Destroy(); });
    // The posted Destroy runs while this call waits. The close has to end the wait, or the caller
    // would hang on an answer that no longer matters.
    base::Result<platform::Bytes> pdf = w->Page()->PrintToPDF({});
    ASSERT_FALSE(pdf.ok());
    EXPECT_EQ(pdf.error().Text(), "zemi: window has been destroyed");
  });
}

// ---- Downloads of the program's own schemes -------------------------------------------

TEST(SchemeDownloadNames, ContentDispositionFilename) {
  struct Row {
    const char* header;
    std::optional<std::string> name;
  };
  // Parameter names ignore case, and backslash escapes inside quotes are undone. A header that
  // breaks the syntax gives no name at all instead of a partial one: an open quote, an unquoted
  // space, a repeated filename, a control character or a missing disposition type. The extended
  // "filename*" form is not read.
  const Row rows[] = {
      {"attachment; filename=report.pdf", "report.pdf"},
      {"attachment;filename=\"song list.flac\"", "song list.flac"},
      {"inline ; FileName = \"a \\\"q\\\".txt\" ; size=12", "a \"q\".txt"},
      {"attachment; filename=x.txt;", "x.txt"},
      {"attachment; filename=\"../../etc/passwd\"", "../../etc/passwd"},  // cleaned later, as every name
      {"attachment", std::nullopt},
      {"", std::nullopt},
      {"attachment; filename=", std::nullopt},
      {"attachment; filename=\"\"", std::nullopt},
      {"attachment; filename=\"open", std::nullopt},
      {"attachment; filename=a b", std::nullopt},
      {"attachment; filename=a; filename=b", std::nullopt},
      {"filename=a.txt", std::nullopt},
      {"attachment; filename*=UTF-8''a.txt", std::nullopt},
      {"attachment; filename=\"bell\x07\"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header);
    EXPECT_EQ(dispositionFilename(row.header), row.name);
  }
}

TEST(SchemeDownloadNames, LastPathElement) {
  // Trailing slashes are ignored, so "/albums/summer/" gives "summer". An empty path gives "." and
  // a path of slashes gives "/"; the cleaning of names later turns both into "download".
  const std::pair<const char*, const char*> rows[] = {
      {"", "."}, {"/", "/"}, {"//", "/"}, {"/a", "a"}, {"/albums/summer/", "summer"}, {"/a/b.txt", "b.txt"},
  };
  for (const auto& [path, element] : rows) EXPECT_EQ(lastPathElement(path), element) << path;
}

class SchemeDownloadTest : public DownloadsTest {
 protected:
  void TearDown() override {
    // Puts an empty handler in place of the test's own. Several of those capture locals of the
    // test body by reference, and these no longer exist at this point.
    protocolModule().handle("tbx", {});
    DownloadsTest::TearDown();
  }
  // Downloads the addresses through the window's handler, each on a thread
  // of its own and all at once, the UI thread pumping meanwhile, and
  // answers what was reported.
  std::vector<Download> downloadTogether(const std::shared_ptr<Window>& w, const std::vector<std::string>& urls) {
    // This vector has no lock, so the listener must run on the thread that pumps here and not on
    // the download threads.
    std::vector<Download> done;
    Remover listen = w->Page()->OnDownloadDone([&](const Download& d) { done.push_back(d); });
    std::shared_ptr<platform::WindowHandler> h = fakeOf(w).handler;
    std::atomic<size_t> ended{0};
    std::vector<std::thread> tasks;
    for (const std::string& url : urls) {
      tasks.emplace_back([&, url] {
        downloadSchemeNow(h, url);
        // Counted before the post, so that the pump sees the new value when the empty task wakes
        // it.
        ++ended;
        backend->Post([] {});  // wakes the pump
      });
    }
    // Pumping comes before joining: a download may need this thread to ask the listeners, and a
    // join at this point could then wait forever.
    EXPECT_TRUE(backend->PumpUntil([&] { return ended.load() == urls.size(); }));
    for (std::thread& task : tasks) task.join();
    backend->Pump();  // what the downloads posted last
    // The listener holds a reference to `done`, so it is removed before the function returns.
    listen();
    return done;
  }
  std::vector<Download> download(const std::shared_ptr<Window>& w, const std::string& url) {
    return downloadTogether(w, {url});
  }
};

TEST_F(SchemeDownloadTest, TheBodyGoesToTheNamedFile) {
  // Only addresses containing "named" get a Content-Disposition header; the others must be named
  // after the last element of their path.
  protocolModule().handle("tbx", [](ResponseWriter& rw, const HTTPRequest& r) {
    if (r.URL.find("named") != std::string::npos) {
      rw.Header().Set("Content-Disposition", "attachment; filename=\"Summer Mix.m3u\"");
    }
    EXPECT_EQ(r.Method, "GET");
    // No window counts as the caller of a download, unlike a request that a page makes.
    EXPECT_TRUE(r.Caller.expired());
    (void)rw.Write("#EXTM3U\n");
    (void)rw.Write(r.RequestURI);
  });
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    struct Row {
      std::string url, name, requestURI;
    };
    // The scheme matches in either case, yet the report repeats the address as it was given. The
    // file name is percent-decoded while RequestURI is not: "/My%20Song.flac" is saved as "My
    // Song.flac".
    const Row rows[] = {
        {"tbx://library/playlists/named?id=7", "Summer Mix.m3u", "/playlists/named?id=7"},
        {"TBX://library/albums/summer/", "summer", "/albums/summer/"},
        {"tbx://library/My%20Song.flac", "My Song.flac", "/My%20Song.flac"},
        {"tbx://library/", "download", "/"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.url);
      const std::vector<Download> done = download(w, row.url);
      ASSERT_EQ(done.size(), 1u);
      EXPECT_EQ(done[0].URL, row.url);
      EXPECT_EQ(done[0].Path, inFolder(row.name));
      EXPECT_FALSE(done[0].Err) << done[0].Err->Text();
      // The file holds both writes in order, so the body for "/" is "#EXTM3U\n/".
      EXPECT_EQ(fs::ReadFile(inFolder(row.name)).value_or("<none>"), "#EXTM3U\n" + row.requestURI);
    }
  });
}

// The handler is not told about the refusal. Its writes succeed and are dropped, so it runs to its
// end as usual.
TEST_F(SchemeDownloadTest, ARefusedDownloadRunsTheHandlerButWritesAndReportsNothing) {
  std::atomic<bool> handlerEnded{false};
  // Filled on the download's thread and read only after that thread was joined, so it needs no
  // lock.
  std::vector<WriteResult> writes;
  protocolModule().handle("tbx", [&](ResponseWriter& rw, const HTTPRequest&) {
    writes.push_back(rw.Write("first"));
    writes.push_back(rw.Write("second"));
    handlerEnded = true;
  });
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    Remover veto = w->Page()->OnWillDownload([](DownloadEvent& e) { e.PreventDefault(); });
    EXPECT_THAT(download(w, "tbx://library/a.txt"), testing::IsEmpty());
  });
  EXPECT_TRUE(handlerEnded);
  ASSERT_EQ(writes.size(), 2u);
  // The full length of "second" is reported, so a handler that checks for short writes sees no
  // error.
  EXPECT_EQ(writes[1].Written, 6u);  // accepted and dropped
  EXPECT_TRUE(writes[1].Err.ok());
  EXPECT_THAT(files(), testing::IsEmpty());
}

TEST_F(SchemeDownloadTest, FailuresAreReportedAndLeaveNoFile) {
  protocolModule().handle("tbx", [](ResponseWriter& rw, const HTTPRequest& r) {
    if (r.URL.ends_with("missing")) {
      rw.WriteHeader(404);
      rw.WriteHeader(200);  // the first status decides
      (void)rw.Write("not here");
      return;
    }
    if (r.URL.ends_with("late")) {
      // The mirror case of "missing": the 201 comes first, so the later 500 is ignored and the
      // body is kept as a good file.
      rw.WriteHeader(201);
      rw.WriteHeader(500);
      (void)rw.Write("kept");
      return;
    }
    if (r.URL.ends_with("throws")) {
      (void)rw.Write("half a file");
      // The write before this has already begun a file, so this failure has a path to report and a
      // partial file to remove.
      throw std::runtime_error("disk on fire");
    }
    // Thrown before any status or data, so no file name has been chosen yet and the report has an
    // empty path.
    if (r.URL.ends_with("throws-first")) throw std::runtime_error("no status yet");
  });
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    struct Row {
      std::string url, path, error;
    };
    // The path is filled in only for "throws", the one row where a file was begun. The last three
    // fail before a handler runs: a scheme without one, an escape "%zz" that is not hexadecimal,
    // and an address without a scheme.
    const Row rows[] = {
        {"tbx://library/missing", "", "zemi: downloading tbx://library/missing: 404 Not Found"},
        {"tbx://library/throws", inFolder("throws"),
         "zemi: panic serving tbx://library/throws: disk on fire"},
        {"tbx://library/throws-first", "", "zemi: panic serving tbx://library/throws-first: no status yet"},
        {"nothing://library/a.txt", "", "zemi: cannot download nothing://library/a.txt"},
        {"tbx://library/bad%zzescape", "", "zemi: cannot download tbx://library/bad%zzescape"},
        {"no-scheme-here", "", "zemi: cannot download no-scheme-here"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.url);
      const std::vector<Download> done = download(w, row.url);
      ASSERT_EQ(done.size(), 1u);
      EXPECT_EQ(done[0].URL, row.url);
      EXPECT_EQ(done[0].Path, row.path);
      ASSERT_TRUE(done[0].Err);
      EXPECT_EQ(done[0].Err->Text(), row.error);
    }
    // Checked before the "late" download, which succeeds and leaves its file in the folder.
    EXPECT_THAT(files(), testing::IsEmpty());

    const std::vector<Download> late = download(w, "tbx://library/late");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_FALSE(late[0].Err);
    EXPECT_EQ(fs::ReadFile(inFolder("late")).value_or("<none>"), "kept");
  });
}

TEST_F(SchemeDownloadTest, AFileThatCannotBeCreatedIsReportedWithoutAPath) {
  std::vector<WriteResult> writes;
  protocolModule().handle("tbx",
                          [&](ResponseWriter& rw, const HTTPRequest&) { writes.push_back(rw.Write("x")); });
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    // The parent folders do not exist and are not created for a path that a listener chose, so
    // opening the file fails.
    const std::string nowhere = dir.Join("no/such/folder/a.txt");
    Remover redirect = w->Page()->OnWillDownload([&](DownloadEvent& e) { e.Path = nowhere; });
    const std::vector<Download> done = download(w, "tbx://library/a.txt");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].Path, "");
    ASSERT_TRUE(done[0].Err);
    // Only the file name is looked for, since the rest of the text may depend on the operating
    // system.
    EXPECT_THAT(done[0].Err->Text(), testing::HasSubstr("a.txt"));
    EXPECT_FALSE(fs::Exists(nowhere));
  });
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Written, 1u);  // discarded, not refused
}

TEST_F(SchemeDownloadTest, TheWindowHandlerStartsItOnATaskOfItsOwn) {
  protocolModule().handle("tbx", [](ResponseWriter& rw, const HTTPRequest&) { (void)rw.Write("bytes"); });
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    std::vector<Download> done;
    Remover listen = w->Page()->OnDownloadDone([&](const Download& d) { done.push_back(d); });
    // Returns before the download is over, unlike downloadSchemeNow, which the other tests call on
    // their own threads. The end is therefore pumped for.
    fakeOf(w).handler->SchemeDownload("tbx://library/cover.jpg");
    ASSERT_TRUE(backend->PumpUntil([&] { return !done.empty(); }));
    EXPECT_EQ(done[0].Path, inFolder("cover.jpg"));
    EXPECT_EQ(fs::ReadFile(inFolder("cover.jpg")).value_or("<none>"), "bytes");
  });
}

TEST_F(SchemeDownloadTest, TwoDownloadsOfOneNameStartedTogetherKeepTheirOwnBytes) {
  // Each handler writes only once both downloads have their file, so the
  // two are under way at the same time.
  std::mutex mu;
  std::condition_variable cv;
  int begun = 0;
  protocolModule().handle("tbx", [&](ResponseWriter& rw, const HTTPRequest& r) {
    rw.Header().Set("Content-Disposition", "attachment; filename=report.pdf");
    // Sending the status is what picks the name and creates the file, so it has to come before the
    // wait below.
    rw.WriteHeader(200);
    {
      std::unique_lock lock(mu);
      ++begun;
      cv.notify_all();
      // The first handler waits here with its file reserved until the second has its own. The
      // limit turns a download that did not begin into a failure instead of a hang.
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return begun == 2; }));
    }
    // Several writes each, so that bytes mixed between the two files would show up in the
    // comparison.
    for (int i = 0; i < 3; ++i) (void)rw.Write(r.URL + ";");
  });
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    const std::vector<Download> done = downloadTogether(w, {"tbx://library/q1/report", "tbx://library/q2/report"});
    ASSERT_EQ(done.size(), 2u);
    std::set<std::string> paths;
    for (const Download& d : done) {
      SCOPED_TRACE(d.URL);
      EXPECT_FALSE(d.Err) << d.Err->Text();
      paths.insert(d.Path);
      EXPECT_EQ(fs::ReadFile(d.Path).value_or("<none>"), d.URL + ";" + d.URL + ";" + d.URL + ";");
    }
    // Which download got the number depends on timing, so only the set of paths is checked, and
    // the content is matched by address above.
    EXPECT_THAT(paths, testing::ElementsAre(inFolder("report (2).pdf"), inFolder("report.pdf")));
    EXPECT_THAT(files(), testing::ElementsAre("report (2).pdf", "report.pdf"));
  });
}

// The data is collected in another file and replaces the chosen one only after the handler has
// ended well. A failure therefore leaves the old content as it was.
TEST_F(SchemeDownloadTest, AFileAListenerChoseKeepsItsBytesUntilTheDataIsWhole) {
  const std::string chosen = dir.WriteFile("Music/mix.m3u", "#EXTM3U\nold.flac\n");
  std::string duringTheDownload;
  protocolModule().handle("tbx", [&](ResponseWriter& rw, const HTTPRequest& r) {
    (void)rw.Write("#EXTM3U\n");
    // Read after the first write, when data already exists but must not show in the chosen file
    // yet.
    duringTheDownload = fs::ReadFile(chosen).value_or("<none>");
    if (r.URL.ends_with("breaks")) throw std::runtime_error("the library went away");
    (void)rw.Write("new.flac\n");
  });
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    Remover redirect = w->Page()->OnWillDownload([&](DownloadEvent& e) { e.Path = chosen; });

    std::vector<Download> done = download(w, "tbx://library/mix/breaks");
    ASSERT_EQ(done.size(), 1u);
    // The report names the chosen path even though the download failed and the file there still
    // has its old bytes.
    EXPECT_EQ(done[0].Path, chosen);
    EXPECT_TRUE(done[0].Err);
    EXPECT_EQ(duringTheDownload, "#EXTM3U\nold.flac\n");
    EXPECT_EQ(fs::ReadFile(chosen).value_or("<none>"), "#EXTM3U\nold.flac\n");

    // The same file again, now with a handler that finishes: the old content is still there during
    // the download and is replaced as a whole afterwards.
    done = download(w, "tbx://library/mix/whole");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].Err) << done[0].Err->Text();
    EXPECT_EQ(duringTheDownload, "#EXTM3U\nold.flac\n");
    EXPECT_EQ(fs::ReadFile(chosen).value_or("<none>"), "#EXTM3U\nnew.flac\n");
    // Looks at the folder of the chosen file, where a leftover of the failed or the finished
    // download would be seen.
    std::vector<std::string> beside;
    for (const fs::DirEntry& e : fs::ReadDir(dir.Join("Music")).value_or({})) beside.push_back(e.name);
    EXPECT_THAT(beside, testing::ElementsAre("mix.m3u"));  // no data file left over
    EXPECT_THAT(files(), testing::IsEmpty());              // nor a reservation
  });
}

}  // namespace
}  // namespace zemi
