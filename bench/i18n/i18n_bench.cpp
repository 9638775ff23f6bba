// Times Match of three desired locales against the 429 locales of the number
// data, against parse of those 429 names alone in the same run, and prints
// the ratio. Match parses every supported name too, so the ratio shows what
// likely subtags and the distance rules add.
// Usage: bench_i18n

#include "zemi/i18n/data.h"
#include "zemi/i18n/locale.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 200;
constexpr int kRepetitions = 7;

// The fastest of several repetitions of `rounds` calls, in microseconds per call.
double timePerCall(const std::function<void()>& call) {
  double best = 1e300;
  for (int r = 0; r < kRepetitions; r++) {
    auto start = Clock::now();
    for (int i = 0; i < kRounds; i++) call();
    std::chrono::duration<double, std::micro> took = Clock::now() - start;
    best = std::min(best, took.count() / kRounds);
  }
  return best;
}

}  // namespace

int main() {
  const zemi::i18n::tables& t = zemi::i18n::loadTables();
  std::vector<std::string> names(t.names.begin() + 1, t.names.end());
  // Yiddish has no number data of its own: the first choice is scanned whole
  // before the second decides.
  const std::vector<std::string> desired = {"yi", "fr_CA.UTF-8", "en-GB"};

  size_t sink = 0;
  const double parse = timePerCall([&] {
    for (const std::string& n : names) sink += zemi::i18n::parse(n).has_value();
  });
  std::string matched;
  const double match = timePerCall([&] { matched = zemi::i18n::Match(desired, names); });

  fmt::print("parse of {} names: {:.1f} us\n", names.size(), parse);
  fmt::print("match of {} desired against them: {:.1f} us (gives {})\n", desired.size(), match, matched);
  fmt::print("ratio match / parse: {:.2f} (at most 3)\n", match / parse);
  return sink == 0 ? 1 : 0;
}
