#pragma once
// Tests of windows with a web view, over the stand-in runtime beside the
// test program: its control functions, and a fixture whose windows reach
// the ready web view by running the thread's messages, never by sleeping.

#include "testing/fakebackend/fixture.h"
#include "testing/webview2/control.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zemi::windows::webviewtest {

// The stand-in's control functions, from the loader beside this program.
struct standin {
  HMODULE module = ::LoadLibraryW(besideProgram(L"WebView2Loader.dll").c_str());

  static std::wstring besideProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
  }
  template <class Fn>
  Fn proc(const char* name) const {
    FARPROC found = module ? ::GetProcAddress(module, name) : nullptr;
    if (!found) ADD_FAILURE() << "the stand-in exports no " << name;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(found));
  }
  static std::string text(const std::function<std::size_t(char*, std::size_t)>& fn) {
    std::string out(fn(nullptr, 0) + 1, '\0');
    out.resize(fn(out.data(), out.size()));
    return out;
  }

  StandinResetFn reset = proc<StandinResetFn>("StandinReset");
  StandinFailCallFn failCall = proc<StandinFailCallFn>("StandinFailCall");
  StandinSetInterfaceAbsentFn setAbsent = proc<StandinSetInterfaceAbsentFn>("StandinSetInterfaceAbsent");
  StandinFireEventFn fireFn = proc<StandinFireEventFn>("StandinFireEvent");
  StandinRunNavigationFn runNavigation = proc<StandinRunNavigationFn>("StandinRunNavigation");
  StandinSetAutoNavigationFn setAutoNavigation = proc<StandinSetAutoNavigationFn>("StandinSetAutoNavigation");
  StandinWriteFn write = proc<StandinWriteFn>("StandinWrite");
  StandinSetReplyFn setReply = proc<StandinSetReplyFn>("StandinSetReply");
  StandinHoldFn hold = proc<StandinHoldFn>("StandinHold");
  StandinAnswerFn answer = proc<StandinAnswerFn>("StandinAnswer");
  StandinSetProcessesFn setProcesses = proc<StandinSetProcessesFn>("StandinSetProcesses");
  StandinLiveObjectsFn liveObjects = proc<StandinLiveObjectsFn>("StandinLiveObjects");
  StandinViewsFn views = proc<StandinViewsFn>("StandinViews");
  StandinTextFn journalFn = proc<StandinTextFn>("StandinJournal");
  StandinTextFn faultsFn = proc<StandinTextFn>("StandinFaults");
  StandinTextFn pendingFn = proc<StandinTextFn>("StandinPending");
  StandinReadFn readFn = proc<StandinReadFn>("StandinRead");
  StandinEventResultFn eventResultFn = proc<StandinEventResultFn>("StandinEventResult");

  std::string journal() const { return text(journalFn); }
  std::string faults() const { return text(faultsFn); }
  std::string read(int view, const char* name) const {
    return text([&](char* b, std::size_t n) { return readFn(view, name, b, n); });
  }
  // Fires an event now; answers its id for eventResult, -1 when refused.
  int fire(int view, const char* event, const std::string& fields = "") const {
    int id = -1;
    if (fireFn(view, event, fields.c_str(), &id) != S_OK) {
      ADD_FAILURE() << "the stand-in refused " << event << " with " << fields;
      return -1;
    }
    return id;
  }
  // Field text as the stand-in writes it, with backslash, line feed and tab
  // escaped by a backslash.
  static std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        out += text[i];
        continue;
      }
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
  }
  // A value as a field of StandinFireEvent takes it.
  static std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, c);
    return out;
  }
  // What the handlers put on an event's arguments, by name (the last value
  // of a name wins), with "Deferral" and "Handlers".
  std::map<std::string, std::string> eventResult(int id) const {
    std::map<std::string, std::string> out;
    std::istringstream lines(text([&](char* b, std::size_t n) { return eventResultFn(id, b, n); }));
    for (std::string line; std::getline(lines, line);) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = unescape(line.substr(eq + 1));
    }
    return out;
  }
  // The held calls, one {id, call, view, argument...} per line.
  std::vector<std::vector<std::string>> pending() const {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text(pendingFn));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
      rows.push_back(fields);
    }
    return rows;
  }
  // How many journal lines name `call`.
  int count(const std::string& call) const {
    std::istringstream lines(journal());
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(call) != std::string::npos;
    return n;
  }
};

