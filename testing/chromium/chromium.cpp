/*
 * Runs the fake backend's windows as real Chromium pages, driven over the DevTools protocol. New
 * installs a window maker that finds or launches a browser and opens a ChromiumWindow in it. Page
 * operations go out through Command; the browser's events come back through OnEvent and reach the
 * window handler. Top-level documents and custom-scheme requests are paused on the way, so that
 * the handler can refuse or answer them. Detach ends a window's link to the browser and fails the
 * calls still waiting.
 */
#include "testing/chromium/chromium.h"

#include "base/ascii/ascii.h"
#include "base/encoding/base64.h"
#include "base/fs/fs.h"
#include "base/task/task.h"
#include "zemi/internal/schemehost/schemehost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

namespace testing::chromium {

namespace {

// The page function our transport script posts through. It is removed from
// the page's globals before any page script runs.
constexpr const char* kBinding = "__tideboxTransport";
// The error for calls still waiting when the window closes, and for those made after it.
constexpr const char* kDestroyed = "zemi: window has been destroyed";

// Gives the top frame WebView2's chrome.webview: postMessage of a string,
// and postMessageWithAdditionalObjects, whose files mark the message as
// carrying the drop under way. Other values are not sent, as WebView2 hands
// them to nobody who reads strings.
std::string TransportScript() {
  // The binding is deleted before the test for the top frame, so subframes lose it as well. Each
  // payload starts with a letter for its kind, which OnBinding takes off again: "hi" sent with a
  // file arrives as "fhi", without one as "mhi".
  return std::string("(() => {\n"
                     "  const post = globalThis.") +
         kBinding + ";\n  try { delete globalThis." + kBinding +
         "; } catch (e) {}\n"
         "  if (typeof post !== \"function\" || window !== window.top) return;\n"
         "  const send = (kind, message) => { if (typeof message === \"string\") post(kind + message); };\n"
         "  const webview = Object.freeze({\n"
         "    postMessage(message) { send(\"m\", message); },\n"
         "    postMessageWithAdditionalObjects(message, objects) {\n"
         "      send(objects && objects.length ? \"f\" : \"m\", message);\n"
         "    },\n"
         "  });\n"
         "  if (!globalThis.chrome) globalThis.chrome = {};\n"
         "  Object.defineProperty(globalThis.chrome, \"webview\", { value: webview });\n"
         "})();\n";
}

// A user script as the page runs it: in the top frame only unless it asks
// for every frame (a block keeps its var and function names global), and
// at the end of parsing when it asks for that.
std::string PageScript(const platform::UserScript& s) {
  std::string source = s.Source;
  if (s.AtDocumentEnd) {
    // If parsing is over already, DOMContentLoaded will not come again, so the script runs at
    // once. The line breaks around the source keep a line comment at its end from swallowing the
    // closing brace.
    source = "(() => {\nconst run = function () {\n" + source +
             "\n};\nif (document.readyState === \"loading\") "
             "document.addEventListener(\"DOMContentLoaded\", run, { once: true }); else run();\n})();";
  }
  if (!s.AllFrames) source = "if (window === window.top) {\n" + source + "\n}";
  return source;
}

// A header name in canonical MIME form: "content-type" is "Content-Type".
std::string CanonicalName(std::string name) {
  bool upper = true;
  for (char& c : name) {
    // The first letter and each one after a hyphen are raised, the others lowered, so "x-FOO"
    // becomes "X-Foo".
    c = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : upper ? c : base::ascii::ToLower(c);
    upper = c == '-';
  }
  return name;
}

// The address a document is served at: without its fragment, and with the
// root path the browser adds to a bare origin.
std::string DocumentKey(std::string url) {
  url = url.substr(0, url.find('#'));
  auto scheme = url.find("://");
  // The search starts behind "://", so that its slashes are not taken for a path. An address
  // without "://", such as about:blank, stays as it is.
  if (scheme != std::string::npos && url.find_first_of("/?", scheme + 3) == std::string::npos) url += "/";
  return url;
}

// The protocol takes headers as a list of name and value objects, which keeps their order and lets
// a name repeat.
Json Headers(const std::vector<std::pair<std::string, std::string>>& list) {
  Json out = Json::array();
  for (const auto& [name, value] : list) out.push_back({{"name", name}, {"value", value}});
  return out;
}

// The answer to one custom-scheme request: gathered whole, then given to
// the paused request at Finish or Fail.
class SchemeAnswer : public platform::SchemeResponder, public platform::SchemeBodyWriter {
 public:
  using Fulfil = std::function<void(std::int64_t status, const platform::Header& header, const std::string& body)>;
  // The calls of the handler lock mu_ and so may come from different threads; fulfil is run only
  // through post, never directly from them.
  SchemeAnswer(Post post, Fulfil fulfil, std::function<void()> cancel)
      : post_(std::move(post)), fulfil_(std::move(fulfil)), cancel_(std::move(cancel)) {}

  // Only noted here. Nothing reaches the browser before End, so a later Respond simply replaces an
  // earlier one.
  void Respond(std::int64_t status, const platform::Header& header) override {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = status;
    header_ = header;
  }
  void Write(const platform::Bytes& bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    body_ += bytes;
  }
  // Once the answer has ended, the writer gets an error and can stop producing a body that would
  // go nowhere.
  base::Status WriteBody(const platform::Bytes& bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (done_) return base::Error("the page no longer waits for this response");
    body_ += bytes;
    return base::Ok();
  }
  void Finish() override { End(std::nullopt); }
  void Fail(const base::Error& err) override { End(err); }

