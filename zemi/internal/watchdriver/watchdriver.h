#pragma once
// The file-watch worker. A system's way of watching (the driver) is used by
// one thread only, the watch's worker: adds and removes from any thread
// become commands that the worker carries out between two waits, and the
// notices the driver reports reach `notify` on that thread, in order.
//
// Thread rule: Add, Remove and Close of Watch from any thread. A driver's
// Add, Remove, Wait and Close are called on the worker only; Wake from any
// thread.

#include "base/result.h"
#include "base/task/task.h"
#include "zemi/internal/platform/platform.h"

#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zemi::watchdriver {

// What one Wait brought: notices to hand on, then, when set, the error
// that ends the watch.
struct waited {
  std::vector<platform::FileWatchNotice> notices;
  base::Status err;
};

class Driver {
 public:
  virtual ~Driver() = default;

  virtual base::Status Add(const platform::FileWatchTarget& target) = 0;
  virtual void Close() = 0;
  virtual void Remove(std::uint64_t id) = 0;
  // Blocks until changes arrive or Wake is called.
  virtual waited Wait() = 0;
  virtual void Wake() = 0;
};

using notifyFunc = std::function<void(const platform::FileWatchNotice&)>;

class Watch : public platform::FileWatch, public std::enable_shared_from_this<Watch> {
 public:
  // Starts the worker, which owns the driver until it ends.
  static std::shared_ptr<Watch> New(std::unique_ptr<Driver> driver, notifyFunc notify);

  base::Status Add(const platform::FileWatchTarget& target) override;
  void Remove(std::uint64_t id) override;
  // Returns once the driver is closed; notify is never called afterwards.
  // Not from notify: the worker would wait for itself.
  void Close() override;

  Watch(std::unique_ptr<Driver> driver, notifyFunc notify);

 private:
  // An add's answer, filled once by the worker.
  struct reply {
    std::optional<base::Status> err;
  };
  struct command {
    platform::FileWatchTarget target;  // for an add
    std::uint64_t remove = 0;          // for a remove
    std::shared_ptr<reply> answer;     // present exactly for an add
  };

  void run();
  bool send(command c);

  std::unique_ptr<Driver> driver_;
  notifyFunc notify_;
  std::mutex mu_;  // guards queue_, closed_ and the replies; never held while calling the driver or notify
  std::condition_variable answered_;
  std::deque<command> queue_;
  bool closed_ = false;
  base::task::Event done_;
};

}  // namespace zemi::watchdriver
