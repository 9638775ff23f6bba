#pragma once
// A memo of a function of a text: the first kLimit distinct inputs and their
// results, for the locale look-ups that every message repeats. Entries are
// only ever added, each published whole through its slot of an open
// addressed table twice that size, so readers take no lock and copy nothing
// but the result; writers take turns.

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zemi::i18n {

template <typename T, int kLimit = 256>
class textMemo {
 public:
  textMemo() = default;
  textMemo(const textMemo&) = delete;
  textMemo& operator=(const textMemo&) = delete;
  ~textMemo() {
    for (auto& slot : slots_) delete slot.load(std::memory_order_relaxed);
  }

  std::optional<T> Find(std::string_view input) const {
    for (size_t i = home(input);; i = (i + 1) % kSlots) {
      const entry* e = slots_[i].load(std::memory_order_acquire);
      if (!e) return std::nullopt;
      if (e->input == input) return e->result;
    }
  }

  void Store(std::string_view input, const T& result) {
    std::lock_guard lock(mu_);
    if (stored_ >= kLimit) return;
    size_t i = home(input);
    for (; const entry* e = slots_[i].load(std::memory_order_relaxed); i = (i + 1) % kSlots) {
      if (e->input == input) return;
    }
    slots_[i].store(new entry{std::string(input), result}, std::memory_order_release);
    stored_++;
  }

  // The memo's result for the input, or `compute`'s, remembered.
  template <typename F>
  T Get(std::string_view input, F compute) {
    if (auto hit = Find(input)) return *std::move(hit);
    T result = compute(input);
    Store(input, result);
    return result;
  }

 private:
  struct entry {
    std::string input;
    T result;
  };
  static constexpr size_t kSlots = 2 * size_t(kLimit);  // never full: a probe always ends at an empty slot

  static size_t home(std::string_view input) { return std::hash<std::string_view>()(input) % kSlots; }

  std::array<std::atomic<const entry*>, kSlots> slots_{};
  std::mutex mu_;
  int stored_ = 0;  // guarded by mu_
};

}  // namespace zemi::i18n
