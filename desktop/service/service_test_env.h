/*
 * Builds the Options a test passes to DesktopService::New, so that commands the service issues
 * land in in-memory recorders instead of reaching the system. A test creates an Env, adjusts its
 * store and the options from MakeOptions, runs the service, then reads the result through State or
 * the recorders. Each recorder guards its lists with its own mutex, because the service may call
 * it from its own tasks while the test reads.
 */
#pragma once
// What the service's tests share: a temporary home with its own
// configuration file and secret store, short durations, and fakes for what
// the service asks of the system (auto-start commands, the file manager, the
// main window).

#include "base/json/json.h"
#include "base/secrets/secrets.h"
#include "desktop/service/desktop_service.h"
#include "testing/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace desktop::service::testenv {

using namespace std::chrono_literals;

// Records the system commands the service runs or starts, and answers them
// with `result`.
struct Commands {
  struct Call {
    std::string command;
    std::vector<std::string> args;
    // The first argument that must travel in quotes, for started commands.
    size_t always_quoted_from = static_cast<size_t>(-1);
  };
  mutable std::mutex mu;
  std::vector<Call> calls;
  // Commands fail unless a test replaces this. Record reads it under mu, so set it before the
  // service starts or while holding mu.
  base::Status result = base::Error("exit status 1");

  // Stores the call before answering, so commands that fail are listed too. Callers without
  // quoting, such as autostart.run, get the default Quoting.
  base::Status Record(const std::string& command, const std::vector<std::string>& args,
                      base::process::Quoting quoting = {}) {
    std::lock_guard lock(mu);
    calls.push_back({command, args, quoting.always_from});
    return result;
  }
  // Returns a copy, so the test can inspect it without the lock while more calls arrive.
  std::vector<Call> Calls() const {
    std::lock_guard lock(mu);
    return calls;
  }
};

struct FakeWindow : MainWindow {
  mutable std::mutex mu;
  int minimized = 0;
  int quits = 0;
  std::vector<std::string> scripts;
  std::vector<std::string> dialogs;
  // The answer to every folder dialog; it stays empty until a test sets it.
  std::string chosen;

  void Minimize() override {
    std::lock_guard lock(mu);
    ++minimized;
  }
  // Keeps the script text without running it, in call order.
  void EvalInPage(const std::string& script) override {
    std::lock_guard lock(mu);
    scripts.push_back(script);
  }
  void QuitApplication() override {
    std::lock_guard lock(mu);
    ++quits;
  }
  std::string ChooseFolder(const std::string& title) override {
    std::lock_guard lock(mu);
    dialogs.push_back(title);
    return chosen;
  }
};

// A home folder, a configuration store over it and options that point the
// service at both.
struct Env {
  testing_support::TempDir home;
  std::unique_ptr<base::secrets::Store> secrets = base::secrets::NewMemoryStore();
  // Must stay below home and secrets: members are initialised in declaration order, and this
  // initialiser uses both.
  config::Store store{home.Join("desktop_config.json"), *secrets,
                      config::Servers{"https://relay.tidebox.test", "", ""}};
  std::shared_ptr<Commands> reg = std::make_shared<Commands>();
  std::shared_ptr<Commands> started = std::make_shared<Commands>();

  // Returns a fresh value, so a test can override single fields before New. Options from the same
  // Env share its store and recorders.
  Options MakeOptions() {
    Options o;
    o.probe_limit = 2s;
    o.scan_limit = 10s;
    o.retry_delay = 100ms;
    o.login_limit = 2s;
    o.delete_limit = 2s;
    o.config = ConfigAccess::Of(store);
    o.sandbox.home = home.Path();
    // The callback captures this pointer rather than the Env, so the recorder lives as long as the
    // callback does.
    std::shared_ptr<Commands> r = reg;
    o.autostart.run = [r](const std::string& c, const std::vector<std::string>& a) {
      return r->Record(c, a);
    };
    o.autostart.appdata = [] { return std::optional<std::string>(); };
    // The path contains a space, so an unquoted command line would split it after "C:\Program".
    o.autostart.executable = [] { return std::string("C:\\Program Files\\Tidebox\\tidebox.exe"); };
    std::shared_ptr<Commands> s = started;
    o.start_command = [s](const std::string& c, const std::vector<std::string>& a, base::process::Quoting q) {
      return s->Record(c, a, q);
    };
    return o;
  }
};

// EXPECT is used because ASSERT needs a void function; text that fails to parse yields a default
// Value.
inline base::json::Value State(const DesktopService& service) {
  base::Result<base::json::Value> v = base::json::Parse(service.GetState());
  EXPECT_TRUE(v.ok());
  return v.ok() ? *v : base::json::Value();
}

// The state's keys in order, each with its JSON type.
inline void ExpectStateShape(const base::json::Value& state) {
  // The order counts: a new state field needs its entry at the same position here.
  static const std::vector<std::pair<const char*, const char*>> keys = {
      {"server_url", "string"},       {"token", "string"},
      {"user_id", "number"},          {"username", "string"},
      {"nickname", "string"},         {"device_id", "string"},
      {"device_name", "string"},      {"shared_folders", "array"},
      {"auto_start", "boolean"},      {"keep_in_background", "boolean"},
      {"onboarding_done", "boolean"}, {"is_online", "boolean"},
      {"status_msg", "string"},       {"tunnel_state", "string"},
      {"last_ping_time", "string"},   {"latency_ms", "number"},
      {"reconnect_count", "number"},  {"resource_count", "number"},
      {"scan_version", "number"},     {"counts", "object"},
      {"last_sync_time", "string"},   {"scanning", "boolean"},
      {"scanned_files", "number"},    {"scanned_dirs", "number"},
      {"total_dirs", "number"},       {"current_scan_folder", "string"},
      {"media_base_url", "string"},   {"os", "string"},
  };
  ASSERT_TRUE(state.is_object());
  // Stops before the loop on a size mismatch, which keeps keys[i] in range.
  ASSERT_EQ(state.size(), keys.size());
  size_t i = 0;
  for (auto it = state.begin(); it != state.end(); ++it, ++i) {
    EXPECT_EQ(it.key(), keys[i].first);
    EXPECT_EQ(std::string(it.value().type_name()), keys[i].second) << it.key();
  }
  // The table only says that counts is an object, so its members are checked here; extra ones
  // pass.
  const base::json::Value& counts = state["counts"];
  for (const char* key : {"all", "audio", "video", "image", "file", "playlists"}) {
    EXPECT_TRUE(counts.contains(key) && counts[key].is_number_integer()) << key;
  }
  EXPECT_EQ(state["os"], "windows");
}

}  // namespace desktop::service::testenv
