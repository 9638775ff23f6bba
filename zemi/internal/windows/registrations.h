#pragma once
// What the program registers with the system in the current user's part of
// the registry: the URL schemes it opens (Software\Classes\SCHEME) and its
// start at sign-in (the Run key, with the system's own on/off switch under
// Explorer\StartupApproved\Run). Each registration names this executable,
// so one that names another program is never taken for ours.
//
// Thread rule: UI thread only.

#include "base/result.h"

#include <string>
#include <vector>

namespace zemi::windows {

// The command lines that start this executable: for a URL, "\"EXE\" \"%1\"";
// at sign-in, "\"EXE\" " and the arguments.
base::Result<std::string> openCommand();
base::Result<std::string> loginCommand(const std::vector<std::string>& args);

base::Status registerURLScheme(const std::string& scheme, const std::string& displayName);
// Only a registration of this program is removed.
base::Status unregisterURLScheme(const std::string& scheme);
bool isURLSchemeRegistered(const std::string& scheme);

base::Status setOpenAtLogin(bool enable, const std::string& name, const std::vector<std::string>& args);
// Registered with these arguments, and not switched off by the user.
bool openAtLogin(const std::string& name, const std::vector<std::string>& args);

}  // namespace zemi::windows
