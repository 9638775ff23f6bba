#include "base/task/task.h"

#include "base/log/log.h"
#include "base/task/task_internal.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace base::task {
namespace {

using State = Context::State;
using Clock = State::Clock;

Error CanceledError() { return Error("context canceled", ErrorKind::Canceled); }
Error DeadlineError() { return Error("context deadline exceeded", ErrorKind::Timeout); }

bool PastDeadline(const State& s, Clock::time_point now) { return s.deadline && now >= *s.deadline; }

// `from` + `d`, at least `from`, and the end of time rather than an overflow.
Clock::time_point After(Clock::time_point from, Duration d) {
  if (d <= Duration::zero()) return from;
  if (d >= Clock::time_point::max() - from) return Clock::time_point::max();
  return from + std::chrono::duration_cast<Clock::duration>(d);
}

// The threads that run background work. A thread is never detached and
// never ends: once its work is done it waits for the next, so work started
// later reuses it. (The threads library of the Windows toolchain recycles a
// detached thread's record when the thread ends, and a thread started at
// that moment could read another thread's start routine: reused threads
// never come near that.) The pool grows to the most work ever running at
// once; each piece of work gets a thread at once, none waits for another.
class Workers {
 public:
  // Never destroyed: work may still run while the program exits.
  static Workers& Get() {
    static Workers* const workers = new Workers;
    return *workers;
  }

  void Start(std::function<void()> body) {
    std::unique_lock lock(mu_);
    if (idle_ > queue_.size()) {
      queue_.push_back(std::move(body));
      lock.unlock();
      cv_.notify_one();
      return;
    }
    // Throws std::system_error when the system has no thread to give.
    threads_.emplace_back([this, first = std::move(body)]() mutable { Run(std::move(first)); });
  }

  size_t Threads() {
    std::lock_guard lock(mu_);
    return threads_.size();
  }

  bool WaitIdle(size_t n, Duration timeout) {
    std::unique_lock lock(mu_);
    return idle_changed_.wait_for(lock, timeout, [&] { return idle_ - std::min(idle_, queue_.size()) >= n; });
  }

 private:
  void Run(std::function<void()> work) {
    for (;;) {
      work();
      work = nullptr;  // what it holds goes before the thread waits
      std::unique_lock lock(mu_);
      ++idle_;
      idle_changed_.notify_all();
      cv_.wait(lock, [&] { return !queue_.empty(); });
      --idle_;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;            // work queued
  std::condition_variable idle_changed_;  // for the package's tests
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;  // threads waiting for work, the queued work's among them
  std::vector<std::thread> threads_;
};

// Without a thread no promised work could run, so the program stops rather
// than pretend it started.
void StartOnWorker(std::function<void()> body) {
  try {
    Workers::Get().Start(std::move(body));
  } catch (const std::system_error& e) {
    log::Printf("cannot start a background task: {}", e.what());
    std::abort();
  }
}

// Work of ours that runs on a thread nobody waits for: an exception from
// it is logged and goes no further.
void RunGuarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    log::Printf("panic in background task: {}", e.what());
  } catch (...) {
    log::Line("panic in background task: unknown exception");
  }
}

void Finish(const std::shared_ptr<State>& s, Error err);

// One thread for every deadline, started when the first one is set. Its
// queue holds no context alive: a context nobody can see any more has
// nobody to tell.
class Timer {
 public:
  // Never destroyed: contexts may be ended, and the thread may be waiting,
  // while the program exits.
  static Timer& Get() {
    static Timer* const timer = new Timer;
    return *timer;
  }

  uint64_t Add(Clock::time_point when, std::weak_ptr<State> state) {
    std::lock_guard lock(mu_);
    const uint64_t id = next_id_++;
    const bool earliest = queue_.empty() || when < queue_.begin()->first.first;
    queue_.emplace(Key{when, id}, std::move(state));
    if (!started_) {
      started_ = true;
      StartOnWorker([this] { Run(); });
    } else if (earliest) {
      cv_.notify_one();
    }
    return id;
  }

  void Remove(Clock::time_point when, uint64_t id) {
    std::lock_guard lock(mu_);
    queue_.erase(Key{when, id});
  }

