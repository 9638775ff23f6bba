// The native side of the streams from bound methods to a window's page.

#include "zemi/channel.h"
#include "zemi/pagemessage.h"
#include "zemi/window.h"

namespace zemi {

void channel::close(reason why) {
  // The page gave up: the method learns it through its context, even when
  // the stream had already ended.
  if (why == pageClosed && cancel) cancel();
  std::function<void()> unwatch;
  {
    std::lock_guard lock(mu);
    if (closed) return;
    closed = true;
    // Under the lock, so that no data message a sender queues can follow
    // the end.
    if (why == nativeEnd) {
      if (const std::shared_ptr<Window> win = w.lock()) {
        win->enqueue(false, message{"{\"t\":\"chan\",\"c\":" + std::to_string(id) + ",\"k\":" + quoteJSON(token) +
                                        ",\"end\":true}",
                                    "", "", generation});
      }
    }
    unwatch = std::move(stop);
  }
  if (unwatch) unwatch();
  cond.notify_all();
  if (const std::shared_ptr<Window> win = w.lock()) win->forgetChannel(*this);
}

void channel::ack(int64_t n) {
  {
    std::lock_guard lock(mu);
    while (!asks.empty() && asks.front().seq <= n) {
      taken = asks.front().sent;
      asks.pop_front();
    }
  }
  cond.notify_all();
}

std::shared_ptr<zemi::channel> Window::newChannel(const zemi::pageContext& call, const base::task::Context& ctx,
                                                  std::function<void()> cancel, int64_t id,
                                                  const std::string& token) {
  auto record = std::make_shared<zemi::channel>();
  record->w = weak_from_this();
  record->id = id;
  record->token = token;
  record->ctx = ctx;
  record->cancel = std::move(cancel);
  record->generation = call.generation;
  const std::string prefix = "{\"t\":\"chan\",\"c\":" + std::to_string(id) + ",\"k\":" + quoteJSON(token);
  record->head = prefix + ",\"p\":";
  record->ackHead = prefix + ",\"a\":1,\"p\":";

  bool closeAtOnce = false;
  {
    std::lock_guard lock(mu_);
    if (call.generation == pageCtx_.generation && !call.ctx.Done()) {
      channels[id] = record;
      const auto early = closedEarly.find(id);
      if (early != closedEarly.end() && early->second == token) {
        closedEarly.erase(early);
        closeAtOnce = true;
      }
    } else {
      // The page has moved on since the call began: nothing will read it.
      record->closed = true;
    }
  }

  std::function<void()> unwatch =
      ctx.OnDone([weak = std::weak_ptr<zemi::channel>(record)] {
        if (const std::shared_ptr<zemi::channel> ch = weak.lock()) ch->close(zemi::channel::contextEnded);
      });
  {
    std::lock_guard lock(record->mu);
    if (!record->closed) {
      record->stop = std::move(unwatch);
      unwatch = nullptr;
    }
  }
  if (unwatch) unwatch();
  if (closeAtOnce) record->close(zemi::channel::pageClosed);
  return record;
}

std::shared_ptr<zemi::channel> Window::channel(int64_t id, const std::string& token) {
  std::lock_guard lock(mu_);
  const auto it = channels.find(id);
  if (it == channels.end() || it->second->token != token) return nullptr;
  return it->second;
}

void Window::pageClosedChannel(int64_t id, const std::string& token) {
  std::shared_ptr<zemi::channel> open;
  {
    std::lock_guard lock(mu_);
    const auto it = channels.find(id);
    if (it != channels.end()) {
      open = it->second;
    } else if (closedEarly.size() < maxClosedEarly) {
      // The call has not registered its stream yet.
      closedEarly[id] = token;
    }
  }
  if (open && open->token == token) open->close(zemi::channel::pageClosed);
}

void Window::forgetChannel(const zemi::channel& record) {
  std::lock_guard lock(mu_);
  const auto it = channels.find(record.id);
  if (it != channels.end() && it->second.get() == &record) channels.erase(it);
}

}  // namespace zemi
