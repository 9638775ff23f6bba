// base/fs over the wide-character Win32 file calls of kernel32.

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/fs/fs_internal.h"
#include "base/syserror/syserror.h"
#include "base/utf/utf.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace base::fs {
namespace {

// Every file is opened so that others may read, write, rename and delete
// it meanwhile: a file being served must stay replaceable.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error OpError(std::string_view op, std::string_view path, DWORD code) {
  return internal::PathError(op, path, syserror::ErrorOf(code));
}

Error ClosedError(std::string_view op, std::string_view path) {
  return Error(fmt::format("{} {}: file already closed", op, path), ErrorKind::Closed);
}

// The path for the system; a NUL inside would cut it short and name
// another file, so such a path names none.
bool Wide(std::string_view path, std::wstring& out) {
  if (path.find('\0') != std::string_view::npos) return false;
  out = utf::Widen(path);
  return true;
}

int64_t UnixNanos(const FILETIME& ft) {
  // FILETIME counts 100 ns intervals since 1601-01-01.
  constexpr int64_t kEpochDiff = 116444736000000000;  // 1601 to 1970 in 100 ns
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (ticks - kEpochDiff) * 100;
}

// Attributes the system's headers here do not name: a file whose opening,
// or whose reading, first brings its bytes from elsewhere.
constexpr DWORD kRecallOnOpen = 0x00040000;
constexpr DWORD kRecallOnDataAccess = 0x00400000;

bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

