// Change records as the system lays them out, well formed and not.
#include "zemi/internal/windows/pure/watch.h"

#include <gmock/gmock.h>

#include <string>

namespace zemi::windows::pure {
namespace {

using platform::FileWatchKind;

// Writes the lowest byte first, the order in which the parser puts its numbers together.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// One record: its header with the given offset (0: last) and name length
// (by default the name's), then the name's units, padded to 4 bytes when
// `pad`.
std::string record(std::uint32_t next, std::uint32_t action, std::u16string name,
                   std::optional<std::uint32_t> nameBytes = std::nullopt, bool pad = true) {
  std::string out;
  put32(out, next);
  put32(out, action);
  // An explicit length lets a row claim more or fewer bytes than the name really has.
  put32(out, nameBytes.value_or(static_cast<std::uint32_t>(name.size() * 2)));
  // Each unit goes out low byte first, matching the UTF-16 layout the parser copies.
  for (char16_t u : name) {
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
  }
  while (pad && out.size() % 4 != 0) out.push_back('\0');
  return out;
}

TEST(ParseDirectoryChanges, ReadsEveryRecordWithKindsAndForwardSlashes) {
  std::string a = record(0, 1, u"new.txt");
  std::string b = record(0, 3, u"sub\\deep\\m.txt");
  std::string c = record(0, 4, u"old");
  // Checks that a pair passes the surrogate test and comes out as one four-byte UTF-8 character.
  std::string d = record(0, 5, u"\U0001F600.mp3");  // a pair of surrogates
  std::string e = record(0, 2, u"gone");
  std::string data;
  // Every record but the last gets its own size as its offset, written over the zero from
  // record(). "new.txt" takes 12 + 14 = 26 bytes, padded to 28, so the offset is a multiple of 4
  // as the parser demands.
  for (std::string* r : {&a, &b, &c, &d}) {
    std::string with = *r;
    const std::uint32_t next = static_cast<std::uint32_t>(with.size());
    for (int i = 0; i < 4; ++i) with[i] = static_cast<char>(next >> (8 * i));
    data += with;
  }
  // Keeps its offset of zero, which ends the walk.
  data += e;

  auto got = parseDirectoryChanges(data, 9);
  // Stops the test here on failure, because the loop below reads the value.
  ASSERT_TRUE(got.ok()) << got.error().Text();
  std::vector<std::pair<FileWatchKind, std::string>> seen;
  for (const auto& n : *got) {
    EXPECT_EQ(n.Target, 9u);
    EXPECT_FALSE(n.Err);
    seen.emplace_back(n.Kind, n.Name);
  }
  EXPECT_THAT(seen, ::testing::ElementsAre(std::pair{FileWatchKind::Created, std::string("new.txt")},
                                           std::pair{FileWatchKind::Modified, std::string("sub/deep/m.txt")},
                                           std::pair{FileWatchKind::RenamedFrom, std::string("old")},
                                           std::pair{FileWatchKind::RenamedTo, std::string("\xF0\x9F\x98\x80.mp3")},
                                           std::pair{FileWatchKind::Removed, std::string("gone")}));
}

TEST(ParseDirectoryChanges, AnyMalformedRecordFailsTheBatch) {
  // 12 bytes of header and 4 of name, so no padding is added; the offsets in the rows are chosen
  // around this size.
  const std::string good = record(0, 1, u"ab");  // 16 bytes
  struct row {
    const char* what;
    std::string data;
    // The exact text is compared, so a row passes only when the intended check is the one that
    // fires.
    const char* err;
  } rows[] = {
      {"empty", "", "truncated directory notification"},
      {"short header", good.substr(0, 11), "truncated directory notification"},
      {"no name", record(0, 1, u""), "invalid directory notification name length"},
      {"odd length", record(0, 1, u"ab", 3), "invalid directory notification name length"},
      {"name past the end", record(0, 1, u"ab", 6), "invalid directory notification name length"},
      {"NUL", record(0, 1, std::u16string(u"a\0b", 3)), "NUL in directory notification"},
      {"lone low", record(0, 1, u"a\xDC00"), "invalid UTF-16 directory notification"},
      {"high at end", record(0, 1, u"a\xD800"), "invalid UTF-16 directory notification"},
      {"high then letter", record(0, 1, u"\xD800x"), "invalid UTF-16 directory notification"},
      {"action 0", record(0, 0, u"ab"), "invalid directory notification action"},
      {"action 6", record(0, 6, u"ab"), "invalid directory notification action"},
      {"offset not aligned", record(17, 1, u"ab") + good, "invalid directory notification offset"},
      {"offset into the name", record(12, 1, u"ab") + good, "invalid directory notification offset"},
      {"offset past the end", record(24, 1, u"ab") + good, "invalid directory notification offset"},
      {"no header after the offset", record(16, 1, u"ab") + good.substr(0, 8), "invalid directory notification offset"},
      {"a good record, then a bad one", record(16, 1, u"ab") + record(0, 9, u"ab"),
       "invalid directory notification action"},
  };
  // With two good-sized records, 32 bytes are left and the largest offset is 32 - 12 = 20. So 24
  // is too far, 17 is not a multiple of 4, and 12 would land inside the first name. With only 8
  // bytes after the first record the limit drops to 12, so 16 fails.
  for (const row& r : rows) {
    auto got = parseDirectoryChanges(r.data, 1);
    // The row with a good first record must fail as well: its notice is not handed out on its own.
    ASSERT_FALSE(got.ok()) << r.what;
    EXPECT_EQ(got.error().Text(), r.err) << r.what;
  }
  // The largest offset that still leaves a header in the data is taken.
  auto edge = parseDirectoryChanges(record(16, 1, u"ab") + good, 1);
  // Offset 16 is exactly the first record's size and within the limit of 20, so the second record
  // is read too.
  ASSERT_TRUE(edge.ok()) << edge.error().Text();
  EXPECT_EQ(edge->size(), 2u);
}

}  // namespace
}  // namespace zemi::windows::pure
