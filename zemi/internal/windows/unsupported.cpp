/*
 * Implements the application controller for Windows by sorting each request into one of two
 * groups. Cookies, browsing data, data stores, recent documents, the jump list, languages, URL
 * schemes and opening at login are forwarded to free functions of this namespace, some of which
 * also take the shared Backend. The rest has no counterpart here and gets a fixed answer: nothing
 * happens, a neutral value comes back, or ErrUnsupported is reported. Callbacks passed to the
 * cookie and data calls travel on with the request, while the two callbacks handled here run
 * before the call returns.
 */
#include "zemi/internal/windows/services.h"

#include "zemi/internal/windows/cookies.h"
#include "zemi/internal/windows/jumplist.h"
#include "zemi/internal/windows/languages.h"
#include "zemi/internal/windows/registrations.h"
#include "zemi/internal/windows/stores.h"

namespace zemi::windows {
namespace {

using base::Status;
using platform::ErrUnsupported;

class unsupportedApp : public platform::AppController {
 public:
  // Keeps only a reference, so the Backend must outlive every shared pointer to this controller.
  explicit unsupportedApp(Backend& b) : b_(b) {}
  void Activate() override {}
  Status AddRecentDocument(const std::string& path) override {
    // The helper's outcome is not passed on, so the caller gets success whatever happens to the
    // entry.
    addRecentDocument(path);
    return {};
  }
  void AllowForeground() override {}
  std::string Badge() override { return ""; }
  // Bounce hands out 0 for each request and CancelBounce ignores its argument, so callers can pair
  // the two without checking the platform.
  std::int64_t Bounce(bool) override { return 0; }
  void CancelBounce(std::int64_t) override {}
  void ClearBrowsingData(std::shared_ptr<platform::DataStore> store, platform::SiteData kinds,
                         platform::DoneFunc done) override {
    clearBrowsingData(b_, std::move(store), kinds, std::move(done));
  }
  void ClearCookies(std::shared_ptr<platform::DataStore> store, platform::DoneFunc done) override {
    clearCookies(b_, std::move(store), std::move(done));
  }
  Status ClearRecentDocuments() override { return clearRecentDocuments(); }
  void CompileContentRules(const std::string&, const std::string&, const std::string&,
                           std::function<void(base::Result<std::shared_ptr<platform::ContentRules>>)> done) override {
    // The refusal goes through the callback, not a return value, so a caller waiting for
    // completion is not left hanging. It runs inside this call, before CompileContentRules
    // returns.
    if (done) done(ErrUnsupported);
  }
  void DeleteCookie(std::shared_ptr<platform::DataStore> store, const platform::CookieKey& key,
                    platform::DoneFunc done) override {
    deleteCookie(b_, std::move(store), key, std::move(done));
  }
  void Hide() override {}
  bool IsActive() override { return false; }
  bool IsHidden() override { return false; }
  bool IsURLSchemeRegistered(const std::string& scheme, const std::string&, const std::string&) override {
    // Only the scheme matters here; the other two arguments are ignored, as they are when
    // registering (except the display name) and unregistering.
    return isURLSchemeRegistered(scheme);
  }
  void ListCookies(std::shared_ptr<platform::DataStore> store, const std::string& url,
                   std::function<void(base::Result<std::vector<platform::Cookie>>)> done) override {
    listCookies(b_, std::move(store), url, std::move(done));
  }
  base::Result<std::shared_ptr<platform::DataStore>> NewDataStore(const platform::DataStoreOptions& options) override {
    return std::shared_ptr<platform::DataStore>(newDataStore(b_, options));
  }
  bool OpenAtLogin(const std::string& name, const std::string&, const std::vector<std::string>& args) override {
    // The answer depends on the arguments as well as the name, so ask with the same list that was
    // given to SetOpenAtLogin.
    return openAtLogin(name, args);
  }
  bool OpenedAtLogin() override { return false; }  // the system does not say
  std::optional<platform::PackageInfo> Package() override { return std::nullopt; }
  std::vector<std::string> PreferredLanguages() override { return preferredLanguages(); }
  platform::Region Region() override { return region(); }
  Status RegisterURLScheme(const std::string& scheme, const std::string&, const std::string& displayName) override {
    return registerURLScheme(scheme, displayName);
  }
  bool SaveLocale(const std::string&) override { return false; }  // the system keeps no locale for a program
  std::optional<std::string> SavedLocale() override { return std::nullopt; }
  void SetActivationPolicy(const std::string&) override {}
  void SetBadge(const std::string&) override {}
  void SetCookie(std::shared_ptr<platform::DataStore> store, const platform::Cookie& cookie,
                 platform::DoneFunc done) override {
    setCookie(b_, std::move(store), cookie, std::move(done));
  }
  Status SetDockIcon(const platform::Bytes&) override { return ErrUnsupported; }
  void SetDockMenu(std::shared_ptr<platform::Menu>) override {}
  Status SetJumpList(const platform::JumpList& list) override { return setJumpList(list); }
  // The flag is dropped: the list is applied the same way whether it is true or false.
  void SetLanguages(const std::vector<std::string>& languages, bool) override { setLanguages(b_, languages); }
  Status SetOpenAtLogin(bool on, const std::string& name, const std::string&,
                        const std::vector<std::string>& args) override {
    return setOpenAtLogin(on, name, args);
  }
  void ShowAboutPanel(const platform::AboutPanelOptions&) override {}
  void Unhide() override {}
  Status UnregisterURLScheme(const std::string& scheme, const std::string&, const std::string&) override {
    return unregisterURLScheme(scheme);
  }
  void WithActivationToken(const std::string&, std::function<void()> fn) override {
    // There is no token to set up, but fn must still run, since the caller's real work is inside
    // it. It runs synchronously, and an empty function is skipped.
    if (fn) fn();
  }

 private:
  Backend& b_;
};

}  // namespace

std::shared_ptr<platform::AppController> unsupportedController(Backend& b) { return std::make_shared<unsupportedApp>(b); }

}  // namespace zemi::windows
