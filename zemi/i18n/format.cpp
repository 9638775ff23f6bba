// Formatting of parsed messages: argument values to text, plural and select
// case choice, number styles and points in time.

#include "base/unicode/unicode.h"
#include "base/utf/utf.h"
#include "zemi/i18n/message.h"
#include "zemi/i18n/number.h"
#include "zemi/i18n/pseudo.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace zemi::i18n {

// While unset, formatTime writes an ISO 8601 style date and time and pays no heed to locale, kind
// and style.
timeHook formatTimeHook;
// While unset, "currency/" tokens in a number style have no effect.
currencyHook currencyTokenHook;

namespace {

constexpr int kMaxExactFraction = 100;

// Merges several lambdas into one visitor. The using line puts their call operators in one
// overload set, so std::visit prefers an exact parameter type to a catch-all "const auto&".
template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

// Shortest text that reads back to the same value at its width, fixed point.
template <typename F>
std::string shortestFixed(F value) {
  // Room for any double in fixed notation, with up to 309 digits before the point or about 324
  // after it. Keeping the value's own width makes 0.1f come out as "0.1".
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : fmt::format("{}", value);
}

size_t fractionDigits(std::string_view text) {
  size_t dot = text.find('.');
  return dot == std::string_view::npos ? 0 : text.size() - dot - 1;
}

// What "#" shows while the cases of a plural argument are written.
struct pluralContext {
  // Set when the plural's argument is a number, with the offset already taken off.
  const numberValue* number = nullptr;
  // Set instead when the argument is not a number; with both null, "#" is plain text.
  const Value* raw = nullptr;
};

// Writes one message into out_, going into nested cases by recursion. It borrows the locale
// strings and the arguments, which must outlive it, and run may move out_ away, so an object
// serves for a single message.
class formatter {
 public:
  formatter(std::string_view numberLocale, std::string_view pluralLanguage, const Arguments& args)
      : numberLocale_(numberLocale), pluralLanguage_(pluralLanguage), args_(args), method_(pseudoFor(numberLocale)) {
    // method_ has already been picked by the pseudo-locale's name; numbers and times then use the
    // plural language, which Message::Format sets to "en" in that case.
    if (method_) numberLocale_ = pluralLanguage_;
  }

  std::string run(const std::vector<node>& top) {
    nodes(top, {});
    return method_ ? method_->wrap(out_) : std::move(out_);
  }

 private:
  void nodes(const std::vector<node>& list, const pluralContext& ctx) {
    for (const node& n : list) {
      switch (n.kind) {
        case nodeKind::text:
          out_ += method_ ? method_->text(n.text) : n.text;
          break;
        case nodeKind::sign:
          if (ctx.number) {
            placeholder(formatNumber(numberLocale_, *ctx.number, ""));
          } else if (ctx.raw) {
            placeholder(valueString(numberLocale_, *ctx.raw));
          } else {
            out_ += '#';
          }
          break;
        default:
          argument(n, ctx);
      }
    }
  }

  void argument(const node& n, const pluralContext& ctx) {
    auto found = args_.find(n.text);
    // A missing argument shows as its bare name in braces: "{n, number}" comes out as "{n}".
    if (found == args_.end()) {
      out_ += '{';
      out_ += n.text;
      out_ += '}';
      return;
    }
    const Value& value = found->second;
    switch (n.kind) {
      case nodeKind::number:
        if (auto number = toNumber(value)) {
          placeholder(formatNumber(numberLocale_, *number, n.style));
        } else {
          placeholder(valueString(numberLocale_, value));
        }
        return;
      case nodeKind::date:
      case nodeKind::time:
        if (auto* time = std::get_if<Time>(&value.get())) {
          placeholder(formatTime(numberLocale_, *time, n.kind == nodeKind::date ? "date" : "time", n.style));
        } else {
          placeholder(valueString(numberLocale_, value));
        }
        return;
      case nodeKind::plural:
      case nodeKind::selectordinal:
        plural(n, value);
        return;
      case nodeKind::select: {
        const std::string key = selectKey(value);
        // ctx is handed on, so a "#" in a select inside a plural still shows the plural's number.
        nodes(chosen(n, key).nodes, ctx);
        return;
      }
      default:
        placeholder(valueString(numberLocale_, value));
    }
  }

