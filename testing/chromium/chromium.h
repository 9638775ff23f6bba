#pragma once
// A test double of the platform contract whose windows show their pages in
// a real Chromium. It is the fake backend (recorded windows, dialogs, shell
// and the Windows loop's rules) with one change: every window's page lives
// in a browser target, driven over DevTools, so the page and the bridge
// script run for real while the rest of the system stays recorded.
//
// Each backend starts its own browser, with a fresh profile, at its first
// window; the window's Autoplay and NoBackgroundThrottling options become
// the browser's switches. The browser ends, by its process id, when its
// last window is destroyed (or with the backend). A backend can instead be
// given a browser already running, which many backends share in turn: its
// windows then open in a browser context of their own (a fresh profile in
// memory), which goes with its last window, and the browser's switches are
// the ones it was launched with.
//
// The page operations that reach the browser:
//  - user scripts are added to every new document, after a transport script
//    that gives the page WebView2's chrome.webview.postMessage; messages
//    posted there reach the window's handler (top frame only);
//  - LoadURL navigates; LoadHTML with a base serves the text at the base,
//    without one it shows the text as about:blank;
//  - every top-level document request asks WillNavigate first: a refused
//    one does not load;
//  - requests of the window's custom schemes, at their http://<host>.
//    <scheme>.localhost names, are answered by the handler's SchemeRequest;
//  - Eval, CallAsyncFunction, CapturePage, PrintToPDF, Reload and
//    StopLoading;
//  - a download that the top frame starts asks DownloadStarted for its path
//    (an empty one cancels it); the browser writes it under its own name in
//    a folder of its profile, and once complete it is moved to that path and
//    DownloadFinished reports it (also a failure or a cancel by the browser);
//  - a commit is reported from the frame's navigation, LoadFinished from the
//    load event of the document committed (a late one of the document before
//    is dropped);
//  - Drop drags files onto the page; the page's message that carries them
//    makes DroppedFiles answer their paths;
//  - SetZoom scales the page as the web view's zoom does, and RightClick
//    clicks the right button at a point of the web view.
// Everything else is the fake's recorded state.
//
// Thread rule: UI thread only, as the fake backend.

#include "testing/chromium/devtools.h"
#include "testing/fakebackend/fakebackend.h"

#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace testing::chromium {

namespace fakebackend = testing::fakebackend;
namespace platform = zemi::platform;

struct Options {
  std::string program;   // empty: $TIDEBOX_CHROMIUM, else /usr/bin/chromium
  bool headless = true;  // false: windows on the display
  // A running browser to open the windows in, instead of starting one. Its
  // events must reach this backend's UI thread: the `post` it was launched
  // with is the caller's to point there.
  std::shared_ptr<Browser> browser;
  fakebackend::Options fake;
};

// The fake backend with its windows in Chromium. Made on its UI thread.
// The web views that native content hosts are browser targets too: each is
// a window of the double behind the web view's interface.
std::shared_ptr<fakebackend::FakeBackend> New(Options options = {});

// The double's window that shows a hosted web view's page; none for a web
// view the double did not make.
std::shared_ptr<fakebackend::FakeWindow> HostedPage(const std::shared_ptr<platform::WebView>& view);
// Makes the fake's surfaces open their web views through its window maker
// (New does this).
void installHostedWebViews(fakebackend::FakeBackend& fake);

// A browser context of a shared browser: one backend's windows, apart from
// every other's. It is disposed, with anything left in it, when its last
// owner lets go.
class BrowserContext {
 public:
  static base::Result<std::shared_ptr<BrowserContext>> Make(std::shared_ptr<Browser> browser);
  ~BrowserContext();
  BrowserContext(const BrowserContext&) = delete;
  BrowserContext& operator=(const BrowserContext&) = delete;

  const std::shared_ptr<Browser>& browser() const { return browser_; }
  const std::string& id() const { return id_; }

 private:
  BrowserContext(std::shared_ptr<Browser> browser, std::string id) : browser_(std::move(browser)), id_(std::move(id)) {}
  std::shared_ptr<Browser> browser_;
  std::string id_;
};

