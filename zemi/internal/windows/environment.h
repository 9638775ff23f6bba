#pragma once
// The one web view environment of the process: finding a runtime (a loader
// beside the program, else an installed or fixed-version runtime), creating
// the environment with the application's browser-data folder, language and
// arguments (once more without both when that fails), and the work that
// waits for it. The Backend keeps the environment and its state; this is
// the machinery underneath.
//
// Thread rule: UI thread only, except the options object, whose methods
// any thread may call.

#include "base/result.h"

#include "zemi/internal/windows/webview2.h"

#include <cstddef>
#include <functional>
#include <string>

namespace zemi::windows {

// The loader's CreateCoreWebView2EnvironmentWithOptions.
using loaderFunc = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder,
                                               ICoreWebView2EnvironmentOptions* options,
                                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// An installed runtime's CreateWebViewEnvironmentWithOptionsInternal.
using runtimeFunc = HRESULT(STDMETHODCALLTYPE*)(BOOL checkRunningInstance, int fixedVersion, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// What one creation attempt ends with: the environment (a reference the
// callee takes over) or the error.
using attemptDone = std::function<void(ICoreWebView2Environment* env, base::Status err)>;
// What creation ends with: the environment (a reference the callee takes
// over), whether the language and arguments were applied, or the error.
using environmentDone = std::function<void(ICoreWebView2Environment* env, bool applied, base::Status err)>;

// Creates the environment for the folder; when that fails with a language
// or arguments, tries once more without both. done runs once, later, unless
// the error is returned at once.
base::Status createEnvironment(const std::string& folder, const std::string& language, const std::string& args,
                               environmentDone done);
// One attempt, through the loader when there is one, else through the
// runtime that webview2::Find names.
base::Status createEnvironmentWith(loaderFunc loader, const std::string& folder, const std::string& language,
                                   const std::string& args, attemptDone done);

// The loader's creation function when WebView2Loader.dll beside the
// program exports it; null otherwise.
loaderFunc loaderProc();

// The folder and the extra browser arguments without a loader:
// WEBVIEW2_USER_DATA_FOLDER (relative to the program's folder) replaces
// the folder; WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS gives the extra ones.
struct loaderSettings {
  std::string folder, extra;
};
loaderSettings loaderVariables(const std::function<std::string(const char*)>& variable, const std::string& exeDir,
                               const std::string& folder);

// The program's folder, "" when unknown. Tests point it elsewhere.
extern std::function<std::string()> executableDir;

// The environment options object with one reference, the caller's:
// answers the language and arguments, every other option at its default.
ICoreWebView2EnvironmentOptions* newEnvOptions(const std::string& language, const std::string& args);
// How many options objects are alive (tests).
std::size_t liveEnvOptions();

// The browser-data folder under `base` (the local application-data folder)
// for the application name: base\<name as a folder>\WebView2.
std::string userDataFolder(const std::string& base, const std::string& name);

}  // namespace zemi::windows