 private:
  void End(std::optional<base::Error> err) {
    std::int64_t status;
    platform::Header header;
    std::string body;
    {
      // The lock is held only while the state is copied. cancel_ and post_ run after it is
      // released, so code they reach may call this object again without a deadlock.
      std::lock_guard<std::mutex> lock(mu_);
      // The first Finish or Fail wins. A paused request takes one answer, so later calls must do
      // nothing.
      if (done_) return;
      done_ = true;
      // Zero means that Respond set no status; the answer then counts as a success.
      status = status_ ? status_ : 200;
      header = header_;
      body = body_;
      // Nothing has been sent yet, so a failure can still replace everything gathered: a status of
      // 200 with half a body becomes a 502 with the error's text.
      if (err) {
        status = 502;
        header = {{"Content-Type", {"text/plain; charset=utf-8"}}};
        body = err->Text();
      }
    }
    cancel_();
    post_([fulfil = fulfil_, status, header, body] { fulfil(status, header, body); });
  }

  Post post_;
  Fulfil fulfil_;
  std::function<void()> cancel_;
  std::mutex mu_;
  std::int64_t status_ = 0;
  platform::Header header_;
  std::string body_;
  bool done_ = false;
};

std::string DefaultProgram() {
  const char* env = std::getenv("TIDEBOX_CHROMIUM");
  // A variable that is set but empty counts as not set.
  return env && *env ? env : "/usr/bin/chromium";
}

}  // namespace

// ---- The backend --------------------------------------------------------------------------

std::shared_ptr<fakebackend::FakeBackend> New(Options options) {
  auto fake = fakebackend::FakeBackend::New(options.fake);
  auto shared = fake->shared();
  fakebackend::FakeBackend* backend = fake.get();  // owns the maker, so outlives it
  // The maker only remembers the browser, while the windows own it: it ends with its last window,
  // and the next window launches another. The outer shared pointer gives the maker, whose captures
  // are constant, a place it can write to.
  auto browser = std::make_shared<std::weak_ptr<Browser>>();
  if (options.program.empty()) options.program = DefaultProgram();
  auto context = std::make_shared<std::weak_ptr<BrowserContext>>();
  fake->window_maker = [shared, backend, browser, context, options](std::shared_ptr<platform::WindowOptions> o,
                                                                    std::shared_ptr<platform::WindowHandler> h)
      -> base::Result<std::shared_ptr<fakebackend::FakeWindow>> {
    // A window with a Surface stays a plain fake and needs no browser.
    if (o->Surface) return std::make_shared<fakebackend::FakeWindow>(shared, backend, o, h);
    // With a browser passed in, the windows of this backend share one context in it, which keeps
    // them apart from other users of that browser. The context is made for the first window, and
    // again if all of them have gone in between.
    if (options.browser) {
      auto c = context->lock();
      if (!c) {
        auto made = BrowserContext::Make(options.browser);
        if (!made) return made.error();
        c = *made;
        *context = c;
      }
      auto w = ChromiumWindow::Open(shared, backend, options.browser, c, o, h);
      if (!w) return w.error();
      return std::shared_ptr<fakebackend::FakeWindow>(*w);
    }
    auto b = browser->lock();
    if (!b) {
      // Autoplay and throttling are switches of the whole browser: the
      // first window's options decide them.
      LaunchOptions launch;
      launch.program = options.program;
      launch.headless = options.headless;
      launch.autoplay = o->Autoplay;
      launch.throttling = !o->NoBackgroundThrottling;
      auto launched = Browser::Launch(launch, shared->post);
      if (!launched) return launched.error();
      b = *launched;
      *browser = b;
    }
    // This browser belongs to the backend alone, so its windows need no context of their own.
    auto w = ChromiumWindow::Open(shared, backend, b, nullptr, o, h);
    if (!w) return w.error();
    return std::shared_ptr<fakebackend::FakeWindow>(*w);
  };
  installHostedWebViews(*fake);
  return fake;
}

// ---- Browser contexts -----------------------------------------------------------------------

base::Result<std::shared_ptr<BrowserContext>> BrowserContext::Make(std::shared_ptr<Browser> browser) {
  // With disposeOnDetach the browser drops the context when the connection ends, even if the
  // destructor below never got to ask for it.
  auto made = browser->Call("", "Target.createBrowserContext", {{"disposeOnDetach", true}});
  if (!made) return base::Wrapf(made.error(), "making a browser context");
  std::string id = made->value("browserContextId", std::string());
  return std::shared_ptr<BrowserContext>(new BrowserContext(std::move(browser), std::move(id)));
}

BrowserContext::~BrowserContext() {
  // Sent without waiting for an answer, as a destructor has nobody to report a failure to.
  browser_->Send("", "Target.disposeBrowserContext", {{"browserContextId", id_}}, nullptr);
}

// ---- Windows ------------------------------------------------------------------------------

ChromiumWindow::ChromiumWindow(std::shared_ptr<fakebackend::Shared> shared, fakebackend::FakeBackend* backend,
                               std::shared_ptr<platform::WindowOptions> options,
                               std::shared_ptr<platform::WindowHandler> handler)
    : FakeWindow(std::move(shared), backend, std::move(options), std::move(handler)) {}

ChromiumWindow::~ChromiumWindow() {
  // After Detach there is no browser and the routes are gone. A window dropped without it still
  // has to take its routes away.
  if (!browser_) return;
  browser_->Unroute(session_);
  if (!browser_session_.empty()) browser_->Unroute(browser_session_);
}

// Opens a blank page, attaches to it and sets it up before anything is loaded, so that the scripts
// and the request patterns are in place for the first real document. The calls wait for their
// answers, and each step needs an id from the one before: the target's id to attach, the session's
// id to send commands to the page.
base::Result<std::shared_ptr<ChromiumWindow>> ChromiumWindow::Open(std::shared_ptr<fakebackend::Shared> shared,
                                                                   fakebackend::FakeBackend* backend,
                                                                   std::shared_ptr<Browser> browser,
                                                                   std::shared_ptr<BrowserContext> context,
                                                                   std::shared_ptr<platform::WindowOptions> options,
                                                                   std::shared_ptr<platform::WindowHandler> handler) {
  Json create = {{"url", "about:blank"}, {"newWindow", true}};
  if (context) create["browserContextId"] = context->id();
  // Without a positive width and height the browser picks the size.
  if (options->Width > 0 && options->Height > 0) {
    create["width"] = options->Width;
    create["height"] = options->Height;
  }
  auto made = browser->Call("", "Target.createTarget", create);
  if (!made) return base::Wrapf(made.error(), "opening a page");
  std::string target = made->value("targetId", std::string());
  // A flattened session shares the browser's one connection and marks its messages with the
  // session id, by which Route tells the windows apart.
  auto attached = browser->Call("", "Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
  // No window exists yet to clean up after itself, so the new page is closed by hand. From Attach
  // on, Detach does it.
  if (!attached) {
    browser->Send("", "Target.closeTarget", {{"targetId", target}}, nullptr);
    return base::Wrapf(attached.error(), "opening a page");
  }
  auto w = std::make_shared<ChromiumWindow>(std::move(shared), backend, std::move(options), std::move(handler));
  // Has to come before Attach, which builds the weak pointers of its routes from self_. The
  // constructor could not set it, as no shared pointer exists at that time.
  w->self_ = w;
  w->context_ = std::move(context);
  w->Attach(browser, target, attached->value("sessionId", std::string()));
  if (auto s = w->Install(); !s) {
    w->Detach(s.error());
    return base::Wrapf(s.error(), "setting a page up");
  }
  return w;
}

void ChromiumWindow::Attach(std::shared_ptr<Browser> browser, std::string target, std::string session) {
  browser_ = std::move(browser);
  target_ = std::move(target);
  session_ = std::move(session);
  frame_ = target_;  // a page's top frame bears its target's id
  std::weak_ptr<ChromiumWindow> weak = self_;
  // The window owns the browser and the browser holds these routes, so strong pointers here would
  // keep both alive for good.
  browser_->Route(
      session_,
      [weak](const std::string& method, const Json& params) {
        if (auto w = weak.lock()) w->OnEvent(method, params);
      },
      [weak] {
        auto w = weak.lock();
        if (!w) return;
        // Waiting calls are failed first, then the handler hears of the loss. The locked pointer
        // keeps the window alive through both.
        w->Detach(base::Error("the browser has gone"));
        if (w->handler) w->handler->RenderProcessGone("browser-exited");
      });
}

// Sets the page up in an order that matters: events are enabled first, then come the binding, the
// transport script that uses it, the user scripts, and last the request patterns. Any failure ends
// the setup, and Open then detaches the window. Only the frame tree may fail, as Attach has set a
// frame id already.
base::Status ChromiumWindow::Install() {
  for (const char* domain : {"Page.enable", "Runtime.enable"}) {
    if (auto r = browser_->Call(session_, domain, Json::object()); !r) return r.error();
  }
  if (auto tree = browser_->Call(session_, "Page.getFrameTree", Json::object()); tree) {
    frame_ = (*tree)["frameTree"]["frame"].value("id", frame_);
  }
  if (auto r = browser_->Call(session_, "Runtime.addBinding", {{"name", kBinding}}); !r) return r.error();
  // Added ahead of the user scripts, so that chrome.webview is there when they run.
  if (auto r = browser_->Call(session_, "Page.addScriptToEvaluateOnNewDocument", {{"source", TransportScript()}});
      !r) {
    return r.error();
  }
  if (auto s = AddUserScripts(page.user_scripts); !s) return s;
  // Top-level documents ask before they load; custom schemes are ours to
  // answer at every request.
  Json patterns = Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}});
  for (const auto& scheme : options->Schemes) {
    // A scheme "app" is served at the host app.localhost and at its subdomains. The second pattern
    // demands a dot before "app" and so misses the bare host, hence two of them.
    patterns.push_back({{"urlPattern", "http://" + scheme + ".localhost/*"}, {"requestStage", "Request"}});
    patterns.push_back({{"urlPattern", "http://*." + scheme + ".localhost/*"}, {"requestStage", "Request"}});
  }
  if (auto r = browser_->Call(session_, "Fetch.enable", {{"patterns", patterns}}); !r) return r.error();
  return WatchDownloads();
}

