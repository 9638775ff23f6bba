#pragma once
// What the two builds' clients share inside the package.

#include "base/task/task.h"

#include <functional>
#include <memory>
#include <mutex>

namespace base::websocket::internal {

// Calls `cancel` once if `context` ends while the guard lives, and never
// after the guard has gone, so that `cancel` may reach what lives only as
// long as the guard. When the context has already ended, `cancel` runs at
// once, inside the constructor.
class CancelGuard {
 public:
  CancelGuard(const task::Context& context, std::function<void()> cancel);
  ~CancelGuard();
  CancelGuard(const CancelGuard&) = delete;
  CancelGuard& operator=(const CancelGuard&) = delete;

 private:
  struct Slot {
    std::mutex mu;  // held while `cancel` runs, so the guard's end waits for it
    std::function<void()> cancel;
  };
  std::shared_ptr<Slot> slot_;
  std::function<void()> remove_;
};

}  // namespace base::websocket::internal
