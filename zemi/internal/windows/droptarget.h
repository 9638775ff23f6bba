#pragma once
// Drag and drop's process-wide part: the one OLE set-up, run by whichever
// needs it first (backend start-up, the clipboard's first write), and the
// paths of a dropped or copied file list (CF_HDROP).
//
// Thread rule: UI thread only.

#include "zemi/internal/windows/sys.h"
#include <shellapi.h>

#include <string>
#include <vector>

namespace zemi::windows {

// OleInitialize and the data object's set-up, once per process.
void initDropTarget();

// The non-empty paths of a file list, in order.
std::vector<std::string> droppedHDropPaths(HDROP drop);

}  // namespace zemi::windows
