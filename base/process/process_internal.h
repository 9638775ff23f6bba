#pragma once
// Shared by the system-specific halves of the package.

#include "base/process/process.h"

namespace base::process::internal {

// Refuses a program path that is not absolute (by `absolute`) and any text
// holding a NUL, which the system would cut short.
Status CheckCommand(std::string_view program, const std::vector<std::string>& args, bool absolute);

// "2s", "1.5s" or "250ms", for error texts.
std::string DurationText(Duration d);

}  // namespace base::process::internal