  // An exact key wins wherever it stands; otherwise the first "other" is used, as when a category
  // such as "few" has no case.
  static const msgCase& chosen(const node& n, std::string_view key) {
    const msgCase* other = nullptr;
    for (const msgCase& c : n.cases) {
      if (c.key == key) return c;
      if (c.key == "other" && !other) other = &c;
    }
    return *other;  // the parser requires an "other" case
  }

  void plural(const node& n, const Value& value) {
    auto number = toNumber(value);
    if (!number) {
      nodes(chosen(n, "other").nodes, {nullptr, &value});
      return;
    }
    // "=" cases compare the number before the offset, never a negative one.
    const bool anyExact =
        std::any_of(n.cases.begin(), n.cases.end(), [](const msgCase& c) { return c.key.front() == '='; });
    if (anyExact && number->text.front() != '-') {
      if (auto operands = parseOperands(number->text)) {
        for (const msgCase& c : n.cases) {
          if (c.key.front() == '=' && c.exact.I == operands->I && c.exact.T == operands->T &&
              c.exact.W == operands->W) {
            // The case was chosen by the full number, yet "#" shows it less the offset: value 2
            // with offset 1 picks "=2" and writes 1.
            const numberValue shown = number->minus(n.offset);
            nodes(c.nodes, {&shown, nullptr});
            return;
          }
        }
      }
    }
    // Unlike the "=" cases, the category is taken after the offset: value 2 with offset 1 is
    // judged as 1, so English picks "one".
    const numberValue shown = number->minus(n.offset);
    const Operands operands = shown.shownOperands();
    const int category = n.kind == nodeKind::plural ? PluralCategory(pluralLanguage_, operands)
                                                    : OrdinalCategory(pluralLanguage_, operands);
    nodes(chosen(n, categoryName(category)).nodes, {&shown, nullptr});
  }

  void placeholder(const std::string& text) { out_ += method_ ? method_->placeholder(text) : text; }

  std::string_view numberLocale_;
  std::string_view pluralLanguage_;
  const Arguments& args_;
  std::shared_ptr<pseudoMethod> method_;
  std::string out_;
};

}  // namespace

std::string Message::format(std::string_view numberLocale, std::string_view pluralLanguage,
                            const Arguments& args) const {
  return formatter(numberLocale, pluralLanguage, args).run(nodes_);
}

std::string Message::Format(std::string_view locale, const Arguments& args) const {
  // A pseudo-locale takes the English plural rules, but its name still goes in as the number
  // locale, since the formatter finds the pseudo method by it.
  return IsPseudo(locale) ? format(locale, "en", args) : format(locale, locale, args);
}

// Digits must stand on both sides of a point, and only a minus may lead: "-12.50" passes, while
// "", "+1", ".5", "1." and "1e3" do not.
bool isDecimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') i++;
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++;
    return i > start;
  };
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    i++;
    if (!digits()) return false;
  }
  return i == text.size();
}

