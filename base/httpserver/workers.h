#pragma once
// The threads that run the server's blocking work: handlers and the file
// reads of a response. A file on a hung share or a named pipe may block for
// as long as it likes, so every job gets a thread at once, an idle one or a
// new one, and never waits for another job; the server has at most one job
// per connection, so the threads are bounded by the busy connections. Idle
// threads end after a while. Any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace base::httpserver {

class Workers {
 public:
  explicit Workers(std::chrono::milliseconds idle_limit = std::chrono::seconds(30)) : idle_limit_(idle_limit) {}
  ~Workers() { Stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts `job` on a thread of its own; false, with the job dropped, when
  // no thread could be started.
  bool Run(std::function<void()> job);

  // Lets the queued jobs finish, then ends and joins every thread. Run
  // starts threads again afterwards.
  void Stop();

 private:
  void Loop();
  void JoinRetired(std::unique_lock<std::mutex>& lock);

  const std::chrono::milliseconds idle_limit_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;  // threads waiting for a job
  bool stopping_ = false;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> retired_;  // threads that ended, to be joined
};

}  // namespace base::httpserver
