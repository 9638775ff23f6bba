#include "base/process/process.h"
#include "base/process/process_internal.h"

#include <fmt/format.h>

namespace base::process {

Status Exit::Check() const {
  if (signal != 0) return Error(fmt::format("signal: {}", signal));
  if (code != 0) return Error(fmt::format("exit status {}", code));
  return Ok();
}

std::string QuoteWindowsArg(std::string_view arg, bool always) {
  if (!always && !arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n+1 backslashes give n backslashes and a literal quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      // Backslashes not followed by a quote are taken literally.
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote, 2n backslashes give n.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string WindowsCommandLine(const std::vector<std::string>& argv, Quoting quoting) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) {
      line.push_back(' ');
      line += QuoteWindowsArg(argv[i], i - 1 >= quoting.always_from);
      continue;
    }
    // The program name ends at the first blank, or at the next quote when it
    // starts with one; backslashes mean nothing there.
    const std::string& program = argv[0];
    if (program.empty() || program.find_first_of(" \t") != std::string::npos) {
      line += '"' + program + '"';
    } else {
      line += program;
    }
  }
  return line;
}

namespace internal {

Status CheckCommand(std::string_view program, const std::vector<std::string>& args, bool absolute) {
  if (!absolute) {
    return Error(fmt::format("start {}: the program must be given by its absolute path", program),
                 ErrorKind::Invalid);
  }
  bool nul = program.find('\0') != std::string_view::npos;
  for (const std::string& a : args) nul = nul || a.find('\0') != std::string::npos;
  if (nul) {
    return Error(fmt::format("start {}: an argument holds a NUL character", program),
                 ErrorKind::Invalid);
  }
  return Ok();
}

std::string DurationText(Duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms > 1000) return fmt::format("{}s", static_cast<double>(ms) / 1000.0);
  return fmt::format("{}ms", ms);
}

}  // namespace internal
}  // namespace base::process