base::Status ChromiumWindow::WatchDownloads() {
  // Download events are asked for on a session with the browser itself, apart from the page's, so
  // a window has two routes to remove in the end.
  auto attached = browser_->Call("", "Target.attachToBrowserTarget", Json::object());
  if (!attached) return attached.error();
  browser_session_ = attached->value("sessionId", std::string());
  std::weak_ptr<ChromiumWindow> weak = self_;
  // No callback for the loss of the browser: the page's route reports that already, and the
  // handler should hear it once.
  browser_->Route(
      browser_session_,
      [weak](const std::string& method, const Json& params) {
        if (auto w = weak.lock()) w->OnDownloadEvent(method, params);
      },
      nullptr);
  // Every window of a browser shares the folder; the browser names each
  // file by its download's id, so they never meet.
  download_dir_ = browser_->ProfileDir() + "/downloads";
  Json behavior = {{"behavior", "allowAndName"}, {"downloadPath", download_dir_}, {"eventsEnabled", true}};
  // Limits the setting to this backend's context; other contexts in the same browser keep theirs.
  if (context_) behavior["browserContextId"] = context_->id();
  if (auto r = browser_->Call(browser_session_, "Browser.setDownloadBehavior", behavior); !r)
    return r.error();
  return base::Ok();
}

