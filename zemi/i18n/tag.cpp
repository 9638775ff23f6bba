/*
 * Reads language tags into canonical Tag values, infers missing scripts and regions, and finds the
 * supported tag closest to a list of wanted ones. parseTag resolves whole-tag aliases,
 * parseSubtags checks the grammar, and canonicalize replaces outdated subtags; composeTag goes
 * through the same path. Matcher brings supported and wanted tags into one form with matchForm,
 * which relies on maximize, and then compares them with distance, the sum of the language, script
 * and region levels. The likely-subtag map and the split matching rules are built on first use and
 * shared from then on.
 */
#include "zemi/i18n/tag.h"

#include "zemi/i18n/cldr_data.h"
#include "zemi/i18n/text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace zemi::i18n {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }

template <typename Pred>
bool all(std::string_view s, Pred pred) {
  return std::all_of(s.begin(), s.end(), pred);
}

std::string lower(std::string_view s) { return asciiLower(s); }
std::string upper(std::string_view s) { return asciiUpper(s); }

std::string title(std::string_view s) {
  std::string out = lower(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) { return splitAt(s, sep); }

// Bisection over a generated table sorted by key in byte order.
const cldr::Pair* lookup(const cldr::Pair* table, int count, std::string_view key) {
  const cldr::Pair* end = table + count;
  const cldr::Pair* it =
      std::lower_bound(table, end, key, [](const cldr::Pair& p, std::string_view k) { return p.key < k; });
  // lower_bound stops at the first key not below the wanted one, which may be a larger key, so
  // equality decides between hit and miss.
  return it != end && it->key == key ? it : nullptr;
}

bool isScript(std::string_view s) { return s.size() == 4 && all(s, isAlpha); }
bool isRegion(std::string_view s) {
  return (s.size() == 2 && all(s, isAlpha)) || (s.size() == 3 && all(s, isDigit));
}
// A four-character variant must start with a digit, which keeps "1996" apart from a script such as
// "Latn".
bool isVariant(std::string_view s) {
  return (s.size() >= 5 && s.size() <= 8 && all(s, isAlnum)) ||
         (s.size() == 4 && isDigit(s[0]) && all(s, isAlnum));
}

// Applies a language alias replacement ("sr-Latn", "he", "und-AX"): its
// language always, its script, region and variants where the tag has none.
void applyLanguageAlias(Tag& tag, std::string_view replacement) {
  auto parts = split(replacement, '-');
  tag.language = std::string(parts[0]);
  for (size_t i = 1; i < parts.size(); i++) {
    std::string_view p = parts[i];
    if (isScript(p)) {
      // What the tag spells out wins: "sh-Cyrl" with the replacement "sr-Latn" becomes "sr-Cyrl".
      if (tag.script.empty()) tag.script = std::string(p);
    } else if (isRegion(p)) {
      if (tag.region.empty()) tag.region = std::string(p);
    } else if (std::find(tag.variants.begin(), tag.variants.end(), p) == tag.variants.end()) {
      tag.variants.emplace_back(p);
    }
  }
}

void canonicalize(Tag& tag) {
  // Language, alone or with one of its variants ("hy-arevmda", "und-aaland").
  for (size_t i = 0; i < tag.variants.size(); i++) {
    if (const cldr::Pair* r = lookup(cldr::kLanguageAliases, cldr::kLanguageAliasCount,
                               tag.language + "-" + tag.variants[i])) {
      // The alias consumes the variant, so it goes before the replacement adds its own. The erase
      // shifts the positions of the later variants, and the loop ends after this one alias.
      tag.variants.erase(tag.variants.begin() + long(i));
      applyLanguageAlias(tag, r->value);
      break;
    }
  }
  if (const cldr::Pair* r = lookup(cldr::kLanguageAliases, cldr::kLanguageAliasCount, tag.language)) {
    applyLanguageAlias(tag, r->value);
  }
  if (!tag.script.empty()) {
    if (const cldr::Pair* r = lookup(cldr::kScriptAliases, cldr::kScriptAliasCount, lower(tag.script))) {
      tag.script = std::string(r->value);
    }
  }
  if (!tag.region.empty()) {
    if (const cldr::Pair* r = lookup(cldr::kRegionAliases, cldr::kRegionAliasCount, tag.region)) {
      tag.region = std::string(r->value);
    }
  }
  for (std::string& v : tag.variants) {
    if (const cldr::Pair* r = lookup(cldr::kVariantAliases, cldr::kVariantAliasCount, v)) v = std::string(r->value);
  }
}

// The subtags of a regular tag, RFC 5646 section 2.1, without aliases.
std::optional<Tag> parseSubtags(const std::vector<std::string_view>& subtags) {
  for (std::string_view s : subtags) {
    if (s.empty() || s.size() > 8 || !all(s, isAlnum)) return std::nullopt;
  }
  size_t i = 0;
  const size_t n = subtags.size();
  Tag tag;
  // Languages of four or more letters are reserved or unregistered.
  if (subtags[0].size() < 2 || subtags[0].size() > 3 || !all(subtags[0], isAlpha)) return std::nullopt;
  tag.language = lower(subtags[i++]);
  std::string extlang;
  for (int k = 0; k < 3 && i < n && subtags[i].size() == 3 && all(subtags[i], isAlpha); k++, i++) {
    if (extlang.empty()) extlang = lower(subtags[i]);
  }
  if (i < n && isScript(subtags[i])) tag.script = title(subtags[i++]);
  if (i < n && isRegion(subtags[i])) tag.region = upper(subtags[i++]);
  for (; i < n && isVariant(subtags[i]); i++) {
    std::string v = lower(subtags[i]);
    if (std::find(tag.variants.begin(), tag.variants.end(), v) != tag.variants.end()) return std::nullopt;
    tag.variants.push_back(std::move(v));
  }
  std::string singletons;
  while (i < n) {
    // Script, region and variants are read in that fixed order, so a misplaced subtag ends up here
    // and is refused: in "en-US-Latn" the region is taken, and "Latn" is neither a variant nor a
    // single character.
    if (subtags[i].size() != 1) return std::nullopt;
    char singleton = lower(subtags[i])[0];
    const bool privateUse = singleton == 'x';
    // "x" takes the whole rest of the tag, single characters included, so it can't come twice;
    // another singleton may appear once.
    if (!privateUse && singletons.find(singleton) != std::string::npos) return std::nullopt;
    singletons += singleton;
    size_t start = i++;
    while (i < n && (privateUse || subtags[i].size() >= 2)) i++;
    if (i == start + 1) return std::nullopt;  // a singleton needs a subtag
    for (size_t k = start; k < i; k++) {
      if (!tag.extensions.empty()) tag.extensions += '-';
      tag.extensions += lower(subtags[k]);
    }
  }
  // The extended language form names the language itself ("zh-yue" is
  // "yue"), unless the pair is an alias of its own ("zh-cmn").
  if (!extlang.empty()) {
    std::string pair = tag.language + "-" + extlang;
    if (const cldr::Pair* r = lookup(cldr::kLanguageAliases, cldr::kLanguageAliasCount, pair)) {
      applyLanguageAlias(tag, r->value);
    } else {
      tag.language = extlang;
    }
  }
  canonicalize(tag);
  return tag;
}

}  // namespace

