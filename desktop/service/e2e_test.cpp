// The client without a window, end to end: the service started on a
// temporary home against the relay stand-in (tunnel and account interface)
// on loopback.

#include "desktop/service/desktop_service.h"

#include "base/encoding/base64.h"
#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/httpclient/httpclient.h"
#include "base/log/log.h"
#include "desktop/service/service_test_env.h"
#include "testing/relay/accounts.h"
#include "testing/relay/relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace desktop::service {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using testenv::Env;
using testenv::State;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fp = base::filepath;

constexpr auto kWait = 15s;
// The tunnel's handshake limit in these tests. A handshake that a loaded
// machine loses is given up after it and dialled again, and a wait for a
// tunnel covers both.
constexpr auto kHandshakeLimit = 5s;
static_assert(kWait >= 2 * kHandshakeLimit + 1s);

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

Value Msg(std::initializer_list<std::pair<const std::string, Value>> fields) {
  Value v = Value::object();
  for (const auto& [k, val] : fields) v[k] = val;
  return v;
}

std::set<std::string> PathsOf(const Value& items) {
  std::set<std::string> paths;
  if (!items.is_array()) return paths;
  for (const Value& item : items) paths.insert(item["path"].get<std::string>());
  return paths;
}

// Reads the tunnel's messages until a "sync_resources" whose index holds
// every path of `want`; the messages passed over are kept in `others`.
bool WaitForIndex(testing::relay::Tunnel& tunnel, const std::set<std::string>& want, Value* index = nullptr,
                  std::vector<Value>* others = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    base::Result<Value> m = tunnel.Next(1s);
    if (!m) continue;
    if ((*m)["type"] != "sync_resources") {
      if (others) others->push_back(*m);
      continue;
    }
    const std::set<std::string> got = PathsOf((*m)["payload"]);
    if (std::includes(got.begin(), got.end(), want.begin(), want.end())) {
      if (index) *index = (*m)["payload"];
      return true;
    }
  }
  return false;
}

// Stops the tunnel and waits for the service's tasks, so none outlives the
// test's folders.
void Finish(DesktopService& service) {
  EXPECT_EQ(service.QuitApp(), "ok");
  EXPECT_TRUE(service.Tunnel()->WaitStopped(kWait));
  EXPECT_TRUE(service.WaitIdle(kWait));
}

// The home, the relay and the service of one test. The stack owns the
// service too: the service's tasks keep it alive and use the home's
// configuration store, so however the test ends (a failed assertion
// included) the stack stops the service and waits for its tunnel and tasks
// before the relay and the home go.
struct Stack {
  Env env;
  testing::relay::Relay relay;
  testing::relay::Accounts accounts;
  Options options;
  std::shared_ptr<DesktopService> service;

  Stack() {
    accounts.Install(relay.server());
    EXPECT_TRUE(relay.Start().ok());
    options = env.MakeOptions();
    options.tunnel.short_wait = 50ms;
    options.tunnel.long_wait = 100ms;
    options.tunnel.login_wait = 50ms;
    options.tunnel.handshake_timeout = kHandshakeLimit;
    EXPECT_TRUE(env.store.Update([&](config::Config& c) { c.ServerURL = relay.ServerURL(); }).ok());
  }
  ~Stack() {
    if (service) (void)service->QuitApp();
    // The relay's end also ends a handshake still under way.
    accounts.Close();
    relay.Stop();
    if (service) {
      if (service->Tunnel()) {
        EXPECT_TRUE(service->Tunnel()->WaitStopped(kWait));
      }
      EXPECT_TRUE(service->WaitIdle(kWait));
    }
  }

  // The test's service, made from `options` as they are now.
  std::shared_ptr<DesktopService> NewService() {
    service = DesktopService::New(options);
    return service;
  }
};

