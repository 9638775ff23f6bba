#include "zemi/outbox.h"

#include <algorithm>
#include <utility>

namespace zemi {
namespace {

constexpr size_t kKeptBuffer = 1 << 20;

}  // namespace

void outbox::enqueue(bool hold, message m) {
  bool post = false;
  {
    std::lock_guard lock(mu_);
    if (m.generation < generation_) return;  // made for a page that is gone
    if (!hold || ready_) {
      queued_.push_back(std::move(m));
      post = !flushing_;
      flushing_ = true;
    } else {
      if (held_.size() >= maxHeld) held_.pop_front();
      held_.push_back(std::move(m));
    }
  }
  if (post && target_.requestFlush) target_.requestFlush();
}

void outbox::enqueue(bool hold, std::string head, std::string value, std::string tail) {
  message m{std::move(head), std::move(value), std::move(tail), generation()};
  enqueue(hold, std::move(m));
}

void outbox::flush() {
  // Nothing older than the current page is ever queued: enqueue refuses
  // late messages and commit drops the rest, both under the lock.
  std::vector<message> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(queued_);
    flushing_ = false;
  }
  if (batch.empty()) return;
  std::shared_ptr<platform::Page> page = target_.page ? target_.page() : nullptr;
  if (!page) return;
  writeScript(batch, buffer_);
  page->Eval(buffer_);
  // One huge batch should not pin its memory for the window's life.
  if (buffer_.capacity() > kKeptBuffer) std::string().swap(buffer_);
}

void outbox::release() {
  std::lock_guard lock(mu_);
  ready_ = true;
  for (message& m : held_) queued_.push_back(std::move(m));
  held_.clear();
}

uint64_t outbox::commit() {
  std::lock_guard lock(mu_);
  ready_ = false;
  ++generation_;
  held_.clear();
  std::erase_if(queued_, [&](const message& m) { return m.generation < generation_; });
  return generation_;
}

uint64_t outbox::generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

bool outbox::ready() const {
  std::lock_guard lock(mu_);
  return ready_;
}

void outbox::writeScript(const std::vector<message>& batch, std::string& out) {
  static constexpr std::string_view open = "__zemi.receive([", close = "])";
  size_t size = 64;
  for (const message& m : batch) size += m.len() + 1;
  out.clear();
  out.reserve(size);
  out += open;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i) out += ',';
    out += batch[i].head;
    out += batch[i].value;
    out += batch[i].tail;
  }
  out += close;
}

}  // namespace zemi