std::string Tag::String() const {
  std::string out = language;
  auto add = [&out](const std::string& part) {
    if (part.empty()) return;
    out += '-';
    out += part;
  };
  add(script);
  add(region);
  for (const std::string& v : variants) add(v);
  add(extensions);
  return out;
}

std::string Tag::UnicodeExtension() const {
  auto subtags = split(extensions, '-');
  std::string out;
  bool inside = false;
  for (std::string_view s : subtags) {
    if (s.size() == 1) {
      // A second singleton ends the extension, and "x" ends the search, because a "u" after it is
      // private use. "a-foo-u-nu-latn-x-y" gives "u-nu-latn".
      if (inside || s == "x") break;
      inside = s == "u";
    }
    if (!inside) continue;
    if (!out.empty()) out += '-';
    out += s;
  }
  return out;
}

std::optional<Tag> parseTag(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Grandfathered and other whole-tag aliases ("i-klingon", "zh-min-nan",
  // "sgn-BE-FR") stand in the alias table under their lower-case text.
  if (text.find('-') != std::string_view::npos) {
    // Must precede the grammar check: "i-klingon" would fail there for its one-letter first
    // subtag. The replacement goes straight to parseSubtags, so whole-tag aliases aren't followed
    // a second time.
    if (const cldr::Pair* r = lookup(cldr::kLanguageAliases, cldr::kLanguageAliasCount, lower(text))) {
      return parseSubtags(split(r->value, '-'));
    }
  }
  return parseSubtags(split(text, '-'));
}

std::optional<Tag> composeTag(std::string_view language, std::string_view script, std::string_view region) {
  std::string text(language);
  for (std::string_view part : {script, region}) {
    if (part.empty()) continue;
    text += '-';
    text += part;
  }
  auto tag = parseTag(text);
  // Joining the parts as text lets parseTag check them, but a part may then be read as something
  // else. Leftover variants or extensions are refused, and so is a script or region that didn't
  // land in its place: script "GB" without a region would parse as a region.
  if (!tag || !tag->variants.empty() || !tag->extensions.empty()) return std::nullopt;
  if (!script.empty() && tag->script.empty()) return std::nullopt;
  if (!region.empty() && tag->region.empty()) return std::nullopt;
  return tag;
}

namespace {

// Likely subtags are looked up for every tag a matcher sees: hashed once.
std::string_view likelyOf(std::string_view key) {
  // The map is never freed, so it stays usable while the process shuts down, and its views point
  // into the generated table. A static's initializer runs once, even with several threads arriving
  // together.
  static const auto* const kByKey = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>;
    m->reserve(size_t(cldr::kLikelyCount));
    for (const cldr::Pair& p : cldr::kLikely) m->emplace(p.key, p.value);
    return m;
  }();
  auto it = kByKey->find(key);
  return it == kByKey->end() ? std::string_view() : it->second;
}

}  // namespace

