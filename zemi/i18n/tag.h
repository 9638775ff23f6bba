#pragma once
// BCP 47 language tags as the localisation layer needs them: well-formed
// RFC 5646 syntax (with the grandfathered tags), the canonical form with
// deprecated, legacy and bibliographic codes replaced, likely subtags, and the
// distance-based matcher over CLDR's language-matching data. Scripts are never
// suppressed and macrolanguages never mapped, so "zh-Hans" stays "zh-Hans".
//
// Any thread: everything here is a pure function of its arguments and
// constant tables.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zemi::i18n {

// How sure a subtag or a match is. Given subtags are exact; inferred ones
// high; none when nothing can be inferred.
enum class Confidence { None, Low, High, Exact };

struct Tag {
  std::string language;               // lower case; "und" when undetermined
  std::string script;                 // title case, or empty
  std::string region;                 // upper case, or empty
  std::vector<std::string> variants;  // lower case
  std::string extensions;             // "u-ca-gregory-x-foo", lower case, or empty

  // The canonical text: subtags joined by "-".
  std::string String() const;
  // The "u" extension with its subtags ("u-hc-h23"), or empty.
  std::string UnicodeExtension() const;
  bool operator==(const Tag&) const = default;
};

struct Subtag {
  std::string code;
  Confidence confidence = Confidence::None;
};

// Parses a tag whose subtags are separated by "-" (any case) and
// canonicalises it. No trimming, no POSIX forms: see parse in locale.h.
std::optional<Tag> parseTag(std::string_view text);
// A tag of the given parts, canonicalised like a parsed one; empty script or
// region leave them out.
std::optional<Tag> composeTag(std::string_view language, std::string_view script,
                              std::string_view region);

// The tag with its missing language, script and region filled from the
// likely subtags; the second member is false when nothing was found.
std::pair<Tag, bool> maximize(const Tag& tag);
Subtag baseOf(const Tag& tag);
Subtag scriptOf(const Tag& tag);  // "Zzzz" with confidence none when unknown
Subtag regionOf(const Tag& tag);  // "ZZ" with confidence none when unknown

// Distance of two maximised tags over the language-matching rules: 0 for the
// same language, script and region; 1 to 9 a close variant; 10 to 49 a
// fallback a reader may accept; 50 or more no match. Once the distance
// reaches `limit` the finer levels are skipped: it can only grow.
int distance(const Tag& desired, const Tag& supported, int limit = 1 << 20);
Confidence confidenceOf(int distance);

// A matcher over a fixed list of supported tags. A pseudo-locale (region
// XA, XB or XC, or variant psaccent, psbidi or pscrack) matches only itself.
class Matcher {
 public:
  explicit Matcher(const std::vector<Tag>& supported);
  // The index of the best supported tag for the desired ones, in order of
  // preference, with its confidence; index 0 and none when nothing is close.
  // The first desired tag with a high or exact match decides (least
  // distance, earlier supported on ties); otherwise the least-distance pair.
  std::pair<size_t, Confidence> Match(const std::vector<Tag>& desired) const;

 private:
  std::vector<Tag> supported_;  // in the form they are compared in
};

}  // namespace zemi::i18n
