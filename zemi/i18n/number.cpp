/*
 * Turns decimal text into localized text by working on strings of ASCII digits. NewNumberFormatter
 * finds or builds a formatter, whose symbols and parsed patterns come from numbers, which builds
 * them once for each locale data record. formatDecimal then splits the text, shifts it for
 * percent, rounds, trims, chooses affixes by sign, and puts in the locale's own digits only while
 * writing the result. A formatter holds raw pointers into the systems kept with the locale data,
 * and cacheMu guards the cache that all callers share.
 */
#include "zemi/i18n/number.h"

#include "base/utf/utf.h"

#include <algorithm>
#include <charconv>
#include <shared_mutex>
#include <unordered_map>

namespace zemi::i18n {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isPatternByte(char c) { return c == '#' || c == '0' || c == ',' || c == '.' || c == '@'; }

// Leaves at least one digit: "000" and "" both become "0". The zero test in formatDecimal and
// integer.back() in roundDigits rely on this.
void stripLeadingZeros(std::string& digits) {
  size_t first = digits.find_first_not_of('0');
  digits.erase(0, first == std::string::npos ? digits.size() : first);
  if (digits.empty()) digits.push_back('0');
}

// Reads eleven slots in a row from first: the digits, eight symbols, then the decimal and the
// percent pattern.
numberSystem systemAt(const localeData& data, int first, int minGrouping) {
  numberSystem sys;
  std::string_view digits = data.v[size_t(first)];
  size_t pos = 0;
  for (std::string& d : sys.digits) {
    size_t start = pos;
    // A digit may take several bytes, so the text is cut by runes. If it runs out early, the
    // remaining digits stay empty.
    if (pos < digits.size()) base::utf::DecodeRune(digits, pos);
    d = std::string(digits.substr(start, pos - start));
  }
  sys.latin = digits == "0123456789";
  // The order here must match the order of the slots after the digits.
  std::string* symbols[] = {&sys.decimalSep, &sys.group,     &sys.minus,    &sys.plus,
                            &sys.percentSign, &sys.exponential, &sys.infinity, &sys.nan};
  for (int k = 0; k < 8; k++) *symbols[k] = std::string(data.v[size_t(first + 1 + k)]);
  sys.minGrouping = minGrouping;
  // The symbols must be in place by now, because parsing copies them into the affixes.
  sys.decimal = parseNumberPattern(data.v[size_t(first + 9)], sys);
  sys.percent = parseNumberPattern(data.v[size_t(first + 10)], sys);
  return sys;
}

// The formatter cache, keyed by locale text and options. A look-up builds
// no key: it goes by a view of the caller's locale and options.
struct cacheKey {
  std::string locale;
  NumberOptions options;
};

// Stored keys and look-ups both become this view, so they hash and compare alike. It owns nothing
// and must not outlive the locale text and options it refers to.
struct cacheView {
  std::string_view locale;
  const NumberOptions& options;
  cacheView(std::string_view l, const NumberOptions& o) : locale(l), options(o) {}
  cacheView(const cacheKey& k) : locale(k.locale), options(k.options) {}  // NOLINT: converts on purpose
};

struct cacheEq {
  using is_transparent = void;
  bool operator()(const cacheView& a, const cacheView& b) const {
    return a.locale == b.locale && a.options == b.options;
  }
};

struct cacheHash {
  using is_transparent = void;
  // Uses only fields that the equality also compares, so equal keys get equal hashes. A new option
  // has to keep to that.
  size_t operator()(const cacheView& k) const {
    const NumberOptions& o = k.options;
    size_t h = std::hash<std::string_view>()(k.locale);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // Each flag has its own bit, so no two settings of them coincide: Percent with HalfEven is 1 |
    // 8 = 9.
    mix(size_t(o.Percent) | size_t(o.Integer) << 1 | size_t(o.NoGrouping) << 2 | size_t(o.HalfEven) << 3 |
        size_t(o.Accounting) << 4);
    mix(size_t(o.MinFractionDigits));
    mix(size_t(o.MaxFractionDigits));
    mix(size_t(o.MinIntegerDigits));
    mix(size_t(o.SignDisplay));
    mix(std::hash<const void*>()(o.Notation));
    mix(std::hash<std::string_view>()(o.Currency.Code));
    mix(std::hash<const void*>()(o.Currency.link));
    mix(std::hash<const void*>()(o.CurrencyDisplay));
    return h;
  }
};

using formatterCache =
    std::unordered_map<cacheKey, std::shared_ptr<const NumberFormatter>, cacheHash, cacheEq>;
constexpr size_t kCacheLimit = 512;
std::shared_mutex cacheMu;
std::unique_ptr<formatterCache> cache;  // guarded by cacheMu; restarted when full

}  // namespace

