/*
 * Tests number formatting both through the finished formatter and through its single steps:
 * pattern parsing, splitting, shifting and rounding. Rows of input, options and expected text go
 * to check, which asks the shared cache for a formatter each time. The expected strings depend on
 * the locale data, down to the direction marks in Arabic and the narrow spaces in French. The
 * cache test assumes a limit of 512 entries but accepts whatever earlier tests left behind.
 */
#include "zemi/i18n/number.h"

#include <gtest/gtest.h>

namespace zemi::i18n {
namespace {

struct Row {
  const char* in;
  NumberOptions options;
  const char* want;
};

NumberOptions percent() {
  NumberOptions o;
  o.Percent = true;
  return o;
}

// A max of 0 leaves the pattern's maximum in force, so fraction(3) asks only for a minimum.
NumberOptions fraction(int min, int max = 0) {
  NumberOptions o;
  o.MinFractionDigits = min;
  o.MaxFractionDigits = max;
  return o;
}

NumberOptions sign(SignDisplay s) {
  NumberOptions o;
  o.SignDisplay = s;
  return o;
}

// A failed row does not stop the next ones, and its message names the locale and the input.
void check(const char* locale, std::initializer_list<Row> rows) {
  for (const Row& r : rows) {
    EXPECT_EQ(NewNumberFormatter(locale, r.options)->formatDecimal(r.in), r.want) << locale << " " << r.in;
  }
}

TEST(Numbers, English) {
  NumberOptions integer, minInt, noGroup;
  integer.Integer = true;
  minInt.MinIntegerDigits = 3;
  noGroup.NoGrouping = true;
  // The en pattern allows three fraction digits, so 0.0005 lies exactly halfway. By default
  // -0.0001 keeps its minus even though it rounds to zero.
  check("en", {
                  {"1234567.891", {}, "1,234,567.891"},
                  {"0.0005", {}, "0.001"},  // half up
                  {"-0.0001", {}, "-0"},
                  {"1.5", fraction(3), "1.500"},
                  {"1", minInt, "001"},
                  {"12345", noGroup, "12345"},
                  {"+007.50", {}, "7.5"},
                  {"-1234", {}, "-1,234"},
                  {".5", {}, "0.5"},
                  {"999.9995", {}, "1,000"},  // all nines carry, trailing zeros go
                  {"999.9995", fraction(0, 3), "1,000"},
                  {"0.9999", integer, "1"},
                  {"3.14159", fraction(2, 2), "3.14"},
                  {"2.5", fraction(4, 2), "2.5000"},  // a max below min becomes min
                  {"123456789012345678901234567890", {}, "123,456,789,012,345,678,901,234,567,890"},
                  // Not decimal text: back as it came.
                  {"abc", {}, "abc"},
                  {"1.", {}, "1."},
                  {"", {}, ""},
                  {"1e5", {}, "1e5"},
                  {"--1", {}, "--1"},
              });
}

TEST(Numbers, Rounding) {
  NumberOptions even;
  even.Integer = true;
  even.HalfEven = true;
  NumberOptions up;
  up.Integer = true;
  NumberOptions even2 = fraction(0, 2);
  even2.HalfEven = true;
  // With half even, the digit before the 5 decides: 1.005 has an even 0 and falls to 1.00, while
  // 1.015 has an odd 1 and rises to 1.02. 2.51 is past the half and rises regardless. 9.995
  // carries into 10.00, whose zeros are trimmed.
  check("en", {
                  {"2.5", even, "2"},   {"3.5", even, "4"},      {"2.51", even, "3"},     {"0.5", even, "0"},
                  {"2.5", up, "3"},     {"-2.5", up, "-3"},      {"1.005", even2, "1"},   {"1.015", even2, "1.02"},
                  {"1.0051", even2, "1.01"}, {"9.995", even2, "10"}, {"1.2345", {}, "1.235"},
              });
}

TEST(Numbers, SignDisplay) {
  // The -0.0001 rows need the zero test to follow rounding, otherwise Negative and ExceptZero
  // would show a sign.
  check("en", {
                  {"0", sign(SignDisplay::Auto), "0"},
                  {"-5", sign(SignDisplay::Auto), "-5"},
                  {"-0.0001", sign(SignDisplay::Negative), "0"},
                  {"-5", sign(SignDisplay::Negative), "-5"},
                  {"0", sign(SignDisplay::Always), "+0"},
                  {"5", sign(SignDisplay::Always), "+5"},
                  {"-5", sign(SignDisplay::Always), "-5"},
                  {"0", sign(SignDisplay::ExceptZero), "0"},
                  {"-0.0001", sign(SignDisplay::ExceptZero), "0"},
                  {"5", sign(SignDisplay::ExceptZero), "+5"},
                  {"-5", sign(SignDisplay::ExceptZero), "-5"},
                  {"-5", sign(SignDisplay::Never), "5"},
              });
  // A plus where the pattern puts its minus: Arabic marks stay around it.
  EXPECT_EQ(NewNumberFormatter("ar-EG", sign(SignDisplay::Always))->formatDecimal("5"), "\u061C+\u0665");
}

TEST(Numbers, Percent) {
  // The shift comes before rounding: 0.005 becomes 0.5 and then 1, and 12.3456 becomes 1234.56 and
  // then 1,235.
  check("en", {{"0.256", percent(), "26%"}, {"1", percent(), "100%"}, {"0.005", percent(), "1%"},
               {"-0.5", percent(), "-50%"}, {"12.3456", percent(), "1,235%"}});
  check("de", {{"0.25", percent(), "25\u00A0%"}});
}

TEST(Numbers, Locales) {
  check("de", {{"1234.5", {}, "1.234,5"}, {"-1234567.891", {}, "-1.234.567,891"}});
  check("fr", {{"1234.5", {}, "1\u202F234,5"}, {"1234567", {}, "1\u202F234\u202F567"}});
  // Spanish and Polish want two digits before the last group, so 1234 stays whole and 12345 is
  // split.
  check("es", {{"1234", {}, "1234"}, {"12345", {}, "12.345"}, {"1234567", {}, "1.234.567"}});
  check("pl", {{"1234", {}, "1234"}, {"12345", {}, "12\u00A0345"}});
  // The last group has three digits and those before it two.
  check("hi", {{"1234567", {}, "12,34,567"}, {"123", {}, "123"}, {"1234", {}, "1,234"}});
  check("en-IN", {{"1234567", {}, "12,34,567"}, {"123456789.5", {}, "12,34,56,789.5"}});
  check("ar-EG", {{"1234.5", {}, "١٬٢٣٤٫٥"}, {"-7", {}, "\u061C-٧"}, {"0.5", percent(), "٥٠٪\u061C"}});
  // Asking for Latin digits changes the separators as well, since the Latin system has its own
  // symbols.
  check("ar-EG-u-nu-latn", {{"1234.5", {}, "1,234.5"}});
  check("de-CH", {{"1234567.25", {}, "1'234'567.25"}});
  check("bn", {{"1234567.5", {}, "১২,৩৪,৫৬৭.৫"}});
  check("en-XA", {{"1234.5", {}, "1,234.5"}});
  // Text that is no language tag still gives a working formatter.
  check("not a tag", {{"1234.5", {}, "1,234.5"}});
}

TEST(Numbers, Patterns) {
  numberSystem sys;
  // U+2212 is not the ASCII hyphen of the patterns, so the checks show that the symbol was put in
  // and not the byte copied.
  sys.minus = "\u2212";
  sys.plus = "+";
  sys.percentSign = "%";
  numberPattern p = parseNumberPattern("#,##,##0.00#", sys);
  EXPECT_EQ(p.primary, 3);
  EXPECT_EQ(p.secondary, 2);
  EXPECT_EQ(p.minInt, 1);
  EXPECT_EQ(p.minFrac, 2);
  EXPECT_EQ(p.maxFrac, 3);
  EXPECT_EQ(p.negPrefix, "\u2212");
  // The quoted # must not start the number part, and the doubled quote after the second 0 must
  // come out as one quote in the negative suffix.
  p = parseNumberPattern("'#'0%;(0'')", sys);
  EXPECT_EQ(p.prefix, "#");
  EXPECT_EQ(p.suffix, "%");
  EXPECT_EQ(p.negPrefix, "(");
  EXPECT_EQ(p.negSuffix, "')");
  EXPECT_EQ(p.primary, 0);
  affixSplit s = splitAffixes("abc");
  EXPECT_EQ(s.prefix, "abc");
  EXPECT_EQ(s.number, "");
  EXPECT_EQ(affix("'it''s' -+%", sys), "it's \u2212+%");
}

TEST(Numbers, DigitSteps) {
  decimalParts parts;
  ASSERT_TRUE(splitDecimal("-000.250", parts));
  EXPECT_TRUE(parts.negative);
  EXPECT_EQ(parts.integer, "0");
  EXPECT_EQ(parts.fraction, "250");
  // 0 and 250 become 025 and 0, and the leading zero is then stripped.
  shiftLeft(parts);
  EXPECT_EQ(parts.integer, "25");
  EXPECT_EQ(parts.fraction, "0");
  ASSERT_TRUE(splitDecimal("3", parts));
  shiftLeft(parts);
  EXPECT_EQ(parts.integer, "300");
  // The 6 rounds 99.9 up, and the carry runs through the point and adds a digit.
  std::string i = "99", f = "96";
  roundDigits(i, f, 1, false);
  EXPECT_EQ(i, "100");
  EXPECT_EQ(f, "0");
  // A tie with no fraction kept looks at the integer: 0 is even and stays, 1 is odd and becomes 2.
  i = "0", f = "5";
  roundDigits(i, f, 0, true);
  EXPECT_EQ(i, "0");
  i = "1", f = "5";
  roundDigits(i, f, 0, true);
  EXPECT_EQ(i, "2");
}

TEST(Numbers, FormatterCache) {
  // Holding this pointer keeps the formatter alive, so its address cannot be reused and the
  // comparisons below stay meaningful.
  auto first = NewNumberFormatter("en", fraction(1));
  EXPECT_EQ(NewNumberFormatter("en", fraction(1)), first);  // shared
  EXPECT_NE(NewNumberFormatter("en-GB", fraction(1)), first);
  // Options compare as a whole, hooks by identity.
  Notation n1, n2;
  NumberOptions a, b;
  // Both records are empty and differ only in address, which is enough for separate entries.
  a.Notation = &n1;
  b.Notation = &n2;
  EXPECT_NE(NewNumberFormatter("en", a), NewNumberFormatter("en", b));
  EXPECT_EQ(NewNumberFormatter("en", a), NewNumberFormatter("en", a));

  // Fill to the limit with distinct keys; the 513th starts a new cache.
  while (formatterCacheSize() < 512) {
    // The growing size makes each key new, and the offset of 1000 keeps them apart from the small
    // minimums used elsewhere here.
    NewNumberFormatter("en", fraction(int(formatterCacheSize()) + 1000));
  }
  EXPECT_EQ(formatterCacheSize(), 512u);
  // This key must not be cached yet: a hit returns before the limit is checked and would leave 512
  // entries.
  auto fresh = NewNumberFormatter("de", fraction(2));
  EXPECT_EQ(formatterCacheSize(), 1u);
  EXPECT_EQ(fresh->formatDecimal("1234.5"), "1.234,50");
  EXPECT_EQ(first->formatDecimal("2"), "2.0");  // formatters outlive the cache
  // Its entry went with the old cache, so an equal but separate formatter is built.
  EXPECT_NE(NewNumberFormatter("en", fraction(1)), first);
  EXPECT_EQ(NewNumberFormatter("en", fraction(1))->formatDecimal("2"), "2.0");
}

TEST(Numbers, Hooks) {
  // Nothing installs these in the product; a hook that is set is called.
  Notation compact;
  compact.format = [](const NumberFormatter&, const Notation&, bool negative, std::string_view integer,
                      std::string_view fraction) {
    return std::string(negative ? "neg " : "") + std::string(integer) + "|" + std::string(fraction);
  };
  int inits = 0;
  compact.init = [&inits](NumberFormatter&) { inits++; };
  NumberOptions o;
  o.Notation = &compact;
  // The hook sees the digits before rounding and trimming, so the last zero of 12.50 is still
  // there.
  EXPECT_EQ(NewNumberFormatter("en", o)->formatDecimal("-12.50"), "neg 12|50");
  EXPECT_EQ(inits, 1);
  currencyLink link;
  std::string code;
  link.init = [&code](NumberFormatter&, std::string_view c) { code = std::string(c); };
  NumberOptions c;
  c.Currency = {"EUR", &link};
  // The currency hook runs while the formatter is built, with no number formatted.
  NewNumberFormatter("en", c);
  EXPECT_EQ(code, "EUR");
}

}  // namespace
}  // namespace zemi::i18n
