// The client end to end in a real browser: the start-up on the DevTools
// double under the shipped trust rules, with a temporary home and the relay
// stand-in (tunnel and accounts) on loopback, driven from its own page as a
// person would: sign in, share a folder, play its track, drop two folders,
// close the window, quit.

#include "base/json/json.h"
#include "base/process/process.h"
#include "desktop/service/service_test_env.h"
#include "desktop/startup.h"
#include "testing/chromium/chromium.h"
#include "testing/relay/accounts.h"
#include "testing/relay/relay.h"
#include "zemi/app.h"
#include "zemi/app_fixture.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using base::json::Value;
using Clock = std::chrono::steady_clock;
namespace chromium = testing::chromium;
namespace platform = zemi::platform;

// One step of the run, on a loaded two-core machine; the page gives up a
// little earlier, so its own message says what it waited for.
constexpr auto kStep = 60s;
constexpr int kPageStepMs = 45000;

const char kUser[] = "mira";
const char kPassword[] = "tide-pass";
const char kNickname[] = "Mira";
const char kTrack[] = "Tide Song.mp3";

// What the test puts in the page once it has loaded: what the native side's
// notices told the page, every toast it showed, and a press of a control
// that waits, as a person does, until the control shows, then clicks where
// nothing covers it.
constexpr char kPageKit[] = R"JS(
window.__e2e = { heard: [], toasts: [] };
for (const name of ["onNativeFileDropResult", "onBackgroundProtected"]) {
  const own = window[name];
  window[name] = (...args) => { __e2e.heard.push({ name, args }); return own(...args); };
}
new MutationObserver((changes) => {
  for (const c of changes) for (const n of c.addedNodes) {
    const msg = n.querySelector && n.querySelector(".toast-msg");
    if (msg) __e2e.toasts.push(msg.textContent);
  }
}).observe(document.getElementById("toast-container"), { childList: true });
__e2e.pressable = (el) => {
  if (!el || !el.isConnected) return false;
  el.scrollIntoView({ block: "center", inline: "center" });
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) return false;
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!top && (top === el || el.contains(top));
};
__e2e.press = async (find, what, afterAnswer = false) => {
  const deadline = Date.now() + __e2e.stepMs;
  for (;;) {
    const el = find();
    if (__e2e.pressable(el)) {
      if (typeof el.focus === "function") el.focus();
      // A press that ends the page clicks once this call has answered.
      if (afterAnswer) setTimeout(() => el.click(), 0);
      else el.click();
      return el;
    }
    if (Date.now() > deadline) throw new Error("no " + what + " to press");
    await new Promise((r) => setTimeout(r, 25));
  }
};
__e2e.type = async (selector, text) => {
  const el = await __e2e.press(() => document.querySelector(selector), selector);
  el.value = text;
  el.dispatchEvent(new Event("input", { bubbles: true }));
};
)JS";

std::string Quoted(const std::string& text) { return base::json::Encode(Value(text)); }

// A short tone as MP3, made for this run.
base::Status Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
  base::Result<base::process::Exit> made =
      base::process::Run("/usr/bin/ffmpeg", args, {.timeout = 60s, .capture_output = true});
  if (!made) return made.error();
  if (!made->Success()) return base::Error("ffmpeg: " + made->err);
  return base::Status();
}

base::Status MakeTrack(const std::string& path) {
  return Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", "libmp3lame", path});
}

// A picture beside the track, which the player shows as its cover.
base::Status MakeCover(const std::string& path) {
  return Ffmpeg({"-f", "lavfi", "-i", "color=c=teal:s=64x64", "-frames:v", "1", path});
}

// The paths of a list of resources, as the service answers it or the
// tunnel reports it (JSON text or a parsed value).
std::vector<std::string> PathsOf(const Value& items) {
  std::vector<std::string> paths;
  if (!items.is_array()) return paths;
  for (const Value& item : items) paths.push_back(item.value("path", std::string()));
  return paths;
}
std::vector<std::string> PathsOf(const std::string& items) {
  return PathsOf(base::json::Parse(items).value_or(Value()));
}

class ClientInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = chromium::New();
    proc = zemi::replaceProcess([b = backend] { return b; });
    proc->forceStopDelay = std::chrono::nanoseconds::zero();  // the run's end is checked, not forced
    proc->exitProcess = [this](int code) { exits.push_back(code); };
    zemi::App();

    accounts.AddUser(kUser, kPassword, kNickname);
    accounts.Install(relay.server());
    ASSERT_TRUE(relay.Start().ok());
    ASSERT_TRUE(env.store.Update([&](desktop::config::Config& c) { c.ServerURL = relay.ServerURL(); }).ok());
  }
  void TearDown() override {
    for (const auto& v : backend->Violations()) ADD_FAILURE() << "fake backend: " << v;
    accounts.Close();
    relay.Stop();
    proc.reset();
  }

  desktop::StartOptions startOptions() {
    desktop::StartOptions o;
    o.service = env.MakeOptions();
    o.service.media_port = 0;
    // A folder's probe answers when it answers: on a loaded machine its
    // task may start late, and a folder skipped for that is indexed by no
    // later scan of this run.
    o.service.probe_wait = [](const std::string&, const base::task::Event& answered, desktop::service::Duration) {
      answered.Wait();
      return true;
    };
    return o;
  }

  // Keeps the UI thread turning until `done` holds; false after `timeout`.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kStep) {
    const auto deadline = Clock::now() + timeout;
    while (!backend->PumpUntil(done, 20ms)) {
      if (Clock::now() >= deadline) return false;
    }
    return true;
  }

  // Runs `body` as an async function in the page: the string it resolves
  // to, or its error.
  base::Result<std::string> InPage(const std::string& body) {
    auto got = std::make_shared<std::optional<base::Result<std::string>>>();
    window->CallAsyncFunction(body, [got](base::Result<std::string> r) { *got = std::move(r); });
    if (!Until([&] { return got->has_value(); })) return base::Error("the page did not answer: " + body);
    return std::move(**got);
  }

  // Waits in the page until `condition` (an expression) holds; answers its
  // value as JSON.
  base::Result<std::string> PageUntil(const std::string& condition) {
    return InPage("const deadline = Date.now() + " + std::to_string(kPageStepMs) +
                  ";\n"
                  "for (;;) {\n"
                  "  const v = await (async () => (" +
                  condition +
                  "))();\n"
                  "  if (v) return JSON.stringify(v);\n"
                  "  if (Date.now() > deadline) throw new Error('timed out waiting for ' + " +
                  Quoted(condition) +
                  ");\n"
                  "  await new Promise((r) => setTimeout(r, 25));\n"
                  "}");
  }

  // The latest index the tunnel reported that holds `path`, reading what has
  // arrived so far; none yet.
  std::optional<Value> SyncedIndexWith(const std::string& path) {
    while (true) {
      base::Result<Value> m = tunnel->Next(0ms);
      if (!m) return std::nullopt;
      if ((*m)["type"] != "sync_resources") continue;
      const std::vector<std::string> paths = PathsOf((*m)["payload"]);
      if (std::find(paths.begin(), paths.end(), path) != paths.end()) return (*m)["payload"];
    }
  }

  void Drive();

  desktop::service::testenv::Env env;
  testing::relay::Relay relay;
  testing::relay::Accounts accounts;
  std::shared_ptr<testing::fakebackend::FakeBackend> backend;
  std::shared_ptr<zemi::process> proc;
  std::vector<int> exits;

  Clock::time_point began;  // the start-up's
  std::shared_ptr<desktop::service::DesktopService> service;
  std::shared_ptr<chromium::ChromiumWindow> window;
  std::shared_ptr<testing::relay::Tunnel> tunnel;
  pid_t browser = 0;
  std::string music, track, drop_a, drop_b;
};

