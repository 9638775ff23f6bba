/*
 * Finds the application's named folders and reads and replaces files in them by way of temporary
 * siblings. A folder stored by setPath, under mu_, wins over the platform default, and Path also
 * creates the folders that belong to the application. A write fills a hidden sibling, syncs and
 * closes it, then renames it over the target. The reader knows the same sibling naming and waits a
 * little when the target is missing while such a sibling exists.
 */
#include "zemi/appdata.h"

#include "base/crypto/crypto.h"
#include "base/filepath/filepath.h"
#include "base/osinfo/osinfo.h"
#include "base/quote.h"
#include "zemi/app.h"

#include <array>
#include <mutex>
#include <thread>
#include <utility>

namespace zemi {
namespace {

namespace fp = base::filepath;
namespace fs = base::fs;

using base::Result;

// Passes a failed lookup on unchanged, so callers can hand in the system call's result directly.
Result<std::string> joined(const Result<std::string>& folder, std::initializer_list<std::string_view> rest) {
  if (!folder.ok()) return folder.error();
  std::string out = *folder;
  for (std::string_view element : rest) out = fp::Join({out, element});
  return out;
}

// The folders named after the user's home folder.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kHomeFolders = {{
    {"desktop", "Desktop"},
    {"documents", "Documents"},
    {"downloads", "Downloads"},
    {"music", "Music"},
    {"pictures", "Pictures"},
    {"videos", "Videos"},
}};

// Whether a hidden sibling of `path` shows a replacement under way. A folder
// that cannot be read shows none.
bool replacementUnderWay(const std::string& path) {
  const Result<std::vector<fs::DirEntry>> entries = fs::ReadDir(fp::Dir(path));
  if (!entries.ok()) return false;
  // Must match the names createSibling makes: for "a.json" the prefix is ".a.json.", which finds
  // ".a.json.ABCDEFGH.tmp".
  const std::string prefix = "." + fp::Base(path) + ".";
  for (const fs::DirEntry& entry : *entries) {
    if (entry.name.starts_with(prefix) && entry.name.ends_with(".tmp")) return true;
  }
  return false;
}

}  // namespace

void appFileOptions::defaultSleep(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

Result<std::string> appFileOptions::randomBase32() {
  // Five random bytes are forty bits: eight characters of five bits each.
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  const Result<std::string> bytes = base::crypto::RandomBytes(5);
  if (!bytes.ok()) return bytes.error();
  uint64_t bits = 0;
  // The cast matters where char is signed: a byte of 0xFF would otherwise widen to all ones and
  // overwrite the bits gathered so far.
  for (const char byte : *bytes) bits = (bits << 8) | static_cast<uint8_t>(byte);
  std::string out(8, '\0');
  // Fills the text from its end, taking the lowest five bits each time. If the bytes were 0, 0, 0,
  // 0, 33, the result would be "AAAAAABB".
  for (int i = 7; i >= 0; --i, bits >>= 5) out[static_cast<size_t>(i)] = kAlphabet[bits & 31];
  return out;
}

// A further default built from appName has to be listed here too, since folderOf passes an empty
// name for the others.
bool createdPath(const PathName& name) { return name == "userData" || name == "logs" || name == "cache"; }

Result<std::string> defaultPath(const PathName& name, const std::string& appName) {
  namespace os = base::osinfo;
  if (name == "exe") return os::ExecutablePath();
  // A missing home folder gives an empty path here, while the folders beneath it report the error.
  if (name == "home") return os::HomeDir().value_or("");
  if (name == "temp") return os::TempDir();
  if (name == "appData") return os::ConfigDir();
  if (name == "userData") return joined(os::ConfigDir(), {appName});
  if (name == "logs") return joined(os::ConfigDir(), {appName, "logs"});
  if (name == "cache") return joined(os::CacheDir(), {appName});
  if (name == "resources") {
    const Result<std::string> exe = os::ExecutablePath();
    if (!exe.ok()) return exe.error();
    // Our toolchain builds in place: no folder marks a development run.
    return resourcesDir(*exe, os::WorkingDir(), "");
  }
  for (const auto& [known, folder] : kHomeFolders) {
    // Without a home folder these would be relative to the working folder.
    if (name == known) return joined(os::HomeDir(), {folder});
  }
  return base::Errorf("zemi: unknown path {}", base::Quote(name));
}

Result<std::string> resourcesDir(const std::string& executable, const Result<std::string>& workingDir,
                                 std::string_view devPrefix) {
  if (!workingDir.ok()) return workingDir.error();
  // Links are resolved so that the search starts at the real executable; if that fails, the path
  // is used as given.
  const std::string dir = fp::Dir(fs::EvalSymlinks(executable).value_or(executable));
  const std::string parent = fp::Dir(dir);
  // In a macOS bundle, "T.app/Contents/MacOS/t" leads to "T.app/Contents/Resources".
  if (fp::Base(dir) == "MacOS" && fp::Base(parent) == "Contents") return fp::Join({parent, "Resources"});
  // Every name starts with an empty prefix, so without this test each run would count as a
  // development run.
  if (!devPrefix.empty()) {
    for (const std::string& folder : {dir, parent, fp::Dir(parent)}) {
      if (fp::Base(folder).starts_with(devPrefix)) return fp::Join({*workingDir, "resources"});
    }
  }
  return dir;
}

// Windows refuses to read or replace a file that another process holds open without sharing.
// Access denied can also mean a lasting lack of rights, so true says only that a retry may help.
bool inUse(const base::Error& error) {
#ifdef _WIN32
  constexpr long kAccessDenied = 5, kSharingViolation = 32;
  return error.Code() == kSharingViolation || error.Code() == kAccessDenied;
#else
  (void)error;
  return false;
#endif
}

Result<std::string> readAppFile(const std::string& path, const appFileOptions& options) {
  const auto read = [&] { return retryInUse([&] { return fs::ReadFile(path); }, options); };
  constexpr int kReads = 5;
  for (int attempt = 1;; ++attempt) {
    Result<std::string> got = read();
    // Other errors return at once. A missing file is tried at most five times, with pauses of 10,
    // 20, 30 and 40 ms, 100 ms in all.
    if (got.ok() || !got.error().Is(base::ErrorKind::NotExist) || attempt == kReads) return got;
    // The rename may have landed between the read and the look at the
    // folder: one more read tells.
    if (!replacementUnderWay(path)) return read();
    options.sleep(std::chrono::milliseconds(10 * attempt));
  }
}

// The sibling lies in the target's own folder, so the later rename stays within one directory.
// Exclusive creation fails on a taken name, which leads to a new random one, up to ten times;
// other errors end the search. The caller receives the open file and has to close and rename or
// remove it.
Result<sibling> createSibling(const std::string& path, const appFileOptions& options) {
  constexpr int kTries = 10;
  const std::string dir = fp::Dir(path);
  const std::string name = fp::Base(path);
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    const Result<std::string> random = options.randomName();
    if (!random.ok()) return random.error();
    std::string candidate = fp::Join({dir, "." + name + "." + *random + ".tmp"});
    Result<fs::File> created = fs::File::CreateExclusive(candidate);
    if (created.ok()) return sibling{std::move(*created), std::move(candidate)};
    if (!created.error().Is(base::ErrorKind::Exist)) return created.error();
  }
  return base::Error("zemi: cannot create a temporary file next to " + path);
}

