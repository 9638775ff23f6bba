#include "base/encoding/base64.h"

#include <gtest/gtest.h>

namespace base::encoding {
namespace {

TEST(Base64, KnownVectors) {
  const struct {
    std::string plain, encoded;
  } cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.plain;
    Result<std::string> decoded = Base64Decode(c.encoded);
    ASSERT_TRUE(decoded.ok()) << c.encoded << ": " << decoded.error().Text();
    EXPECT_EQ(*decoded, c.plain);
  }
}

TEST(Base64, RoundTripsEveryByteAtEveryLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t len = 0; len <= all.size(); ++len) {
    const std::string part = all.substr(256 - len);
    const std::string text = Base64Encode(part);
    ASSERT_EQ(text.size(), Base64EncodedLen(len));
    Result<std::string> back = Base64Decode(text);
    ASSERT_TRUE(back.ok()) << len;
    ASSERT_EQ(*back, part) << len;
  }
}

TEST(Base64, AppendKeepsWhatIsThere) {
  std::string out = "{\"data\":\"";
  Base64Append(out, "foob");
  EXPECT_EQ(out, "{\"data\":\"Zm9vYg==");
}

TEST(Base64, StrictDecodingRefuses) {
  const struct {
    const char* text;
    size_t offset;
  } cases[] = {
      {"Zg=", 2},        // padding in a short group
      {"Zg", 2},         // no padding
      {"Zm9v\n", 4},     // line break
      {"Zm 9v", 2},      // space
      {"Zm9v-_==", 4},   // URL alphabet
      {"Zg==Zg==", 2},   // padding before the end
      {"====", 0},       // padding only
      {"Zm=v", 2},       // padding inside the last group
      {"Zh==", 1},       // bits left over after one byte
      {"Zm9=", 2},       // bits left over after two bytes
      {"Zm9v\xc3\xa9==", 4},
  };
  for (const auto& c : cases) {
    Result<std::string> decoded = Base64Decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_TRUE(decoded.error().Is(ErrorKind::Invalid));
    EXPECT_EQ(decoded.error().Text(), fmt::format("illegal base64 data at input byte {}", c.offset)) << c.text;
  }
}

// Long texts are decoded many characters at a time: every character outside
// the alphabet, at every place of a text several blocks long, is reported
// where it stands, and the text around it decodes as before.
TEST(Base64, StrictDecodingFindsEveryBadCharacterInALongText) {
  std::string plain;
  for (int i = 0; i < 120; ++i) plain.push_back(static_cast<char>(i * 37 + 11));
  const std::string text = Base64Encode(plain);
  ASSERT_EQ(Base64Decode(text).value_or(""), plain);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 0; c < 256; ++c) {
    if (alphabet.find(static_cast<char>(c)) != std::string::npos) continue;
    for (size_t at = 0; at + 4 < text.size(); ++at) {
      std::string bad = text;
      bad[at] = static_cast<char>(c);
      Result<std::string> decoded = Base64Decode(bad);
      ASSERT_FALSE(decoded.ok()) << c << " at " << at;
      ASSERT_EQ(decoded.error().Text(), fmt::format("illegal base64 data at input byte {}", at)) << c;
    }
  }
}

}  // namespace
}  // namespace base::encoding
