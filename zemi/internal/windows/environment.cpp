#include "zemi/internal/windows/environment.h"

#include "zemi/internal/windows/backend.h"

namespace zemi::windows {
namespace {
base::Error notBuilt() { return base::Error("zemi: the web view environment is not built yet"); }
}  // namespace

std::function<std::string()> executableDir = [] { return std::string(); };

base::Status createEnvironment(const std::string&, const std::string&, const std::string&, environmentDone) {
  return notBuilt();
}
base::Status createEnvironmentWith(loaderFunc, const std::string&, const std::string&, const std::string&,
                                   attemptDone) {
  return notBuilt();
}
loaderFunc loaderProc() { return nullptr; }
loaderSettings loaderVariables(const std::function<std::string(const char*)>&, const std::string&,
                               const std::string& folder) {
  return {folder, ""};
}
ICoreWebView2EnvironmentOptions* newEnvOptions(const std::string&, const std::string&) { return nullptr; }
std::size_t liveEnvOptions() { return 0; }
std::string userDataFolder(const std::string& base, const std::string& name) { return base + "\\" + name; }

base::Status Backend::startEnvironment(const platform::WindowOptions*) { return notBuilt(); }
void Backend::whenEnvironment(std::function<void()> fn) {
  if (env || envErr) {
    fn();
  } else {
    envWaiters.push_back(std::move(fn));
  }
}

}  // namespace zemi::windows
