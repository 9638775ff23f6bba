// The process-wide configuration: the file found beside the program or in
// the user's home folder, the system's secret store, and the relay servers
// fixed when the program is built.

#include "desktop/config/config.h"

#include "base/filepath/filepath.h"
#include "base/osinfo/osinfo.h"

#ifndef TIDEBOX_DEFAULT_SERVER_URL
#error "the build sets TIDEBOX_DEFAULT_SERVER_URL, TIDEBOX_RETIRED_SERVER and TIDEBOX_RETIRED_HTTP_HOST"
#endif

namespace desktop::config {
namespace {

std::optional<std::string> Optional(base::Result<std::string> result) {
  if (!result) return std::nullopt;
  return std::move(result).value();
}

Store& ProcessStore() {
  // Never destroyed: background tasks may still save while the process ends.
  static Store* const store = [] {
    std::optional<std::string> exe_dir;
    if (std::optional<std::string> exe = Optional(base::osinfo::ExecutablePath())) {
      exe_dir = base::filepath::Dir(*exe);
    }
    std::string path =
        ChooseConfigPath(exe_dir, Optional(base::osinfo::WorkingDir()), Optional(base::osinfo::HomeDir()));
    return new Store(std::move(path), base::secrets::System(), BuildServers());
  }();
  return *store;
}

}  // namespace

const Servers& BuildServers() {
  static const Servers servers{TIDEBOX_DEFAULT_SERVER_URL, TIDEBOX_RETIRED_SERVER, TIDEBOX_RETIRED_HTTP_HOST};
  return servers;
}

Config Get() { return ProcessStore().Get(); }

base::Status Save(const Config& config) { return ProcessStore().Save(config); }

base::Status Update(const std::function<void(Config&)>& change) { return ProcessStore().Update(change); }

std::string NormalizeServerURL(std::string_view address) {
  return NormalizeServerURL(address, BuildServers().default_url);
}

}  // namespace desktop::config
