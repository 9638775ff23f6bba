#include "zemi/internal/windows/backend.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;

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

// Posts of the application window's private messages, counted by message,
// the next `failures` posts of `failing` refused as a full queue refuses
// them. Posters may be any thread.
struct countedPosts {
  std::atomic<UINT> failing{0};
  std::atomic<int> failures{0};
  std::array<std::atomic<int>, wmRunPosted - wmSignal + 1> byMessage{};
  std::atomic<int>& posts(UINT msg) { return byMessage[msg - wmSignal]; }
};
countedPosts* counted = nullptr;

BOOL WINAPI countingPost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (counted && msg >= wmSignal && msg <= wmRunPosted) {
    ++counted->posts(msg);
    if (msg == counted->failing && counted->failures.fetch_sub(1) > 0) {
      ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return FALSE;
    }
  }
  return ::PostMessageW(hwnd, msg, wParam, lParam);
}

class PostTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    backend->Step();  // what Init queued
    counted = &counts;
  }
  void TearDown() override { counted = nullptr; }
  // Steps the loop until done holds, as a caller waiting for a result
  // does; false when it still does not after a generous number of steps.
  bool stepUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 20 && !done(); ++i) backend->Step();
    return done();
  }

  countedPosts counts;
  sysHook<decltype(sys::PostMessageW)> hook{sys::PostMessageW, &countingPost};
};

