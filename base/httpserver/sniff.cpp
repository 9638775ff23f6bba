// Content types: the built-in extension table and the web's content-sniffing
// rules, applied to at most the first 512 bytes.

#include "base/httpserver/httpserver.h"

#include "base/ascii/ascii.h"

#include <array>
#include <cstring>

namespace base::httpserver {
namespace {

// Guesses a content type from leading bytes, or looks one up from a file extension; the two
// lookups are independent and share no state. The sniffing path runs signature groups in a fixed
// order and returns at the first hit, with the matchers signalling a miss by an empty view. HTML
// and XML are looked for after leading whitespace, while binary signatures must sit at their exact
// offset in the untrimmed data. Plain text is tried last, and whatever fails that too is reported
// as a generic byte stream.
constexpr size_t kSniffLen = 512;

bool IsWhite(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// A pattern compared byte by byte after masking the data.
struct Masked {
  // The mask must be at least as long as the pattern, since it is indexed by pattern position. A
  // 0x00 mask byte paired with a 0x00 pattern byte accepts any data byte there.
  std::string_view mask, pattern, type;
  bool skip_white = false;
};

struct Exact {
  std::string_view prefix, type;
};

using namespace std::string_view_literals;

std::string_view MatchHTML(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return {};
  if (!ascii::HasPrefixFold(data, tag)) return {};
  // The tag must be followed by a space or '>', so "<B" does not claim "<BODY>": the byte after
  // "<B" is 'O'. The size check above keeps this index in range.
  const char end = data[tag.size()];
  if (end != ' ' && end != '>') return {};
  return "text/html; charset=utf-8";
}

std::string_view MatchMasked(std::string_view data, const Masked& m) {
  // The full pattern length is needed, wildcard positions included: a two-byte mark padded to four
  // bytes does not match data of only two bytes.
  if (data.size() < m.pattern.size()) return {};
  for (size_t i = 0; i < m.pattern.size(); ++i) {
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(m.mask[i])) !=
        static_cast<unsigned char>(m.pattern[i])) {
      return {};
    }
  }
  return m.type;
}

// Needs at least four bytes. Going through uint8_t first keeps bytes from 0x80 up from being
// sign-extended into the higher ones.
uint32_t BigEndian32(std::string_view d) {
  return (uint32_t(uint8_t(d[0])) << 24) | (uint32_t(uint8_t(d[1])) << 16) | (uint32_t(uint8_t(d[2])) << 8) |
         uint32_t(uint8_t(d[3]));
}

std::string_view MatchMP4(std::string_view data) {
  if (data.size() < 12) return {};
  const uint32_t box = BigEndian32(data);
  // The whole box must lie within the sniffed bytes. With its size also a multiple of 4, every
  // four-byte step of the loop below stays inside the data.
  if (data.size() < box || box % 4 != 0) return {};
  if (data.substr(4, 4) != "ftyp") return {};
  // Brands start at offset 8. For a box of 24 the loop compares offsets 8, 16 and 20; only three
  // characters count, so "mp41" and "mp42" both match. A box size of 0 runs no step and gives no
  // match.
  for (uint32_t st = 8; st < box; st += 4) {
    if (st == 12) continue;  // the version of the major brand
    if (data.substr(st, 3) == "mp4") return "video/mp4";
  }
  return {};
}

std::string_view MatchText(std::string_view data) {
  for (unsigned char b : data) {
    // Tab, line feed, form feed, carriage return and escape (0x1B) pass, as do all bytes from 0x80
    // up, with no check that they form valid UTF-8. Empty data passes as well.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) return {};
  }
  return "text/plain; charset=utf-8";
}

constexpr std::array kHTMLTags = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv,  "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,   "<DIV"sv, "<FONT"sv,
    "<TABLE"sv,         "<A"sv,    "<STYLE"sv, "<TITLE"sv,  "<B"sv,      "<BODY"sv, "<BR"sv,  "<P"sv,
    "<!--"sv,
};

}  // namespace

