#pragma once
// Messages in the catalogs' ICU-style syntax: literal text with arguments in
// braces, simple or typed (number, date, time), and plural, selectordinal and
// select arguments whose cases hold nested messages. parseMessage turns a
// message string into a tree once; Format walks the tree with a locale and
// named argument values, and never fails: a missing argument shows as
// "{name}", a value that is no number picks the "other" case.
//
// Any thread: a parsed Message is never changed, and formatting keeps no
// state between calls.

#include "base/error.h"
#include "base/result.h"
#include "zemi/i18n/plural.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zemi::i18n {

struct NumberOptions;  // number.h

// A point in time with the UTC offset it is shown in ("Z" for zero).
struct Time {
  int64_t Unix = 0;       // seconds since 1970-01-01 00:00:00 UTC
  int OffsetSeconds = 0;  // east of UTC
  bool operator==(const Time&) const = default;
};

// A value that shows as text of its own making.
class Stringer {
 public:
  virtual ~Stringer() = default;
  virtual std::string String() const = 0;
};

// One argument value. Integers of every width convert to the signed or
// unsigned 64-bit kind; a bool stays a bool and is never a number.
class Value {
 public:
  using Variant = std::variant<std::monostate, std::string, bool, int64_t, uint64_t, float, double, Operands, Time,
                               base::Error, std::shared_ptr<const Stringer>>;

  Value() = default;
  Value(std::string text) : v_(std::move(text)) {}  // NOLINT: implicit by design
  Value(std::string_view text) : v_(std::string(text)) {}  // NOLINT
  Value(const char* text) : v_(std::string(text)) {}  // NOLINT
  Value(bool b) : v_(b) {}  // NOLINT
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Value(T n) {  // NOLINT
    if constexpr (std::is_signed_v<T>) {
      v_ = int64_t(n);
    } else {
      v_ = uint64_t(n);
    }
  }
  Value(float f) : v_(f) {}  // NOLINT
  Value(double d) : v_(d) {}  // NOLINT
  Value(Operands o) : v_(o) {}  // NOLINT
  Value(Time t) : v_(t) {}  // NOLINT
  Value(base::Error e) : v_(std::move(e)) {}  // NOLINT
  Value(std::shared_ptr<const Stringer> s) : v_(std::move(s)) {}  // NOLINT

  const Variant& get() const { return v_; }

 private:
  Variant v_;
};

// Argument values by name.
using Arguments = std::map<std::string, Value, std::less<>>;

enum class nodeKind : unsigned char {
  text = 0,
  simple = 1,
  sign = 2,  // "#" inside a plural case
  number = 3,
  date = 4,
  time = 5,
  plural = 6,
  selectordinal = 7,
  select = 8,
};

struct msgCase;

struct node {
  nodeKind kind = nodeKind::text;
  std::string text;   // the literal text, or the argument's name
  std::string style;  // number, date and time: the style, empty when none
  int64_t offset = 0;  // plural and selectordinal: the "offset:" value
  std::vector<msgCase> cases;
};

struct msgCase {
  std::string key;  // a keyword, or "=" and the number as written
  Operands exact;   // the number of an "=" key
  std::vector<node> nodes;
};

struct Arg {
  std::string Name;
  std::string Kind;  // the type word; empty for a simple argument
  bool operator==(const Arg&) const = default;
};

// Where and why a message failed to parse.
struct SyntaxError {
  std::string Message;  // the whole source
  int64_t Offset = 0;   // the byte at which the parser stopped
  std::string Err;
  // "i18n: <Err> at offset <Offset> of <the quoted source>".
  std::string Error() const;
};

class Message {
 public:
  // The source text.
  const std::string& String() const { return source_; }
  // Every argument once, in order of first appearance.
  std::vector<Arg> Args() const;
  // The case keys of every argument of that name, each once.
  std::vector<std::string> Cases(std::string_view name) const;

  // Formats with the locale for numbers and plural rules; a pseudo-locale
  // takes English plural rules and transforms the text.
  std::string Format(std::string_view locale, const Arguments& args = {}) const;
  // Formats with a number locale and a plural-rules language.
  std::string format(std::string_view numberLocale, std::string_view pluralLanguage, const Arguments& args) const;

  const std::vector<node>& nodes() const { return nodes_; }

 private:
  friend base::Result<Message> parseMessage(std::string_view source, SyntaxError* detail);
  std::string source_;
  std::vector<node> nodes_;
};

// Parses a message. On failure the error's text is SyntaxError::Error and,
// when `detail` is given, it receives the parts.
base::Result<Message> parseMessage(std::string_view source, SyntaxError* detail = nullptr);

// Internal to the package.

// A number as decimal text ("-12.50", never an exponent). Text and plural
// operands are exact: they keep their visible fraction digits.
struct numberValue {
  std::string text;
  bool exact = false;

  numberValue minus(int64_t offset) const;
  Operands shownOperands() const;
};

// Optional "-", digits, then optionally "." and digits.
bool isDecimal(std::string_view text);
std::optional<numberValue> toNumber(const Value& value);
std::string valueString(std::string_view numberLocale, const Value& value);
std::string selectKey(const Value& value);
std::string formatNumber(std::string_view numberLocale, const numberValue& number, std::string_view style);
// kind is "date", "time" or "datetime".
std::string formatTime(std::string_view numberLocale, const Time& time, std::string_view kind, std::string_view style);

// Hooks for locale-aware dates and currencies. Nothing installs them here,
// so times show in RFC 3339 and currency tokens are ignored.
using timeHook = std::function<std::string(std::string_view locale, const Time&, std::string_view kind,
                                           std::string_view style)>;
using currencyHook = std::function<void(NumberOptions&, std::string_view code)>;
extern timeHook formatTimeHook;
extern currencyHook currencyTokenHook;

// The character classes of the syntax.
bool isPatternWhiteSpace(char32_t c);
bool isPatternSyntax(char32_t c);
bool isLetter(char32_t c);

}  // namespace zemi::i18n
