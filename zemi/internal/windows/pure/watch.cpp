/*
 * Walks the chained records of one directory read and turns each into a notice with a kind and a
 * UTF-8 name. A record's length, name and action are checked before its notice is stored, and its
 * offset before the walk follows it. An offset of zero ends the chain; the first failed check
 * returns an error, and the notices gathered so far are dropped.
 */
#include "zemi/internal/windows/pure/watch.h"

#include "base/utf/utf.h"

#include <cstring>

namespace zemi::windows::pure {

namespace {

constexpr size_t headerSize = 12;  // NextEntryOffset, Action, FileNameLength

// Reads byte by byte, so `at` needs no alignment. The caller must have made sure that four bytes
// are there.
std::uint32_t le32(std::string_view data, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool kindOf(std::uint32_t action, platform::FileWatchKind& kind) {
  using K = platform::FileWatchKind;
  switch (action) {
    case 1: kind = K::Created; return true;
    case 2: kind = K::Removed; return true;
    case 3: kind = K::Modified; return true;
    case 4: kind = K::RenamedFrom; return true;
    case 5: kind = K::RenamedTo; return true;
    default: return false;
  }
}

}  // namespace

base::Result<std::vector<platform::FileWatchNotice>> parseDirectoryChanges(std::string_view data,
                                                                           std::uint64_t target) {
  std::vector<platform::FileWatchNotice> notices;
  size_t at = 0;
  for (;;) {
    // Can't wrap: the offset check below keeps `at` within the data.
    const size_t left = data.size() - at;
    if (left < headerSize) return base::Error("truncated directory notification");
    const std::uint32_t next = le32(data, at);
    const std::uint32_t action = le32(data, at + 4);
    const std::uint32_t nameBytes = le32(data, at + 8);
    // Compares against what is left after the header instead of adding to nameBytes, so a huge
    // length can't overflow the sum.
    if (nameBytes == 0 || nameBytes % 2 != 0 || nameBytes > left - headerSize) {
      return base::Error("invalid directory notification name length");
    }
    std::u16string name(nameBytes / 2, u'\0');
    std::memcpy(name.data(), data.data() + at + headerSize, nameBytes);  // little-endian, as the host
    for (size_t i = 0; i < name.size(); ++i) {
      const char16_t u = name[i];
      if (u == 0) return base::Error("NUL in directory notification");
      const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
      // The low half of a valid pair is skipped below, so one met here stands alone.
      if (low) return base::Error("invalid UTF-16 directory notification");
      if (high) {
        if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) {
          return base::Error("invalid UTF-16 directory notification");
        }
        ++i;
      }
    }
    platform::FileWatchNotice n;
    n.Target = target;
    if (!kindOf(action, n.Kind)) return base::Error("invalid directory notification action");
    n.Name = base::utf::Utf16To8(name);
    // Going by bytes is enough, since UTF-8 never uses the backslash byte inside a longer
    // character.
    for (char& c : n.Name) {
      if (c == '\\') c = '/';
    }
    notices.push_back(std::move(n));
    if (next == 0) return notices;
    // The next record must start after this name and leave room for a full header. Offsets thus
    // always move forward, and the loop ends.
    if (next % 4 != 0 || next < headerSize + nameBytes || next > left - headerSize) {
      return base::Error("invalid directory notification offset");
    }
    at += next;
  }
}

}  // namespace zemi::windows::pure
