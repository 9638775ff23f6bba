#pragma once
// Downloads of addresses of the program's own schemes: the scheme's handler
// answers a GET as for a page request, and its body goes into a file that
// the window handler's DownloadStarted names (and may refuse), as for any
// download of the page. The first status decides: below 400 the file is
// written, 400 and above fail the download; the end is reported through
// DownloadFinished, except for a download that was refused, which ends
// silently. The body goes to a file beside the named one and takes its
// place once whole, so a download that fails leaves no file of its own
// behind and the named file as it was.
//
// Thread rule: downloadScheme may be called from any thread and returns at
// once; downloadSchemeNow runs on the calling thread, which must not be the
// UI thread (it waits for DownloadStarted there). The parsers are pure.

#include "zemi/internal/platform/interfaces.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zemi {

// Downloads the address on a background task of its own.
void downloadScheme(std::shared_ptr<platform::WindowHandler> handler, std::string url);
// The task's work, on the calling thread.
void downloadSchemeNow(const std::shared_ptr<platform::WindowHandler>& handler, const std::string& url);

// The "filename" parameter of a Content-Disposition value (a disposition
// type, then parameters of tokens or quoted strings); none when the value
// does not parse or names no file.
std::optional<std::string> dispositionFilename(std::string_view value);

// The last element of a decoded URL path: trailing "/" ignored, "/" when
// nothing else is left, "." for an empty path.
std::string lastPathElement(std::string_view path);

}  // namespace zemi
