#pragma once
// What the two builds' clients share inside the package.

#include "base/task/task.h"
#include "base/websocket/websocket.h"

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

// A message to send, queued until the writes before it have gone out. Its
// `done` ends the PendingWrite that the caller holds.
struct QueuedWrite {
  MessageType type = MessageType::Text;
  std::string_view data;
  Duration timeout{};
  WriteDone done;
};

// Makes a queued write of `T` (a QueuedWrite, with whatever a build keeps
// beside it) into `write`, and gives the caller's handle on its end.
template <typename T>
PendingWrite NewWrite(MessageType type, std::string_view data, Duration timeout, std::shared_ptr<T>& write) {
  write = std::make_shared<T>();
  write->type = type;
  write->data = data;
  write->timeout = timeout;
  return PendingWrite(std::shared_ptr<WriteDone>(write, &write->done));
}

}  // namespace base::websocket::internal
