// Times Match of three desired locales against the 429 locales of the number
// data, against parse of those 429 names alone in the same run, and prints
// the ratio. Match parses every supported name too, so the ratio shows what
// likely subtags and the distance rules add.
// Then messages from a catalog: a plural message with a number and a folder
// name against joining the same pieces by hand, and a label served from the
// text cache against a look-up and copy in a hash map.
// Usage: bench_i18n

#include "zemi/i18n/catalog.h"
#include "zemi/i18n/data.h"
#include "zemi/i18n/locale.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 200;
constexpr int kRepetitions = 7;

// The fastest of several repetitions of `rounds` calls, in microseconds per call.
double timePerCall(const std::function<void()>& call, int rounds = kRounds) {
  double best = 1e300;
  for (int r = 0; r < kRepetitions; r++) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; i++) call();
    std::chrono::duration<double, std::micro> took = Clock::now() - start;
    best = std::min(best, took.count() / rounds);
  }
  return best;
}

int messages() {
  using namespace zemi::i18n;
  auto fs = std::make_shared<MemoryFileSystem>(std::map<std::string, std::string>{
      {"en.json", R"({"files": "{n, plural, one {# file} other {# files}} in {folder}", "menuCut": "Cut"})"}});
  auto made = newCatalog(fs, "en");
  if (!made) {
    fmt::print("catalog: {}\n", made.error());
    return 1;
  }
  const Catalog& catalog = **made;
  const Arguments args = {{"n", 1234}, {"folder", "Music"}};
  constexpr int kMessageRounds = 20000;

  std::string text;
  size_t sink = 0;
  const double format = timePerCall([&] { text = catalog.Format("en", "files", args); }, kMessageRounds);
  const std::string shown = text;
  const std::string number = "1,234", middle = " files in ", folder = "Music";
  const double concat = timePerCall(
      [&] {
        std::string joined;
        joined.reserve(number.size() + middle.size() + folder.size());
        joined += number;
        joined += middle;
        joined += folder;
        sink += joined.size();
        text = std::move(joined);
      },
      kMessageRounds);

  const double label = timePerCall([&] { text = catalog.Format("en", "menuCut"); }, kMessageRounds);
  const std::string labelShown = text;
  std::unordered_map<std::string, std::string> labels = {{"menuCut", "Cut"}, {"menuCopy", "Copy"}};
  const std::string key = "menuCut";
  const double lookup = timePerCall([&] { text = labels.find(key)->second; }, kMessageRounds);

  fmt::print("format of {:?}: {:.0f} messages/s; concatenation: {:.0f} messages/s\n", shown, 1e6 / format,
             1e6 / concat);
  fmt::print("ratio format / concat: {:.3f} (at least 1/25 = 0.040)\n", concat / format);
  fmt::print("cached label {:?}: {:.0f} labels/s; hash-map look-up and copy: {:.0f} labels/s\n", labelShown,
             1e6 / label, 1e6 / lookup);
  fmt::print("ratio cached label / look-up: {:.3f} (at least 1/3 = 0.333)\n", lookup / label);
  return sink == 0 ? 1 : 0;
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
  if (sink == 0) return 1;
  return messages();
}
