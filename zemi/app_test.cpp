/*
 * Drives the application object through start, quit, relaunch and forced stop on the fake backend,
 * then checks the at-load helpers and the removal of update leftovers as plain functions. The
 * fixture tests pass run a ready callback that has to bring about the end of the loop, and post
 * further steps on p->loop to see the state a quit attempt left behind. Cases that need a real
 * process set ZEMI_TEST_CHILD and start this same executable with a test filter. The ChildTest
 * case they name skips itself unless it finds its own mode in that variable, so a normal run of
 * the whole program passes over it.
 */
#include "zemi/app.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/process/process.h"
#include "testing/support/temp_dir.h"
#include "zemi/app_fixture.h"
#include "zemi/leftovers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace zemi {
namespace {

using namespace std::chrono_literals;

// ---- Start ---------------------------------------------------------------------

class AppTest : public AppFixture {};

TEST_F(AppTest, RunRefusesAnotherThreadASecondCallAndAFailingInit) {
  base::Status offThread;
  std::thread([&] { offThread = App().Run(); }).join();
  ASSERT_FALSE(offThread.ok());
  EXPECT_EQ(offThread.error().Text(), "zemi: App.Run must be called from the main thread");

  // The refusal on the other thread does not use up the one permitted call, so this one still
  // reaches the backend and its init error. The failed init does use it up: the next call is
  // refused as a second one.
  backend->init_error = base::Error("no display");
  const base::Status first = App().Run();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().Text(), "no display");
  EXPECT_FALSE(App().initialized());
  const base::Status second = App().Run();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().Text(), "zemi: App.Run called twice");
}

// Three calls of Run succeed here, one of them on another thread, so generating is decided before
// the rules about the main thread and the single call apply. The first call finds no writeClient
// hook, which is why only two paths are recorded.
TEST_F(AppTest, GenerateWritesTheClientAndStartsNothing) {
  ScopedEnv generate("ZEMI_GENERATE", "client.ts");
  EXPECT_TRUE(App().Run().ok());  // nothing bound: nothing written, no error
  std::vector<std::string> written;
  p->hook.writeClient = [&](const std::string& path) {
    written.push_back(path);
    return base::Ok();
  };
  EXPECT_TRUE(App().Run().ok());
  std::thread([] { EXPECT_TRUE(App().Run().ok()); }).join();
  EXPECT_EQ(written, (std::vector<std::string>{"client.ts", "client.ts"}));
  EXPECT_FALSE(backend->initialized());
}

class ReadyTest : public AppFixture {
 protected:
  // SetUp calls this while it builds the process holder, so the scheme is known before Run looks
  // at the launch arguments.
  buildSettings settings() override {
    buildSettings s;
    s.urlSchemes = "tidebox";
    return s;
  }
};

TEST_F(ReadyTest, ListenersThenWhenReadyCallbacksThenLaunchArguments) {
  p->args = {"tidebox.exe", "tidebox:open", "stray"};
  p->svc.theme.SetSource("dark");  // chosen before Run: handed over at start
  std::vector<std::string> order;
  App().OnReady([&] { order.push_back("onReady"); });
  // The quit sits in this listener, so the loop ends only if the launch argument is delivered as a
  // URL.
  App().OnOpenURL([&](const std::string& url) {
    order.push_back("open " + url);
    App().Quit();
  });
  ASSERT_TRUE(run([&] {
                order.push_back("whenReady");
                EXPECT_TRUE(App().IsReady());
                EXPECT_TRUE(App().readyCh.IsSet());
                // Registered from inside a ready callback, this one waits until the running
                // callback has returned, hence "later" after "whenReady end". It still comes
                // before the launch URL.
                App().WhenReady([&] { order.push_back("later"); });
                order.push_back("whenReady end");
              }).ok());
  EXPECT_EQ(order, (std::vector<std::string>{"onReady", "whenReady", "whenReady end", "later",
                                             "open tidebox:open"}));
  // No menu layer yet: the application menu is none.
  ASSERT_EQ(backend->application_menus.size(), 1u);
  EXPECT_EQ(backend->application_menus[0], nullptr);
  EXPECT_EQ(backend->app_options.Name, App().Name());
  EXPECT_EQ(backend->app_options.ActivationPolicy, "regular");
  EXPECT_EQ(backend->theme->sources, std::vector<std::string>{"dark"});
}

class FallbackPackageTest : public AppFixture {
 protected:
  buildSettings settings() override {
    buildSettings s;
    s.packageName = "Built In";
    s.packageIdentifier = "test.tidebox";
    return s;
  }
};

