// base/fs over the POSIX system calls.

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/fs/fs_internal.h"

#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/statfs.h>
#endif
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

namespace base::fs {
namespace {

ErrorKind KindOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::NotExist;
    case EEXIST:
      return ErrorKind::Exist;
    case EACCES:
    case EPERM:
      return ErrorKind::Permission;
    default:
      return ErrorKind::None;
  }
}

Error SysError(int err) { return Error(std::generic_category().message(err), KindOf(err), err); }

Error OpError(std::string_view op, std::string_view path, int err) {
  return internal::PathError(op, path, SysError(err));
}

Error ClosedError(std::string_view op, std::string_view path) {
  return Error(fmt::format("{} {}: file already closed", op, path), ErrorKind::Closed);
}

// The path as a NUL-terminated text; paths with a NUL inside name no file.
struct CPath {
  explicit CPath(std::string_view path) : text(path), valid(path.find('\0') == std::string_view::npos) {}
  const char* c_str() const { return text.c_str(); }
  std::string text;
  bool valid;
};

FileInfo InfoOf(std::string_view path, const struct stat& st) {
  FileInfo info;
  info.name = filepath::Base(path);
  info.size = static_cast<int64_t>(st.st_size);
  info.mod_time_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_symlink = S_ISLNK(st.st_mode);
  info.is_reparse_point = info.is_symlink;
  info.is_regular = S_ISREG(st.st_mode);
  info.volume = static_cast<std::uint64_t>(st.st_dev);
  info.file_id = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

Result<FileInfo> StatWith(std::string_view op, std::string_view path,
                          int (*call)(const char*, struct stat*)) {
  const CPath p(path);
  if (!p.valid) return OpError(op, path, EINVAL);
  struct stat st {};
  if (call(p.c_str(), &st) != 0) return OpError(op, path, errno);
  return InfoOf(path, st);
}

}  // namespace

namespace internal {

Status MakeDir(std::string_view path) {
  const CPath p(path);
  if (!p.valid) return OpError("mkdir", path, EINVAL);
  if (::mkdir(p.c_str(), 0755) != 0) return OpError("mkdir", path, errno);
  return Ok();
}

Error NotDirError(std::string_view op, std::string_view path) { return OpError(op, path, ENOTDIR); }

bool IsTargetBusy(const Error&) { return false; }

}  // namespace internal

Result<FileInfo> Stat(std::string_view path) { return StatWith("stat", path, ::stat); }

Result<FileInfo> Lstat(std::string_view path) { return StatWith("lstat", path, ::lstat); }

Result<FileInfo> LstatAttributes(std::string_view path) { return Lstat(path); }

bool OnLocalDisk(std::string_view path) {
#if defined(__linux__)
  struct statfs info{};
  if (::statfs(std::string(path).c_str(), &info) != 0) return false;
  // The file systems whose reads travel to another machine or process.
  constexpr decltype(info.f_type) kRemote[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE
      0x73757245,  // Coda
      0x5346414F,  // AFS
      0x00C36400,  // Ceph
      0x01021997,  // 9P
      0x47504653,  // GPFS
      0x0BD00BD0,  // Lustre
  };
  return std::find(std::begin(kRemote), std::end(kRemote), info.f_type) == std::end(kRemote);
#else
  (void)path;
  return false;
#endif
}

namespace {

#if defined(__linux__)
// Calls `each(name, type)` for every entry of the open folder, then closes
// it; returns 0 or the error number. The records come from getdents64 into
// a buffer on the stack: a DIR stream allocates and frees a 32 KiB buffer for
// every folder, which a walk of many small folders pays on each one.
template <typename Each>
int ForEachEntry(int fd, Each each) {
  alignas(struct dirent64) char buffer[16 * 1024];
  int err = 0;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* ent = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += ent->d_reclen;
      each(ent->d_name, ent->d_type);
    }
  }
  ::close(fd);
  return err;
}
#else
template <typename Each>
int ForEachEntry(int fd, Each each) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  for (;;) {
    errno = 0;
    const struct dirent* ent = ::readdir(dir.get());
    if (!ent) return errno;
    each(ent->d_name, ent->d_type);
  }
}
#endif

// Opens the folder and calls `add` with its descriptor, the name and the
// type of each entry but "." and ".."; the entries come back sorted by name.
template <typename Entry, typename Add>
Result<std::vector<Entry>> ListFolder(std::string_view path, Add add) {
  const CPath p(path);
  if (!p.valid) return OpError("open", path, EINVAL);
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OpError("open", path, errno);
  std::vector<Entry> entries;
  const int err = ForEachEntry(fd, [&](const char* name, unsigned char type) {
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return;
    add(fd, name, type, entries);
  });
  if (err != 0) return OpError("readdir", path, err);
  // Sorted through their positions, so that the sort moves numbers and each
  // entry then moves once, along the cycles of the permutation.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return entries[a].name < entries[b].name; });
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    Entry first = std::move(entries[i]);
    size_t at = i;
    for (size_t from = order[at]; from != i; from = order[at]) {
      entries[at] = std::move(entries[from]);
      order[at] = at;
      at = from;
    }
    entries[at] = std::move(first);
    order[at] = at;
  }
  return entries;
}

}  // namespace