TEST(ServiceEndToEnd, FromRegistrationToDeletion) {
  Stack stack;
  Env& env = stack.env;
  base::log::Capture logs;
  const std::string music = env.home.MakeDir("Shared Music");
  const std::string song = env.home.WriteFile("Shared Music/first song.mp3", std::string(150000, 's'));
  env.home.WriteFile("Shared Music/notes.txt", "liner notes");
  const std::string photos = env.home.MakeDir("Photos");
  const std::string photo = env.home.WriteFile("Photos/beach.jpg", "jpeg bytes");

  auto service = stack.NewService();
  service->Init();

  // Started signed out: the sandbox's four folders are shared, the media
  // server answers, the tunnel waits for an account.
  Value state = State(*service);
  testenv::ExpectStateShape(state);
  Value sandbox = base::json::Parse(service->GetSandboxInfo()).value_or(Value());
  ASSERT_TRUE(sandbox.is_object());
  EXPECT_EQ(state["shared_folders"],
            Value::array({sandbox["audios"], sandbox["videos"], sandbox["images"], sandbox["documents"]}));
  EXPECT_EQ(sandbox["root"], fp::Join({env.home.Path(), "Hearthvault"}));
  EXPECT_EQ(sandbox["extra_count"], 4);
  const std::string media = state["media_base_url"].get<std::string>();
  EXPECT_THAT(media, StartsWith("http://127.0.0.1:"));
  EXPECT_EQ(service->MediaBaseURL(), media);
  base::httpclient::Request get;
  get.url = media + "/";
  base::Result<base::httpclient::Response> page = base::httpclient::Do(get);
  ASSERT_TRUE(page.ok()) << page.error().Text();
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(Eventually([&] { return State(*service)["status_msg"] == "等待登录"; }));
  EXPECT_TRUE(Eventually([&] { return State(*service)["scan_version"] == 1; }));
  EXPECT_EQ(State(*service)["token"], "");

  // Register: signed in at once, and the tunnel comes up with that account.
  ASSERT_EQ(service->Register("ann", "s3cret", "Ann", stack.relay.ServerURL()), "ok");
  std::shared_ptr<testing::relay::Tunnel> first = stack.relay.WaitTunnel(kWait);
  ASSERT_TRUE(first);
  EXPECT_TRUE(Eventually([&] { return State(*service)["is_online"] == true; }));
  const config::Config registered = env.store.Get();
  EXPECT_EQ(registered.Username, "ann");
  ASSERT_TRUE(stack.relay.WaitHandshakes(1, kWait));
  EXPECT_EQ(stack.relay.Handshakes().back().authorization, "Bearer " + registered.Token);

  // Sign in again: new credentials, a new tunnel with the new token.
  ASSERT_EQ(service->Login("ann", "s3cret", stack.relay.ServerURL()), "ok");
  const std::string token = env.store.Get().Token;
  EXPECT_NE(token, registered.Token);
  std::shared_ptr<testing::relay::Tunnel> tunnel = stack.relay.WaitTunnel(kWait);
  ASSERT_TRUE(tunnel);
  EXPECT_TRUE(first->WaitEnded(kWait));
  const testing::relay::Relay::Handshake handshake = stack.relay.Handshakes().back();
  EXPECT_EQ(handshake.authorization, "Bearer " + token);
  EXPECT_TRUE(handshake.problems.empty());
  EXPECT_EQ(handshake.params,
            (std::vector<std::pair<std::string, std::string>>{{"device_id", registered.DeviceID},
                                                              {"device_name", registered.DeviceName},
                                                              {"device_type", "pc"},
                                                              {"token", token}}));
  EXPECT_TRUE(Eventually([&] {
    Value s = State(*service);
    return s["is_online"] == true && s["tunnel_state"] == "online" && s["status_msg"] == "中继隧道已连通";
  }));
  state = State(*service);
  testenv::ExpectStateShape(state);
  EXPECT_EQ(state["username"], "ann");
  EXPECT_EQ(state["nickname"], "Ann");
  EXPECT_EQ(state["token"].get<std::string>().empty(), false);
  EXPECT_EQ(state["token"].get<std::string>().find(token), std::string::npos);

  // Share two folders; the scan's index reaches the relay.
  ASSERT_EQ(service->AddSharedFolder(music), "ok");
  ASSERT_EQ(service->AddSharedFolder(photo), "ok");  // a file stands for its folder
  // A scan asked for while another runs follows it: once the service is
  // idle, its last scan saw both folders.
  ASSERT_TRUE(service->WaitIdle(kWait));
  Value index;
  ASSERT_TRUE(WaitForIndex(*tunnel, {song, photo, fp::Join({music, "notes.txt"})}, &index));
  EXPECT_EQ(index.size(), 3u);
  state = State(*service);
  testenv::ExpectStateShape(state);
  EXPECT_EQ(state["resource_count"], 3);
  EXPECT_EQ(state["total_dirs"], 6);
  EXPECT_EQ(state["scanned_dirs"], 6);
  EXPECT_EQ(state["counts"].dump(), R"({"all":3,"audio":1,"video":0,"image":1,"file":1,"playlists":3})");
  for (const Value& item : index) EXPECT_EQ(item["user_id"], env.store.Get().UserID);

  // The phone streams the song through the tunnel (reports of the earlier
  // scans out of the way first).
  while (tunnel->Next(300ms).ok()) {
  }
  std::string song_id;
  for (const Value& item : index) {
    if (item["path"] == song) song_id = item["id"].get<std::string>();
  }
  ASSERT_TRUE(
      tunnel
          ->Send(Msg(
              {{"type", "stream_request"}, {"request_id", "s1"}, {"resource_id", song_id}, {"path", song}}))
          .ok());
  testing::relay::Tunnel::Stream stream = tunnel->CollectStream("s1", kWait);
  ASSERT_TRUE(stream.end.has_value());
  EXPECT_EQ((*stream.end)["type"], "stream_end");
  EXPECT_EQ(stream.data, std::string(150000, 's'));
  EXPECT_EQ(stream.chunks, 3);
  EXPECT_TRUE(stream.problems.empty()) << ::testing::PrintToString(stream.problems);

  // The phone uploads a song; it lands in the sandbox and a new scan
  // reports it.
  const int64_t version_before = State(*service)["scan_version"].get<int64_t>();
  ASSERT_TRUE(tunnel
                  ->Send(Msg({{"type", "upload_start"},
                              {"request_id", "u1"},
                              {"total_size", 10},
                              {"payload", Msg({{"category", "audio"}, {"filename", "phone.mp3"}})}}))
                  .ok());
  ASSERT_TRUE(tunnel
                  ->Send(Msg({{"type", "upload_chunk"},
                              {"request_id", "u1"},
                              {"data", base::encoding::Base64Encode("from phone")}}))
                  .ok());
  ASSERT_TRUE(tunnel->Send(Msg({{"type", "upload_end"}, {"request_id", "u1"}})).ok());
  const std::string uploaded = fp::Join({sandbox["audios"].get<std::string>(), "phone.mp3"});
  std::vector<Value> passed;
  ASSERT_TRUE(WaitForIndex(*tunnel, {song, photo, uploaded}, &index, &passed));
  bool acked = false;
  for (const Value& m : passed) acked = acked || (m["type"] == "upload_ack" && m["path"] == uploaded);
  EXPECT_TRUE(acked);
  EXPECT_EQ(base::fs::ReadFile(uploaded).value_or(""), "from phone");
  ASSERT_TRUE(service->WaitIdle(kWait));
  state = State(*service);
  testenv::ExpectStateShape(state);
  EXPECT_GT(state["scan_version"].get<int64_t>(), version_before);
  EXPECT_EQ(state["resource_count"], 4);
  EXPECT_EQ(service->GetResources("audio", "PHONE", ""), service->GetResources("audio", "phone", ""));
  EXPECT_THAT(service->GetResources("audio", "phone", ""), HasSubstr(base::json::Encode(uploaded)));

  // Sign out: the tunnel ends and waits for an account; the index stays.
  ASSERT_EQ(service->Logout(), "ok");
  EXPECT_TRUE(tunnel->WaitEnded(kWait));
  EXPECT_TRUE(Eventually([&] { return State(*service)["status_msg"] == "等待登录"; }));
  state = State(*service);
  testenv::ExpectStateShape(state);
  EXPECT_EQ(state["token"], "");
  EXPECT_EQ(state["user_id"], 0);
  EXPECT_EQ(state["is_online"], false);
  EXPECT_EQ(state["resource_count"], 4);
  EXPECT_EQ(service->DeleteAccount("s3cret"), R"({"error":"Please sign in first"})");

  // Delete the account: signed in once more, then gone at the relay too.
  ASSERT_EQ(service->Login("ann", "s3cret", stack.relay.ServerURL()), "ok");
  EXPECT_EQ(service->DeleteAccount("wrong"), R"({"error":"incorrect password"})");
  EXPECT_EQ(service->DeleteAccount("s3cret"), "ok");
  EXPECT_FALSE(stack.accounts.HasUser("ann"));
  EXPECT_TRUE(Eventually([&] { return State(*service)["status_msg"] == "等待登录"; }));
  state = State(*service);
  testenv::ExpectStateShape(state);
  EXPECT_EQ(state["token"], "");
  EXPECT_EQ(state["username"], "");
  EXPECT_EQ(service->Login("ann", "s3cret", stack.relay.ServerURL()),
            "Incorrect username or password. Please check and try again.");

  Finish(*service);
  EXPECT_TRUE(service->ShouldForceQuit());
  // The media server's secret is the run's alone: in no log line and not
  // in the configuration file.
  const std::string secret = media.substr(media.rfind('/') + 1);
  ASSERT_EQ(secret.size(), 32u) << media;
  EXPECT_EQ(logs.Text().find(secret), std::string::npos);
  EXPECT_NE(logs.Text().find("/***"), std::string::npos);
  EXPECT_EQ(base::fs::ReadFile(env.home.Join("desktop_config.json")).value_or("").find(secret), std::string::npos);
}

