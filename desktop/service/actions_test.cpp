// The service's actions on settings, the window and the shared folders.

#include "desktop/service/desktop_service.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/log/log.h"
#include "desktop/service/service_test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop::service {
namespace {

using namespace std::chrono_literals;
using testenv::Env;
using testenv::FakeWindow;
using testenv::State;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace fp = base::filepath;

// Reads the store itself rather than the service's answer, so the tests see what the configuration
// really holds after each action.
std::vector<std::string> Shared(Env& env) { return env.store.Get().SharedFolders; }

TEST(ServiceFolders, AddSharedFolder) {
  Env env;
  const std::string music = env.home.MakeDir("Music");
  const std::string song = env.home.WriteFile("Music/a.mp3", "abc");
  auto service = DesktopService::New(env.MakeOptions());

  EXPECT_EQ(service->AddSharedFolder(""), "Folder path is empty");
  // A picked path is used as the system gave it, blanks and all.
  for (const std::string& missing : {std::string(" \t "), env.home.Join("nowhere"), "  " + song + " "}) {
    // The song exists, but not under the name with blanks around it. The lookup gets the text
    // untrimmed and fails, so nothing is added.
    EXPECT_EQ(service->AddSharedFolder(missing), "Selected path does not exist or cannot be accessed") << missing;
  }
  EXPECT_TRUE(Shared(env).empty());

  // A file stands for its folder; the same folder again is refused.
  EXPECT_EQ(service->AddSharedFolder(song), "ok");
  // FolderOf turns the song into its parent, so the folder is stored and not the file. That is why
  // adding the folder itself next counts as a duplicate.
  EXPECT_THAT(Shared(env), ElementsAre(music));
  EXPECT_EQ(service->AddSharedFolder(music), "Folder is already in your shared list");
  EXPECT_THAT(Shared(env), ElementsAre(music));

  // The change is on disk and a scan follows.
  ASSERT_TRUE(service->WaitIdle(5s));
  base::Result<std::string> file = base::fs::ReadFile(env.store.Path());
  ASSERT_TRUE(file.ok());
  // The path is encoded before the search because the file holds it as JSON text, where a Windows
  // backslash is written twice.
  EXPECT_THAT(*file, HasSubstr(base::json::Encode(music)));
  // The song is the one file below the shared folder, hence 1. The scan runs in the background, so
  // this holds only after WaitIdle.
  EXPECT_EQ(State(*service)["resource_count"], 1);
}

// Each case starts with Old as the only shared folder and checks four effects of a drop: the
// answer, the stored list, the save and the scan. A missing path is skipped without being counted.
TEST(ServiceFolders, AddDroppedPaths) {
  struct Case {
    const char* name;
    std::vector<std::string> drop;  // relative to the home folder, "!" for a missing path
    const char* result;
    std::vector<std::string> shared;  // afterwards, relative
  };
  // In the first case both files stand for New: a.mp3 appends it, b.mp3 then finds it in the list,
  // giving added 1 and existed 1. The service counts once on a copy and again on the store,
  // resetting the counters each time, so the numbers do not double.
  const std::vector<Case> cases = {
      {"two files of one new folder",
       {"New/a.mp3", "New/b.mp3"},
       R"({"added":1,"existed":1,"names":["New"]})",
       {"Old", "New"}},
      {"only missing paths",
       {"!gone", "!", "!also/gone"},
       R"({"added":0,"existed":0,"names":null})",
       {"Old"}},
      {"the shared folder and a file in it",
       {"Old", "Old/x.txt"},
       R"({"added":0,"existed":2,"names":null})",
       {"Old"}},
      {"two new folders in order",
       {"Pics", "New", "Pics/p.png"},
       R"({"added":2,"existed":1,"names":["Pics","New"]})",
       {"Old", "Pics", "New"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment for each case keeps shared folders and scan_version from carrying over
    // into the next one.
    Env env;
    env.home.WriteFile("New/a.mp3");
    env.home.WriteFile("New/b.mp3");
    env.home.WriteFile("Old/x.txt");
    env.home.WriteFile("Pics/p.png");
    // Set through the store before the service exists, so this change starts no scan and
    // scan_version is still 0 when the drop arrives.
    ASSERT_TRUE(
        env.store.Update([&](config::Config& cfg) { cfg.SharedFolders = {env.home.Join("Old")}; }).ok());
    ASSERT_TRUE(base::fs::Remove(env.store.Path()).ok());  // so a save shows
    auto service = DesktopService::New(env.MakeOptions());

    std::vector<std::string> drop;
    for (const std::string& d : c.drop) {
      // "!gone" becomes a missing path below home, and "!" alone becomes three blanks. Blanks are
      // not an empty string, so they pass the empty check and are dropped only when the lookup
      // fails.
      drop.push_back(d[0] == '!' ? (d.size() == 1 ? "   " : env.home.Join(d.substr(1))) : env.home.Join(d));
    }
    EXPECT_EQ(service->AddDroppedPaths(drop), c.result);
    std::vector<std::string> want;
    for (const std::string& s : c.shared) want.push_back(env.home.Join(s));
    EXPECT_EQ(Shared(env), want);
    // Taken from the expected answer, so a new case needs no separate flag: "added":2 gives true,
    // "added":0 gives false.
    const bool added = std::string(c.result).find("\"added\":0") == std::string::npos;
    EXPECT_EQ(base::fs::Exists(env.store.Path()), added) << "saved only when a folder was added";
    ASSERT_TRUE(service->WaitIdle(5s));
    // One drop starts at most one scan, however many folders it adds: the last case adds Pics and
    // New and still ends at version 1.
    EXPECT_EQ(State(*service)["scan_version"], added ? 1 : 0);
  }
}

TEST(ServiceFolders, DroppedAndPickedPathsAreTakenAsGiven) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows paths lose the blanks that end a name, so no such folder can be named there";
#endif
  Env env;
  // Trimmed, these would name Drop itself and a missing Drop/tail.
  const std::string blanks = env.home.MakeDir("Drop/   ");
  const std::string tail = env.home.MakeDir("Drop/tail  ");
  // The only song inside a folder that gets shared. Dropping it must yield its parent with both
  // trailing blanks kept.
  const std::string song = env.home.WriteFile("Drop/tail  /t.mp3");
  const std::string picked = env.home.MakeDir("Picked/  ");
  // This file and the one in Picked lie just above the shared folders. A scan that trimmed a name
  // would walk the parent and count them, pushing resource_count above 1.
  env.home.WriteFile("Drop/parent.mp3");
  env.home.WriteFile("Picked/parent.mp3");
  auto service = DesktopService::New(env.MakeOptions());

  EXPECT_EQ(service->AddDroppedPaths({blanks, song}), R"({"added":2,"existed":0,"names":["   ","tail  "]})");
  EXPECT_EQ(service->AddSharedFolder(picked), "ok");
  EXPECT_THAT(Shared(env), ElementsAre(blanks, tail, picked));
  ASSERT_TRUE(service->WaitIdle(5s));
  // The scans walk the folders as shared, not the ones holding them.
  EXPECT_EQ(State(*service)["resource_count"], 1) << State(*service).dump();
}

TEST(ServiceFolders, RemoveSharedFolder) {
  Env env;
  const std::string a = env.home.MakeDir("A");
  const std::string b = env.home.MakeDir("B");
  // Writes the duplicate straight into the store, since AddSharedFolder would refuse the second
  // copy of A.
  ASSERT_TRUE(env.store.Update([&](config::Config& c) { c.SharedFolders = {a, b, a}; }).ok());
  ASSERT_TRUE(base::fs::Remove(env.store.Path()).ok());
  auto service = DesktopService::New(env.MakeOptions());

  // Not shared: still saved and rescanned. The path is compared untrimmed.
  EXPECT_EQ(service->RemoveSharedFolder(" " + a), "ok");
  // The leading blank makes a different string, and removal compares whole strings, so both copies
  // of A stay.
  EXPECT_THAT(Shared(env), ElementsAre(a, b, a));
  EXPECT_TRUE(base::fs::Exists(env.store.Path()));
  ASSERT_TRUE(service->WaitIdle(5s));
  EXPECT_EQ(State(*service)["scan_version"], 1);

  EXPECT_EQ(service->RemoveSharedFolder(a), "ok");  // every copy goes
  EXPECT_THAT(Shared(env), ElementsAre(b));
  EXPECT_EQ(service->RemoveSharedFolder(b), "ok");
  EXPECT_TRUE(Shared(env).empty());
  ASSERT_TRUE(service->WaitIdle(5s));
  // Each removal starts a scan in the background. After waiting, the state reflects the empty
  // list, so no folder is left to count.
  EXPECT_EQ(State(*service)["total_dirs"], 0);
}

TEST(ServiceFolders, NativeDropReachesThePage) {
  Env env;
  env.home.WriteFile("Drop/a.mp3");
  auto service = DesktopService::New(env.MakeOptions());

  // The folder is added even without a window. The later drop therefore finds it already shared.
  service->HandleNativeFileDrop({env.home.Join("Drop/a.mp3")});  // no window: nothing to tell
  auto win = std::make_shared<FakeWindow>();
  service->SetWindow(win);
  // An empty list returns before any script is built, so the page is not called with a result of
  // zeros.
  service->HandleNativeFileDrop({});
  EXPECT_TRUE(win->scripts.empty());
  // The folder and the file in it both stand for Drop, which is already shared, so existed is 2
  // and added 0.
  service->HandleNativeFileDrop({env.home.Join("Drop"), env.home.Join("Drop/a.mp3")});
  // The answer goes into the call unquoted, so the page receives an object and not a string it
  // would have to parse.
  EXPECT_THAT(win->scripts, ElementsAre("if(window.onNativeFileDropResult){window.onNativeFileDropResult("
                                        R"({"added":0,"existed":2,"names":null});})"));
  ASSERT_TRUE(service->WaitIdle(5s));
}

TEST(ServiceWindow, WithAndWithoutWindow) {
  Env env;
  auto service = DesktopService::New(env.MakeOptions());
  // No window yet: nothing to minimise, no dialog, but the quit is marked.
  EXPECT_EQ(service->MinimizeWindow(), "ok");
  EXPECT_EQ(service->HideWindow(), "ok");
  EXPECT_EQ(service->PickFolder(), "");
  // Minimising, hiding and picking a folder must leave this flag down. It is compared again after
  // QuitApp.
  EXPECT_FALSE(service->ShouldForceQuit());

  auto win = std::make_shared<FakeWindow>();
  win->chosen = env.home.Path();
  service->SetWindow(win);
  EXPECT_EQ(service->MinimizeWindow(), "ok");
  EXPECT_EQ(service->HideWindow(), "ok");  // minimises too
  // HideWindow goes through MinimizeWindow, so the two calls made since SetWindow give 2. The
  // earlier ones had no window to reach.
  EXPECT_EQ(win->minimized, 2);
  EXPECT_EQ(service->PickFolder(), env.home.Path());
  EXPECT_THAT(win->dialogs, ElementsAre("Choose Folder to Share"));
  EXPECT_EQ(service->QuitApp(), "ok");
  EXPECT_TRUE(service->ShouldForceQuit());
  EXPECT_EQ(win->quits, 1);
  EXPECT_EQ(service->ReconnectTunnel(), "ok");  // no tunnel yet: nothing to do
}

TEST(ServiceReveal, OnlyAbsoluteLocalPaths) {
  Env env;
  const std::string folder = env.home.MakeDir("Shown");
  // The comma is deliberate: Explorer splits its command line at commas outside quotes, so this
  // name works only if the path is quoted.
  const std::string file = env.home.WriteFile("Shown/a,b.mp3");
  auto service = DesktopService::New(env.MakeOptions());

  EXPECT_EQ(service->RevealInFinder(""), "Path is empty");
  // "C:relative" names a drive but is not absolute, since it depends on that drive's current
  // folder.
  std::vector<std::string> refused = {"relative\\file.txt", "-e", "C:relative", "..\\up"};
  // Kept to Windows because a leading slash makes "/n,C:\x" an absolute path on other systems,
  // where it would not be refused here.
  if constexpr (fp::kHostStyle == fp::Style::Windows) {
    // Switches of the file manager, network and device paths, rooted paths without a drive.
    for (const char* p : {"/n,C:\\x", "/select,C:\\x", "\\\\server\\share\\x", "\\\\?\\C:\\x", "\\x"}) {
      refused.push_back(p);
    }
  }
  for (const std::string& bad : refused) {
    EXPECT_EQ(service->RevealInFinder(bad), "Path must be an absolute local path") << bad;
  }
  // What would end the quoting of the path or the command line.
  for (const std::string& bad : {env.home.Join("a\" /root,\"C:\\Windows"), env.home.Join("a\r\nb"),
                                 env.home.Join(std::string("a\0b", 3))}) {
    // These paths are absolute and so pass the first check; only the character check stops them.
    // The NUL case gives its length, 3, because the string would otherwise end after "a".
    EXPECT_EQ(service->RevealInFinder(bad), "Path must not hold a double quote, line break or NUL") << bad;
  }
  // Every refusal so far must come before a command is started, not merely change the answer.
  EXPECT_TRUE(env.started->Calls().empty());

  // A start that fails is still "ok".
  EXPECT_EQ(service->RevealInFinder(folder), "ok");
  EXPECT_EQ(service->RevealInFinder(file), "ok");
  // A path that does not exist is not a folder either, so it takes the file branch and is passed
  // with "/select,".
  EXPECT_EQ(service->RevealInFinder(env.home.Join("gone.txt")), "ok");
  auto calls = env.started->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].command, "explorer");
  EXPECT_THAT(calls[0].args, ElementsAre(folder));
  EXPECT_THAT(calls[1].args, ElementsAre("/select,", file));
  EXPECT_THAT(calls[2].args, ElementsAre("/select,", env.home.Join("gone.txt")));
  // The path travels in quotes, commas and all; the switch before it does not.
  EXPECT_EQ(calls[0].always_quoted_from, 0u);
  EXPECT_EQ(calls[1].always_quoted_from, 1u);
  EXPECT_EQ(calls[2].always_quoted_from, 1u);
}

