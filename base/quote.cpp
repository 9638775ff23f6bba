/*
 * Walks the text one code point at a time and writes each unchanged, as a short escape or as a hex
 * escape, between double quotes. DecodeRune moves the index on, so start and i bracket the bytes
 * just read.
 */
#include "base/quote.h"

#include "base/utf/utf.h"

#include <fmt/format.h>

namespace base {
namespace {

// Code points shown escaped: controls, separators other than the plain space,
// invisible formatting characters, private use and non-characters.
bool Printable(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0xA0) || r == 0xAD) return false;
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F)) return false;
  if ((r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF) return false;
  if ((r >= 0xE000 && r <= 0xF8FF) || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  // The mask catches the last two code points of every plane: 0x1FFFE & 0xFFFE is 0xFFFE.
  if ((r & 0xFFFE) == 0xFFFE || (r >= 0xFDD0 && r <= 0xFDEF)) return false;
  if (r >= 0xF0000) return false;
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t r = utf::DecodeRune(text, i);
    // A single byte read as the replacement character is invalid UTF-8, so the raw byte is shown;
    // a real U+FFFD takes three bytes and is kept as text.
    if (r == utf::kReplacement && i - start == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
      continue;
    }
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (Printable(r)) {
      out.append(text.substr(start, i - start));
    } else if (r < 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
    } else if (r < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
    }
  }
  out += '"';
  return out;
}

}  // namespace base