 private:
  using Key = std::pair<Clock::time_point, uint64_t>;

  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      const auto first = queue_.begin();
      // A copy: the entry may go while we wait.
      const Clock::time_point when = first->first.first;
      if (Clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      std::weak_ptr<State> weak = std::move(first->second);
      queue_.erase(first);
      lock.unlock();
      if (std::shared_ptr<State> state = weak.lock()) Finish(state, DeadlineError());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  uint64_t next_id_ = 1;
  std::map<Key, std::weak_ptr<State>> queue_;
};

// Ends the context once: records why, wakes its waiters, leaves its parent
// and the timer, and runs its callbacks (its children's among them) on this
// thread, outside every lock.
void Finish(const std::shared_ptr<State>& s, Error err) {
  std::map<uint64_t, std::function<void()>> callbacks;
  std::function<void()> detach;
  std::optional<uint64_t> timer_id;
  std::shared_ptr<State> parent;
  {
    std::lock_guard lock(s->mu);
    if (s->done) return;
    // Whoever looked since the deadline passed was told it had; a later
    // cancel does not change the answer.
    if (err.Kind() == ErrorKind::Canceled && PastDeadline(*s, Clock::now())) err = DeadlineError();
    s->done = true;
    s->err = std::move(err);
    callbacks.swap(s->callbacks);
    detach = std::exchange(s->detach, nullptr);
    timer_id = std::exchange(s->timer_id, std::nullopt);
    parent = std::move(s->parent);
  }
  s->cv.notify_all();
  if (timer_id) Timer::Get().Remove(*s->deadline, *timer_id);
  if (detach) detach();
  for (auto& entry : callbacks) RunGuarded(entry.second);
}

std::pair<Context, std::function<void()>> NewChild(const std::shared_ptr<State>& parent,
                                                   std::optional<Clock::time_point> own_deadline,
                                                   Context (*make)(std::shared_ptr<State>)) {
  auto child = std::make_shared<State>();
  bool own_timer = false;
  {
    std::lock_guard lock(parent->mu);
    child->deadline = parent->deadline;
  }
  if (own_deadline && (!child->deadline || *own_deadline < *child->deadline)) {
    child->deadline = own_deadline;
    own_timer = true;
  }
  Context context = make(child);

  if (!parent->never_ends) {
    child->parent = parent;
    std::weak_ptr<State> weak_child = child;
    std::weak_ptr<State> weak_parent = parent;
    std::function<void()> remover = make(parent).OnDone([weak_child, weak_parent] {
      std::shared_ptr<State> c = weak_child.lock();
      if (!c) return;
      Error why = CanceledError();
      if (std::shared_ptr<State> p = weak_parent.lock()) {
        std::lock_guard lock(p->mu);
        if (p->err) why = *p->err;
      }
      Finish(c, std::move(why));
    });
    {
      std::lock_guard lock(child->mu);
      if (!child->done) child->detach = std::exchange(remover, nullptr);
    }
    if (remover) remover();  // the parent had already ended, and so has the child
  }

  if (own_timer) {
    if (Clock::now() >= *child->deadline) {
      Finish(child, DeadlineError());
    } else {
      const uint64_t id = Timer::Get().Add(*child->deadline, child);
      bool ended = false;
      {
        std::lock_guard lock(child->mu);
        ended = child->done;
        if (!ended) child->timer_id = id;
      }
      if (ended) Timer::Get().Remove(*child->deadline, id);
    }
  }

  std::function<void()> cancel = [child] { Finish(child, CanceledError()); };
  return {std::move(context), std::move(cancel)};
}

}  // namespace

namespace internal {
size_t WorkerThreads() { return Workers::Get().Threads(); }
bool WaitForIdleWorkers(size_t n, Duration timeout) { return Workers::Get().WaitIdle(n, timeout); }
}  // namespace internal

Context::State::~State() {
  // A context dropped without being ended leaves no trace in its parent
  // or on the timer.
  if (detach) detach();
  if (timer_id) Timer::Get().Remove(*deadline, *timer_id);
}

Context Context::Background() {
  static const std::shared_ptr<State>* const background = [] {
    auto state = std::make_shared<State>();
    state->never_ends = true;
    return new std::shared_ptr<State>(std::move(state));
  }();
  return Context(*background);
}

bool Context::Done() const {
  std::lock_guard lock(state_->mu);
  return state_->done || PastDeadline(*state_, Clock::now());
}

std::optional<Error> Context::Err() const {
  std::lock_guard lock(state_->mu);
  if (state_->done) return state_->err;
  if (PastDeadline(*state_, Clock::now())) return DeadlineError();
  return std::nullopt;
}

bool Context::WaitFor(Duration timeout) const {
  State& s = *state_;
  const Clock::time_point end = After(Clock::now(), timeout);
  std::unique_lock lock(s.mu);
  for (;;) {
    if (s.done) return true;
    const Clock::time_point now = Clock::now();
    if (PastDeadline(s, now)) return true;
    if (now >= end) return false;
    Clock::time_point until = end;
    if (s.deadline && *s.deadline < until) until = *s.deadline;
    ++s.waiting;
    if (until == Clock::time_point::max()) {
      s.cv.wait(lock);
    } else {
      s.cv.wait_until(lock, until);
    }
    --s.waiting;
  }
}

std::function<void()> Context::OnDone(std::function<void()> callback) const {
  if (!callback || state_->never_ends) return [] {};
  bool past_deadline = false;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->done) {
      past_deadline = PastDeadline(*state_, Clock::now());
      if (!past_deadline) {
        const uint64_t id = state_->next_id++;
        state_->callbacks.emplace(id, std::move(callback));
        return [weak = std::weak_ptr<State>(state_), id] {
          if (std::shared_ptr<State> s = weak.lock()) {
            // Taken out under the lock but destroyed outside it: the
            // callback may hold the last reference to another context.
            std::function<void()> removed;
            {
              std::lock_guard lock(s->mu);
              const auto it = s->callbacks.find(id);
              if (it == s->callbacks.end()) return;
              removed = std::move(it->second);
              s->callbacks.erase(it);
            }
          }
        };
      }
    }
  }
  // Ended (or its deadline passed before the timer said so): the callback
  // runs now, on this thread.
  if (past_deadline) Finish(state_, DeadlineError());
  RunGuarded(callback);
  return [] {};
}

