// Page operations of a window's web view: loads, history, scripts, zoom,
// user agent, sound, captures, PDFs, the developer tools and process ids.
// Those that need the web view pass through the ready queue
// (withWebViewOr): before the web view exists they wait, in order, and
// they fail with the queue's error when it never will; getters never wait,
// answering from the web view when there is one and from the window's
// fields otherwise.
#include "zemi/internal/windows/webview_events.h"

#include "base/log/log.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/pure/webview_events.h"
#include "zemi/internal/windows/webview_host.h"
#include "zemi/internal/windows/window.h"

#include <utility>

namespace zemi::windows {

std::function<void(Backend&, const std::string&,
                   std::function<void(base::Result<std::shared_ptr<platform::ContentRules>>)>)>
    compileContentRulesHook;
std::function<void(window&, const std::vector<std::shared_ptr<platform::ContentRules>>&)> applyContentRulesHook;

namespace {

using bytesDone = std::function<void(base::Result<platform::Bytes>)>;

// Runs fn with the window when its web view is ready; fail (when given)
// gets the reason it never will be.
void whenReady(window& w, std::function<void(window&)> fn, std::function<void(const base::Error&)> fail = nullptr) {
  std::weak_ptr<window> weak = w.weak_from_this();
  w.withWebViewOr(
      [weak, fn = std::move(fn)] {
        if (auto t = weak.lock(); t && t->webview) fn(*t);
      },
      std::move(fail));
}

// A navigation the program starts: its NavigationStarting, the one at
// `asked`, is told so. A load that moves within the document starts none,
// and no other navigation may pass for it. False: the runtime refused it at
// once.
bool navigateAs(window& w, HRESULT (*start)(ICoreWebView2*, const std::wstring&), const std::string& text,
                const std::string& asked) {
  std::string before = std::exchange(w.programmatic, asked);
  if (!failed(start(w.webview, u16(text)))) return true;
  w.programmatic = std::move(before);
  return false;
}

HRESULT navigateTo(ICoreWebView2* webview, const std::wstring& url) { return webview->Navigate(url.c_str()); }
HRESULT navigateToString(ICoreWebView2* webview, const std::wstring& html) {
  return webview->NavigateToString(html.c_str());
}

// A script run for its effect; its result is not wanted.
void executeScript(window& w, const std::string& script) {
  withHandler(IID_ICoreWebView2ExecuteScriptCompletedHandler, [](std::uintptr_t, std::uintptr_t) {},
              [&](handler* done) {
                return w.webview->ExecuteScript(u16(script).c_str(), as<ICoreWebView2ExecuteScriptCompletedHandler>(done));
              });
}

comPtr<ICoreWebView2_8> audio(window& w) { return queryAs<ICoreWebView2_8>(w.webview, IID_ICoreWebView2_8); }
comPtr<ICoreWebView2Settings2> settings2(window& w) {
  return queryAs<ICoreWebView2Settings2>(w.settings, IID_ICoreWebView2Settings2);
}

std::string agentOf(ICoreWebView2Settings2* s) {
  return comText([&](LPWSTR* p) { return s->get_UserAgent(p); });
}

// The bytes an HGLOBAL stream holds; none when a step fails.
platform::Bytes hglobalBytes(IStream* stream) {
  HGLOBAL memory = nullptr;
  if (failed(sys::GetHGlobalFromStream(stream, &memory)) || !memory) return {};
  SIZE_T size = GlobalSize(memory);
  const void* p = GlobalLock(memory);
  if (!p) return {};
  platform::Bytes bytes(static_cast<const char*>(p), size);
  GlobalUnlock(memory);
  return bytes;
}

// A capture's stream, released once whoever holds it last lets go: the
// completion, or the runtime dropping a completion it never called.
struct heldStream {
  IStream* stream = nullptr;
  ~heldStream() { release(stream); }
};

void capture(window& w, bytesDone done) {
  auto held = std::make_shared<heldStream>();
  HRESULT hr = sys::CreateStreamOnHGlobal(nullptr, TRUE, &held->stream);
  if (failed(hr) || !held->stream) {
    done(hresultError("CreateStreamOnHGlobal", failed(hr) ? hr : E_OUTOFMEMORY));
    return;
  }
  // Filed so that the window's clean-up answers a capture it outlives.
  int id = ++w.nextCall;
  w.calls[id] = [done](base::Result<std::string> r) {
    if (!r) done(r.error());
  };
  std::weak_ptr<window> weak = w.weak_from_this();
  handlerFunc completed = [weak, id, held, done](std::uintptr_t code, std::uintptr_t) {
    auto t = weak.lock();
    if (!t || !t->calls.erase(id)) return;  // already answered by the clean-up
    HRESULT result = handlerResult(code);
    if (failed(result)) {
      done(hresultError("CapturePreview", result));
    } else {
      done(hglobalBytes(held->stream));
    }
  };
  hr = withHandler(IID_ICoreWebView2CapturePreviewCompletedHandler, std::move(completed), [&](handler* h) {
    return w.webview->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, held->stream,
                                     as<ICoreWebView2CapturePreviewCompletedHandler>(h));
  });
  if (failed(hr)) {
    w.calls.erase(id);
    done(hresultError("CapturePreview", hr));
  }
}

bool muteSettled(const window& w) {
  if (w.mutePut == std::chrono::steady_clock::time_point{}) return true;
  return std::chrono::steady_clock::now() - w.mutePut >= std::chrono::nanoseconds(w.b.durations.muteSettleNs);
}

// Applies the requested mute state; a change the runtime reports back with
// IsMutedChanged is expected from now.
void putMuted(window& w) {
  w.mutePut = {};
  auto a = audio(w);
  if (!a) return;
  BOOL now = FALSE;
  if (failed(a->get_IsMuted(&now)) || (now != FALSE) != w.muted) w.mutePut = std::chrono::steady_clock::now();
  a->put_IsMuted(w.muted ? TRUE : FALSE);
}

}  // namespace

