/*
 * Checks messages from source text to finished output, together with the number arithmetic behind
 * plural choice. Rows go through formatIn, which parses and formats in one step, so a parse
 * failure shows up as a mismatched string. The NumberValue tests call the lower layer directly:
 * offset subtraction on decimal text, and the operands that plural rules read.
 */
#include "zemi/i18n/message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zemi::i18n {
namespace {

// A parse failure comes back as text starting with "parse error: ", so a bad pattern fails the
// comparison with its reason, and the result is never dereferenced without a message in it.
std::string formatIn(std::string_view locale, std::string_view source, const Arguments& args) {
  auto m = parseMessage(source);
  if (!m.ok()) return "parse error: " + m.error().Text();
  return m->Format(locale, args);
}

// Its text doubles as a select key in the table below, so one type covers both plain output and
// case selection by a Stringer.
class Named final : public Stringer {
 public:
  std::string String() const override { return "named"; }
};

constexpr const char* kFiles = "{n, plural, one {# file} other {# files}}";
// Exact cases such as =0 compare the value before the offset; keywords and # use the value less 1.
// So 2 gives 1 and picks "one", 3 prints "you and 2 others", and 1 prints "you and 0 others".
constexpr const char* kOffset = "{n, plural, offset:1 =0 {nobody} one {you and one other} other {you and # others}}";
constexpr const char* kOrdinal = "{n, selectordinal, one {#st} two {#nd} few {#rd} other {#th}}";
constexpr const char* kSelect = "{g, select, female {She} male {He} other {They}}";

struct formatCase {
  const char* source;
  Value value;
  const char* want;
};

// Text arguments keep the digits they show: "1.0" takes "other" while the number 1 takes "one".
// The sign does not affect the keyword, so -1 gives "-1 file", yet =1 compares signed values:
// "1.00" matches it and -1 does not.
TEST(Format, English) {
  // 2024-05-01T05:45:00Z.
  const int64_t may1 = 1714542300;
  // Under the integer style ties go to the even neighbour: 2.5 gives "2" and 3.5 gives "4". The
  // second field of Time is an offset in seconds that moves the clock as well as the suffix: 05:45
  // UTC with 8 * 3600 prints 13:45 and +08:00.
  const formatCase cases[] = {
      {kFiles, 1, "1 file"},
      {kFiles, 2, "2 files"},
      {kFiles, 1000, "1,000 files"},
      {kFiles, 1.5, "1.5 files"},
      {kFiles, "1.0", "1.0 files"},
      {kFiles, -1, "-1 file"},
      {kFiles, "abc", "abc files"},
      {kFiles, uint8_t(1), "1 file"},
      {kFiles, std::numeric_limits<uint64_t>::max(), "18,446,744,073,709,551,615 files"},
      {kFiles, "12345678901234567891", "12,345,678,901,234,567,891 files"},  // never "one"
      {kFiles, Operands{1, 2, 0, 0, 0, 0}, "1.00 files"},
      {kFiles, std::nan(""), "NaN files"},
      {kFiles, true, "true files"},
      {kOffset, 0, "nobody"},
      {kOffset, 1, "you and 0 others"},
      {kOffset, 2, "you and one other"},
      {kOffset, 3, "you and 2 others"},
      {kOffset, "1.5", "you and 0.5 others"},
      {"{n, plural, =1 {exactly one} other {#}}", "1.00", "exactly one"},
      {"{n, plural, =1 {exactly one} other {#}}", -1, "-1"},
      {"{n, number}", 2.5, "2.5"},
      {"{n, number}", 1.2345, "1.235"},
      {"{n, number}", 12345, "12,345"},
      {"{n, number, ::group-off}", 12345, "12345"},
      {"{n, number, integer}", 2.5, "2"},
      {"{n, number, integer}", 3.5, "4"},
      {"{n, number, percent}", 0.256, "26%"},
      {"{n, number, ::.00}", 3, "3.00"},
      {"{n, number, ::.0#}", 3.456, "3.46"},
      {"{n, number}", "3.10", "3.10"},
      {"{n, number, ::currency/EUR group-off}", 12345, "12345"},
      {"{n, number, ::group-off\u2003.00}", 12345, "12345.00"},  // any white space parts tokens
      {"{n, number}", 0.1f, "0.1"},
      {"{n, number}", "x", "x"},
      {"{n}", 1234.5, "1,234.5"},
      {"{d, date}", Time{may1, 8 * 3600}, "2024-05-01T13:45:00+08:00"},
      {"{d, time, short}", Time{may1, 0}, "2024-05-01T05:45:00Z"},
      {"{d}", Time{may1, -(5 * 3600 + 30 * 60)}, "2024-05-01T00:15:00-05:30"},
      {"{d, date}", "soon", "soon"},
      {"{b}", true, "true"},
      {"{e}", base::Error("disk full"), "disk full"},
      {"{s}", std::shared_ptr<const Stringer>(std::make_shared<Named>()), "named"},
      {"{s, select, named {yes} other {no}}", std::shared_ptr<const Stringer>(std::make_shared<Named>()), "yes"},
      {kSelect, "female", "She"},
      {kSelect, "x", "They"},
      {"{g, select, true {on} false {off} other {?}}", false, "off"},
      {"{g, select, 12 {twelve} other {?}}", 12, "twelve"},
      {"{n, plural, other {{g, select, other {#}}}}", 5, "#"},  // text inside select
      {kOrdinal, 1, "1st"},
      {kOrdinal, 2, "2nd"},
      {kOrdinal, 3, "3rd"},
      {kOrdinal, 4, "4th"},
      {kOrdinal, 11, "11th"},
      {kOrdinal, 21, "21st"},
      {"#{x}", Value(), "#"},
  };
  for (const formatCase& c : cases) {
    // The row's value is bound to every argument name the patterns use, so a row needs no name of
    // its own. A pattern with a new name needs an entry here, or its output shows the name in
    // braces.
    EXPECT_EQ(formatIn("en", c.source, {{"n", c.value}, {"d", c.value}, {"b", c.value}, {"e", c.value},
                                        {"s", c.value}, {"g", c.value}, {"x", c.value}}),
              c.want)
        << c.source;
  }
}

// The placeholder replaces the whole plural, not just its #, because no case can be chosen without
// a value. In en-XA it keeps its plain letters while the brackets are still added.
TEST(Format, MissingArgumentShowsItsName) {
  EXPECT_EQ(formatIn("en", kFiles, {}), "{n}");
  EXPECT_EQ(formatIn("en", "About {app}", {}), "About {app}");
  EXPECT_EQ(formatIn("en-XA", "{app}!", {}), "[{app}! one]");
}

// Format takes number style and plural rules from one locale; format takes the number locale first
// and the plural language second.
TEST(Format, NumberLocaleAndPluralLanguage) {
  auto m = parseMessage(kFiles);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->Format("de", {{"n", 1234.5}}), "1.234,5 files");
  // French numbers with English plural rules: 1.5 is "other" in English.
  EXPECT_EQ(m->format("fr", "en", {{"n", 1.5}}), "1,5 files");
  // French counts by the integer part, so 1.5 (integer part 1) is "one" there, while the decimal
  // point still comes from "en".
  EXPECT_EQ(m->format("en", "fr", {{"n", 1.5}}), "1.5 file");
}

