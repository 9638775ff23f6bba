#include "desktop/startup.h"

#include "base/log/log.h"
#include "base/task/task.h"
#include "desktop/binding.h"
#include "desktop/main_window.h"
#include "desktop/ui/ui.h"
#include "zemi/app.h"
#include "zemi/window.h"

#include <utility>
#include <vector>

namespace desktop {
namespace {

constexpr char kBackgroundNotice[] = "if(window.onBackgroundProtected){window.onBackgroundProtected();}";

zemi::WindowOptions mainWindowOptions(const std::string& media_base) {
  zemi::WindowOptions o;
  o.Title = "Tidebox";
  o.Width = 1120;
  o.Height = 760;
  o.MinWidth = 640;
  o.MinHeight = 500;
  // The page served by the local media server may call the service; in a
  // shipped build no other loopback page can. Trust goes by origin: the
  // secret in the base address is part of its path.
  if (!media_base.empty()) o.Page.TrustedOrigins = {service::MediaOrigin(media_base)};
  o.Page.BackgroundThrottling = 1;  // the player keeps time while hidden
  o.Page.Autoplay = 1;              // the next track starts without a click
  return o;
}

// What the listeners share. `window` is the main window once it exists and
// is read and written on the UI thread only.
struct Client {
  std::shared_ptr<service::DesktopService> service;
  service::ConfigAccess config;
  std::optional<std::string> media_base_url;
  std::shared_ptr<zemi::Window> window;

  std::string mediaBase() const { return media_base_url ? *media_base_url : service->MediaBaseURL(); }

  void activated() {
    if (!window || window->IsDestroyed()) return;
    if (window->IsMinimized()) window->Restore();
    window->Show();
    window->Focus();
  }

  void closing(zemi::CloseEvent& event) {
    if (service->ShouldForceQuit() || !config.get().KeepInBackground) return;
    event.PreventDefault();
    window->Minimize();
    // This runs inside the native close, which must not wait for the page.
    base::task::Go([notice = FrameworkWindow(window)]() mutable { notice.EvalInPage(kBackgroundNotice); });
  }

  void dropped(const zemi::FileDropEvent& event) {
    if (event.Paths.empty()) return;
    base::task::Go([svc = service, paths = event.Paths] { svc->HandleNativeFileDrop(paths); });
  }

  void openMainWindow(const std::shared_ptr<Client>& self) {
    const std::string base = mediaBase();
    window = zemi::NewWindow(mainWindowOptions(base));
    service->SetWindow(std::make_shared<FrameworkWindow>(window));
    // The window's listeners hold the client weakly: it holds the window.
    const std::weak_ptr<Client> weak = self;
    window->OnFileDrop([weak](zemi::FileDropEvent& e) {
      if (std::shared_ptr<Client> c = weak.lock()) c->dropped(e);
    });
    window->OnClose([weak](zemi::CloseEvent& e) {
      if (std::shared_ptr<Client> c = weak.lock()) c->closing(e);
    });
    if (!base.empty()) {
      // A failure the navigation reports later leaves the window as it is.
      const base::Status loaded = window->Page()->LoadURL(base + "/");
      if (loaded.ok()) return;
      base::log::Printf("⚠️ LoadURL 失败，回退 LoadHTML: {}", loaded.error());
    }
    window->Page()->LoadHTML(ui::IndexHTML(), "");
  }
};

}  // namespace

int Start(StartOptions options) {
  auto client = std::make_shared<Client>();
  client->config = options.service.config;
  client->media_base_url = std::move(options.media_base_url);
  client->service = service::DesktopService::New(std::move(options.service));
  client->service->Init();
  BindDesktopService(client->service);

  zemi::Application& app = zemi::App();
  app.OnActivate([client](bool) { client->activated(); });
  app.WhenReady([client] { client->openMainWindow(client); });
  if (options.started) options.started(client->service);
  if (const base::Status run = app.Run(); !run.ok()) {
    base::log::Printf("Failed to start Tidebox desktop: {}", run.error());
    return 1;
  }
  return 0;
}

}  // namespace desktop
