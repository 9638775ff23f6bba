// Updates of an unchanged 10,000-node snapshot while no client listens,
// against copying the snapshot's nodes, in the same run: into a new list (a
// copy as the content makes one) and into a list that already holds them
// (the least a copy can cost). Rounds alternate so all see the same machine.
#include "zemi/internal/windows/uia_tree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace zemi;
using clock_type = std::chrono::steady_clock;

constexpr int kNodes = 10000, kUpdates = 50, kRounds = 15;

// A list of rows: ten children to a parent, labels and bounds as content has.
platform::AccessTree snapshot() {
  platform::AccessTree t;
  for (int i = 0; i < kNodes; ++i) {
    platform::AccessNode n;
    n.ID = 1000 + static_cast<std::uint64_t>(i);
    n.Parent = i == 0 ? -1 : (i - 1) / 10;
    n.Role = i % 10 == 0 ? platform::AccessRole::Group : platform::AccessRole::Button;
    n.Label = "Item number " + std::to_string(i);
    n.Bounds = {static_cast<double>(i % 40) * 20, static_cast<double>(i / 40) * 18, 20, 18};
    n.Actions = 0x01;
    t.Nodes.push_back(std::move(n));
  }
  return t;
}

double updates(windows::uiaTree& tree, const platform::AccessTree& t) {
  const auto start = clock_type::now();
  for (int i = 0; i < kUpdates; ++i) windows::update(tree, t);
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / kUpdates;
}

double copies(std::vector<platform::AccessNode>& into, const platform::AccessTree& t) {
  const auto start = clock_type::now();
  for (int i = 0; i < kUpdates; ++i) into.assign(t.Nodes.begin(), t.Nodes.end());
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / kUpdates;
}

double newCopies(const platform::AccessTree& t) {
  const auto start = clock_type::now();
  std::size_t sizes = 0;
  for (int i = 0; i < kUpdates; ++i) {
    const std::vector<platform::AccessNode> copy = t.Nodes;
    sizes += copy.size();
  }
  const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / kUpdates;
  return sizes == 0 ? 0 : ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  windows::uiaEvents().clientsListening = [] { return false; };
  windows::uiaTree tree;
  tree.root = windows::newElement(&tree, true);
  const platform::AccessTree t = snapshot();
  windows::update(tree, t);
  std::vector<platform::AccessNode> into = t.Nodes;
  std::vector<double> ours, fresh, reused;
  for (int r = 0; r < kRounds; ++r) {
    ours.push_back(updates(tree, t));
    fresh.push_back(newCopies(t));
    reused.push_back(copies(into, t));
  }
  const double a = median(ours), b = median(fresh), c = median(reused);
  std::printf("update, %d unchanged nodes, nobody listening: %.3f ms\n", kNodes, a);
  std::printf("copying the nodes into a new list:          %.3f ms (ratio %.3f)\n", b, a / b);
  std::printf("copying them over a list that holds them:   %.3f ms (ratio %.3f)\n", c, a / c);
  std::printf("medians of %d rounds of %d updates\n", kRounds, kUpdates);
  windows::closeTree(tree);
  return 0;
}
