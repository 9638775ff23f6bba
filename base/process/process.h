#pragma once
// Child processes. A program is always named by its absolute path and started
// directly with an argument vector: never through a shell and never looked up
// on the search path, so no argument can turn into a command or a switch of
// something else.
//
// On Windows the arguments travel as one command line, built by the quoting
// rules that the C runtime and CommandLineToArgvW use to split it again, and
// the child gets no console at all: its standard streams are the ones given
// here. (A console of its own would live in a console host process, which
// Wine keeps, holding our standard error open, after a child was killed.)

#include "base/result.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace base::process {

using Duration = std::chrono::nanoseconds;

struct Options {
  // When not zero, a child still running after this time is killed and Run
  // fails with ErrorKind::Timeout.
  Duration timeout{0};
  // Keep what the child writes to its standard output and error. Otherwise
  // both go to the null device, as its standard input always does.
  bool capture_output = false;
};

struct Exit {
  // The exit code; -1 when the child was ended by a signal.
  int code = 0;
  // The signal that ended the child (POSIX only), 0 otherwise.
  int signal = 0;
  std::string out;  // standard output, when captured
  std::string err;  // standard error, when captured

  bool Success() const { return code == 0 && signal == 0; }
  // No error for a successful exit, otherwise "exit status N" (or
  // "signal: N").
  Status Check() const;
};

// Starts `program` with `args` (not counting the program itself) and waits
// for it to end. A child that exits with any code is a success of the call;
// errors are for a program that cannot be started (ErrorKind::NotExist when
// it is missing, ErrorKind::Invalid for a path that is not absolute or an
// argument holding a NUL) and for the time limit.
Result<Exit> Run(std::string_view program, const std::vector<std::string>& args,
                 const Options& options = {});

// How arguments go onto a Windows command line. Programs that read it by
// rules of their own need more quotes than the splitting rules: explorer
// splits it at commas outside quotes, so a path for it always travels in
// quotes. Other systems pass arguments as they are and ignore this.
struct Quoting {
  // The arguments from this position on (0 is the first argument after the
  // program) are put in double quotes even where the rules need none.
  size_t always_from = static_cast<size_t>(-1);
};

// Starts `program` with `args` and does not wait for it; its standard streams
// go to the null device. The errors are those of Run.
Status Start(std::string_view program, const std::vector<std::string>& args, Quoting quoting = {});

// The system folder (GetSystemDirectoryW), where reg.exe and explorer.exe
// live. Other systems have none: ErrorKind::Unsupported.
Result<std::string> SystemDirectory();

// One argument in the form that the Windows splitting rules give back
// unchanged: as it is when it holds no space, tab, line feed, vertical tab or
// double quote and is not empty; otherwise in double quotes, each quote
// escaped with a backslash and the backslashes before a quote (or before the
// closing quote) doubled.
// With `always`, in double quotes in every case.
std::string QuoteWindowsArg(std::string_view arg, bool always = false);

// The whole command line for `argv` (the program first). The program's path
// is split by a rule of its own, without escapes, so it is only put in quotes
// when it holds a space or a tab or is empty.
std::string WindowsCommandLine(const std::vector<std::string>& argv, Quoting quoting = {});

}  // namespace base::process