std::string DetectContentType(std::string_view data) {
  if (data.size() > kSniffLen) data = data.substr(0, kSniffLen);
  size_t first = 0;
  while (first < data.size() && IsWhite(static_cast<unsigned char>(data[first]))) ++first;
  // For all-whitespace input first equals the size, which substr accepts, giving an empty view.
  const std::string_view trimmed = data.substr(first);

  for (std::string_view tag : kHTMLTags) {
    if (auto t = MatchHTML(trimmed, tag); !t.empty()) return std::string(t);
  }
  if (auto t = MatchMasked(trimmed, {"\xFF\xFF\xFF\xFF\xFF"sv, "<?xml"sv, "text/xml; charset=utf-8"sv});
      !t.empty()) {
    return std::string(t);
  }

  static const Exact kDocs[] = {{"%PDF-"sv, "application/pdf"sv},
                                {"%!PS-Adobe-"sv, "application/postscript"sv}};
  for (const Exact& e : kDocs) {
    if (data.starts_with(e.prefix)) return std::string(e.type);
  }

  static const Masked kBoms[] = {
      {"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
      {"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"sv},
      {"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, "text/plain; charset=utf-8"sv},
  };
  for (const Masked& m : kBoms) {
    if (auto t = MatchMasked(data, m); !t.empty()) return std::string(t);
  }

  // The sv suffix keeps embedded zero bytes. Built from a bare pointer, the icon prefixes would
  // end at their first zero and become empty, and an empty prefix matches everything.
  static const Exact kImages[] = {
      {"\x00\x00\x01\x00"sv, "image/x-icon"sv},
      {"\x00\x00\x02\x00"sv, "image/x-icon"sv},
      {"BM"sv, "image/bmp"sv},
      {"GIF87a"sv, "image/gif"sv},
      {"GIF89a"sv, "image/gif"sv},
  };
  for (const Exact& e : kImages) {
    if (data.starts_with(e.prefix)) return std::string(e.type);
  }
  // Bytes 4 to 7 are the RIFF chunk size and are masked out; the form name at offset 8 tells this
  // apart from the AVI and WAVE entries below.
  if (auto t = MatchMasked(data, {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
                                  "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"sv});
      !t.empty()) {
    return std::string(t);
  }
  if (data.starts_with("\x89PNG\x0D\x0A\x1A\x0A"sv)) return "image/png";
  if (data.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";

  // The 'A' of "AIFF" and "AVI " is spelled \x41 because a hex escape takes in every hex digit
  // that follows, so a literal 'A' would be absorbed into the preceding \x00.
  static const Masked kAV[] = {
      {"\xFF\xFF\xFF\xFF"sv, ".snd"sv, "audio/basic"sv},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "FORM\x00\x00\x00\x00\x41IFF"sv, "audio/aiff"sv},
      {"\xFF\xFF\xFF"sv, "ID3"sv, "audio/mpeg"sv},
      {"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, "application/ogg"sv},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, "audio/midi"sv},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00\x41VI "sv, "video/avi"sv},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv, "audio/wave"sv},
  };
  for (const Masked& m : kAV) {
    if (auto t = MatchMasked(data, m); !t.empty()) return std::string(t);
  }
  if (auto t = MatchMP4(data); !t.empty()) return std::string(t);
  if (data.starts_with("\x1A\x45\xDF\xA3"sv)) return "video/webm";

  // 34 bytes of anything, then "LP".
  if (data.size() >= 36 && data.substr(34, 2) == "LP") return "application/vnd.ms-fontobject";
  static const Exact kRest[] = {
      {"\x00\x01\x00\x00"sv, "font/ttf"sv},
      {"OTTO"sv, "font/otf"sv},
      {"ttcf"sv, "font/collection"sv},
      {"wOFF"sv, "font/woff"sv},
      {"wOF2"sv, "font/woff2"sv},
      {"\x1F\x8B\x08"sv, "application/x-gzip"sv},
      {"PK\x03\x04"sv, "application/zip"sv},
      {"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"sv},
      {"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"sv},
      {"\x00\x61\x73\x6D"sv, "application/wasm"sv},
  };
  for (const Exact& e : kRest) {
    if (data.starts_with(e.prefix)) return std::string(e.type);
  }
  // Must come after the signatures, as several of them, such as "%PDF-" and "GIF89a", are
  // printable and would pass as text. Empty input ends up here and is reported as text/plain.
  if (auto t = MatchText(trimmed); !t.empty()) return std::string(t);
  return "application/octet-stream";
}

std::string TypeByExtension(std::string_view ext) {
  struct Entry {
    std::string_view ext, type;
  };
  static const Entry kTable[] = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
  };
  // Table keys are lower case with their leading dot, so ".HTML" is found but "html" is not.
  const std::string lower = ascii::ToLower(ext);
  for (const Entry& e : kTable) {
    if (e.ext == lower) return std::string(e.type);
  }
  // An empty result means the extension is unknown; no default type is substituted here.
  return "";
}

}  // namespace base::httpserver
