// Renaming within one folder through a handle on that folder: the rename
// lands in the folder that was opened even should a name on the way to it
// be replaced meanwhile.

#include "base/filepath/filepath.h"
#include "zemi/appdata.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zemi {
namespace {

namespace fp = base::filepath;

base::Error systemError(int err) {
  base::ErrorKind kind = base::ErrorKind::None;
  if (err == ENOENT || err == ENOTDIR) kind = base::ErrorKind::NotExist;
  if (err == EACCES || err == EPERM) kind = base::ErrorKind::Permission;
  return base::Error(std::generic_category().message(err), kind, err);
}

base::Error opError(std::string_view op, std::string_view path, int err) {
  const base::Error cause = systemError(err);
  return base::Wrapf(cause, "{} {}: {}", op, path, cause.Text());
}

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

base::Result<int> openFolder(const std::string& path, int at = AT_FDCWD, std::string_view shown = {}) {
  for (;;) {
    const int fd = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR) return opError("open", shown.empty() ? path : shown, errno);
  }
}

// The folder opened through its parent; a root, its own parent, directly.
base::Result<int> openRooted(const std::string& folder) {
  const std::string parent = fp::Dir(folder);
  if (parent == folder) return openFolder(folder);
  const base::Result<int> above = openFolder(parent);
  if (!above.ok()) return above.error();
  base::Result<int> opened = openFolder(fp::Base(folder), *above, folder);
  ::close(*above);
  return opened;
}

}  // namespace

base::Status renameOver(const std::string& from, const std::string& to) {
  const std::string folder = fp::Dir(from);
  if (folder != fp::Dir(to)) return base::fs::Rename(from, to);
  if (hasNul(from) || hasNul(to)) return opError("rename", from + " " + to, EINVAL);
  const base::Result<int> fd = openRooted(folder);
  if (!fd.ok()) return fd.error();
  const int renamed = ::renameat(*fd, fp::Base(from).c_str(), *fd, fp::Base(to).c_str());
  const int err = errno;
  ::close(*fd);
  if (renamed != 0) return opError("rename", from + " " + to, err);
  return base::Ok();
}

}  // namespace zemi
