#pragma once
// CLDR plural operands of a decimal text and the cardinal and ordinal plural
// rules that choose a message's plural or ordinal case. The rules are
// compiled from CLDR's data into cldr_data.cpp, one branch per rule set.
//
// Any thread: pure functions over constant tables.

#include "base/result.h"

#include <cstdint>
#include <string_view>

namespace zemi::i18n {

// Digit strings longer than 18 digits keep the value of their last 18 digits
// plus this mark: every remainder the rules take stays right, and the value
// equals no small integer.
inline constexpr uint64_t kManyDigitsMark = 1'000'000'000'000'000'000ULL;

struct Operands {
  uint64_t I = 0;  // the integer digits' value
  int V = 0;       // visible fraction digits
  int W = 0;       // visible fraction digits without trailing zeros
  uint64_t F = 0;  // the visible fraction digits' value
  uint64_t T = 0;  // the same without trailing zeros
  int C = 0;       // the compact decimal exponent
  bool operator==(const Operands&) const = default;
};

// Categories, also the case keys of messages.
enum PluralForm { kZero = 0, kOne, kTwo, kFew, kMany, kOther };
const char* categoryName(int category);

int PluralCategory(std::string_view locale, const Operands& operands);
int OrdinalCategory(std::string_view locale, const Operands& operands);

// Internal to the package.

// "1.50", "-3", "1.2e3", "1.2c3"; an exponent from 0 to 100.
base::Result<Operands> parseOperands(std::string_view text);
uint64_t digitsValue(std::string_view digits);
// The rule set of a locale in a table of languages, 0 when none applies.
enum class RuleKind { Cardinal, Ordinal };
int pluralRuleOf(std::string_view locale, RuleKind kind);
// Generated from CLDR's rules.
int cardinalRule(int set, const Operands& o);
int ordinalRule(int set, const Operands& o);

}  // namespace zemi::i18n