// The flag beside the text, exact, is false for native numbers, which are rounded for display, and
// true for text and Operands, whose written digits are kept: the text "1.50" shows two decimals,
// the double 1.5 one. NaN, infinities and values that are not numbers give nothing.
std::optional<numberValue> toNumber(const Value& value) {
  return std::visit(
      overloaded{
          [](int64_t n) -> std::optional<numberValue> { return numberValue{std::to_string(n), false}; },
          [](uint64_t n) -> std::optional<numberValue> { return numberValue{std::to_string(n), false}; },
          [](float f) -> std::optional<numberValue> {
            if (!std::isfinite(f)) return std::nullopt;
            return numberValue{shortestFixed(f), false};
          },
          [](double d) -> std::optional<numberValue> {
            if (!std::isfinite(d)) return std::nullopt;
            return numberValue{shortestFixed(d), false};
          },
          [](const std::string& s) -> std::optional<numberValue> {
            std::string_view t = base::unicode::TrimSpace(s);
            if (!isDecimal(t)) return std::nullopt;
            return numberValue{std::string(t), true};
          },
          [](const Operands& o) -> std::optional<numberValue> {
            std::string text = std::to_string(o.I >= kManyDigitsMark ? o.I - kManyDigitsMark : o.I);
            if (o.V > 0) {
              std::string f = std::to_string(o.F % kManyDigitsMark);
              // An integer has no leading zeros, so they are put back: with I 1, V 2 and F 5, "5"
              // becomes "05" and the text "1.05".
              if (f.size() < size_t(o.V)) f.insert(0, size_t(o.V) - f.size(), '0');
              text += '.';
              text += f;
            }
            return numberValue{std::move(text), true};
          },
          [](const auto&) -> std::optional<numberValue> { return std::nullopt; },
      },
      value.get());
}

// Whole numbers are subtracted as integers, so large ones stay exact. Fractions, and wholes that
// do not fit, go through double and are printed with the places they had: "2.50" less 1 is "1.50".
// Text that cannot be read comes back unchanged.
numberValue numberValue::minus(int64_t offset) const {
  if (offset == 0) return *this;
  if (text.find('.') == std::string::npos) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size() && n >= std::numeric_limits<int64_t>::min() + offset) {
      return {std::to_string(n - offset), exact};
    }
  }
  double d = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc() && end == text.data() + text.size()) {
    return {fmt::format("{:.{}f}", d - double(offset), fractionDigits(text)), exact};
  }
  return *this;
}

// Gives the operands of the number as a reader sees it, so that the plural form agrees with the
// digits. The double 1.0004 is rounded to three places and stripped to "1", in English "one"; the
// text "1.0" is exact, keeps its zero and is "other".
Operands numberValue::shownOperands() const {
  std::string rounded;
  std::string_view digits = text;
  // A whole number has no fraction digits to round.
  if (!exact && text.find('.') != std::string::npos) {
    decimalParts parts;
    if (splitDecimal(text, parts)) {
      roundDigits(parts.integer, parts.fraction, 3, false);
      while (!parts.fraction.empty() && parts.fraction.back() == '0') parts.fraction.pop_back();
      rounded = parts.fraction.empty() ? parts.integer : parts.integer + "." + parts.fraction;
      digits = rounded;
    }
  }
  auto operands = parseOperands(digits);
  return operands ? *operands : Operands{};
}

std::string valueString(std::string_view numberLocale, const Value& value) {
  return std::visit(overloaded{
                        [](std::monostate) { return std::string(); },
                        [&](const Time& t) { return formatTime(numberLocale, t, "datetime", "short"); },
                        [](const std::string& s) { return s; },
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [](const base::Error& e) { return e.Text(); },
                        [](const std::shared_ptr<const Stringer>& s) { return s ? s->String() : std::string(); },
                        [&](const auto&) {
                          auto number = toNumber(value);
                          return number ? formatNumber(numberLocale, *number, "") : selectKey(value);
                        },
                    },
                    value.get());
}