Result<std::vector<DirEntry>> ReadDir(std::string_view path) {
  return ListFolder<DirEntry>(
      path, [](int fd, const char* name, unsigned char type, std::vector<DirEntry>& entries) {
        if (type == DT_UNKNOWN) {
          // Some file systems do not fill in the type; ask for it.
          struct stat st {};
          if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
          } else if (errno == ENOENT) {
            return;  // removed while we read
          }
        }
        DirEntry& entry = entries.emplace_back();
        entry.name = name;
        entry.is_dir = type == DT_DIR;
        entry.is_symlink = type == DT_LNK;
      });
}

Result<std::vector<DirEntryInfo>> ReadDirInfo(std::string_view path) {
  return ListFolder<DirEntryInfo>(
      path, [](int fd, const char* name, unsigned char type, std::vector<DirEntryInfo>& entries) {
        struct stat st {};
        const bool lstat_ok = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!lstat_ok && errno == ENOENT) return;  // removed while we read
        DirEntryInfo& entry = entries.emplace_back();
        entry.name = name;
        if (!lstat_ok) {
          // Kept without its information, like a file whose details cannot be had.
          entry.is_dir = type == DT_DIR;
          entry.is_symlink = type == DT_LNK;
          return;
        }
        entry.is_dir = S_ISDIR(st.st_mode);
        entry.is_symlink = S_ISLNK(st.st_mode);
        entry.info_ok = !entry.is_symlink || ::fstatat(fd, name, &st, 0) == 0;
        if (entry.info_ok) {
          entry.is_regular = S_ISREG(st.st_mode);
          entry.size = static_cast<int64_t>(st.st_size);
          entry.mod_time_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        }
      });
}

Status Remove(std::string_view path) {
  const CPath p(path);
  if (!p.valid) return OpError("remove", path, EINVAL);
  if (::unlink(p.c_str()) == 0) return Ok();
  const int unlink_err = errno;
  if (::rmdir(p.c_str()) == 0) return Ok();
  const int rmdir_err = errno;
  // Both failed. rmdir of anything but a folder says ENOTDIR on every
  // system, so any other rmdir error is the real one (for a folder);
  // otherwise unlink's is.
  return OpError("remove", path, rmdir_err != ENOTDIR ? rmdir_err : unlink_err);
}

Status Rename(std::string_view from, std::string_view to) {
  const CPath f(from), t(to);
  if (!f.valid || !t.valid) return OpError("rename", fmt::format("{} {}", from, to), EINVAL);
  if (::rename(f.c_str(), t.c_str()) != 0) return OpError("rename", fmt::format("{} {}", from, to), errno);
  return Ok();
}

Result<std::string> EvalSymlinks(std::string_view path) {
  const CPath p(path);
  if (!p.valid) return OpError("evalsymlinks", path, EINVAL);
  std::unique_ptr<char, void (*)(void*)> real(::realpath(p.c_str(), nullptr), ::free);
  if (!real) return OpError("evalsymlinks", path, errno);
  return std::string(real.get());
}

Status Symlink(std::string_view target, std::string_view link) {
  const CPath t(target), l(link);
  if (!t.valid || !l.valid) return OpError("symlink", fmt::format("{} {}", target, link), EINVAL);
  if (::symlink(t.c_str(), l.c_str()) != 0)
    return OpError("symlink", fmt::format("{} {}", target, link), errno);
  return Ok();
}

// File

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { (void)Close(); }

namespace {

Result<int> OpenFd(std::string_view path, int flags, mode_t mode) {
  const CPath p(path);
  if (!p.valid) return OpError("open", path, EINVAL);
  for (;;) {
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return OpError("open", path, errno);
  }
}

}  // namespace

Result<File> File::OpenAs(std::string_view path, Opening how) {
  struct Flags {
    int flags;
    mode_t mode;
  };
  const Flags f = [how]() -> Flags {
    switch (how) {
      case Opening::Read: return {O_RDONLY, 0};
      // A regular file reads the same with O_NONBLOCK; only what the
      // caller must not read (a pipe, a device) would behave otherwise.
      case Opening::ReadNoFollow: return {O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0};
      case Opening::CreateNew: return {O_WRONLY | O_CREAT | O_EXCL, 0644};
      case Opening::CreateOrTruncate: return {O_WRONLY | O_CREAT | O_TRUNC, 0666};
      case Opening::CreateOrTruncatePrivate: return {O_WRONLY | O_CREAT | O_TRUNC, 0600};
    }
    return {O_RDONLY, 0};
  }();
  Result<int> fd = OpenFd(path, f.flags, f.mode);
  if (!fd.ok()) return fd.error();
  File file;
  file.fd_ = *fd;
  file.path_ = std::string(path);
  return file;
}