// Replaces the registered scripts: the old ones are taken out by their ids before the new ones go
// in, or each call would add to the last. If one is refused, those before it stay registered, and
// with their ids kept the next call removes them.
base::Status ChromiumWindow::AddUserScripts(const std::vector<platform::UserScript>& scripts) {
  for (const auto& id : std::exchange(script_ids_, {})) {
    (void)browser_->Call(session_, "Page.removeScriptToEvaluateOnNewDocument", {{"identifier", id}});
  }
  for (const auto& s : scripts) {
    auto r = browser_->Call(session_, "Page.addScriptToEvaluateOnNewDocument", {{"source", PageScript(s)}});
    if (!r) return r.error();
    script_ids_.push_back(r->value("identifier", std::string()));
  }
  return base::Ok();
}

// Lets go of the browser, whether the window closed, its setup failed or the browser went away. A
// second call finds no browser and does nothing.
void ChromiumWindow::Detach(const base::Error& why) {
  if (!browser_) return;
  // The calls are taken out of calls_ first, so an answer that still arrives finds no entry. Their
  // callbacks are posted, so that none runs while the window is half taken apart.
  for (auto& [id, done] : std::exchange(calls_, {})) {
    s_->post([done = std::move(done), why] { done(why); });
  }
  browser_->Unroute(session_);
  if (!browser_session_.empty()) {
    browser_->Unroute(browser_session_);
    browser_->Send("", "Target.detachFromTarget", {{"sessionId", browser_session_}}, nullptr);
  }
  // The last message that needs browser_, so the pointers are released only after it.
  browser_->Send("", "Target.closeTarget", {{"targetId", target_}}, nullptr);
  context_.reset();  // the backend's last window disposes of its context
  browser_.reset();  // the last window's browser ends here
}

// Sends a command to the page's session. The callback waits in calls_ under a number, and the
// answer carries just that number and a weak pointer. Whichever comes first, the answer or Detach,
// takes the callback out, so it runs once and not again for the other.
void ChromiumWindow::Command(const std::string& method, Json params, std::function<void(base::Result<Json>)> done) {
  if (!browser_) {
    // Posted, not called here, so that the caller's own code does not run before Command has
    // returned.
    if (done) s_->post([done = std::move(done)] { done(base::Error(kDestroyed)); });
    return;
  }
  std::function<void(base::Result<Json>)> answer;
  if (done) {
    std::int64_t id = ++next_call_;
    calls_[id] = std::move(done);
    std::weak_ptr<ChromiumWindow> weak = self_;
    answer = [weak, id](base::Result<Json> r) {
      auto w = weak.lock();
      if (!w) return;
      auto it = w->calls_.find(id);
      if (it == w->calls_.end()) return;  // the window was destroyed first
      // Taken out before it is called: the callback may send commands or close the window, and
      // both change calls_.
      auto d = std::move(it->second);
      w->calls_.erase(it);
      d(std::move(r));
    };
  }
  browser_->Send(session_, method, std::move(params), std::move(answer));
}

// ---- Page operations ------------------------------------------------------------------------

void ChromiumWindow::LoadURL(const std::string& url) {
  ui("LoadURL");
  page.loads.push_back({fakebackend::Load::URL, url, ""});
  // Tells OnRequestPaused that the coming navigation was started by the program, not by the page.
  programmatic_ = true;
  Command("Page.navigate", {{"url", webURL(url)}});
}

