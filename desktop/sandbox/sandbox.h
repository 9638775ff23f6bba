#pragma once
// The sandbox confines every file that the relay server or the page asks for
// to the sandbox's own folders (where uploads land) and the folders the user
// shares. Whoever reads or writes a file on behalf of a remote party asks it
// first.

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace desktop::sandbox {

// Where the sandbox lives and how paths are compared. The defaults are the
// host's; tests set a Windows style on any build to check the Windows rules.
struct Options {
  // The user's home folder: looked up when unset; empty when it cannot be
  // found (the sandbox then lives in "." and no home entries are blocked).
  std::optional<std::string> home;
  base::filepath::Style style = base::filepath::kHostStyle;
  // Whether letter case is ignored; unset: where the file system ignores it
  // (the Windows style).
  std::optional<bool> fold_case;
  // Resolves links in every component of a cleaned absolute path; the
  // default asks the host's file system. An identity function turns link
  // resolution off (lexical tests of the other style).
  std::function<base::Result<std::string>(const std::string&)> resolve;
};

class SandboxManager {
 public:
  // Makes a sandbox without creating folders (InitSandbox creates them).
  // `options.home` must be set.
  SandboxManager(Options options, std::vector<std::string> shared);

  const std::string SandboxRoot;
  const std::string AudioDir;
  const std::string VideoDir;
  const std::string ImageDir;
  const std::string DocumentDir;

  void UpdateExtraShared(std::vector<std::string> shared);
  std::vector<std::string> ExtraShared() const;

  // "audio", "image", "video" (any case) give their folders; anything else
  // the documents folder.
  const std::string& GetCategoryDir(const std::string& category) const;

  // The real path to open when `path` may be read, else the refusal.
  base::Result<std::string> IsPathAllowed(const std::string& path) const;

  // Creates the file in which an upload of `file_name` lands, in the folder
  // of `category`, under a free name; never opens an existing file.
  struct CreatedFile {
    base::fs::File file;
    std::string path;
  };
  base::Result<CreatedFile> SafeCreateSandboxFile(const std::string& category,
                                                  const std::string& file_name) const;

  // The name an upload is stored under before numbering: the last element,
  // with names Windows cannot hold replaced by "unnamed_file".
  static std::string UploadBaseName(const std::string& file_name);

 private:
  bool FoldCase() const;
  std::optional<std::string> BlockedEntry(const std::string& path) const;
  std::string Resolve(const std::string& cleaned) const;

  Options options_;
  // Home entries no request may reach, as written and with links resolved.
  std::vector<std::string> blocked_;
  mutable std::shared_mutex mu_;      // guards extra_shared_
  std::vector<std::string> extra_shared_;
};

// Creates the sandbox's folders below the home folder and makes the
// process-wide sandbox.
base::Result<std::shared_ptr<SandboxManager>> InitSandbox(std::vector<std::string> shared_folders,
                                                          Options options = {});

// The process-wide sandbox, or null before InitSandbox succeeded. Safe to
// call from any thread at any time.
std::shared_ptr<SandboxManager> Current();

}  // namespace desktop::sandbox
