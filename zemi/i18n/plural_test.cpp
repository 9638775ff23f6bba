/*
 * Checks the operand parser and the category choice, first against a file of CLDR samples and then
 * against hand-picked cases. Each data line names a kind, a language and a category, followed by
 * sample lists; expandSamples turns a list into number texts, parseOperands reads each one, and
 * the category computed for it must carry the line's name. The remaining tests pin operand fields,
 * refused texts, very long numbers and locale fallback.
 */
#include "zemi/i18n/plural.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace zemi::i18n {
namespace {

// The samples of one "@integer" or "@decimal" list: "0, 2~16, 1.0c3, …".
// A range "a~b" steps by one unit of its last digit.
std::vector<std::string> expandSamples(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    // An item of spaces alone becomes empty here: npos as the length clears it, and the second
    // erase then gets npos + 1, which is 0.
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (item.empty() || item == "…") continue;
    size_t tilde = item.find('~');
    if (tilde == std::string::npos) {
      out.push_back(item);
      continue;
    }
    std::string from = item.substr(0, tilde), to = item.substr(tilde + 1);
    size_t dot = from.find('.');
    // The lower bound's decimals serve the whole range, so both ends must be written with the same
    // number of them. For "0.0~1.5" this is 1, and units runs from 0 to 15.
    const int decimals = dot == std::string::npos ? 0 : int(from.size() - dot - 1);
    auto units = [&](const std::string& s) {
      std::string digits = s;
      digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
      return std::stoll(digits);
    };
    for (long long u = units(from); u <= units(to); u++) {
      std::string digits = std::to_string(u);
      if (decimals > 0) {
        // Zeros in front keep a digit before the point: 5 with two decimals becomes "005", then
        // "0.05".
        digits.insert(0, std::max(0, decimals + 1 - int(digits.size())), '0');
        digits.insert(digits.size() - size_t(decimals), ".");
      }
      out.push_back(digits);
    }
  }
  return out;
}

TEST(PluralRules, EveryCldrSample) {
  std::ifstream file(ZEMI_I18N_TESTDATA "/plural_samples.txt");
  ASSERT_TRUE(file.is_open());
  std::set<std::string> cardinal, ordinal;
  const std::string names[] = {"zero", "one", "two", "few", "many", "other"};
  int checked = 0;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string kind, language, category;
    fields >> kind >> language >> category;
    (kind == "cardinal" ? cardinal : ordinal).insert(language);
    // The index serves to refuse an unknown category, which yields 6; the comparison below goes by
    // name.
    const int want = int(std::find(std::begin(names), std::end(names), category) - std::begin(names));
    ASSERT_LT(want, 6) << line;
    for (const char* marker : {"@integer", "@decimal"}) {
      size_t at = line.find(marker);
      if (at == std::string::npos) continue;
      size_t end = line.find('@', at + 1);
      std::string list = line.substr(at + strlen(marker), end == std::string::npos ? std::string::npos : end - at - strlen(marker));
      for (const std::string& sample : expandSamples(list)) {
        auto operands = parseOperands(sample);
        ASSERT_TRUE(operands.ok()) << sample;
        int got = kind == "cardinal" ? PluralCategory(language, *operands) : OrdinalCategory(language, *operands);
        EXPECT_EQ(categoryName(got), category) << kind << ' ' << language << ' ' << sample;
        checked++;
      }
    }
  }
  // Fixed counts catch a shortened data file, with which the loop above would pass having compared
  // little or nothing.
  EXPECT_EQ(cardinal.size(), 224u);
  EXPECT_EQ(ordinal.size(), 108u);
  EXPECT_GT(checked, 5000);
}

