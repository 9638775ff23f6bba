#pragma once
// The recent documents and the optional document workflow that the menus
// consult. The list itself is kept by Application (RecentDocuments,
// AddRecentDocument, ClearRecentDocuments) in "recent-documents.json" of the
// user-data folder, a compact JSON array of paths.
//
// Thread rule: any thread.

#include "zemi/app.h"

#include <string>

namespace zemi {

// The registered workflow's hooks, both empty when none is registered.
Application::documentWorkflow linkedDocuments();
// The registered workflow's default document kind, 0 when none.
int defaultDocKind();

// Opens a document chosen from Open Recent: the workflow's open hook on a
// task of its own when one is registered, else the open-file listeners on
// the calling thread.
void openRecentDocument(const std::string& path);

}  // namespace zemi
