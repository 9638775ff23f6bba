#pragma once
// The listener list behind every public event of the framework: the
// application's, every window's and page's, and the system services'.
// Adding returns a remover; firing takes a snapshot under the list's lock
// (dropping once-entries in the same step) and calls the callbacks in order
// with the lock released, so a callback may subscribe or unsubscribe itself
// or others. Any thread may add, remove and count; every event fires on the
// UI thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zemi {

// Removes one subscription. Calling it late or twice does nothing more: ids
// are never reused, and it holds the list only weakly, so it outlives the
// list's owner harmlessly.
using Remover = std::function<void()>;

template <typename... Args>
class listeners {
 public:
  using callback = std::function<void(Args...)>;

  listeners() : state_(std::make_shared<state>()) {}
  listeners(const listeners&) = delete;
  listeners& operator=(const listeners&) = delete;

  Remover add(callback fn, bool once = false) {
    uint64_t id = 0;
    {
      std::lock_guard lock(state_->mu);
      id = ++state_->next;
      state_->list.push_back(entry{id, std::move(fn), once});
    }
    return [weak = std::weak_ptr<state>(state_), id] {
      if (std::shared_ptr<state> s = weak.lock()) removeFrom(*s, id);
    };
  }

  void remove(uint64_t id) { removeFrom(*state_, id); }

  size_t len() const {
    std::lock_guard lock(state_->mu);
    return state_->list.size();
  }

  // The callbacks in list order; once-entries leave the list in the same
  // step, so two racing firings never both run one.
  std::vector<callback> snapshot() {
    std::lock_guard lock(state_->mu);
    std::vector<callback> out;
    if (state_->list.empty()) return out;
    out.reserve(state_->list.size());
    std::vector<entry> kept;
    kept.reserve(state_->list.size());
    for (entry& e : state_->list) {
      out.push_back(e.fn);
      if (!e.once) kept.push_back(std::move(e));
    }
    state_->list = std::move(kept);
    return out;
  }

 private:
  struct entry {
    uint64_t id;
    callback fn;
    bool once;
  };
  struct state {
    std::mutex mu;
    uint64_t next = 0;  // the last id handed out
    std::vector<entry> list;
  };

  static void removeFrom(state& s, uint64_t id) {
    std::lock_guard lock(s.mu);
    for (auto it = s.list.begin(); it != s.list.end(); ++it) {
      if (it->id == id) {
        s.list.erase(it);
        return;
      }
    }
  }

  std::shared_ptr<state> state_;
};

inline void fire(listeners<>& list) {
  for (auto& fn : list.snapshot()) fn();
}

// Fires a one-argument list. Event records travel by reference (T is then
// a reference type), so a callback sees what earlier ones changed.
template <typename T, typename V>
void fire1(listeners<T>& list, V&& value) {
  for (auto& fn : list.snapshot()) fn(value);
}

}  // namespace zemi
