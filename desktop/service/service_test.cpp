// The service's state object, the scan cycle and the library queries, over
// real folders in a temporary home.

#include "desktop/service/desktop_service.h"

#include "base/filepath/filepath.h"
#include "base/log/log.h"
#include "base/task/task.h"
#include "desktop/service/service_test_env.h"
#include "desktop/service/service_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace desktop::service {
namespace {

using namespace std::chrono_literals;
using testenv::Env;
using testenv::State;
using ::testing::HasSubstr;

// A small library: two audio files (one with an upper-case extension), a
// video, two pictures and two documents in three folders.
struct Library {
  explicit Library(const testing_support::TempDir& home) {
    music = home.MakeDir("lib/Music");
    home.WriteFile("lib/Music/Song One.MP3", "0123456789");
    home.WriteFile("lib/Music/other.flac", "01234");
    home.WriteFile("lib/Music/cover.jpg", "jpg");
    media = home.MakeDir("lib/Media");
    home.WriteFile("lib/Media/clip.mp4", "0123456789abcdef");
    home.WriteFile("lib/Media/photo.png", "png");
    docs = home.MakeDir("lib/Docs");
    home.WriteFile("lib/Docs/readme.txt", "hello");
    home.WriteFile("lib/Docs/notes.xyz", "xyz");
  }
  std::string music, media, docs;
};

void Share(Env& env, std::vector<std::string> folders) {
  ASSERT_TRUE(env.store.Update([&](config::Config& c) { c.SharedFolders = folders; }).ok());
}

TEST(ServiceText, TrimAndLowerCase) {
  // Blanks typed by input methods (the ideographic space) trim like ASCII ones.
  const std::vector<std::pair<std::string, std::string>> trims = {
      {"  a b \t\r\n", "a b"}, {"\u3000歌曲\u3000", "歌曲"}, {"\u00a0x\u2003", "x"}, {" \u3000 ", ""},
      {"\xff ", "\xff"},
  };
  for (const auto& [in, want] : trims) EXPECT_EQ(internal::TrimSpace(in), want) << in;
  const std::vector<std::pair<std::string, std::string>> lowers = {
      {"Song.MP3", "song.mp3"},
      {"ÉTÉ Ÿ", "été ÿ"},
      {"ΑΒΓ Мир", "αβγ мир"},
      {"周杰伦 ABC", "周杰伦 abc"},
      {"İ Ά Ґ Ǆ Ƀ", "i ά ґ ǆ ƀ"},
      {"\xff"
       "A",
       "\xff"
       "a"},
  };
  for (const auto& [in, want] : lowers) EXPECT_EQ(internal::ToLower(in), want) << in;
}

TEST(ServiceState, BeforeTheFirstScan) {
  Env env;
  Library lib(env.home);
  Share(env, {lib.music, env.home.Join("missing")});
  auto service = DesktopService::New(env.MakeOptions());

  base::json::Value state = State(*service);
  testenv::ExpectStateShape(state);
  EXPECT_EQ(state["server_url"], "https://relay.tidebox.test");
  EXPECT_EQ(state["token"], "");
  EXPECT_EQ(state["resource_count"], 0);
  EXPECT_EQ(state["scan_version"], 0);
  EXPECT_EQ(state["last_sync_time"], "");
  EXPECT_EQ(state["scanning"], false);
  EXPECT_EQ(state["total_dirs"], 2);
  EXPECT_EQ(state["media_base_url"], "");
  EXPECT_EQ(state["counts"].dump(), R"({"all":0,"audio":0,"video":0,"image":0,"file":0,"playlists":0})");
  EXPECT_EQ(state["keep_in_background"], true);
  EXPECT_THAT(state["device_id"].get<std::string>(), ::testing::StartsWith("dev_pc_"));
}

TEST(ServiceState, TokenIsAMarkerNeverTheToken) {
  Env env;
  ASSERT_TRUE(env.store
                  .Update([](config::Config& c) {
                    c.Token = "secret-bearer-token";
                    c.UserID = 77;
                    c.Username = "ann";
                  })
                  .ok());
  auto service = DesktopService::New(env.MakeOptions());
  const std::string text = service->GetState();
  EXPECT_THAT(text, ::testing::Not(HasSubstr("secret-bearer-token")));
  base::json::Value state = State(*service);
  EXPECT_FALSE(state["token"].get<std::string>().empty());
  EXPECT_EQ(state["user_id"], 77);
  EXPECT_EQ(state["username"], "ann");
}

TEST(ServiceScan, CountsIndexAndUnreachableFolders) {
  Env env;
  Library lib(env.home);
  const std::string file_entry = env.home.WriteFile("lib/plain-file.txt", "x");
  Share(env, {lib.music, lib.media, "", env.home.Join("missing"), file_entry, lib.docs});
  auto service = DesktopService::New(env.MakeOptions());

  base::log::Capture log;
  ASSERT_TRUE(service->ScanAndSync().ok());

  base::json::Value state = State(*service);
  testenv::ExpectStateShape(state);
  EXPECT_EQ(state["resource_count"], 7);
  EXPECT_EQ(state["scan_version"], 1);
  EXPECT_EQ(state["counts"].dump(), R"({"all":7,"audio":2,"video":1,"image":2,"file":2,"playlists":5})");
  EXPECT_EQ(state["scanned_files"], 7);
  EXPECT_EQ(state["scanned_dirs"], 3);
  EXPECT_EQ(state["total_dirs"], 6);  // every configured entry, reachable or not
  EXPECT_EQ(state["scanning"], false);
  EXPECT_EQ(state["current_scan_folder"], "");
  EXPECT_TRUE(std::regex_match(state["last_sync_time"].get<std::string>(), std::regex(R"(\d\d:\d\d:\d\d)")));

  EXPECT_THAT(log.Text(), HasSubstr("⚠️ 目录不可访问，已跳过: " + env.home.Join("missing")));
  EXPECT_THAT(log.Text(), HasSubstr("⚠️ 目录不可访问，已跳过: " + file_entry));
  EXPECT_THAT(log.Text(), HasSubstr("📂 本地扫描完成，共有 7 个资源（3/6 个目录可访问）"));
}

TEST(ServiceScan, TheScanLimitEndsTheWalk) {
  Env env;
  Library lib(env.home);
  Share(env, {lib.music, lib.media});
  Options o = env.MakeOptions();
  o.scan_limit = std::chrono::nanoseconds(1);
  auto service = DesktopService::New(o);
  ASSERT_TRUE(service->ScanAndSync().ok());
  base::json::Value state = State(*service);
  EXPECT_EQ(state["scan_version"], 1);  // completed, with what it had
  EXPECT_EQ(state["resource_count"], 0);
  EXPECT_EQ(state["scanned_dirs"], 2);
}

std::vector<std::string> Names(const std::string& json_text) {
  std::vector<std::string> names;
  if (json_text == "null") return names;
  base::Result<base::json::Value> v = base::json::Parse(json_text);
  EXPECT_TRUE(v.ok() && v->is_array()) << json_text;
  if (!v.ok()) return names;
  for (const auto& item : *v) names.push_back(item["name"].get<std::string>());
  return names;
}

TEST(ServiceQueries, GetResourcesFilters) {
  Env env;
  Library lib(env.home);
  Share(env, {lib.music, lib.media, lib.docs});
  auto service = DesktopService::New(env.MakeOptions());
  ASSERT_TRUE(service->ScanAndSync().ok());

  struct Case {
    std::string category, query, folder;
    std::vector<std::string> names;  // empty: the text is "null"
  };
  const std::vector<Case> cases = {
      {"all",
       "",
       "",
       {"Song One.MP3", "cover.jpg", "other.flac", "clip.mp4", "photo.png", "notes.xyz", "readme.txt"}},
      {"",
       "",
       "",
       {"Song One.MP3", "cover.jpg", "other.flac", "clip.mp4", "photo.png", "notes.xyz", "readme.txt"}},
      {"all", "mp3", "", {"Song One.MP3"}},
      {"all", "  SONG  ", "", {"Song One.MP3"}},
      {"audio", "", "", {"Song One.MP3", "other.flac"}},
      {"image", "", "Media", {"photo.png"}},
      {"all", "", "Docs", {"notes.xyz", "readme.txt"}},
      {"all",
       "lib",
       "",
       {"Song One.MP3", "cover.jpg", "other.flac", "clip.mp4", "photo.png", "notes.xyz", "readme.txt"}},
      {"Audio", "", "", {}},  // the category matches exactly
      {"playlist", "", "", {}},
      {"all", "", "music", {}},  // so does the folder
      {"all", "nothing-like-this", "", {}},
  };
  for (const Case& c : cases) {
    const std::string text = service->GetResources(c.category, c.query, c.folder);
    if (c.names.empty()) {
      EXPECT_EQ(text, "null") << c.category << "|" << c.query << "|" << c.folder;
    } else {
      EXPECT_EQ(Names(text), c.names) << c.category << "|" << c.query << "|" << c.folder;
    }
  }
}

TEST(ServiceQueries, GetFoldersGroupsByFolderAndType) {
  Env env;
  auto service = DesktopService::New(env.MakeOptions());
  EXPECT_EQ(service->GetFolders("all"), "null");  // empty index

  Library lib(env.home);
  env.home.WriteFile("lib/Other/Music/third.mp3", "abc");  // same last element, another place
  Share(env, {lib.music, lib.media, env.home.Join("lib/Other/Music")});
  ASSERT_TRUE(service->ScanAndSync().ok());

  base::Result<base::json::Value> all = base::json::Parse(service->GetFolders(""));
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 4u);
  // Largest first; the two "Music" folders form one audio group.
  const base::json::Value& first = (*all)[0];
  EXPECT_EQ(first["folder"], "Music");
  EXPECT_EQ(first["type"], "audio");
  EXPECT_EQ(first["count"], 3);
  EXPECT_EQ(first["total_size"], 18);
  EXPECT_EQ(first["cover_path"], env.home.Join("lib/Music/Song One.MP3"));
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"folder", "type", "count", "total_size", "cover_path"}));

  base::Result<base::json::Value> video = base::json::Parse(service->GetFolders("video"));
  ASSERT_TRUE(video.ok());
  ASSERT_EQ(video->size(), 1u);
  EXPECT_EQ((*video)[0]["folder"], "Media");
  EXPECT_EQ(service->GetFolders("nothing"), "null");
}

