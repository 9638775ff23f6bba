/*
 * Finds cover art for a media file, first in an .mp3's own tag and then among image files in the
 * same folder. The tag is read whole into memory and its frames are walked by their stated
 * lengths; the body of a picture frame is then searched for an image signature instead of having
 * its text fields parsed. Bad, short or unreadable input gives a Cover with found false rather
 * than an error, which lets the next frame or the next source be tried.
 */
#include "desktop/service/cover.h"

#include "base/ascii/ascii.h"
#include "base/filepath/filepath.h"
#include "base/fs/fs.h"

#include <cstdint>

namespace desktop::service {
namespace {

// The tag buffer is allocated from a length the file itself states, which four 7-bit groups could
// push to nearly 256 MiB, so this caps the allocation.
constexpr int64_t kMaxTag = 16 * 1024 * 1024;
constexpr int64_t kMinNeighbour = 128;              // exclusive
constexpr int64_t kMaxNeighbour = 8 * 1024 * 1024;  // exclusive
constexpr size_t kSignatureWindow = 256;

// The cast keeps bytes from 0x80 up from turning negative where char is signed, which would spoil
// the shifts below. The index is not checked here; callers check the bounds first.
uint8_t Byte(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// Four 7-bit groups, most significant first; the top bit of each is ignored.
uint32_t SyncSafe(std::string_view s, size_t at) {
  // For example, the bytes 0, 0, 3, 16 give 3 * 128 + 16 = 400.
  return (uint32_t(Byte(s, at) & 0x7F) << 21) | (uint32_t(Byte(s, at + 1) & 0x7F) << 14) |
         (uint32_t(Byte(s, at + 2) & 0x7F) << 7) | uint32_t(Byte(s, at + 3) & 0x7F);
}

uint32_t BigEndian32(std::string_view s, size_t at) {
  return (uint32_t(Byte(s, at)) << 24) | (uint32_t(Byte(s, at + 1)) << 16) |
         (uint32_t(Byte(s, at + 2)) << 8) | uint32_t(Byte(s, at + 3));
}

// A single read may return fewer bytes than asked for, so this loops until the buffer is full. An
// error or an early end of file gives false and may leave the buffer partly filled.
bool ReadFull(base::fs::File& file, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    base::Result<size_t> n = file.Read(out + got, size - got);
    if (!n.ok() || *n == 0) return false;
    got += *n;
  }
  return true;
}

// The file name less its extension (the text from its last ".").
std::string StemName(const std::string& path) {
  // The folder part goes first, so that a dot in a folder name is not mistaken for the extension:
  // "a.b/song" gives "song".
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// A neighbouring image: allowed, a file, over 128 bytes and under 8 MiB,
// read whole.
bool ReadNeighbour(const std::string& path, const AllowFunc& allow, std::string& out) {
  base::Result<std::string> allowed = allow(path);
  if (!allowed.ok()) return false;
  // From here on the path returned by allow is used, not the one asked about, so the file checked
  // is the file opened.
  base::Result<base::fs::FileInfo> info = base::fs::Stat(*allowed);
  if (!info.ok() || info->is_dir || info->size <= kMinNeighbour || info->size >= kMaxNeighbour) return false;
  base::Result<std::string> data = base::fs::ReadFile(*allowed);
  if (!data.ok()) return false;
  out = std::move(data).value();
  return true;
}

}  // namespace

Cover locateImageBytes(std::string_view body) {
  // The whole signature must fit in the window: a three-byte JPEG signature is found at offset 253
  // but not at 254. The returned data is cut from the body, so it is not limited to the window.
  const std::string_view window = body.substr(0, kSignatureWindow);
  // A JPEG signature anywhere in the window wins over an earlier PNG one.
  if (const size_t at = window.find("\xFF\xD8\xFF"); at != std::string_view::npos) {
    return {std::string(body.substr(at)), "image/jpeg", true};
  }
  if (const size_t at = window.find("\x89PNG\r\n\x1A\n"); at != std::string_view::npos) {
    return {std::string(body.substr(at)), "image/png", true};
  }
  return {};
}

Cover parseAPICFrame(std::string_view body) {
  if (body.size() <= 15) return {};
  return locateImageBytes(body);
}

Cover extractID3v2Cover(const std::string& path) {
  base::Result<base::fs::File> opened = base::fs::File::Open(path);
  if (!opened.ok()) return {};
  base::fs::File& file = *opened;  // closed on every way out

  std::string header(10, '\0');
  if (!ReadFull(file, header.data(), header.size()) || header.compare(0, 3, "ID3") != 0) return {};
  const int version = Byte(header, 3);
  const int flags = Byte(header, 5);
  // This size leaves out the ten header bytes, so the offsets below count from the first byte
  // after the header.
  const int64_t size = SyncSafe(header, 6);
  if (size < 1 || size > kMaxTag) return {};
  std::string tag(static_cast<size_t>(size), '\0');
  if (!ReadFull(file, tag.data(), tag.size())) return {};

  int64_t offset = 0;
  if (flags & 0x40) {
    // An extended header comes first, whatever the version.
    if (size < 4) return {};
    // Version 4 counts the length field itself; the other versions do not, so its four bytes are
    // added: a stored 6 puts the first frame at offset 10. The sum is done in 64 bits, where a
    // stored 0xFFFFFFFF cannot wrap.
    const int64_t length = version == 4 ? int64_t(SyncSafe(tag, 0)) : int64_t(BigEndian32(tag, 0)) + 4;
    if (length <= 0 || length >= size) return {};
    offset = length;
  }

  const std::string_view frames = tag;
  if (version == 2) {
    // A version 2 frame has a six-byte header: three bytes of name and three of length.
    while (offset + 6 <= size) {
      const std::string_view id = frames.substr(offset, 3);
      if (id == std::string_view("\0\0\0", 3)) break;
      const int64_t length = (int64_t(Byte(frames, offset + 3)) << 16) |
                             (int64_t(Byte(frames, offset + 4)) << 8) | int64_t(Byte(frames, offset + 5));
      // After this check the body lies wholly inside the tag, and each round moves on by at least
      // seven bytes, so the loop ends.
      if (length == 0 || offset + 6 + length > size) break;
      if (id == "PIC") {
        Cover c = locateImageBytes(frames.substr(offset + 6, length));
        if (c.found) return c;
      }
      offset += 6 + length;
    }
    return {};
  }
  // Later versions use ten header bytes: name, length and two bytes that are not looked at here.
  while (offset + 10 <= size) {
    if (Byte(frames, offset) == 0) break;  // padding
    const std::string_view id = frames.substr(offset, 4);
    // The version decides how the same bytes read: 0, 0, 3, 16 is 400 in version 4 and 784
    // otherwise. The wrong reading would land the walk in the middle of a frame.
    const int64_t length =
        version == 4 ? int64_t(SyncSafe(frames, offset + 4)) : int64_t(BigEndian32(frames, offset + 4));
    if (length == 0 || offset + 10 + length > size) break;
    if (id == "APIC") {
      Cover c = parseAPICFrame(frames.substr(offset + 10, length));
      // A picture frame without a known signature does not end the search; a later one may hold an
      // image.
      if (c.found) return c;
    }
    offset += 10 + length;
  }
  return {};
}

Cover ExtractAudioCover(const std::string& path, const AllowFunc& allow) {
  if (base::ascii::EqualFold(base::filepath::Ext(path, base::filepath::Style::Windows), ".mp3")) {
    Cover embedded = extractID3v2Cover(path);
    if (embedded.found) return embedded;
  }
  const std::string dir = base::filepath::Dir(path);
  const std::string stem = StemName(path);
  for (const std::string& name :
       {stem + ".jpg", stem + ".png", std::string("cover.jpg"), std::string("cover.png"),
        std::string("folder.jpg"), std::string("album.jpg")}) {
    std::string data;
    if (!ReadNeighbour(base::filepath::Join({dir, name}), allow, data)) continue;
    // The type follows the file's name; its bytes are not examined.
    return {std::move(data), base::ascii::HasSuffixFold(name, ".png") ? "image/png" : "image/jpeg", true};
  }
  return {};
}

}  // namespace desktop::service
