#pragma once
// Launch arguments become open requests once the application is ready:
// arguments that are URLs of a scheme the build declares fire the
// application's open-URL listeners, arguments that name existing documents
// of a declared type its open-file listeners. The declared lists are
// build-time settings (ZEMI_URL_SCHEMES, ZEMI_DOCUMENT_EXTENSIONS), empty in
// this product, so its launch arguments never open anything; stray
// arguments are ignored.
//
// UI thread only: the delivery runs as one main-loop task.

#include <string>
#include <string_view>
#include <vector>

namespace zemi {

// Whether `scheme` is one of the comma-separated `declared` schemes,
// without regard to case; empty items never match.
bool handlesScheme(std::string_view scheme, std::string_view declared);

// The arguments that are URLs of a declared scheme, in order. A scheme has
// at least two characters (so "C:" is never one), a letter first, then
// letters, digits, "+", "-" or ".".
std::vector<std::string> urlArgs(const std::vector<std::string>& args, std::string_view declared);

// Absolute paths of existing regular files (links followed) among the
// arguments whose lower-cased extension is exactly one of the
// comma-separated `declared` extensions. Relative paths are joined to
// `base`. A "file" URL counts by its percent-decoded path; one with a host
// other than "localhost", or whose path cannot be decoded or holds a NUL,
// names no file here.
std::vector<std::string> fileArgs(const std::vector<std::string>& args, std::string_view base,
                                  std::string_view declared);

// The task posted at ready: fires onOpenURL for every URL argument, then
// onOpenFile for every document argument (the program's arguments without
// the program path, the working folder at load as base).
void launchArgs();

}  // namespace zemi
