#pragma once
// Text across the Win32 boundary: NUL-terminated UTF-16 in, UTF-8 out.
// A NUL inside a string is dropped, never an error; ill-formed UTF-8
// becomes U+FFFD on the way in, an unpaired surrogate on the way out.
//
// Thread rule: any thread.

#include <string>
#include <string_view>

namespace zemi::windows {

// For any parameter that takes text: pass u16(s).c_str(). The buffer always
// ends in one 0 unit.
std::wstring u16(std::string_view s);
// The same units, for calls that take a pointer and a length: size()
// excludes the terminating 0, which still follows in memory.
inline std::wstring utf16Units(std::string_view s) { return u16(s); }

// The NUL-terminated text at p; null gives "".
std::string wstr(const wchar_t* p);
// wstr(p), then frees p with CoTaskMemFree: for strings a COM method
// allocated for its caller.
std::string takeWstr(wchar_t* p);
// `n` units that need not end in a 0 unit.
std::string wstrN(const wchar_t* p, size_t n);

}  // namespace zemi::windows
