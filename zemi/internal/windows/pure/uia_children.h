#pragma once
// How a parent's children changed between two snapshots, for the
// structure events of UI Automation: which left and which arrived. Order
// alone is no change, since a reader loses nothing when siblings swap.

#include <algorithm>
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace zemi::windows::pure {

// Fills `removed` with the entries of `before` missing from `after` (in
// the order of `before`) and `added` with those of `after` missing from
// `before` (in the order of `after`); both stay empty when the lists hold
// the same entries. The two lists are cleared first and keep their storage.
template <typename T>
void childChanges(const std::vector<T>& before, const std::vector<T>& after, std::vector<T>& added,
                  std::vector<T>& removed) {
  added.clear();
  removed.clear();
  if (before == after) return;
  // Short lists, the usual case, are compared pairwise without allocating.
  constexpr std::size_t pairwise = 1024;
  if (before.size() * after.size() <= pairwise) {
    auto in = [](const std::vector<T>& list, const T& x) { return std::find(list.begin(), list.end(), x) != list.end(); };
    for (const T& x : before) {
      if (!in(after, x)) removed.push_back(x);
    }
    for (const T& x : after) {
      if (!in(before, x)) added.push_back(x);
    }
    return;
  }
  const std::unordered_set<T> was(before.begin(), before.end()), is(after.begin(), after.end());
  for (const T& x : before) {
    if (!is.count(x)) removed.push_back(x);
  }
  for (const T& x : after) {
    if (!was.count(x)) added.push_back(x);
  }
}

}  // namespace zemi::windows::pure
