#pragma once
// The read-only file systems that catalogs read their message files from:
// files held in memory (the framework's embedded message file) and a folder
// on disk. Names are slash-separated paths relative to the file system's
// root; one that leaves the root ("../x", "/x") is refused.
//
// Any thread: both kinds are immutable once made.

#include "base/result.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::i18n {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The names at the top level, files and folders, in byte order.
  virtual base::Result<std::vector<std::string>> Names() const = 0;
  // The whole content of a file.
  virtual base::Result<std::string> Read(std::string_view name) const = 0;
};

// Files by path ("messages/en.json").
class MemoryFileSystem final : public FileSystem {
 public:
  explicit MemoryFileSystem(std::map<std::string, std::string> files);
  base::Result<std::vector<std::string>> Names() const override;
  base::Result<std::string> Read(std::string_view name) const override;
  // The files below a folder, with the folder's part of their paths removed.
  base::Result<std::shared_ptr<const FileSystem>> Sub(std::string_view folder) const;

 private:
  std::map<std::string, std::string> files_;  // cleaned paths
};

// The files of a folder on disk.
class FolderFileSystem final : public FileSystem {
 public:
  explicit FolderFileSystem(std::string folder) : folder_(std::move(folder)) {}
  base::Result<std::vector<std::string>> Names() const override;
  base::Result<std::string> Read(std::string_view name) const override;

 private:
  std::string folder_;
};

// Internal to the package: a slash-separated name cleaned lexically, or an
// error when it is empty or leaves the root.
base::Result<std::string> cleanName(std::string_view name);

}  // namespace zemi::i18n
