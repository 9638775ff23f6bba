/*
 * Serves read-only files by slash-separated name, from a map in memory or from a folder on disk.
 * Both kinds pass a name through cleanName before they look it up, so spellings that clean to one
 * path reach the same file, and a name that leaves the root gives an Invalid error. Sub makes a
 * new memory file system from copies of one folder's files.
 */
#include "zemi/i18n/files.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/quote.h"

namespace zemi::i18n {

base::Result<std::string> cleanName(std::string_view name) {
  using base::filepath::Style;
  std::string clean = base::filepath::Clean(name, Style::Posix);
  if (name.empty() || clean == "." || clean == ".." || clean.rfind("../", 0) == 0 || clean[0] == '/') {
    return base::Error(fmt::format("i18n: {} is not a file name inside the catalog", base::Quote(name)),
                       base::ErrorKind::Invalid);
  }
  return clean;
}

MemoryFileSystem::MemoryFileSystem(std::map<std::string, std::string> files) {
  for (auto& [name, content] : files) {
    // A name that cleanName refuses is left out without an error, and of two names that clean to
    // one path the later in map order stays.
    if (auto clean = cleanName(name)) files_.insert_or_assign(*clean, std::move(content));
  }
}

base::Result<std::vector<std::string>> MemoryFileSystem::Names() const {
  std::vector<std::string> out;
  for (const auto& [path, content] : files_) {
    std::string top = path.substr(0, path.find('/'));
    // Files of one folder stand together in the sorted map, so comparing with the last name lists
    // the folder once.
    if (out.empty() || out.back() != top) out.push_back(std::move(top));
  }
  return out;
}

base::Result<std::string> MemoryFileSystem::Read(std::string_view name) const {
  auto clean = cleanName(name);
  if (!clean) return clean.error();
  auto it = files_.find(*clean);
  if (it == files_.end()) {
    return base::Error(fmt::format("open {}: file does not exist", *clean), base::ErrorKind::NotExist);
  }
  return it->second;
}

base::Result<std::shared_ptr<const FileSystem>> MemoryFileSystem::Sub(std::string_view folder) const {
  auto clean = cleanName(folder);
  if (!clean) return clean.error();
  // The slash keeps "messages" from matching "messages-old/x". A folder with no files gives an
  // empty file system, not an error.
  const std::string prefix = *clean + "/";
  std::map<std::string, std::string> below;
  for (const auto& [path, content] : files_) {
    if (path.rfind(prefix, 0) == 0) below.emplace(path.substr(prefix.size()), content);
  }
  return std::shared_ptr<const FileSystem>(std::make_shared<MemoryFileSystem>(std::move(below)));
}

base::Result<std::vector<std::string>> FolderFileSystem::Names() const {
  auto entries = base::fs::ReadDir(folder_);
  if (!entries) return entries.error();
  std::vector<std::string> out;
  for (const auto& e : *entries) out.push_back(e.name);
  return out;
}

base::Result<std::string> FolderFileSystem::Read(std::string_view name) const {
  auto clean = cleanName(name);
  if (!clean) return clean.error();
  // A drive or a backslash would let a Windows path leave the folder.
  if (clean->find_first_of("\\:") != std::string::npos) {
    return base::Error(fmt::format("i18n: {} is not a file name inside the catalog", base::Quote(name)),
                       base::ErrorKind::Invalid);
  }
  return base::fs::ReadFile(base::filepath::Join({folder_, base::filepath::FromSlash(*clean)}));
}

}  // namespace zemi::i18n
