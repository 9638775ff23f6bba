/*
 * Checks the power and network services, mostly with system procedures swapped for fakes that
 * record calls or give chosen answers. The fakes are plain functions without a context argument,
 * so they share their data with the tests through globals. AppWindow tests run a real backend and
 * send or post messages to its application window, following each one to the handler; one power
 * test calls the unhooked system.
 */
#include "zemi/internal/windows/backend.h"

#include "base/log/log.h"
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/services.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;

// What the hooked power procedures were asked, in order.
struct powerCalls {
  std::vector<std::string> calls;
  REASON_CONTEXT context{};
  std::wstring reason;
};
// Points to the running fixture's log, which is how the fakes reach it; it is null between tests.
powerCalls* powerLog = nullptr;
// A made-up value that the fakes compare against, so a call with any other handle is logged as
// "other".
const HANDLE kRequest = reinterpret_cast<HANDLE>(0x5150);

// The reason is copied into a string of its own, because the pointer in the saved context refers
// to text that is gone once KeepAwake returns.
HANDLE WINAPI fakeCreateRequest(PREASON_CONTEXT context) {
  powerLog->context = *context;
  powerLog->reason = context->Reason.SimpleReasonString;
  powerLog->calls.push_back("create");
  return kRequest;
}
BOOL WINAPI fakeSetRequest(HANDLE h, POWER_REQUEST_TYPE type) {
  powerLog->calls.push_back((h == kRequest ? "set " : "set other ") + std::to_string(type));
  return TRUE;
}
BOOL WINAPI fakeClearRequest(HANDLE h, POWER_REQUEST_TYPE type) {
  powerLog->calls.push_back((h == kRequest ? "clear " : "clear other ") + std::to_string(type));
  return TRUE;
}
// Closing has to be faked as well, since the made-up request is no real handle.
BOOL WINAPI fakeCloseHandle(HANDLE h) {
  powerLog->calls.push_back(h == kRequest ? "close" : "close other");
  return TRUE;
}

// The hooks are members, so they cover the whole test and are undone with the fixture.
class HookedPower : public ::testing::Test {
 protected:
  void SetUp() override { powerLog = &log; }
  void TearDown() override { powerLog = nullptr; }
  Backend b;
  powerCalls log;
  sysHook<decltype(sys::PowerCreateRequest)> create{sys::PowerCreateRequest, &fakeCreateRequest};
  sysHook<decltype(sys::PowerSetRequest)> set{sys::PowerSetRequest, &fakeSetRequest};
  sysHook<decltype(sys::PowerClearRequest)> clear{sys::PowerClearRequest, &fakeClearRequest};
  sysHook<decltype(sys::CloseHandle)> close{sys::CloseHandle, &fakeCloseHandle};
};

TEST_F(HookedPower, KeepAwakeHoldsItsRequestsUntilReleasedOnce) {
  // The reason ends in two characters of three UTF-8 bytes each, which must arrive as two UTF-16
  // units.
  platform::Release release = newPower(b)->KeepAwake(false, "Playing \xE9\x9F\xB3\xE4\xB9\x90");
  ASSERT_TRUE(release);
  EXPECT_EQ(log.context.Version, 0u);
  EXPECT_EQ(log.context.Flags, 1u);  // a simple reason string
  EXPECT_EQ(log.reason, L"Playing \u97F3\u4E50");
  EXPECT_THAT(log.calls, ElementsAre("create", "set 1"));  // the system only
  platform::Release copy = release;
  release();
  copy();  // a second call of any copy does nothing
  EXPECT_THAT(log.calls, ElementsAre("create", "set 1", "clear 1", "close"));

  log.calls.clear();
  newPower(b)->KeepAwake(true, "Showing a video")();
  // Type 1 is the system request and type 0 the display request. They are cleared in the order
  // they were set, and the handle is closed last.
  EXPECT_THAT(log.calls, ElementsAre("create", "set 1", "set 0", "clear 1", "clear 0", "close"));
}

HANDLE WINAPI refusedRequest(PREASON_CONTEXT) { return INVALID_HANDLE_VALUE; }
HANDLE WINAPI noRequest(PREASON_CONTEXT) { return nullptr; }

TEST_F(HookedPower, ARefusedRequestGivesNoRelease) {
  for (auto refuse : {&refusedRequest, &noRequest}) {
    // Covers the fixture's own hook for one round of the loop. The two rounds try both failure
    // values, INVALID_HANDLE_VALUE and null.
    sysHook refused(sys::PowerCreateRequest, refuse);
    EXPECT_FALSE(newPower(b)->KeepAwake(true, "x"));
  }
  // After a refusal nothing may be set, cleared or closed, for there is no handle to do it with.
  EXPECT_TRUE(log.calls.empty());
  // KeepRunning needs no request: its release is there and does nothing.
  platform::Release running = newPower(b)->KeepRunning("sync");
  ASSERT_TRUE(running);
  running();
  EXPECT_TRUE(log.calls.empty());
}

