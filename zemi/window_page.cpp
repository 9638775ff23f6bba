// The page side of a window: loading, the page operations, navigation and
// trust, the answers to the web view's page callbacks, the page context
// and script evaluation.

#include "base/ascii/ascii.h"
#include "base/filepath/filepath.h"
#include "base/log/log.h"
#include "zemi/app.h"
#include "zemi/pageurl.h"
#include "zemi/process.h"
#include "zemi/schemes.h"
#include "zemi/services.h"
#include "zemi/sessionstate.h"
#include "zemi/window.h"
#include "zemi/window_bridge.h"

#include <fmt/format.h>

#include <cmath>

namespace zemi {
namespace {

// One range serves capture kinds and capture states alike: 0, 1 and 2 pass, -1 and 3 do not. It
// also guards the index into capture_ in captureStateChanged.
bool validCapture(int64_t v) { return v >= 0 && v <= 2; }

template <typename A, typename B>
void fireBoth(listeners<A, B>& list, A a, B b) {
  // The loop runs over a snapshot, so a listener that adds or removes listeners does not disturb
  // the round under way.
  for (auto& fn : list.snapshot()) fn(a, b);
}

}  // namespace

// ---- Trust ---------------------------------------------------------------------------

bool Window::isTrusted(const std::string& address) const {
  const trustRules rules{untrusted_, trustedOrigins_, isAppScheme};
  // The qualifier is needed: inside the class the plain name would find this member instead of the
  // free function that applies the rules.
  return zemi::isTrusted(rules, currentPageEnv(), address);
}

// ---- Loading ---------------------------------------------------------------------------

base::Status Page::LoadURL(const std::string& address) {
  // Resolved before the trip, so a bad address returns its error and leaves the present page
  // alone. Ok means only that the address was accepted; a load that fails later is reported
  // through OnDidFailLoad.
  base::Result<std::string> url = resolveURL(address);
  if (!url.ok()) return url.error();
  w_->run([&](platform::Window& n) {
    // Forgets any text given by LoadHTML. Otherwise a later reload could be answered with that
    // text in place of this address.
    w_->html_.reset();
    n.LoadURL(*url);
  });
  return base::Ok();
}

base::Status Page::LoadFile(const std::string& path) {
  base::Result<std::string> file = resolveFile(path);
  if (!file.ok()) return file.error();
  w_->run([&](platform::Window& n) {
    w_->html_.reset();
    // The folder of the file goes along with it: /a/b/index.html is passed with /a/b.
    n.LoadFile(*file, base::filepath::Dir(*file));
  });
  return base::Ok();
}

void Page::LoadHTML(const std::string& html, const std::string& baseURL) {
  w_->run([&](platform::Window&) { w_->loadHTML(html, baseURL); });
}

void Window::loadHTML(const std::string& html, const std::string& baseURL) {
  // Reads native_ and html_ directly, so it belongs on the UI thread. The reload posted by
  // willNavigate calls it there without going through run.
  if (!native_) return;
  // Each load makes a new object, even for the same text, because willNavigate compares pointers
  // to learn whether its document is still the current one. It is stored before the native call,
  // so callbacks that follow already find it, not yet marked as shown.
  html_ = std::make_shared<htmlDocument>(htmlDocument{html, baseURL, false});
  native_->LoadHTML(html, baseURL);
}

base::Status Window::loadPage(const std::string& blob, const std::string& address) {
  // loadPageFrom gets both ways to fill the window, restoring a saved session state or loading the
  // address, and chooses between them. Restoring answers false when there is no native window.
  return loadPageFrom(
      blob, address,
      [this](const platform::Bytes& state) { return native_ && native_->RestoreSessionState(state); },
      [this](const std::string& url) { return pg_.LoadURL(url); });
}

// ---- Page operations --------------------------------------------------------------------

void Page::Reload() {
  w_->run([](platform::Window& n) { n.Reload(false); });
}
void Page::ReloadIgnoringCache() {
  w_->run([](platform::Window& n) { n.Reload(true); });
}
void Page::Stop() {
  w_->run([](platform::Window& n) { n.StopLoading(); });
}
void Page::GoBack() {
  w_->run([](platform::Window& n) { n.GoBack(); });
}
void Page::GoForward() {
  w_->run([](platform::Window& n) { n.GoForward(); });
}
bool Page::CanGoBack() {
  return w_->get<bool>([](platform::Window& n) { return n.CanGoBack(); });
}
bool Page::CanGoForward() {
  return w_->get<bool>([](platform::Window& n) { return n.CanGoForward(); });
}
std::string Page::URL() {
  return w_->get<std::string>([](platform::Window& n) { return n.URL(); });
}
bool Page::IsLoading() {
  return w_->get<bool>([](platform::Window& n) { return n.IsLoading(); });
}
std::string Page::UserAgent() {
  return w_->get<std::string>([](platform::Window& n) { return n.UserAgent(); });
}
void Page::SetUserAgent(const std::string& userAgent) {
  w_->run([&](platform::Window& n) { n.SetUserAgent(userAgent); });
}
int64_t Page::ProcessID() {
  return w_->get<int64_t>([](platform::Window& n) { return n.ProcessID(); });
}
int64_t Page::GPUProcessID() {
  return w_->get<int64_t>([](platform::Window& n) { return n.GPUProcessID(); });
}
double Page::ZoomFactor() {
  return w_->get<double>([](platform::Window& n) { return n.Zoom(); });
}
void Page::SetZoomFactor(double factor) {
  if (!(factor > 0) || std::isinf(factor)) return;  // also not a number
  w_->run([&](platform::Window& n) {
    n.SetZoom(factor);
    // Called after SetZoom, so whatever it does finds the new factor in place.
    zoomChanged(*w_);
  });
}
void Page::OpenDevTools() {
  w_->run([](platform::Window& n) { n.OpenDevTools(); });
}
void Page::CloseDevTools() {
  w_->run([](platform::Window& n) { n.CloseDevTools(); });
}
void Page::ToggleDevTools() {
  w_->run([](platform::Window& n) {
    if (n.IsDevToolsOpened()) {
      n.CloseDevTools();
    } else {
      n.OpenDevTools();
    }
  });
}
bool Page::IsDevToolsOpened() {
  return w_->get<bool>([](platform::Window& n) { return n.IsDevToolsOpened(); });
}
void Page::Print() {
  w_->run([](platform::Window& n) { n.Print(); });
}
bool Page::IsAudible() {
  return w_->get<bool>([](platform::Window& n) { return n.IsAudible(); });
}
bool Page::IsAudioMuted() {
  return w_->get<bool>([](platform::Window& n) { return n.IsAudioMuted(); });
}
void Page::SetAudioMuted(bool muted) {
  w_->run([muted](platform::Window& n) { n.SetAudioMuted(muted); });
}
int64_t Page::CaptureState(int64_t kind) {
  // An unknown kind answers 0 without a trip to the UI thread, the same answer a destroyed window
  // gives.
  if (!validCapture(kind)) return 0;
  return w_->get<int64_t>([kind](platform::Window& n) { return n.CaptureState(static_cast<int>(kind)); });
}
void Page::SetCaptureState(int64_t kind, int64_t state) {
  if (!validCapture(kind) || !validCapture(state)) return;
  w_->run([&](platform::Window& n) { n.SetCaptureState(static_cast<int>(kind), static_cast<int>(state)); });
}
void Page::TogglePictureInPicture() {
  w_->run([](platform::Window& n) { n.TogglePictureInPicture(); });
}
bool Page::IsPictureInPictureActive() {
  // The answer arrives through a callback that may run after the step has ended, so the queue is
  // shared between the callback and this call.
  auto answer = std::make_shared<resultQueue<bool>>(1);
  bool asked = false;
  w_->run([&](platform::Window& n) {
    asked = true;
    n.PictureInPictureActive([answer](bool active) { deliver(*answer, active); });
  });
  // Waits only if the question was put. Without a native window nobody would ever deliver, and the
  // wait would not end. The wait stands outside run so that the step does not hold up the UI
  // thread.
  return asked && await(*answer);
}
std::pair<platform::Color, bool> Page::ThemeColor() {
  zemi::Window* w = w_;
  return onMainValue<std::pair<platform::Color, bool>>([w]() -> std::pair<platform::Color, bool> {
    // A missing colour and a missing native window look alike to the caller: a default colour
    // paired with false.
    if (!w->native_ || !w->hasThemeColor_) return {};
    return {w->themeColor_, true};
  });
}
void Page::SetContentRules(const std::vector<ContentRules>& rules) {
  w_->run([&](platform::Window& n) {
    // The rules are applied by a hook that may not be set, in which case the call has no effect.
    if (const auto& apply = proc().hook.contentRules) apply(n, rules);
  });
}
void Page::SetWindowOpenHandler(WindowOpenHandler handler) {
  // newWindowRequested reads the handler under the same lock. Setting an empty handler brings back
  // the default treatment of new windows.
  std::lock_guard lock(w_->mu_);
  w_->openHandler_ = std::move(handler);
}

Remover Page::OnPageTitleUpdated(std::function<void(TitleEvent&)> fn) {
  // The listener lists belong to the window, so the web view callbacks further down fire them
  // without going through Page.
  return w_->onPageTitleUpdated.add(std::move(fn));
}
Remover Page::OnWillNavigate(std::function<void(NavigateEvent&)> fn) { return w_->onWillNavigate.add(std::move(fn)); }
Remover Page::OnDidNavigate(std::function<void(const std::string&)> fn) {
  return w_->onDidNavigate.add(std::move(fn));
}
Remover Page::OnDOMReady(std::function<void()> fn) { return w_->onDOMReady.add(std::move(fn)); }
Remover Page::OnDidFinishLoad(std::function<void()> fn) { return w_->onDidFinishLoad.add(std::move(fn)); }
Remover Page::OnDidFailLoad(std::function<void(const LoadError&)> fn) { return w_->onDidFailLoad.add(std::move(fn)); }
Remover Page::OnRenderProcessGone(std::function<void(const std::string&)> fn) {
  return w_->onRenderGone.add(std::move(fn));
}
Remover Page::OnThemeColorChanged(std::function<void(platform::Color, bool)> fn) {
  return w_->onThemeColorChanged.add(std::move(fn));
}
Remover Page::OnAudibleChanged(std::function<void(bool)> fn) { return w_->onAudibleChanged.add(std::move(fn)); }
Remover Page::OnCaptureStateChanged(std::function<void(int64_t, int64_t)> fn) {
  return w_->onCaptureStateChanged.add(std::move(fn));
}

// ---- Navigation -----------------------------------------------------------------------

bool Window::willNavigate(const platform::Navigation& nav) {
  // True lets the navigation go ahead. Frames inside the page are let through without asking the
  // listeners.
  if (!nav.IsMainFrame) return true;
  if (nav.Reload && html_ && html_->shown) {
    // The web view would reload an empty document: show the text again.
    proc().loop.post([weak = weak_from_this(), doc = html_] {
      const std::shared_ptr<Window> w = weak.lock();
      // By the time this runs the window may be gone or may have loaded something else. The
      // pointer comparison catches the second case, so old text does not replace a newer page.
      if (w && w->html_ == doc && w->native_) w->loadHTML(doc->html, doc->baseURL);
    });
    return false;
  }
  if (nav.Unasked) return true;
  // With no listener to decide, an untrusted window may only stay within the origin recorded at
  // its last commit. As soon as a listener exists, the decision is the listener's alone.
  if (untrusted_ && onWillNavigate.len() == 0) return pageOrigin(nav.URL) == origin_;
  NavigateEvent event;
  event.URL = nav.URL;
  event.UserInitiated = nav.UserInitiated;
  fire1(onWillNavigate, event);
  return !event.DefaultPrevented();
}

void Window::navigationCommitted(const std::string& url) {
  if (html_) {
    // The first commit at the document's own address marks it as shown, and the next commit means
    // the page has left it. Showing the text again on a reload makes a new document, which goes
    // through the same two stages.
    if (html_->shown) {
      html_.reset();  // the page has moved on
    } else if (html_->isAt(url)) {
      html_->shown = true;
    }
  }
  // Trust is worked out afresh for each committed page and before the listeners run, so they
  // already see the state of the new page.
  trusted_ = isTrusted(url);
  if (untrusted_) origin_ = pageOrigin(url);
  // What was meant for the previous page stays with it.
  out_.commit();
  // Has to follow out_.commit(), because the new page context records the outbox's generation.
  resetPage();
  scripts.contextTarget.reset();  // it described an element of the page before
  // The old colour stays until the new page names one or its load ends. If both pages use the same
  // colour, listeners hear nothing, instead of a change to none and back.
  themeColorPending_ = true;
  fire1(onDidNavigate, url);
}

void Window::loadFinished() {
  // Still pending means the page named no colour, so the one left from the previous page is
  // cleared now.
  if (themeColorPending_) setThemeColor({}, false);
  fire(onDidFinishLoad);
  // domReady shares this flag, so whichever of the two comes first fires onReadyToShow and the
  // other skips it.
  if (!readyShow_) {
    readyShow_ = true;
    fire(onReadyToShow);
  }
}

void Window::loadFailed(const std::string& url, int64_t code, const std::string& description) {
  if (themeColorPending_) setThemeColor({}, false);
  fire1(onDidFailLoad, LoadError{url, code, description});
}

void Window::titleChanged(const std::string& title) {
  if (title.empty()) return;
  TitleEvent event;
  event.Title = title;
  fire1(onPageTitleUpdated, event);
  // native_ is looked at after the listeners have run, since one of them may have destroyed the
  // window.
  if (event.DefaultPrevented() || !native_) return;
  title_ = title;
  // Takes the same path as SetTitle, so a title from the page also carries the edited mark while
  // it is set.
  showTitle(*native_);
}

void Window::setThemeColor(platform::Color color, bool present) {
  themeColorPending_ = false;
  // An absent colour is reduced to the default value. Two reports of "none" with different
  // leftover colours then compare as equal and fire nothing.
  if (!present) color = {};
  if (present == hasThemeColor_ && color == themeColor_) return;
  themeColor_ = color;
  hasThemeColor_ = present;
  fireBoth(onThemeColorChanged, color, present);
}

std::shared_ptr<platform::Window> Window::newWindowRequested(const platform::NewWindowRequest& request) {
  WindowOpenHandler handler;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock and called after it is released, so a handler can call
    // SetWindowOpenHandler without blocking on itself.
    handler = openHandler_;
  }
  if (!handler) {
    // Without a handler no window opens in the application. An untrusted page gets nothing at all,
    // and otherwise http and https addresses are passed to Shell.OpenExternal. Lowering the scheme
    // first lets "HTTPS" match as well.
    if (untrusted_) return nullptr;
    base::Result<pageURL> url = parseURL(request.URL);
    if (!url.ok()) return nullptr;
    const std::string scheme = base::ascii::ToLower(url->scheme);
    if (scheme == "http" || scheme == "https") {
      // Runs as a task of its own so the web view's callback can return at once. The address is
      // copied because the request may be gone by then.
      base::task::Go([address = request.URL] { (void)Shell.OpenExternal(address); });
    }
    return nullptr;
  }
  std::optional<WindowOptions> answer =
      handler(WindowOpenRequest{request.URL, request.FrameName, request.Width, request.Height, request.UserInitiated});
  if (!answer) return nullptr;
  WindowOptions options = *answer;
  // The requested size is taken as a pair and only when the handler left the width at 0. A request
  // for 400 by 300 answered with width 0 and height 500 opens at 400 by 300.
  if (options.Width == 0 && request.Width > 0) {
    options.Width = request.Width;
    options.Height = request.Height;
  }
  options.URL.clear();  // the page comes with the request
  // The new window always shares its opener's session, whatever the handler put there.
  options.Page.Session = session_;
  // No caller is waiting for an error here, so a colour that cannot be read is logged and treated
  // as not given, and the window still opens.
  auto pair = [](const std::string& text) {
    base::Result<std::optional<Background>> parsed = backgroundOption(text);
    if (parsed.ok()) return *parsed;
    base::log::Printf("zemi: window open handler: {}", parsed.error().Text());
    return std::optional<Background>();
  };
  const std::shared_ptr<Window> opened =
      newWindow(pair(options.BackgroundColor), pair(options.VibrancyTint), request.Native, options);
  return opened->native_;
}

