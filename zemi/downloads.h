#pragma once
// Downloads that a page starts: the file each one is written to, and who may
// veto it. The backend asks for a path when a download starts (an empty
// path cancels it) and writes the file itself; the framework names the file
// in the application's "downloads" folder, never over an existing one, and
// lets the will-download listeners move or refuse it. Names come from the
// server, so they are cleaned until they can only name a plain file inside
// that folder on every system, Windows included.
//
// Thread rule: downloadStarted and downloadFinished run on the UI thread
// (the window handler's callbacks); the name and path helpers are pure or
// touch only the file system, any thread.

#include "base/result.h"

#include <string>
#include <string_view>

namespace zemi {

class Window;

// The suggested name as a bare file name: "\" read as "/", the path cleaned
// as if rooted, its last element kept; then what Windows refuses in a name
// (<>:"|?* and control characters) becomes "_", trailing dots and spaces
// go, and a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$,
// CONOUT$, with any extension) gets a leading "_". "download" when nothing
// is left.
std::string downloadName(std::string_view suggested);

// `path` itself when nothing is there (its link status cannot be read);
// otherwise the first of "stem (2).ext", "stem (3).ext", ... that is free.
std::string uniquePath(const std::string& path);

// The path to write a download to, "" to cancel it: an untrusted window
// without will-download listeners cancels; otherwise the cleaned name in
// the downloads folder (made when missing), which the listeners may change
// or veto.
std::string downloadStarted(Window& window, const std::string& url, const std::string& suggestedName);

// Tells the done listeners how the download ended.
void downloadFinished(Window& window, const std::string& url, const std::string& path,
                      const base::Status& result);

}  // namespace zemi
