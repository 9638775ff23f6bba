#pragma once
// What the portable part of base/fs needs from each system's part.

#include "base/error.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace base::fs::internal {

// "op path: cause", keeping the cause (and so its kind and code).
Error PathError(std::string_view op, std::string_view path, const Error& cause);

// Creates one folder (0755 on POSIX); ErrorKind::Exist when the name is taken.
Status MakeDir(std::string_view path);

// The error of an operation that needed a folder and found something else.
Error NotDirError(std::string_view op, std::string_view path);

// True for the failures of a rename that another program holding the
// target causes and that pass once it lets go (only Windows has them).
bool IsTargetBusy(const Error& error);

// Tests: `hook` runs each time WriteFileAtomic finds its target busy, before
// it tries again; an empty one clears it. Set while no write is under way.
void SetTargetBusyHook(std::function<void()> hook);

// Turns a final path as the Windows system reports it into the ordinary
// form: "\\?\C:\x" gives "C:\x" and "\\?\UNC\host\share\x" gives
// "\\host\share\x"; any other text is returned unchanged.
std::string StripVerbatimPrefix(std::string_view path);

#ifdef _WIN32
// Whether a file with these attributes has bytes that reading it must
// fetch from elsewhere first (FileInfo::data_elsewhere).
bool DataElsewhere(std::uint32_t attributes);
#endif

}  // namespace base::fs::internal
