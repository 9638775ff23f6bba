#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/pure/services.h"
#include "zemi/internal/windows/services.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {
namespace {

// The handle of the latest change notification; none is ever cancelled.
HANDLE registration = nullptr;

// On a system thread: only tells the application window, whose handle is
// the context, and the window reads the status on the UI thread.
void WINAPI connectivityChanged(void* context, sys::nlNetworkConnectivityHint) {
  sys::PostMessageW(static_cast<HWND>(context), wmNetworkChanged, 0, 0);
}

class network : public platform::Network {
 public:
  explicit network(Backend& b) : b_(b) {}

  platform::NetworkStatus Status() override {
    sys::nlNetworkConnectivityHint hint{};
    if (!sys::GetNetworkConnectivityHint.exists() || sys::GetNetworkConnectivityHint(&hint) != NO_ERROR) {
      return {true, false};  // online when the system cannot tell
    }
    return pure::networkStatus({hint.Level, hint.Cost, hint.ApproachingLimit, hint.OverLimit, hint.Roaming});
  }

  void Watch() override {
    if (!sys::NotifyNetworkConnectivityHintChange.exists()) return;
    sys::NotifyNetworkConnectivityHintChange(&connectivityChanged, b_.appHwnd.load(), FALSE, &registration);
  }

 private:
  Backend& b_;
};

}  // namespace

std::shared_ptr<platform::Network> newNetwork(Backend& b) { return std::make_shared<network>(b); }

}  // namespace zemi::windows
