#pragma once
// The threads that run the server's blocking work: handlers and the file
// reads of a response. A file on a hung share or a named pipe may block for
// as long as it likes, so every job gets a thread at once, an idle one or a
// new one, and never waits for another job; the server has at most one job
// per connection, so the threads are bounded by the busy connections. Idle
// threads end after a while. Any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace base::httpserver {

class Workers {
 public:
  explicit Workers(std::chrono::milliseconds idle_limit = std::chrono::seconds(30))
      : idle_limit_(idle_limit) {}
  ~Workers() { Stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts `job` on a thread of its own; false, with the job dropped, when
  // no thread could be started.
  bool Run(std::function<void()> job);

  // Lets the running jobs finish, then ends and joins every thread. Run
  // starts threads again afterwards.
  void Stop();

  // Tests: `hook` runs on a thread whose idle wait has just run out, before
  // it looks whether it was handed something meanwhile. Set before Run.
  void SetIdleTimeoutHook(std::function<void()> hook) { idle_timeout_hook_ = std::move(hook); }

 private:
  // One thread and what it is handed. A job goes to one idle thread,
  // which alone is woken: the most recently idle one, whose stack and
  // caches are still warm.
  struct Thread {
    std::thread thread;
    std::function<void()> job;  // under mu_
    bool idle = false;          // under mu_: on idle_
    // The thread's own wake-up, so that waking it contends for nothing
    // else. (The library's semaphore spins and yields before it sleeps,
    // which a loaded machine pays for in every idle thread.)
    std::mutex wake_mu;
    std::condition_variable wake_cv;
    bool woken = false;  // under wake_mu
    void Wake();
    bool WaitWoken(std::chrono::milliseconds limit);
  };

  void Loop(Thread& me);
  void JoinRetired(std::unique_lock<std::mutex>& lock);

  const std::chrono::milliseconds idle_limit_;
  std::function<void()> idle_timeout_hook_;
  std::mutex mu_;
  std::list<Thread> threads_;     // stable addresses
  std::vector<Thread*> idle_;     // waiting for a job, most recent last
  std::vector<Thread*> retired_;  // ended, to be joined
  bool stopping_ = false;
};

}  // namespace base::httpserver
