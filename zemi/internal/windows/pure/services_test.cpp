/*
 * Checks the conversions on literal values, so no registry, window message or clock takes part.
 * Larger sets of cases sit in local tables walked by one loop, several of which stream the input
 * so that a failure names its case. Text with NULs inside carries the s suffix, which keeps the
 * full length; as a plain C string it would end at the first NUL.
 */
#include "zemi/internal/windows/pure/services.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

using namespace std::string_literals;

TEST(URLScheme, NamesALetterThenLettersDigitsAndPlusMinusDot) {
  for (const char* ok : {"tidebox", "x", "web+app", "a1-b.c", "Z9"}) EXPECT_TRUE(validURLScheme(ok)) << ok;
  // "+a" fails although a plus is allowed later in the name. The two bytes of the accented letter
  // lie above ASCII, so isAlpha refuses both.
  for (std::string bad : {""s, "1abc"s, "+a"s, "a\\b"s, "a/b"s, "a b"s, "a:"s, "caf\xC3\xA9"s, "a\0b"s}) {
    EXPECT_FALSE(validURLScheme(bad)) << bad;
  }
}

// The "c" behind the zero unit must not show up in the first result. A surrogate without its
// partner becomes U+FFFD, the three bytes EF BF BD, and the text is still returned.
TEST(RegistryText, EndsAtTheFirstZeroUnitAndDropsAnOddByte) {
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {"a\0b\0\0\0c\0"s, "ab"},
      {"a\0b\0c"s, "ab"},                                 // an odd last byte
      {"\x2D\x4E\x87\x65"s, "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文, little-endian
      {"\x3C\xD8\x35\xDF"s, "\xF0\x9F\x8C\xB5"},          // a surrogate pair
      {"\x3C\xD8"s, "\xEF\xBF\xBD"},                      // an unpaired one
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(registryText(c.bytes), c.want);
}

// Just the lowest bit counts: it is clear in 0x02 and 0x06, set in 0x03 and 0xFF. The bytes after
// the first play no part.
TEST(StartupSwitch, MissingOrEmptyIsEnabledElseTheFirstByteIsEven) {
  EXPECT_TRUE(startupEnabled(std::nullopt));
  EXPECT_TRUE(startupEnabled(""s));
  EXPECT_TRUE(startupEnabled("\x02\x00\x00\x00"s));
  EXPECT_TRUE(startupEnabled("\x06"s));
  EXPECT_FALSE(startupEnabled("\x03\x00\x00\x00"s));
  EXPECT_FALSE(startupEnabled("\xFF"s));
}

// In the last case the final backslash of the folder is doubled, since a single one would escape
// the closing quote. The empty argument is written as a pair of quotes, or it would vanish from
// the line.
TEST(CommandLines, QuoteThePathAndEachArgument) {
  EXPECT_EQ(openCommand("C:\\Apps\\Tide box.exe"), "\"C:\\Apps\\Tide box.exe\" \"%1\"");
  EXPECT_EQ(loginCommand("C:\\t.exe", {}), "\"C:\\t.exe\" ");
  EXPECT_EQ(loginCommand("C:\\t.exe", {"--zemi-opened-at-login"}), "\"C:\\t.exe\" --zemi-opened-at-login");
  // An argument holding a blank or a quote stays one argument.
  EXPECT_EQ(loginCommand("C:\\t.exe", {"--dir", "C:\\My Files\\", "say \"hi\"", ""}),
            "\"C:\\t.exe\" --dir \"C:\\My Files\\\\\" \"say \\\"hi\\\"\" \"\"");
}

// "6" shows the wrap to 0. "7" and "-1" parse but fall outside the range, while " 1" fails because
// from_chars skips no blanks.
TEST(RegionRules, FirstWeekdayCountsFromSunday) {
  struct Case {
    const char* value;
    std::int64_t want;
  } cases[] = {{"0", 1},   {"5", 6}, {"6", 0},   {"+2", 3}, {"7", -1},
               {"-1", -1}, {"", -1}, {"1x", -1}, {" 1", -1}};
  for (const Case& c : cases) EXPECT_EQ(firstWeekday(c.value), c.want) << c.value;
}

// In "'h'H:mm" the quoted h is passed over and the H decides. A quote that is never closed hides
// the rest of the format, which gives 0.
TEST(RegionRules, HourCycleFromTheFirstUnquotedHourLetter) {
  struct Case {
    const char* format;
    std::int64_t want;
  } cases[] = {
      {"h:mm:ss tt", 12}, {"HH:mm:ss", 24}, {"'h'H:mm", 24}, {"'o''clock' h", 12},
      {"'h H'", 0},       {"mm:ss", 0},     {"", 0},         {"'unterminated h", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(hourCycle(c.format), c.want) << c.format;
}

TEST(MultiString, SplitSkipsEmptyPiecesAndJoinEndsInTwoZeros) {
  EXPECT_EQ(splitMultiString(u"en-US\0zh-Hans-CN\0\0"s), (std::vector<std::string>{"en-US", "zh-Hans-CN"}));
  // Neither a leading 0 unit nor a doubled one ends the reading, and "fr" counts without a
  // terminator.
  EXPECT_EQ(splitMultiString(u"\0de\0\0fr"s), (std::vector<std::string>{"de", "fr"}));
  EXPECT_TRUE(splitMultiString(u"\0\0"s).empty());

  EXPECT_EQ(joinMultiString({"en-US", "de"}), u"en-US\0de\0\0"s);
  EXPECT_EQ(joinMultiString({"d\0e"s}), u"de\0\0"s);  // a NUL inside a name is dropped
  // With no names there is no name terminator, so the closing unit stands alone.
  EXPECT_EQ(joinMultiString({}), u"\0"s);
}

// Numbers repeat across the two messages to show that both values matter: 4 means suspend under
// 0x218 and nothing under 0x2B1, and 7 is a lock under 0x2B1 alone.
TEST(PowerEvents, OnlyTheFourTheFrameworkHears) {
  struct Case {
    std::uint32_t message;
    std::uint64_t wParam;
    std::optional<std::string> want;
  } cases[] = {
      {0x218, 4, "suspend"},       {0x218, 18, "resume"},    {0x2B1, 7, "lock-screen"},
      {0x2B1, 8, "unlock-screen"}, {0x218, 7, std::nullopt}, {0x218, 10, std::nullopt},
      {0x2B1, 4, std::nullopt},    {0x2B1, 1, std::nullopt}, {0x111, 4, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(powerEvent(c.message, c.wParam), c.want) << c.message << " " << c.wParam;
}

// 0xFFFFFF00 lies 256 ticks before the wrap; with the 100 after it that makes 356.
TEST(IdleTime, StaysRightAcrossTheTickCounterWrap) {
  EXPECT_EQ(idleMillis(5000, 2000), 3000u);
  EXPECT_EQ(idleMillis(100, 0xFFFFFF00u), 356u);
}

// The metered cases each change one field of the unmetered {3, 1, 0, 0, 0}, so each condition is
// shown to be enough by itself.
TEST(Connectivity, LevelsAndCosts) {
  struct Case {
    connectivityHint hint;
    bool online, metered;
  } cases[] = {
      {{3, 1, 0, 0, 0}, true, false},   // internet, unrestricted
      {{1, 1, 0, 0, 0}, false, false},  // none
      {{5, 1, 0, 0, 0}, false, false},  // hidden
      {{2, 0, 0, 0, 0}, true, false},   // local access, cost unknown
      {{3, 2, 0, 0, 0}, true, true},    // fixed
      {{3, 3, 0, 0, 0}, true, true},    // variable
      {{3, 1, 1, 0, 0}, true, true},    // approaching the limit
      {{3, 1, 0, 1, 0}, true, true},    // over it
      {{3, 1, 0, 0, 1}, true, true},    // roaming
  };
  for (const Case& c : cases) {
    EXPECT_EQ(networkStatus(c.hint), (platform::NetworkStatus{c.online, c.metered}))
        << c.hint.level << " " << c.hint.cost;
  }
}

}  // namespace
}  // namespace zemi::windows::pure
