/*
 * Joins the arguments into one line, quoting each on its own so that the blanks between them still
 * separate.
 */
#include "zemi/internal/windows/pure/commandline.h"

#include "base/process/process.h"

namespace zemi::windows::pure {

std::string commandLine(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += base::process::QuoteWindowsArg(args[i]);
  }
  return line;
}

}  // namespace zemi::windows::pure