// Text for comparing with case keys, free of locale rules: 1234.5 gives "1234.5" with no grouping.
// Missing values and null Stringers give an empty string.
std::string selectKey(const Value& value) {
  return std::visit(overloaded{
                        [](std::monostate) { return std::string(); },
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [](const std::string& s) { return s; },
                        [](const std::shared_ptr<const Stringer>& s) { return s ? s->String() : std::string(); },
                        [](const base::Error& e) { return e.Text(); },
                        [](const Time& t) { return formatTime("", t, "datetime", ""); },
                        [&](const auto& v) {
                          if (auto number = toNumber(value)) return number->text;
                          // Only NaN and the infinities get this far among floating values, since
                          // toNumber turns the finite ones into text.
                          if constexpr (std::is_floating_point_v<std::decay_t<decltype(v)>>) {
                            if (std::isnan(v)) return std::string("NaN");
                            return std::string(v > 0 ? "+Inf" : "-Inf");
                          }
                          return std::string();
                        },
                    },
                    value.get());
}

// A style is one token, or after "::" several, parted by spaces. Tokens set options in turn, and
// unknown ones are ignored.
std::string formatNumber(std::string_view numberLocale, const numberValue& number, std::string_view style) {
  std::vector<std::string_view> tokens;
  if (style.substr(0, 2) == "::") {
    std::string_view rest = style.substr(2);
    size_t start = 0;
    for (size_t pos = 0; pos < rest.size();) {
      const size_t at = pos;
      if (base::unicode::IsSpace(base::utf::DecodeRune(rest, pos))) {
        if (at > start) tokens.push_back(rest.substr(start, at - start));
        start = pos;
      }
    }
    if (rest.size() > start) tokens.push_back(rest.substr(start));
  } else if (!style.empty()) {
    tokens.push_back(style);
  }

  NumberOptions o;
  bool precision = false, currency = false;
  for (std::string_view t : tokens) {
    if (t == "integer" || t == "precision-integer") {
      o.Integer = o.HalfEven = true;
    } else if (t == "percent") {
      o.Percent = o.HalfEven = true;
    } else if (t == "group-off") {
      o.NoGrouping = true;
    } else if (t.size() > 1 && t[0] == '.' && t.find_first_not_of("0#", 1) == std::string_view::npos) {
      // ".00#" has two zeros and three places, so it shows at least two and at most three
      // decimals.
      o.MinFractionDigits = int(std::count(t.begin(), t.end(), '0'));
      o.MaxFractionDigits = int(t.size()) - 1;
      precision = true;
    } else if (t.substr(0, 9) == "currency/" && currencyTokenHook) {
      currencyTokenHook(o, t.substr(9));
      currency = true;
    }
  }
  // Exact text keeps its own decimals unless a token has settled them, so "1.50" shows two places.
  if (number.exact && !precision && !o.Integer && !o.Percent && !currency) {
    o.MinFractionDigits = o.MaxFractionDigits = int(std::min<size_t>(fractionDigits(number.text), kMaxExactFraction));
  }
  return NewNumberFormatter(numberLocale, o)->formatDecimal(number.text);
}

std::string formatTime(std::string_view numberLocale, const Time& time, std::string_view kind, std::string_view style) {
  if (formatTimeHook) return formatTimeHook(numberLocale, time, kind, style);
  // Civil date of the local day (days since 1970-01-01 to year, month, day).
  const int64_t local = time.Unix + time.OffsetSeconds;
  int64_t days = local / 86400, secs = local % 86400;
  // Division rounds toward zero, so times before 1970 need a step back: local -1 gives day 0 and
  // -1 seconds, which become day -1 and 86399, or 23:59:59.
  if (secs < 0) {
    secs += 86400;
    days--;
  }
  // Years are counted from 1 March, which puts the leap day last, in eras of 400 years with 146097
  // days each. For day 0, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1
  // of month 1. January and February belong to the next calendar year, so 369 + 1600 + 1 gives
  // 1970.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", year, month, day, secs / 3600,
                                secs / 60 % 60, secs % 60);
  if (time.OffsetSeconds == 0) return out + "Z";
  // The sign is written separately, so the offset is made positive first: -12600 seconds are 210
  // minutes, "-03:30".
  const int minutes = std::abs(time.OffsetSeconds) / 60;
  return out + fmt::format("{}{:02d}:{:02d}", time.OffsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace zemi::i18n