// Shows a text as a page in one of two ways. With a real base address the browser navigates there
// and OnRequestPaused answers with the text; with none, or an about: base, the text is written
// into a blank document.
void ChromiumWindow::LoadHTML(const std::string& html, const std::string& baseURL) {
  ui("LoadHTML");
  page.loads.push_back({fakebackend::Load::HTML, html, baseURL});
  std::string scheme = baseURL.substr(0, baseURL.find(':'));
  if (!baseURL.empty() && base::ascii::ToLower(scheme) != "about") {
    // Served at the base, so that the page's relative addresses resolve
    // against it.
    std::string served = webURL(baseURL);
    // Stored under the key that OnRequestPaused computes from the requested address; both sides
    // must use DocumentKey, or the text is not found.
    html_for_[DocumentKey(served)] = html;
    html_next_ = true;
    programmatic_ = true;
    Command("Page.navigate", {{"url", served}});
    return;
  }
  // The browser never asks about about:blank: ask here, as for any load of
  // our own, and write the text into the blank document once it commits.
  Later([this, html] {
    platform::Navigation nav{"about:blank", true, false, true, false};
    if (!handler || !handler->WillNavigate(nav)) return;
    html_for_.clear();
    html_next_ = false;
    // No request will be paused for this load, so the start is recorded and reported here instead
    // of in OnRequestPaused.
    page.loading = true;
    if (handler) handler->NavigationStarted(nav.URL);
    // Set before the navigation is sent, because the commit of about:blank looks for it.
    blank_html_ = html;
    Command("Page.navigate", {{"url", "about:blank"}});
  });
}

void ChromiumWindow::Reload(bool ignoreCache) {
  ui("Reload");
  ++page.reloads;
  // Taken by OnRequestPaused, which then reports the navigation as a reload and as not asked for
  // by the page.
  reloading_ = true;
  Command("Page.reload", {{"ignoreCache", ignoreCache}});
}

void ChromiumWindow::StopLoading() {
  ui("StopLoading");
  ++page.stops;
  page.loading = false;
  Command("Page.stopLoading", Json::object());
}

void ChromiumWindow::Eval(const std::string& script) {
  ui("Eval");
  page.evals.push_back(script);
  // Sent without a callback, so neither the script's value nor an exception it throws is reported.
  Command("Runtime.evaluate", {{"expression", script}});
}

void ChromiumWindow::CallAsyncFunction(const std::string& body, std::function<void(base::Result<std::string>)> done) {
  ui("CallAsyncFunction");
  page.async_bodies.push_back(body);
  auto once = fakebackend::Once<base::Result<std::string>>(s_, "CallAsyncFunction", std::move(done));
  // The async function around the body allows it both return and await, and awaitPromise holds the
  // reply back until its promise settles. A body of return "x" therefore yields x.
  Json params = {{"expression", "(async () => {\n" + body + "\n})()"}, {"awaitPromise", true}, {"returnByValue", true}};
  Command("Runtime.evaluate", std::move(params), [once](base::Result<Json> r) {
    if (!r) return once(r.error());
    // A script that throws still makes a successful command; the failure shows only in
    // exceptionDetails. An Error brings a description with its message and stack, while a thrown
    // string has none and leaves the general text.
    if (auto details = r->find("exceptionDetails"); details != r->end() && details->is_object()) {
      std::string text;
      if (auto ex = details->find("exception"); ex != details->end() && ex->is_object()) {
        text = ex->value("description", std::string());
      }
      if (text.empty()) text = details->value("text", std::string());
      return once(base::Error(text));
    }
    // Only strings are passed on. A number, or the undefined of a body without return, comes back
    // as an empty string, so callers that want other values must turn them into text in the page.
    const Json& value = (*r)["result"]["value"];
    once(value.is_string() ? value.get<std::string>() : std::string());
  });
}

void ChromiumWindow::CapturePage(std::function<void(base::Result<platform::Bytes>)> done) {
  ui("CapturePage");
  auto once = fakebackend::Once<base::Result<platform::Bytes>>(s_, "CapturePage", std::move(done));
  Command("Page.captureScreenshot", {{"format", "png"}}, [once](base::Result<Json> r) {
    if (!r) return once(r.error());
    // The protocol carries binary data as base64 text, here and for the PDF below.
    auto png = base::encoding::Base64Decode(r->value("data", std::string()));
    if (!png) return once(png.error());
    once(platform::Bytes(std::move(*png)));
  });
}

void ChromiumWindow::PrintToPDF(const platform::PDFOptions& o,
                                std::function<void(base::Result<platform::Bytes>)> done) {
  ui("PrintToPDF");
  page.pdf_options.push_back(o);
  auto once = fakebackend::Once<base::Result<platform::Bytes>>(s_, "PrintToPDF", std::move(done));
  // Sizes and margins go out unchanged, and the protocol reads them as inches, so PDFOptions has
  // to hold inches too.
  Json params = {{"landscape", o.Landscape},       {"printBackground", o.Background},
                 {"paperWidth", o.PageWidth},      {"paperHeight", o.PageHeight},
                 {"marginTop", o.MarginTop},       {"marginRight", o.MarginRight},
                 {"marginBottom", o.MarginBottom}, {"marginLeft", o.MarginLeft}};
  Command("Page.printToPDF", std::move(params), [once](base::Result<Json> r) {
    if (!r) return once(r.error());
    auto pdf = base::encoding::Base64Decode(r->value("data", std::string()));
    if (!pdf) return once(pdf.error());
    once(platform::Bytes(std::move(*pdf)));
  });
}