base::Status writeAppFile(const std::string& path, const std::function<base::Status(fs::File&)>& write,
                          const appFileOptions& options) {
  Result<sibling> tmp = createSibling(path, options);
  if (!tmp.ok()) return tmp.error();
  base::Status status = write(tmp->file);
  // Synced before the rename, so that after a crash the target's name does not lead to content
  // that never reached the disk.
  if (status.ok()) status = tmp->file.Sync();
  // Close runs even after a failed write, because Windows may refuse to rename or remove an open
  // file. Its error counts only if nothing failed earlier.
  if (base::Status closed = tmp->file.Close(); status.ok()) status = closed;
  if (status.ok()) status = replaceAppFile(tmp->path, path, options);
  // The result of the removal is dropped so that the caller sees the original error.
  if (!status.ok()) (void)fs::Remove(tmp->path);
  return status;
}

base::Status replaceAppFile(const std::string& temporary, const std::string& target, const appFileOptions& options) {
  return retryInUse([&] { return renameOver(temporary, target); }, options);
}

Result<std::string> Application::folderOf(const std::string& name) {
  {
    // The lock covers only the map lookup and is released before Name and defaultPath run. An
    // empty entry counts as unset, so storing an empty folder brings the default back.
    std::lock_guard lock(mu_);
    if (const auto it = paths_.find(name); it != paths_.end() && !it->second.empty()) return it->second;
  }
  // Only the created folders carry the application's name.
  return defaultPath(name, createdPath(name) ? Name() : std::string());
}

Result<std::string> Application::Path(const std::string& name) {
  Result<std::string> folder = folderOf(name);
  if (!folder.ok()) return folder.error();
  if (createdPath(name)) {
    // Done at each call and for overridden folders too, so a folder deleted in the meantime is
    // made again.
    if (base::Status made = fs::MkdirAll(*folder); !made.ok()) return made.error();
  }
  return folder;
}

// The name is not checked: an entry under an unknown name is found by folderOf before defaultPath
// could refuse it.
void Application::setPath(const std::string& name, std::string folder) {
  std::lock_guard lock(mu_);
  paths_[name] = std::move(folder);
}

}  // namespace zemi