bool File::IsOpen() const { return fd_ >= 0; }

#ifdef __linux__
namespace {

// The folder where the system names each open file of this process, kept
// open once it is first needed: a name looked up from it skips the walk
// from the root and through "self" that every path below /proc/self
// costs, which is most of what reading a file's final path costs. A child
// made by fork has a folder of its own, so it lets go of its parent's.
constexpr std::string_view kOpenFilesFolder = "/proc/self/fd/";
std::atomic<int> open_files_folder{-1};

void ForgetOpenFilesFolder() {
  const int fd = open_files_folder.exchange(-1);
  if (fd >= 0) ::close(fd);
}

// The folder's descriptor, or -1 when it cannot be opened.
int OpenFilesFolder() {
  const int known = open_files_folder.load(std::memory_order_acquire);
  if (known >= 0) return known;
  static const bool forgotten_in_children = pthread_atfork(nullptr, nullptr, ForgetOpenFilesFolder) == 0;
  if (!forgotten_in_children) return -1;
  const int opened = ::open(kOpenFilesFolder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return -1;
  int expected = -1;
  if (open_files_folder.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) return opened;
  ::close(opened);  // another thread opened it first
  return expected;
}

}  // namespace
#endif

Result<std::string> File::FinalPath() const {
  if (fd_ < 0) return Error(fmt::format("finalpath {}: file already closed", path_), ErrorKind::Closed);
#ifdef __linux__
  // The system keeps the open file's own path under /proc.
  char link[32];
  std::memcpy(link, kOpenFilesFolder.data(), kOpenFilesFolder.size());
  char* const name = link + kOpenFilesFolder.size();
  *std::to_chars(name, link + sizeof link - 1, fd_).ptr = '\0';
  char buffer[PATH_MAX];
  const int folder = OpenFilesFolder();
  const ssize_t n = folder >= 0 ? ::readlinkat(folder, name, buffer, sizeof buffer)
                                : ::readlink(link, buffer, sizeof buffer);
  if (n < 0) return OpError("finalpath", path_, errno);
  const std::string_view target(buffer, static_cast<size_t>(n));
  // A file removed since it was opened, or one that has no path (a pipe),
  // is named in another way: no path to trust.
  if (static_cast<size_t>(n) == sizeof buffer || target.empty() || target.front() != '/' ||
      target.ends_with(" (deleted)")) {
    return Error(fmt::format("finalpath {}: the system names no path for it", path_), ErrorKind::Unsupported);
  }
  // The system's own name of a file is already in clean form.
  return std::string(target);
#else
  return Error(fmt::format("finalpath {}: not supported on this system", path_), ErrorKind::Unsupported);
#endif
}

Result<size_t> File::Read(void* buffer, size_t size) {
  if (fd_ < 0) return ClosedError("read", path_);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, std::min<size_t>(size, SSIZE_MAX));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return OpError("read", path_, errno);
  }
}

Result<size_t> File::ReadAt(void* buffer, size_t size, int64_t offset) {
  if (fd_ < 0) return ClosedError("read", path_);
  if (offset < 0) return OpError("read", path_, EINVAL);
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  // Fill the buffer unless the file ends first.
  while (done < size) {
    const ssize_t n = ::pread(fd_, out + done, std::min<size_t>(size - done, SSIZE_MAX),
                              static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return OpError("read", path_, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

Status File::Write(std::string_view data) {
  if (fd_ < 0) return ClosedError("write", path_);
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), std::min<size_t>(data.size(), SSIZE_MAX));
    if (n < 0) {
      if (errno == EINTR) continue;
      return OpError("write", path_, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status File::Seek(int64_t offset) {
  if (fd_ < 0) return ClosedError("seek", path_);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return OpError("seek", path_, errno);
  return Ok();
}

Result<FileInfo> File::Stat() const {
  if (fd_ < 0) return ClosedError("stat", path_);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return OpError("stat", path_, errno);
  return InfoOf(path_, st);
}

Status File::Sync() {
  if (fd_ < 0) return ClosedError("sync", path_);
  if (::fsync(fd_) != 0) return OpError("sync", path_, errno);
  return Ok();
}

Status File::Close() {
  if (fd_ < 0) return Ok();
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone even when close reports an error (EINTR
  // included), so it is never closed twice.
  if (::close(fd) != 0 && errno != EINTR) return OpError("close", path_, errno);
  return Ok();
}

}  // namespace base::fs