void ChromiumWindow::SetUserScripts(const std::vector<platform::UserScript>& scripts) {
  ui("SetUserScripts");
  page.user_scripts = scripts;
  page.user_script_sets.push_back(scripts);
  if (browser_) (void)AddUserScripts(scripts);  // for the next document
}

std::int64_t ChromiumWindow::ProcessID() {
  ui("ProcessID");
  return browser_ ? browser_->ProcessID() : 0;
}

void ChromiumWindow::Close() {
  // The detaching belongs to the call that really closes the window: not to a repeated Close, nor
  // to one after which closed is still false.
  const bool was = closed;
  FakeWindow::Close();
  if (!was && closed) Detach(base::Error(kDestroyed));
}

void ChromiumWindow::Drop(std::vector<std::string> paths, double x, double y, std::function<void(base::Status)> done) {
  ui("Drop");
  // Copies the paths, so it has to stand before they are moved into drop_. They wait there until
  // the page posts a message with files.
  Json data = {{"items", Json::array()}, {"files", paths}, {"dragOperationsMask", 1}};
  drop_ = std::move(paths);
  // A drag has to enter the page and move over it before the browser accepts a drop. Only the
  // answer to the drop itself reaches done.
  for (const char* type : {"dragEnter", "dragOver"}) {
    Command("Input.dispatchDragEvent", {{"type", type}, {"x", x}, {"y", y}, {"data", data}});
  }
  Command("Input.dispatchDragEvent", {{"type", "drop"}, {"x", x}, {"y", y}, {"data", data}},
          [done = std::move(done)](base::Result<Json> r) {
            if (!done) return;
            done(r ? base::Ok() : base::Status(r.error()));
          });
}

void ChromiumWindow::SetZoom(double factor) {
  ui("SetZoom");
  page.zoom = factor;
  // At factor 1 the override is removed, so that the page follows the window's own size again.
  if (factor == 1) return Command("Emulation.clearDeviceMetricsOverride", Json::object());
  // The viewport in CSS pixels is the web view's divided by the factor.
  const auto css = [factor](std::int64_t pixels) { return static_cast<std::int64_t>(std::lround(pixels / factor)); };
  // At a factor of 1.25, a window 1000 wide gets a viewport of 800 CSS pixels, each drawn 1.25
  // wide, which fills the same 1000.
  Command("Emulation.setDeviceMetricsOverride", {{"width", css(options->Width)},
                                                 {"height", css(options->Height)},
                                                 {"deviceScaleFactor", factor},
                                                 {"mobile", false}});
}

void ChromiumWindow::RightClick(double x, double y, std::function<void(base::Status)> done) {
  ui("RightClick");
  // The click is given in the window's pixels but sent in CSS pixels: at zoom 2, an x of 300
  // becomes 150. A zoom that is not positive counts as 1.
  const double z = page.zoom > 0 ? page.zoom : 1;
  Json press = {{"type", "mousePressed"}, {"x", x / z},          {"y", y / z},
                {"button", "right"},      {"buttons", 2},        {"clickCount", 1}};
  Command("Input.dispatchMouseEvent", press);
  Json release = press;
  release["type"] = "mouseReleased";
  // "buttons" says what is still held down, so it is zero on release, while "button" goes on
  // naming the one let go.
  release["buttons"] = 0;
  Command("Input.dispatchMouseEvent", std::move(release), [done = std::move(done)](base::Result<Json> r) {
    if (!done) return;
    done(r ? base::Ok() : base::Status(r.error()));
  });
}

// ---- Events of the page -----------------------------------------------------------------------

