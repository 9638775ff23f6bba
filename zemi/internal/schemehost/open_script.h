#pragma once
// The script every document of a window with custom schemes runs first: it
// makes window.open take a custom scheme's address (S://H/p) and open it
// under the loopback name the web view serves it at (see schemehost.h), so
// a page can open its program's addresses as the program writes them.
//
// Thread rule: pure function, any thread.

#include <string>
#include <vector>

namespace zemi::schemehost {

// The script, self-invoking, with the window's schemes embedded as a JSON
// array. It replaces window.open only when that is a function.
std::string OpenScript(const std::vector<std::string>& schemes);

}  // namespace zemi::schemehost
