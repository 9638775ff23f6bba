/*
 * Makes the program start at login through a value in the user's Run key, and reports whether it
 * will. Setting and asking build the command line the same way, so the stored value can be
 * compared with it. Windows keeps its own switch for the entry, and both must agree for a yes.
 */
#include "base/osinfo/osinfo.h"
#include "base/unicode/unicode.h"
#include "zemi/internal/windows/pure/services.h"
#include "zemi/internal/windows/registrations.h"
#include "zemi/internal/windows/registry.h"

namespace zemi::windows {
namespace {

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The switch of the system's start-up settings for each Run entry.
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

}  // namespace

base::Result<std::string> loginCommand(const std::vector<std::string>& args) {
  base::Result<std::string> exe = base::osinfo::ExecutablePath();
  if (!exe.ok()) return exe.error();
  return pure::loginCommand(*exe, args);
}

// The Run value is written or deleted first; if that fails, the switch is left untouched.
base::Status setOpenAtLogin(bool enable, const std::string& name, const std::vector<std::string>& args) {
  if (enable) {
    base::Result<std::string> command = loginCommand(args);
    if (!command.ok()) return command.error();
    if (base::Status st = regSet(HKEY_CURRENT_USER, kRun, name, *command); !st.ok()) return st;
  } else {
    if (base::Status st = regDeleteValue(HKEY_CURRENT_USER, kRun, name); !st.ok()) return st;
  }
  // Enabling also lifts a switch-off the user made in the system's settings.
  return regDeleteValue(HKEY_CURRENT_USER, kApproved, name);
}

bool openAtLogin(const std::string& name, const std::vector<std::string>& args) {
  base::Result<std::string> command = loginCommand(args);
  if (!command.ok()) return false;
  std::optional<std::string> stored = regGet(HKEY_CURRENT_USER, kRun, name);
  // An entry with other arguments, or for a copy of the program elsewhere, counts as not set;
  // letter case is ignored, as Windows paths ignore it.
  if (!stored || !base::unicode::EqualFold(*stored, *command)) return false;
  return pure::startupEnabled(regGetBytes(HKEY_CURRENT_USER, kApproved, name));
}

}  // namespace zemi::windows
