#pragma once
// What the menus need of the recent documents and of a document workflow:
// the list as the application reads it, its clearing, the opening of one
// of its paths, and the workflow's default kind and hooks.
//
// Any thread.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zemi {

class Window;

// The recent documents, most recent first, without files that are gone.
std::vector<std::string> recentDocumentPaths();
// Empties the list; the menus are rebuilt as after every save.
base::Status clearRecentDocuments();
// Opens a path chosen in Open Recent: the workflow's open hook, or the
// application's open-file listeners.
void openRecentDocument(const std::string& path);

// A linked document workflow's hooks; both empty when none is linked.
struct documentHooks {
  std::function<void(const std::string& role, const std::shared_ptr<Window>& window)> role;
  std::function<void(const std::string& path)> open;
};
documentHooks linkedDocuments();
// The workflow's default document kind; 0 when none.
int64_t defaultDocKind();

// Tests: puts the list in place as a save would, rebuilding the menus.
void setRecentDocumentPaths(std::vector<std::string> paths);

}  // namespace zemi