void ClientInBrowser::Drive() {
  ASSERT_EQ(backend->windows.size(), 1u);
  window = std::dynamic_pointer_cast<chromium::ChromiumWindow>(backend->windows.front());
  ASSERT_TRUE(window);
  browser = static_cast<pid_t>(window->ProcessID());
  ASSERT_GT(browser, 0);

  // The page came from the local media server, under its secret, and,
  // trusted by its origin alone, read the client's state through the bridge.
  auto loaded = std::make_shared<bool>(false);
  zemi::Windows().front()->Page()->OnDidFinishLoad([loaded] { *loaded = true; });
  ASSERT_TRUE(Until([&] { return *loaded; })) << "the page never loaded";
  base::Result<std::string> ready =
      PageUntil("typeof appState === 'object' && appState.server_url && location.href");
  ASSERT_TRUE(ready.ok()) << ready.error().Text();
  EXPECT_EQ(*ready, Quoted(service->MediaBaseURL() + "/"));
  EXPECT_TRUE(std::regex_match(service->MediaBaseURL(), std::regex(R"(http://127\.0\.0\.1:\d+/[0-9a-f]{32})")))
      << service->MediaBaseURL();
  ASSERT_TRUE(InPage(std::string(kPageKit) + "__e2e.stepMs = " + std::to_string(kPageStepMs) + ";").ok());

  // Sign in through the form; the server field shows the configured relay.
  base::Result<std::string> signin = InPage(
      "await __e2e.press(() => document.getElementById('sidebar-signin-btn'), 'sign-in button');\n"
      "await __e2e.type('#auth-username', " + Quoted(kUser) + ");\n"
      "await __e2e.type('#auth-password', " + Quoted(kPassword) + ");\n"
      "const server = document.getElementById('auth-server').value;\n"
      "await __e2e.press(() => document.getElementById('auth-submit-btn'), 'sign-in submit');\n"
      "return server;");
  ASSERT_TRUE(signin.ok()) << signin.error().Text();
  EXPECT_EQ(*signin, relay.ServerURL());
  ASSERT_TRUE(Until([&] { return (tunnel = relay.WaitTunnel(0ms)) != nullptr; })) << "no tunnel after the sign-in";
  const std::vector<testing::relay::HttpRequest> requests = accounts.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, testing::relay::kLoginPath);
  EXPECT_EQ(base::json::Parse(requests.back().body).value_or(Value())["username"], kUser);
  ASSERT_FALSE(relay.Handshakes().empty());
  EXPECT_EQ(relay.Handshakes().back().authorization, "Bearer " + accounts.TokenOf(kUser));
  ASSERT_TRUE(PageUntil("document.getElementById('user-display-name').textContent === " + Quoted(kNickname)).ok());

  // Add Folder: the folder dialog answers the fixture folder; its track is
  // indexed, reaches the relay, and shows as a card. The sign-in's scans may
  // still run as the folder is added; the scan that sees it follows them.
  ASSERT_TRUE(InPage("await __e2e.press(() => document.getElementById('add-folder-btn'), 'Add Folder');").ok());
  ASSERT_TRUE(Until([&] { return !PathsOf(service->GetResources("audio", "", "")).empty(); })) << "never indexed";
  EXPECT_EQ(PathsOf(service->GetResources("audio", "", "")), std::vector<std::string>{track});
  EXPECT_THAT(env.store.Get().SharedFolders, ::testing::Contains(music));
  base::Result<Value> folders = base::json::Parse(service->GetFolders("audio"));
  ASSERT_TRUE(folders.ok() && folders->is_array() && folders->size() == 1u) << service->GetFolders("audio");
  EXPECT_EQ((*folders)[0]["count"], 1);
  EXPECT_EQ((*folders)[0]["cover_path"], track);
  std::optional<Value> index;
  ASSERT_TRUE(Until([&] { return (index = SyncedIndexWith(track)).has_value(); })) << "the relay never got the track";
  EXPECT_EQ((*index)[0]["user_id"], env.store.Get().UserID);
  ASSERT_EQ(backend->dialogs->opens.size(), 1u);
  EXPECT_EQ(backend->dialogs->opens[0]->Title, "Choose Folder to Share");

  // Its card plays the track through the media server: time runs, and the
  // audio was fetched by a range, answered with 206.
  const std::string card = "[...document.querySelectorAll('#resource-container .res-card')].find((c) => "
                           "c.textContent.includes(" + Quoted(kTrack) + "))";
  ASSERT_TRUE(InPage("await __e2e.press(() => " + card + ", 'the track card');").ok());
  base::Result<std::string> playing = PageUntil(
      "(() => { const a = document.getElementById('audio-player');"
      "  return !a.paused && a.currentTime > 0.5 && a.currentSrc; })()");
  ASSERT_TRUE(playing.ok()) << playing.error().Text();
  const auto to_playback = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  std::fprintf(stderr, "end-to-end: %lld ms from start to playback\n", static_cast<long long>(to_playback.count()));
  EXPECT_THAT(base::json::Parse(*playing).value_or(Value()).get<std::string>(),
              ::testing::StartsWith(service->MediaBaseURL() + "/media?"));
  base::Result<std::string> ranged = PageUntil(
      "performance.getEntriesByType('resource').filter((e) => e.initiatorType === 'audio' && "
      "e.name.startsWith(appState.media_base_url + '/media?')).map((e) => e.responseStatus).find((s) => s === 206)");
  EXPECT_TRUE(ranged.ok()) << ranged.error().Text();
  // Its cover and its lyrics came through the same base address.
  base::Result<std::string> cover = PageUntil(
      "(() => { const c = document.getElementById('np-cover-img');"
      "  return c.complete && c.naturalWidth > 0 && c.currentSrc; })()");
  ASSERT_TRUE(cover.ok()) << cover.error().Text();
  EXPECT_THAT(base::json::Parse(*cover).value_or(Value()).get<std::string>(),
              ::testing::StartsWith(service->MediaBaseURL() + "/media/cover?"));
  EXPECT_TRUE(PageUntil("document.getElementById('np-lyrics-scroller').textContent.includes('Tide line')").ok())
      << "the track's lyrics never showed";

  // What a person sees now.
  auto shot = std::make_shared<std::optional<base::Result<platform::Bytes>>>();
  ASSERT_TRUE(InPage("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));").ok());
  window->CapturePage([shot](base::Result<platform::Bytes> png) { *shot = std::move(png); });
  ASSERT_TRUE(Until([&] { return shot->has_value(); }));
  ASSERT_TRUE((*shot)->ok()) << (*shot)->error().Text();
  EXPECT_EQ((*shot)->value().substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::filesystem::create_directories(TIDEBOX_SHOTS_DIR);
  std::ofstream(std::string(TIDEBOX_SHOTS_DIR) + "/e2e-playing.png", std::ios::binary) << (*shot)->value();

  // Two folders dragged onto the window become shared folders in one result.
  auto dropped = std::make_shared<std::optional<base::Status>>();
  window->Drop({drop_a, drop_b}, 560, 380, [dropped](base::Status s) { *dropped = s; });
  base::Result<std::string> drop_heard =
      PageUntil("__e2e.heard.find((h) => h.name === 'onNativeFileDropResult')");
  ASSERT_TRUE(drop_heard.ok()) << drop_heard.error().Text();
  base::Result<Value> heard = base::json::Parse(*drop_heard);
  ASSERT_TRUE(heard.ok());
  EXPECT_EQ((*heard)["args"][0]["added"], 2) << *drop_heard;
  ASSERT_TRUE(Until([&] { return dropped->has_value(); }));
  EXPECT_TRUE((*dropped)->ok());
  EXPECT_THAT(env.store.Get().SharedFolders, ::testing::IsSupersetOf({drop_a, drop_b}));

  // A close only minimises the window, and the page tells the person so.
  EXPECT_FALSE(window->UserClose());
  EXPECT_TRUE(window->minimized);
  EXPECT_FALSE(window->closed);
  ASSERT_TRUE(PageUntil("__e2e.heard.some((h) => h.name === 'onBackgroundProtected') && "
                        "__e2e.toasts.some((t) => t.includes('still running in the background'))")
                  .ok());

  // An activation brings the window back; quit from the settings ends the
  // run.
  backend->Inject([](platform::AppHandler& h) { h.Activated(true); });
  ASSERT_TRUE(Until([&] { return !window->minimized && window->visible && window->focused; }));
  base::Result<std::string> quit =
      InPage("await __e2e.press(() => document.querySelector('.nav-item[data-tab=status]'), 'Settings');\n"
             "await __e2e.press(() => document.getElementById('btn-quit-app'), 'Quit Tidebox');\n"
             "await __e2e.press(() => document.getElementById('confirm-modal-ok'), 'the quit confirmation', true);");
  ASSERT_TRUE(quit.ok()) << quit.error().Text();
  EXPECT_TRUE(Until([&] { return window->closed; })) << "the quit did not close the window";
}

