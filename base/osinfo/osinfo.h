#pragma once
// Where the program and its user live: home folder, executable, working
// folder, host name and environment. Paths are UTF-8 in the host's style.

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Where programs keep the user's settings and their caches: on Windows the
// roaming and the local application-data folders (%APPDATA%,
// %LOCALAPPDATA%); elsewhere $XDG_CONFIG_HOME and $XDG_CACHE_HOME, or
// ".config" and ".cache" in the home folder when those are unset, empty or
// relative. An error when neither can be found.
Result<std::string> ConfigDir();
Result<std::string> CacheDir();

// The program's arguments as UTF-8, the program path first. On Windows they
// come from the wide command line (the C runtime's narrow argv loses every
// character outside the code page); on POSIX from the kernel's record of
// the process (empty where there is none).
std::vector<std::string> Args();

// Splits a Windows command line by the C runtime's rules: the program path
// ends at the first blank, or is quoted without escapes; in the arguments,
// 2n backslashes before a quote give n and the quote opens or closes a
// quoted part, 2n+1 give n and a literal quote, other backslashes are
// literal, and "" inside a quoted part is one literal quote.
std::vector<std::string> SplitWindowsCommandLine(std::string_view line);

std::optional<std::string> Getenv(std::string_view name);
void Setenv(std::string_view name, std::string_view value);
void Unsetenv(std::string_view name);

}  // namespace base::osinfo