TEST(ServiceQueries, SandboxInfoWithoutSandbox) {
  Env env;
  auto service = DesktopService::New(env.MakeOptions());
  EXPECT_EQ(service->GetSandboxInfo(), "{}");
}

// A probe that hangs for the folders whose name starts with "slow" until the
// test lets it go, and reads every other folder for real.
struct HangingProbe {
  base::task::Event release;
  std::mutex mu;
  std::condition_variable called;
  int slow_calls = 0;

  static bool IsSlow(const std::string& folder) { return base::filepath::Base(folder).rfind("slow", 0) == 0; }
  int SlowCalls() {
    std::lock_guard lock(mu);
    return slow_calls;
  }
  // Waits until the slow folders have been probed `n` times.
  bool WaitSlowCalls(int n) {
    std::unique_lock lock(mu);
    return called.wait_for(lock, 30s, [&] { return slow_calls >= n; });
  }
};

// The probe keeps its state alive for the tasks that still wait on it.
FolderProbe Probe(std::shared_ptr<HangingProbe> hanging) {
  return [hanging](const std::string& folder) -> base::Status {
    if (HangingProbe::IsSlow(folder)) {
      {
        std::lock_guard lock(hanging->mu);
        ++hanging->slow_calls;
      }
      hanging->called.notify_all();
      hanging->release.Wait();
    }
    return ReadOneEntry(folder);
  };
}

