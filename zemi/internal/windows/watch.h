#pragma once
// Directory watching and file replacement. A file watch reads each
// directory's changes with one pending read per directory, all completing
// on one I/O completion port that the watch's worker waits on; the
// framework replaces its data files with replaceFile, which waits a little
// for other programs that hold the target open.
//
// Thread rule: any thread (the watch's operations are carried to its
// worker; see zemi/internal/watchdriver).

#include "base/result.h"
#include "zemi/internal/platform/platform.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zemi::windows {

struct fileWatchOptions {
  // How long Close waits for the system to let go of the directories'
  // buffers.
  std::chrono::milliseconds drain{5000};
};

base::Result<std::shared_ptr<platform::FileWatch>> newFileWatch(
    std::function<void(const platform::FileWatchNotice&)> notify, fileWatchOptions options = {});

// Sessions whose reads had not ended when their watch closed; their memory
// is kept for the life of the process, since the system may still write
// into it.
size_t undrainedSessions();

// Puts `replacement` in the place of `target` in one step, keeping the
// target's identity where the system can; a missing target is a rename.
base::Status replaceFile(const std::string& target, const std::string& replacement);

}  // namespace zemi::windows
