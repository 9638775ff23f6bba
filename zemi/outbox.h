#pragma once
// A window's messages to its page. Replies, channel data and events queued
// between two turns of the UI thread go out together: one posted flush, one
// script "__zemi.receive([...])" written into a buffer sized once. Events
// wait ("held", at most 1,024, the oldest dropped) until the page reports
// its DOM ready. Every message belongs to the page load it was made for: a
// navigation commit starts a new generation and drops what is held or
// queued for older ones, and a flush drops what arrives late, so nothing
// meant for one page (a dropped file list, a reply) reaches the next.
//
// Thread rule: enqueue, commit, release, generation and ready from any
// thread; flush on the UI thread. The lock is never held while the page is
// evaluated or a flush is requested.

#include "zemi/internal/platform/interfaces.h"
#include "zemi/pagemessage.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zemi {

class outbox {
 public:
  static constexpr size_t maxHeld = 1024;

  struct target {
    // UI thread: the page to evaluate the batch in; none once the native
    // window is gone, and the batch is dropped.
    std::function<std::shared_ptr<platform::Page>()> page;
    // Any thread: post one flush of this outbox to the main loop.
    std::function<void()> requestFlush;
  };

  explicit outbox(target t) : target_(std::move(t)) {}
  outbox(const outbox&) = delete;
  outbox& operator=(const outbox&) = delete;

  // Queues the message, or with `hold` keeps it until the page is ready. A
  // message of an older generation is dropped at once.
  void enqueue(bool hold, message m);
  // The same for the current generation.
  void enqueue(bool hold, std::string head, std::string value, std::string tail);
  // Sends everything queued for the current generation in one evaluation.
  void flush();
  // The page reported its DOM ready: held messages move, in order, behind
  // the queued ones. The caller queues its own ready events, then flushes.
  void release();
  // A navigation committed: the page is not ready, a new generation starts,
  // and held and queued messages of older ones are dropped. Answers the new
  // generation.
  uint64_t commit();

  uint64_t generation() const;
  bool ready() const;

  // Writes "__zemi.receive([" the messages separated by "," "])" into
  // `out`, sized once for the whole batch.
  static void writeScript(const std::vector<message>& batch, std::string& out);

 private:
  target target_;
  mutable std::mutex mu_;  // guards the fields below; never held while calling out
  std::vector<message> queued_;
  std::deque<message> held_;
  bool flushing_ = false;
  bool ready_ = false;
  uint64_t generation_ = 0;

  // UI thread: the last script's buffer, kept for the next flush so that a
  // steady stream of large batches does not allocate each time.
  std::string buffer_;
};

}  // namespace zemi
