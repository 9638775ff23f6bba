/*
 * Runs the callback on a worker thread that sleeps until a shared deadline; arm and stop change
 * that state under the mutex and wake the thread.
 */
#include "zemi/oneshot_timer.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace zemi {
namespace {

class threadTimer final : public oneShotTimer {
 public:
  explicit threadTimer(std::function<void()> expired) : expired_(std::move(expired)) {}
  ~threadTimer() override { stop(); }

  void arm(std::chrono::milliseconds delay) override {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    deadline_ = std::chrono::steady_clock::now() + delay;
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    cv_.notify_one();
  }

  void stop() override {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
      deadline_.reset();
    }
    cv_.notify_one();
    // Joined with mu_ released, since the loop needs it to see stopped_ and leave.
    if (thread_.joinable()) thread_.join();
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    while (!stopped_) {
      if (!deadline_) {
        cv_.wait(lock);
        continue;
      }
      // A re-arm moves the deadline while we wait; wait again for the new one.
      const auto deadline = *deadline_;
      // A timeout alone is not enough: an arm may have moved the deadline before the lock was
      // taken back.
      if (cv_.wait_until(lock, deadline) != std::cv_status::timeout || deadline_ != deadline) continue;
      deadline_.reset();
      // Unlocked, so an arm during the callback is not held up; its deadline survives because the
      // old one is already cleared.
      lock.unlock();
      expired_();
      lock.lock();
    }
  }

  std::function<void()> expired_;
  std::mutex mu_;  // guards the three below
  std::condition_variable cv_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool stopped_ = false;
  std::thread thread_;  // started under mu_ by the first arm
};

}  // namespace

std::shared_ptr<oneShotTimer> newThreadTimer(std::function<void()> expired) {
  return std::make_shared<threadTimer>(std::move(expired));
}

}  // namespace zemi
