#include "desktop/tunnel/request_pool.h"

#include "base/log/log.h"
#include "base/task/task.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace desktop::tunnel {

struct RequestPool::State {
  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  struct Queued {
    std::function<void()> work;
    size_t bytes = 0;
  };
  std::deque<Queued> queue;
  size_t queued_bytes = 0;  // held by the work in `queue`
  size_t max_workers = 0;
  size_t max_queued = 0;
  size_t max_queued_bytes = 0;
  size_t workers = 0;  // started and not yet ended
  size_t idle = 0;     // of those, waiting for work
  bool closed = false;

  // A worker: takes queued work until the pool closes. It counts as idle
  // from its start, so that the work it was started for waits for it.
  static void Work(const std::shared_ptr<State>& s) {
    std::unique_lock<std::mutex> lock(s->mu);
    for (;;) {
      s->cv.wait(lock, [&] { return s->closed || !s->queue.empty(); });
      --s->idle;
      if (s->closed) break;
      std::function<void()> work = std::move(s->queue.front().work);
      s->queued_bytes -= s->queue.front().bytes;
      s->queue.pop_front();
      lock.unlock();
      Run(work);
      work = nullptr;  // what it holds goes before the worker looks again
      lock.lock();
      ++s->idle;
    }
    --s->workers;
  }

  static void Run(const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      base::log::Printf("panic in a tunnel request: {}", e.what());
    } catch (...) {
      base::log::Line("panic in a tunnel request: unknown exception");
    }
  }
};

void RequestPool::StartOnTaskThread(std::function<void()> body) { base::task::GoOrThrow(std::move(body)); }

RequestPool::RequestPool(size_t workers, size_t queued, size_t queued_bytes, ThreadStarter start)
    : state_(std::make_shared<State>()), start_(std::move(start)) {
  state_->max_workers = workers;
  state_->max_queued = queued;
  state_->max_queued_bytes = queued_bytes;
}

RequestPool::~RequestPool() { Close(); }

bool RequestPool::Submit(std::function<void()> work, size_t bytes) {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.closed) return false;
    bool taken = s.queue.size() < s.idle;  // an idle worker takes it
    if (!taken && s.workers < s.max_workers) {
      try {
        start_([state = state_] { State::Work(state); });
        ++s.workers;
        ++s.idle;
        taken = true;
      } catch (const std::exception& e) {
        base::log::Printf("cannot start a thread for a tunnel request: {}", e.what());
      }
    }
    // Otherwise it waits for a busy worker, when there is room.
    if (!taken && (s.workers == 0 || s.queue.size() - s.idle >= s.max_queued ||
                   bytes > s.max_queued_bytes - std::min(s.queued_bytes, s.max_queued_bytes))) {
      return false;
    }
    s.queue.push_back(State::Queued{std::move(work), bytes});
    s.queued_bytes += bytes;
  }
  s.cv.notify_one();
  return true;
}

size_t RequestPool::IdleWorkers() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->idle;
}

void RequestPool::Close() {
  std::deque<State::Queued> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->closed = true;
    dropped.swap(state_->queue);
    state_->queued_bytes = 0;
  }
  state_->cv.notify_all();
}

}  // namespace desktop::tunnel
