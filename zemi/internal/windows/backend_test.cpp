#include "zemi/internal/windows/backend.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;
using clock_ = std::chrono::steady_clock;

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<Backend>();
    handler = std::make_shared<RecordingAppHandler>();
    ASSERT_TRUE(backend->Init(handler, {"Test", "", ""}).ok());
  }
  // Runs the loop until the work posted from Ready has quit it.
  void runUntilReadyQuits() {
    auto ready = handler->on_ready;
    handler->on_ready = [this, ready] {
      if (ready) ready();
      backend->post([this] { backend->Quit(); });
    };
    ASSERT_TRUE(backend->Run().ok());
  }

  std::shared_ptr<Backend> backend;
  std::shared_ptr<RecordingAppHandler> handler;
};

// Win32 keeps posted messages in order: Ready comes after what was queued
// before Run. The loop rules all backends share are in the contract suite.
TEST_F(LoopTest, WhatWasQueuedBeforeRunComesBeforeReady) {
  backend->Signal();
  runUntilReadyQuits();
  EXPECT_THAT(handler->calls, ElementsAre("Dispatch", "Ready"));
  EXPECT_FALSE(backend->running);
}

TEST_F(LoopTest, PostedWorkRunsOnTheUiThreadInOrderOnce) {
  std::vector<int> ran;
  bool allOnUI = true;
  std::thread poster([&] {
    for (int i = 1; i <= 3; ++i) {
      backend->post([&, i] {
        allOnUI = allOnUI && backend->IsMainThread();
        ran.push_back(i);
      });
    }
  });
  poster.join();
  runUntilReadyQuits();
  EXPECT_THAT(ran, ElementsAre(1, 2, 3));
  EXPECT_TRUE(allOnUI);
}

TEST(Loop, WorkPostedBeforeInitRunsOnceTheWindowExists) {
  auto backend = std::make_shared<Backend>();
  auto handler = std::make_shared<RecordingAppHandler>();
  bool ran = false;
  backend->Signal();  // nowhere to go yet: nothing
  backend->Wake();
  backend->post([&] { ran = true; });
  ASSERT_TRUE(backend->Init(handler, {}).ok());
  handler->on_ready = [&] { backend->post([&] { backend->Quit(); }); };
  ASSERT_TRUE(backend->Run().ok());
  EXPECT_TRUE(ran);
  EXPECT_EQ(handler->Count("Dispatch"), 0);
}

TEST_F(LoopTest, StepWaitsBoundedAndKeepsTheQuitForRun) {
  backend->Step();  // what Init queued
  auto start = clock_::now();
  backend->Step();  // nothing to do
  auto idle = clock_::now() - start;
  EXPECT_GE(idle, std::chrono::milliseconds(450));
  EXPECT_LT(idle, std::chrono::seconds(5));

  std::thread waker([this] { backend->Wake(); });
  waker.join();
  start = clock_::now();
  backend->Step();  // the wake ends the wait
  EXPECT_LT(clock_::now() - start, std::chrono::milliseconds(450));

  backend->Signal();
  backend->Quit();
  start = clock_::now();
  backend->Step();  // handles the signal, meets the quit and puts it back
  EXPECT_LT(clock_::now() - start, std::chrono::milliseconds(450));
  EXPECT_EQ(handler->Count("Dispatch"), 1);
  ASSERT_TRUE(backend->Run().ok());  // ends at the kept quit
  EXPECT_THAT(handler->calls, ElementsAre("Dispatch", "Ready"));
}

int registrations = 0;
ATOM WINAPI countingRegister(const WNDCLASSEXW*) {
  ++registrations;
  return 1;
}

TEST_F(LoopTest, ClassesAreRegisteredOncePerProcessWithTheirStyles) {
  struct {
    const wchar_t* name;
    UINT style;
  } const classes[] = {{L"ZemiApp", 3}, {L"ZemiWindow", 3}, {L"ZemiCaption", 8}, {L"ZemiFlyoutShadow", 0x20003}};
  for (const auto& c : classes) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(::GetClassInfoExW(::GetModuleHandleW(nullptr), c.name, &wc));
    EXPECT_EQ(wc.style, c.style);
    EXPECT_EQ(wc.lpfnWndProc, &wndProc);
    EXPECT_EQ(wc.hbrBackground, nullptr);
  }
  sysHook hook(sys::RegisterClassExW, &countingRegister);
  auto second = std::make_shared<Backend>();
  ASSERT_TRUE(second->Init(std::make_shared<RecordingAppHandler>(), {}).ok());
  EXPECT_EQ(registrations, 0);
}

TEST_F(LoopTest, TheApplicationWindowIsAHiddenTopLevelWindowAndGoesWithItsBackend) {
  HWND app = backend->appHwnd;
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(::GetAncestor(app, GA_PARENT), ::GetDesktopWindow());  // broadcasts reach it
  EXPECT_FALSE(::IsWindowVisible(app));
  wchar_t cls[32];
  ASSERT_GT(::GetClassNameW(app, cls, 32), 0);
  EXPECT_EQ(std::wstring(cls), L"ZemiApp");
  EXPECT_EQ(currentBackend(), backend.get());
  backend.reset();
  EXPECT_FALSE(::IsWindow(app));
  EXPECT_EQ(currentBackend(), nullptr);
}

// A window of the test's own that counts the private messages it hears.
int overheard = 0;
LRESULT CALLBACK listener(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= wmSignal && msg <= wmRunPosted) ++overheard;
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(LoopTest, PrivateMessagesGoToTheApplicationWindowOnly) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = listener;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LoopTestListener";
  ::RegisterClassExW(&wc);
  HWND other = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(other, nullptr);
  handler->on_ready = [this] {
    backend->Signal();
    backend->Wake();
  };
  runUntilReadyQuits();
  EXPECT_THAT(handler->calls, ElementsAre("Ready", "Dispatch"));
  EXPECT_EQ(overheard, 0);
  ::DestroyWindow(other);
}

TEST_F(LoopTest, SessionAndSystemNotices) {
  HWND app = backend->appHwnd;
  EXPECT_EQ(::SendMessageW(app, WM_QUERYENDSESSION, 0, 0), 1);  // allowed, nobody asked
  ::SendMessageW(app, WM_ENDSESSION, 0, 0);                    // the session goes on
  EXPECT_TRUE(handler->calls.empty());
  ::SendMessageW(app, WM_ENDSESSION, 1, 0);
  ::SendMessageW(app, WM_DISPLAYCHANGE, 32, 0);
  ::SendMessageW(app, WM_HOTKEY, 7, 0);
  EXPECT_THAT(handler->calls, ElementsAre("Terminating", "DisplaysChanged", "HotkeyPressed"));
}

TEST_F(LoopTest, Name) { EXPECT_EQ(backend->Name(), "windows/webview2"); }

}  // namespace
}  // namespace zemi::windows
