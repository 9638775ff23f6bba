#pragma once
// The byte layouts of the system's clipboard and drag formats, shared by
// the clipboard and the data object: text as UTF-16, the CF_HTML header,
// bitmaps (DIB), the DROPFILES block of a file list, and the length marker
// that tells a reader how much of a memory block is the data. Also the
// naming of system formats as MIME-like types, and which names a format
// list keeps.
//
// Thread rule: any thread.

#include "base/png/png.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::windows::pure {

// The largest representation taken from another program: 64 MiB.
inline constexpr std::uint64_t kMaxRepresentation = 0x4000000;

inline constexpr std::string_view kLengthPrefix = "Zemi.Transfer.Length:";
inline constexpr std::string_view kSessionFormat = "application/x-zemi-drag-session";

// The text as UTF-16LE followed by a 2-byte 0; NUL characters are left out.
std::string utf16Bytes(std::string_view text);
// UTF-16LE bytes (an odd last byte ignored) as text, up to the first 0 unit.
std::string oleText(std::string_view bytes);

// CF_HTML around a fragment: the 105-byte header, the opening tags, the
// fragment, the closing tags and one NUL.
std::string htmlData(std::string_view fragment);
// The offset after "StartFragment:" or "EndFragment:" (the key's first
// occurrence), up to its line end; -1 when the key, the line end or a
// number that fits 64 bits is missing.
std::int64_t htmlOffset(std::string_view text, std::string_view key);
// The fragment's bytes of CF_HTML data; nothing when an offset is missing
// or negative, the end comes before the start or lies beyond the data.
std::optional<std::string> htmlFragment(std::string_view data);

// CF_DIB of the image: a 40-byte header of a top-down 32-bit bitmap, then
// blue, green, red, alpha per pixel.
std::string imageToDIB(const base::png::Image& image);
// A 24- or 32-bit uncompressed (or bit-field) DIB as an RGBA image; nothing
// when unreadable or larger than 64 MiB of pixels.
std::optional<base::png::Image> dibToImage(std::string_view dib);

// The DROPFILES block of CF_HDROP: the 20-byte header (wide names), each
// path as UTF-16LE with a 0 unit, one more 0 unit. Nothing when a path holds
// a NUL: it would end the list early, or name another file.
std::optional<std::string> dropFiles(const std::vector<std::string>& paths);

// The 8-byte little-endian length marker, and its reading: nothing when
// fewer than 8 bytes.
std::string lengthMarker(std::uint64_t length);
std::optional<std::uint64_t> readLengthMarker(std::string_view bytes);

// The MIME-like name of a registered format's name ("HTML Format" is
// "text/html"); other names stand for themselves.
std::string registeredFormatType(std::string_view registered);
// Names that written data may not carry and that are never listed.
bool reservedFormat(std::string_view name);
// A name that can stand in a format list: not empty, no NUL, CR or LF.
bool listableName(std::string_view name);

// The formats of the system clipboard as the program names them, each
// once in the order first seen, and the format number read for each name.
// A number whose registered name is exactly the name (the program's own)
// replaces an earlier one, as the registered "PNG" replaces a converted
// bitmap for "image/png"; otherwise the first number stays. A file list is
// also listed, and read, as "text/uri-list".
struct formatListing {
  std::vector<std::string> names;
  std::map<std::string, std::uint32_t> numbers;

  // `name`: what the number is read as; `registered`: the number's own
  // registered name ("" for predefined ones); `isPNG`: the number is the
  // registered "PNG".
  void add(const std::string& name, std::uint32_t number, std::string_view registered, bool isPNG);

 private:
  std::map<std::string, std::string> registeredOf_;  // the registered name of each kept number
};

}  // namespace zemi::windows::pure
