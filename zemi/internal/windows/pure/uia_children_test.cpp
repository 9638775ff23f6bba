/*
 * Checks childChanges on both of its paths. The table's lists are short enough for the pairwise
 * comparison, while the 400-entry lists go through the hash sets; both must report entries in the
 * order of their own list.
 */
#include "zemi/internal/windows/pure/uia_children.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zemi::windows::pure {
namespace {

using childList = std::vector<int>;

TEST(UiaChildChanges, AddedAndRemovedInTheirOwnOrder) {
  struct row {
    const char* what;
    childList before, after, added, removed;
  };
  const row rows[] = {
      {"same", {1, 2, 3}, {1, 2, 3}, {}, {}},
      {"reordered only", {1, 2, 3}, {3, 1, 2}, {}, {}},
      {"both empty", {}, {}, {}, {}},
      {"one added in the middle", {1, 3}, {1, 2, 3}, {2}, {}},
      {"one removed", {1, 2, 3}, {1, 3}, {}, {2}},
      {"all new", {}, {5, 4}, {5, 4}, {}},
      {"all gone", {4, 5}, {}, {}, {4, 5}},
      {"swapped one for two", {1, 2, 3}, {3, 9, 1, 8}, {9, 8}, {2}},
  };
  for (const row& r : rows) {
    childList added{42}, removed{42};  // stale entries are cleared
    childChanges(r.before, r.after, added, removed);
    EXPECT_EQ(added, r.added) << r.what;
    EXPECT_EQ(removed, r.removed) << r.what;
  }
}

TEST(UiaChildChanges, LongListsGiveTheSameAnswer) {
  // 400 times 400 is 160000 pairs, far above the 1024 that are still compared pairwise.
  childList before(400), after(400);
  std::iota(before.begin(), before.end(), 0);
  std::iota(after.begin(), after.end(), 0);
  std::reverse(after.begin(), after.end());
  // After the reversal, position i holds 399 - i, so position 10 held 389.
  after[10] = 1000;   // replaces 389
  after.push_back(1001);
  childList added, removed;
  childChanges(before, after, added, removed);
  EXPECT_EQ(added, (childList{1000, 1001}));
  EXPECT_EQ(removed, (childList{389}));
}

}  // namespace
}  // namespace zemi::windows::pure