std::pair<Tag, bool> maximize(const Tag& tag) {
  // The unknown script and region say nothing: they are inferred like
  // missing ones.
  const std::string& l = tag.language;
  const std::string s = tag.script == "Zzzz" ? std::string() : tag.script;
  const std::string r = tag.region == "ZZ" ? std::string() : tag.region;
  // Keys run from most to least specific, and the first hit wins. "zh-Hant-TW" tries "zh-Hant-TW",
  // "zh-TW", "zh-Hant" and "zh".
  std::string keys[4];
  int count = 0;
  if (!s.empty() && !r.empty()) keys[count++] = l + "-" + s + "-" + r;
  if (!r.empty()) keys[count++] = l + "-" + r;
  if (!s.empty()) keys[count++] = l + "-" + s;
  keys[count++] = l;
  std::string_view v;
  for (int k = 0; k < count && v.empty(); k++) v = likelyOf(keys[k]);
  // A language absent from the table may still have a script that suggests a region; the tag's own
  // language is kept below.
  if (v.empty() && l != "und" && !s.empty()) v = likelyOf("und-" + s);
  // The value is always language-Script-REGION.
  const size_t a = v.find('-'), b = v.find('-', a + 1);
  if (a == std::string_view::npos || b == std::string_view::npos) return {tag, false};
  Tag out = tag;
  // Written subtags win over likely ones: "en-GB" completed from "en-Latn-US" gives "en-Latn-GB".
  if (out.language == "und") out.language = std::string(v.substr(0, a));
  out.script = s.empty() ? std::string(v.substr(a + 1, b - a - 1)) : s;
  out.region = r.empty() ? std::string(v.substr(b + 1)) : r;
  return {out, true};
}

// The confidence tells the source: Exact for a written language, High for an inferred one, None
// with "und" when nothing was found. scriptOf and regionOf follow the same scheme.
Subtag baseOf(const Tag& tag) {
  if (tag.language != "und") return {tag.language, Confidence::Exact};
  auto [full, found] = maximize(tag);
  if (!found || full.language == "und") return {"und", Confidence::None};
  return {full.language, Confidence::High};
}

Subtag scriptOf(const Tag& tag) {
  if (!tag.script.empty()) return {tag.script, Confidence::Exact};
  auto [full, found] = maximize(tag);
  if (!found || full.script.empty()) return {"Zzzz", Confidence::None};
  return {full.script, Confidence::High};
}

Subtag regionOf(const Tag& tag) {
  if (!tag.region.empty()) return {tag.region, Confidence::Exact};
  auto [full, found] = maximize(tag);
  if (!found || full.region.empty()) return {"ZZ", Confidence::None};
  return {full.region, Confidence::High};
}