TEST_F(PostTest, PostedWorkRunsOnTheUiThreadInOrderOnceBehindOneMessage) {
  std::vector<int> ran;
  bool allOnUI = true;
  std::thread poster([&] {
    for (int i = 1; i <= 100; ++i) {
      backend->post([&, i] {
        allOnUI = allOnUI && backend->IsMainThread();
        ran.push_back(i);
      });
    }
  });
  poster.join();
  EXPECT_EQ(counts.posts(wmRunPosted), 1);  // a queue of 10,000 is never filled by posted work
  ASSERT_TRUE(stepUntil([&] { return ran.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i + 1);
  EXPECT_TRUE(allOnUI);

  // Work posted while posted work runs comes behind a message of its own.
  backend->post([&] { backend->post([&] { ran.push_back(0); }); });
  ASSERT_TRUE(stepUntil([&] { return ran.size() == 101; }));
  EXPECT_EQ(counts.posts(wmRunPosted), 3);
}

// A wake-up whose post the full queue refused is delivered all the same, and
// the next one after it goes as usual.
TEST_F(PostTest, AWakeUpThatCouldNotBePostedIsDeliveredAllTheSame) {
  int ran = 0;
  struct {
    const char* name;
    UINT msg;
    bool fromOtherThread;
    std::function<void()> wake;
    std::function<int()> delivered;
  } const cases[] = {
      {"Signal from another thread", wmSignal, true, [&] { backend->Signal(); },
       [&] { return int(handler->Count("Dispatch")); }},
      {"Signal on the UI thread", wmSignal, false, [&] { backend->Signal(); },
       [&] { return int(handler->Count("Dispatch")); }},
      {"post from another thread", wmRunPosted, true, [&] { backend->post([&] { ++ran; }); }, [&] { return ran; }},
      {"post on the UI thread", wmRunPosted, false, [&] { backend->post([&] { ++ran; }); }, [&] { return ran; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = c.delivered();
    counts.posts(c.msg) = 0;
    counts.failing = c.msg;
    counts.failures = 1;
    if (c.fromOtherThread) {
      std::thread(c.wake).join();
    } else {
      c.wake();
    }
    ASSERT_TRUE(stepUntil([&] { return c.delivered() == before + 1; }));
    c.wake();
    ASSERT_TRUE(stepUntil([&] { return c.delivered() == before + 2; }));
    EXPECT_EQ(counts.posts(c.msg), 2);
  }
}

// The race a full queue opens: a wake-up's post fails, and the UI thread
// handles every message still queued and waits in GetMessageW before the
// poster could mark the wake-up lost. The hooks play it out: the refused
// post leaves one last message of the "full" queue and answers only once
// the UI thread, having handled it, waits for the next.
struct fullQueueRace {
  static constexpr WPARAM kLastQueued = 0x7e57;
  std::atomic<bool> armed{true};         // the next wmRunPosted is refused
  std::atomic<bool> lastTaken{false};    // the UI thread took the last queued message
  HANDLE uiWaits = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~fullQueueRace() { ::CloseHandle(uiWaits); }
};
fullQueueRace* race = nullptr;

BOOL WINAPI refusedWhileTheQueueEmpties(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (race && msg == wmRunPosted && race->armed.exchange(false)) {
    ::PostMessageW(hwnd, WM_NULL, fullQueueRace::kLastQueued, 0);
    EXPECT_EQ(::WaitForSingleObject(race->uiWaits, 30000), WAIT_OBJECT_0);
    ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  return ::PostMessageW(hwnd, msg, wParam, lParam);
}

BOOL WINAPI watchedGetMessage(LPMSG m, HWND hwnd, UINT first, UINT last) {
  if (race && race->lastTaken) ::SetEvent(race->uiWaits);
  const BOOL got = ::GetMessageW(m, hwnd, first, last);
  if (race && got > 0 && m->message == WM_NULL && m->wParam == fullQueueRace::kLastQueued) race->lastTaken = true;
  return got;
}

TEST_F(LoopTest, AWakeUpLostWhileTheUiThreadEmptiesItsQueueStillArrivesInRun) {
  fullQueueRace r;
  race = &r;
  sysHook<decltype(sys::PostMessageW)> post{sys::PostMessageW, &refusedWhileTheQueueEmpties};
  sysHook<decltype(sys::GetMessageW)> get{sys::GetMessageW, &watchedGetMessage};
  HANDLE ran = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> rescued{false};
  std::thread poster, watchdog;
  handler->on_ready = [&] {
    poster = std::thread([&] {
      backend->post([&] {
        ::SetEvent(ran);
        backend->Quit();
      });
    });
    // Only a failing loop needs this: a message of its own ends the wait.
    watchdog = std::thread([&] {
      if (::WaitForSingleObject(ran, 15000) == WAIT_OBJECT_0) return;
      rescued = true;
      ::PostMessageW(backend->appHwnd, WM_NULL, 0, 0);
    });
  };
  ASSERT_TRUE(backend->Run().ok());
  poster.join();
  watchdog.join();
  race = nullptr;
  ::CloseHandle(ran);
  EXPECT_FALSE(rescued) << "the lost wake-up waited for an unrelated message";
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

// What Step waited for and what it handled, from the calls it made.
struct stepCalls {
  std::vector<DWORD> timeouts, answers;  // of each wait
  std::vector<UINT> dispatched;
};
stepCalls* stepped = nullptr;

DWORD WINAPI recordingWait(DWORD count, const HANDLE* handles, DWORD ms, DWORD mask, DWORD flags) {
  DWORD answer = ::MsgWaitForMultipleObjectsEx(count, handles, ms, mask, flags);
  if (stepped && count == 0 && mask == QS_ALLINPUT && flags == MWMO_INPUTAVAILABLE) {
    stepped->timeouts.push_back(ms);
    stepped->answers.push_back(answer);
  }
  return answer;
}
LRESULT WINAPI recordingDispatch(const MSG* m) {
  if (stepped) stepped->dispatched.push_back(m->message);
  return ::DispatchMessageW(m);
}

TEST_F(LoopTest, StepWaitsBoundedAndKeepsTheQuitForRun) {
  backend->Step();  // what Init queued
  stepCalls calls;
  stepped = &calls;
  sysHook wait(sys::MsgWaitForMultipleObjectsEx, &recordingWait);
  sysHook dispatch(sys::DispatchMessageW, &recordingDispatch);

  backend->Step();  // nothing to do: the time-out ends the wait
  EXPECT_THAT(calls.timeouts, ElementsAre(500u));
  EXPECT_THAT(calls.answers, ElementsAre(DWORD(WAIT_TIMEOUT)));
  EXPECT_THAT(calls.dispatched, ::testing::IsEmpty());

  calls = {};
  std::thread waker([this] { backend->Wake(); });
  waker.join();
  backend->Step();  // the wake ends the wait
  EXPECT_THAT(calls.answers, ElementsAre(DWORD(WAIT_OBJECT_0)));
  EXPECT_THAT(calls.dispatched, ElementsAre(UINT(wmWake)));

  calls = {};
  backend->Signal();
  backend->Quit();
  backend->Step();  // handles the signal, meets the quit and puts it back
  EXPECT_THAT(calls.answers, ElementsAre(DWORD(WAIT_OBJECT_0)));
  EXPECT_THAT(calls.dispatched, ElementsAre(UINT(wmSignal)));
  EXPECT_EQ(handler->Count("Dispatch"), 1);
  stepped = nullptr;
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

// Each private message does its own work and nothing else: none of them
// closes the cookie views but the one that asks for it.
TEST_F(LoopTest, EachPrivateMessageHasItsOwnHandling) {
  HWND app = backend->appHwnd;
  backend->cookies.closing = true;  // as a close of the cookie view asked for leaves it
  for (UINT msg : {wmWake, wmTrayEvent, wmDeviceRemoved, wmAddTrays, wmNetworkChanged}) {
    EXPECT_EQ(::SendMessageW(app, msg, 0, 0), 0) << std::hex << msg;
    EXPECT_TRUE(backend->cookies.closing) << std::hex << msg;
  }
  EXPECT_THAT(handler->calls, ElementsAre("NetworkChanged"));
  EXPECT_EQ(::SendMessageW(app, wmCloseCookieViews, 0, 0), 0);
  EXPECT_FALSE(backend->cookies.closing);
}

TEST_F(LoopTest, Name) { EXPECT_EQ(backend->Name(), "windows/webview2"); }

}  // namespace
}  // namespace zemi::windows
