/*
 * Keeps the recent list in one mutex-guarded value that the menus read as copies, and hands a
 * chosen path to the linked workflow's open hook or, without one, to the open-file listeners.
 */
#include "zemi/recent_seam.h"

#include "base/task/task.h"
#include "zemi/app.h"
#include "zemi/context_menu.h"
#include "zemi/process.h"

#include <mutex>

namespace zemi {
namespace {

// The recent list as the menus see it, kept in memory.
struct recentList {
  std::mutex mu;
  std::vector<std::string> paths;
};

recentList& recent() {
  static recentList list;
  return list;
}

}  // namespace

std::vector<std::string> recentDocumentPaths() {
  std::lock_guard lock(recent().mu);
  return recent().paths;
}

void setRecentDocumentPaths(std::vector<std::string> paths) {
  {
    std::lock_guard lock(recent().mu);
    recent().paths = std::move(paths);
  }
  // Posted once the lock is released, so a rebuild that reads the list cannot meet it still held
  // here.
  proc().loop.post(updateRecentMenus);
}

base::Status clearRecentDocuments() {
  setRecentDocumentPaths({});
  return base::Ok();
}

void openRecentDocument(const std::string& path) {
  if (const documentHooks hooks = linkedDocuments(); hooks.open) {
    base::task::Go([open = hooks.open, path] { open(path); });
    return;
  }
  fire1(App().onOpenFile, path);
}

documentHooks linkedDocuments() { return {}; }

int64_t defaultDocKind() { return 0; }

}  // namespace zemi