namespace {

// The language-matching rules, split into fields once. A level holds the
// rules of one, two or three fields (language; language and script; all
// three); literal rules are also indexed by their text.
struct Field {
  enum Kind { Any, Literal, InSet, NotInSet } kind = Any;
  std::string text;
  // Index into Rules::sets, or -1 for a name missing from the table; such a field matches nothing,
  // negated or not.
  int set = -1;
};

struct Rule {
  std::vector<Field> desired, supported;
  int distance = 0;
  bool oneway = false;
  bool literal = true;
};

// Positions in `literal` and `patterns` point into the level's list, which keeps table order, so a
// smaller position means an earlier rule. Sets stand in the order of cldr::kRegionSets, which
// Field::set counts on.
struct Rules {
  std::vector<std::unordered_set<std::string>> sets;
  std::vector<Rule> levels[3];
  std::unordered_map<std::string, size_t> literal[3];  // "desired|supported" to first rule
  std::vector<size_t> patterns[3];                     // the other rules, in order
};

std::vector<Field> fieldsOf(std::string_view text, bool& literal) {
  std::vector<Field> out;
  for (std::string_view part : split(text, '-')) {
    Field f;
    if (part == "*") {
      f.kind = Field::Any;
      literal = false;
    } else if (part[0] == '$') {
      const bool negated = part.size() > 1 && part[1] == '!';
      std::string name(1, '$');
      name += part.substr(negated ? 2 : 1);
      for (int k = 0; k < cldr::kRegionSetCount; k++) {
        if (name == cldr::kRegionSets[k].key) f.set = k;
      }
      f.kind = negated ? Field::NotInSet : Field::InSet;
      literal = false;
    } else {
      f.kind = Field::Literal;
      f.text = std::string(part);
    }
    out.push_back(std::move(f));
  }
  return out;
}

const Rules& rules() {
  static const Rules* const kRules = [] {
    auto* r = new Rules;
    for (int k = 0; k < cldr::kRegionSetCount; k++) {
      std::unordered_set<std::string> members;
      for (std::string_view m : split(cldr::kRegionSets[k].value, ' ')) members.emplace(m);
      r->sets.push_back(std::move(members));
    }
    for (const cldr::MatchRule& m : cldr::kMatchRules) {
      Rule rule;
      rule.desired = fieldsOf(m.desired, rule.literal);
      rule.supported = fieldsOf(m.supported, rule.literal);
      rule.distance = m.distance;
      rule.oneway = m.oneway;
      const size_t level = rule.desired.size() - 1;
      if (level > 2 || rule.supported.size() != rule.desired.size()) continue;
      auto& list = r->levels[level];
      if (rule.literal) {
        // try_emplace keeps the first rule for a text, as the earliest rule decides. list.size()
        // is the position the push_back below will give this one, and a two-way rule is also filed
        // with its sides swapped.
        r->literal[level].try_emplace(std::string(m.desired) + "|" + m.supported, list.size());
        if (!rule.oneway) r->literal[level].try_emplace(std::string(m.supported) + "|" + m.desired, list.size());
      } else {
        r->patterns[level].push_back(list.size());
      }
      list.push_back(std::move(rule));
    }
    return r;
  }();
  return *kRules;
}

bool fieldsMatch(const Rules& r, const std::vector<Field>& fields, const std::string* values[3]) {
  for (size_t k = 0; k < fields.size(); k++) {
    const Field& f = fields[k];
    switch (f.kind) {
      case Field::Any:
        break;
      case Field::Literal:
        if (*values[k] != f.text) return false;
        break;
      case Field::InSet:
      case Field::NotInSet:
        if (f.set < 0 || (r.sets[size_t(f.set)].count(*values[k]) > 0) != (f.kind == Field::InSet)) return false;
        break;
    }
  }
  return true;
}

int levelDistance(size_t level, const Tag& d, const Tag& s) {
  const Rules& r = rules();
  const std::string* dv[3] = {&d.language, &d.script, &d.region};
  const std::string* sv[3] = {&s.language, &s.script, &s.region};
  const auto& list = r.levels[level];
  // Finds the earliest rule that fits: the literal index gives a candidate, and patterns need
  // testing just as long as they stand before it. With a literal at 7 and patterns at 3 and 9,
  // rule 3 is tested and, if it fails, 9 ends the loop. list.size() stands for no rule.
  size_t best = list.size();
  // One buffer per thread spares an allocation per look-up.
  thread_local std::string key;
  key.clear();
  for (size_t k = 0; k <= level; k++) (k ? key.append("-") : key).append(*dv[k]);
  key += '|';
  for (size_t k = 0; k <= level; k++) (k ? key.append("-") : key).append(*sv[k]);
  if (auto it = r.literal[level].find(key); it != r.literal[level].end()) best = it->second;
  for (size_t i : r.patterns[level]) {
    if (i >= best) break;
    const Rule& rule = list[i];
    // Most rules name their language: a cheap test before the full one.
    const Field& lang = rule.desired[0];
    // Both sides' languages are compared, since a two-way rule may match with the tags swapped.
    if (lang.kind == Field::Literal && lang.text != d.language && lang.text != s.language) continue;
    if ((fieldsMatch(r, rule.desired, dv) && fieldsMatch(r, rule.supported, sv)) ||
        (!rule.oneway && fieldsMatch(r, rule.desired, sv) && fieldsMatch(r, rule.supported, dv))) {
      best = i;
      break;
    }
  }
  // Without a rule the level costs 80, which alone already means Confidence::None.
  return best < list.size() ? list[best].distance : 80;
}

}  // namespace