TEST_F(ClientInBrowser, FromSignInThroughPlaybackToQuit) {
  zemi::ScopedEnv shipped("ZEMI_ENV", "production");
  music = env.home.MakeDir("Tide Music");
  track = env.home.Join(std::string("Tide Music/") + kTrack);
  ASSERT_TRUE(MakeTrack(track).ok());
  ASSERT_TRUE(MakeCover(env.home.Join("Tide Music/Tide Song.jpg")).ok());
  env.home.WriteFile("Tide Music/Tide Song.lrc", "[00:00.50]Tide line\n[00:02.00]Second line\n");
  drop_a = env.home.MakeDir("Dropped Films");
  drop_b = env.home.MakeDir("Dropped Photos");
  // The first folder dialog picks the fixture folder; any later one (the
  // page's own fallback for a drop it cannot read) is cancelled.
  backend->dialogs->on_open = [this](const platform::OpenDialogOptions&) -> base::Result<std::vector<std::string>> {
    if (backend->dialogs->opens.size() == 1) return std::vector<std::string>{music};
    return std::vector<std::string>{};
  };

  desktop::StartOptions o = startOptions();
  o.started = [this](const std::shared_ptr<desktop::service::DesktopService>& s) {
    service = s;
    zemi::App().WhenReady([this] {
      Drive();
      // A failed step ends the run as the page's quit would.
      if (!window || !window->closed) (void)service->QuitApp();
    });
  };
  began = Clock::now();
  EXPECT_EQ(desktop::Start(std::move(o)), 0);
  ASSERT_TRUE(service);

  // The run ended with the browser and the tunnel.
  ASSERT_GT(browser, 0);
  EXPECT_EQ(::kill(browser, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(service->Tunnel()->WaitStopped(10s));
  ASSERT_TRUE(tunnel);
  EXPECT_TRUE(tunnel->WaitEnded(10s));
  EXPECT_TRUE(service->WaitIdle(20s));
  EXPECT_TRUE(exits.empty());
}

}  // namespace
