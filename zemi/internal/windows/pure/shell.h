#pragma once
// What the shell services accept before anything reaches the shell: an
// address handed to the default browser, the item shown in Explorer, the
// file type whose icon is asked for. A wrong value here would start some
// other program, or open a path the caller never named.

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace zemi::windows::pure {

// Only absolute http and https addresses, and mail addresses, open
// externally: other schemes name programs and files of the system ("file:",
// "ms-settings:", a registered handler), which the callers of OpenExternal
// never mean.
base::Status externalAddress(std::string_view url);

// A path handed to the shell must be all of one text: one holding a NUL
// is refused, since the system's text leaves the NUL out and names
// another item. `action` says
// what was to be done ("open", "move to the recycle bin").
base::Status plainPath(std::string_view path, std::string_view action);

// Explorer's arguments that select `path`: "/select," and the path in
// double quotes, so one with spaces stays one argument. None for a path
// that could end the quoting or the command line (a double quote, NUL, CR
// or LF).
std::optional<std::string> selectArguments(std::string_view path);

// The name of a file of that type in `folder`, "file.<extension>", whose
// icon stands for the type; no such file need exist. An extension that
// would make it a path elsewhere ("\", "/", ":" or NUL) is an error.
base::Result<std::string> typeIconPath(std::string_view folder, std::string_view extension);

}  // namespace zemi::windows::pure
