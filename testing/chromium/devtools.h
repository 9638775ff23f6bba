#pragma once
// A Chromium started for one test and spoken to over its DevTools protocol:
// the browser runs with a fresh profile folder of its own, one WebSocket
// joins us to it, and a reader task hands every answer and event to the
// test's UI thread through `post`. Sessions are flattened: the commands and
// events of each page carry its session id over the one connection.
//
// The browser is ended by its process id, with everything it started, when
// the last owner lets go of it, and its profile folder is removed.
//
// Thread rule: Launch, Send, Call, Route and Unroute run on the UI thread,
// the thread whose loop `post` feeds; answers and events arrive there too.

#include "base/json/json.h"
#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing::chromium {

using Json = base::json::Value;
// Runs work later on the UI thread (any thread may call it).
using Post = std::function<void(std::function<void()>)>;

struct LaunchOptions {
  std::string program;  // absolute path of the browser
  bool headless = true;
  bool autoplay = false;    // media may start without a gesture of the user
  bool throttling = true;   // timers of pages in the background are slowed
  std::chrono::milliseconds start_timeout{30000};  // until DevTools listens
  std::chrono::milliseconds call_timeout{30000};   // of a Call
};

class Browser {
 public:
  static base::Result<std::shared_ptr<Browser>> Launch(const LaunchOptions& options, Post post);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  std::int64_t ProcessID() const { return pid_; }
  // The browser's profile folder, removed with the browser.
  const std::string& ProfileDir() const { return profile_; }

  // Sends a command of `session` ("" for the browser itself); `done`, which
  // may be empty, gets its result or its error on the UI thread.
  void Send(const std::string& session, const std::string& method, Json params,
            std::function<void(base::Result<Json>)> done);
  // Sends a command and waits for its result; for setting pages up.
  base::Result<Json> Call(const std::string& session, const std::string& method, Json params);

  // Events of a session go to `sink`; `gone` runs once should the browser
  // go away while the session is routed.
  using Sink = std::function<void(const std::string& method, const Json& params)>;
  void Route(const std::string& session, Sink sink, std::function<void()> gone);
  void Unroute(const std::string& session);

  struct State;

 private:
  Browser(std::shared_ptr<State> state, std::int64_t pid, std::string profile, LaunchOptions options)
      : state_(std::move(state)), pid_(pid), profile_(std::move(profile)), options_(std::move(options)) {}

  std::shared_ptr<State> state_;
  std::int64_t pid_;
  std::string profile_;
  LaunchOptions options_;
};

// The browser's switches for `options`, before the profile and address
// switches.
std::vector<std::string> BrowserSwitches(const LaunchOptions& options);

}  // namespace testing::chromium