TEST(ServiceEndToEnd, StartupTakesTheSystemsAutoStartState) {
  Stack stack;
  stack.env.reg->result = base::Ok();  // reg query finds the entry
  auto service = stack.NewService();
  service->Init();
  EXPECT_TRUE(stack.env.store.Get().AutoStart);
  EXPECT_EQ(stack.env.reg->Calls().front().args, RegQueryArgs());
  EXPECT_EQ(State(*service)["auto_start"], true);
  Finish(*service);
}

TEST(ServiceEndToEnd, WithoutSandboxNothingIsAdded) {
  Stack stack;
  // The sandbox's root cannot be made: a file stands in its place.
  stack.env.home.WriteFile("Hearthvault", "not a folder");
  auto service = stack.NewService();
  service->Init();
  EXPECT_EQ(service->GetSandboxInfo(), "{}");
  EXPECT_TRUE(stack.env.store.Get().SharedFolders.empty());
  EXPECT_THAT(service->GetState(), HasSubstr(R"("shared_folders":[])"));
  Finish(*service);
}

TEST(ServiceEndToEnd, TheServiceEndsOnlyAfterItsTunnelEvenInAHandshakeThatIsNeverAnswered) {
  Stack stack;
  stack.relay.StallHandshakes();
  stack.options.tunnel.handshake_timeout = 1h;  // only a stop can end the handshake
  ASSERT_TRUE(stack.env.store.Update([](config::Config& c) { c.Token = "tok"; }).ok());
  auto service = stack.NewService();
  service->Init();
  ASSERT_TRUE(stack.relay.WaitHandshakes(1, kWait));
  ASSERT_TRUE(service->WaitIdle(kWait));  // the first scan holds the service no longer
  const std::shared_ptr<tunnel::TunnelClient> tunnel = service->Tunnel();
  stack.service.reset();
  service.reset();  // the last owner: the service ends here
  EXPECT_TRUE(tunnel->WaitStopped(0s)) << "the service ended before its tunnel loop";
}

