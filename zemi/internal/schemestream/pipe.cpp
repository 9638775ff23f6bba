/*
 * Moves bytes from Write to Read through one string guarded by a mutex. Both sides loop: test the
 * state, wait for a change, test again; each change to the buffer or to the closed, failed and
 * released states is broadcast under the lock. In both, a release outranks a failure, and a
 * failure outranks a close.
 */
#include "zemi/internal/schemestream/pipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zemi::schemestream {

namespace {

base::Error goneError() { return base::Error(std::string(kGoneText), base::ErrorKind::Closed); }
base::Error closedError() { return base::Error(std::string(kClosedText), base::ErrorKind::Closed); }
base::Error noDataError() { return base::Error(std::string(kNoDataText), base::ErrorKind::Timeout); }

}  // namespace

bool IsNoData(const base::Error& e) {
  return e.Kind() == base::ErrorKind::Timeout && e.Text() == kNoDataText;
}

Pipe::Pipe(std::size_t limit, std::function<void()> onFull) : limit_(limit), onFull_(std::move(onFull)) {}

void Pipe::broadcast() {
  ++changed_;
  cv_.notify_all();
}

bool Pipe::wait(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline) {
  // Noted before the hook unlocks: a change made meanwhile then makes the predicate true at once,
  // instead of its wake-up being lost.
  const std::uint64_t seen = changed_;
  if (waitHook_) {
    lock.unlock();
    waitHook_();
    lock.lock();
  }
  const auto moved = [&] { return changed_ != seen; };
  if (!deadline) {
    cv_.wait(lock, moved);
    return true;
  }
  return cv_.wait_until(lock, *deadline, moved);
}

base::Result<void> Pipe::Write(std::string_view bytes) {
  std::unique_lock lock(mu_);
  while (true) {
    if (released_) return goneError();
    if (err_) return *err_;
    if (closed_) return closedError();
    // Room is judged before the append, and a waiting read raises the bar: with a limit of 4 and a
    // read of 10, writes are taken until 10 bytes are buffered. With the limit alone, writer and
    // reader would wait for each other.
    if (buf_.size() < std::max(limit_, want_)) {
      buf_.append(bytes);
      broadcast();
      return {};
    }
    if (full_ || !onFull_) {
      wait(lock, std::nullopt);
      continue;
    }
    // Set before unlocking, so the callback runs once. The loop then tests everything again, as
    // the pipe may have changed meanwhile.
    full_ = true;
    lock.unlock();
    onFull_();
    lock.lock();
  }
}

ReadResult Pipe::Read(char* buffer, std::size_t size, std::chrono::nanoseconds timeLimit) {
  std::optional<Clock::time_point> deadline;
  if (timeLimit.count() > 0) deadline = Clock::now() + timeLimit;

  std::unique_lock lock(mu_);
  while (buf_.size() < size && !closed_ && !err_ && !released_) {
    want_ = size;
    broadcast();  // a writer waiting for room may now fill this read
    if (!wait(lock, deadline)) break;
  }
  want_ = 0;
  const std::size_t n = std::min(size, buf_.size());
  if (n > 0) {
    std::memcpy(buffer, buf_.data(), n);
    if (n == buf_.size()) {
      std::string().swap(buf_);
    } else {
      buf_.erase(0, n);
    }
    broadcast();
  }

  ReadResult r;
  r.Count = n;
  // A filled read reports neither end nor error, even on a closed pipe; a later short read does.
  if (n == size) return r;
  if (released_) {
    r.Err = goneError();
  } else if (err_) {
    r.Err = *err_;
  } else if (closed_) {
    r.End = true;
  } else if (n == 0) {
    r.Err = noDataError();
  }
  return r;
}

void Pipe::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  broadcast();
}

void Pipe::Fail(base::Error error) {
  std::lock_guard lock(mu_);
  if (!err_) err_ = std::move(error);
  broadcast();
}

void Pipe::Release() {
  std::lock_guard lock(mu_);
  released_ = true;
  std::string().swap(buf_);
  broadcast();
}

std::string Pipe::Take() {
  std::lock_guard lock(mu_);
  std::string taken = std::exchange(buf_, std::string());
  broadcast();
  return taken;
}

}  // namespace zemi::schemestream
