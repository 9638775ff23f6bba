#pragma once
// UTF-8 and UTF-16 conversion. Invalid input never fails: each ill-formed
// sequence becomes U+FFFD, so text from the system or the network is always
// usable.

#include <cstdint>
#include <string>
#include <string_view>

namespace base::utf {

inline constexpr char32_t kReplacement = 0xFFFD;

std::u16string Utf8To16(std::string_view text);
std::string Utf16To8(std::u16string_view text);

// Decodes one code point at `pos` and advances `pos` past it; an ill-formed
// sequence yields U+FFFD and advances by one byte.
char32_t DecodeRune(std::string_view text, size_t& pos);
void AppendRune(std::string& out, char32_t rune);
bool ValidUtf8(std::string_view text);
// Replaces each ill-formed sequence by U+FFFD.
std::string ToValidUtf8(std::string_view text);

#ifdef _WIN32
// The system's wide strings are UTF-16 in wchar_t.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
#endif

}  // namespace base::utf