void compileContentRules(Backend& b, const std::string& rules,
                         std::function<void(base::Result<std::shared_ptr<platform::ContentRules>>)> done) {
  if (compileContentRulesHook) {
    compileContentRulesHook(b, rules, std::move(done));
  } else if (done) {
    done(platform::ErrUnsupported);
  }
}

// ---- loads and history

void window::LoadURL(const std::string& url) {
  whenReady(*this, [url](window& w) {
    const std::string served = webURL(w, url);
    navigateAs(w, navigateTo, served, served);
  });
}

void window::LoadHTML(const std::string& html, const std::string& baseURL) {
  whenReady(*this, [html, baseURL](window& w) {
    if (!pure::servesHTMLAt(baseURL)) {
      navigateAs(w, navigateToString, html, std::string(pure::kTextDocument));
      return;
    }
    // Served at its base, so the page's relative addresses resolve there.
    std::string served = webURL(w, baseURL);
    w.htmlFor[served] = html;
    w.htmlNext = true;
    if (appURL(w, served) == served) w.addFilter(served);  // custom schemes are filtered already
    if (!navigateAs(w, navigateTo, served, served)) w.htmlNext = false;  // no navigation of its own follows
  });
}

void window::LoadFile(const std::string& path, const std::string&) { LoadURL(pure::fileAddress(path)); }

void window::Reload(bool ignoreCache) {
  whenReady(*this, [ignoreCache](window& w) {
    if (ignoreCache) {
      w.devtools("Page.reload", pure::reloadIgnoringCacheParams(), nullptr);
    } else {
      w.webview->Reload();
    }
  });
}

void window::StopLoading() {
  whenReady(*this, [](window& w) { w.webview->Stop(); });
}
void window::GoBack() {
  whenReady(*this, [](window& w) { w.webview->GoBack(); });
}
void window::GoForward() {
  whenReady(*this, [](window& w) { w.webview->GoForward(); });
}

bool window::CanGoBack() { return webview && comFlag([&](BOOL* v) { return webview->get_CanGoBack(v); }); }
bool window::CanGoForward() { return webview && comFlag([&](BOOL* v) { return webview->get_CanGoForward(v); }); }

std::string window::URL() {
  if (!webview) return "";
  return appURL(*this, comText([&](LPWSTR* p) { return webview->get_Source(p); }));
}

bool window::IsLoading() { return loading; }

// ---- scripts

void window::Eval(const std::string& script) {
  whenReady(*this, [script](window& w) { executeScript(w, script); });
}

void window::Print() { Eval(std::string(pure::kPrintScript)); }

void window::CallAsyncFunction(const std::string& body, std::function<void(base::Result<std::string>)> done) {
  auto fail = [done](const base::Error& err) {
    if (done) done(err);
  };
  whenReady(
      *this,
      [body, done](window& w) {
        w.devtools("Runtime.evaluate", pure::asyncCallParams(body), [done](base::Result<std::string> r) {
          if (!done) return;
          if (!r) {
            done(r.error());
          } else {
            done(pure::asyncCallResult(*r));
          }
        });
      },
      fail);
}

// ---- zoom, user agent and sound

void window::SetZoom(double factor) {
  zoom = factor;
  whenReady(*this, [factor](window& w) {
    if (w.controller) w.controller->put_ZoomFactor(factor);
  });
}

double window::Zoom() { return zoom; }

void window::setUpUserAgent() {
  auto s = settings2(*this);
  if (!s) return;
  const std::string& agent = opts->UserAgent;
  const std::string& suffix = opts->UserAgentSuffix;
  std::string current = agent.empty() && !suffix.empty() ? agentOf(s.get()) : std::string();
  std::string applied = pure::setUpAgent(agent, suffix, current);
  if (!applied.empty()) s->put_UserAgent(u16(applied).c_str());
}

