#pragma once
// The sandbox confines every file that the relay server or the page asks for
// to the sandbox's own folders (where uploads land) and the folders the user
// shares. Whoever reads or writes a file on behalf of a remote party asks it
// first.

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/result.h"

#include <atomic>
#include <cstdint>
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
  // The user's home folder: looked up when unset. InitSandbox refuses a home
  // that is unknown (empty) or relative: a relative root would follow the
  // working folder wherever it goes.
  std::optional<std::string> home;
  base::filepath::Style style = base::filepath::kHostStyle;
  // Whether letter case is ignored; unset: where the file system ignores it
  // (the Windows style).
  std::optional<bool> fold_case;
  // Resolves links in every component of a cleaned absolute path; the
  // default asks the host's file system. An identity function turns link
  // resolution off (lexical tests of the other style). The roots and the
  // blocked home entries are resolved when they are set; a request let in
  // by a root's own text resolves no root again, and a root that lay on
  // another computer when it was set is resolved again only for a request
  // that names it or lands where it led (see LandsInRoot), so a shared
  // folder on a share that went offline delays only the requests for it.
  std::function<base::Result<std::string>(const std::string&)> resolve;
};

class SandboxManager {
 public:
  // Makes a sandbox without creating folders (InitSandbox creates them).
  // `options.home` must be set; a relative root allows nothing.
  SandboxManager(Options options, std::vector<std::string> shared);

  const std::string SandboxRoot;
  const std::string AudioDir;
  const std::string VideoDir;
  const std::string ImageDir;
  const std::string DocumentDir;

  // Resolves the new roots, then replaces the list under the write lock.
  void UpdateExtraShared(std::vector<std::string> shared);
  std::vector<std::string> ExtraShared() const;

  // "audio", "image", "video" (any case) give their folders; anything else
  // the documents folder.
  const std::string& GetCategoryDir(const std::string& category) const;

  // The real path to open when `path` may be read, else the refusal.
  base::Result<std::string> IsPathAllowed(const std::string& path) const;

  // IsPathAllowed and the open in one: once the text has passed, the file
  // is opened for reading and where the open file really lies is checked,
  // so that what is read is what was checked and no link can change in
  // between. A file that cannot be opened is judged by its path as
  // IsPathAllowed does, and the open's error is kept.
  struct AllowedFile {
    std::string path;                   // what IsPathAllowed answers
    base::Result<base::fs::File> file;  // open for reading, or why not
  };
  base::Result<AllowedFile> OpenAllowed(const std::string& path) const;

  // OpenAllowed for a thread that must wait on nothing but a disk of this
  // computer (the media server's I/O threads). The file is opened only
  // when its text lies in a root on such a disk and every folder between
  // the root and it is a plain folder on the root's volume: looked at one
  // by one, none followed, since a link, junction or mount on the way can
  // lead to another computer and a cloud folder may still be fetched. It is
  // opened without following a link at its end, waiting for a pipe's
  // writer or fetching bytes kept elsewhere, and kept only when it says,
  // through the open handle, that it is a regular file with all its bytes
  // on that volume, and lies where OpenAllowed would allow it, told without
  // resolving any root again: where a root's link may have moved since the
  // root was set, the file is left to OpenAllowed. (The open itself follows
  // the root's own link, as the root was judged local when it was set.) Logs
  // nothing: nullopt for every file it does not open so, refused ones
  // included; ask OpenAllowed for them where a wait (and a log line) may
  // be had.
  struct LocalFile {
    std::string path;  // what IsPathAllowed answers
    base::fs::File file;
    base::fs::FileInfo info;  // of the open file
  };
  std::optional<LocalFile> OpenLocal(const std::string& path) const;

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
  // A folder to compare with: cleaned as given, and where its links lead.
  struct Resolved {
    std::string clean;
    std::string real;
    bool on_local_disk = false;  // roots only: where `real` lies
    // Roots on a local disk only: the volume `real` lies on, as
    // base::fs::Lstat tells it; 0 when it could not, and then no file whose
    // look tells its volume matches.
    std::uint64_t volume = 0;
  };
  // What requests are checked against, made whole before it is published.
  struct Rules {
    std::vector<std::string> shared;  // as given
    std::vector<Resolved> roots;      // SandboxRoot first, then `shared`; empty and relative ones left out
    std::vector<Resolved> blocked;    // the home entries no request may reach
  };

  bool FoldCase() const;
  std::shared_ptr<const Rules> MakeRules(std::vector<std::string> shared) const;
  std::shared_ptr<const Rules> CurrentRules() const;
  const std::string* BlockedEntry(const Rules& rules, const std::string& path) const;
  std::string Resolve(const std::string& cleaned) const;
  // A refusal is logged unless `quiet`, where it is only a verdict.
  base::Error RefuseBlocked(const std::string& shown, const std::string& entry, bool quiet = false) const;
  base::Error RefuseOutside(const std::string& shown, const std::string& cleaned, bool quiet = false) const;
  // `root` and `root_end`, when given, receive the root the cleaned path
  // lies in and the length of its text the path begins with.
  base::Result<std::string> CheckText(const Rules& rules, const std::string& path,
                                      const Resolved** root = nullptr, size_t* root_end = nullptr,
                                      bool quiet = false) const;
  // `target`, in clean form, is where `cleaned` really lands;
  // `opened_through`, when given, asks for a verdict that resolves nothing
  // (see LandsInRoot).
  base::Result<std::string> CheckTarget(const Rules& rules, const std::string& cleaned, std::string target,
                                        bool quiet = false, const Resolved* opened_through = nullptr) const;
  base::Result<std::string> CheckFinalPath(const Rules& rules, const std::string& cleaned, std::string real,
                                           bool quiet = false,
                                           const Resolved* opened_through = nullptr) const;
  base::Result<std::string> ResolveAndCheck(const Rules& rules, const std::string& cleaned) const;
  bool NamesDevice(std::string_view below_root) const;
  // `root_end`, when given, receives the length of the root's text the
  // path begins with.
  const Resolved* RootHolding(const Rules& rules, const std::string& path, size_t* root_end = nullptr) const;
  bool Holds(const std::string& form, const std::string& path) const;
  bool LandsInRoot(const Rules& rules, const std::string& cleaned, const std::string& target,
                   const Resolved* opened_through) const;
  bool StillLeadsThere(const Resolved& root, const std::string& cleaned, const std::string& target) const;
  bool PlainFoldersBelow(const Resolved& root, const std::string& cleaned, size_t root_end) const;

  Options options_;
  mutable std::shared_mutex mu_;  // guards rules_ and rules_seq_
  std::shared_ptr<const Rules> rules_;
  // Updates resolve outside the lock; a slow one never replaces a later one.
  uint64_t rules_seq_ = 0;
  std::atomic<uint64_t> next_seq_{0};
};

// Creates the sandbox's folders below the home folder and makes the
// process-wide sandbox.
base::Result<std::shared_ptr<SandboxManager>> InitSandbox(std::vector<std::string> shared_folders,
                                                          Options options = {});

// The process-wide sandbox, or null before InitSandbox succeeded. Safe to
// call from any thread at any time.
std::shared_ptr<SandboxManager> Current();

}  // namespace desktop::sandbox
