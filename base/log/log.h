#pragma once
// One line per event on standard error, prefixed with the local date and time
// as "YYYY/MM/DD HH:MM:SS ". Never log a token, password or secret; at most
// its length.

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base::log {

// Writes one line (a final line feed is added when missing).
void Line(std::string_view text);

template <typename... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Line(fmt::format(format, std::forward<Args>(args)...));
}

// The prefix for the given moment, for tests and for callers that write
// their own lines.
std::string Prefix();

// The local time of day as "HH:MM:SS" (24-hour, two digits each), the time
// part of the prefix, for status texts that show when something happened.
std::string LocalTimeOfDay();

// Tests can capture lines: while a sink is set, lines (without prefix and
// without the final line feed) go to it instead of standard error.
using Sink = std::function<void(std::string_view)>;
void SetSink(Sink sink);

// Captures every line logged during its life (from any thread).
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> Lines() const;
  // All lines joined with line feeds.
  std::string Text() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace base::log
