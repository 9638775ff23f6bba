/*
 * Carries out application-wide requests for one Backend: activation, hiding, attention, icon,
 * about panel and program identity are handled here, while cookies, jump lists, schemes and
 * languages are passed on to helper functions. The controller keeps no state of its own; the
 * window table, the list of hidden windows, the icon and the badge live in the Backend it refers
 * to. Hide fills the hidden list and Unhide consumes it, so the two work as a pair. Calls without
 * a counterpart here do nothing or answer a fixed value.
 */
#include "zemi/internal/windows/services.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/cookies.h"
#include "zemi/internal/windows/dialogs.h"
#include "zemi/internal/windows/icons.h"
#include "zemi/internal/windows/jumplist.h"
#include "zemi/internal/windows/languages.h"
#include "zemi/internal/windows/pure/tray.h"
#include "zemi/internal/windows/registrations.h"
#include "zemi/internal/windows/stores.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <vector>

#include <utility>

namespace zemi::windows {
namespace {

using base::Status;
using platform::ErrUnsupported;

// A string of a version resource block, up to its first 0 unit; empty
// when missing.
std::string versionString(const void* block, const std::string& path) {
  void* value = nullptr;
  UINT units = 0;
  // On success value points into block itself, so the block must outlive the read. For a string,
  // units counts UTF-16 units, not bytes, and it bounds the scan below if no 0 unit turns up.
  if (!sys::VerQueryValueW(block, u16(path).c_str(), &value, &units) || !value) return "";
  const auto* text = static_cast<const wchar_t*>(value);
  std::size_t n = 0;
  while (n < units && text[n] != 0) ++n;
  return wstrN(text, n);
}

void flashAll(Backend& b, DWORD flags) {
  for (auto& [hwnd, w] : b.windows) flashWindow(hwnd, flags);
}

class appController : public platform::AppController {
 public:
  explicit appController(Backend& b) : b_(b) {}
  void Activate() override {
    // When one of our windows is already in the foreground it keeps it, even if another of ours
    // would be found first below.
    if (b_.windows.count(sys::GetForegroundWindow()) != 0) return;
    // GetTopWindow(nullptr) starts at the highest top-level window and GW_HWNDNEXT goes down from
    // there, so the first match is the window of ours nearest the top. Windows of other programs
    // are passed over by the table lookup.
    for (HWND at = sys::GetTopWindow(nullptr); at; at = sys::GetWindow(at, GW_HWNDNEXT)) {
      auto it = b_.windows.find(at);
      if (it == b_.windows.end() || !sys::IsWindowVisible(at)) continue;
      // This copy keeps the window alive through Focus, even if its table entry is erased
      // meanwhile.
      std::shared_ptr<window> w = it->second;
      // A flyout that cannot take focus does not end the search; the next window below it gets its
      // chance.
      if (w->isFlyout() && !w->focusableFlyout()) continue;
      w->Focus();
      return;
    }
  }
  Status AddRecentDocument(const std::string& path) override {
    addRecentDocument(path);
    return {};
  }
  // ASFW_ANY lets any process take the foreground, not one named process. It works only while this
  // process may set the foreground itself.
  void AllowForeground() override { sys::AllowSetForegroundWindow(ASFW_ANY); }
  std::string Badge() override { return b_.badge; }
  // Critical flashes caption and taskbar button, otherwise only the button; FLASHW_TIMERNOFG keeps
  // it going until the window comes to the foreground. The answer can be a constant because
  // CancelBounce ignores the id and stops the flashing of every window.
  std::int64_t Bounce(bool critical) override {
    flashAll(b_, critical ? FLASHW_ALL | FLASHW_TIMERNOFG : FLASHW_TRAY | FLASHW_TIMERNOFG);
    return 1;
  }
  void CancelBounce(std::int64_t) override { flashAll(b_, FLASHW_STOP); }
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
    // The refusal is delivered before this call returns, so the caller must be ready for done to
    // run inside it.
    if (done) done(ErrUnsupported);
  }
  void DeleteCookie(std::shared_ptr<platform::DataStore> store, const platform::CookieKey& key,
                    platform::DoneFunc done) override {
    deleteCookie(b_, std::move(store), key, std::move(done));
  }
  void Hide() override {
    // The list starts over with the windows visible right now, so a window the program had hidden
    // itself is not brought back by Unhide. The shared pointers keep the listed windows alive even
    // if they close while hidden.
    b_.hidden.clear();
    for (auto& [hwnd, w] : b_.windows) {
      if (sys::IsWindowVisible(hwnd)) b_.hidden.push_back(w);
    }
    // Hiding the active window runs its blur handlers at once, and they may
    // close windows: the table is not walked meanwhile.
    for (const std::shared_ptr<window>& w : b_.hidden) sys::ShowWindow(w->hwnd, SW_HIDE);
  }
  bool IsActive() override { return b_.windows.count(sys::GetForegroundWindow()) != 0; }
  // True only if the last Hide found something visible and Unhide has not run since; it does not
  // look at the windows themselves.
  bool IsHidden() override { return !b_.hidden.empty(); }
  bool IsURLSchemeRegistered(const std::string& scheme, const std::string&, const std::string&) override {
    return isURLSchemeRegistered(scheme);
  }
  void ListCookies(std::shared_ptr<platform::DataStore> store, const std::string& url,
                   platform::CookiesFunc done) override {
    listCookies(b_, std::move(store), url, std::move(done));
  }
  base::Result<std::shared_ptr<platform::DataStore>> NewDataStore(const platform::DataStoreOptions& options) override {
    return std::shared_ptr<platform::DataStore>(newDataStore(b_, options));
  }
  bool OpenAtLogin(const std::string& name, const std::string&, const std::vector<std::string>& args) override {
    return openAtLogin(name, args);
  }
  bool OpenedAtLogin() override { return false; }  // the system does not say
  std::optional<platform::PackageInfo> Package() override { return packageOf(programPath()); }
  std::vector<std::string> PreferredLanguages() override { return preferredLanguages(); }
  platform::Region Region() override { return region(); }
  Status RegisterURLScheme(const std::string& scheme, const std::string&, const std::string& displayName) override {
    return registerURLScheme(scheme, displayName);
  }
  bool SaveLocale(const std::string&) override { return false; }  // the system keeps no locale for a program
  std::optional<std::string> SavedLocale() override { return std::nullopt; }
  void SetActivationPolicy(const std::string&) override {}
  void SetBadge(const std::string& text) override { b_.badge = text; }
  void SetCookie(std::shared_ptr<platform::DataStore> store, const platform::Cookie& cookie,
                 platform::DoneFunc done) override {
    setCookie(b_, std::move(store), cookie, std::move(done));
  }
  Status SetDockIcon(const platform::Bytes& png) override {
    base::Result<HICON> made = iconFromPNG(png, 0);
    // A picture that cannot be turned into an icon leaves the present one in place, both in the
    // backend and on the windows.
    if (!made.ok()) return made.error();
    // The windows take the new icon before the old one is freed.
    const HICON old = std::exchange(b_.icon, *made);
    for (auto& [hwnd, w] : b_.windows) w->setIcon(b_.icon);  // later windows take it at creation
    if (old) sys::DestroyIcon(old);
    return {};
  }
  void SetDockMenu(std::shared_ptr<platform::Menu>) override {}
  Status SetJumpList(const platform::JumpList& list) override { return setJumpList(list); }
  void SetLanguages(const std::vector<std::string>& languages, bool) override { setLanguages(b_, languages); }
  Status SetOpenAtLogin(bool on, const std::string& name, const std::string&,
                        const std::vector<std::string>& args) override {
    return setOpenAtLogin(on, name, args);
  }
  void ShowAboutPanel(const platform::AboutPanelOptions& o) override {
    // Each text falls back on its own: a published About with an empty OK keeps the published
    // title and takes the default button.
    const platform::Texts published = platform::CurrentTexts();
    const platform::Texts& fallback = platform::DefaultTexts();
    platform::MessageBoxOptions box;
    box.Type = "info";
    box.Title = pure::aboutTitle(published.About.empty() ? fallback.About : published.About, o.ApplicationName);
    box.Message = o.ApplicationName;
    box.Detail = pure::aboutDetail(o);
    box.Buttons = {published.OK.empty() ? fallback.OK : published.OK};
    messageBox(b_, nullptr, box);
  }
  void Unhide() override {
    // The list is moved out before any window is shown, so IsHidden already answers false, and
    // code run by ShowInactive may change b_.hidden without disturbing this loop.
    std::vector<std::shared_ptr<window>> shown = std::move(b_.hidden);
    b_.hidden.clear();
    for (auto& w : shown) {
      // A window closed while hidden is still in the list and must not be shown again.
      if (!w->closed) w->ShowInactive();
    }
  }
  Status UnregisterURLScheme(const std::string& scheme, const std::string&, const std::string&) override {
    return unregisterURLScheme(scheme);
  }
  // The token is not used; fn runs at once, before the call returns.
  void WithActivationToken(const std::string&, std::function<void()> fn) override {
    if (fn) fn();
  }

