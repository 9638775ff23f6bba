#pragma once
// Decimal numbers written in a locale: its digits, separators, signs and
// CLDR patterns, with options for percent, integer display, fraction and
// integer digits, grouping, rounding and sign display. Numbers arrive as
// decimal text and every step works on digit strings, so no binary floating
// point error reaches the result.
//
// Any thread. Formatters are immutable and shared through a cache of at most
// 512 entries, keyed by locale and options.

#include "zemi/i18n/data.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zemi::i18n {

enum class SignDisplay : int {
  Auto = 0,        // a minus for negative numbers, also when they round to zero
  Negative = 1,    // a minus for negative numbers unless they round to zero
  Always = 2,      // a plus for zero and positive numbers, a minus for negative ones
  ExceptZero = 3,  // a plus or a minus, neither for zero
  Never = 4,
};

struct NumberFormatter;

// Extension records: hooks for notations and currencies that nothing in this
// program installs. Options hold them by identity.
struct Notation {
  bool long_ = false;
  std::function<std::string(const NumberFormatter&, const Notation&, bool negative, std::string_view integer,
                            std::string_view fraction)>
      format;
  std::function<void(NumberFormatter&)> init;
};

struct currencyLink {
  std::function<void(NumberFormatter&, std::string_view code)> init;
};

struct Currency {
  std::string Code;
  const currencyLink* link = nullptr;
  bool operator==(const Currency&) const = default;
};

struct CurrencyDisplay {
  unsigned char kind = 0;
  std::function<std::array<std::string, 6>(const localeKey&, std::string_view code)> names;
};

struct NumberOptions {
  bool Percent = false;  // times 100, with the percent pattern
  bool Integer = false;  // no fraction digits
  int MinFractionDigits = 0;  // 0 means the pattern's
  int MaxFractionDigits = 0;
  int MinIntegerDigits = 0;
  bool NoGrouping = false;
  bool HalfEven = false;  // round half to even instead of half up
  i18n::SignDisplay SignDisplay = i18n::SignDisplay::Auto;
  const i18n::Notation* Notation = nullptr;
  i18n::Currency Currency;
  const i18n::CurrencyDisplay* CurrencyDisplay = nullptr;
  bool Accounting = false;
  bool operator==(const NumberOptions&) const = default;
};

// A CLDR number pattern with the locale's symbols already in its affixes.
struct numberPattern {
  std::string prefix, suffix, negPrefix, negSuffix;
  int primary = 0, secondary = 0;  // group sizes, 0 without grouping
  int minInt = 0, minFrac = 0, maxFrac = 0;
};

struct numberSystem {
  std::array<std::string, 10> digits;
  bool latin = true;
  std::string decimalSep, group, minus, plus, percentSign, exponential, infinity, nan;
  int minGrouping = 1;
  numberPattern decimal, percent;

  void writeDigits(std::string& out, std::string_view digits) const;
  void writeInteger(std::string& out, std::string digits, const numberPattern& pat, int minIntegerDigits,
                    bool grouping) const;
};

struct numberSystems {
  numberSystem standard;  // the locale's default
  numberSystem latin;     // the default one when that is Latin already
};

// The currency format a currency hook may build; nothing does here.
struct currencyFormat {
  const numberSystem* base = nullptr;
  const numberSystem* own = nullptr;
  std::string sign;
  std::array<numberPattern, 3> patterns;
  std::array<std::pair<std::string, std::string>, 6> unitNames;
  std::array<numberPattern, 6> pluralForms;
  std::function<int(const NumberFormatter&, bool negative, std::string_view integer, std::string_view fraction)>
      plural;
  std::shared_ptr<const void> compact;
};

struct NumberFormatter {
  localeKey key;
  const numberSystem* sys = nullptr;
  const numberPattern* pat = nullptr;
  NumberOptions o;
  int min = 0, max = 0;  // effective fraction digits
  std::shared_ptr<const currencyFormat> cur;

  // Writes a decimal text: optional "-" or "+", digits, optional "." and
  // digits. Any other text comes back unchanged.
  std::string formatDecimal(std::string_view text) const;
};

std::shared_ptr<const NumberFormatter> NewNumberFormatter(std::string_view locale, const NumberOptions& options);

// Internal to the package.

const numberSystems& numbers(const localeData& data);
numberPattern parseNumberPattern(std::string_view pattern, const numberSystem& sys);
// The prefix, number part and suffix of a subpattern.
struct affixSplit {
  std::string_view prefix, number, suffix;
};
affixSplit splitAffixes(std::string_view subpattern);
std::string affix(std::string_view text, const numberSystem& sys);

struct decimalParts {
  bool negative = false;
  std::string integer;   // without leading zeros, "0" when none remain
  std::string fraction;
};
bool splitDecimal(std::string_view text, decimalParts& parts);
void shiftLeft(decimalParts& parts);  // times 100
void roundDigits(std::string& integer, std::string& fraction, int n, bool halfEven);
size_t formatterCacheSize();

}  // namespace zemi::i18n
