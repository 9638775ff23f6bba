#pragma once
// Background tasks and cancellation. A Context carries a cancellation signal
// and an optional deadline down a tree of work: cancelling a context cancels
// every context derived from it. Contexts are cheap to copy (shared state).

#include "base/error.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace base::task {

using Duration = std::chrono::nanoseconds;

class Context {
 public:
  // A context that never ends.
  static Context Background();

  // True once cancelled or past its deadline (or its parent is done).
  bool Done() const;
  // Why it ended: an error of kind Canceled ("context canceled") or Timeout
  // ("context deadline exceeded"); none while it runs.
  std::optional<Error> Err() const;
  // Waits until the context is done or `timeout` passes; true when done.
  bool WaitFor(Duration timeout) const;
  // Runs `callback` once when the context ends (at once, on this thread, when
  // it already has). The returned function removes the callback; it never
  // blocks and may be called from any thread, even from the callback.
  std::function<void()> OnDone(std::function<void()> callback) const;

  struct State;

 private:
  friend struct ContextPeer;  // the package's own tests look inside

  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
  friend std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
  friend std::pair<Context, std::function<void()>> WithTimeout(const Context& parent, Duration timeout);
};

// A child context and the function that cancels it. Cancelling is idempotent,
// never blocks, and may be called from any thread.
std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
// A child context that also ends `timeout` after now.
std::pair<Context, std::function<void()>> WithTimeout(const Context& parent, Duration timeout);

// Starts `work` on a background thread and returns at once. The thread is
// its own while it runs: an idle one from earlier work, else a new one.
void Go(std::function<void()> work);
// Like Go, for work that guards itself, and for callers that refuse work
// rather than stop: throws std::system_error when no thread can be had.
void GoOrThrow(std::function<void()> work);

// A one-shot signal between tasks (set once, waited for by many).
class Event {
 public:
  Event();
  void Set();
  bool IsSet() const;
  bool WaitFor(Duration timeout) const;
  void Wait() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// How long a thread that waits for another's next step looks for it before
// it sleeps. In a stream that step comes about one chunk's work later; a
// thread asleep by then must be woken by the system, which costs about half
// a chunk's work, and the stream would wait for that every chunk.
inline constexpr std::chrono::microseconds kLookBeforeSleep{50};

// Asks `ready` until it says yes or `limit` has passed, and gives its last
// answer: the look before a sleep, for a thread that would otherwise sleep
// at once and have to be woken.
template <typename Ready>
bool LookFor(Duration limit, Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
  }
  return true;
}

}  // namespace base::task
