#pragma once
// Tests of windows with a web view, over the stand-in runtime beside the
// test program: the control functions that drive a page, and a fixture
// whose windows reach the ready web view by running the thread's messages,
// never by sleeping.

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/standin_client.h"
#include "zemi/internal/windows/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zemi::windows::webviewtest {

// What the page tests add to the shared client: field text escaped as the
// stand-in reads it, an event's id and what its handlers put, by name, and
// counts of journal lines.
struct pageStandin : testing::Standin {
  static int held(const std::string& call) { return testing::held(call); }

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
  // Fires an event now; answers its id for eventResult, -1 when refused.
  int fire(int view, const char* event, const std::string& fields = "") const {
    int id = -1;
    if (fireFn(view, event, fields.c_str(), &id) != S_OK) {
      ADD_FAILURE() << "the stand-in refused " << event << " with " << fields;
      return -1;
    }
    return id;
  }
  // What the handlers put on an event's arguments, by name (the last value
  // of a name wins), with "Deferral" and "Handlers".
  std::map<std::string, std::string> eventResult(int id) const {
    std::map<std::string, std::string> out;
    std::istringstream lines(Standin::eventResult(id));
    for (std::string line; std::getline(lines, line);) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = unescape(line.substr(eq + 1));
    }
    return out;
  }
  // How many journal lines name `call`.
  int count(const std::string& call) const {
    std::istringstream lines(journal());
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(call) != std::string::npos;
    return n;
  }
};

// The same loaded copy as the shared client's (one module, one journal).
inline pageStandin& runtime() {
  static pageStandin* instance = new pageStandin;
  return *instance;
}

using testing::pumpUntil;
inline void pump() { testing::pumpQueued(); }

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
    backend.reset();  // and with it the environment
    pumpUntil([&] { return liveHandlers() == baseHandlers && runtime().liveObjects() == 0; });
    EXPECT_EQ(runtime().faults(), "");
    EXPECT_EQ(liveHandlers(), baseHandlers);
    EXPECT_EQ(runtime().liveObjects(), 0);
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
    auto made = backend->NewWindow(std::move(o), std::move(handler));
    EXPECT_TRUE(made.ok()) << made.error().Text();
    if (!made.ok()) return nullptr;
    windows.push_back(std::dynamic_pointer_cast<window>(*made));
    return windows.back();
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

  size_t baseHandlers = 0;
  std::shared_ptr<Backend> backend;
  std::vector<std::shared_ptr<window>> windows;
};

}  // namespace zemi::windows::webviewtest
