// Delivers bursts of N replies to a page of the fake backend two ways in
// the same run: through the outbox (N queued, one posted flush, one
// evaluation of "__zemi.receive([...])") and directly (one posted task and
// one evaluation per message), and prints messages per second of each and
// their ratio for N = 1, 8, 64 and 1,024.
// Usage: bench_outbox

#include "testing/fakebackend/fakebackend.h"
#include "zemi/outbox.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fb = testing::fakebackend;
using Clock = std::chrono::steady_clock;
constexpr size_t kMessagesPerRepetition = 1 << 16;
constexpr int kRepetitions = 5;

zemi::message reply(size_t id) {
  return zemi::message{"{\"t\":\"reply\",\"id\":" + std::to_string(id) + ",\"k\":\"k7Q2\",\"ok\":true,\"v\":",
                       "{\"name\":\"Tidebox Sessions - Track 07.flac\",\"size\":48213376,\"shared\":true}", "}", 0};
}

// The best of several repetitions, in messages per second. Each burst
// starts from `n` encoded messages, as the bridge hands them over; only
// their delivery is timed.
double messagesPerSecond(size_t n, const std::function<void(std::vector<zemi::message>&)>& deliver) {
  double best = 0;
  const size_t bursts = std::max<size_t>(1, kMessagesPerRepetition / n);
  for (int r = 0; r < kRepetitions; r++) {
    Clock::duration took{};
    for (size_t b = 0; b < bursts; b++) {
      std::vector<zemi::message> burst;
      for (size_t i = 0; i < n; i++) burst.push_back(reply(i));
      const auto start = Clock::now();
      deliver(burst);
      took += Clock::now() - start;
    }
    best = std::max(best, static_cast<double>(bursts * n) / std::chrono::duration<double>(took).count());
  }
  return best;
}

}  // namespace

int main() {
  std::shared_ptr<fb::FakeBackend> backend = fb::FakeBackend::New();
  auto window = std::static_pointer_cast<fb::FakeWindow>(*backend->NewWindow(nullptr, nullptr));
  std::shared_ptr<zemi::platform::Page> page = window;
  zemi::outbox box(zemi::outbox::target{
      [&] { return page; },
      [&] { backend->Post([&] { box.flush(); }); },
  });
  auto throughOutbox = [&](std::vector<zemi::message>& burst) {
    for (zemi::message& m : burst) box.enqueue(false, std::move(m));
    backend->Pump();
    window->page.evals.clear();
  };
  auto direct = [&](std::vector<zemi::message>& burst) {
    for (zemi::message& m : burst) {
      backend->Post([&page, m = std::move(m)] { page->Eval("__zemi.receive([" + m.head + m.value + m.tail + "])"); });
    }
    backend->Pump();
    window->page.evals.clear();
  };

  fmt::print("{:>6} {:>16} {:>16} {:>8}\n", "N", "outbox msg/s", "direct msg/s", "ratio");
  for (size_t n : {1, 8, 64, 1024}) {
    const double viaOutbox = messagesPerSecond(n, throughOutbox);
    const double viaDirect = messagesPerSecond(n, direct);
    fmt::print("{:>6} {:>16.0f} {:>16.0f} {:>8.2f}\n", n, viaOutbox, viaDirect, viaOutbox / viaDirect);
  }
  fmt::print("(the outbox should be at least 3 times faster at N = 64)\n");
  return 0;
}
