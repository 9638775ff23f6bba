/*
 * Registers, checks and removes a URL scheme for the current user by writing under the user's
 * classes key. All three rest on one command string built from the running executable's path: it
 * is stored on registration and compared later to decide whether the scheme belongs to this
 * program.
 */
#include "base/osinfo/osinfo.h"
#include "base/quote.h"
#include "base/unicode/unicode.h"
#include "zemi/internal/windows/pure/services.h"
#include "zemi/internal/windows/registrations.h"
#include "zemi/internal/windows/registry.h"

namespace zemi::windows {
namespace {

const std::string kClasses = "Software\\Classes\\";

// The scheme is appended to a registry path that may later be deleted as a whole tree, so it is
// checked before any key is built.
base::Status checkScheme(const std::string& scheme) {
  if (pure::validURLScheme(scheme)) return base::Ok();
  return base::Error("zemi: invalid URL scheme " + base::Quote(scheme), base::ErrorKind::Invalid);
}

}  // namespace

base::Result<std::string> openCommand() {
  base::Result<std::string> exe = base::osinfo::ExecutablePath();
  if (!exe.ok()) return exe.error();
  return pure::openCommand(*exe);
}

base::Status registerURLScheme(const std::string& scheme, const std::string& displayName) {
  if (base::Status st = checkScheme(scheme); !st.ok()) return st;
  base::Result<std::string> command = openCommand();
  if (!command.ok()) return command.error();
  // The executable's path as the command line quotes it.
  const std::string exe = command->substr(1, command->size() - 7);
  const std::string key = kClasses + scheme;
  // An empty name addresses a key's default value. The command comes last, so on a fresh key a
  // write that fails earlier leaves the scheme reading as not registered.
  const struct {
    std::string path, name, data;
  } values[] = {
      {key, "", "URL:" + displayName},
      {key, "URL Protocol", ""},
      {key + "\\DefaultIcon", "", "\"" + exe + "\",0"},
      {key + "\\shell\\open\\command", "", *command},
  };
  for (const auto& v : values) {
    if (base::Status st = regSet(HKEY_CURRENT_USER, v.path, v.name, v.data); !st.ok()) return st;
  }
  return base::Ok();
}

base::Status unregisterURLScheme(const std::string& scheme) {
  if (base::Status st = checkScheme(scheme); !st.ok()) return st;
  // A scheme that is absent or held by another program's command is left alone, and that counts as
  // success.
  if (!isURLSchemeRegistered(scheme)) return base::Ok();
  return regDeleteTree(HKEY_CURRENT_USER, kClasses + scheme);
}

bool isURLSchemeRegistered(const std::string& scheme) {
  if (!pure::validURLScheme(scheme)) return false;
  base::Result<std::string> command = openCommand();
  if (!command.ok()) return false;
  std::optional<std::string> stored =
      regGet(HKEY_CURRENT_USER, kClasses + scheme + "\\shell\\open\\command", "");
  // Windows paths ignore case, so a command differing only in case still counts as this program's.
  return stored && base::unicode::EqualFold(*stored, *command);
}

}  // namespace zemi::windows