void window::SetUserAgent(const std::string& userAgent) {
  whenReady(*this, [userAgent](window& w) {
    auto s = settings2(w);
    if (!s) return;
    const std::string& suffix = w.opts->UserAgentSuffix;
    s->put_UserAgent(u16(pure::agentToPut(userAgent, suffix)).c_str());  // empty: the runtime's own
    if (!userAgent.empty()) return;
    if (auto suffixed = pure::suffixedDefault(agentOf(s.get()), suffix)) s->put_UserAgent(u16(*suffixed).c_str());
  });
}

std::string window::UserAgent() {
  if (!settings) return opts->UserAgent;
  auto s = settings2(*this);
  return s ? agentOf(s.get()) : "";
}

bool window::IsAudible() {
  auto a = audio(*this);
  return a && comFlag([&](BOOL* v) { return a->get_IsDocumentPlayingAudio(v); });
}

// The runtime raises IsMutedChanged after each change; a changing state is
// applied at most once per settling time, and the event reconciles what
// was asked meanwhile.
void window::SetAudioMuted(bool on) {
  muted = on;
  if (muteSettled(*this)) putMuted(*this);
}

void window::mutedChanged(ICoreWebView2*) {
  mutePut = {};
  auto a = audio(*this);
  if (!a) return;
  BOOL now = FALSE;
  if (failed(a->get_IsMuted(&now)) || (now != FALSE) != muted) putMuted(*this);
}

bool window::IsAudioMuted() {
  if (!webview) return muted && !webViewErr;
  auto a = audio(*this);
  return a && comFlag([&](BOOL* v) { return a->get_IsMuted(v); });
}

// ---- processes

std::int64_t window::ProcessID() {
  UINT32 id = 0;
  if (!webview || failed(webview->get_BrowserProcessId(&id))) return 0;
  return id;
}

std::int64_t window::GPUProcessID() {
  if (!webview) return 0;
  auto env8 = queryAs<ICoreWebView2Environment8>(b.env, IID_ICoreWebView2Environment8);
  if (!env8) return 0;
  comPtr<ICoreWebView2ProcessInfoCollection> infos;
  if (failed(env8->GetProcessInfos(infos.put())) || !infos) return 0;
  UINT32 count = 0;
  if (failed(infos->get_Count(&count))) return 0;
  for (UINT32 i = 0; i < count; ++i) {
    comPtr<ICoreWebView2ProcessInfo> info;
    if (failed(infos->GetValueAtIndex(i, info.put())) || !info) continue;
    COREWEBVIEW2_PROCESS_KIND kind{};
    INT32 id = 0;
    if (failed(info->get_Kind(&kind)) || kind != COREWEBVIEW2_PROCESS_KIND_GPU) continue;
    if (!failed(info->get_ProcessId(&id))) return id;
  }
  return 0;
}

// ---- capture state, picture-in-picture and sessions

platform::CaptureState window::CaptureState(platform::CaptureKind) { return 0; }  // not tracked here
void window::SetCaptureState(platform::CaptureKind, platform::CaptureState) {}

void window::TogglePictureInPicture() {
  whenReady(*this, [](window& w) { w.devtools("Runtime.evaluate", pure::pictureInPictureParams(), nullptr); });
}

void window::PictureInPictureActive(std::function<void(bool)> done) {
  if (!done) return;
  if (!ready || closed) {
    done(false);
    return;
  }
  CallAsyncFunction(std::string(pure::kPictureInPictureTest),
                    [done](base::Result<std::string> r) { done(r.ok() && *r == "true"); });
}

platform::Bytes window::SessionState() { return {}; }
bool window::RestoreSessionState(const platform::Bytes&) { return false; }

// ---- developer tools

void window::OpenDevTools() {
  whenReady(*this, [](window& w) {
    if (!w.opts->DevTools) return;
    w.webview->OpenDevToolsWindow();
    w.devTools = true;
  });
}
void window::CloseDevTools() {}
bool window::IsDevToolsOpened() { return devTools; }

// ---- captures and PDFs

void window::CapturePage(std::function<void(base::Result<platform::Bytes>)> done) {
  if (!done) done = [](base::Result<platform::Bytes>) {};
  whenReady(
      *this, [done](window& w) { capture(w, done); }, [done](const base::Error& err) { done(err); });
}

void window::PrintToPDF(const platform::PDFOptions& options, std::function<void(base::Result<platform::Bytes>)> done) {
  if (!done) done = [](base::Result<platform::Bytes>) {};
  std::string params = pure::pdfParams(options);
  whenReady(
      *this,
      [params, done](window& w) {
        w.devtools("Page.printToPDF", params, [done](base::Result<std::string> r) {
          if (!r) {
            done(base::Wrapf(r.error(), "zemi: printing to PDF: {}", r.error()));
          } else {
            done(pure::pdfResult(*r));
          }
        });
      },
      [done](const base::Error& err) { done(err); });
}

// ---- dropped files and content rules

std::vector<std::string> window::DroppedFiles() { return std::exchange(dropped, {}); }

void window::SetContentRules(const std::vector<std::shared_ptr<platform::ContentRules>>& rules) {
  if (applyContentRulesHook) applyContentRulesHook(*this, rules);
}

}  // namespace zemi::windows
