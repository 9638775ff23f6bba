#pragma once
// Everything the framework keeps for the whole process, in one holder: the
// build's settings, the values recorded at load, the backend, the main-loop
// queue, the application, the hooks that later layers fill and the state of
// the small system services. Tests replace the holder with a fresh one.

#include "base/task/task.h"
#include "zemi/app.h"
#include "zemi/hooks.h"
#include "zemi/mainloop.h"
#include "zemi/services.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zemi {

// Texts fixed when the program is built (CMake settings), empty unless the
// build sets them.
struct buildSettings {
  std::string production;                                      // "1" in a shipped build
  std::string packageName, packageVersion, packageIdentifier;  // fallback package information
  std::string urlSchemes;                                      // declared URL schemes, comma-separated
  std::string documentExtensions;  // declared document extensions, comma-separated, lower case
};
buildSettings compiledSettings();
// The production marker of the running program: each program has its own,
// so a shipped program and the tests of the same build differ.
const char* productionMarker();

// The bound services (see bind.h).
struct bindingRegistry;
std::shared_ptr<bindingRegistry> newBindingRegistry();

// The window layer's process-wide state: ids, open windows, the focused one.
struct windowRegistry;
std::shared_ptr<windowRegistry> newWindowRegistry();

// The one data drag out of the process in progress (datadrag.h).
struct dataSource;

// The saved window states (windowstate.h).
struct windowStateMemory;
std::shared_ptr<windowStateMemory> newWindowStates();

using backendFactory = std::function<std::shared_ptr<platform::Backend>()>;

struct process {
  explicit process(backendFactory factory, buildSettings settings = compiledSettings());
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  buildSettings build;

  backendFactory makeBackend;
  std::once_flag backendOnce;
  std::shared_ptr<platform::Backend> backend;

  mainLoop loop;

  // At-load values (see loadSteps).
  std::once_flag loaded;
  bool devMarker = false;
  std::string devRelaunchFile;
  bool openedAtLogin = false;
  std::vector<std::string> args;
  std::string workingDir;
  std::string executablePath;
  std::atomic<bool> loopStopped{false};

  // How long after a committed quit the forced stop ends the process, and
  // how it ends it; tests shorten the one and catch the other.
  std::chrono::nanoseconds forceStopDelay = std::chrono::seconds(3);
  std::function<void(int code)> exitProcess;
  // Starts the task that answers one call of a page; tests wrap it to know
  // when every call has been answered.
  std::function<void(std::function<void()> call)> startCall = base::task::Go;

  bool activeUpdatePending = false;  // UI thread: an active-appearance update is queued

  hooks hook;
  std::once_flag contextMenuOnce;  // guards the installing of hook.contextMenu
  std::shared_ptr<windowRegistry> windows = newWindowRegistry();
  std::shared_ptr<windowStateMemory> windowStates = newWindowStates();
  std::shared_ptr<bindingRegistry> bindings = newBindingRegistry();
  std::shared_ptr<dataSource> activeDrag;  // UI thread
  services svc;
  Application app;
};

// The holder's backend, made on first use.
platform::Backend& backendOf(process& p);

// The current holder. The first call installs one with the backend the
// build registered (registerBackend).
process& proc();
std::shared_ptr<process> procShared();
// Replaces the holder (tests) and returns the new one.
std::shared_ptr<process> replaceProcess(backendFactory factory, buildSettings settings = compiledSettings());
// The build's backend, registered before the entry first touches App.
void registerBackend(backendFactory factory);
// The backend this build is made for (none where no product runs).
backendFactory builtInBackend();

// The at-load steps over the given arguments and environment, run once per
// holder by App(): development marker, relaunch file, login flag, working
// folder and executable path, and the UI thread pinned by creating the
// backend on the calling thread.
void loadSteps(process& p);

// The development marker: ZEMI_DEV exactly "1" outside a production build.
bool devMarkerFrom(const std::optional<std::string>& zemiDev, const std::string& production);
// Removes the first "--zemi-opened-at-login" at position 1 or later; true
// when one was removed.
bool removeLoginFlag(std::vector<std::string>& args);
// The application's name from what it has: the set name, the package's,
// the executable's base name without ".exe" in any case, or "Zemi".
std::string nameFrom(const std::string& set, const std::optional<platform::PackageInfo>& package,
                     const std::string& executablePath);

}  // namespace zemi
