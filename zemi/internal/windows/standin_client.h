#pragma once
// Tests of the backend over the stand-in runtime: what the stand-in's own
// tests share (the loader beside the program, a message pump), and what
// these tests add: the first held call of a kind, and a second copy of the
// stand-in that plays an installed runtime.

#include "testing/webview2/test_support.h"

#include <string>

namespace zemi::windows::testing {

using standin::test::pumpQueued;
using standin::test::pumpUntil;

// The loader copy beside the program, as the stand-in's tests reach it.
struct Standin : standin::test::Loader {
  StandinSetInterfaceAbsentFn setInterfaceAbsent = setAbsent;
};
inline Standin& loaderStandin() {
  static auto* s = new Standin;  // loaded once, for the whole run
  return *s;
}

// The folder of this program (build folders are ASCII).
inline std::string programDir() {
  std::wstring path = standin::test::besideThisProgram(L"");
  path.pop_back();
  return std::string(path.begin(), path.end());
}

// The id of the first held call named `call`, -1 when none is held.
inline int held(const std::string& call) {
  const std::string all = loaderStandin().pending();
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\n', at);
    const std::string line = all.substr(at, end - at);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line.compare(tab + 1, call.size() + 1, call + "\t") == 0) {
      return std::stoi(line.substr(0, tab));
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return -1;
}

// A copy of the stand-in loaded from another path: a module of its own,
// with a journal of its own.
struct standinCopy {
  explicit standinCopy(const std::string& path) : module(LoadLibraryA(path.c_str())) {
    if (!module) ADD_FAILURE() << "cannot load " << path;
  }
  template <class Fn>
  Fn proc(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(module ? GetProcAddress(module, name) : nullptr));
  }
  std::string text(const char* name) const {
    auto fn = proc<StandinTextFn>(name);
    return fn ? standin::test::Loader::read(fn) : "(missing)";
  }
  std::string journal() const { return text("StandinJournal"); }
  std::string faults() const { return text("StandinFaults"); }
  int liveObjects() const {
    auto fn = proc<StandinLiveObjectsFn>("StandinLiveObjects");
    return fn ? fn() : -1;
  }

  HMODULE module;
};

}  // namespace zemi::windows::testing