// The time limit of a hanging probe runs out as soon as that probe has
// started, however slow the machine; every other probe is waited for.
ProbeWait LimitRunsOutForHangingProbes(std::shared_ptr<HangingProbe> hanging) {
  auto limits_run_out = std::make_shared<std::atomic<int>>(0);
  return [hanging, limits_run_out](const std::string& folder, const base::task::Event& answered, Duration) {
    if (HangingProbe::IsSlow(folder) && !hanging->release.IsSet()) {
      EXPECT_TRUE(hanging->WaitSlowCalls(++*limits_run_out)) << "the probe of " << folder << " never started";
      return false;
    }
    const bool came = answered.WaitFor(30s);
    EXPECT_TRUE(came) << "no answer from the probe of " << folder;
    return came;
  };
}

TEST(ServiceScan, ProbeTimeoutSkipsFolderAndRetriesOnce) {
  Env env;
  Library lib(env.home);
  const std::string slow = env.home.MakeDir("lib/slow drive");
  env.home.WriteFile("lib/slow drive/late.mp3", "late");
  Share(env, {lib.music, slow});

  auto hanging = std::make_shared<HangingProbe>();
  Options o = env.MakeOptions();
  o.retry_delay = 150ms;
  o.probe = Probe(hanging);
  o.probe_wait = LimitRunsOutForHangingProbes(hanging);
  auto service = DesktopService::New(o);

  base::log::Capture log;
  ASSERT_TRUE(service->ScanAndSync().ok());
  base::json::Value state = State(*service);
  EXPECT_EQ(state["scan_version"], 1);
  EXPECT_EQ(state["resource_count"], 3);  // the slow folder is left out
  EXPECT_EQ(state["scanned_dirs"], 1);
  EXPECT_EQ(state["total_dirs"], 2);
  EXPECT_THAT(log.Text(), HasSubstr("⏱️ 目录访问超时（可能正在等待 macOS "
                                    "授权弹窗），本轮跳过稍后重试: " +
                                    slow));

  // One retry runs after the delay; it times out too and schedules nothing
  // more (a further retry would be a task of the service, waited for here).
  ASSERT_TRUE(service->WaitIdle(30s));
  EXPECT_EQ(State(*service)["scan_version"], 2);
  EXPECT_EQ(hanging->SlowCalls(), 2);

  // A new request brings a new retry budget; this time the folder answers.
  hanging->release.Set();
  ASSERT_TRUE(service->ScanAndSync().ok());
  EXPECT_EQ(State(*service)["resource_count"], 4);
  EXPECT_EQ(State(*service)["scan_version"], 3);
  EXPECT_TRUE(service->WaitIdle(30s));
  EXPECT_EQ(State(*service)["scan_version"], 3);  // no timeout, no retry
}

