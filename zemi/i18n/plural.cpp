/*
 * Finds the plural category of a number in a locale. parseOperands turns decimal text into the
 * operands that plural rules test, and PluralCategory and OrdinalCategory hand them to the rule
 * function of their kind together with the locale's rule set. That set comes from a sorted table
 * through a memo, and categoryName gives the name for a category number.
 */
#include "zemi/i18n/plural.h"

#include "base/quote.h"
#include "zemi/i18n/cldr_data.h"
#include "zemi/i18n/locale.h"
#include "zemi/i18n/memo.h"
#include "zemi/i18n/text.h"

#include <algorithm>
#include <string>

namespace zemi::i18n {
namespace {

bool isDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

const char* categoryName(int category) {
  static constexpr const char* kNames[] = {"zero", "one", "two", "few", "many", "other"};
  return category >= 0 && category <= 5 ? kNames[category] : "other";
}

// Keeps the last 18 digits, which fit in 64 bits, and adds kManyDigitsMark when it had to cut.
// Leading zeros go first so they do not count towards the 18; an empty string gives 0.
uint64_t digitsValue(std::string_view digits) {
  size_t first = digits.find_first_not_of('0');
  digits = first == std::string_view::npos ? std::string_view() : digits.substr(first);
  const bool many = digits.size() > 18;
  if (many) digits = digits.substr(digits.size() - 18);
  uint64_t value = 0;
  for (char c : digits) value = value * 10 + uint64_t(c - '0');
  return many ? value + kManyDigitsMark : value;
}

base::Result<Operands> parseOperands(std::string_view input) {
  auto fail = [&] { return base::Errorf("i18n: {} is not a decimal number", base::Quote(input)); };
  std::string_view text = trimSpace(input);
  // The sign is skipped, so -1 gets the same operands as 1.
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);

  int exponent = 0;
  std::string_view mantissa = text;
  if (size_t e = text.find_first_of("ceCE"); e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    // Three digits at most keep stoi within range, and the limit of 100 bounds the zeros added
    // below.
    if (digits.empty() || digits.size() > 3 || !isDigits(digits)) return fail();
    exponent = std::stoi(std::string(digits));
    if (exponent > 100) return fail();
    mantissa = text.substr(0, e);
  }
  std::string_view integer = mantissa, fraction;
  if (size_t dot = mantissa.find('.'); dot != std::string_view::npos) {
    integer = mantissa.substr(0, dot);
    fraction = mantissa.substr(dot + 1);
    if (fraction.empty()) return fail();
  } else if (integer.empty()) {
    return fail();
  }
  if (!isDigits(integer) || !isDigits(fraction)) return fail();

  // An exponent moves fraction digits into the integer part, then zeros.
  std::string shifted;
  if (exponent > 0) {
    const size_t moved = std::min(fraction.size(), size_t(exponent));
    shifted.reserve(integer.size() + size_t(exponent));
    // 1.25c1 gives 12 and 5, and 1.2c3 gives 1200 with no fraction left.
    shifted.append(integer).append(fraction.substr(0, moved)).append(size_t(exponent) - moved, '0');
    // integer now views shifted, which therefore has to live until the operands are computed.
    integer = shifted;
    fraction.remove_prefix(moved);
  }

  // npos + 1 is 0: a fraction of zeros only has no digits left.
  const std::string_view trimmed = fraction.substr(0, fraction.find_last_not_of('0') + 1);
  // For 1.50 this gives I 1, V 2, F 50, W 1 and T 5.
  Operands o;
  o.I = digitsValue(integer);
  o.V = int(fraction.size());
  o.F = digitsValue(fraction);
  o.W = int(trimmed.size());
  o.T = digitsValue(trimmed);
  o.C = exponent;
  return o;
}

namespace {

// The binary search needs the table sorted by language. After a miss the last subtag is cut off,
// so pt-PT is tried before pt. Set 0 is the result when nothing matches.
int findRuleOf(std::string_view locale, RuleKind kind) {
  const cldr::RuleSetOf* table = kind == RuleKind::Cardinal ? cldr::kCardinalSets : cldr::kOrdinalSets;
  const cldr::RuleSetOf* end = table + (kind == RuleKind::Cardinal ? cldr::kCardinalCount : cldr::kOrdinalCount);
  std::string tag = plainTag(Normalize(locale));
  while (!tag.empty()) {
    const cldr::RuleSetOf* it = std::lower_bound(table, end, tag, [](const cldr::RuleSetOf& r, const std::string& k) {
      return std::string_view(r.language) < k;
    });
    if (it != end && tag == it->language) return it->set;
    size_t dash = tag.rfind('-');
    if (dash == std::string::npos) break;
    tag.resize(dash);
  }
  return 0;
}

}  // namespace

int pluralRuleOf(std::string_view locale, RuleKind kind) {
  // Every plural argument asks this of its language: remembered for the first inputs.
  static textMemo<int> cardinal, ordinal;
  // The memo knows only the locale text, so each kind needs its own.
  textMemo<int>& memo = kind == RuleKind::Cardinal ? cardinal : ordinal;
  return memo.Get(locale, [kind](std::string_view input) { return findRuleOf(input, kind); });
}

int PluralCategory(std::string_view locale, const Operands& operands) {
  return cardinalRule(pluralRuleOf(locale, RuleKind::Cardinal), operands);
}

// Ordinal sets are numbered by their own table, so the set must be looked up with the same kind as
// the rule function.
int OrdinalCategory(std::string_view locale, const Operands& operands) {
  return ordinalRule(pluralRuleOf(locale, RuleKind::Ordinal), operands);
}

}  // namespace zemi::i18n
