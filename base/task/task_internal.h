#pragma once
// The shared state behind a Context, for the package and its tests.

#include "base/error.h"
#include "base/task/task.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace base::task {

struct Context::State {
  using Clock = std::chrono::steady_clock;

  ~State();

  // Set at creation, never changed after.
  bool never_ends = false;                    // Background
  std::optional<Clock::time_point> deadline;  // own or inherited, the earlier

  // Lock order: a context's mutex is never held while another context's
  // is taken, nor while a callback runs.
  mutable std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<Error> err;
  uint64_t next_id = 1;
  std::map<uint64_t, std::function<void()>> callbacks;  // by id: run in the order added
  // Keeps the parent alive while this context runs, so its cancel and its
  // deadline still reach here; released when this one ends.
  std::shared_ptr<State> parent;
  std::function<void()> detach;      // removes this context's entry from its parent
  std::optional<uint64_t> timer_id;  // its entry on the deadline timer
  size_t waiting = 0;                // threads asleep in WaitFor
};

struct ContextPeer {
  // Callbacks waiting for the context to end, children's entries included.
  static size_t PendingCallbacks(const Context& context) {
    std::lock_guard lock(context.state_->mu);
    return context.state_->callbacks.size();
  }
  // Threads asleep in the context's WaitFor.
  static size_t Waiting(const Context& context) {
    std::lock_guard lock(context.state_->mu);
    return context.state_->waiting;
  }
};

namespace internal {
// Tests: `hook` runs each time a thread is about to sleep in an Event's
// Wait or WaitFor, under the event's lock, so a Set made after it finds the
// thread waiting; an empty one clears it. Set while no one waits.
void SetEventWaitHook(std::function<void()> hook);
}  // namespace internal

namespace internal {
// The threads of background work, and a wait until `n` of them wait for
// work: for the package's tests.
size_t WorkerThreads();
bool WaitForIdleWorkers(size_t n, Duration timeout);
}  // namespace internal

}  // namespace base::task