TEST(ServiceScan, RequestsDuringAScanAreServedByOneMoreScan) {
  Env env;
  Library lib(env.home);
  const std::string slow = env.home.MakeDir("lib/slow share");
  Share(env, {slow, lib.music});
  auto hanging = std::make_shared<HangingProbe>();
  Options o = env.MakeOptions();
  o.probe_limit = 30s;
  o.probe = Probe(hanging);
  auto service = DesktopService::New(o);

  std::thread first([&] { (void)service->ScanAndSync(); });
  ASSERT_TRUE(hanging->WaitSlowCalls(1));

  base::json::Value during = State(*service);
  EXPECT_EQ(during["scanning"], true);
  EXPECT_EQ(during["current_scan_folder"], "slow share");

  // A folder shared while the scan runs, which read the list before it. The
  // requests return at once: one that ran here would wait on the probe.
  Share(env, {slow, lib.music, lib.docs});
  ASSERT_TRUE(service->ScanAndSync().ok());
  ASSERT_TRUE(service->ScanAndSync().ok());
  EXPECT_EQ(State(*service)["scan_version"], 0);
  EXPECT_EQ(hanging->SlowCalls(), 1);

  hanging->release.Set();
  first.join();  // the scan, then one more for both requests
  base::json::Value after = State(*service);
  EXPECT_EQ(after["scan_version"], 2);
  EXPECT_EQ(hanging->SlowCalls(), 2);
  EXPECT_EQ(after["scanning"], false);
  EXPECT_EQ(after["resource_count"], 5);  // the docs folder's two files with the music's three
  EXPECT_TRUE(service->WaitIdle(30s));
  EXPECT_EQ(State(*service)["scan_version"], 2);
}

// A task of the service that throws still ends its count, so the service
// becomes idle.
TEST(ServiceTasks, ATaskThatThrowsStillEnds) {
  Env env;
  Options o = env.MakeOptions();
  o.config.get = []() -> config::Config { throw std::runtime_error("the configuration went away"); };
  auto service = DesktopService::New(o);
  EXPECT_EQ(service->RemoveSharedFolder("x"), "ok");  // its scan throws on a task of its own
  EXPECT_TRUE(service->WaitIdle(30s)) << "the failed scan still counts as running";
}

}  // namespace
}  // namespace desktop::service
