#pragma once
// The reconnect loop's two signals: the stop, set once and for good, and the
// wake-up that cuts a wait short, with room for one pending wake-up, so that
// many calls before the loop takes it start one attempt only. Any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace desktop::tunnel {

class LoopSignals {
 public:
  enum class Woke { TimedOut, WakeUp, Stop };

  // False when the stop was set already.
  bool Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopped_) return false;
      stopped_ = true;
    }
    cv_.notify_all();
    return true;
  }
  bool Stopped() {
    std::lock_guard<std::mutex> lock(mu_);
    return stopped_;
  }
  void WakeUp() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      wakeUp_ = true;
    }
    cv_.notify_all();
  }
  // Waits for `d`, the pending wake-up (which it takes) or the stop.
  Woke Wait(std::chrono::nanoseconds d) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, d, [&] { return stopped_ || wakeUp_; });
    if (stopped_) return Woke::Stop;
    if (!wakeUp_) return Woke::TimedOut;
    wakeUp_ = false;
    return Woke::WakeUp;
  }

 private:
  std::mutex mu_;  // guards the two flags
  std::condition_variable cv_;
  bool stopped_ = false;
  bool wakeUp_ = false;
};

}  // namespace desktop::tunnel
