/*
 * Checks digests, hexadecimal text, comparison and random values through the public functions of
 * base::crypto, so the cases do not depend on which platform source implements them. Md5, Hex and
 * ConstantTimeEqual are held to fixed answers. Random output has none, so it is judged by size,
 * shape and bounds that chance practically never breaks.
 */
#include "base/crypto/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace base::crypto {
namespace {

// The canonical form "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" with lower-case
// digits and y one of 8, 9, a, b.
bool CanonicalV4(const std::string& id) {
  // A dot stands for a lower-case hex digit and Y for the variant digit, while "-" and "4" stand
  // for themselves. The version is at index 14 and Y at index 19.
  const std::string_view shape = "........-....-4...-Y...-............";
  if (id.size() != shape.size()) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    switch (shape[i]) {
      case '-':
      case '4':
        if (c != shape[i]) return false;
        break;
      case 'Y':
        if (c != '8' && c != '9' && c != 'a' && c != 'b') return false;
        break;
      default:
        if (!hex) return false;
    }
  }
  return true;
}

std::string Md5Hex(std::string_view data) {
  const Md5Digest d = Md5(data);
  return Hex(d.data(), d.size());
}

TEST(Md5, MatchesReferenceVectors) {
  struct Case {
    std::string in, want;
  };
  // The 62-byte input leaves too little of its 64-byte block for MD5's padding and length, which
  // spill into a second block; the 80-byte input has more than one block of data.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.in), c.want) << c.in;
}

TEST(Md5, HashesEmbeddedNulBytes) {
  // The input is bytes, not a C string: a NUL must not end it.
  EXPECT_EQ(Md5Hex(std::string_view("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
  const uint8_t bytes[] = {0x00, 0x0a, 0xf0, 0xff, 0x7e};
  EXPECT_EQ(Hex(bytes, sizeof bytes), "000af0ff7e");
  EXPECT_EQ(Hex(bytes, 0), "");
}

TEST(ConstantTimeEqual, EqualOnlyWhenEveryByteIs) {
  // Eight characters are compared as one whole word, twelve leave four for the byte loop, and the
  // three-byte pair is compared by the byte loop alone.
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"3f9a1c2b", "3f9a1c2b", true},
      {"3f9a1c2b", "xf9a1c2b", false},
      {"3f9a1c2b", "3f9a1c2x", false},
      {"3f9a1c2b5d7e", "3f9a1c2b5d7e", true},
      {"3f9a1c2b5d7e", "3f9a1c2b5d7x", false},  // past the last whole word
      {"3f9a1c2b", "3f9a1c2", false},
      {"3f9a", "3f9a1c2b", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ConstantTimeEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(RandomBytes, GivesTheSizeAsked) {
  // Size 0 must succeed with an empty string, not fail.
  for (size_t size : {size_t{0}, size_t{1}, size_t{16}, size_t{1} << 20}) {
    Result<std::string> r = RandomBytes(size);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->size(), size);
  }
  // A large draw is not left partly unfilled: zero bytes would be about 1 in 256.
  Result<std::string> big = RandomBytes(1 << 16);
  ASSERT_TRUE(big.ok());
  // Of 65536 random bytes about 256 are zero, so the limit of 1024 leaves wide room for chance yet
  // catches any 1024 bytes left at zero.
  EXPECT_LT(std::count(big->begin(), big->end(), '\0'), 1 << 10);
  EXPECT_NE(RandomBytes(16).value(), RandomBytes(16).value());
}

TEST(NewUUIDv4, CanonicalVersion4Rfc4122Variant) {
  std::set<std::string> seen;
  std::set<char> variants;
  for (int i = 0; i < 4000; ++i) {
    Result<std::string> id = NewUUIDv4();
    ASSERT_TRUE(id.ok()) << id.error().Text();
    ASSERT_TRUE(CanonicalV4(*id)) << *id;
    // The first digit of the fourth group holds the fixed bits 10 and two random ones, so it runs
    // from 8 to b. The shape check above has already proved that index 19 exists.
    variants.insert((*id)[19]);
    EXPECT_TRUE(seen.insert(*id).second) << "repeated " << *id;
  }
  // All four variant digits occur: the two free bits are random, not fixed.
  EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));
}

}  // namespace
}  // namespace base::crypto