TEST(ServiceEndToEnd, ConnectingDuringAScanReportsWhenTheScanEnds) {
  Stack stack;
  Env& env = stack.env;
  const std::string slow = env.home.MakeDir("slow disk");
  const std::string first = env.home.WriteFile("slow disk/first.mp3", "abc");
  stack.accounts.AddUser("ann", "pw");
  ASSERT_TRUE(env.store.Update([&](config::Config& c) { c.SharedFolders = {slow}; }).ok());

  // The first scan runs through and indexes one file. The probes of the
  // rescan hang until the test lets them go, and say when they have started.
  auto gate = std::make_shared<std::atomic<bool>>(false);
  auto probing = std::make_shared<base::task::Event>();
  auto release = std::make_shared<base::task::Event>();
  stack.options.probe_limit = 30s;
  stack.options.probe = [gate, probing, release](const std::string& folder) {
    if (*gate && fp::Base(folder) == "slow disk") {
      probing->Set();
      release->Wait();
    }
    return ReadOneEntry(folder);
  };
  auto service = stack.NewService();
  service->Init();
  ASSERT_TRUE(service->WaitIdle(kWait));
  ASSERT_EQ(State(*service)["resource_count"], 1);

  // A rescan that finds a second file hangs in its probe; the tunnel comes up
  // meanwhile. The index of the last scan is stale by then: it must not go out.
  const std::string second = env.home.WriteFile("slow disk/second.mp3", "def");
  *gate = true;
  base::log::Capture log;
  std::jthread rescan([&] { (void)service->ScanAndSync(); });
  struct Release {
    std::shared_ptr<base::task::Event> event;
    ~Release() { event->Set(); }  // before the rescan is joined, however the test ends
  } release_on_exit{release};
  ASSERT_TRUE(probing->WaitFor(kWait));
  ASSERT_EQ(service->Login("ann", "pw", stack.relay.ServerURL()), "ok");
  std::shared_ptr<testing::relay::Tunnel> tunnel = stack.relay.WaitTunnel(kWait);
  ASSERT_TRUE(tunnel);
  // The connected callback has run once it logged and the service is idle
  // again (the rescan runs on this test's thread, not the service's).
  ASSERT_TRUE(Eventually([&] { return log.Text().find("⚡ 隧道已连通") != std::string::npos; }));
  ASSERT_TRUE(service->WaitIdle(kWait));

  // The end of the rescan reports its own index, and is the first to report.
  release->Set();
  rescan.join();
  base::Result<Value> sync = tunnel->Expect("sync_resources", kWait);
  ASSERT_TRUE(sync.ok()) << sync.error().Text();
  EXPECT_EQ(PathsOf((*sync)["payload"]), (std::set<std::string>{first, second}));
  Finish(*service);
}

}  // namespace
}  // namespace desktop::service