void Window::closedByPage() {
  if (!host_) (void)close();  // a hosted web view's page cannot close it
}

void Window::audibleChanged(bool audible) {
  // Repeated reports of the same state end here, so listeners hear only changes.
  if (audible == audible_) return;
  audible_ = audible;
  fire1(onAudibleChanged, audible);
}

void Window::captureStateChanged(int64_t kind, int64_t state) {
  // The range check must stand first, because kind is used as an index right after it.
  if (!validCapture(kind) || capture_[kind] == state) return;
  capture_[kind] = static_cast<platform::CaptureState>(state);
  fireBoth(onCaptureStateChanged, kind, state);
}

// ---- The page context -----------------------------------------------------------------

void Window::resetPage() {
  auto [ctx, cancel] = base::task::WithCancel(base::task::Context::Background());
  std::function<void()> old;
  {
    std::lock_guard lock(mu_);
    // The cancel function, the context and the channel lists change under one lock, so another
    // thread never sees the new context beside the old page's channels.
    old = std::exchange(pageCancel_, cancel);
    // A hosted web view's calls come from its host window.
    const std::weak_ptr<Window> caller = host_ ? std::weak_ptr<Window>(host_) : weak_from_this();
    // The caller is held weakly, so a context kept by a running call does not keep the window
    // alive. The generation ties the context to the page it was made for.
    pageCtx_ = zemi::pageContext{ctx, caller, &pg_, out_.generation()};
    channels.clear();
    closedEarly.clear();
  }
  // Cancelled after the lock is released, since code woken by it may want mu_, and after the new
  // context is in place. The first call has nothing to cancel.
  if (old) old();
}