const numberSystems& numbers(const localeData& data) {
  // Threads that arrive together wait for a single build. Later calls return the same object,
  // which formatters point into.
  std::call_once(data.numOnce, [&data] {
    int minGrouping = 0;
    std::string_view text = data.v[kMinGroupingSlot];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), minGrouping);
    // Text that is not wholly a positive integer counts as 1. writeInteger needs at least 1, so
    // that a digit stands before the primary group.
    if (ec != std::errc() || end != text.data() + text.size() || minGrouping <= 0) minGrouping = 1;
    auto* systems = new numberSystems;
    systems->standard = systemAt(data, kDigitsSlot, minGrouping);
    // Without Latin slots the standard system is copied, so both members can be used whatever the
    // locale.
    systems->latin = data.v[kLatinDigitsSlot].empty() ? systems->standard
                                                      : systemAt(data, kLatinDigitsSlot, minGrouping);
    data.num = systems;
  });
  return *data.num;
}

// The number part runs from the first unquoted pattern byte to the last. Quotes stay in the
// affixes for affix to resolve, so '#'0% splits into '#', 0 and %. Without a pattern byte the
// whole text is the prefix.
affixSplit splitAffixes(std::string_view sub) {
  size_t first = std::string_view::npos, last = 0;
  bool quoted = false;
  for (size_t i = 0; i < sub.size(); i++) {
    if (sub[i] == '\'') {
      // A doubled quote flips this twice and so changes nothing.
      quoted = !quoted;
    } else if (!quoted && isPatternByte(sub[i])) {
      if (first == std::string_view::npos) first = i;
      last = i;
    }
  }
  if (first == std::string_view::npos) return {sub, {}, {}};
  return {sub.substr(0, first), sub.substr(first, last + 1 - first), sub.substr(last + 1)};
}

std::string affix(std::string_view text, const numberSystem& sys) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '\'') {
      // Tested before the toggle, so a doubled quote gives one literal quote inside quoted text as
      // well as outside.
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        out += '\'';
        i++;
      } else {
        quoted = !quoted;
      }
    } else if (!quoted && c == '%') {
      out += sys.percentSign;
    } else if (!quoted && c == '-') {
      out += sys.minus;
    } else if (!quoted && c == '+') {
      out += sys.plus;
    } else {
      out += c;
    }
  }
  return out;
}

numberPattern parseNumberPattern(std::string_view pattern, const numberSystem& sys) {
  numberPattern p;
  std::string_view positive = pattern, negative;
  const bool hasNegative = pattern.find(';') != std::string_view::npos;
  if (hasNegative) {
    positive = pattern.substr(0, pattern.find(';'));
    negative = pattern.substr(pattern.find(';') + 1);
  }
  affixSplit pos = splitAffixes(positive);
  p.prefix = affix(pos.prefix, sys);
  p.suffix = affix(pos.suffix, sys);
  if (hasNegative) {
    affixSplit neg = splitAffixes(negative);
    p.negPrefix = affix(neg.prefix, sys);
    p.negSuffix = affix(neg.suffix, sys);
  } else {
    // Without a negative subpattern the minus goes before the positive prefix. With one, only its
    // affixes are used, since digits and groups below are read from the positive part.
    p.negPrefix = sys.minus + p.prefix;
    p.negSuffix = p.suffix;
  }
  std::string_view number = pos.number, integer = number, fraction;
  if (size_t dot = number.find('.'); dot != std::string_view::npos) {
    integer = number.substr(0, dot);
    fraction = number.substr(dot + 1);
  }
  // For 0.00# the fraction is 00#, which gives a minimum of 2 and a maximum of 3.
  p.minFrac = int(std::count(fraction.begin(), fraction.end(), '0'));
  p.maxFrac = int(fraction.size());
  if (size_t lastComma = integer.rfind(','); lastComma != std::string_view::npos) {
    // Sizes are counted from the right: #,##,##0 has three characters after the last comma and two
    // between the commas, so primary is 3 and secondary 2. With one comma both are equal.
    p.primary = int(integer.size() - lastComma - 1);
    p.secondary = p.primary;
    // For a comma at index 0, lastComma - 1 would wrap around, so the search starts at 0 and the
    // condition rejects the comma it finds again.
    if (size_t before = integer.rfind(',', lastComma == 0 ? 0 : lastComma - 1);
        lastComma > 0 && before != std::string_view::npos) {
      p.secondary = int(lastComma - before - 1);
    }
  }
  p.minInt = int(std::count(integer.begin(), integer.end(), '0'));
  return p;
}