// Nothing is hooked here, so these expectations also depend on the environment the test runs in.
TEST(RealPower, WineRefusesPowerRequestsAndRunsOnMains) {
  Backend b;
  std::shared_ptr<platform::Power> power = newPower(b);
  EXPECT_FALSE(power->KeepAwake(false, "test"));  // INVALID_HANDLE_VALUE, 120
  EXPECT_FALSE(power->OnBattery());               // AC line 1
  // Counted back from now: never longer than the system has been up, as a
  // subtraction the wrong way round (a wrapped count) would be.
  const platform::Duration idle = power->IdleTime();
  EXPECT_LE(idle, std::chrono::milliseconds(::GetTickCount64()));
}

BYTE acLine = 0;
BOOL powerStatusOk = TRUE;
BOOL WINAPI fakePowerStatus(LPSYSTEM_POWER_STATUS status) {
  status->ACLineStatus = acLine;
  return powerStatusOk;
}
DWORD lastInput = 0, tick = 0;
BOOL WINAPI fakeLastInput(PLASTINPUTINFO info) {
  // The caller must fill in the structure's size before the call; a wrong one fails here.
  if (info->cbSize != sizeof(LASTINPUTINFO)) return FALSE;
  info->dwTime = lastInput;
  // A lastInput of 0 plays the failing call.
  return lastInput != 0;
}
DWORD WINAPI fakeTick() { return tick; }

TEST(HookedPowerStatus, BatteryOnlyWhenOffLineAndIdleAcrossTheWrap) {
  Backend b;
  std::shared_ptr<platform::Power> power = newPower(b);
  sysHook status(sys::GetSystemPowerStatus, &fakePowerStatus);
  struct {
    BYTE line;
    BOOL ok;
    bool battery;
  } cases[] = {{0, TRUE, true}, {1, TRUE, false}, {255, TRUE, false}, {0, FALSE, false}};
  for (const auto& c : cases) {
    acLine = c.line;
    powerStatusOk = c.ok;
    EXPECT_EQ(power->OnBattery(), c.battery) << int(c.line) << " " << c.ok;
  }

  sysHook input(sys::GetLastInputInfo, &fakeLastInput);
  sysHook ticks(sys::GetTickCount, &fakeTick);
  // The last input came 0x1000 ticks before the 32-bit count wrapped and the present is 0x800
  // ticks after it, so the idle time is 0x1800, or 6144 ms.
  lastInput = 0xFFFFF000u;
  tick = 0x00000800u;
  EXPECT_EQ(power->IdleTime(), std::chrono::milliseconds(0x1800));
  lastInput = 0;  // the call fails
  EXPECT_EQ(power->IdleTime(), platform::Duration::zero());
}

// A backend with its application window, whose messages a test sends.
class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<Backend>();
    handler = std::make_shared<RecordingAppHandler>();
    ASSERT_TRUE(backend->Init(handler, {"Test", "", ""}).ok());
    backend->Step();  // what Init queued
    handler->calls.clear();
  }
  // The window belongs to the test's own thread, so the message has been handled when this
  // returns.
  LRESULT send(UINT msg, WPARAM wParam) { return sys::SendMessageW(backend->appHwnd, msg, wParam, 0); }

  std::shared_ptr<Backend> backend;
  std::shared_ptr<RecordingAppHandler> handler;
};

HWND sessionWindow = nullptr;
// Starts at a value other than NOTIFY_FOR_THIS_SESSION, which is 0, so that a call that was never
// made cannot pass the check.
DWORD sessionFlags = 99;
BOOL WINAPI fakeSessionNotification(HWND hwnd, DWORD flags) {
  sessionWindow = hwnd;
  sessionFlags = flags;
  return TRUE;
}

