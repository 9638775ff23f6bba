#pragma once
// A custom-scheme handler writes its response body at its own pace on its own
// task, while the web view reads it when it wants to, sometimes on the UI
// thread. Pipe is the bounded buffer between them: a writer waits while the
// buffer holds its limit, a reader waits (up to a time limit) for as many
// bytes as it asked for, and either side learns when the other is gone.
//
// The first time a write finds the buffer full the pipe calls its full
// callback once, outside the lock: that is where a response that fitted so
// far turns into a streamed one.
//
// Thread rule: any thread; meant for one writer and one reader at a time.
// Every field is under `mu_`, and waiting always happens with it released.

#include "base/error.h"
#include "base/result.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zemi::schemestream {

// Texts of the pipe's own failures.
inline constexpr std::string_view kGoneText = "zemi: the webview no longer reads the response";
inline constexpr std::string_view kNoDataText = "zemi: no data to read in time";
inline constexpr std::string_view kClosedText = "io: read/write on closed pipe";

// True for the error of a timed read that found nothing at all.
bool IsNoData(const base::Error& e);

struct ReadResult {
  std::size_t Count = 0;           // bytes copied into the buffer
  bool End = false;                // the body is complete and nothing more follows
  std::optional<base::Error> Err;  // why a short read ended, when not End
};

class Pipe {
 public:
  // `limit`: bytes a writer may buffer before it waits. `onFull` (optional)
  // runs once, on the writer's thread, when a write first finds no room.
  explicit Pipe(std::size_t limit, std::function<void()> onFull = nullptr);

  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Appends all of `bytes` (one write may go past the limit), waiting while
  // the buffer is full. Fails once the reader is gone, the pipe failed, or
  // it was closed.
  base::Result<void> Write(std::string_view bytes);

  // Fills `buffer` with `size` bytes, waiting at most `timeLimit` (for ever
  // when it is zero or less). A short read says why in End or Err; a time-out
  // after some bytes is a short read without either.
  ReadResult Read(char* buffer, std::size_t size, std::chrono::nanoseconds timeLimit);

  // The body is complete.
  void Close();
  // Records the first failure; readers get it once the buffer is drained,
  // writers at once.
  void Fail(base::Error error);
  // The reader is gone: buffered bytes are dropped and writers fail.
  void Release();
  // Removes and returns everything buffered.
  std::string Take();

 private:
  friend struct PipePeer;  // the package's own tests look inside

  using Clock = std::chrono::steady_clock;

  // Wakes every waiter: the pipe changed.
  void broadcast();
  // With `lock` held: releases it until the pipe changes or `deadline`
  // passes, then holds it again. True when it changed.
  bool wait(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline);

  std::mutex mu_;
  // The broadcast signal: every change bumps `changed_` and wakes `cv_`, so
  // a waiter that noted the count before unlocking misses no change.
  std::condition_variable cv_;
  std::uint64_t changed_ = 0;
  std::string buf_;
  const std::size_t limit_;
  std::size_t want_ = 0;  // the size of the read a reader waits to fill
  bool closed_ = false;
  std::optional<base::Error> err_;
  bool released_ = false;
  std::function<void()> onFull_;
  bool full_ = false;               // onFull_ has been called
  std::function<void()> waitHook_;  // tests: runs unlocked before each wait
};

}  // namespace zemi::schemestream
