#include "base/unicode/unicode.h"

#include <gtest/gtest.h>

namespace base::unicode {
namespace {

TEST(Unicode, ToLowerUsesTheSimpleMappingsOfEveryScript) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hello, World", "hello, world"},
      {"ÀÉÎÕÜ Þ", "àéîõü þ"},
      {"İstanbul", "istanbul"},          // U+0130 is the dotted capital I
      {"ΆΈΉΊΌΎΏ ΑΣ Ϊ", "άέήίόύώ ασ ϊ"},  // accented Greek capitals
      {"ҐЄ Ӂ Ԁ", "ґє ӂ ԁ"},              // Cyrillic beyond U+045F
      {"Ǆ ǅ Ƀ Ȁ Ɓ", "ǆ ǆ ƀ ȁ ɓ"},        // Latin Extended-B, the title case too
      {"ԱԲ ＡＺ Ⓐ", "աբ ａｚ ⓐ"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // U+10400, beyond the first plane
      {"ß ǰ 中文 ı", "ß ǰ 中文 ı"},              // no simple lower-case form
      {"A\xFF\xC3Z", "a\xFF\xC3z"},              // ill-formed bytes stay as they are
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ToLower(in), want) << in;
  EXPECT_EQ(SimpleLower(0x212A), U'k');  // the Kelvin sign
  EXPECT_EQ(SimpleLower(0x10FFFF), char32_t{0x10FFFF});
}

TEST(Unicode, EqualFoldMatchesUnderSimpleCaseFolding) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"C:\\Program Files\\Tidebox.EXE", "c:\\program files\\tidebox.exe", true},
      {"ÄÖÜ Ж", "äöü ж", true},
      {"ΣΑΣ", "σας", true},   // the final sigma folds with the others
      {"µ", "Μ", true},       // the micro sign folds to mu
      {"ſ", "S", true},       // the long s folds to s
      {"\u212A", "k", true},  // the Kelvin sign
      {"ꭰ", "Ꭰ", true},     // Cherokee folds to its capitals
      {"ß", "SS", false},     // only one-to-one foldings
      {"İ", "i", false},      // the dotted capital has no simple folding
      {"abc", "ab", false},
      {"a\xFF", "A\xFF", true},
      {"a\xFF", "a\xFE", false},  // ill-formed bytes match only themselves
      {"\xFF", "\uFFFD", false},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(Unicode, TrimSpaceTakesEveryWhiteSpaceCharacterOffBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u3000\u00A0歌\u2003曲\u202F\u205F", "歌\u2003曲"},
      {"\u0085\u1680\u2028x\u2029", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // a zero-width space is no white space
      {"\xFF x \xC2", "\xFF x \xC2"},
      {" \u3000 ", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(TrimSpace(in), want) << in;
}

TEST(Unicode, LettersAndDecimalDigitsOfEveryScript) {
  struct Case {
    char32_t r;
    bool letter, digit;
  } cases[] = {
      {U'a', true, false},      {U'Z', true, false},   {U'_', false, false},
      {U'0', false, true},      {U'9', false, true},   {U'@', false, false},
      {U'[', false, false},     {U'`', false, false},  {0x00AA, true, false},  // feminine ordinal: Lo
      {0x00B2, false, false},                           // superscript two: a number, no decimal digit
      {0x01C5, true, false},                            // Dž: title case
      {0x02B0, true, false},                            // modifier letter h: Lm
      {0x0301, false, false},                           // a combining accent is a mark
      {0x0661, false, true},                            // Arabic-Indic one
      {0x0966, false, true},                            // Devanagari zero
      {0x4E2D, true, false},                            // inside the CJK block, listed as a First/Last range
      {0xAC00, true, false},                            // the first Hangul syllable
      {0xD7A3, true, false},                            // and the last
      {0xD7A4, false, false},   {0xFF10, false, true},  // full-width zero
      {0x1D7CE, false, true},                           // mathematical bold zero
      {0x20000, true, false},                           // CJK extension B
      {0x1F600, false, false},                          // an emoji
      {0x10FFFF, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLetter(c.r), c.letter) << std::hex << static_cast<unsigned>(c.r);
    EXPECT_EQ(IsDigit(c.r), c.digit) << std::hex << static_cast<unsigned>(c.r);
  }
}

}  // namespace
}  // namespace base::unicode