// Takes one sign at most, so "--1" fails the digit check. ".5" passes with integer "0", while "1."
// and "" fail. After a false return parts may already hold a sign.
bool splitDecimal(std::string_view text, decimalParts& parts) {
  parts = {};
  if (!text.empty() && text[0] == '-') {
    parts.negative = true;
    text.remove_prefix(1);
  } else if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
  }
  std::string_view integer = text, fraction;
  if (size_t dot = text.find('.'); dot != std::string_view::npos) {
    integer = text.substr(0, dot);
    fraction = text.substr(dot + 1);
    if (fraction.empty()) return false;
  }
  if (integer.empty() && fraction.empty()) return false;
  if (!std::all_of(integer.begin(), integer.end(), isDigit) || !std::all_of(fraction.begin(), fraction.end(), isDigit)) {
    return false;
  }
  parts.integer = std::string(integer);
  stripLeadingZeros(parts.integer);
  parts.fraction = std::string(fraction);
  return true;
}

// Moves two digits across the point and fills with zeros when the fraction runs out: 0.256 becomes
// 25.6 and 3 becomes 300.
void shiftLeft(decimalParts& parts) {
  for (int k = 0; k < 2; k++) {
    if (parts.fraction.empty()) {
      parts.integer += '0';
    } else {
      parts.integer += parts.fraction[0];
      parts.fraction.erase(0, 1);
    }
  }
  stripLeadingZeros(parts.integer);
}

// Works on the magnitude, so a half goes away from zero unless halfEven is set. The integer must
// not be empty, a negative n counts as 0, and a fraction that already fits is not padded.
void roundDigits(std::string& integer, std::string& fraction, int n, bool halfEven) {
  if (n < 0) n = 0;
  const size_t keep = size_t(n);
  if (fraction.size() <= keep) return;
  const char d = fraction[keep];
  bool up = d > '5';
  if (d == '5') {
    // A nonzero digit after the 5 means more than half, so with halfEven 1.0051 to two digits
    // gives 1.01 but 1.005 gives 1.00.
    const bool later = fraction.find_first_not_of('0', keep + 1) != std::string::npos;
    // With no fraction kept, the last integer digit decides: 2.5 goes to 2 and 3.5 to 4.
    const char before = keep > 0 ? fraction[keep - 1] : integer.back();
    up = later || !halfEven || (before - '0') % 2 == 1;
  }
  fraction.resize(keep);
  if (!up) return;
  // Joined so that a carry can cross the point: 99.96 to one digit makes 999, then 000 with a 1 in
  // front.
  std::string all = integer + fraction;
  size_t i = all.size();
  while (i > 0 && all[i - 1] == '9') all[--i] = '0';
  if (i == 0) {
    all.insert(all.begin(), '1');
  } else {
    all[i - 1]++;
  }
  // Split from the right, because the added 1 lengthens the integer: 1000 becomes 100 and 0.
  integer = all.substr(0, all.size() - keep);
  fraction = all.substr(all.size() - keep);
}

void numberSystem::writeDigits(std::string& out, std::string_view in) const {
  if (latin) {
    out += in;
    return;
  }
  for (char c : in) {
    if (isDigit(c)) {
      out += digits[size_t(c - '0')];
    } else {
      out += c;
    }
  }
}

void numberSystem::writeInteger(std::string& out, std::string digits, const numberPattern& pat, int minIntegerDigits,
                                bool grouping) const {
  // The larger minimum wins. The zeros go in before grouping and are therefore grouped too.
  const size_t least = size_t(std::max({pat.minInt, minIntegerDigits, 0}));
  if (digits.size() < least) digits.insert(0, least - digits.size(), '0');
  const size_t count = digits.size();
  // At least 1, because secondary is a divisor below.
  const size_t primary = size_t(pat.primary), secondary = size_t(std::max(pat.secondary, 1));
  // minGrouping digits must stand before the primary group: with 3 and 2, 1234 stays whole and
  // 12345 is split.
  if (!grouping || primary == 0 || count < primary + size_t(minGrouping)) {
    writeDigits(out, digits);
    return;
  }
  // The first group takes what does not fill a secondary group, or a full one if nothing is left
  // over. 1234567 with sizes 3 and 2 has four digits before the last three, so it starts with 2
  // and gives 12,34,567. The remainder thus reaches primary exactly.
  size_t first = (count - primary) % secondary;
  if (first == 0) first = secondary;
  size_t at = 0;
  for (size_t size = first; at < count; size = count - at == primary ? primary : secondary) {
    if (at > 0) out += group;
    size = std::min(size, count - at);
    writeDigits(out, std::string_view(digits).substr(at, size));
    at += size;
  }
}

