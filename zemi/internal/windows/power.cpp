/*
 * Reports idle time and battery use, keeps the system awake through power requests, and turns the
 * application window's power and session messages into handler events. Watch sets a flag in the
 * backend and registers the window for session changes. Until then powerMessage ignores what it is
 * given, and afterwards it forwards only messages for which pure::powerEvent has a name.
 */
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/pure/services.h"
#include "zemi/internal/windows/services.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <atomic>
#include <chrono>
#include <vector>

namespace zemi::windows {
namespace {

class power : public platform::Power {
 public:
  explicit power(Backend& b) : b_(b) {}

  platform::Duration IdleTime() override {
    LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
    if (!sys::GetLastInputInfo(&last)) return platform::Duration::zero();
    // Both tick counts are 32 bits wide and wrap after about 49.7 days, so the last input may
    // carry the larger number.
    return std::chrono::milliseconds(pure::idleMillis(sys::GetTickCount(), last.dwTime));
  }

  platform::Release KeepAwake(bool display, const std::string& reason) override {
    std::wstring text = u16(reason);
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = text.data();
    HANDLE request = sys::PowerCreateRequest(&context);
    // Either value means failure. The empty function returned then must be tested before it is
    // called.
    if (request == nullptr || request == INVALID_HANDLE_VALUE) return {};
    std::vector<POWER_REQUEST_TYPE> types{PowerRequestSystemRequired};
    if (display) types.push_back(PowerRequestDisplayRequired);
    for (POWER_REQUEST_TYPE type : types) sys::PowerSetRequest(request, type);
    // Copies of the function share one release: the handle is closed once.
    auto released = std::make_shared<std::atomic<bool>>(false);
    // The request stays in force until this function is called; destroying every copy uncalled
    // does not end it.
    return [request, types, released] {
      if (released->exchange(true)) return;
      for (POWER_REQUEST_TYPE type : types) sys::PowerClearRequest(request, type);
      sys::CloseHandle(request);
    };
  }

  // A program keeps running in the background here without asking.
  platform::Release KeepRunning(const std::string&) override {
    return [] {};
  }

  bool OnBattery() override {
    SYSTEM_POWER_STATUS status{};
    return sys::GetSystemPowerStatus(&status) && status.ACLineStatus == 0;
  }

  // Power and session events from now on, for the process's life.
  void Watch() override {
    b_.watchingPower = true;
    sys::WTSRegisterSessionNotification(b_.appHwnd.load(), NOTIFY_FOR_THIS_SESSION);
  }

 private:
  Backend& b_;
};

}  // namespace

std::shared_ptr<platform::Power> newPower(Backend& b) { return std::make_shared<power>(b); }

void Backend::powerMessage(UINT msg, WPARAM wParam) {
  if (!watchingPower || !h) return;
  if (std::optional<std::string> event = pure::powerEvent(msg, wParam)) h->PowerEvent(*event);
}

}  // namespace zemi::windows
