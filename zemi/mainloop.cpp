/*
 * Carries work from other threads to the UI thread and creates the process's one backend on first
 * use. onMain runs a task inline on the UI thread; elsewhere it posts the task to the process's
 * mainLoop and waits on an event until drain has run it. Once shutdown has closed the queue, post
 * refuses and onMain returns without waiting.
 */
#include "zemi/mainloop.h"

#include "base/log/log.h"
#include "zemi/app.h"
#include "zemi/process.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zemi {

const char kLoopStopped[] = "zemi: the event loop has stopped";

bool mainLoop::post(task t) {
  size_t length = 0;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queue_.push_back(std::move(t));
    length = queue_.size();
  }
  if (length == 1) signal_();
  return true;
}

void mainLoop::drain() {
  for (;;) {
    task next;
    size_t before = 0;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return;
      before = queue_.size();
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    if (before > 1) signal_();
    next();
  }
}

void mainLoop::shutdown() {
  for (;;) {
    drain();
    // Emptiness is checked under the same lock that closes the queue, so a task posted just after
    // drain returned gets another round instead of being lost.
    std::lock_guard lock(mu_);
    if (queue_.empty()) {
      closed_ = true;
      return;
    }
  }
}

bool mainLoop::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

platform::Backend& backend() { return backendOf(proc()); }

platform::Backend& backendOf(process& p) {
  std::call_once(p.backendOnce, [&p] {
    if (p.makeBackend) p.backend = p.makeBackend();
  });
  if (!p.backend) fatal("zemi: no platform backend is built into this program");
  return *p.backend;
}

bool isMainThread() { return backend().IsMainThread(); }

void onMain(const task& t) {
  if (isMainThread()) {
    t();
    return;
  }
  auto done = std::make_shared<base::task::Event>();
  // Capturing `t` by reference works because the caller stays blocked until the event fires;
  // `done` is shared so the event outlives a caller that wakes while Set is still returning.
  const bool posted = proc().loop.post([&t, done] {
    // Fires on every way out of the task, so the caller never waits forever.
    struct fireOnExit {
      base::task::Event& e;
      ~fireOnExit() { e.Set(); }
    } guard{*done};
    t();
  });
  if (posted) done->Wait();
}

void requireStarted(std::string_view operation) {
  if (!isMainThread() || App().initialized()) return;
  fatal(std::string("zemi: ") + std::string(operation) +
        " called before App.Run; call it once the application is ready (App.WhenReady)");
}

void fatal(std::string_view message) {
  base::log::Line(message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zemi
