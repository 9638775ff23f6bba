// The client's start-up on the fake backend: the real desktop service on a
// temporary home, its real local media server on loopback, and the
// framework's windows over the fake's recorded ones.

#include "desktop/startup.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/log/log.h"
#include "base/osinfo/osinfo.h"
#include "base/process/process.h"
#include "desktop/service/service_test_env.h"
#include "desktop/ui/ui.h"
#include "zemi/bind.h"
#include "zemi/process.h"
#include "zemi/window_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#undef ReplaceFile
#endif

namespace desktop {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fake = ::testing::fakebackend;
namespace platform = zemi::platform;

constexpr char kNotice[] = "if(window.onBackgroundProtected){window.onBackgroundProtected();}";

class StartupTest : public zemi::WindowFixture {
 protected:
  // Runs the client; `body` runs on the UI thread once the main window is
  // open, and ends the run itself. Answers the exit status.
  int start(std::function<void()> body, std::optional<std::string> media_base = std::nullopt) {
    StartOptions o;
    o.service = env.MakeOptions();
    o.service.media_port = 0;
    o.media_base_url = std::move(media_base);
    o.started = [this, body = std::move(body)](const std::shared_ptr<service::DesktopService>& s) {
      service = s;
      zemi::App().WhenReady(body);
    };
    const int status = Start(std::move(o));
    EXPECT_TRUE(service->WaitIdle(20s));
    return status;
  }

  std::shared_ptr<zemi::Window> mainWindow() { return zemi::Windows().at(0); }
  fake::FakeWindow& mainFake() { return *backend->windows.front(); }

  size_t evalsWith(const std::string& text) {
    // Evaluations reach the page as bodies of async functions.
    const std::vector<std::string>& evals = mainFake().page.async_bodies;
    return std::count_if(evals.begin(), evals.end(),
                         [&](const std::string& e) { return e.find(text) != std::string::npos; });
  }

