/*
 * Keeps the paths of recent documents, newest first, in memory and in a JSON file in the user data
 * folder. The file is read on first use; each change writes the whole list back and queues an
 * update of the menus, all under recentMu_. A registered document workflow, kept under a lock of
 * its own, decides how a recent document is opened; without its open function the path goes to
 * onOpenFile.
 */
#include "zemi/recent.h"

#include "base/filepath/filepath.h"
#include "base/json/json.h"
#include "base/task/task.h"
#include "zemi/appdata.h"
#include "zemi/context_menu.h"
#include "zemi/process.h"

#include <algorithm>

namespace zemi {
namespace {

constexpr size_t kRecentLimit = 10;

base::Result<std::string> recentFile() {
  base::Result<std::string> folder = App().Path("userData");
  if (!folder.ok()) return folder.error();
  return base::filepath::Join({*folder, "recent-documents.json"});
}

// The list in the file; anything but an array of texts is no list.
base::Result<std::vector<std::string>> decodeRecent(const std::string& text) {
  base::Result<base::json::Value> value = base::json::Parse(text);
  if (!value.ok()) return value.error();
  if (!value->is_array()) return base::Error("not an array");
  std::vector<std::string> paths;
  for (const base::json::Value& entry : *value) {
    if (!entry.is_string()) return base::Error("not a text");
    paths.push_back(entry.get<std::string>());
  }
  return paths;
}

}  // namespace

// The caller holds recentMu_. A missing file, or one with a single entry that is no text, leaves
// the list empty, and the next save replaces it.
void Application::loadRecent() {
  if (recentLoaded_) return;
  // Set first: a file that cannot be read is not tried again.
  recentLoaded_ = true;
  const base::Result<std::string> file = recentFile();
  if (!file.ok()) return;
  const base::Result<std::string> text = readAppFile(*file);
  if (!text.ok()) return;
  if (base::Result<std::vector<std::string>> paths = decodeRecent(*text); paths.ok()) recent_ = std::move(*paths);
}

base::Status Application::saveRecent() {
  // Queued before the write, so the menus are updated even when the file cannot be written.
  proc().loop.post(updateRecentMenus);
  const base::Result<std::string> file = recentFile();
  if (!file.ok()) return file.error();
  const std::string text = base::json::Encode(base::json::Value(recent_));
  return writeAppFile(*file, [&](base::fs::File& out) { return out.Write(text); });
}

std::vector<std::string> Application::RecentDocuments() {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(recentMu_);
    loadRecent();
    paths = recent_;
  }
  // The stored list keeps them: a drive that comes back brings them back.
  std::erase_if(paths, [](const std::string& path) {
    const base::Result<base::fs::FileInfo> info = base::fs::Stat(path);
    // Only a path reported as missing is hidden; one that fails for another reason stays.
    return !info.ok() && info.error().Is(base::ErrorKind::NotExist);
  });
  return paths;
}

base::Status Application::AddRecentDocument(const std::string& path) {
  std::lock_guard lock(recentMu_);
  loadRecent();
  // Erased first, so a path stands in the list once: adding c to a, b, c gives c, a, b.
  std::erase(recent_, path);
  recent_.insert(recent_.begin(), path);
  if (recent_.size() > kRecentLimit) recent_.resize(kRecentLimit);
  return saveRecent();
}

base::Status Application::ClearRecentDocuments() {
  requireStarted("App.ClearRecentDocuments");
  base::Status saved;
  {
    std::lock_guard lock(recentMu_);
    // Counts as loaded without reading, or a later load could bring the old entries back when the
    // save below fails.
    recentLoaded_ = true;
    recent_.clear();
    saved = saveRecent();
  }
  // Runs after the lock is released: main-thread work waiting for recentMu_ would otherwise block
  // the very step this call waits for.
  const base::Status system =
      onMainResult<base::Status>([] { return backend().App()->ClearRecentDocuments(); });
  if (saved.ok()) return system;
  if (system.ok()) return saved;
  return base::Error(saved.error().Text() + "\n" + system.error().Text());
}

Application::documentWorkflow Application::documents() const {
  std::lock_guard lock(documentsMu_);
  return documents_;
}

void Application::registerDocuments(documentWorkflow workflow) {
  std::lock_guard lock(documentsMu_);
  documents_ = std::move(workflow);
}

Application::documentWorkflow linkedDocuments() { return App().documents(); }

int defaultDocKind() { return App().documents().kind; }

void openRecentDocument(const std::string& path) {
  // documents() returns a copy, so open runs in its task with no lock held.
  if (std::function<void(const std::string&)> open = App().documents().open) {
    base::task::Go([open = std::move(open), path] { open(path); });
    return;
  }
  fire1(App().onOpenFile, path);
}

}  // namespace zemi
