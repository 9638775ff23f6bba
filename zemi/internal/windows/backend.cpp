#include "zemi/internal/windows/backend.h"

#include <thread>

namespace zemi::windows {
namespace {

using base::Status;
using platform::ErrUnsupported;

// Asked for before Init (the package information, for the application's
// name): it knows nothing.
class standInController : public platform::AppController {
 public:
  void Activate() override {}
  Status AddRecentDocument(const std::string&) override { return ErrUnsupported; }
  void AllowForeground() override {}
  std::string Badge() override { return ""; }
  std::int64_t Bounce(bool) override { return 0; }
  void CancelBounce(std::int64_t) override {}
  void ClearBrowsingData(std::shared_ptr<platform::DataStore>, platform::SiteData, platform::DoneFunc done) override {
    if (done) done(ErrUnsupported);
  }
  void ClearCookies(std::shared_ptr<platform::DataStore>, platform::DoneFunc done) override {
    if (done) done(ErrUnsupported);
  }
  Status ClearRecentDocuments() override { return ErrUnsupported; }
  void CompileContentRules(const std::string&, const std::string&, const std::string&,
                           std::function<void(base::Result<std::shared_ptr<platform::ContentRules>>)> done) override {
    if (done) done(ErrUnsupported);
  }
  void DeleteCookie(std::shared_ptr<platform::DataStore>, const platform::CookieKey&, platform::DoneFunc done) override {
    if (done) done(ErrUnsupported);
  }
  void Hide() override {}
  bool IsActive() override { return false; }
  bool IsHidden() override { return false; }
  bool IsURLSchemeRegistered(const std::string&, const std::string&, const std::string&) override { return false; }
  void ListCookies(std::shared_ptr<platform::DataStore>, const std::string&,
                   std::function<void(base::Result<std::vector<platform::Cookie>>)> done) override {
    if (done) done(ErrUnsupported);
  }
  base::Result<std::shared_ptr<platform::DataStore>> NewDataStore(const platform::DataStoreOptions&) override {
    return ErrUnsupported;
  }
  bool OpenAtLogin(const std::string&, const std::string&, const std::vector<std::string>&) override { return false; }
  bool OpenedAtLogin() override { return false; }
  std::optional<platform::PackageInfo> Package() override { return std::nullopt; }
  std::vector<std::string> PreferredLanguages() override { return {}; }
  platform::Region Region() override { return {}; }
  Status RegisterURLScheme(const std::string&, const std::string&, const std::string&) override {
    return ErrUnsupported;
  }
  bool SaveLocale(const std::string&) override { return false; }
  std::optional<std::string> SavedLocale() override { return std::nullopt; }
  void SetActivationPolicy(const std::string&) override {}
  void SetBadge(const std::string&) override {}
  void SetCookie(std::shared_ptr<platform::DataStore>, const platform::Cookie&, platform::DoneFunc done) override {
    if (done) done(ErrUnsupported);
  }
  Status SetDockIcon(const platform::Bytes&) override { return ErrUnsupported; }
  void SetDockMenu(std::shared_ptr<platform::Menu>) override {}
  Status SetJumpList(const platform::JumpList&) override { return ErrUnsupported; }
  void SetLanguages(const std::vector<std::string>&, bool) override {}
  Status SetOpenAtLogin(bool, const std::string&, const std::string&, const std::vector<std::string>&) override {
    return ErrUnsupported;
  }
  void ShowAboutPanel(const platform::AboutPanelOptions&) override {}
  void Unhide() override {}
  Status UnregisterURLScheme(const std::string&, const std::string&, const std::string&) override {
    return ErrUnsupported;
  }
  void WithActivationToken(const std::string&, std::function<void()> fn) override {
    if (fn) fn();
  }
};

class standInBackend : public platform::Backend {
 public:
  Status Init(std::shared_ptr<platform::AppHandler>, const platform::AppOptions&) override { return ErrUnsupported; }
  bool IsMainThread() override { return std::this_thread::get_id() == ui_; }
  std::string Name() override { return "windows"; }
  std::shared_ptr<platform::AppController> App() override { return app_; }

  // Nothing below is reached once Init has failed.
  base::Result<std::vector<platform::Application>> Applications() override { return ErrUnsupported; }
  std::shared_ptr<platform::Clipboard> Clipboard() override { return nullptr; }
  std::shared_ptr<platform::Dialogs> Dialogs() override { return nullptr; }
  std::shared_ptr<platform::Network> Network() override { return nullptr; }
  base::Result<std::shared_ptr<platform::FileWatch>> NewFileWatch(
      std::function<void(const platform::FileWatchNotice&)>) override {
    return ErrUnsupported;
  }
  base::Result<std::shared_ptr<platform::Tray>> NewTray(std::shared_ptr<platform::TrayHandler>) override {
    return ErrUnsupported;
  }
  base::Result<std::shared_ptr<platform::Window>> NewWindow(std::shared_ptr<platform::WindowOptions>,
                                                            std::shared_ptr<platform::WindowHandler>) override {
    return ErrUnsupported;
  }
  bool NotificationsSupported() override { return false; }
  std::shared_ptr<platform::NowPlaying> NowPlaying() override { return nullptr; }
  void PopupMenu(std::shared_ptr<platform::Menu>, std::shared_ptr<platform::Window>,
                 std::optional<platform::Point>) override {}
  std::shared_ptr<platform::Power> Power() override { return nullptr; }
  void Quit() override {}
  Status RegisterHotkey(std::int64_t, const std::string&) override { return ErrUnsupported; }
  void RemoveAllNotifications() override {}
  void RemoveNotification(const std::string&) override {}
  Status ReplaceFile(const std::string&, const std::string&) override { return ErrUnsupported; }
  Status Run() override { return ErrUnsupported; }
  std::shared_ptr<platform::Screen> Screen() override { return nullptr; }
  std::shared_ptr<platform::Secrets> Secrets() override { return nullptr; }
  void SetApplicationMenu(std::shared_ptr<platform::Menu>) override {}
  std::shared_ptr<platform::Shell> Shell() override { return nullptr; }
  void ShowNotification(std::shared_ptr<platform::Notification>, platform::DoneFunc done) override {
    if (done) done(ErrUnsupported);
  }
  void Signal() override {}
  void Step() override {}
  std::shared_ptr<platform::Theme> Theme() override { return nullptr; }
  void UnregisterHotkey(std::int64_t) override {}
  void UpdateMenuItem(std::shared_ptr<platform::MenuItem>) override {}
  void Wake() override {}
  bool WebViewAvailable() override { return false; }

 private:
  const std::thread::id ui_ = std::this_thread::get_id();
  const std::shared_ptr<standInController> app_ = std::make_shared<standInController>();
};

}  // namespace

std::shared_ptr<platform::Backend> NewBackend() { return std::make_shared<standInBackend>(); }

}  // namespace zemi::windows