  // Runs `call` on a task of its own, as the page's calls run, and keeps
  // the UI thread turning until it answers.
  std::string onTask(std::function<std::string()> call) {
    std::promise<std::string> answered;
    std::future<std::string> answer = answered.get_future();
    std::thread caller([&] {
      answered.set_value(call());
      backend->Post([] {});  // wakes the pump to see the answer
    });
    EXPECT_TRUE(backend->PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    caller.join();
    return answer.get();
  }

  service::testenv::Env env;
  std::shared_ptr<service::DesktopService> service;
};

TEST_F(StartupTest, MainWindowLoadsTheLocalMediaServer) {
  std::string base, loaded;
  bool bound = false;
  EXPECT_EQ(start([&] {
              base = service->MediaBaseURL();
              bound = zemi::lookupMethod("DesktopService.GetState") != nullptr;
              EXPECT_TRUE(backend->PumpUntil([&] { return !mainFake().page.url.empty(); }));
              loaded = mainFake().page.url;
              service->QuitApp();
            }),
            0);
  EXPECT_TRUE(bound);
  // The window loads the server's page under the run's secret.
  ASSERT_TRUE(std::regex_match(base, std::regex(R"(http://127\.0\.0\.1:\d+/[0-9a-f]{32})"))) << base;
  EXPECT_EQ(loaded, base + "/");
  ASSERT_EQ(backend->windows.size(), 1u);
  const platform::WindowOptions& o = madeWith();
  EXPECT_EQ(o.Title, "Tidebox");
  EXPECT_EQ(o.Width, 1120);
  EXPECT_EQ(o.Height, 760);
  EXPECT_EQ(o.MinSize.Width, 640);
  EXPECT_EQ(o.MinSize.Height, 500);
  EXPECT_TRUE(o.NoBackgroundThrottling);
  EXPECT_TRUE(o.Autoplay);
  ASSERT_EQ(mainFake().page.loads.size(), 1u);
  EXPECT_EQ(mainFake().page.loads[0].kind, fake::Load::URL);
  EXPECT_EQ(mainFake().page.loads[0].target, base + "/");
}

// The page text, with no trusted origin: without a local media server, or
// when its address is refused at once.
struct PageTextCase {
  const char* name;
  std::string base;
  bool logged;
};
class PageTextTest : public StartupTest, public ::testing::WithParamInterface<PageTextCase> {};

TEST_P(PageTextTest, LoadsThePageTextWithoutTrustedOrigins) {
  zemi::ScopedEnv shipped("ZEMI_ENV", "production");  // loopback pages trusted only by origin
  base::log::Capture log;
  bool loopback_trusted = true;
  EXPECT_EQ(start(
                [&] {
                  loopback_trusted = mainWindow()->isTrusted("http://127.0.0.1:1/");
                  service->QuitApp();
                },
                GetParam().base),
            0);
  EXPECT_FALSE(loopback_trusted);
  const fake::FakeWindow& w = mainFake();
  ASSERT_EQ(w.page.loads.size(), 1u);
  EXPECT_EQ(w.page.loads[0].kind, fake::Load::HTML);
  EXPECT_EQ(w.page.loads[0].target, ui::IndexHTML());
  EXPECT_EQ(w.page.loads[0].base, "");
  const bool fell_back = log.Text().find("⚠️ LoadURL 失败，回退 LoadHTML: ") != std::string::npos;
  EXPECT_EQ(fell_back, GetParam().logged) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Startup, PageTextTest,
                         ::testing::Values(PageTextCase{"NoServer", "", false},
                                           PageTextCase{"Unparsable", "http://[127.0.0.1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, CloseMinimisesWhileKeptInBackgroundReadAtEachClose) {
  bool second_close = false;
  EXPECT_EQ(start([&] {
              fake::FakeWindow& w = mainFake();
              EXPECT_FALSE(w.UserClose());
              EXPECT_TRUE(w.minimized);
              // The notice comes from a task once the close has returned.
              EXPECT_TRUE(backend->PumpUntil([&] { return evalsWith(kNotice) == 1; }));
              EXPECT_EQ(service->SetKeepInBackground(false), "ok");
              second_close = w.UserClose();
              if (!second_close) service->QuitApp();  // ends the run all the same
            }),
            0);
  EXPECT_TRUE(second_close);
  EXPECT_TRUE(mainFake().closed);
  EXPECT_EQ(evalsWith(kNotice), 1u);
}

TEST_F(StartupTest, QuitAppEndsTheRunThroughTheCloseAndStopsTheTunnel) {
  EXPECT_EQ(start([&] { EXPECT_EQ(onTask([&] { return service->QuitApp(); }), "ok"); }), 0);
  EXPECT_TRUE(mainFake().closed);
  EXPECT_EQ(evalsWith(kNotice), 0u);
  EXPECT_TRUE(service->Tunnel()->WaitStopped(5s));
}

TEST_F(StartupTest, ActivationRestoresThenShowsAndFocuses) {
  std::vector<std::string> steps;
  EXPECT_EQ(start([&] {
              const std::shared_ptr<zemi::Window> w = mainWindow();
              w->Minimize();
              w->Hide();
              w->Blur();
              w->OnRestore([&] { steps.push_back("restore"); });
              w->OnShow([&] { steps.push_back("show"); });
              w->OnFocus([&] { steps.push_back("focus"); });
              backend->Inject([](platform::AppHandler& h) { h.Activated(true); });
              EXPECT_TRUE(backend->PumpUntil([&] { return steps.size() >= 3; }));
              // Restored first; showing may already focus it.
              ASSERT_FALSE(steps.empty());
              EXPECT_EQ(steps.front(), "restore");
              EXPECT_THAT(steps, ::testing::IsSupersetOf({"show", "focus"}));
              EXPECT_FALSE(mainFake().minimized);
              EXPECT_TRUE(mainFake().visible);
              EXPECT_TRUE(mainFake().focused);

              // A destroyed main window stays in the holder and is left alone.
              w->Destroy();
              steps.clear();
              backend->Inject([](platform::AppHandler& h) { h.Activated(true); });
              backend->Pump();
              EXPECT_TRUE(steps.empty());
            }),
            0);
  EXPECT_TRUE(mainFake().closed);
}

TEST_F(StartupTest, DroppedFoldersReachThePageAsOneResult) {
  const std::string a = env.home.MakeDir("Music");
  const std::string b = env.home.MakeDir("Films");
  std::string result;
  EXPECT_EQ(start([&] {
              mainWindow()->filesDropped({a, b}, 4, 5);
              EXPECT_TRUE(backend->PumpUntil([&] { return evalsWith("onNativeFileDropResult(") == 1; }));
              for (const std::string& e : mainFake().page.async_bodies) {
                if (e.find("onNativeFileDropResult(") != std::string::npos) result = e;
              }
              service->QuitApp();
            }),
            0);
  EXPECT_THAT(result, HasSubstr("if(window.onNativeFileDropResult){window.onNativeFileDropResult("
                                R"({"added":2,"existed":0,"names":["Music","Films"]});})"));
  EXPECT_THAT(env.store.Get().SharedFolders, ::testing::IsSupersetOf({a, b}));
}

TEST_F(StartupTest, WindowActionsOfTheService) {
  EXPECT_EQ(start([&] {
              fake::FakeWindow& w = mainFake();
              for (auto action : {&service::DesktopService::MinimizeWindow, &service::DesktopService::HideWindow}) {
                mainWindow()->Restore();
                ASSERT_FALSE(w.minimized);
                EXPECT_EQ(onTask([&] { return ((*service).*action)(); }), "ok");
                EXPECT_TRUE(w.minimized);
                EXPECT_TRUE(w.visible);  // minimised, never hidden
              }
              service->QuitApp();
            }),
            0);
}

TEST_F(StartupTest, PickFolderAsksForOneFolderAndAnswersTheFirstPath) {
  struct Case {
    const char* name;
    base::Result<std::vector<std::string>> answer;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"chosen", std::vector<std::string>{"C:\\Music", "C:\\Other"}, "C:\\Music"},
      {"cancelled", std::vector<std::string>{}, ""},
      {"failed", base::Error("dialog broke"), ""},
  };
  EXPECT_EQ(start([&] {
              for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                backend->dialogs->on_open = [&](const platform::OpenDialogOptions&) { return c.answer; };
                EXPECT_EQ(onTask([&] { return service->PickFolder(); }), c.want);
              }
              service->QuitApp();
            }),
            0);
  ASSERT_EQ(backend->dialogs->opens.size(), cases.size());
  const platform::OpenDialogOptions& o = *backend->dialogs->opens.back();
  EXPECT_EQ(o.Title, "Choose Folder to Share");
  EXPECT_TRUE(o.OpenDirectories);
  EXPECT_FALSE(o.OpenFiles);
  EXPECT_FALSE(o.Multiple);
  EXPECT_EQ(o.DefaultPath, "");
  EXPECT_TRUE(o.Filters.empty());
  EXPECT_EQ(backend->dialogs->owners.back(), nullptr);
}

TEST_F(StartupTest, ShippedTrustOnlyTheMainWindowsServer) {
  EXPECT_STREQ(zemi::productionMarker(), "") << "a test program must not carry the shipped marker";
  zemi::ScopedEnv shipped("ZEMI_ENV", "production");
  bool main_trusted = false, other_trusted = true;
  EXPECT_EQ(start([&] {
              // Trust is decided when the page commits.
              main_trusted = backend->PumpUntil([&] { return mainWindow()->trusted(); });
              zemi::WindowOptions other;
              other.URL = service->MediaBaseURL() + "/";
              const std::shared_ptr<zemi::Window> w = zemi::NewWindow(other);
              EXPECT_TRUE(backend->PumpUntil([&] { return !backend->LastWindow()->page.url.empty(); }));
              other_trusted = w->trusted();
              service->QuitApp();
            }),
            0);
  EXPECT_TRUE(main_trusted);
  EXPECT_FALSE(other_trusted);
  EXPECT_FALSE(backend->windows.front()->options->DevTools);
}

#ifdef _WIN32
// The first address the web view was sent to, from the stand-in's journal.
std::string navigatedTo(const std::string& journal) {
  static const std::regex navigate("\nWebView\\.Navigate (\\S+)\n");
  std::smatch found;
  return std::regex_search(journal, found, navigate) ? found[1].str() : "";
}

// Whether the stand-in's journal shows a script run in the page that holds
// `text`.
bool ranInPage(const std::string& journal, const std::string& text) {
  for (size_t at = journal.find(text); at != std::string::npos; at = journal.find(text, at + 1)) {
    const size_t line = journal.rfind('\n', at) + 1;  // npos + 1: the first line
    if (journal.compare(line, 22, "WebView.ExecuteScript ") == 0 && journal.find('\n', line) > at) return true;
  }
  return false;
}

// Wine gives a program its own builds of the system's libraries unless the
// program's settings say otherwise; these make it look for the libraries
// planted beside tidebox.exe as Windows does, in the program's folder first.
struct plantedLibrariesFirst {
  static constexpr wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\tidebox.exe\\DllOverrides";
  plantedLibrariesFirst() {
    static const wchar_t order[] = L"native,builtin";
    std::string names = TIDEBOX_PLANTED_LIBRARIES;  // those the build planted beside the copy
    for (size_t at = 0; at <= names.size();) {
      const size_t comma = std::min(names.find(',', at), names.size());
      const std::wstring name(names.begin() + at, names.begin() + comma);
      EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, name.c_str(), REG_SZ, order, sizeof order), ERROR_SUCCESS);
      at = comma + 1;
    }
  }
  ~plantedLibrariesFirst() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
};