FileInfo MakeInfo(std::string_view path, DWORD attrs, DWORD size_high, DWORD size_low,
                  const FILETIME& written, bool is_link) {
  FileInfo info;
  info.name = filepath::Base(path);
  info.size = static_cast<int64_t>((static_cast<uint64_t>(size_high) << 32) | size_low);
  info.mod_time_ns = UnixNanos(written);
  info.is_symlink = is_link;
  info.is_reparse_point = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info.is_dir = !is_link && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !is_link && (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  info.data_elsewhere = internal::DataElsewhere(attrs);
  return info;
}

void SetIdentity(FileInfo& info, const BY_HANDLE_FILE_INFORMATION& bhfi) {
  info.volume = bhfi.dwVolumeSerialNumber;
  info.file_id = (static_cast<std::uint64_t>(bhfi.nFileIndexHigh) << 32) | bhfi.nFileIndexLow;
}

FileInfo InfoOfHandle(std::string_view path, const BY_HANDLE_FILE_INFORMATION& bhfi) {
  FileInfo info = MakeInfo(path, bhfi.dwFileAttributes, bhfi.nFileSizeHigh, bhfi.nFileSizeLow,
                           bhfi.ftLastWriteTime, false);
  SetIdentity(info, bhfi);
  return info;
}

// A handle that closes itself.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// Opens the thing a path names, following links, folders included, for
// reading its attributes only.
HANDLE OpenForAttributes(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

namespace internal {

Status MakeDir(std::string_view path) {
  std::wstring w;
  if (!Wide(path, w)) return OpError("mkdir", path, ERROR_INVALID_NAME);
  if (!CreateDirectoryW(w.c_str(), nullptr)) return OpError("mkdir", path, GetLastError());
  return Ok();
}

Error NotDirError(std::string_view op, std::string_view path) { return OpError(op, path, ERROR_DIRECTORY); }

bool DataElsewhere(std::uint32_t attributes) {
  return (attributes & (FILE_ATTRIBUTE_OFFLINE | kRecallOnOpen | kRecallOnDataAccess)) != 0;
}

bool IsTargetBusy(const Error& error) {
  const long code = error.Code();
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

}  // namespace internal

namespace {

// One look at what `path` names, a link itself rather than what it leads
// to; `w` receives the path as the system takes it.
Result<WIN32_FILE_ATTRIBUTE_DATA> LookAt(std::string_view op, std::string_view path, std::wstring& w) {
  if (!Wide(path, w)) return OpError(op, path, ERROR_INVALID_NAME);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return OpError(op, path, GetLastError());
  return data;
}

FileInfo InfoOfAttributes(std::string_view path, const WIN32_FILE_ATTRIBUTE_DATA& data, bool is_link) {
  return MakeInfo(path, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime,
                  is_link);
}

}  // namespace

Result<FileInfo> Lstat(std::string_view path) {
  std::wstring w;
  Result<WIN32_FILE_ATTRIBUTE_DATA> looked = LookAt("lstat", path, w);
  if (!looked) return looked.error();
  const WIN32_FILE_ATTRIBUTE_DATA& data = *looked;
  bool is_link = false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Only symbolic links and junctions count as links; other reparse
    // points (cloud placeholders, deduplicated files) are ordinary files.
    WIN32_FIND_DATAW find{};
    const HANDLE h = FindFirstFileW(w.c_str(), &find);
    if (h != INVALID_HANDLE_VALUE) {
      FindClose(h);
      is_link = IsLinkTag(find.dwReserved0);
    } else {
      is_link = true;  // cannot tell: treat it as the link it may be
    }
  }
  FileInfo info = InfoOfAttributes(path, data, is_link);
  // The entry itself, not what a link leads to; an entry that cannot be
  // opened keeps no identity.
  Handle h(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION bhfi{};
  if (h.ok() && GetFileInformationByHandle(h.h, &bhfi)) SetIdentity(info, bhfi);
  return info;
}

Result<FileInfo> LstatAttributes(std::string_view path) {
  std::wstring w;
  Result<WIN32_FILE_ATTRIBUTE_DATA> looked = LookAt("lstat", path, w);
  if (!looked) return looked.error();
  return InfoOfAttributes(path, *looked, false);
}

Result<FileInfo> Stat(std::string_view path) {
  std::wstring w;
  Result<WIN32_FILE_ATTRIBUTE_DATA> looked = LookAt("stat", path, w);
  if (!looked) return looked.error();
  if ((looked->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return InfoOfAttributes(path, *looked, false);
  // A link: describe what it leads to.
  Handle h(OpenForAttributes(w));
  if (!h.ok()) return OpError("stat", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION bhfi{};
  if (!GetFileInformationByHandle(h.h, &bhfi)) return OpError("stat", path, GetLastError());
  return InfoOfHandle(path, bhfi);
}

bool OnLocalDisk(std::string_view path) {
  // A share or a device path names no drive of this computer; nothing is
  // asked of it.
  if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  const wchar_t drive[] = {static_cast<wchar_t>(path[0]), L':', L'\\', L'\0'};
  const UINT type = GetDriveTypeW(drive);
  if (type != DRIVE_FIXED && type != DRIVE_RAMDISK) return false;
  // As elsewhere, a path that is not there tells nothing.
  std::wstring w;
  return Wide(path, w) && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Calls `add` with each entry's find data, "." and ".." left out.
template <typename Add>
Status ListFolder(std::string_view path, Add add) {
  std::wstring pattern;
  if (!Wide(filepath::Join({path, "*"}), pattern)) return OpError("open", path, ERROR_INVALID_NAME);
  WIN32_FIND_DATAW find{};
  const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &find, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A folder without even "." and ".." (a drive's root) matches nothing.
    if (code == ERROR_FILE_NOT_FOUND && IsDir(path)) return Ok();
    return OpError("open", path, code);
  }
  DWORD code = ERROR_SUCCESS;
  for (;;) {
    const std::wstring_view wname = find.cFileName;
    if (wname != L"." && wname != L"..") add(find);
    if (!FindNextFileW(h, &find)) {
      code = GetLastError();
      break;
    }
  }
  FindClose(h);
  if (code != ERROR_NO_MORE_FILES) return OpError("readdir", path, code);
  return Ok();
}

bool IsLinkEntry(const WIN32_FIND_DATAW& find) {
  return (find.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(find.dwReserved0);
}

template <typename Entry>
void SortByName(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

}  // namespace

Result<std::vector<DirEntry>> ReadDir(std::string_view path) {
  std::vector<DirEntry> entries;
  Status listed = ListFolder(path, [&](const WIN32_FIND_DATAW& find) {
    DirEntry& entry = entries.emplace_back();
    entry.name = utf::Narrow(find.cFileName);
    entry.is_symlink = IsLinkEntry(find);
    entry.is_dir = !entry.is_symlink && (find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  });
  if (!listed) return listed.error();
  SortByName(entries);
  return entries;
}

Result<std::vector<DirEntryInfo>> ReadDirInfo(std::string_view path) {
  std::vector<DirEntryInfo> entries;
  Status listed = ListFolder(path, [&](const WIN32_FIND_DATAW& find) {
    DirEntryInfo& entry = entries.emplace_back();
    entry.name = utf::Narrow(find.cFileName);
    FileInfo info = MakeInfo("", find.dwFileAttributes, find.nFileSizeHigh, find.nFileSizeLow,
                             find.ftLastWriteTime, IsLinkEntry(find));
    entry.is_symlink = info.is_symlink;
    entry.is_dir = info.is_dir;
    entry.info_ok = !entry.is_symlink;
    if (entry.is_symlink) {
      // The listing describes the link; its target needs a look of its own.
      Result<FileInfo> target = Stat(filepath::Join({path, entry.name}));
      if (!target) return;
      info = *target;
      entry.info_ok = true;
    }
    entry.is_regular = info.is_regular;
    entry.size = info.size;
    entry.mod_time_ns = info.mod_time_ns;
  });
  if (!listed) return listed.error();
  SortByName(entries);
  return entries;
}

Status Remove(std::string_view path) {
  std::wstring w;
  if (!Wide(path, w)) return OpError("remove", path, ERROR_INVALID_NAME);
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return OpError("remove", path, GetLastError());
  // A link to a folder (or a junction) is removed as a folder, which
  // removes the link and leaves its target alone.
  const BOOL removed =
      (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str());
  if (!removed) return OpError("remove", path, GetLastError());
  return Ok();
}

Status Rename(std::string_view from, std::string_view to) {
  std::wstring f, t;
  if (!Wide(from, f) || !Wide(to, t))
    return OpError("rename", fmt::format("{} {}", from, to), ERROR_INVALID_NAME);
  if (!MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return OpError("rename", fmt::format("{} {}", from, to), GetLastError());
  }
  return Ok();
}

namespace {

// Where an open handle really lies, links resolved, in the DOS form of its
// volume ("C:\x", "\\host\share\x"), cleaned.
Result<std::string> FinalPathOf(HANDLE h, std::string_view op, std::string_view path) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return OpError(op, path, GetLastError());
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.assign(n + 1, L'\0');  // n is the size needed, terminator included
  }
  return filepath::Clean(internal::StripVerbatimPrefix(utf::Narrow(buffer)));
}

}  // namespace

Result<std::string> EvalSymlinks(std::string_view path) {
  std::wstring w;
  if (!Wide(path, w)) return OpError("evalsymlinks", path, ERROR_INVALID_NAME);
  Handle h(CreateFileW(w.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) return OpError("evalsymlinks", path, GetLastError());
  return FinalPathOf(h.h, "evalsymlinks", path);
}

Status Symlink(std::string_view target, std::string_view link) {
  const std::string op_paths = fmt::format("{} {}", target, link);
  const std::string native_target = filepath::FromSlash(target);
  std::wstring t, l;
  if (!Wide(native_target, t) || !Wide(link, l)) return OpError("symlink", op_paths, ERROR_INVALID_NAME);
  // A link to a folder must say so; a relative target is relative to the
  // link's own folder.
  const std::string seen_from_here =
      filepath::IsAbs(native_target) ? native_target : filepath::Join({filepath::Dir(link), native_target});
  DWORD flags = IsDir(seen_from_here) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (CreateSymbolicLinkW(l.c_str(), t.c_str(), flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return Ok();
  DWORD code = GetLastError();
  // Systems before developer mode existed reject the flag itself.
  if (code == ERROR_INVALID_PARAMETER) {
    if (CreateSymbolicLinkW(l.c_str(), t.c_str(), flags)) return Ok();
    code = GetLastError();
  }
  return OpError("symlink", op_paths, code);
}

// File

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = nullptr;
  }
  return *this;
}

File::~File() { (void)Close(); }

namespace {

Result<HANDLE> OpenHandle(std::string_view path, DWORD access, DWORD disposition,
                          DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  std::wstring w;
  if (!Wide(path, w)) return OpError("open", path, ERROR_INVALID_NAME);
  const HANDLE h = CreateFileW(w.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpError("open", path, GetLastError());
  return h;
}

// ReadFile and WriteFile count in DWORDs.
constexpr size_t kMaxChunk = size_t{1} << 30;

}  // namespace

// A new file takes its folder's access rules, so a private one needs
// nothing more than any other.
Result<File> File::OpenAs(std::string_view path, Opening how) {
  const bool reading = how == Opening::Read || how == Opening::ReadNoFollow;
  const DWORD disposition = reading ? OPEN_EXISTING : how == Opening::CreateNew ? CREATE_NEW : CREATE_ALWAYS;
  // The link itself, and a file whose bytes lie elsewhere left where they
  // are: the open does not wait for them to be fetched.
  const DWORD flags = how == Opening::ReadNoFollow ? FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_OPEN_NO_RECALL
                                                   : FILE_ATTRIBUTE_NORMAL;
  Result<HANDLE> h = OpenHandle(path, reading ? GENERIC_READ : GENERIC_WRITE, disposition, flags);
  if (!h.ok()) return h.error();
  File file;
  file.handle_ = *h;
  file.path_ = std::string(path);
  return file;
}

bool File::IsOpen() const { return handle_ != nullptr; }

Result<size_t> File::Read(void* buffer, size_t size) {
  if (!handle_) return ClosedError("read", path_);
  DWORD n = 0;
  if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(size, kMaxChunk)), &n, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return size_t{0};
    return OpError("read", path_, code);
  }
  return static_cast<size_t>(n);
}

// A read at an offset moves the position of a handle opened for ordinary
// (not overlapped) use, so the position is put back afterwards. Reads at
// offsets may run side by side; a Read or Seek on the same File at the same
// time may find the position moved.
Result<size_t> File::ReadAt(void* buffer, size_t size, int64_t offset) {
  if (!handle_) return ClosedError("read", path_);
  if (offset < 0) return OpError("read", path_, ERROR_NEGATIVE_SEEK);
  LARGE_INTEGER saved{};
  if (!SetFilePointerEx(handle_, LARGE_INTEGER{}, &saved, FILE_CURRENT))
    return OpError("read", path_, GetLastError());
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  DWORD failure = ERROR_SUCCESS;
  while (done < size) {
    const uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!::ReadFile(handle_, out + done, static_cast<DWORD>(std::min(size - done, kMaxChunk)), &n, &ov)) {
      const DWORD code = GetLastError();
      if (code != ERROR_HANDLE_EOF) failure = code;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  SetFilePointerEx(handle_, saved, nullptr, FILE_BEGIN);
  if (failure != ERROR_SUCCESS) return OpError("read", path_, failure);
  return done;
}

Status File::Write(std::string_view data) {
  if (!handle_) return ClosedError("write", path_);
  while (!data.empty()) {
    DWORD n = 0;
    if (!::WriteFile(handle_, data.data(), static_cast<DWORD>(std::min(data.size(), kMaxChunk)), &n,
                     nullptr)) {
      return OpError("write", path_, GetLastError());
    }
    data.remove_prefix(n);
  }
  return Ok();
}

Status File::Seek(int64_t offset) {
  if (!handle_) return ClosedError("seek", path_);
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return OpError("seek", path_, GetLastError());
  return Ok();
}

Result<FileInfo> File::Stat() const {
  if (!handle_) return ClosedError("stat", path_);
  BY_HANDLE_FILE_INFORMATION bhfi{};
  if (!GetFileInformationByHandle(handle_, &bhfi)) return OpError("stat", path_, GetLastError());
  return InfoOfHandle(path_, bhfi);
}

Result<std::string> File::FinalPath() const {
  if (!handle_) return ClosedError("finalpath", path_);
  return FinalPathOf(handle_, "finalpath", path_);
}

Status File::Sync() {
  if (!handle_) return ClosedError("sync", path_);
  if (!FlushFileBuffers(handle_)) return OpError("sync", path_, GetLastError());
  return Ok();
}

Status File::Close() {
  if (!handle_) return Ok();
  const HANDLE h = handle_;
  handle_ = nullptr;
  if (!CloseHandle(h)) return OpError("close", path_, GetLastError());
  return Ok();
}

}  // namespace base::fs