void ChromiumWindow::OnEvent(const std::string& method, const Json& params) {
  if (method == "Fetch.requestPaused") return OnRequestPaused(params);
  if (method == "Runtime.bindingCalled") return OnBinding(params);
  if (method == "Runtime.executionContextCreated") {
    const Json context = params.value("context", Json::object());
    const Json aux = context.value("auxData", Json::object());
    // Records only the default context of the top frame. Subframes and isolated worlds stay out of
    // contexts_, and OnBinding ignores what they send.
    if (aux.value("isDefault", false) && aux.value("frameId", std::string()) == frame_) {
      contexts_.insert(context.value("id", std::int64_t{0}));
    }
    return;
  }
  if (method == "Runtime.executionContextDestroyed") {
    contexts_.erase(params.value("executionContextId", std::int64_t{0}));
    return;
  }
  if (method == "Runtime.executionContextsCleared") return contexts_.clear();
  if (method == "Page.frameRequestedNavigation") {
    if (params.value("frameId", std::string()) == frame_) {
      std::string reason = params.value("reason", std::string());
      // Link clicks and form submissions count as the user's, navigations by script do not. The
      // prefix test covers both formSubmissionGet and formSubmissionPost. The flag is used up when
      // the navigation's request is paused.
      user_navigation_ = reason == "anchorClick" || reason.rfind("formSubmission", 0) == 0;
    }
    return;
  }
  if (method == "Page.frameNavigated") {
    const Json frame = params.value("frame", Json::object());
    if (frame.contains("parentId")) return;
    // Taken anew at each commit, because the tests for the top frame compare with this id.
    frame_ = frame.value("id", frame_);
    awaiting_commit_ = false;
    if (frame.contains("unreachableUrl")) {
      // The browser shows its error page: a failed load, not a commit.
      page.loading = false;
      // The error page fires a load event of its own. This flag keeps it from being reported as a
      // finished load, until the next permitted request clears it.
      failed_ = true;
      if (handler) handler->LoadFailed(appURL(frame.value("unreachableUrl", std::string())), 0, "navigation failed");
      return;
    }
    // The protocol gives the fragment apart from the address, so the two are joined again.
    page.url = appURL(frame.value("url", std::string()) + frame.value("urlFragment", std::string()));
    if (handler) handler->NavigationCommitted(page.url);
    // The document is still empty at this point. While blank_html_ is set, the load event of the
    // blank page is ignored, and the load counts as finished only when the answer to this command
    // arrives.
    if (blank_html_ && page.url == "about:blank") {
      Command("Page.setDocumentContent", {{"frameId", frame_}, {"html", *blank_html_}},
              [weak = self_](base::Result<Json>) {
                auto w = weak.lock();
                if (!w || !w->blank_html_) return;
                w->blank_html_.reset();
                w->page.loading = false;
                if (w->handler) w->handler->LoadFinished();
              });
    }
    return;
  }
  if (method == "Page.navigatedWithinDocument") {
    // Jumps to an anchor and history changes load no document, so only the recorded address moves
    // and the handler is not called.
    if (params.value("frameId", std::string()) == frame_) page.url = appURL(params.value("url", std::string()));
    return;
  }
  if (method == "Page.loadEventFired") {
    // Reported once the text is in, or failed already; before the request
    // under way commits, it is the previous document's, the error page's say.
    if (blank_html_ || failed_ || awaiting_commit_) return;
    page.loading = false;
    if (handler) handler->LoadFinished();
    return;
  }
  if (method == "Inspector.targetCrashed") {
    if (handler) handler->RenderProcessGone("crashed");
  }
}

// Decides what becomes of a paused request. The browser holds it until it is answered, so each way
// through must end in one answer: refused, filled with a stored text, handed to ServeScheme or let
// through to the network.
void ChromiumWindow::OnRequestPaused(const Json& params) {
  std::string request = params.value("requestId", std::string());
  const Json req = params.value("request", Json::object());
  std::string url = req.value("url", std::string());
  // Documents in subframes are paused too, so the type alone is not enough; the frame must be the
  // window's own.
  const bool top = params.value("resourceType", std::string()) == "Document" &&
                   params.value("frameId", std::string()) == frame_;
  if (!handler) {
    Command("Fetch.failRequest", {{"requestId", request}, {"errorReason", "Aborted"}});
    return;
  }
  if (top) {
    platform::Navigation nav;
    nav.URL = appURL(url);
    nav.IsMainFrame = true;
    // Each flag describes one navigation, so reading it also clears it.
    nav.UserInitiated = std::exchange(user_navigation_, false);
    nav.Reload = std::exchange(reloading_, false);
    // The exchange has to stand on the left of the ||. On the right it would be skipped for a
    // reload, and programmatic_ would stay set and mark a later navigation wrongly.
    nav.Unasked = std::exchange(programmatic_, false) || nav.Reload;
    if (!handler->WillNavigate(nav)) {
      Command("Fetch.failRequest", {{"requestId", request}, {"errorReason", "Aborted"}});
      return;
    }
    // LoadHTML sets html_next_ so that its text survives its own request. Another top-level load
    // drops the stored texts, so that returning to such an address does not bring an old one back.
    if (!std::exchange(html_next_, false)) html_for_.clear();
    failed_ = false;
    // Stays set until the new document commits or the navigation turns into a download.
    awaiting_commit_ = true;
    page.loading = true;
    // WillNavigate ran code of the handler, which may have changed the window, so the pointer is
    // tested again.
    if (handler) handler->NavigationStarted(nav.URL);
    if (auto it = html_for_.find(DocumentKey(url)); it != html_for_.end()) {
      Command("Fetch.fulfillRequest", {{"requestId", request},
                                       {"responseCode", 200},
                                       {"responseHeaders", Headers({{"Content-Type", "text/html; charset=utf-8"}})},
                                       {"body", base::encoding::Base64Encode(it->second)}});
      return;
    }
  }
  // appURL changes only addresses that stand for a custom scheme, so a difference marks a request
  // the handler has to answer.
  if (appURL(url) != url) return ServeScheme(request, params);
  Command("Fetch.continueRequest", {{"requestId", request}});
}