// Only the message's own text is accented or reversed; argument values, and the number put in for
// #, stay readable.
TEST(Format, PseudoLocales) {
  EXPECT_EQ(formatIn("en-XA", "Quit {app}", {{"app", "Tidebox"}}), "[Ǫûîţ Tidebox one]");
  EXPECT_EQ(formatIn("en-XA", kFiles, {{"n", 1}}), "[1 ƒîļé one]");
  // Pseudo-locales write numbers and choose cases in English.
  EXPECT_EQ(formatIn("en-XA", "{n, number}", {{"n", 1234.5}}), "[1,234.5]");
  // Each literal word sits between U+200F marks with an override (U+202E to U+202C) inside them.
  // The argument gets the marks but no override, so "Tidebox" is not reversed.
  EXPECT_EQ(formatIn("ar-XB", "Quit {app}", {{"app", "Tidebox"}}),
            "\u200F\u202EQuit\u202C\u200F \u200FTidebox\u200F");
  EXPECT_EQ(formatIn("ar-XB", kFiles, {{"n", 2}}), "\u200F2\u200F \u200F\u202Efiles\u202C\u200F");
}

TEST(NumberValue, Minus) {
  struct {
    const char* text;
    int64_t offset;
    const char* want;
  } cases[] = {
      {"5", 0, "5"},
      {"5", 2, "3"},
      {"-9223372036854775807", 1, "-9223372036854775808"},
      {"-9223372036854775808", 1, "-9223372036854775808"},  // would overflow: as a double
      {"2.50", 1, "1.50"},
      {"1e999", 1, "1e999"},
  };
  for (const auto& c : cases) {
    // Fraction digits survive the subtraction, "2.50" giving "1.50". One below the smallest
    // int64_t does not fit, and the nearest double is that same smallest value, hence the
    // unchanged text in the fourth row.
    EXPECT_EQ((numberValue{c.text, true}.minus(c.offset).text), c.want) << c.text;
  }
  // Beyond a double's range the text stays as it was, never "inf".
  const std::string huge = "1" + std::string(400, '0');
  EXPECT_EQ((numberValue{huge, true}.minus(1).text), huge);
  // The flag must carry over, since shownOperands rounds machine numbers but leaves exact texts
  // alone.
  EXPECT_TRUE((numberValue{"3", true}.minus(1).exact));
}

TEST(NumberValue, ShownOperands) {
  // Machine numbers count at most three fraction digits, rounded half up;
  // exact texts keep what they show.
  EXPECT_EQ(numberValue({"1.0005", false}).shownOperands(), (Operands{1, 3, 3, 1, 1, 0}));
  // Rounds to 1.000, and a machine number shows no trailing zeros, so no fraction is left to
  // count.
  EXPECT_EQ(numberValue({"1.0004", false}).shownOperands(), (Operands{1, 0, 0, 0, 0, 0}));
  // The fields are the integer part, the fraction length with and without trailing zeros (2 and
  // 1), then the fraction itself both ways (50 and 5). The sign is dropped.
  EXPECT_EQ(numberValue({"-1.50", true}).shownOperands(), (Operands{1, 2, 1, 50, 5, 0}));
}

}  // namespace
}  // namespace zemi::i18n