TEST(PluralOperands, FromDecimalText) {
  struct Case {
    const char* text;
    Operands want;
  };
  const Case cases[] = {
      {"1.50", {1, 2, 1, 50, 5, 0}},  {"-3", {3, 0, 0, 0, 0, 0}},      {"0.0", {0, 1, 0, 0, 0, 0}},
      {"1.2e3", {1200, 0, 0, 0, 0, 3}}, {"1.2345e2", {123, 2, 2, 45, 45, 2}}, {"+7", {7, 0, 0, 0, 0, 0}},
      {" 12.30 ", {12, 2, 1, 30, 3, 0}}, {".5", {0, 1, 1, 5, 5, 0}},       {"1c6", {1000000, 0, 0, 0, 0, 6}},
      {"007.0100", {7, 4, 2, 100, 1, 0}}, {"5e0", {5, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto got = parseOperands(c.text);
    ASSERT_TRUE(got.ok()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // Among the refused texts are exponents outside 0 to 100, a point or exponent mark without
  // digits after it, and a digit outside ASCII.
  for (const char* bad : {"5e101", "5e-1", "5.", "abc", "", "1.2.3", "e5", "1e", "--1", "1,5", "٣"}) {
    auto got = parseOperands(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error().Text(), "i18n: \"" + std::string(bad) + "\" is not a decimal number");
  }
}

TEST(PluralOperands, ManyDigitsKeepTheirRemainders) {
  // 20 digits: the last 18 plus the mark.
  auto o = parseOperands("12000000000000000001");
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->I, kManyDigitsMark + 1);
  // Leading zeros don't count towards the 18 digits, so this long text gets no mark.
  EXPECT_EQ(digitsValue("000000000000000000000042"), 42u);
  EXPECT_EQ(digitsValue("1000000000000000000"), kManyDigitsMark + 0);  // 19 digits
  EXPECT_EQ(PluralCategory("en", *o), kOther);  // never "one"
  EXPECT_EQ(PluralCategory("ru", *o), kOne);    // ends in 1, not 11
  EXPECT_EQ(OrdinalCategory("en", *o), kOne);
  EXPECT_EQ(PluralCategory("ru", *parseOperands("100000000000000000000022")), kFew);
}

TEST(PluralRules, LanguagesAndTheirFallback) {
  auto cardinal = [](const char* locale, const char* number) { return PluralCategory(locale, *parseOperands(number)); };
  EXPECT_EQ(cardinal("en", "1"), kOne);
  // The visible zero makes V 1, and English "one" wants no visible fraction digits.
  EXPECT_EQ(cardinal("en", "1.0"), kOther);
  EXPECT_EQ(cardinal("fr", "1.5"), kOne);
  EXPECT_EQ(cardinal("fr", "1000000"), kMany);
  EXPECT_EQ(cardinal("ar", "11"), kMany);
  EXPECT_EQ(cardinal("pt-BR", "0"), kOne);     // pt
  EXPECT_EQ(cardinal("pt-PT", "0"), kOther);   // its own set, shared with it
  EXPECT_EQ(cardinal("pt_PT.UTF-8", "1"), kOne);
  EXPECT_EQ(cardinal("sr-Latn", "21"), kOne);  // sr
  EXPECT_EQ(cardinal("sr-Latn", "22"), kFew);
  EXPECT_EQ(cardinal("zh-Hant", "1"), kOther);
  EXPECT_EQ(cardinal("qaa", "1"), kOther);     // unknown: set 0
  EXPECT_EQ(cardinal("", "1"), kOther);
  EXPECT_EQ(cardinal("ru-u-nu-latn", "25"), kMany);
  EXPECT_EQ(pluralRuleOf("pt-BR", RuleKind::Cardinal), pluralRuleOf("pt", RuleKind::Cardinal));
  EXPECT_EQ(pluralRuleOf("pt-PT", RuleKind::Cardinal), pluralRuleOf("it", RuleKind::Cardinal));
  EXPECT_EQ(pluralRuleOf("und", RuleKind::Ordinal), 0);
  EXPECT_EQ(OrdinalCategory("fr", *parseOperands("2")), kOther);
  EXPECT_EQ(OrdinalCategory("de", *parseOperands("1")), kOther);
  EXPECT_EQ(OrdinalCategory("en-GB", *parseOperands("23")), kFew);
}

}  // namespace
}  // namespace zemi::i18n
