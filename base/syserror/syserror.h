#pragma once
// The system's own text for a Windows error code, and the error value made
// of it, for the packages that call the system (files, processes, the
// secret store, the HTTP and WebSocket clients).

#ifdef _WIN32

#include "base/error.h"

#include <string>
#include <string_view>

namespace base::syserror {

// The message of `code` in English where the system has it, else in the
// user's language, without its trailing line end and full stop; "Windows
// error N" when the system has none. `module` is a loaded library whose
// own messages to look in first (WinHTTP's, say), or null.
std::string Text(unsigned long code, void* module = nullptr);

// The kind of failure `code` stands for: a file or folder that is missing
// or already there, or a refused access; ErrorKind::None for the rest.
ErrorKind Kind(unsigned long code);

// `code` as an error value: its text, its kind and the code itself; with
// `what`, the text follows "what: ".
Error ErrorOf(unsigned long code);
Error ErrorOf(std::string_view what, unsigned long code);

}  // namespace base::syserror

#endif
