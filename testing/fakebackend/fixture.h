/*
 * Gives tests of the fake a common base and two recorders to pass to it as handlers. A backend
 * event becomes a callback on a recorder, which appends the callback's name to calls, keeps some
 * payloads in lists of their own, and then runs a hook or returns an answer that the test has set.
 * Tests drive the backend first and afterwards compare these lists, whose order is the order in
 * which the callbacks came.
 */
#pragma once
// A test fixture around the fake backend: a fresh fake made on the test's
// thread (its UI thread), and a check at the end that nothing called a
// UI-only operation off the UI thread or a done function twice.

#include "testing/fakebackend/fakebackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testing::fakebackend {

// A derived class with its own SetUp or TearDown has to call these, or it has no backend or loses
// the check for violations.
class Fixture : public ::testing::Test {
 protected:
  // options() is virtual and called here, not in a constructor, where a derived class's override
  // would not be reached yet.
  void SetUp() override { backend = FakeBackend::New(options()); }
  void TearDown() override {
    // ADD_FAILURE does not stop the loop, so one run reports the whole list. The check looks at
    // the backend held at this moment; one that a test has replaced is not examined.
    for (const auto& v : backend->Violations()) ADD_FAILURE() << "fake backend: " << v;
  }
  // Tests that need other loop timings override this.
  virtual Options options() { return {}; }

  std::shared_ptr<FakeBackend> backend;
};

// An AppHandler that counts its callbacks and runs what a test gives it.
class RecordingAppHandler : public zemi::platform::AppHandler {
 public:
  // An empty hook is skipped, and setting it to nullptr takes it away again. Hooks that capture a
  // test's locals by reference must not run after those have gone.
  std::function<void()> on_dispatch, on_ready;
  // Entries for clicks and power events carry their argument after a space, such as
  // MenuItemClicked 7; other arguments are dropped.
  std::vector<std::string> calls;

  void Activated(bool) override { calls.push_back("Activated"); }
  void DidBecomeActive() override { calls.push_back("DidBecomeActive"); }
  void DidResignActive() override { calls.push_back("DidResignActive"); }
  void Dispatch() override {
    calls.push_back("Dispatch");
    // The name is recorded before the hook runs, so a hook that calls Count finds its own dispatch
    // included: 1 during the first.
    if (on_dispatch) on_dispatch();
  }
  void DisplaysChanged() override { calls.push_back("DisplaysChanged"); }
  void HotkeyPressed(std::int64_t) override { calls.push_back("HotkeyPressed"); }
  void LocaleChanged() override { calls.push_back("LocaleChanged"); }
  void MediaCommand(zemi::platform::MediaCommand, zemi::platform::Duration) override { calls.push_back("MediaCommand"); }
  void MenuItemClicked(std::int64_t id) override { calls.push_back("MenuItemClicked " + std::to_string(id)); }
  void NetworkChanged(const zemi::platform::NetworkStatus&) override { calls.push_back("NetworkChanged"); }
  void NotificationClicked(const std::string& id) override { calls.push_back("NotificationClicked " + id); }
  void OpenFiles(const std::vector<std::string>&) override { calls.push_back("OpenFiles"); }
  void OpenURLs(const std::vector<std::string>&) override { calls.push_back("OpenURLs"); }
  void PowerEvent(const std::string& name) override { calls.push_back("PowerEvent " + name); }
  bool QuitRequested() override {
    calls.push_back("QuitRequested");
    return true;
  }
  void Ready() override {
    calls.push_back("Ready");
    if (on_ready) on_ready();
  }
  void Terminating() override { calls.push_back("Terminating"); }
  void ThemeChanged() override { calls.push_back("ThemeChanged"); }

  // Compares whole entries, so Count("MenuItemClicked") does not find "MenuItemClicked 7".
  std::int64_t Count(const std::string& name) const {
    return std::count(calls.begin(), calls.end(), name);
  }
};

// A WindowHandler that records its callbacks, with answers a test sets.
class RecordingWindowHandler : public zemi::platform::WindowHandler {
 public:
  std::vector<std::string> calls;
  // Payloads stay in step with calls: the second Message entry belongs to messages[1].
  std::vector<std::string> messages, titles, committed;
  std::vector<zemi::platform::SurfaceEvent> surface_events;
  // With these defaults the recorder lets a window close and navigate; a test sets one to false to
  // play a refusing application.
  bool should_close = true, will_navigate = true, surface_answer = true;
  std::function<void()> on_closed;

