#include "base/httpserver/workers.h"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace base::httpserver {

void Workers::Thread::Wake() {
  std::lock_guard lock(wake_mu);
  woken = true;
  wake_cv.notify_one();
}

bool Workers::Thread::WaitWoken(std::chrono::milliseconds limit) {
  std::unique_lock lock(wake_mu);
  const bool got = wake_cv.wait_for(lock, limit, [this] { return woken; });
  woken = false;
  return got;
}

bool Workers::Run(std::function<void()> job) {
  std::unique_lock lock(mu_);
  JoinRetired(lock);
  if (!idle_.empty()) {
    Thread* t = idle_.back();
    idle_.pop_back();
    t->idle = false;
    t->job = std::move(job);
    // Under the lock, so that a thread whose wait runs out meanwhile finds
    // the job and the wake-up both there.
    t->Wake();
    return true;
  }
  Thread& t = threads_.emplace_back();
  t.job = std::move(job);
  try {
    t.thread = std::thread([this, &t] { Loop(t); });
  } catch (const std::system_error&) {
    threads_.pop_back();
    return false;
  }
  return true;
}

void Workers::Loop(Thread& me) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (me.job) {
      std::function<void()> job = std::move(me.job);
      me.job = nullptr;
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes before the next one
      lock.lock();
      continue;
    }
    if (stopping_) break;
    me.idle = true;
    idle_.push_back(&me);
    lock.unlock();
    const bool woken = me.WaitWoken(idle_limit_);
    if (!woken && idle_timeout_hook_) idle_timeout_hook_();
    lock.lock();
    if (woken) continue;
    if (!me.idle) {
      // Handed a job (or the stop) just as the wait ran out: its wake-up
      // was set meanwhile and is spent with it.
      me.WaitWoken(std::chrono::milliseconds(0));
      continue;
    }
    idle_.erase(std::find(idle_.begin(), idle_.end(), &me));
    me.idle = false;
    break;
  }
  retired_.push_back(&me);
}

void Workers::JoinRetired(std::unique_lock<std::mutex>& lock) {
  if (retired_.empty()) return;
  std::list<Thread> done;
  for (auto it = threads_.begin(); it != threads_.end();) {
    const auto next = std::next(it);
    if (std::find(retired_.begin(), retired_.end(), &*it) != retired_.end())
      done.splice(done.end(), threads_, it);
    it = next;
  }
  retired_.clear();
  // A retired thread has nothing left to do but return.
  lock.unlock();
  for (Thread& t : done) t.thread.join();
  lock.lock();
}

void Workers::Stop() {
  std::list<Thread> all;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (Thread* t : idle_) {
      t->idle = false;
      t->Wake();
    }
    idle_.clear();
    all.swap(threads_);
  }
  for (Thread& t : all) t.thread.join();
  std::lock_guard lock(mu_);
  retired_.clear();
  stopping_ = false;
}

}  // namespace base::httpserver
