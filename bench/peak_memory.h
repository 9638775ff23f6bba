#pragma once
// The peak resident memory of this process, which every benchmark prints
// beside its figures (Linux only, like the benchmarks).

#include <fstream>
#include <string>

namespace bench {

// VmHWM in KiB; -1 when it cannot be read.
inline long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace bench
