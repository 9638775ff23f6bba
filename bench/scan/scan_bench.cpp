// Times a scan of a generated tree of 100,000 small media files against
// `find` walking the same tree in the same run, and prints the ratios and
// the peak memory of the process that scanned (this one).
// Usage: bench_scan [tree folder]   (default: a folder in the temporary folder,
// generated once and reused)

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/osinfo/osinfo.h"
#include "bench/peak_memory.h"
#include "desktop/scanner/scanner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fp = base::filepath;
namespace fs = base::fs;
using Clock = std::chrono::steady_clock;

// The product of the three counts is 100,000 files, which main checks against the scan. Generate
// only looks whether its marker exists, so after a change to that product an old tree is still
// reused and the check in main stops the run until the tree or its marker is deleted.
constexpr int kTop = 10;      // 10 folders of
constexpr int kLeaves = 100;  // 100 folders of
constexpr int kFiles = 100;   // 100 files
constexpr int kRepetitions = 7;
// Track f takes entry f % 10, so each folder holds ten files of each extension: f = 23 gives
// "Track 23.png".
constexpr const char* kExts[] = {".mp3", ".flac", ".jpg", ".png", ".mp4",
                                 ".mkv", ".txt",  ".pdf", ".m4a", ".webp"};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_scan: %s\n", what.c_str());
  std::exit(1);
}

// The marker lies beside the tree, so the scan doesn't count it, and it is written last: a run
// broken off halfway leaves none, and the next run removes the partial tree and starts again. A
// folder named on the command line without a marker is likewise removed and rebuilt.
void Generate(const std::string& tree) {
  const std::string ready = tree + ".ready";
  if (fs::Exists(ready) && fs::IsDir(tree)) return;
  std::printf("generating %s ...\n", tree.c_str());
  std::fflush(stdout);
  if (auto st = fs::RemoveAll(tree); !st) Die(st.error().Text());
  for (int a = 0; a < kTop; ++a) {
    for (int b = 0; b < kLeaves; ++b) {
      const std::string dir = fp::Join({tree, fmt::format("Album {}", a), fmt::format("Disc {:02}", b)});
      if (auto st = fs::MkdirAll(dir); !st) Die(st.error().Text());
      for (int f = 0; f < kFiles; ++f) {
        const std::string file =
            fp::Join({dir, fmt::format("Track {:02}{}", f, kExts[f % std::size(kExts)])});
        if (auto st = fs::WriteFile(file, fmt::format("{}-{}-{}", a, b, f)); !st) Die(st.error().Text());
      }
    }
  }
  if (auto st = fs::WriteFile(ready, "100000 files\n"); !st) Die(st.error().Text());
}

// Single quotes keep the shell from expanding anything in the path. A quote inside it closes the
// string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// One contestant's times. Both methods need at least one entry. Median sorts a copy, so ms stays
// in round order, and with seven entries takes index 3, the fourth smallest.
struct Timing {
  std::vector<double> ms;
  double Best() const { return *std::min_element(ms.begin(), ms.end()); }
  double Median() const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// Runs the contestants in turn, one warm-up each and then kRepetitions
// rounds, so that a change in the machine's load touches them alike.
std::vector<Timing> Measure(const std::vector<std::function<void()>>& runs) {
  // Untimed, so that the first timed round already finds the tree in the file system cache.
  for (const auto& run : runs) run();
  std::vector<Timing> timings(runs.size());
  for (int i = 0; i < kRepetitions; ++i) {
    for (size_t r = 0; r < runs.size(); ++r) {
      const auto start = Clock::now();
      runs[r]();
      timings[r].ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  return timings;
}

void RunShell(const std::string& command) {
  if (std::system(command.c_str()) != 0) Die("failed: " + command);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tree =
      argc > 1 ? fp::Clean(argv[1]) : fp::Join({base::osinfo::TempDir(), "tidebox-bench-scan"});
  Generate(tree);

  size_t items = 0;
  const std::string quoted = ShellQuote(tree);
  const std::vector<Timing> t = Measure({
      [&] {
        const auto found = desktop::scanner::ScanFoldersWithContext(
            base::task::Context::Background(), {tree}, 1, "00000000-0000-4000-8000-000000000000", nullptr);
        // Each run overwrites the count, so the check after Measure sees the last round's.
        items = found.size();
      },
      [&] { RunShell("find " + quoted + " -type f >/dev/null"); },
      [&] { RunShell("find " + quoted + " -type f -printf '%s %T@\\n' >/dev/null"); },
  });
  // A scan that missed files would look faster than it is, so no figures are printed for it.
  if (items != static_cast<size_t>(kTop * kLeaves * kFiles)) Die(fmt::format("scan found {} items", items));
  // The indices follow the order of the lambdas passed to Measure.
  const Timing& scan = t[0];
  const Timing& find = t[1];
  const Timing& find_stat = t[2];

  std::printf("tree: %s (%d files in %d folders), %d rounds after one warm-up, warm cache\n", tree.c_str(),
              kTop * kLeaves * kFiles, kTop * kLeaves, kRepetitions);
  std::printf("%-40s best %8.1f ms   median %8.1f ms\n", "scanner (ScanFoldersWithContext)", scan.Best(),
              scan.Median());
  std::printf("%-40s best %8.1f ms   median %8.1f ms\n", "find -type f", find.Best(), find.Median());
  std::printf("%-40s best %8.1f ms   median %8.1f ms\n", "find -type f -printf '%s %T@'", find_stat.Best(),
              find_stat.Median());
  // Above 1 the scanner was slower: 150 ms against 100 ms prints 1.50.
  std::printf("ratio scanner / find -type f:           %.2f (median %.2f)\n", scan.Best() / find.Best(),
              scan.Median() / find.Median());
  std::printf("ratio scanner / find -printf size,time: %.2f (median %.2f)\n", scan.Best() / find_stat.Best(),
              scan.Median() / find_stat.Median());
  // Each find runs in a child process, so its memory is not in this figure. An unreadable peak of
  // -1 prints as -0.0.
  std::printf("scanner peak memory (VmHWM of its process): %.1f MiB\n", bench::PeakRssKiB() / 1024.0);
  return 0;
}