TEST_F(FallbackPackageTest, NameFromThePackageAskedOnce) {
  EXPECT_EQ(App().Name(), "Built In");  // the backend has none: the build's
  // Put in place after the first lookup, so a second question to the backend would show up as
  // "Installed".
  backend->app->package = platform::PackageInfo{"Installed", "2", "id"};
  EXPECT_EQ(App().Name(), "Built In");  // asked once, remembered
  App().SetName("Set");
  EXPECT_EQ(App().Name(), "Set");
}

// ---- Quit ----------------------------------------------------------------------

class QuitTest : public AppFixture {
 protected:
  int beforeQuits = 0, willQuits = 0, quits = 0;
  void SetUp() override {
    AppFixture::SetUp();
    // The veto test calls SetUp again on the same fixture object, where the member initialisers do
    // not run a second time. The counting listeners are added before a test's own, so they also
    // count attempts that are vetoed.
    beforeQuits = willQuits = quits = 0;
    App().OnBeforeQuit([this](QuitEvent&) { ++beforeQuits; });
    App().OnWillQuit([this](QuitEvent&) { ++willQuits; });
    App().OnQuit([this] { ++quits; });
  }
};

TEST_F(QuitTest, EachVetoAbandonsTheQuitAndALaterQuitStartsAgain) {
  // The counts follow from the order before-quit, windows, will-quit, each tried twice. A veto at
  // before-quit or by a window stops the first attempt short of will-quit, giving 2 and 1; a veto
  // at will-quit lets both attempts reach it, giving 2 and 2.
  const struct {
    std::string name;
    int wantBefore, wantWill;
  } cases[] = {{"before-quit", 2, 1}, {"window refuses", 2, 1}, {"will-quit", 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new process holder, because Run may be called once and the previous loop
    // has stopped. The extra calls stay paired: this TearDown closes the last SetUp, and the
    // framework's own closes the final one.
    TearDown();
    SetUp();
    bool veto = true;
    if (c.name == "before-quit") {
      App().OnBeforeQuit([&](QuitEvent& e) {
        if (veto) e.PreventDefault();
      });
    } else if (c.name == "window refuses") {
      p->hook.closeWindowsForQuit = [&] { return !veto; };
    } else {
      App().OnWillQuit([&](QuitEvent& e) {
        if (veto) e.PreventDefault();
      });
    }
    ASSERT_TRUE(run([&] {
                  App().Quit();
                  // That this task runs at all shows that the vetoed quit left the loop going. The
                  // veto is lifted here, so the second attempt goes through.
                  p->loop.post([&] {
                    EXPECT_FALSE(p->loopStopped.load());
                    EXPECT_EQ(quits, 0);
                    veto = false;
                    App().Quit();
                  });
                }).ok());
    EXPECT_EQ(beforeQuits, c.wantBefore);
    EXPECT_EQ(willQuits, c.wantWill);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(p->loopStopped.load());
    // One flush for two attempts: the abandoned quit must leave the clipboard alone.
    EXPECT_EQ(backend->clipboard->flushes, 1);
  }
}

TEST_F(QuitTest, ASecondQuitOnlyAsksTheBackendAgain) {
  ASSERT_TRUE(run([] {
                App().Quit();
                App().Quit();
              }).ok());
  // Once the application is stopping, a further Quit asks no listener again, so both counts stay
  // at one.
  EXPECT_EQ(beforeQuits, 1);
  EXPECT_EQ(quits, 1);
}

TEST_F(QuitTest, AllClosedListenerKeepsTheApplicationRunning) {
  int allClosed = 0;
  ASSERT_TRUE(run([&] {
                Remover remove = App().OnWindowAllClosed([&] { ++allClosed; });
                App().lastWindowClosed();
                // The remover is copied into the task because it is a local of the ready callback,
                // which has returned when the task runs. Until it is called, the closing of the
                // last window only notifies the listener and starts no quit.
                p->loop.post([&, remove] {
                  EXPECT_EQ(beforeQuits, 0);
                  remove();
                  App().lastWindowClosed();  // nobody waits: quits
                });
              }).ok());
  EXPECT_EQ(allClosed, 1);
  EXPECT_EQ(beforeQuits, 1);
}

TEST_F(QuitTest, PlatformQuitRequestRunsTheVetoableSteps) {
  bool veto = true;
  App().OnWillQuit([&](QuitEvent& e) {
    if (veto) e.PreventDefault();
  });
  std::vector<bool> answers;
  ASSERT_TRUE(run([&] {
                // A yes merely permits the platform to stop and does not end the loop, so the test
                // has to call the backend's Quit afterwards.
                answers.push_back(App().quitRequested());
                veto = false;
                answers.push_back(App().quitRequested());
                answers.push_back(App().quitRequested());  // stopping: yes at once
                backend->Quit();                           // the platform ends its loop
              }).ok());
  EXPECT_EQ(answers, (std::vector<bool>{false, true, true}));
  // The vetoed and the granted request each ran the listeners; the third found the application
  // stopping and ran none.
  EXPECT_EQ(beforeQuits, 2);
}

TEST_F(QuitTest, SessionEndIgnoresVetoesAndFinishRunsOnce) {
  std::vector<bool> sessionEnding;
  App().OnBeforeQuit([&](QuitEvent& e) {
    sessionEnding.push_back(e.SessionEnding);
    e.PreventDefault();
  });
  App().OnWillQuit([&](QuitEvent& e) {
    sessionEnding.push_back(e.SessionEnding);
    e.PreventDefault();
  });
  int windowsEnded = 0;
  p->hook.endSessionWindows = [&] { ++windowsEnded; };
  ASSERT_TRUE(run([&] {
                backend->Inject([&](platform::AppHandler& h) {
                  // The checks directly after this call show that the finish happens inside
                  // Terminating and not in a later turn of the loop, which is already closed.
                  h.Terminating();
                  EXPECT_TRUE(p->loopStopped.load());
                  EXPECT_TRUE(p->loop.closed());
                  backend->Quit();
                });
              }).ok());
  EXPECT_EQ(sessionEnding, (std::vector<bool>{true, true}));
  EXPECT_EQ(windowsEnded, 1);
  EXPECT_EQ(quits, 1);  // Run's own finish did nothing more
  EXPECT_EQ(backend->clipboard->closes, 1);
}

TEST_F(QuitTest, SessionEndOrQuitWhileWindowsCloseDoesNothingMore) {
  int windowsEnded = 0;
  p->hook.endSessionWindows = [&] { ++windowsEnded; };
  // This hook runs in the middle of a quit, after before-quit and ahead of will-quit, so both
  // calls below re-enter it. Neither may start steps of its own; the outer quit continues once the
  // hook returns true, hence one before-quit, one quit and no ended windows.
  p->hook.closeWindowsForQuit = [&] {
    App().endSession();
    EXPECT_FALSE(App().quitRequested());  // a quit is under way already
    return true;
  };
  ASSERT_TRUE(run([] { App().Quit(); }).ok());
  EXPECT_EQ(beforeQuits, 1);
  EXPECT_EQ(windowsEnded, 0);
  EXPECT_EQ(quits, 1);
}

// ---- Process ends, in child processes ---------------------------------------------

std::string childMode() { return base::osinfo::Getenv("ZEMI_TEST_CHILD").value_or(""); }

// _Exit neither flushes the stdio buffers nor runs destructors, so without the two flushes the
// parent could miss the output it searches.
void realExit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// Starts this executable again for one test, given as suite.case. The child takes its mode from
// the environment, so callers set their ScopedEnv values first and keep them alive during the
// call. The timeout bounds a child that hangs.
base::Result<base::process::Exit> runChild(const std::string& test) {
  const base::Result<std::string> self = base::osinfo::ExecutablePath();
  if (!self.ok()) return self.error();
  return base::process::Run(*self, {"--gtest_filter=" + test},
                            {.timeout = std::chrono::seconds(120), .capture_output = true});
}

class ChildTest : public AppFixture {};

TEST_F(ChildTest, ForcedStop) {
  if (childMode() != "forced-stop") GTEST_SKIP() << "runs as a child of ProcessEnd.ForcedStopExitsZero";
  // The fixture sets this delay to zero, which turns the forced stop off, and replaces exitProcess
  // by a recorder; both have to be undone for the process to really end.
  p->forceStopDelay = 20ms;
  p->exitProcess = realExit;
  App().OnQuit([] { std::printf("quit listeners ran\n"); });
  (void)run([&] {
    App().Quit();
    // A nested wait that never ends keeps the loop from returning.
    p->loop.post([] {
      resultQueue<int> never;
      await(never);
    });
  });
  // The parent checks that this text is missing, which proves that the process ended while the
  // nested wait still held the loop.
  std::printf("Run returned\n");
}

TEST_F(ChildTest, DevelopmentRelaunch) {
  if (childMode() != "dev-relaunch")
    GTEST_SKIP() << "runs as a child of ProcessEnd.DevelopmentRelaunchExits75";
  p->exitProcess = realExit;
  // The parent sets ZEMI_DEV to 1 and expects "marker 1, ZEMI_DEV left: 0": the value was noted at
  // load and the variable removed.
  std::printf("marker %d, ZEMI_DEV left: %d\n", p->devMarker, base::osinfo::Getenv("ZEMI_DEV").has_value());
  (void)run([] { App().Relaunch(std::vector<std::string>{"a", "b c", ""}); });
  std::printf("Run returned\n");
}

TEST_F(ChildTest, WriteMarker) {
  if (childMode() != "marker") GTEST_SKIP() << "started by ProcessEnd.RelaunchStartsTheRecordedExecutable";
  const std::string path = base::osinfo::Getenv("ZEMI_TEST_MARKER").value_or("");
  // Written under another name and then renamed, so the parent polling for the marker never finds
  // a half-written file.
  ASSERT_TRUE(base::fs::WriteFile(path + ".tmp", "started").ok());
  ASSERT_TRUE(base::fs::Rename(path + ".tmp", path).ok());
}

TEST(ProcessEnd, ForcedStopExitsZero) {
  ScopedEnv child("ZEMI_TEST_CHILD", "forced-stop");
  const base::Result<base::process::Exit> exit = runChild("ChildTest.ForcedStop");
  ASSERT_TRUE(exit.ok()) << exit.error().Text();
  EXPECT_EQ(exit->code, 0) << exit->out << exit->err;
  EXPECT_NE(exit->out.find("quit listeners ran"), std::string::npos) << exit->out;
  EXPECT_EQ(exit->out.find("Run returned"), std::string::npos) << exit->out;
}

TEST(ProcessEnd, DevelopmentRelaunchExits75) {
  testing_support::TempDir dir;
  const std::string file = dir.Join("relaunch");
  ScopedEnv child("ZEMI_TEST_CHILD", "dev-relaunch");
  ScopedEnv dev("ZEMI_DEV", "1");
  ScopedEnv relaunch("ZEMI_DEV_RELAUNCH", file);
  const base::Result<base::process::Exit> exit = runChild("ChildTest.DevelopmentRelaunch");
  ASSERT_TRUE(exit.ok()) << exit.error().Text();
  EXPECT_EQ(exit->code, 75) << exit->out << exit->err;
  EXPECT_NE(exit->out.find("marker 1, ZEMI_DEV left: 0"), std::string::npos) << exit->out;
  const base::Result<std::string> content = base::fs::ReadFile(file);
  ASSERT_TRUE(content.ok()) << content.error().Text();
  // Each argument ends in a zero byte: two bytes for "a", four for "b c" and one for the empty
  // argument make seven. The length is given because a string built from the bare literal would
  // stop at the first zero.
  EXPECT_EQ(*content, std::string("a\0b c\0\0", 7));
#ifndef _WIN32
  namespace sfs = std::filesystem;
  EXPECT_EQ(sfs::status(file).permissions() & sfs::perms::all,
            sfs::perms::owner_read | sfs::perms::owner_write);
#endif
}

class RelaunchTest : public AppFixture {};

TEST_F(RelaunchTest, StartsTheRecordedExecutableAndFinishes) {
  testing_support::TempDir dir;
  const std::string marker = dir.Join("started");
  ScopedEnv child("ZEMI_TEST_CHILD", "marker");
  ScopedEnv markerPath("ZEMI_TEST_MARKER", marker);
  // Relaunch starts the recorded path, here this test program, which then runs WriteMarker alone
  // and leaves the marker file.
  p->executablePath = base::osinfo::ExecutablePath().value_or("");
  int quits = 0;
  App().OnQuit([&] { ++quits; });
  ASSERT_TRUE(
      run([] { App().Relaunch(std::vector<std::string>{"--gtest_filter=ChildTest.WriteMarker"}); }).ok());
  EXPECT_EQ(quits, 1);
  // Unlike a development relaunch, this one ends by Run returning, so exitProcess is not called.
  EXPECT_TRUE(exits.empty());
  // The new instance runs on its own; wait for its sign of life.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!base::fs::Exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(base::fs::Exists(marker));
}

// ---- At-load rules ------------------------------------------------------------------

TEST(AtLoad, DevelopmentMarker) {
  const struct {
    std::optional<std::string> value;
    std::string production;
    bool want;
  } cases[] = {
      {"1", "", true},   {"1", "1", false},         {"true", "", false},
      {" 1", "", false}, {std::nullopt, "", false}, {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(devMarkerFrom(c.value, c.production), c.want) << c.value.value_or("(unset)");
}

TEST(AtLoad, LoginFlag) {
  const std::string flag = "--zemi-opened-at-login";
  const struct {
    // The first argument is the program and stays even if it equals the flag. Later on only the
    // first match is removed, so two flags leave one.
    std::vector<std::string> args, want;
    bool found;
  } cases[] = {
      {{"app"}, {"app"}, false},
      {{flag}, {flag}, false},
      {{"app", "x", flag, "y"}, {"app", "x", "y"}, true},
      {{"app", flag, flag}, {"app", flag}, true},
  };
  // Copied, not referenced, because removeLoginFlag edits the arguments in place.
  for (auto c : cases) {
    EXPECT_EQ(removeLoginFlag(c.args), c.found);
    EXPECT_EQ(c.args, c.want);
  }
}

// The name set by the application wins, then a non-empty package name, then the executable's name
// without a final ".exe" in any case. When nothing is left, as for ".exe" or an empty path, the
// result is "Zemi".
TEST(AtLoad, Name) {
  const std::string dir = base::filepath::Join({base::osinfo::TempDir(), "bin"});
  const struct {
    std::string set;
    std::optional<platform::PackageInfo> package;
    std::string exe, want;
  } cases[] = {
      {"Set", platform::PackageInfo{"Pkg", "1", "id"}, "app.exe", "Set"},
      {"", platform::PackageInfo{"Pkg", "1", "id"}, "app.exe", "Pkg"},
      {"", platform::PackageInfo{"", "1", "id"}, "app.exe", "app"},
      {"", std::nullopt, "APP.EXE", "APP"},
      {"", std::nullopt, "Tidebox.Exe", "Tidebox"},
      {"", std::nullopt, "app.exe.txt", "app.exe.txt"},
      {"", std::nullopt, "exe", "exe"},
      {"", std::nullopt, ".exe", "Zemi"},
      {"", std::nullopt, "", "Zemi"},
  };
  for (const auto& c : cases) {
    // An empty executable must stay an empty path: joined to the folder it would yield the name
    // "bin".
    const std::string path = c.exe.empty() ? "" : base::filepath::Join({dir, c.exe});
    EXPECT_EQ(nameFrom(c.set, c.package, path), c.want) << c.exe;
  }
}

// ---- Update leftovers ---------------------------------------------------------------

TEST(Leftovers, MatchesGoWithContentsOthersStay) {
#ifdef _WIN32
  const std::string odd = "odd [1]";  // "*" cannot be in a Windows name
#else
  const std::string odd = "odd [1] *";
#endif
  testing_support::TempDir root;
  // The folder's name holds pattern characters, so the removal passes only if it takes the folder
  // literally and does not treat it as a pattern.
  const std::string folder = root.MakeDir(odd);
  const auto inFolder = [&](const std::string& name) { return base::filepath::Join({folder, name}); };
  const std::string outside = root.WriteFile("target/sentinel");
  root.WriteFile(odd + "/.tidebox.exe.old-1/inner/deep.txt");
  // A leftover starts with a dot and has ".old-" somewhere after it. Here nothing stands between
  // the two, which still counts, while ".old-3" has only the one dot and stays.
  root.WriteFile(odd + "/..old-2");
  for (const char* kept : {".old-3", "tidebox.exe.old-4", "tidebox.exe", ".tidebox.exe.new"})
    root.WriteFile(odd + "/" + kept);

  // The link leads to a folder outside; the removal must delete the link itself and leave the
  // sentinel behind it. Making links can fail, so the outcome is kept and the skip comes last,
  // after the other checks have run.
  const base::Status linked = base::fs::Symlink(base::filepath::Dir(outside), inFolder(".link.old-5"));
  removeLeftovers(folder);

  // Lstat looks at the link itself, so a link left behind would be noticed even if its target were
  // gone.
  for (const char* gone : {".tidebox.exe.old-1", "..old-2", ".link.old-5"})
    EXPECT_FALSE(base::fs::Lstat(inFolder(gone)).ok()) << gone;
  for (const char* kept : {".old-3", "tidebox.exe.old-4", "tidebox.exe", ".tidebox.exe.new"})
    EXPECT_TRUE(base::fs::Exists(inFolder(kept))) << kept;
  EXPECT_TRUE(base::fs::Exists(outside));
  if (!linked.ok()) GTEST_SKIP() << "links cannot be made here: " << linked.error().Text();
}

}  // namespace
}  // namespace zemi