size_t defaultPowerMessages = 0;
// Counts the messages under test and then calls the real procedure directly, so the window behaves
// as usual.
LRESULT WINAPI countingDefault(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_POWERBROADCAST || msg == WM_WTSSESSION_CHANGE) ++defaultPowerMessages;
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(AppWindow, PowerAndSessionMessagesBecomeEventsOnceWatched) {
  sysHook defaults(sys::DefWindowProcW, &countingDefault);
  const struct {
    UINT msg;
    WPARAM wParam;
  } messages[] = {
      {WM_POWERBROADCAST, PBT_APMSUSPEND},           {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC},
      {WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE}, {WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK},
      {WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK},    {WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON},
  };
  // The first round comes before Watch, so none of the six messages may give an event.
  for (const auto& m : messages) send(m.msg, m.wParam);
  EXPECT_TRUE(handler->calls.empty());

  sysHook session(sys::WTSRegisterSessionNotification, &fakeSessionNotification);
  backend->Power()->Watch();
  EXPECT_EQ(sessionWindow, backend->appHwnd.load());
  EXPECT_EQ(sessionFlags, static_cast<DWORD>(NOTIFY_FOR_THIS_SESSION));
  for (const auto& m : messages) send(m.msg, m.wParam);
  // Four of the six messages give events; the power status change and the logon give none.
  EXPECT_THAT(handler->calls, ElementsAre("PowerEvent suspend", "PowerEvent resume", "PowerEvent lock-screen",
                                          "PowerEvent unlock-screen"));
  // The default procedure still has its say.
  EXPECT_EQ(defaultPowerMessages, 2 * std::size(messages));
}

// The connectivity the hooked procedures report, and what they were given.
sys::nlNetworkConnectivityHint hint{};
sys::connectivityCallback watcher = nullptr;
void* watcherContext = nullptr;
// Atomic because the post is made on the thread that plays the system's.
std::atomic<int> networkPosts{0};

DWORD WINAPI fakeHint(sys::nlNetworkConnectivityHint* out) {
  *out = hint;
  return NO_ERROR;
}
// Refuses a request for an immediate first callback, so a Watch that asked for one would leave
// watcher null and stop the test.
DWORD WINAPI fakeNotify(sys::connectivityCallback callback, void* context, BOOLEAN initial, HANDLE* handle) {
  if (initial) return ERROR_INVALID_PARAMETER;
  watcher = callback;
  watcherContext = context;
  *handle = reinterpret_cast<HANDLE>(0x77);
  return NO_ERROR;
}
// Passes each message on to the real queue after counting, because the test still needs the window
// to receive it.
BOOL WINAPI countNetworkPosts(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == wmNetworkChanged) ++networkPosts;
  return ::PostMessageW(hwnd, msg, wParam, lParam);
}

class RecordingNetwork : public RecordingAppHandler {
 public:
  std::vector<platform::NetworkStatus> statuses;
  void NetworkChanged(const platform::NetworkStatus& status) override { statuses.push_back(status); }
};

TEST(Network, WithoutConnectivityHintsOnlineUnmeteredAndNoWatch) {
  Backend b;
  // A null hook makes exists() answer false, as on a system that lacks the procedure.
  sysHook noHint(sys::GetNetworkConnectivityHint, nullptr);
  sysHook noNotify(sys::NotifyNetworkConnectivityHintChange, nullptr);
  EXPECT_EQ(newNetwork(b)->Status(), (platform::NetworkStatus{true, false}));
  base::log::Capture logged;
  newNetwork(b)->Watch();  // nothing to register with: no call of a missing procedure
  EXPECT_EQ(logged.Text(), "");
}

TEST_F(AppWindow, ConnectivityHintsGiveTheStatusAndAChangePostsOnce) {
  auto recorder = std::make_shared<RecordingNetwork>();
  // Replaces the handler that Init was given, so that the status passed to NetworkChanged can be
  // kept.
  backend->h = recorder;
  sysHook hinted(sys::GetNetworkConnectivityHint, &fakeHint);
  sysHook notify(sys::NotifyNetworkConnectivityHintChange, &fakeNotify);
  sysHook posts(sys::PostMessageW, &countNetworkPosts);

  hint = {1, 1, 0, 0, 0};  // no connectivity
  EXPECT_EQ(backend->Network()->Status(), (platform::NetworkStatus{false, false}));
  hint = {3, 3, 0, 0, 0};  // internet, paid by use
  EXPECT_EQ(backend->Network()->Status(), (platform::NetworkStatus{true, true}));

  backend->Network()->Watch();
  ASSERT_NE(watcher, nullptr);
  // The cost is 1, as in the first hint, which was not metered; roaming alone must make this one
  // metered.
  hint = {3, 1, 0, 0, 1};                                     // roaming
  // The callback runs off the UI thread and may do no more than post. Joining makes the count
  // final before it is read.
  std::thread system([] { watcher(watcherContext, hint); });  // the system's thread
  system.join();
  EXPECT_EQ(networkPosts.load(), 1);
  // The status arrives only when the UI thread handles the posted message, perhaps after others.
  // The limit of 20 steps ends the wait if it never comes.
  for (int i = 0; i < 20 && recorder->statuses.empty(); ++i) backend->Step();
  EXPECT_THAT(recorder->statuses, ElementsAre(platform::NetworkStatus{true, true}));
}

}  // namespace
}  // namespace zemi::windows