std::pair<Context, std::function<void()>> WithCancel(const Context& parent) {
  return NewChild(parent.state_, std::nullopt,
                  [](std::shared_ptr<Context::State> s) { return Context(std::move(s)); });
}

std::pair<Context, std::function<void()>> WithTimeout(const Context& parent, Duration timeout) {
  return NewChild(parent.state_, After(Clock::now(), timeout),
                  [](std::shared_ptr<Context::State> s) { return Context(std::move(s)); });
}

void GoOrThrow(std::function<void()> work) { Workers::Get().Start(std::move(work)); }

void Go(std::function<void()> work) {
  StartOnWorker([work = std::move(work)] { RunGuarded(work); });
}

struct Event::State {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool set = false;
};

namespace {
std::function<void()>& EventWaitHook() {
  static std::function<void()> hook;
  return hook;
}
void AboutToWait() {
  if (const auto& hook = EventWaitHook()) hook();
}
}  // namespace

void internal::SetEventWaitHook(std::function<void()> hook) { EventWaitHook() = std::move(hook); }

Event::Event() : state_(std::make_shared<State>()) {}

void Event::Set() {
  // A waiter may destroy the Event as soon as it sees it set, while this
  // call still wakes the others: keep the state alive until the end.
  const std::shared_ptr<State> state = state_;
  {
    std::lock_guard lock(state->mu);
    state->set = true;
  }
  state->cv.notify_all();
}

bool Event::IsSet() const {
  std::lock_guard lock(state_->mu);
  return state_->set;
}

bool Event::WaitFor(Duration timeout) const {
  const Clock::time_point end = After(Clock::now(), timeout);
  std::unique_lock lock(state_->mu);
  const auto is_set = [&] { return state_->set; };
  if (!state_->set) AboutToWait();
  if (end == Clock::time_point::max()) {
    state_->cv.wait(lock, is_set);
    return true;
  }
  return state_->cv.wait_until(lock, end, is_set);
}

void Event::Wait() const {
  std::unique_lock lock(state_->mu);
  if (!state_->set) AboutToWait();
  state_->cv.wait(lock, [&] { return state_->set; });
}

}  // namespace base::task