 private:
  static std::wstring programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      // A path that does not fit is cut off and the answer equals the buffer size, so only a
      // smaller n means the whole path. The buffer doubles until then: 260, 520, 1040 units and so
      // on. An n of 0 is a failure and gives an empty path.
      DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return L"";
      if (n < path.size()) return path.substr(0, n);
      path.resize(path.size() * 2);
    }
  }

  // A reference, not ownership: the Backend holds this controller, so a shared pointer back would
  // keep both alive for ever. Whoever keeps the controller must not call it once the Backend is
  // gone.
  Backend& b_;
};

}  // namespace

// Answers nothing when the file has no version resource, when it cannot be read, or when it
// carries no ZemiIdentifier. The name and version may be empty in a result; the identifier may
// not.
std::optional<platform::PackageInfo> packageOf(const std::wstring& exe) {
  DWORD ignored = 0;
  const DWORD size = sys::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<char> block(size);
  if (!sys::GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return std::nullopt;
  // Used when the resource lists no translation. The form is four hex digits of language followed
  // by four of code page, as the string block's path needs it.
  std::string translation = "040904b0";
  void* value = nullptr;
  UINT length = 0;
  // Here length counts bytes. One language and code page pair takes two 16-bit values, so at least
  // 4 bytes must be there before pair[1] is read; further pairs are ignored.
  if (sys::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && value && length > 3) {
    const auto* pair = static_cast<const std::uint16_t*>(value);
    translation = pure::translationBlock(pair[0], pair[1]);
  }
  const std::string base = "\\StringFileInfo\\" + translation + "\\";
  platform::PackageInfo info;
  info.Identifier = versionString(block.data(), base + "ZemiIdentifier");
  if (info.Identifier.empty()) return std::nullopt;
  info.Name = versionString(block.data(), base + "ProductName");
  info.Version = versionString(block.data(), base + "ProductVersion");
  return info;
}

std::shared_ptr<platform::AppController> newAppController(Backend& b) { return std::make_shared<appController>(b); }

}  // namespace zemi::windows
