#include "base/osinfo/osinfo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace base::osinfo {
namespace {

// getenv hands out pointers into the environment, which setenv may free:
// every access of ours goes through this lock and copies the value.
std::mutex& EnvMutex() {
  static std::mutex mu;
  return mu;
}

ErrorKind KindOf(int err) {
  switch (err) {
    case ENOENT:
      return ErrorKind::NotExist;
    case EACCES:
    case EPERM:
      return ErrorKind::Permission;
    default:
      return ErrorKind::None;
  }
}

Error SystemError(std::string_view what, int err) {
  return Error(fmt::format("{}: {}", what, std::strerror(err)), KindOf(err), err);
}

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

Result<std::string> HomeDir() {
  std::optional<std::string> home = Getenv("HOME");
  if (!home || home->empty()) return Error("$HOME is not defined");
  return *home;
}

Result<std::string> ExecutablePath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return SystemError("executable path: readlink /proc/self/exe", ec.value());
  return path.string();
}

Result<std::string> WorkingDir() {
  std::string buf(256, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::strlen(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return SystemError("getwd", errno);
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> Hostname() {
  // Host names are at most 255 bytes; one more keeps a terminating NUL.
  char buf[257] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return SystemError("hostname", errno);
  return std::string(buf);
}

std::vector<std::string> Args() {
  // Linux keeps the argument vector, each followed by a NUL.
  std::vector<std::string> args;
  FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return args;
  std::string all;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
  std::fclose(f);
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

std::string TempDir() {
  std::optional<std::string> dir = Getenv("TMPDIR");
  if (!dir || dir->empty()) return "/tmp";
  return *dir;
}

namespace {

// The base directory of the variable, else the home folder's `fallback`. A
// relative value is not a base directory: it would move with the working
// folder.
Result<std::string> XdgDir(const char* variable, const char* fallback) {
  if (std::optional<std::string> dir = Getenv(variable); dir && !dir->empty() && dir->front() == '/') {
    return *dir;
  }
  std::optional<std::string> home = Getenv("HOME");
  if (!home || home->empty()) return Error(fmt::format("neither ${} nor $HOME are defined", variable));
  return *home + "/" + fallback;
}

}  // namespace

Result<std::string> ConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }
Result<std::string> CacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache"); }

std::optional<std::string> Getenv(std::string_view name) {
  if (HasNul(name)) return std::nullopt;
  const std::string key(name);
  std::lock_guard lock(EnvMutex());
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void Setenv(std::string_view name, std::string_view value) {
  // The environment holds C strings: a name or value with a NUL cannot be stored.
  if (name.empty() || HasNul(name) || HasNul(value)) return;
  const std::string key(name), val(value);
  std::lock_guard lock(EnvMutex());
  setenv(key.c_str(), val.c_str(), 1);
}

void Unsetenv(std::string_view name) {
  if (name.empty() || HasNul(name)) return;
  const std::string key(name);
  std::lock_guard lock(EnvMutex());
  unsetenv(key.c_str());
}

}  // namespace base::osinfo