int distance(const Tag& desired, const Tag& supported, int limit) {
  int d = 0;
  if (desired.language != supported.language) d += levelDistance(0, desired, supported);
  // Once the sum reaches the limit the tag can't win, so the later levels are skipped; the result
  // is then a lower bound, not the full distance.
  if (d < limit && desired.script != supported.script) d += levelDistance(1, desired, supported);
  if (d < limit && desired.region != supported.region) d += levelDistance(2, desired, supported);
  return d;
}

Confidence confidenceOf(int distance) {
  if (distance == 0) return Confidence::Exact;
  if (distance < 10) return Confidence::High;
  if (distance < 50) return Confidence::Low;
  return Confidence::None;
}

namespace {

// The form a matcher compares: the maximised tag, except for a
// pseudo-locale, which matches only itself. Its language and script are
// marked so that no rule relates them to the real ones, and a pseudo variant
// stands for its region: en-PSACCENT is en-XA.
Tag matchForm(const Tag& tag) {
  static constexpr std::pair<std::string_view, std::string_view> kPseudo[] = {
      {"psaccent", "XA"}, {"psbidi", "XB"}, {"pscrack", "XC"}};
  std::string region = tag.region;
  bool pseudo = false;
  for (const auto& [variant, pseudoRegion] : kPseudo) {
    pseudo = pseudo || region == pseudoRegion;
    if (std::find(tag.variants.begin(), tag.variants.end(), variant) != tag.variants.end()) {
      pseudo = true;
      // A written region wins over the variant's: "en-GB-psaccent" counts as pseudo but keeps GB.
      if (region.empty()) region = std::string(pseudoRegion);
    }
  }
  // Real tags are completed, so "zh-TW" and "zh-Hant-TW" meet in the same form.
  if (!pseudo) return maximize(tag).first;
  Tag out;
  // An apostrophe can't pass parseSubtags, so a marked language equals no real one.
  out.language = "'" + tag.language;
  out.script = "'" + tag.script;
  out.region = std::move(region);
  return out;
}

}  // namespace

Matcher::Matcher(const std::vector<Tag>& supported) {
  supported_.reserve(supported.size());
  // Order is kept, so a position here is the position in the caller's list that Match returns.
  for (const Tag& t : supported) supported_.push_back(matchForm(t));
}

std::pair<size_t, Confidence> Matcher::Match(const std::vector<Tag>& desired) const {
  size_t overall = 0;
  int overallDistance = INT_MAX;
  for (const Tag& want : desired) {
    const Tag full = matchForm(want);
    size_t best = 0;
    int bestDistance = INT_MAX;
    for (size_t i = 0; i < supported_.size() && bestDistance > 0; i++) {
      int d = distance(full, supported_[i], bestDistance);
      // Strictly less: of equally close tags the earlier supported one stays. The loop stops at
      // distance 0, which can't be beaten.
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    // Wanted tags are tried in list order: the first with a match under 10 ends the search, even
    // if a later one would match exactly. Without such a match, the smallest distance wins.
    if (bestDistance < 10) return {best, confidenceOf(bestDistance)};
    if (bestDistance < overallDistance) {
      overallDistance = bestDistance;
      overall = best;
    }
  }
  // Reached with an empty list on either side. Index 0 is then a mere filler, so the confidence
  // has to be read first.
  if (overallDistance == INT_MAX) return {0, Confidence::None};
  return {overall, confidenceOf(overallDistance)};
}

}  // namespace zemi::i18n