zemi::pageContext Window::pageContext() const {
  // Returns a copy taken under the lock, so the caller holds a consistent set even if the page
  // changes straight afterwards.
  std::lock_guard lock(mu_);
  return pageCtx_;
}

// ---- The outbox's page side --------------------------------------------------------------

void Window::queueEvent(const std::string& name, const base::json::Value& payload) {
  base::Result<message> event = encodeEvent(name, payload);
  if (!event.ok()) return;
  // Stamped when the event is queued, so it stays tied to the page current at that moment. A
  // payload that cannot be encoded has already been dropped.
  event->generation = out_.generation();
  enqueue(true, std::move(*event));
}

void Window::domReady() {
  // The order counts: the outbox is released, the events due at this point are added, and flush
  // runs after both. The listeners come last, so what they send follows what was already waiting.
  out_.release();
  domReadyEvents(*this);
  flush();
  fire(onDOMReady);
  if (!readyShow_) {
    readyShow_ = true;
    fire(onReadyToShow);
  }
}

// ---- Script evaluation ----------------------------------------------------------------

evalHost Window::evalTarget() {
  evalHost host;
  // A weak pointer, so an evaluation still under way does not keep a closed window alive.
  std::weak_ptr<Window> weak = weak_from_this();
  host.onPage = [weak](const std::function<void(std::shared_ptr<platform::Page>)>& step) {
    onMain([&] {
      const std::shared_ptr<Window> w = weak.lock();
      if (w) w->settleShow();
      // The step runs even when the window is gone, with a null page, so the evaluation can end
      // with an answer instead of waiting for one.
      step(w ? w->native_ : nullptr);
    });
  };
  host.onClosed = [weak](std::function<void()> fn) -> Remover {
    const std::shared_ptr<Window> w = weak.lock();
    // With the window already gone there is no list to join, so the caller gets a Remover that
    // does nothing.
    return w ? w->onClosed.add(std::move(fn)) : Remover([] {});
  };
  return host;
}

base::Result<std::string> Window::eval(const base::task::Context& ctx, const std::string& script) {
  return evalScript(evalTarget(), ctx, script);
}

base::Result<std::optional<Value>> Page::Eval(const std::string& script) {
  // The background context is never cancelled, so a caller who needs a time limit or a way to stop
  // must use EvalContext.
  return EvalContext(base::task::Context::Background(), script);
}

base::Result<std::optional<Value>> Page::EvalContext(const base::task::Context& ctx, const std::string& script) {
  base::Result<std::string> json = w_->eval(ctx, script);
  if (!json.ok()) return json.error();
  // The script's result arrives as JSON text and is decoded only here. A failed evaluation returns
  // its own error before any decoding.
  return decodeEvalValue(*json);
}

}  // namespace zemi
