// The parts of base/fs that are the same on every system, built on the
// system-specific primitives.

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/fs/fs_internal.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace base::fs {
namespace internal {

Error PathError(std::string_view op, std::string_view path, const Error& cause) {
  return Wrapf(cause, "{} {}: {}", op, path, cause.Text());
}

std::string StripVerbatimPrefix(std::string_view path) {
  constexpr std::string_view kUnc = "\\\\?\\UNC\\";
  constexpr std::string_view kVerbatim = "\\\\?\\";
  if (path.substr(0, kUnc.size()) == kUnc) return "\\\\" + std::string(path.substr(kUnc.size()));
  if (path.substr(0, kVerbatim.size()) == kVerbatim) return std::string(path.substr(kVerbatim.size()));
  return std::string(path);
}

}  // namespace internal

namespace {

// Names of temporary siblings only need to differ from each other; the
// exclusive create settles any collision.
std::string RandomSuffix() {
  thread_local std::mt19937_64 gen([] {
    std::random_device device;
    const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seq{device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32),
                      static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
    return std::mt19937_64(seq);
  }());
  return fmt::format("{:012x}", gen() & 0xFFFFFFFFFFFFull);
}

}  // namespace

bool Exists(std::string_view path) { return Stat(path).ok(); }

Result<File> File::Open(std::string_view path) { return OpenAs(path, Opening::Read); }
Result<File> File::OpenNoFollow(std::string_view path) { return OpenAs(path, Opening::ReadNoFollow); }
Result<File> File::CreateExclusive(std::string_view path) { return OpenAs(path, Opening::CreateNew); }
Result<File> File::Create(std::string_view path) { return OpenAs(path, Opening::CreateOrTruncate); }
Result<File> File::CreatePrivate(std::string_view path) { return OpenAs(path, Opening::CreateOrTruncatePrivate); }

bool SameFile(const FileInfo& a, const FileInfo& b) {
  const bool known = a.file_id != 0 && b.file_id != 0;
  return known && a.volume == b.volume && a.file_id == b.file_id;
}

bool IsDir(std::string_view path) {
  const Result<FileInfo> info = Stat(path);
  return info.ok() && info->is_dir;
}

Status MkdirAll(std::string_view path) {
  const std::string clean = filepath::Clean(path);
  if (const Result<FileInfo> info = Stat(clean); info.ok()) {
    if (info->is_dir) return Ok();
    return internal::NotDirError("mkdir", clean);
  }
  const std::string parent = filepath::Dir(clean);
  if (parent != clean && parent != ".") {
    if (Status made = MkdirAll(parent); !made.ok()) return made;
  }
  if (Status made = internal::MakeDir(clean); !made.ok()) {
    // Someone else may have made it in the meantime.
    if (IsDir(clean)) return Ok();
    return made;
  }
  return Ok();
}

namespace {

Status RemoveTree(std::string_view path, bool stop_at_reparse) {
  const Result<FileInfo> info = Lstat(path);
  if (!info.ok()) return info.error().Is(ErrorKind::NotExist) ? Ok() : Status(info.error());
  std::optional<Error> first;
  // Links are removed themselves, never followed: what they point to is
  // not ours to delete.
  const bool enter = info->is_dir && !info->is_symlink && !(stop_at_reparse && info->is_reparse_point);
  if (enter) {
    Result<std::vector<DirEntry>> entries = ReadDir(path);
    if (!entries.ok()) {
      if (entries.error().Is(ErrorKind::NotExist)) return Ok();
      return entries.error();
    }
    for (const DirEntry& entry : *entries) {
      Status removed = RemoveTree(filepath::Join({path, entry.name}), stop_at_reparse);
      if (!removed.ok() && !first) first = removed.error();
    }
  }
  Status removed = Remove(path);
  if (first) return *first;
  if (!removed.ok() && !removed.error().Is(ErrorKind::NotExist)) return removed;
  return Ok();
}

}  // namespace

Status RemoveAll(std::string_view path) { return RemoveTree(path, false); }

Status RemoveAllNoReparse(std::string_view path) { return RemoveTree(path, true); }

Result<std::string> ReadFile(std::string_view path) {
  return ReadFileUpTo(path, std::numeric_limits<size_t>::max());
}

Result<std::string> ReadFileUpTo(std::string_view path, size_t limit) {
  Result<File> file = File::Open(path);
  if (!file.ok()) return file.error();
  std::string data;
  size_t want = 64 * 1024;
  if (const Result<FileInfo> info = file->Stat(); info.ok() && info->size > 0) {
    want = static_cast<size_t>(info->size) + 1;  // +1 sees the end in one more read
  }
  // One byte past the limit tells a file that is too large, whatever its
  // size said when it was opened.
  const size_t most = limit == std::numeric_limits<size_t>::max() ? limit : limit + 1;
  want = std::min(want, most);
  size_t used = 0;
  for (;;) {
    if (used == most) break;
    if (used == data.size()) data.resize(used == 0 ? want : std::min(data.size() * 2, most));
    const Result<size_t> n = file->Read(data.data() + used, data.size() - used);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    used += *n;
  }
  if (used > limit) return Error(fmt::format("read {}: larger than {} bytes", path, limit), ErrorKind::Invalid);
  data.resize(used);
  return data;
}

namespace {

Status WriteWhole(Result<File> file, std::string_view data) {
  if (!file.ok()) return file.error();
  if (Status written = file->Write(data); !written.ok()) return written;
  return file->Close();
}

}  // namespace

Status WriteFile(std::string_view path, std::string_view data) { return WriteWhole(File::Create(path), data); }

Status WriteFilePrivate(std::string_view path, std::string_view data) {
  return WriteWhole(File::CreatePrivate(path), data);
}

namespace {
std::function<void()>& TargetBusyHook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void internal::SetTargetBusyHook(std::function<void()> hook) { TargetBusyHook() = std::move(hook); }

Status WriteFileAtomic(std::string_view path, std::string_view data) {
  const std::string dir = filepath::Dir(path);
  const std::string base = filepath::Base(path);
  std::optional<File> tmp;
  std::string tmp_path;
  for (int attempt = 0; !tmp; ++attempt) {
    tmp_path = filepath::Join({dir, "." + base + ".tmp-" + RandomSuffix()});
    Result<File> created = File::CreateExclusive(tmp_path);
    if (created.ok()) {
      tmp = std::move(*created);
    } else if (!created.error().Is(ErrorKind::Exist) || attempt == 9) {
      return created.error();
    }
  }
  const auto fail = [&](const Error& error) -> Status {
    (void)tmp->Close();
    (void)Remove(tmp_path);
    return error;
  };
  if (Status s = tmp->Write(data); !s.ok()) return fail(s.error());
  if (Status s = tmp->Sync(); !s.ok()) return fail(s.error());
  if (Status s = tmp->Close(); !s.ok()) return fail(s.error());
  // On Windows a program that holds the target without sharing it for
  // deletion (a virus scanner, an indexer) blocks the rename for a moment.
  constexpr int kRenameTries = 20;
  constexpr auto kRenamePause = std::chrono::milliseconds(50);
  for (int attempt = 1;; ++attempt) {
    Status renamed = Rename(tmp_path, path);
    if (renamed.ok()) return Ok();
    if (attempt == kRenameTries || !internal::IsTargetBusy(renamed.error())) return fail(renamed.error());
    if (const auto& hook = TargetBusyHook()) hook();
    std::this_thread::sleep_for(kRenamePause);
  }
}

Result<std::string> UnusedSibling(std::string_view path, std::string_view tag) {
  const std::string base = filepath::Base(path);
  const std::string ext = filepath::Ext(base);
  const std::string stem = base.substr(0, base.size() - ext.size());
  for (int attempt = 0;; ++attempt) {
    std::string candidate =
        filepath::Join({filepath::Dir(path), fmt::format("{}.{}-{}{}", stem, tag, RandomSuffix(), ext)});
    const Result<FileInfo> taken = Lstat(candidate);
    if (!taken.ok() && taken.error().Is(ErrorKind::NotExist)) return candidate;
    if (!taken.ok()) return taken.error();
    if (attempt == 9) return Error(fmt::format("no unused name beside {}", path), ErrorKind::Exist);
  }
}

// ".." elements are taken lexically, like every other element: the path is
// cleaned before any link in it is followed (Windows itself reads ".." this
// way, and callers such as the sandbox clean a request before they check
// and open it), so "/a/link/../b" is "/a/b" wherever link points.
Result<std::string> ResolveExisting(std::string_view path) {
  if (!filepath::IsAbs(path)) {
    return Error(fmt::format("resolve {}: path is not absolute", path), ErrorKind::Invalid);
  }
  std::string existing = filepath::Clean(path);
  // Most paths exist whole (every media request of the local server asks
  // for one): resolving them at once spares an Lstat per call. Any failure
  // takes the careful way below, which gives the same answer or error.
  if (Result<std::string> whole = EvalSymlinks(existing); whole.ok()) return whole;
  std::vector<std::string> missing;  // the elements that do not exist, last first
  for (;;) {
    // Lstat: a dangling link exists as an entry, and creating a file
    // through it would land at its target, so it must be resolved (and
    // fails to resolve) rather than be passed over as missing.
    const Result<FileInfo> info = Lstat(existing);
    if (info.ok()) break;
    if (!info.error().Is(ErrorKind::NotExist)) return info.error();
    std::string parent = filepath::Dir(existing);
    if (parent == existing) return info.error();
    missing.push_back(filepath::Base(existing));
    existing = std::move(parent);
  }
  Result<std::string> real = EvalSymlinks(existing);
  if (!real.ok()) return real.error();
  std::string out = std::move(*real);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) out = filepath::Join({out, *it});
  return out;
}

}  // namespace base::fs
