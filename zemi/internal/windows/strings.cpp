/*
 * Converts text between UTF-8 and the UTF-16 of Win32 calls, with every path back to UTF-8 going
 * through wstrN.
 */
#include "zemi/internal/windows/strings.h"

#include "base/utf/utf.h"
#include "zemi/internal/windows/syscalls.h"

#include <algorithm>
#include <cwchar>

namespace zemi::windows {

std::wstring u16(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r = base::utf::DecodeRune(s, i);
    if (r == 0) continue;
    if (r < 0x10000) {
      out.push_back(static_cast<wchar_t>(r));
    } else {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
      // give 0xDE00.
      r -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (r >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (r & 0x3FF)));
    }
  }
  return out;
}

std::string wstrN(const wchar_t* p, size_t n) {
  if (!p) return "";
  return base::utf::Utf16To8(std::u16string(p, p + n));
}

std::string wstr(const wchar_t* p) {
  if (!p) return "";
  return wstrN(p, std::wcslen(p));
}

std::string takeWstr(wchar_t* p) {
  std::string s = wstr(p);
  if (p) sys::CoTaskMemFree(p);
  return s;
}

}  // namespace zemi::windows
