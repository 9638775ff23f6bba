#include "zemi/process.h"

#include "base/ascii/ascii.h"
#include "base/filepath/filepath.h"
#include "base/osinfo/osinfo.h"
#include "zemi/bind.h"
#include "zemi/i18n/catalog.h"
#include "zemi/window.h"

#include <cstdio>
#include <cstdlib>

#ifndef ZEMI_PACKAGE_NAME
#define ZEMI_PACKAGE_NAME ""
#endif
#ifndef ZEMI_PACKAGE_VERSION
#define ZEMI_PACKAGE_VERSION ""
#endif
#ifndef ZEMI_PACKAGE_IDENTIFIER
#define ZEMI_PACKAGE_IDENTIFIER ""
#endif
#ifndef ZEMI_URL_SCHEMES
#define ZEMI_URL_SCHEMES ""
#endif
#ifndef ZEMI_DOCUMENT_EXTENSIONS
#define ZEMI_DOCUMENT_EXTENSIONS ""
#endif

namespace zemi {
namespace {

std::mutex holderMu;  // guards the two values below
std::shared_ptr<process> holder;
backendFactory registered = builtInBackend();

void exitNow(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing else runs: other threads may still hold what destructors free.
  std::_Exit(code);
}

}  // namespace

buildSettings compiledSettings() {
  return buildSettings{productionMarker(),         ZEMI_PACKAGE_NAME, ZEMI_PACKAGE_VERSION,
                       ZEMI_PACKAGE_IDENTIFIER, ZEMI_URL_SCHEMES,  ZEMI_DOCUMENT_EXTENSIONS};
}

process::process(backendFactory factory, buildSettings settings)
    : build(std::move(settings)),
      makeBackend(std::move(factory)),
      loop([this] { backendOf(*this).Signal(); }),
      exitProcess(exitNow) {
  installWindowHooks(hook);
  hook.writeClient = writeClient;
  hook.startLocale = [] { App().startLocale(); };
  hook.updateLocale = [] { App().localeChangedFromSystem(); };
}

std::shared_ptr<process> procShared() {
  std::lock_guard lock(holderMu);
  if (!holder) holder = std::make_shared<process>(registered);
  return holder;
}

process& proc() { return *procShared(); }

std::shared_ptr<process> replaceProcess(backendFactory factory, buildSettings settings) {
  auto fresh = std::make_shared<process>(std::move(factory), std::move(settings));
  std::lock_guard lock(holderMu);
  holder = fresh;
  return fresh;
}

void registerBackend(backendFactory factory) {
  std::lock_guard lock(holderMu);
  registered = std::move(factory);
}

bool devMarkerFrom(const std::optional<std::string>& zemiDev, const std::string& production) {
  return zemiDev == "1" && production != "1";
}

bool removeLoginFlag(std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--zemi-opened-at-login") {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

std::string nameFrom(const std::string& set, const std::optional<platform::PackageInfo>& package,
                     const std::string& executablePath) {
  if (!set.empty()) return set;
  if (package && !package->Name.empty()) return package->Name;
  if (!executablePath.empty()) {
    std::string file = base::filepath::Base(executablePath);
    // Windows names files without regard to case: APP.EXE is app.exe.
    if (base::ascii::HasSuffixFold(file, ".exe")) file.resize(file.size() - 4);
    if (!file.empty()) return file;
  }
  return "Zemi";
}

void loadSteps(process& p) {
  p.devMarker = devMarkerFrom(base::osinfo::Getenv("ZEMI_DEV"), p.build.production);
  base::osinfo::Unsetenv("ZEMI_DEV");
  p.devRelaunchFile = base::osinfo::Getenv("ZEMI_DEV_RELAUNCH").value_or("");
  base::osinfo::Unsetenv("ZEMI_DEV_RELAUNCH");
  p.args = base::osinfo::Args();
  p.openedAtLogin = removeLoginFlag(p.args);
  p.workingDir = base::osinfo::WorkingDir().value_or("");
  p.executablePath = base::osinfo::ExecutablePath().value_or("");
  // Lookups that name no locale ask the application's.
  i18n::SetLocaleFunc([] { return proc().app.currentLocale(); });
  // The backend records the thread that makes it as the UI thread.
  backend();
  // The package names the application (its folders, the About and Hide
  // labels), and only the UI thread may ask the backend for it: asked here,
  // so that no other thread ever has to, and none has to wait for Run.
  p.app.packageInfo();
}

Application& App() {
  const std::shared_ptr<process> p = procShared();
  std::call_once(p->loaded, [&] { loadSteps(*p); });
  return p->app;
}

std::vector<std::string> Args() {
  process& p = proc();
  App();
  return p.args;
}

}  // namespace zemi