std::string NumberFormatter::formatDecimal(std::string_view text) const {
  decimalParts parts;
  if (!splitDecimal(text, parts)) return std::string(text);
  if (o.Percent) shiftLeft(parts);
  // A notation hook takes over here, with digits shifted for percent but neither rounded nor
  // trimmed.
  if (o.Notation && o.Notation->format) return o.Notation->format(*this, *o.Notation, parts.negative, parts.integer, parts.fraction);

  // Rounding comes before trimming, because a carry leaves new zeros: 999.9995 to three digits is
  // 1000.000, then 1000.
  roundDigits(parts.integer, parts.fraction, max, o.HalfEven);
  while (int(parts.fraction.size()) > min && parts.fraction.back() == '0') parts.fraction.pop_back();
  if (int(parts.fraction.size()) < min) parts.fraction.append(size_t(min) - parts.fraction.size(), '0');

  // Tested after rounding, so -0.0001 counts as zero here while its minus is still set.
  const bool zero = parts.integer == "0" && parts.fraction.find_first_not_of('0') == std::string::npos;
  bool negative = parts.negative, plus = false;
  switch (o.SignDisplay) {
    case SignDisplay::Auto:
      break;
    case SignDisplay::Negative:
      negative = negative && !zero;
      break;
    case SignDisplay::Always:
      plus = !negative;
      break;
    case SignDisplay::ExceptZero:
      negative = negative && !zero;
      plus = !parts.negative && !zero;
      break;
    case SignDisplay::Never:
      negative = false;
      break;
  }

  const numberPattern* p = pat;
  if (cur && cur->plural) {
    int form = cur->plural(*this, negative, parts.integer, parts.fraction);
    // A form outside 0 to 5 keeps the formatter's own pattern.
    if (form >= 0 && form < 6) p = &cur->pluralForms[size_t(form)];
  }
  std::string prefix = p->prefix, suffix = p->suffix;
  if (negative) {
    prefix = p->negPrefix;
    suffix = p->negSuffix;
  } else if (plus) {
    // The plus replaces the minus within the negative affixes, so marks beside it stay, such as
    // U+061C in Arabic. An empty minus is ruled out first, as find would match it anywhere.
    const bool minusShown = !sys->minus.empty() && (p->negPrefix.find(sys->minus) != std::string::npos ||
                                                     p->negSuffix.find(sys->minus) != std::string::npos);
    if (!minusShown) {
      prefix = sys->plus + p->prefix;
    } else {
      prefix = p->negPrefix;
      suffix = p->negSuffix;
      for (std::string* s : {&prefix, &suffix}) {
        if (size_t at = s->find(sys->minus); at != std::string::npos) s->replace(at, sys->minus.size(), sys->plus);
      }
    }
  }

  std::string out = prefix;
  sys->writeInteger(out, parts.integer, *p, o.MinIntegerDigits, !o.NoGrouping);
  if (!parts.fraction.empty()) {
    out += sys->decimalSep;
    sys->writeDigits(out, parts.fraction);
  }
  out += suffix;
  return out;
}

// Building runs without the lock, so hooks do not hold up other threads. Two threads may then
// build the same key; the later one replaces the entry and both formatters stay valid.
std::shared_ptr<const NumberFormatter> NewNumberFormatter(std::string_view locale, const NumberOptions& options) {
  {
    std::shared_lock lock(cacheMu);
    if (cache) {
      if (auto it = cache->find(cacheView(locale, options)); it != cache->end()) return it->second;
    }
  }
  auto f = std::make_shared<NumberFormatter>();
  f->key = keyOf(locale);
  const numberSystems& systems = numbers(dataAt(f->key.data));
  f->sys = f->key.latn ? &systems.latin : &systems.standard;
  f->pat = options.Percent ? &f->sys->percent : &f->sys->decimal;
  f->o = options;
  if (options.Integer) {
    f->min = f->max = 0;
  } else {
    f->min = std::max(options.MinFractionDigits, 0);
    // A maximum of 0 means the pattern's, so it cannot ask for whole numbers; Integer does that. A
    // maximum below the minimum is raised to it.
    f->max = options.MaxFractionDigits <= 0 ? f->pat->maxFrac : options.MaxFractionDigits;
    f->max = std::max(f->max, f->min);
  }
  // Hooks run on a filled-in formatter before it is shared, which is the time to change it.
  if (options.Currency.link && options.Currency.link->init) options.Currency.link->init(*f, options.Currency.Code);
  if (options.Notation && options.Notation->init) options.Notation->init(*f);

  std::unique_lock lock(cacheMu);
  // A full cache is dropped whole. Formatters still held by callers live on through their shared
  // pointers.
  if (!cache || cache->size() >= kCacheLimit) cache = std::make_unique<formatterCache>();
  cache->insert_or_assign(cacheKey{std::string(locale), options}, f);
  return f;
}

size_t formatterCacheSize() {
  std::shared_lock lock(cacheMu);
  return cache ? cache->size() : 0;
}

}  // namespace zemi::i18n
