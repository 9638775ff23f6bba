#pragma once
// Where the program and its user live: home folder, executable, working
// folder, host name and environment. Paths are UTF-8 in the host's style.

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace base::osinfo {

// The user's home folder: $HOME on POSIX, %USERPROFILE% on Windows; an error
// when it is unset or empty.
Result<std::string> HomeDir();
// The running executable's absolute path with symbolic links resolved.
Result<std::string> ExecutablePath();
Result<std::string> WorkingDir();
// The computer's name (on Windows its DNS host name).
Result<std::string> Hostname();
// The folder for temporary files.
std::string TempDir();

std::optional<std::string> Getenv(std::string_view name);
void Setenv(std::string_view name, std::string_view value);
void Unsetenv(std::string_view name);

}  // namespace base::osinfo