// Hands the request to the window handler in the form of a scheme request and returns. The answer
// may come much later: SchemeAnswer gathers it and calls fulfil, which sends it to the browser
// under the request's id.
void ChromiumWindow::ServeScheme(const std::string& request, const Json& params) {
  const Json req = params.value("request", Json::object());
  auto r = std::make_shared<platform::SchemeRequest>();
  // SchemeAnswer cancels this context when the answer ends, so that work bound to the request can
  // stop.
  auto [context, cancel] = base::task::WithCancel(base::task::Context::Background());
  r->Context = context;
  r->Method = req.value("method", std::string("GET"));
  r->URL = appURL(req.value("url", std::string()));
  const Json headers = req.value("headers", Json::object());
  for (const auto& [name, value] : headers.items()) {
    // The browser may spell header names in any case; one spelling lets the handler look them up
    // by key.
    if (value.is_string()) r->Header[CanonicalName(name)].push_back(value.get<std::string>());
  }
  if (req.contains("postData")) r->Body = platform::NewMemoryBody(req.value("postData", std::string()));
  std::weak_ptr<ChromiumWindow> weak = self_;
  // The window may be gone by the time the answer is complete; then the answer is dropped.
  auto fulfil = [weak, request](std::int64_t status, const platform::Header& header, const std::string& body) {
    auto w = weak.lock();
    if (!w) return;
    // A header with several values becomes one entry for each: two values of Set-Cookie make two
    // headers, not one joined value.
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& [name, values] : header) {
      for (const auto& v : values) list.emplace_back(name, v);
    }
    w->Command("Fetch.fulfillRequest", {{"requestId", request},
                                        {"responseCode", status},
                                        {"responseHeaders", Headers(list)},
                                        {"body", base::encoding::Base64Encode(body)}});
  };
  r->Responder = std::make_shared<SchemeAnswer>(s_->post, fulfil, cancel);
  handler->SchemeRequest(r);
}

void ChromiumWindow::OnBinding(const Json& params) {
  if (params.value("name", std::string()) != kBinding) return;
  // Only the top frame's page may speak for the window.
  if (!contexts_.count(params.value("executionContextId", std::int64_t{0}))) return;
  std::string payload = params.value("payload", std::string());
  // Without its kind letter a payload is no message of the transport script, and payload[0] needs
  // a character to read.
  if (payload.empty()) return;
  // The dropped paths are handed over once and before Message, so that the handler finds them in
  // page.dropped while it deals with the message.
  if (payload[0] == 'f' && !drop_.empty()) page.dropped = std::exchange(drop_, {});
  if (handler) handler->Message(payload.substr(1));
}

// ---- Downloads ------------------------------------------------------------------------------

namespace {

// Moves the finished file to where the window handler wanted it, also
// across file systems.
base::Status MoveDownload(const std::string& from, const std::string& to) {
  // A rename fails between file systems, and then the file is copied and the first one removed. If
  // only the removal fails, the download still counts as done, as the copy is in place.
  if (base::fs::Rename(from, to).ok()) return base::Ok();
  std::error_code err;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, err);
  if (err) return base::Error("moving the download to " + to + ": " + err.message());
  std::filesystem::remove(from, err);
  return base::Ok();
}

}  // namespace

// Follows a download through two events. At its beginning the handler chooses the path, which is
// kept under the download's id; at its end the file, named by that same id, is moved there and the
// handler gets the result.
void ChromiumWindow::OnDownloadEvent(const std::string& method, const Json& params) {
  const std::string guid = params.value("guid", std::string());
  if (method == "Browser.downloadWillBegin") {
    // Downloads of other windows reach this session too.
    if (params.value("frameId", std::string()) != frame_) return;
    // The navigation became a download: nothing will commit.
    awaiting_commit_ = false;
    page.loading = false;
    const std::string url = appURL(params.value("url", std::string()));
    std::string path =
        handler ? handler->DownloadStarted(url, params.value("suggestedFilename", std::string())) : "";
    // An empty path refuses the download. It is cancelled and not recorded, so the progress events
    // that follow for it find no entry and are ignored.
    if (path.empty()) {
      Json cancel = {{"guid", guid}};
      if (context_) cancel["browserContextId"] = context_->id();
      // The handler may have closed the window in DownloadStarted, and then there is no browser
      // left to tell.
      if (browser_) browser_->Send(browser_session_, "Browser.cancelDownload", cancel, nullptr);
      return;
    }
    downloads_[guid] = {url, std::move(path)};
    return;
  }
  if (method != "Browser.downloadProgress") return;
  auto it = downloads_.find(guid);
  const std::string state = params.value("state", std::string());
  if (it == downloads_.end() || state == "inProgress") return;
  // Copied because the erase below destroys the entry. Erasing it before the handler is called
  // lets a repeated final event pass unnoticed.
  const download d = it->second;
  downloads_.erase(it);
  // Any final state but "completed" becomes an error that names it, such as "the download was
  // canceled".
  base::Status result = state == "completed" ? MoveDownload(download_dir_ + "/" + guid, d.path)
                                             : base::Status(base::Error("the download was " + state));
  if (handler) handler->DownloadFinished(d.url, d.path, result);
}

// ---- Custom schemes ---------------------------------------------------------------------------

namespace {

// The function returned refers to the list and does not copy it, so the list must outlive it. The
// two callers below pass the one in the window's options.
zemi::schemehost::SchemeTest schemeTest(const std::vector<std::string>& schemes) {
  return [&schemes](const std::string& scheme) {
    return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
  };
}

}  // namespace

// Used for addresses on their way to the browser.
std::string ChromiumWindow::webURL(const std::string& url) const {
  return zemi::schemehost::WebURL(url, schemeTest(options->Schemes));
}

// The way back: addresses from the browser pass through here before the handler or page.url gets
// them, so that tests see the custom scheme and not the host it is served at.
std::string ChromiumWindow::appURL(const std::string& url) const {
  return zemi::schemehost::AppURL(url, schemeTest(options->Schemes));
}

}  // namespace testing::chromium
