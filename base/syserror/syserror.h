#pragma once
// The system's own text for a Windows error code, for the error values of
// the packages that call the system (files, processes, the secret store,
// the HTTP client).

#ifdef _WIN32

#include <string>

namespace base::syserror {

// The message of `code` in English where the system has it, else in the
// user's language, without its trailing line end and full stop; "Windows
// error N" when the system has none. `module` is a loaded library whose
// own messages to look in first (WinHTTP's, say), or null.
std::string Text(unsigned long code, void* module = nullptr);

}  // namespace base::syserror

#endif
