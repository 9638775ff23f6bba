/*
 * Hands commands from any thread to one worker through a locked queue, and hands the driver's
 * notices to the callback. The worker repeats three steps: take the whole queue, carry it out,
 * then block in the driver's Wait, from which Wake frees it when a command or a close arrives. An
 * add blocks its caller until the worker fills the reply or the watch has ended. The end comes
 * from Close or from a Wait error, and both pass through the same shutdown after the loop.
 */
#include "zemi/internal/watchdriver/watchdriver.h"

#include <utility>

namespace zemi::watchdriver {

namespace {
base::Error closedError() { return base::Error("file watch closed"); }
}  // namespace

Watch::Watch(std::unique_ptr<Driver> driver, notifyFunc notify)
    : driver_(std::move(driver)), notify_(std::move(notify)) {}

std::shared_ptr<Watch> Watch::New(std::unique_ptr<Driver> driver, notifyFunc notify) {
  auto w = std::make_shared<Watch>(std::move(driver), std::move(notify));
  // The worker keeps the watch alive until it has closed the driver.
  base::task::Go([w] { w->run(); });
  return w;
}

void Watch::run() {
  for (;;) {
    std::deque<command> taken;
    {
      std::lock_guard lock(mu_);
      taken.swap(queue_);
      // Commands swapped out just above are dropped here; an add among them learns of the end from
      // done_.
      if (closed_) break;
    }
    for (command& c : taken) {
      if (c.answer) {
        base::Status err = driver_->Add(c.target);
        std::lock_guard lock(mu_);
        c.answer->err = std::move(err);
        answered_.notify_all();
      } else {
        driver_->Remove(c.remove);
      }
    }
    // Wait runs after the commands, so one queued meanwhile needs the Wake in send, or it would
    // lie there until the next change.
    waited got = driver_->Wait();
    for (const platform::FileWatchNotice& n : got.notices) notify_(n);
    if (!got.err.ok()) {
      {
        std::lock_guard lock(mu_);
        // Set before the last notice goes out, so an add made after that notice is refused at
        // once.
        closed_ = true;
      }
      platform::FileWatchNotice last;
      last.Target = 0;
      last.Kind = static_cast<platform::FileWatchKind>(0);
      last.Err = got.err.error();
      notify_(last);
      break;
    }
  }
  driver_->Close();
  {
    // An add still queued when the watch closed gets its answer from done_.
    std::lock_guard lock(mu_);
    queue_.clear();
  }
  done_.Set();
  // Taking the lock after done_ is set closes a gap: an Add that found done_ unset under the lock
  // is asleep by now, and so hears this call.
  std::lock_guard lock(mu_);
  answered_.notify_all();
}

bool Watch::send(command c) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queue_.push_back(std::move(c));
  }
  driver_->Wake();
  return true;
}

// Blocks until the worker answers, so a call from inside notify would wait for itself.
base::Status Watch::Add(const platform::FileWatchTarget& target) {
  auto answer = std::make_shared<reply>();
  if (!send(command{target, 0, answer})) return closedError();
  std::unique_lock lock(mu_);
  answered_.wait(lock, [&] { return answer->err.has_value() || done_.IsSet(); });
  if (answer->err) return std::move(*answer->err);
  return closedError();
}

void Watch::Remove(std::uint64_t id) { send(command{{}, id, nullptr}); }

void Watch::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  driver_->Wake();
  done_.Wait();
}

}  // namespace zemi::watchdriver
