/*
 * Splits a command line in one pass, with the index moving only forward. The program path is read
 * first by simpler rules, so the result has at least one entry, empty for an empty line.
 */
#include "base/osinfo/osinfo.h"

namespace base::osinfo {

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  const auto blank = [&](size_t at) { return at < line.size() && (line[at] == ' ' || line[at] == '\t'); };

  std::string program;
  if (i < line.size() && line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    program = line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    i = close == std::string_view::npos ? line.size() : close + 1;
  }
  while (i < line.size() && !blank(i)) program += line[i++];
  args.push_back(std::move(program));

  for (;;) {
    while (blank(i)) ++i;
    if (i >= line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(i))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          // The quoted part stays open: "a""b" gives a"b.
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        // A blank outside quotes ends the argument even after backslashes, so it is left for the
        // loop condition.
        if (i < line.size() && (quoted || !blank(i))) arg += line[i++];
      }
    }
    // Added even when empty, so "" counts as an argument.
    args.push_back(std::move(arg));
  }
}

}  // namespace base::osinfo