class ChromiumWindow : public fakebackend::FakeWindow {
 public:
  // Opens a target of `browser` for a new window, inside `context` when one
  // is given (a context of that browser), else in its default context.
  static base::Result<std::shared_ptr<ChromiumWindow>> Open(std::shared_ptr<fakebackend::Shared> shared,
                                                            fakebackend::FakeBackend* backend,
                                                            std::shared_ptr<Browser> browser,
                                                            std::shared_ptr<BrowserContext> context,
                                                            std::shared_ptr<platform::WindowOptions> options,
                                                            std::shared_ptr<platform::WindowHandler> handler);
  ChromiumWindow(std::shared_ptr<fakebackend::Shared> shared, fakebackend::FakeBackend* backend,
                 std::shared_ptr<platform::WindowOptions> options, std::shared_ptr<platform::WindowHandler> handler);
  ~ChromiumWindow() override;

  void CallAsyncFunction(const std::string& body, std::function<void(base::Result<std::string>)> done) override;
  void CapturePage(std::function<void(base::Result<platform::Bytes>)> done) override;
  void Close() override;
  void Eval(const std::string& script) override;
  void LoadHTML(const std::string& html, const std::string& baseURL) override;
  void LoadURL(const std::string& url) override;
  void PrintToPDF(const platform::PDFOptions& options,
                  std::function<void(base::Result<platform::Bytes>)> done) override;
  std::int64_t ProcessID() override;
  void Reload(bool ignoreCache) override;
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override;
  // Zooms as the web view does: a CSS pixel becomes `factor` of the web
  // view's pixels and the page's viewport shrinks by as much.
  void SetZoom(double factor) override;
  void StopLoading() override;

  // ---- What a person does (UI thread) ----

  // Drags files from outside onto the page and drops them at (x, y), in
  // page units; `done` gets the browser's answer once the drop is made.
  void Drop(std::vector<std::string> paths, double x, double y, std::function<void(base::Status)> done);
  // Presses and releases the right button at (x, y) in the web view's
  // pixels, which the page sees divided by its zoom; `done` gets the
  // browser's answer once the button is up. The page hears its contextmenu
  // event; what the web view would then ask of its handler a test asks
  // with RequestContextMenu.
  void RightClick(double x, double y, std::function<void(base::Status)> done);

  const std::string& TargetID() const { return target_; }

 private:
  void Attach(std::shared_ptr<Browser> browser, std::string target, std::string session);
  base::Status Install();
  // Sends a command of this page; `done` runs on the UI thread unless the
  // window has been destroyed first, when the destroyed error reaches it.
  void Command(const std::string& method, Json params, std::function<void(base::Result<Json>)> done = nullptr);
  void OnEvent(const std::string& method, const Json& params);
  void OnRequestPaused(const Json& params);
  void OnBinding(const Json& params);
  // Downloads: the browser's events reach a session of its own.
  base::Status WatchDownloads();
  void OnDownloadEvent(const std::string& method, const Json& params);
  void ServeScheme(const std::string& request, const Json& params);
  void Detach(const base::Error& why);
  // Puts `scripts` in place of the user scripts added before.
  base::Status AddUserScripts(const std::vector<platform::UserScript>& scripts);

  std::string webURL(const std::string& url) const;
  std::string appURL(const std::string& url) const;

  std::weak_ptr<ChromiumWindow> self_;
  std::shared_ptr<Browser> browser_;  // none once destroyed
  std::shared_ptr<BrowserContext> context_;  // none in the default context
  std::string target_, session_, frame_;
  std::set<std::int64_t> contexts_;  // the top frame's page contexts
  std::vector<std::string> script_ids_;  // the user scripts added
  bool programmatic_ = false;   // the next document request is our own load
  bool reloading_ = false;      // ... and a reload
  bool user_navigation_ = false;  // ... started by a click or a form
  bool failed_ = false;  // the document shown is the browser's error page
  bool awaiting_commit_ = false;  // a document request went out and has not committed
  std::map<std::string, std::string> html_for_;  // served address → LoadHTML text
  bool html_next_ = false;       // keep html_for_ for the next document
  std::optional<std::string> blank_html_;  // text shown as about:blank once it commits
  std::vector<std::string> drop_;  // the paths of the drop under way
  std::int64_t next_call_ = 0;
  std::map<std::int64_t, std::function<void(base::Result<Json>)>> calls_;
  std::string browser_session_;  // the browser target's, for download events
  std::string download_dir_;     // where the browser writes downloads
  struct download {
    std::string url, path;  // the address asked for, the path to move it to
  };
  std::map<std::string, download> downloads_;  // by the browser's id
};

}  // namespace testing::chromium
