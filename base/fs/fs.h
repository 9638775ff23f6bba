#pragma once
// File-system helpers over the host's file system. Paths are UTF-8 texts in
// the host's style; on Windows they are converted to UTF-16 for the system.
// Errors carry the system's text and an ErrorKind (NotExist, Exist,
// Permission, ...) and name the operation and path, for example
// "open C:\a.txt: The system cannot find the file specified".

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base::fs {

struct FileInfo {
  std::string name;  // last element of the path
  int64_t size = 0;
  int64_t mod_time_ns = 0;  // nanoseconds since 1970-01-01 00:00:00 UTC
  bool is_dir = false;
  bool is_symlink = false;  // a symbolic link or, on Windows, a junction (Lstat only)
  // Any reparse point on Windows, links and junctions included, and a
  // symbolic link elsewhere (Lstat only).
  bool is_reparse_point = false;
  bool is_regular = false;
  // Windows: not all of the file's bytes are on this disk (a cloud file not
  // downloaded yet, an offline file), so a read first fetches them from
  // afar, for as long as that takes. Always false elsewhere.
  bool data_elsewhere = false;
  // Which file this is, to tell it from another one later put at the same
  // path: the volume (device) and the file's number on it; both 0 when the
  // system did not say (Stat of a plain file on Windows reads no handle).
  std::uint64_t volume = 0;
  std::uint64_t file_id = 0;
};

// Whether both infos name one file; false when either lacks its identity.
bool SameFile(const FileInfo& a, const FileInfo& b);

// Stat follows links; Lstat describes a link itself.
Result<FileInfo> Stat(std::string_view path);
Result<FileInfo> Lstat(std::string_view path);
// Lstat in one look at the entry, for where that look must not wait: on
// Windows the attributes alone, without opening the entry, so no identity
// and no tag: is_symlink stays false and is_reparse_point tells any link,
// junction, mount point or cloud file. Elsewhere the same as Lstat.
Result<FileInfo> LstatAttributes(std::string_view path);
bool Exists(std::string_view path);  // Stat succeeds
bool IsDir(std::string_view path);   // Stat succeeds and names a folder

struct DirEntry {
  std::string name;
  bool is_dir = false;      // a real folder, not a link to one
  bool is_symlink = false;  // a link or junction
};

// The entries of a folder without "." and "..", in byte order of their names.
Result<std::vector<DirEntry>> ReadDir(std::string_view path);

// An entry with what Lstat says of it or, for a link, what Stat says of its
// target: read relative to the open folder (from the listing itself on
// Windows), so a walk looks up no full path per entry.
struct DirEntryInfo : DirEntry {
  bool info_ok = false;     // the fields below could be read
  bool is_regular = false;  // a regular file (for a link: its target is one)
  int64_t size = 0;
  int64_t mod_time_ns = 0;  // nanoseconds since 1970-01-01 00:00:00 UTC
};
// Like ReadDir, with each entry's kind, size and time.
Result<std::vector<DirEntryInfo>> ReadDirInfo(std::string_view path);

// Creates the folder and any missing parents (permissions 0755 on POSIX);
// an existing folder is no error.
Status MkdirAll(std::string_view path);
Status Remove(std::string_view path);      // a file or an empty folder
Status RemoveAll(std::string_view path);   // everything below too; missing is no error
// Like RemoveAll, but never descends into a reparse point of any kind (on
// Windows also those that are not links, such as mounted folders): the
// point itself is removed and what lies behind it is left alone.
Status RemoveAllNoReparse(std::string_view path);
Status Rename(std::string_view from, std::string_view to);  // replaces `to`

Result<std::string> ReadFile(std::string_view path);
// Reads the whole file when it holds at most `limit` bytes; a larger one
// fails with ErrorKind::Invalid, read no further than one byte past the
// limit, however its size changes meanwhile.
Result<std::string> ReadFileUpTo(std::string_view path, size_t limit);
// Writes the whole file in place (create or truncate).
Status WriteFile(std::string_view path, std::string_view data);
// WriteFile through File::CreatePrivate.
Status WriteFilePrivate(std::string_view path, std::string_view data);
// Writes `data` to a temporary sibling, flushes it to disk, closes it and
// renames it over `path` (retrying briefly while the target is in use on
// Windows), so a crash leaves either the old or the new file, never a part.
Status WriteFileAtomic(std::string_view path, std::string_view data);

// A path in the folder of `path`, with its extension, that names nothing
// now: "song.mp3" gives "song.<tag>-3f9a1c2b7d4e.mp3". For a file another
// program writes whole before it is renamed over `path`, so that until then
// the old file stays; keeping the extension keeps its type to the system.
Result<std::string> UnusedSibling(std::string_view path, std::string_view tag);

// Resolves every symbolic link (and junction) in every component of an
// existing path and returns the absolute, cleaned real path.
Result<std::string> EvalSymlinks(std::string_view path);
// Like EvalSymlinks, but the path need not exist: links are resolved in the
// longest existing leading part and the rest is appended lexically. The
// argument must be absolute.
Result<std::string> ResolveExisting(std::string_view path);

// Whether `path` lies on a disk of this computer: not on a network share,
// a mapped network drive, a removable or optical drive, or a file system
// that another process serves, any of which can keep a reader waiting.
// False when the system cannot tell, as of a path that is not there.
bool OnLocalDisk(std::string_view path);

// Makes `link` a symbolic link to `target` (tests use it; on Windows it needs
// the right to create links and fails otherwise).
Status Symlink(std::string_view target, std::string_view link);

// An open file. Move-only; closes on destruction.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens an existing file for reading.
  static Result<File> Open(std::string_view path);
  // Opens an existing file for reading where the open itself must not
  // wait: a link at the end of the path is not followed (the open fails,
  // or on Windows opens the link itself), a pipe does not wait for a
  // writer, and on Windows bytes kept elsewhere are not fetched. What was
  // opened may be none of the things a read should touch: look at it
  // (Stat) before reading. The folders on the way are followed as ever.
  static Result<File> OpenNoFollow(std::string_view path);
  // Creates a new file for writing (permissions 0644 on POSIX); fails with
  // ErrorKind::Exist when the name is taken, never opening an existing file.
  static Result<File> CreateExclusive(std::string_view path);
  // Creates or truncates a file for writing.
  static Result<File> Create(std::string_view path);
  // Create, but a new file is readable and writable by its owner only
  // (0600 on POSIX; on Windows it takes its folder's access rules).
  static Result<File> CreatePrivate(std::string_view path);

  bool IsOpen() const;
  const std::string& Path() const { return path_; }

  // Reads up to `size` bytes at the current position; 0 at the end.
  Result<size_t> Read(void* buffer, size_t size);
  // Reads up to `size` bytes at `offset` without moving the position.
  Result<size_t> ReadAt(void* buffer, size_t size, int64_t offset);
  // Writes all of `data`.
  Status Write(std::string_view data);
  Status Seek(int64_t offset);  // from the start
  Result<FileInfo> Stat() const;
  // Where the open file really lies: its absolute, cleaned path with every
  // link resolved, asked of the open file rather than of its path, so that
  // a link changed after the open cannot change the answer. Fails where
  // the system cannot tell (ErrorKind::Unsupported).
  Result<std::string> FinalPath() const;
  Status Sync();
  Status Close();
#ifndef _WIN32
  // The open descriptor, for system calls that take one (sending the file
  // to a socket); the file keeps it.
  int Descriptor() const { return fd_; }
#endif

 private:
  // How Open and the Create family open their file.
  enum class Opening { Read, ReadNoFollow, CreateNew, CreateOrTruncate, CreateOrTruncatePrivate };
  // The system's open call behind all four (one per system).
  static Result<File> OpenAs(std::string_view path, Opening how);

#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::string path_;
};

}  // namespace base::fs
