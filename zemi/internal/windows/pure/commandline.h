#pragma once
// The arguments of a jump-list task as the one command line a shell link
// holds, quoted so that the program started from it splits it back into
// the same arguments.

#include <string>
#include <vector>

namespace zemi::windows::pure {

// Each argument quoted by the splitting rules of the C runtime, joined with
// single blanks; no arguments give an empty text.
std::string commandLine(const std::vector<std::string>& args);

}  // namespace zemi::windows::pure
