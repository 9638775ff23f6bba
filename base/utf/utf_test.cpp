/*
 * Checks the conversions on characters of one to four UTF-8 bytes and on ill-formed input in both
 * encodings.
 */
#include "base/utf/utf.h"

#include <gtest/gtest.h>

namespace base::utf {
namespace {

TEST(Utf, RoundTripsAllPlanes) {
  const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB5";  // a é 中 🎵
  const std::u16string wide = Utf8To16(text);
  // Ten bytes become five units; the last character needs a surrogate pair.
  EXPECT_EQ(wide, (std::u16string{u'a', 0xE9, 0x4E2D, 0xD83C, 0xDFB5}));
  EXPECT_EQ(Utf16To8(wide), text);
}

TEST(Utf, IllFormedInputBecomesReplacement) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Each rejected byte yields its own U+FFFD, so the number expected shows that decoding resumes
  // one byte further on, not after the whole sequence.
  const Case cases[] = {
      {"\xFF", fffd},
      {"a\xC3", "a" + fffd},                       // truncated sequence
      {"\xC0\xAF", fffd + fffd},                   // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},        // encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.in), c.want) << c.in;
    EXPECT_FALSE(ValidUtf8(c.in));
  }
  // U+FFFD written out in the input is ordinary text, unlike one that stands in for a bad byte.
  EXPECT_TRUE(ValidUtf8(fffd));
  EXPECT_EQ(Utf16To8(std::u16string{0xD800, u'x'}), fffd + "x");  // lone surrogate
}

}  // namespace
}  // namespace base::utf
