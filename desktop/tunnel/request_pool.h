#pragma once
// The threads that serve one connection's stream and lyric requests. A relay
// may ask for more than the computer can serve, or stop reading while it goes
// on asking: a few workers take the requests in turn, a queue bounded by its
// count and by the bytes its requests hold keeps the ones that wait, and a
// request beyond both is refused at once, so that the caller answers it with
// its error. Any thread may call every method.

#include <cstddef>
#include <functional>
#include <memory>

namespace desktop::tunnel {

class RequestPool {
 public:
  // Runs `body` on a background thread of its own; throws
  // (std::system_error) when the system has no thread to give.
  using ThreadStarter = std::function<void(std::function<void()> body)>;
  static void StartOnTaskThread(std::function<void()> body);

  // At most `workers` run at once; at most `queued` wait, holding at most
  // `queued_bytes` between them.
  RequestPool(size_t workers, size_t queued, size_t queued_bytes, ThreadStarter start = StartOnTaskThread);
  // Closes the pool.
  ~RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  // Queues `work`, which holds `bytes` while it waits; false when the queue
  // is full (by count or by bytes), the pool is closed, or no worker runs
  // and none can be started. An exception from `work` is logged and goes no
  // further.
  bool Submit(std::function<void()> work, size_t bytes = 0);

  // Drops the work still queued and refuses all later work; workers end
  // after what they are running, without being waited for.
  void Close();

  // Workers waiting for work: a worker is back here only a moment after the
  // work it ran has ended, which tests wait for.
  size_t IdleWorkers() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  ThreadStarter start_;
};

}  // namespace desktop::tunnel
