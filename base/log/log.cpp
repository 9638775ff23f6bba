/*
 * Hands each line to the sink when one is set, and otherwise writes it with a prefix to standard
 * error. The sink is shared by the whole process under one mutex, which stays locked while the
 * sink runs, so a sink must not itself log or call SetSink.
 */
#include "base/log/log.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace base::log {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mu;
  return mu;
}

Sink& CurrentSink() {
  static Sink sink;
  return sink;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  // The Windows function takes its arguments in the opposite order to localtime_r.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

std::string TimeOfDay(const std::tm& local) {
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

std::string Prefix() {
  const std::tm local = LocalNow();
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as "2024/01".
  return fmt::format("{:04}/{:02}/{:02} {} ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     TimeOfDay(local));
}

std::string LocalTimeOfDay() { return TimeOfDay(LocalNow()); }

void Line(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  {
    std::lock_guard lock(SinkMutex());
    if (CurrentSink()) {
      CurrentSink()(text);
      return;
    }
  }
  std::string line = Prefix();
  line.append(text);
  line += '\n';
  // One write per line so lines from several threads do not interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void SetSink(Sink sink) {
  std::lock_guard lock(SinkMutex());
  CurrentSink() = std::move(sink);
}

struct Capture::State {
  mutable std::mutex mu;
  std::vector<std::string> lines;
};

Capture::Capture() : state_(std::make_shared<State>()) {
  // The sink shares ownership of the state and does not refer to the Capture object.
  SetSink([state = state_](std::string_view line) {
    std::lock_guard lock(state->mu);
    state->lines.emplace_back(line);
  });
}

// Clears the sink without restoring an earlier one, so captures must not overlap.
Capture::~Capture() { SetSink(nullptr); }

std::vector<std::string> Capture::Lines() const {
  std::lock_guard lock(state_->mu);
  return state_->lines;
}

std::string Capture::Text() const {
  std::string out;
  for (const std::string& line : Lines()) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace base::log
