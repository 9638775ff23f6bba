#pragma once
// Where the web view runtime lives when no loader library ships beside the
// program: a fixed-version runtime named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
// else the newest registered runtime of the first release channel that has
// one (stable, beta, dev, canary), looked for in the machine's registry and
// then the user's.
//
// Thread rule: any thread.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::webview2 {

struct runtime {
  std::string folder;         // holds msedgewebview2.exe
  bool fixedVersion = false;  // named by the folder variable, not installed
};

// The runtime to start, or why there is none usable. A relative folder
// variable names a folder of programFolder (the program's own folder), never
// one of the current folder or the library search path; with no program
// folder it is refused.
base::Result<runtime> Find(std::string_view programFolder);

// The path of the runtime's client library in folder, "" when the folder
// lacks the browser or the library.
std::string ClientDLL(std::string_view folder);

// "121.0.2277.83" as {121, 0, 2277, 83}; empty unless every part is a
// decimal number.
std::vector<std::uint64_t> parseVersion(std::string_view name);

// The text of a registry value (up to its first NUL) from the 32-bit view
// of the machine's or the user's registry, whatever its declared type; ""
// when it cannot be read.
std::string regString(bool localMachine, std::string_view subkey, std::string_view value);

}  // namespace zemi::webview2
