#pragma once
// The change records a directory read fills in, read into the file watch's
// notices. The system writes them; we still check every length and offset,
// since one bad record must not make us read past the buffer.

#include "base/result.h"
#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace zemi::windows::pure {

// The notices of one completed read of target `target`: `data` is the part
// of the buffer the system wrote. Any malformed record fails the whole
// batch.
base::Result<std::vector<platform::FileWatchNotice>> parseDirectoryChanges(std::string_view data,
                                                                           std::uint64_t target);

}  // namespace zemi::windows::pure
