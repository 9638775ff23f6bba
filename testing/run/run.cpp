// tidebox-run: the desktop client on this machine, as its end-to-end run
// starts it. The relay stand-in (tunnel and accounts) listens on loopback,
// the client keeps its settings and shared folders in a home folder of its
// own, and its page runs in Chromium through the DevTools double: in a
// window when a display is present, headless otherwise, where each loaded
// page is also written as a screenshot. Ctrl+C quits.
//
// Usage: tidebox-run [--home FOLDER] [--shot FILE.png]
//   --home  the home folder to use (made when missing, kept afterwards);
//           without it a temporary one, removed at the end
//   --shot  where headless runs write the screenshot (default: shot.png in
//           the home folder; with a temporary home, beside it)

#include "base/log/log.h"
#include "base/secrets/secrets.h"
#include "desktop/config/config.h"
#include "desktop/startup.h"
#include "testing/chromium/chromium.h"
#include "testing/relay/accounts.h"
#include "testing/relay/relay.h"
#include "zemi/app.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace chromium = testing::chromium;

struct Args {
  std::string home, shot;
};

bool Parse(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--home" || a == "--shot") && i + 1 < argc) {
      (a == "--home" ? args.home : args.shot) = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tidebox-run [--home FOLDER] [--shot FILE.png]\n");
      return false;
    }
  }
  return true;
}

// Writes what the main window shows, once the page has drawn a frame.
void Screenshot(const std::shared_ptr<chromium::ChromiumWindow>& w, const std::string& path) {
  w->CallAsyncFunction("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));",
                       [w, path](base::Result<std::string>) {
                         w->CapturePage([path](base::Result<std::string> png) {
                           if (!png) return base::log::Printf("screenshot failed: {}", png.error());
                           std::ofstream(path, std::ios::binary | std::ios::trunc) << *png;
                           base::log::Printf("screenshot: {}", path);
                         });
                       });
}

}  // namespace

int main(int argc, char** argv) {
  const auto began = std::chrono::steady_clock::now();
  Args args;
  if (!Parse(argc, argv, args)) return 2;

  // Ctrl+C and SIGTERM are taken by a thread of their own, so they are
  // blocked before any other thread starts.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  const bool temporary = args.home.empty();
  std::error_code ec;
  if (temporary) {
    std::string templ = (fs::temp_directory_path() / "tidebox-home-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
      std::fprintf(stderr, "tidebox-run: making a home folder: %s\n", std::strerror(errno));
      return 1;
    }
    args.home = templ;
  } else if (fs::create_directories(args.home, ec); ec) {
    std::fprintf(stderr, "tidebox-run: %s: %s\n", args.home.c_str(), ec.message().c_str());
    return 1;
  }
  args.home = fs::canonical(args.home).string();
  if (args.shot.empty()) args.shot = temporary ? args.home + "-shot.png" : args.home + "/shot.png";

  chromium::Options browser;
  browser.headless = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
  auto backend = chromium::New(browser);
  zemi::registerBackend([backend] { return backend; });
  zemi::App();

  testing::relay::Relay relay;
  testing::relay::Accounts accounts;
  accounts.Install(relay.server());
  if (auto s = relay.Start(); !s) {
    std::fprintf(stderr, "tidebox-run: the relay stand-in: %s\n", s.error().Text().c_str());
    return 1;
  }
  auto secrets = base::secrets::NewMemoryStore();
  desktop::config::Store store(args.home + "/desktop_config.json", *secrets,
                               desktop::config::Servers{relay.ServerURL(), "", ""});
  (void)store.Update([&](desktop::config::Config& c) { c.ServerURL = relay.ServerURL(); });
  base::log::Printf("relay stand-in at {}; home {}; page in Chromium ({})", relay.ServerURL(), args.home,
                    browser.headless ? "headless" : "a window");

  desktop::StartOptions o;
  o.service.config = desktop::service::ConfigAccess::Of(store);
  o.service.sandbox.home = args.home;
  o.service.media_port = 0;  // any free port: the product's may be taken here
  o.started = [&](const std::shared_ptr<desktop::service::DesktopService>& service) {
    zemi::App().WhenReady([&] {
      auto open = zemi::Windows();
      if (open.empty()) return;
      open.front()->Page()->OnDidFinishLoad([&] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        base::log::Printf("page loaded after {} ms", ms.count());
        auto w = std::dynamic_pointer_cast<chromium::ChromiumWindow>(backend->windows.front());
        if (browser.headless && w) Screenshot(w, args.shot);
      });
    });
    // Quits as the page's quit does: a close now would only send the client
    // to the background.
    std::thread([&stops, service] {
      int sig = 0;
      sigwait(&stops, &sig);
      base::log::Printf("quitting");
      (void)service->QuitApp();
    }).detach();
  };
  const int status = desktop::Start(std::move(o));

  // The browser ends with the last window; the service's tasks are left to
  // the end of the process, as the product leaves them.
  for (const auto& w : backend->windows) w->Close();
  accounts.Close();
  relay.Stop();
  if (temporary) fs::remove_all(args.home, ec);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
