#pragma once
// The UI thread and the way every other thread reaches it. Every call into
// the platform contract, every window and page operation and every event
// that touches native state runs on the UI thread, the thread that starts the
// process. Other threads hand work to it through one process-wide
// first-in first-out queue (mainLoop), which the backend drains in answer to
// Signal; onMain and onMainValue run work there and wait for it; an
// asynchronous platform result comes back through a result queue (deliver
// on the UI thread, await by the caller, which on the UI thread keeps the
// backend's loop stepping meanwhile).
//
// Any thread may call post, onMain, onMainValue, await, deliver,
// isMainThread and backend; only the UI thread runs drain and shutdown.

#include "base/result.h"
#include "zemi/internal/platform/interfaces.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace zemi {

using task = std::function<void()>;

class mainLoop {
 public:
  // `signal` asks the backend for one Dispatch (Signal of Backend).
  explicit mainLoop(std::function<void()> signal) : signal_(std::move(signal)) {}
  mainLoop(const mainLoop&) = delete;
  mainLoop& operator=(const mainLoop&) = delete;

  // Appends the task; false when the queue is closed (the task never runs).
  // Never runs the task inline, also on the UI thread. Signals the backend
  // only when the queue was empty.
  bool post(task t);
  // UI thread: runs queued tasks until the queue is empty, signalling again
  // before each task while more wait, so a nested loop inside a task (a
  // UI-thread await) runs them too.
  void drain();
  // UI thread, once, at the very end: runs what is queued (also what those
  // tasks post), then closes the queue for good.
  void shutdown();
  bool closed() const;

 private:
  std::function<void()> signal_;
  mutable std::mutex mu_;  // guards queue_ and closed_; never held while a task runs
  std::deque<task> queue_;
  bool closed_ = false;
};

// The process's one backend: what the build installs (the tests install the
// fake), created once on first use. A program without one stops.
platform::Backend& backend();
bool isMainThread();

// Runs the task on the UI thread and returns once it has run: inline on the
// UI thread (also after shutdown); from any other thread through the queue,
// returning at once without running it when the queue is closed.
void onMain(const task& t);

// What a step the closed queue refused answers.
extern const char kLoopStopped[];  // "zemi: the event loop has stopped"

template <typename T>
inline constexpr bool isResult = false;
template <typename T>
inline constexpr bool isResult<base::Result<T>> = true;

// onMain for a result; the zero value when the task never ran. A status or
// result goes through onMainResult instead: its zero value is success.
template <typename T, typename F>
T onMainValue(F&& fn) {
  static_assert(!isResult<T>, "a step that never ran must not pass for success: use onMainResult");
  T cell{};
  onMain([&] { cell = fn(); });
  return cell;
}

// onMain for a status or result: the loop's error when the task never ran.
template <typename R, typename F>
R onMainResult(F&& fn) {
  static_assert(isResult<R>, "onMainResult answers a base::Status or base::Result");
  R cell = base::Error(kLoopStopped);
  onMain([&] { cell = fn(); });
  return cell;
}

// A thread-safe queue of results of one type with room for `capacity`
// results (one for dialogs, three for script evaluation, where up to three
// producers race).
template <typename T>
class resultQueue {
 public:
  explicit resultQueue(size_t capacity = 1) : capacity_(capacity) {}

  // Stores one result, waiting while the queue is full.
  void put(T value) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(value));
    ready_.notify_one();
  }
  bool tryTake(std::optional<T>& out) {
    std::lock_guard lock(mu_);
    if (items_.empty()) return false;
    out.emplace(std::move(items_.front()));
    items_.pop_front();
    room_.notify_one();
    return true;
  }
  T take() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    T out = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return out;
  }

 private:
  size_t capacity_;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<T> items_;
};

// Waits for one result. On the UI thread it steps the backend's loop until
// the result is there, so windows, events and queued tasks keep running.
template <typename T>
T await(resultQueue<T>& queue) {
  if (!isMainThread()) return queue.take();
  std::optional<T> out;
  while (!queue.tryTake(out)) backend().Step();
  return std::move(*out);
}

// Stores one result, then wakes a Step that may be waiting for it.
template <typename T>
void deliver(resultQueue<T>& queue, T value) {
  queue.put(std::move(value));
  backend().Wake();
}

// Stops the program with "zemi: NAME called before App.Run; ..." when called
// on the UI thread before the backend has been initialised; elsewhere it
// does nothing (the caller's queued work waits for the loop).
void requireStarted(std::string_view operation);

// Logs the message and ends the process: a programming error.
[[noreturn]] void fatal(std::string_view message);

}  // namespace zemi
