#pragma once
// Starting the program when the user signs in to Windows: the value
// "Hearthvault" under the user's Run key, written with the system's `reg`
// command, or, when `reg` fails, a small script in the user's Startup folder.

#include "base/process/process.h"
#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::service {

inline constexpr std::string_view kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValue = "Hearthvault";
inline constexpr std::string_view kStartupScriptName = "Hearthvault.cmd";

// Runs a system command (named without folder or extension, such as "reg")
// with its arguments and waits for it: no error when it exits with 0.
using CommandRunner =
    std::function<base::Status(const std::string& command, const std::vector<std::string>& args)>;

// Where a system command lives: reg and the other tools in the system
// folder, explorer in the Windows folder above it. Systems without a system
// folder fail.
base::Result<std::string> SystemCommandPath(const std::string& command);

// Runs the command from the system folder (never through the search path),
// without a console window. Systems without a system folder fail.
base::Status RunSystemCommand(const std::string& command, const std::vector<std::string>& args);
// Starts the command from the system's own folders and does not wait.
base::Status StartSystemCommand(const std::string& command, const std::vector<std::string>& args,
                                base::process::Quoting quoting = {});

// What auto-start needs of the system; every member has the real default.
struct AutoStartEnv {
  CommandRunner run = RunSystemCommand;
  // The value of APPDATA, none when unset.
  std::function<std::optional<std::string>()> appdata;
  // The running executable's path (getExecutablePath).
  std::function<std::string()> executable;
};
const AutoStartEnv& SystemAutoStartEnv();

// The running executable's path with links resolved; the path as reported
// when resolving fails; empty when the system cannot tell.
std::string getExecutablePath();

// The Startup script for `exe`, and where it lives below APPDATA.
std::string StartupScript(std::string_view exe);
std::string StartupScriptPath(std::string_view appdata);

// The argument vectors given to `reg`.
std::vector<std::string> RegAddArgs(std::string_view exe);
std::vector<std::string> RegDeleteArgs();
std::vector<std::string> RegQueryArgs();

base::Status ApplyAutoStart(bool enabled, const AutoStartEnv& env = SystemAutoStartEnv());
bool CheckAutoStartStatus(const AutoStartEnv& env = SystemAutoStartEnv());

}  // namespace desktop::service
