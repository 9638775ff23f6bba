#pragma once
// Tests: the stand-in web view runtime beside the test program, reached as
// the backend reaches a loader, with its control functions looked up by
// name; and a message pump that waits for an event, never for a time.

#include "testing/webview2/control.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

namespace zemi::windows::testing {

// The folder of this program, where the build puts the stand-in.
inline std::string programDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  folder.resize(folder.find_last_of(L'\\'));
  std::string out;
  for (wchar_t c : folder) out += static_cast<char>(c);  // build folders are ASCII
  return out;
}

// One loaded copy of the stand-in (the loader beside the program, or a
// copy that plays an installed runtime).
struct Standin {
  explicit Standin(const std::string& path) : module(LoadLibraryA(path.c_str())) {
    if (!module) ADD_FAILURE() << "cannot load " << path;
  }

  template <class Fn>
  Fn proc(const char* name) const {
    FARPROC found = module ? GetProcAddress(module, name) : nullptr;
    if (!found) ADD_FAILURE() << "the stand-in exports no " << name;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(found));
  }
  static std::string text(StandinTextFn fn) {
    if (!fn) return "";
    std::string t(fn(nullptr, 0) + 1, '\0');
    t.resize(fn(t.data(), t.size()));
    return t;
  }

  std::string journal() const { return text(journalText); }
  std::string faults() const { return text(faultText); }
  std::string pending() const { return text(pendingText); }
  // The id of the first held call named `call`, -1 when none is held.
  int held(const std::string& call) const {
    std::string all = pending();
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\n', at);
      std::string line = all.substr(at, end - at);
      size_t tab = line.find('\t');
      if (tab != std::string::npos && line.compare(tab + 1, call.size() + 1, call + "\t") == 0) {
        return std::stoi(line.substr(0, tab));
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return -1;
  }
  std::string read(int view, const char* name) const {
    if (!readFn) return "";
    std::string t(readFn(view, name, nullptr, 0) + 1, '\0');
    t.resize(readFn(view, name, t.data(), t.size()));
    return t;
  }

  HMODULE module;
  StandinResetFn reset = proc<StandinResetFn>("StandinReset");
  StandinSetRuntimeMissingFn setRuntimeMissing = proc<StandinSetRuntimeMissingFn>("StandinSetRuntimeMissing");
  StandinFailCreationFn failCreation = proc<StandinFailCreationFn>("StandinFailCreation");
  StandinSetEnvironmentLevelFn setEnvironmentLevel =
      proc<StandinSetEnvironmentLevelFn>("StandinSetEnvironmentLevel");
  StandinTextFn journalText = proc<StandinTextFn>("StandinJournal");
  StandinTextFn faultText = proc<StandinTextFn>("StandinFaults");
  StandinTextFn pendingText = proc<StandinTextFn>("StandinPending");
  StandinLiveObjectsFn liveObjects = proc<StandinLiveObjectsFn>("StandinLiveObjects");
  StandinHoldFn hold = proc<StandinHoldFn>("StandinHold");
  StandinAnswerFn answer = proc<StandinAnswerFn>("StandinAnswer");
  StandinViewsFn views = proc<StandinViewsFn>("StandinViews");
  StandinReadFn readFn = proc<StandinReadFn>("StandinRead");
  StandinFailCallFn failCall = proc<StandinFailCallFn>("StandinFailCall");
  StandinSetCookiesFn setCookies = proc<StandinSetCookiesFn>("StandinSetCookies");
  StandinSetInterfaceAbsentFn setInterfaceAbsent = proc<StandinSetInterfaceAbsentFn>("StandinSetInterfaceAbsent");
  StandinSetReplyFn setReply = proc<StandinSetReplyFn>("StandinSetReply");
};

// The loader copy beside the program, loaded once.
inline Standin& loaderStandin() {
  static auto* s = new Standin(programDir() + "\\WebView2Loader.dll");
  return *s;
}

// Runs the thread's messages until `done`; false after ten seconds, which
// only a fault takes.
inline bool pumpUntil(const std::function<bool()>& done) {
  DWORD deadline = GetTickCount() + 10000;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    DWORD now = GetTickCount();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
  }
}

// Dispatches what is queued now.
inline void pumpQueued() {
  pumpUntil([] { return true; });
}

}  // namespace zemi::windows::testing
