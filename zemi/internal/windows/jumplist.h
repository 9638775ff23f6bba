#pragma once
// The program in the shell beyond its windows: the shell's recent
// documents, and the jump list of the taskbar button with the "recent"
// category and the program's own tasks.
//
// Thread rule: UI thread only, in the backend's single-threaded apartment.

#include "base/result.h"
#include "zemi/internal/platform/records.h"

#include "zemi/internal/windows/sys.h"

#include <string>
#include <vector>

namespace zemi::windows {

// Adds the file to the shell's recent documents; the shell's answer is of
// no use to anyone.
void addRecentDocument(const std::string& path);
// Empties the program's recent and frequent lists.
base::Status clearRecentDocuments();
// Replaces the jump list: the recent category, then the tasks. On any
// failure after the list was begun it is aborted, so the taskbar keeps the
// list it had.
base::Status setJumpList(const platform::JumpList& list);

}  // namespace zemi::windows