// The product itself under Wine, on a temporary profile, beside the stand-in
// runtime and libraries planted under system libraries' names, which it
// leaves alone: its web view loads the local media server's page, whose bridge
// reaches the desktop service and gets its reply evaluated in the page; the
// main window keeps its minimum size, minimises instead of closing, and a
// quit sent to the application window ends the program cleanly.
TEST(Program, TideboxExeShowsTheMediaServersPageAndQuitsCleanly) {
  testing_support::TempDir profile;
  const std::string exe =
      base::filepath::Join({base::filepath::Dir(*base::osinfo::ExecutablePath()), "with-standin", "tidebox.exe"});
  // What the page posts once it has loaded: the stand-in puts in the secret
  // it finds in the bridge's configuration.
  const std::string messages = profile.WriteFile("page-messages.txt",
                                                 "{secret}{\"t\":\"dom-ready\"}\n"
                                                 "{secret}{\"t\":\"call\",\"id\":7,\"k\":\"e2e\","
                                                 "\"m\":\"DesktopService.GetState\",\"a\":[]}\n");
  const std::string journal = profile.Join("standin-journal.txt");
  std::vector<std::unique_ptr<zemi::ScopedEnv>> vars;  // each puts its variable back
  for (const char* name : {"USERPROFILE", "APPDATA", "LOCALAPPDATA"}) {
    vars.push_back(std::make_unique<zemi::ScopedEnv>(name, profile.Path()));
  }
  vars.push_back(std::make_unique<zemi::ScopedEnv>("STANDIN_PAGE_MESSAGES", messages));
  vars.push_back(std::make_unique<zemi::ScopedEnv>("STANDIN_JOURNAL", journal));
  // The locale the program decides on, and so the web view's language.
  vars.push_back(std::make_unique<zemi::ScopedEnv>("ZEMI_LOCALE", "en"));
  // The first program to show a window starts the desktop's own process,
  // which would keep the program's output open for as long as the desktop
  // lives: this test starts it, with a window of its own, before the
  // program starts.
  HWND own = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  ::ShowWindow(own, SW_SHOWNOACTIVATE);
  plantedLibrariesFirst planted;
  auto ran = std::async(std::launch::async, [&] {
    return base::process::Run(exe, {}, {.timeout = 90s, .capture_output = true});
  });

  // Waits for a condition of the program, giving up with the program.
  const auto waitFor = [&](auto&& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (ran.wait_for(10ms) == std::future_status::ready || std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  };
  HWND main = nullptr;
  ASSERT_TRUE(waitFor([&] {
    main = ::FindWindowW(L"ZemiWindow", L"Tidebox");
    return main && ::IsWindowVisible(main);
  }));
  // The page's call is answered through a script the host runs in the page:
  // the state, as the JSON text the service gives.
  const std::string reply = R"(__zemi.receive([{"t":"reply","id":7,"k":"e2e","ok":true,"v":"{\"server_url\":)";
  std::string ran_page;
  const bool answered = waitFor([&] {
    ran_page = base::fs::ReadFile(journal).value_or("");
    return ranInPage(ran_page, reply);
  });
  EXPECT_TRUE(answered) << "the journal ends: "
                        << ran_page.substr(ran_page.size() - std::min<size_t>(ran_page.size(), 2000));
  EXPECT_THAT(ran_page, HasSubstr("CreateCoreWebView2EnvironmentWithOptions browserFolder=(null) userDataFolder=" +
                                  base::filepath::Join({profile.Path(), "tidebox", "WebView2"}) +
                                  " language=en args=--disable-background-timer-throttling"
                                  " --disable-renderer-backgrounding --disable-backgrounding-occluded-windows"
                                  " --autoplay-policy=no-user-gesture-required target=86.0.616.0\n"));
  const std::string page = navigatedTo(ran_page);
  // The server's page under the run's secret.
  EXPECT_THAT(page, ::testing::MatchesRegex("http://127\\.0\\.0\\.1:\\d+/\\w+/"));
  EXPECT_THAT(ran_page, HasSubstr("\nfetched " + page + " 200\n"));
  // "dom-ready" was taken: the event held for it went out.
  EXPECT_TRUE(ranInPage(ran_page, R"({"t":"event","n":"zemi:locale")"));

  RECT r{};
  ::GetWindowRect(main, &r);
  EXPECT_EQ(r.bottom - r.top, 760);

  ::SetWindowPos(main, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::GetWindowRect(main, &r);
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 500);

  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(waitFor([&] { return ::IsIconic(main) != FALSE; }));
  EXPECT_TRUE(::IsWindow(main));

  // The program's own application window: other test programs have theirs.
  DWORD pid = 0;
  ::GetWindowThreadProcessId(main, &pid);
  HWND app = nullptr;
  for (HWND w = ::FindWindowExW(nullptr, nullptr, L"ZemiApp", nullptr); w && !app;
       w = ::FindWindowExW(nullptr, w, L"ZemiApp", nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(w, &owner);
    if (owner == pid) app = w;
  }
  ASSERT_NE(app, nullptr);
  ::PostMessageW(app, WM_QUIT, 0, 0);
  base::Result<base::process::Exit> exit = ran.get();
  ASSERT_TRUE(exit.ok()) << exit.error().Text();
  EXPECT_EQ(exit->code, 0) << exit->err;
  // The service ran on the temporary profile.
  EXPECT_TRUE(base::fs::Exists(profile.Join(".hearthvault/desktop_config.json")));
  ::DestroyWindow(own);
}
#endif

}  // namespace
}  // namespace desktop