  void AudibleChanged(bool) override { calls.push_back("AudibleChanged"); }
  zemi::platform::AuthResponse AuthRequested(const zemi::platform::AuthRequest&) override {
    calls.push_back("AuthRequested");
    return {true, "", ""};
  }
  void Blurred() override { calls.push_back("Blurred"); }
  void CaptureStateChanged(zemi::platform::CaptureKind, zemi::platform::CaptureState) override {
    calls.push_back("CaptureStateChanged");
  }
  bool CertificateError(const zemi::platform::CertificateError&) override {
    calls.push_back("CertificateError");
    return false;
  }
  void Closed() override {
    calls.push_back("Closed");
    // FakeWindow::Close has already taken the handler out of the window when this runs, so a hook
    // that calls Close again has no effect.
    if (on_closed) on_closed();
  }
  void ClosedByPage() override { calls.push_back("ClosedByPage"); }
  zemi::platform::ContextMenuResponse ContextMenu(std::shared_ptr<zemi::platform::ContextMenu>) override {
    calls.push_back("ContextMenu");
    return {true, nullptr};
  }
  void DownloadFinished(const std::string&, const std::string&, base::Status) override {
    calls.push_back("DownloadFinished");
  }
  std::string DownloadStarted(const std::string&, const std::string&) override {
    calls.push_back("DownloadStarted");
    return "";
  }
  void EnteredFullScreen() override { calls.push_back("EnteredFullScreen"); }
  void Focused() override { calls.push_back("Focused"); }
  bool HandlesCertificateErrors() override { return false; }
  // FakeWindow::RequestContextMenu asks this first and, on false, does not call ContextMenu. A
  // test that wants the menu callback has to override it.
  bool HandlesContextMenu() override { return false; }
  void LeftFullScreen() override { calls.push_back("LeftFullScreen"); }
  void LoadFailed(const std::string&, std::int64_t, const std::string&) override { calls.push_back("LoadFailed"); }
  void LoadFinished() override { calls.push_back("LoadFinished"); }
  void Maximized() override { calls.push_back("Maximized"); }
  void MenuItemClicked(std::int64_t id) override { calls.push_back("MenuItemClicked " + std::to_string(id)); }
  void Message(const std::string& text) override {
    calls.push_back("Message");
    messages.push_back(text);
  }
  void Minimized() override { calls.push_back("Minimized"); }
  void Moved() override { calls.push_back("Moved"); }
  void NavigationCommitted(const std::string& url) override {
    calls.push_back("NavigationCommitted");
    committed.push_back(url);
  }
  void NavigationStarted(const std::string&) override { calls.push_back("NavigationStarted"); }
  std::shared_ptr<zemi::platform::Window> NewWindow(const zemi::platform::NewWindowRequest&) override {
    calls.push_back("NewWindow");
    return nullptr;
  }
  bool PermissionRequested(const std::vector<std::string>&, const std::string&) override {
    calls.push_back("PermissionRequested");
    return false;
  }
  void RenderProcessGone(const std::string&) override { calls.push_back("RenderProcessGone"); }
  void Resized() override { calls.push_back("Resized"); }
  void Restored() override { calls.push_back("Restored"); }
  void SchemeDownload(const std::string&) override { calls.push_back("SchemeDownload"); }
  void SchemeRequest(std::shared_ptr<zemi::platform::SchemeRequest>) override { calls.push_back("SchemeRequest"); }
  bool ShouldClose() override {
    calls.push_back("ShouldClose");
    return should_close;
  }
  bool SurfaceEvent(const zemi::platform::SurfaceEvent& event) override {
    calls.push_back("SurfaceEvent");
    surface_events.push_back(event);
    return surface_answer;
  }
  void TitleBarChanged() override { calls.push_back("TitleBarChanged"); }
  void TitleChanged(const std::string& title) override {
    calls.push_back("TitleChanged");
    titles.push_back(title);
  }
  void Unmaximized() override { calls.push_back("Unmaximized"); }
  bool WillNavigate(const zemi::platform::Navigation&) override {
    calls.push_back("WillNavigate");
    // False stops FakePage::RunNavigation before NavigationStarted, so neither calls nor committed
    // shows the navigation beyond this entry.
    return will_navigate;
  }
};

}  // namespace testing::fakebackend
