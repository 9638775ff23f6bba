// Bound calls through the bridge on one core: each call starts as the text
// the page sends and ends as its reply queued in the window's outbox
// (decoding, trust, lookup, argument decoding, the method, the reply's
// encoding). The same methods are called directly with the same arguments
// in the same run, and the ratio printed. A burst of replies then costs one
// evaluation in the page, which is counted.
// Usage: bench_bridge

#include "base/json/json.h"
#include "testing/fakebackend/fakebackend.h"
#include "zemi/app.h"
#include "zemi/bind.h"
#include "zemi/process.h"
#include "zemi/window.h"
#include "zemi/window_bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fb = testing::fakebackend;
using Clock = std::chrono::steady_clock;
constexpr size_t kBurst = 64;
constexpr size_t kCallsPerRepetition = 1 << 15;
constexpr int kRepetitions = 5;

// Methods with the shapes of the desktop service's page-facing ones: no
// argument and a JSON text back, texts in, a list in, a flag in, and only
// an error back.
struct Library {
  std::string state = R"({"server_url":"https://relay.tidebox.test","token":"","username":"ann","nickname":"Ann",)"
                      R"("device_id":"d-7","shared_folders":["C:\\Users\\ann\\Music","C:\\Users\\ann\\Videos"],)"
                      R"("is_online":true,"status_msg":"online","resource_count":4821,"scanning":false})";
  int64_t added = 0;

  std::string GetState() { return state; }
  std::string GetResources(const std::string& category, const std::string& query, const std::string& folder) {
    return "[{\"name\":\"" + query + "\",\"type\":\"" + category + "\",\"folder\":\"" + folder + "\"}]";
  }
  std::string AddDroppedPaths(const std::vector<std::string>& paths) {
    added += static_cast<int64_t>(paths.size());
    return R"({"added":0,"existed":)" + std::to_string(paths.size()) + R"(,"names":null})";
  }
  std::string SetKeepInBackground(bool on) { return on ? "ok" : "ok"; }
  base::Status ScanAndSync() { return base::Ok(); }
};

}  // namespace

template <>
struct zemi::bindable<Library> {
  static constexpr std::string_view typeName = "Library";
  static std::vector<zemi::methodOf<Library>> methods() {
    return {{"GetState", &Library::GetState},
            {"GetResources", &Library::GetResources},
            {"AddDroppedPaths", &Library::AddDroppedPaths},
            {"SetKeepInBackground", &Library::SetKeepInBackground},
            {"ScanAndSync", &Library::ScanAndSync}};
  }
};

namespace {

// The calls of one burst, as the page writes them (after the secret).
std::vector<std::string> burstTexts() {
  const char* const calls[] = {
      R"("m":"Library.GetState","a":[])",
      R"("m":"Library.GetResources","a":["audio","tide","Music"])",
      R"("m":"Library.AddDroppedPaths","a":[["C:\\Users\\ann\\Music\\a.mp3","C:\\Users\\ann\\Music"]])",
      R"("m":"Library.SetKeepInBackground","a":[true])",
      R"("m":"Library.ScanAndSync","a":[])",
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < kBurst; ++i) {
    out.push_back(fmt::format(R"({{"t":"call","id":{},"k":"k7Q2mX",{}}})", i + 1, calls[i % std::size(calls)]));
  }
  return out;
}

// The best of several repetitions, in calls per second.
double callsPerSecond(const std::function<void()>& burst, const std::function<void()>& between) {
  double best = 0;
  const size_t bursts = kCallsPerRepetition / kBurst;
  for (int r = 0; r < kRepetitions; ++r) {
    Clock::duration took{};
    for (size_t b = 0; b < bursts; ++b) {
      const auto start = Clock::now();
      burst();
      took += Clock::now() - start;
      between();
    }
    best = std::max(best, static_cast<double>(bursts * kBurst) / std::chrono::duration<double>(took).count());
  }
  return best;
}

void runBench(const std::shared_ptr<fb::FakeBackend>& backend, Library& library) {
  zemi::WindowOptions options;
  options.Page.TrustedOrigins = {"https://app.example"};
  const std::shared_ptr<zemi::Window> window = zemi::NewWindow(options);
  auto native = std::dynamic_pointer_cast<fb::FakeWindow>(window->native());
  native->handler->NavigationCommitted("https://app.example/");
  const zemi::pageContext ctx = window->pageContext();
  const std::vector<std::string> texts = burstTexts();

  size_t evals = 0, flushes = 0;
  const auto bound = [&] {
    for (const std::string& text : texts) zemi::handleCall(*window, ctx, text, true);
  };
  const auto deliver = [&] {
    backend->Pump();
    evals += native->page.evals.size();
    ++flushes;
    native->page.evals.clear();
  };
  const std::vector<std::string> paths = {"C:\\Users\\ann\\Music\\a.mp3", "C:\\Users\\ann\\Music"};
  size_t sink = 0;
  const auto direct = [&] {
    for (size_t i = 0; i < kBurst; ++i) {
      switch (i % 5) {
        case 0: sink += library.GetState().size(); break;
        case 1: sink += library.GetResources("audio", "tide", "Music").size(); break;
        case 2: sink += library.AddDroppedPaths(paths).size(); break;
        case 3: sink += library.SetKeepInBackground(true).size(); break;
        default: sink += library.ScanAndSync().ok(); break;
      }
    }
  };

  const double viaBridge = callsPerSecond(bound, deliver);
  const double viaDirect = callsPerSecond(direct, [] {});
  fmt::print("{:>24} {:>16}\n", "", "calls/s");
  fmt::print("{:>24} {:>16.0f}\n", "bridge (text to reply)", viaBridge);
  fmt::print("{:>24} {:>16.0f}\n", "direct", viaDirect);
  fmt::print("{:>24} {:>16.4f}\n", "ratio bridge/direct", viaBridge / viaDirect);
  fmt::print("evaluations per burst of {}: {:.2f} ({} bursts)\n", kBurst,
             static_cast<double>(evals) / static_cast<double>(flushes), flushes);
  fmt::print("(goal: at least 100000 bound calls/s){}\n", sink > 0 ? "" : " ");
  window->Destroy();
}

}  // namespace

int main() {
  std::shared_ptr<fb::FakeBackend> backend = fb::FakeBackend::New();
  const std::shared_ptr<zemi::process> p = zemi::replaceProcess([backend] { return backend; });
  auto library = std::make_shared<Library>();
  zemi::BindAs("", library);
  zemi::App().WhenReady([&] {
    runBench(backend, *library);
    zemi::App().Quit();
  });
  const base::Status ran = zemi::App().Run();
  if (!ran.ok()) {
    std::fprintf(stderr, "bench_bridge: %s\n", ran.error().Text().c_str());
    return 1;
  }
  return 0;
}
