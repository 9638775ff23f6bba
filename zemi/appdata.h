#pragma once
// The framework's own small files (the saved locale, the window states, the
// recent documents) and the named folders they live in. A file is replaced
// whole: the new version goes to a hidden sibling with a random name, is
// flushed and renamed over the target, so a reader sees the old file or the
// new one, never a part. On Windows another program (a virus scanner, an
// indexer, a second copy of ours) may hold the file for a moment: reads and
// renames are tried again while it does.
//
// Thread rule: every function here may be called from any thread; none
// touches the UI.

#include "base/fs/fs.h"
#include "base/result.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zemi {

// A folder name of Application::Path ("userData", "logs", ...).
using PathName = std::string;

// The waits and the random names of the file helpers; tests count the
// waits instead of sleeping them and force names that collide.
struct appFileOptions {
  std::function<void(std::chrono::milliseconds)> sleep = defaultSleep;
  // Eight characters of the base32 alphabet (A-Z, 2-7) from the system's
  // cryptographic source.
  std::function<base::Result<std::string>()> randomName = randomBase32;

  static void defaultSleep(std::chrono::milliseconds wait);
  static base::Result<std::string> randomBase32();
};

// The default folder of `name` for the application called `appName`, the
// folder not yet made; "zemi: unknown path %q" for a name that is none (the
// case of the letters counts).
base::Result<std::string> defaultPath(const PathName& name, const std::string& appName);

// Whether `name` is one of the folders that Path makes when it returns it.
bool createdPath(const PathName& name);

// The folder of the program's resources for an executable at `executable`:
// "Resources" beside a "MacOS" folder inside "Contents"; for a development
// run (a folder name among the executable's folder and its two parents
// begins with `devPrefix`, when one is given) "resources" in the working
// folder; otherwise the executable's folder. Fails with the working folder's
// error when that is unknown.
base::Result<std::string> resourcesDir(const std::string& executable, const base::Result<std::string>& workingDir,
                                       std::string_view devPrefix);

// True for the errors of a file that another program holds open for the
// moment: a sharing violation or a refused access on Windows. Other systems
// have no such lock.
bool inUse(const base::Error& error);

// Runs `operation` up to ten times while it fails with a file in use,
// waiting attempt × 100 ms between tries (4.5 s at most in all); any other
// result, or the tenth, is returned as it is.
template <typename F>
std::invoke_result_t<F&> retryInUse(F&& operation, const appFileOptions& options = {}) {
  constexpr int kAttempts = 10;
  for (int attempt = 1;; ++attempt) {
    auto result = operation();
    if (result.ok() || attempt == kAttempts || !inUse(result.error())) return result;
    options.sleep(std::chrono::milliseconds(100 * attempt));
  }
}

// The whole file. A missing file is read again only while a hidden sibling
// shows that a replacement is under way (five reads at most, waiting
// attempt × 10 ms); the file is opened so that others may read, write,
// rename and delete it meanwhile.
base::Result<std::string> readAppFile(const std::string& path, const appFileOptions& options = {});

// Writes the file through `write`, which gets the open temporary sibling and
// writes the whole content; the sibling is flushed to disk, closed and
// renamed over `path`. On any failure the old file stays and the sibling
// goes.
base::Status writeAppFile(const std::string& path, const std::function<base::Status(base::fs::File&)>& write,
                          const appFileOptions& options = {});

// The hidden sibling of `path`, "." + its name + "." + eight random
// characters + ".tmp", created new (never an existing file) and open for
// writing; up to ten names are tried.
struct sibling {
  base::fs::File file;
  std::string path;
};
base::Result<sibling> createSibling(const std::string& path, const appFileOptions& options = {});

// Renames a written temporary file over `target`, tried again while the
// target is in use.
base::Status replaceAppFile(const std::string& temporary, const std::string& target,
                            const appFileOptions& options = {});

// Renames `from` to `to`, replacing `to`; within one folder, through a
// handle on that folder.
base::Status renameOver(const std::string& from, const std::string& to);

}  // namespace zemi
