#pragma once
// Downloads that a page starts: the file each one is written to, and who may
// veto it. The backend asks for a path when a download starts (an empty
// path cancels it) and writes the file itself; the framework names the file
// in the application's "downloads" folder, never over an existing one, and
// lets the will-download listeners move or refuse it. Names come from the
// server, so they are cleaned until they can only name a plain file inside
// that folder on every system, Windows included.
//
// The name is taken when the download starts, as an empty file created
// exclusively, so two downloads of one name started together get two files.
// Whoever writes a download puts its data beside that file and moves it
// over the name once whole; a download that fails or is cancelled removes
// the empty file it reserved, never a file a listener chose.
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

// Reserves a name for a download: `path` itself when it is free, otherwise
// the first free one of "stem (2).ext", "stem (3).ext", ..., taken by
// creating it empty and exclusively; the error of a free name that cannot
// be created.
base::Result<std::string> uniquePath(const std::string& path);

// A download of `path` has ended: when the path is a name uniquePath
// reserved, a failed download removes it (while it is still the empty
// reservation), and either way it is no longer reserved. Any other path is
// left alone. Any thread; a second call for the same end does nothing.
void downloadEnded(const std::string& path, bool succeeded);

// The path to write a download to, "" to cancel it: an untrusted window
// without will-download listeners cancels; otherwise the cleaned name in
// the downloads folder (made when missing), which the listeners may change
// or veto.
std::string downloadStarted(Window& window, const std::string& url, const std::string& suggestedName);

// Tells the done listeners how the download ended.
void downloadFinished(Window& window, const std::string& url, const std::string& path,
                      const base::Status& result);

}  // namespace zemi
