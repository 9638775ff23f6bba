/*
 * Converts between UTF-8 and UTF-16 one code point at a time. DecodeRune does the checking for the
 * UTF-8 readers here and moves their position forward by at least one byte, so their loops end on
 * any input. AppendRune is the matching writer and puts out only well-formed UTF-8. The functions
 * share no state.
 */
#include "base/utf/utf.h"

namespace base::utf {

// `pos` must be less than the size, since the first byte is read before any check.
char32_t DecodeRune(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 are not accepted as lead bytes because they could only encode values below 0x80, and
  // F5 and up would exceed U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + len > s.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is given up, so the byte that broke the sequence is decoded afresh: C3
      // followed by "a" yields U+FFFD and then "a".
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Bit patterns alone let bad values through: E0 80 AF gives 0x2F, below the three-byte minimum
  // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacement;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    if (DecodeRune(s, i) == kReplacement) {
      // A literal U+FFFD is valid; a replacement produced from one byte is not.
      if (i - start != 3) return false;
    }
  }
  return true;
}

std::string ToValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // The result can outgrow the reserved size, as one bad byte turns into the three bytes of
  // U+FFFD.
  for (size_t i = 0; i < s.size();) AppendRune(out, DecodeRune(s, i));
  return out;
}

std::u16string Utf8To16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r = DecodeRune(s, i);
    if (r >= 0x10000) {
      // U+1F3B5 leaves 0xF3B5, whose upper ten bits 0x3C give D83C and lower ten bits 0x3B5 give
      // DFB5.
      r -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (r >> 10));
      out += static_cast<char16_t>(0xDC00 + (r & 0x3FF));
    } else {
      out += static_cast<char16_t>(r);
    }
  }
  return out;
}

std::string Utf16To8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t r = s[i];
    // The bounds check comes before the look at the next unit, so a high surrogate at the very end
    // counts as lone.
    if (r >= 0xD800 && r <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      r = 0x10000 + ((r - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (r >= 0xD800 && r <= 0xDFFF) {
      r = kReplacement;  // a lone surrogate
    }
    AppendRune(out, r);
  }
  return out;
}

#ifdef _WIN32
std::wstring Widen(std::string_view text) {
  const std::u16string u = Utf8To16(text);
  return std::wstring(u.begin(), u.end());
}

std::string Narrow(std::wstring_view text) {
  const std::u16string u(text.begin(), text.end());
  return Utf16To8(u);
}
#endif

}  // namespace base::utf
