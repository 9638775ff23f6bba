#include "zemi/internal/windows/services.h"

#include "zemi/internal/windows/stores.h"

namespace zemi::windows {
namespace {

using base::Status;
using platform::ErrUnsupported;

class unsupportedApp : public platform::AppController {
 public:
  explicit unsupportedApp(Backend& b) : b_(b) {}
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
  base::Result<std::shared_ptr<platform::DataStore>> NewDataStore(const platform::DataStoreOptions& options) override {
    return std::shared_ptr<platform::DataStore>(newDataStore(b_, options));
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

 private:
  Backend& b_;
};

class unsupportedClipboardImpl : public platform::Clipboard {
 public:
  std::vector<std::string> AvailableFormats() override { return {}; }
  void Clear() override {}
  void Close() override {}
  Status Flush() override { return {}; }  // nothing of ours is on the clipboard
  std::vector<transfer::Format> Formats() override { return {}; }
  base::Result<transfer::Data> ReadData(const std::vector<transfer::Format>&) override { return ErrUnsupported; }
  std::string ReadHTML() override { return ""; }
  platform::Bytes ReadImage() override { return ""; }
  std::string ReadText() override { return ""; }
  Status WriteData(const transfer::Data&, bool, std::function<void()> released) override {
    if (released) released();  // the data never reached the clipboard
    return ErrUnsupported;
  }
  void WriteHTML(const std::string&) override {}
  Status WriteImage(const platform::Bytes&) override { return ErrUnsupported; }
  void WriteText(const std::string&) override {}
};

class unsupportedDialogsImpl : public platform::Dialogs {
 public:
  void ShowMessageBox(std::shared_ptr<platform::Window>, std::shared_ptr<platform::MessageBoxOptions>,
                      std::function<void(base::Result<platform::MessageBoxResult>)> done) override {
    if (done) done(ErrUnsupported);
  }
  void ShowOpenDialog(std::shared_ptr<platform::Window>, std::shared_ptr<platform::OpenDialogOptions>,
                      std::function<void(base::Result<std::vector<std::string>>)> done) override {
    if (done) done(ErrUnsupported);
  }
  void ShowSaveDialog(std::shared_ptr<platform::Window>, std::shared_ptr<platform::SaveDialogOptions>,
                      std::function<void(base::Result<std::string>)> done) override {
    if (done) done(ErrUnsupported);
  }
};

class unsupportedNetworkImpl : public platform::Network {
 public:
  platform::NetworkStatus Status() override { return {true, false}; }  // online when we cannot tell
  void Watch() override {}
};

class unsupportedNowPlayingImpl : public platform::NowPlaying {
 public:
  void Set(std::shared_ptr<platform::NowPlayingInfo>) override {}
};

class unsupportedPowerImpl : public platform::Power {
 public:
  platform::Duration IdleTime() override { return platform::Duration::zero(); }
  platform::Release KeepAwake(bool, const std::string&) override { return {}; }
  platform::Release KeepRunning(const std::string&) override { return {}; }
  bool OnBattery() override { return false; }
  void Watch() override {}
};

class unsupportedSecretsImpl : public platform::Secrets {
 public:
  Status DeleteSecret(const std::string&, const std::string&) override { return ErrUnsupported; }
  base::Result<platform::Bytes> Secret(const std::string&, const std::string&) override { return ErrUnsupported; }
  Status SetSecret(const std::string&, const std::string&, const platform::Bytes&) override { return ErrUnsupported; }
};

// One of each for the process: they hold nothing.
template <typename T>
std::shared_ptr<T> shared() {
  static const auto one = std::make_shared<T>();
  return one;
}

}  // namespace

std::shared_ptr<platform::AppController> unsupportedController(Backend& b) { return std::make_shared<unsupportedApp>(b); }
std::shared_ptr<platform::Clipboard> unsupportedClipboard() { return shared<unsupportedClipboardImpl>(); }
std::shared_ptr<platform::Dialogs> unsupportedDialogs() { return shared<unsupportedDialogsImpl>(); }
std::shared_ptr<platform::Network> unsupportedNetwork() { return shared<unsupportedNetworkImpl>(); }
std::shared_ptr<platform::NowPlaying> unsupportedNowPlaying() { return shared<unsupportedNowPlayingImpl>(); }
std::shared_ptr<platform::Power> unsupportedPower() { return shared<unsupportedPowerImpl>(); }
std::shared_ptr<platform::Secrets> unsupportedSecrets() { return shared<unsupportedSecretsImpl>(); }

}  // namespace zemi::windows
