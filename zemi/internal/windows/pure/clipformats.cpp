/*
 * Converts between the program's strings and images and the byte layouts that Windows clipboard
 * and drag-and-drop formats use. Writers build a complete block in a std::string, with multi-byte
 * numbers put down low byte first whatever the host's order. Readers treat the block as untrusted
 * in size: they check lengths and offsets before they index, and return nothing when these do not
 * fit. Separately, formatListing gathers the type names on offer and decides which format number
 * serves each one, using the name filters just above it.
 */
#include "zemi/internal/windows/pure/clipformats.h"

#include "base/utf/utf.h"
#include "zemi/internal/windows/pure/system.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace zemi::windows::pure {
namespace {

void appendUnits(std::string& out, std::u16string_view units) {
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller must make sure that at + 4 bytes exist; nothing is checked here. The unsigned char
// cast keeps bytes from 0x80 up from being sign-extended over the higher ones.
std::uint32_t get32(std::string_view b, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint16_t get16(std::string_view b, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

constexpr std::string_view kOpenTags = "<html><body><!--StartFragment-->";
constexpr std::string_view kCloseTags = "<!--EndFragment--></body></html>";
// The length of the header text that htmlData formats: lines of 13, 22, 20, 26 and 24 bytes. It
// stays fixed because each offset is padded to ten digits; a change to the header text must change
// this number too.
constexpr size_t kHeaderSize = 105;

}  // namespace

std::string utf16Bytes(std::string_view text) {
  std::u16string units = base::utf::Utf8To16(text);
  // A NUL inside the text would end it early for a reader that stops at the first one, so they are
  // dropped and only the terminator remains. "a" becomes the bytes 61 00 00 00.
  std::erase(units, u'\0');
  std::string out;
  out.reserve(units.size() * 2 + 2);
  appendUnits(out, units);
  out.append(2, '\0');
  return out;
}

std::string oleText(std::string_view bytes) {
  // An odd last byte is half a unit and is left out.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = get16(bytes, 2 * i);
  return utf16Decode(units);
}

std::string htmlData(std::string_view fragment) {
  // Offsets count bytes from the start of the header. For an 8-byte fragment, start is 105 + 32 =
  // 137, end is 145 and EndHTML is 145 + 32 = 177. The closing NUL is not counted.
  const size_t start = kHeaderSize + kOpenTags.size();
  const size_t end = start + fragment.size();
  std::string out = fmt::format(
      "Version:0.9\r\nStartHTML:{:010d}\r\nEndHTML:{:010d}\r\nStartFragment:{:010d}\r\nEndFragment:{:010d}\r\n",
      kHeaderSize, end + kCloseTags.size(), start, end);
  out.append(kOpenTags);
  out.append(fragment);
  out.append(kCloseTags);
  out.push_back('\0');
  return out;
}

std::int64_t htmlOffset(std::string_view text, std::string_view key) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return -1;
  std::string_view rest = text.substr(at + key.size());
  const size_t eol = rest.find_first_of("\r\n");
  // The number must be followed by a line break; a value that runs to the end of the data counts
  // as missing.
  if (eol == std::string_view::npos) return -1;
  rest = rest.substr(0, eol);
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return -1;
  std::uint64_t v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return -1;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // The test runs before the multiplication, so v never goes beyond INT64_MAX and the casts and
    // the negation below cannot overflow.
    if (v > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) return -1;  // beyond 64 bits: no offset
    v = v * 10 + digit;
  }
  return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

std::optional<std::string> htmlFragment(std::string_view data) {
  const std::int64_t start = htmlOffset(data, "StartFragment:");
  const std::int64_t end = htmlOffset(data, "EndFragment:");
  // Any negative offset is unusable, not only the -1 of a missing one.
  if (start < 0 || end < start || static_cast<std::uint64_t>(end) > data.size()) return std::nullopt;
  return std::string(data.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::string imageToDIB(const base::png::Image& image) {
  std::string out;
  const std::uint64_t pixels = static_cast<std::uint64_t>(image.Width) * image.Height;
  out.reserve(40 + pixels * 4);
  put32(out, 40);
  put32(out, image.Width);
  // A negative height marks rows stored from the top, so the pixels can be copied in order without
  // flipping.
  put32(out, static_cast<std::uint32_t>(-static_cast<std::int64_t>(image.Height)));  // top-down rows
  // Braces make this a list of two characters, 1 and 0, which is the 16-bit value 1. With
  // parentheses it would be a single NUL.
  out += std::string{1, 0};   // planes
  out += std::string{32, 0};  // bits per pixel
  put32(out, 0);              // BI_RGB
  put32(out, static_cast<std::uint32_t>(pixels * 4));
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  const std::string& p = image.Pixels;
  // Swaps red and blue for each pixel, from RGBA to BGRA. The first condition stops the loop when
  // the pixel string is shorter than the stated size.
  for (size_t i = 0; i + 3 < p.size() && i < pixels * 4; i += 4) {
    out.push_back(p[i + 2]);
    out.push_back(p[i + 1]);
    out.push_back(p[i]);
    out.push_back(p[i + 3]);
  }
  return out;
}

// The checks build on each other: the first makes the fixed header fields readable, the next ones
// bound the sizes, and the last proves that all the rows lie inside the data. Only after that is
// memory allocated and read.
std::optional<base::png::Image> dibToImage(std::string_view dib) {
  if (dib.size() < 40) return std::nullopt;
  const std::int64_t width = static_cast<std::int32_t>(get32(dib, 4));
  const std::int64_t height = static_cast<std::int32_t>(get32(dib, 8));
  const std::uint32_t bits = get16(dib, 14);
  const std::uint32_t compression = get32(dib, 16);
  const std::uint64_t headerSize = get32(dib, 0);
  if (width <= 0 || height == 0) return std::nullopt;
  if ((bits != 24 && bits != 32) || (compression != 0 && compression != 3)) return std::nullopt;
  if (headerSize < 40 || headerSize > dib.size()) return std::nullopt;
  // With a 40-byte header the three 4-byte masks follow it, so pixels start at 40 + 12 = 52.
  // Larger headers are skipped by their own size.
  const std::uint64_t start = (compression == 3 && headerSize == 40) ? 52 : headerSize;  // three colour masks
  // 64-bit throughout: a height of INT32_MIN has no 32-bit magnitude.
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  // Limiting the width first keeps width × 4 small, and dividing instead of multiplying by rows
  // avoids an overflow in the test itself.
  if (width > 0x1000000 || rows > kMaxRepresentation / (static_cast<std::uint64_t>(width) * 4)) return std::nullopt;
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, or 9 bytes, and
  // take up 12.
  const std::uint64_t rowSize = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  // start is compared first because the subtraction would otherwise wrap to a huge number.
  if (start > dib.size() || rows * rowSize > dib.size() - start) return std::nullopt;

  // The fourth byte counts as alpha only under a header longer than 40 bytes; otherwise the pixel
  // is made opaque.
  const bool alpha = bits == 32 && headerSize > 40;
  const size_t step = bits / 8;
  base::png::Image img;
  img.Width = static_cast<std::uint32_t>(width);
  img.Height = static_cast<std::uint32_t>(rows);
  img.Pixels.resize(static_cast<size_t>(width) * rows * 4);
  char* out = img.Pixels.data();
  for (std::uint64_t i = 0; i < rows; ++i) {
    // A positive height means the bottom row is stored first, so output row 0 is read from stored
    // row rows - 1.
    const std::uint64_t stored = height > 0 ? rows - 1 - i : i;
    const char* row = dib.data() + start + stored * rowSize;
    for (std::int64_t x = 0; x < width; ++x) {
      const char* px = row + x * step;
      *out++ = px[2];
      *out++ = px[1];
      *out++ = px[0];
      *out++ = alpha ? px[3] : static_cast<char>(0xFF);
    }
  }
  return img;
}

std::optional<std::string> dropFiles(const std::vector<std::string>& paths) {
  std::string out;
  put32(out, 20);  // pFiles: the names follow the header
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 1);  // fWide
  for (const std::string& path : paths) {
    // An embedded NUL would split one path into two names, so the whole list is refused.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    appendUnits(out, base::utf::Utf8To16(path));
    out.append(2, '\0');
  }
  // An empty name ends the list, which is why a second terminator follows the last path's own.
  out.append(2, '\0');
  return out;
}

std::string lengthMarker(std::uint64_t length) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return out;
}

std::optional<std::uint64_t> readLengthMarker(std::string_view bytes) {
  // Bytes after the eighth are ignored, so a block larger than the marker is still read.
  if (bytes.size() < 8) return std::nullopt;
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

std::string registeredFormatType(std::string_view registered) {
  if (registered == "HTML Format") return "text/html";
  if (registered == "PNG") return "image/png";
  if (registered == "Rich Text Format") return "text/rtf";
  if (registered == "UniformResourceLocatorW") return "text/uri-list";
  return std::string(registered);
}

bool reservedFormat(std::string_view name) {
  return name == kSessionFormat || name == "DataObject" || name == "Ole Private Data" ||
         name.substr(0, kLengthPrefix.size()) == kLengthPrefix;
}

bool listableName(std::string_view name) {
  // The explicit length of 3 is needed: a view built from the literal alone would stop at its
  // leading NUL and search for nothing.
  return !name.empty() && name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// Names keep the order in which they were first added, without duplicates. The first number for a
// name stays unless a format registered under exactly that name turns up, or a PNG one does for
// "image/png" while no exact match is held. So "PNG" followed by "image/png" ends with the second
// number, and a later "PNG" does not take it back.
void formatListing::add(const std::string& name, std::uint32_t number, std::string_view registered, bool isPNG) {
  if (!listableName(name) || reservedFormat(name)) return;
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  auto it = numbers.find(name);
  if (it == numbers.end()) {
    numbers.emplace(name, number);
    registeredOf_.emplace(name, std::string(registered));
  } else if (registered == name || (name == "image/png" && isPNG && registeredOf_[name] != name)) {
    it->second = number;
    registeredOf_[name] = std::string(registered);
  }
  // A file list is offered as "text/uri-list" too. No registered name is recorded for that entry,
  // but a format registered as exactly "text/uri-list" still replaces its number later.
  if (name == "application/x-zemi-file-list") {
    numbers.emplace("text/uri-list", number);  // unless mapped already
    if (std::find(names.begin(), names.end(), "text/uri-list") == names.end()) names.push_back("text/uri-list");
  }
}

}  // namespace zemi::windows::pure