TEST(ServiceSettings, SwitchesAreSaved) {
  Env env;
  auto service = DesktopService::New(env.MakeOptions());
  EXPECT_EQ(service->SetKeepInBackground(false), "ok");
  EXPECT_EQ(service->DismissOnboarding(), "ok");
  base::json::Value state = State(*service);
  EXPECT_EQ(state["keep_in_background"], false);
  EXPECT_EQ(state["onboarding_done"], true);
  base::Result<std::string> file = base::fs::ReadFile(env.store.Path());
  ASSERT_TRUE(file.ok());
  // The saved file has a blank after the colon, unlike the compact answer of AddDroppedPaths, so
  // the search text must include it.
  EXPECT_THAT(*file, HasSubstr("\"keep_in_background\": false"));
}

TEST(ServiceSettings, SetAutoStart) {
  Env env;
  auto service = DesktopService::New(env.MakeOptions());

  // reg fails and there is no Startup folder: the switch stays off.
  base::log::Capture log;
  // With no Startup folder to fall back on, ApplyAutoStart hands back the error of reg itself,
  // which ends up in both the answer and the log.
  EXPECT_EQ(service->SetAutoStart(true), "Failed to configure auto-start: exit status 1");
  EXPECT_THAT(log.Text(), HasSubstr("⚠️ 设置开机自启失败: exit status 1"));
  // The setting is written only after the system change succeeds, so the configuration does not
  // claim a start that was never set up.
  EXPECT_FALSE(env.store.Get().AutoStart);

  env.reg->result = base::Ok();
  EXPECT_EQ(service->SetAutoStart(true), "ok");
  EXPECT_TRUE(env.store.Get().AutoStart);
  EXPECT_EQ(service->SetAutoStart(false), "ok");
  EXPECT_FALSE(env.store.Get().AutoStart);
  // The last recorded call belongs to switching off, which must delete the value and not add it
  // again.
  EXPECT_EQ(env.reg->Calls().back().args, RegDeleteArgs());
}

}  // namespace
}  // namespace desktop::service
