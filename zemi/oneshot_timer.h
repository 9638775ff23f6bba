#pragma once
// A one-shot timer that can be re-armed: it fires once, the given delay
// after the last arm, unless it is stopped first. A window uses one to
// capture its saved state once a burst of moves and resizes has settled.
// The expiry runs on a thread of the timer's own, so it must only hand work
// on (post it to the main loop) and never wait for the UI thread.
//
// Thread rule: arm and stop from one thread at a time (the UI thread for a
// window); the expiry runs on the timer's thread. Once stop has returned
// the expiry runs no more, and none is still running.

#include <chrono>
#include <functional>
#include <memory>

namespace zemi {

class oneShotTimer {
 public:
  virtual ~oneShotTimer() = default;
  // Starts the count again from now; an earlier pending expiry is dropped.
  virtual void arm(std::chrono::milliseconds delay) = 0;
  virtual void stop() = 0;
};

// Makes a timer whose expiry calls `expired`. Tests install their own to
// fire timers when they choose.
using timerFactory = std::function<std::shared_ptr<oneShotTimer>(std::function<void()> expired)>;

// The real timer: one thread per timer, started at the first arm and ended
// by stop or destruction.
std::shared_ptr<oneShotTimer> newThreadTimer(std::function<void()> expired);

}  // namespace zemi
