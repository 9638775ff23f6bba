#include "base/httpserver/workers.h"

#include <algorithm>
#include <system_error>

namespace base::httpserver {

bool Workers::Run(std::function<void()> job) {
  std::unique_lock lock(mu_);
  JoinRetired(lock);
  jobs_.push_back(std::move(job));
  if (jobs_.size() <= idle_) {
    wake_.notify_one();
    return true;
  }
  try {
    threads_.emplace_back([this] { Loop(); });
  } catch (const std::system_error&) {
    jobs_.pop_back();
    return false;
  }
  return true;
}

void Workers::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes before the next one
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = wake_.wait_for(lock, idle_limit_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  retired_.push_back(std::this_thread::get_id());
}

void Workers::JoinRetired(std::unique_lock<std::mutex>& lock) {
  if (retired_.empty()) return;
  std::vector<std::thread> done;
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (std::find(retired_.begin(), retired_.end(), it->get_id()) != retired_.end()) {
      done.push_back(std::move(*it));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  retired_.clear();
  // A retired thread has nothing left to do but return.
  lock.unlock();
  for (std::thread& t : done) t.join();
  lock.lock();
}

void Workers::Stop() {
  std::list<std::thread> all;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    wake_.notify_all();
    all.swap(threads_);
  }
  for (std::thread& t : all) t.join();
  std::lock_guard lock(mu_);
  retired_.clear();
  stopping_ = false;
}

}  // namespace base::httpserver