inline standin& runtime() {
  static standin* instance = new standin;
  return *instance;
}

// Runs the thread's messages until done, for ten seconds at most.
inline void pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
}
inline bool pumpUntil(const std::function<bool()>& done) {
  const DWORD deadline = ::GetTickCount() + 10000;
  for (;;) {
    pump();
    if (done()) return true;
    const DWORD now = ::GetTickCount();
    if (now >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
  }
}

// A window's handler that keeps what the page events carried and answers
// as a test sets it.
struct pageHandler : ::testing::fakebackend::RecordingWindowHandler {
  std::vector<platform::Navigation> navigations;
  std::vector<std::string> started, failures, finished;  // failures: "url|code|text"
  std::vector<platform::NewWindowRequest> newWindows;
  std::function<std::shared_ptr<platform::Window>()> openWindow;
  std::vector<std::string> permissions;  // "name|origin"
  bool allow = false;
  std::vector<std::string> downloads;  // "url|suggested"
  std::string saveTo;
  std::vector<std::string> downloadsDone;  // "url|path|error"
  std::vector<platform::AuthRequest> auths;
  platform::AuthResponse authAnswer{true, "", ""};
  bool handlesCertificates = false, proceed = false;
  std::vector<platform::CertificateError> certificates;
  std::vector<std::string> gone;
  std::vector<bool> audible;

  bool WillNavigate(const platform::Navigation& n) override {
    navigations.push_back(n);
    return RecordingWindowHandler::WillNavigate(n);
  }
  void NavigationStarted(const std::string& url) override {
    started.push_back(url);
    RecordingWindowHandler::NavigationStarted(url);
  }
  void LoadFailed(const std::string& url, std::int64_t code, const std::string& text) override {
    failures.push_back(url + "|" + std::to_string(code) + "|" + text);
    RecordingWindowHandler::LoadFailed(url, code, text);
  }
  std::shared_ptr<platform::Window> NewWindow(const platform::NewWindowRequest& r) override {
    newWindows.push_back(r);
    RecordingWindowHandler::NewWindow(r);
    return openWindow ? openWindow() : nullptr;
  }
  bool PermissionRequested(const std::vector<std::string>& names, const std::string& origin) override {
    for (const std::string& name : names) permissions.push_back(name + "|" + origin);
    return allow;
  }
  std::string DownloadStarted(const std::string& url, const std::string& suggested) override {
    downloads.push_back(url + "|" + suggested);
    return saveTo;
  }
  void DownloadFinished(const std::string& url, const std::string& path, base::Status result) override {
    downloadsDone.push_back(url + "|" + path + "|" + (result.ok() ? "" : result.error().Text()));
  }
  platform::AuthResponse AuthRequested(const platform::AuthRequest& r) override {
    auths.push_back(r);
    return authAnswer;
  }
  bool HandlesCertificateErrors() override { return handlesCertificates; }
  bool CertificateError(const platform::CertificateError& e) override {
    certificates.push_back(e);
    return proceed;
  }
  void RenderProcessGone(const std::string& reason) override { gone.push_back(reason); }
  void AudibleChanged(bool on) override { audible.push_back(on); }
};

class webViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime().reset();
    baseHandlers = liveHandlers();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"Test", "", ""}).ok());
  }
  void TearDown() override {
    for (auto& w : windows) {
      if (w && !w->closed) w->Close();
    }
    windows.clear();
    if (ownEnvironment) {
      release(backend->env);
      backend->env = nullptr;
    }
    pumpUntil([&] { return liveHandlers() == baseHandlers; });
    EXPECT_EQ(runtime().faults(), "");
    EXPECT_EQ(liveHandlers(), baseHandlers);
  }

  static std::shared_ptr<platform::WindowOptions> options() {
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Page";
    o->X = 10, o->Y = 10, o->Width = 300, o->Height = 200;
    return o;
  }
  // A window with its handler; creation of its web view has begun.
  std::shared_ptr<window> open(std::shared_ptr<platform::WindowHandler> handler,
                               std::shared_ptr<platform::WindowOptions> o = options()) {
    if (!ownEnvironment) {
      auto made = backend->NewWindow(o, handler);
      if (made.ok()) {
        windows.push_back(std::dynamic_pointer_cast<window>(*made));
        return windows.back();
      }
    }
    return openOverLoader(std::move(handler), std::move(o));
  }
  // A window whose web view is ready, and the stand-in's number of it.
  std::shared_ptr<window> openReady(std::shared_ptr<platform::WindowHandler> handler,
                                    std::shared_ptr<platform::WindowOptions> o = options()) {
    std::shared_ptr<window> w = open(std::move(handler), std::move(o));
    if (!w) return nullptr;
    EXPECT_TRUE(pumpUntil([&] { return w->ready || w->webViewErr; }));
    if (w->webViewErr) ADD_FAILURE() << w->webViewErr->Text();
    return w;
  }
  // The stand-in's number of the newest web view.
  static int newestView() { return runtime().views() - 1; }

  // While the backend cannot make the environment itself, the test makes
  // it through the stand-in's loader, and the window's controller from it;
  // the window's own set-up takes over from there.
  std::shared_ptr<window> openOverLoader(std::shared_ptr<platform::WindowHandler> events,
                                         std::shared_ptr<platform::WindowOptions> o) {
    auto w = std::make_shared<window>(*backend, std::move(o), std::move(events));
    // The window's own creation waits for an environment that never comes.
    ICoreWebView2Environment* env = std::exchange(backend->env, nullptr);
    base::Status st = w->create();
    backend->env = env;
    if (!st.ok()) {
      ADD_FAILURE() << st.error().Text();
      return nullptr;
    }
    windows.push_back(w);
    if (!environment()) return nullptr;
    std::weak_ptr<window> weak = w;
    handlerFunc created = [weak](std::uintptr_t code, std::uintptr_t controller) {
      auto t = weak.lock();
      auto* c = reinterpret_cast<ICoreWebView2Controller*>(controller);
      const HRESULT hr = static_cast<HRESULT>(static_cast<std::uint32_t>(code));
      if (!t || t->closed) {
        if (c) c->Close();
        return;
      }
      if (failed(hr) || !c) {
        t->creationFailed(failed(hr) ? hr : E_POINTER);
        return;
      }
      c->AddRef();  // lent by the runtime
      t->setUp(c);
      if (t->controller && !t->ready) t->becomeReady();
    };
    HRESULT hr = withHandler(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, std::move(created),
                             [&](handler* h) {
                               return backend->env->CreateCoreWebView2Controller(
                                   w->hwnd, as<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(h));
                             });
    if (failed(hr)) w->creationFailed(hr);
    return w;
  }
  bool environment() {
    if (backend->env) return true;
    using createFn = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    auto create = runtime().proc<createFn>("CreateCoreWebView2EnvironmentWithOptions");
    if (!create) return false;
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"tidebox-webview-test";
    Backend* b = backend.get();
    handlerFunc made = [b](std::uintptr_t, std::uintptr_t env) {
      b->env = reinterpret_cast<ICoreWebView2Environment*>(env);
      addRef(reinterpret_cast<IUnknown*>(b->env));
    };
    HRESULT hr = withHandler(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, std::move(made),
                             [&](handler* h) {
                               return create(nullptr, folder.c_str(), nullptr,
                                             as<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(h));
                             });
    if (failed(hr) || !pumpUntil([&] { return backend->env != nullptr; })) {
      ADD_FAILURE() << "the stand-in made no environment";
      return false;
    }
    ownEnvironment = true;
    return true;
  }

  size_t baseHandlers = 0;
  bool ownEnvironment = false;
  std::shared_ptr<Backend> backend;
  std::vector<std::shared_ptr<window>> windows;
};

}  // namespace zemi::windows::webviewtest
