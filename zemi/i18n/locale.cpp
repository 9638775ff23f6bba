/*
 * Turns locale names in several spellings into tags and answers matching, direction and fallback
 * questions about them. Match and Direction work on the result of parse; Parent and chain go
 * through Normalize, cut the tag with plainTag and then climb with parentOfPlain. Two pieces of
 * state last for the whole process: the memo behind Normalize, and the list that declare fills and
 * Languages reads.
 */
#include "zemi/i18n/locale.h"

#include "zemi/i18n/cldr_data.h"
#include "zemi/i18n/memo.h"
#include "zemi/i18n/text.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace zemi::i18n {
namespace {

// POSIX locale modifiers that name a script.
const char* modifierScript(std::string_view modifier) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 5> kModifiers{{
      {"latin", "Latn"},
      {"cyrillic", "Cyrl"},
      {"arabic", "Arab"},
      {"devanagari", "Deva"},
      {"hebrew", "Hebr"},
  }};
  // The table is in lower case, so "@Latin" finds its entry too.
  std::string key = asciiLower(modifier);
  for (const auto& [name, script] : kModifiers) {
    if (key == name) return script;
  }
  // Null makes parse keep the tag it already has: "de_DE@euro" is still "de-DE".
  return nullptr;
}

// Scripts written right to left.
bool rightToLeft(std::string_view script) {
  // Must stay sorted for the binary search. The array size must equal the number of entries as
  // well: a larger one would add empty strings at the end and break the order.
  static constexpr std::array<std::string_view, 36> kScripts{
      "Adlm", "Arab", "Aran", "Armi", "Avst", "Chrs", "Cprt", "Elym", "Hatr", "Hebr", "Hung", "Khar",
      "Lydi", "Mand", "Mani", "Mend", "Merc", "Mero", "Narb", "Nbat", "Nkoo", "Orkh", "Ougr", "Palm",
      "Phli", "Phlp", "Phnx", "Prti", "Rohg", "Samr", "Sarb", "Sogd", "Sogo", "Syrc", "Thaa", "Yezi"};
  return std::binary_search(kScripts.begin(), kScripts.end(), script);
}

// The first 256 distinct inputs of Normalize and their results.
textMemo<std::string>& normalizeMemo() {
  static textMemo<std::string> memo;
  return memo;
}

// declared() does not lock by itself; callers hold this mutex before calling it and for as long as
// they use the reference.
std::mutex declaredMu;
std::vector<std::string>& declared() {
  static std::vector<std::string> list;  // guarded by declaredMu
  return list;
}

}  // namespace

std::optional<Tag> parse(std::string_view name) {
  std::string_view rest = trimSpace(name);
  std::string_view modifier;
  // The modifier comes off before the code set. In "sr_RS.UTF-8@latin" it follows the dot, so
  // cutting at the dot first would lose it.
  if (size_t at = rest.find('@'); at != std::string_view::npos) {
    modifier = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  if (size_t dot = rest.find('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
  if (rest.empty() || rest == "C" || rest == "POSIX") return std::nullopt;
  std::string text(rest);
  std::replace(text.begin(), text.end(), '_', '-');
  auto tag = parseTag(text);
  // Only a bare "und" is refused; "und-US" still says something and passes.
  if (!tag || tag->String() == "und") return std::nullopt;
  if (const char* script = modifierScript(modifier)) {
    Subtag base = baseOf(*tag);
    if (base.confidence != Confidence::None) {
      Subtag region = regionOf(*tag);
      // An unknown region is passed as "" so that its placeholder code does not enter the tag. An
      // inferred one is kept: "sr@latin" becomes "sr-Latn-RS". If no tag can be composed, the one
      // without the modifier is returned.
      if (auto composed = composeTag(base.code, script,
                                     region.confidence == Confidence::None ? "" : region.code)) {
        return composed;
      }
    }
  }
  return tag;
}

std::string Normalize(std::string_view name) {
  return normalizeMemo().Get(name, [](std::string_view input) {
    auto tag = parse(input);
    return tag ? tag->String() : std::string();
  });
}

std::string Match(const std::vector<std::string>& desired, const std::vector<std::string>& supported) {
  std::vector<Tag> have;
  // Runs parallel to have, so the matcher's index leads back to the caller's own spelling. The
  // pointers refer into supported, which stays unchanged during the call.
  std::vector<const std::string*> given;
  for (const std::string& s : supported) {
    if (auto tag = parse(s)) {
      have.push_back(std::move(*tag));
      given.push_back(&s);
    }
  }
  if (have.empty()) return "";
  std::vector<Tag> want;
  for (const std::string& d : desired) {
    if (auto tag = parse(d)) want.push_back(std::move(*tag));
  }
  if (want.empty()) return "";
  auto [index, confidence] = Matcher(have).Match(want);
  // Low is refused too: "nn" against "nb" gives "".
  if (confidence != Confidence::High && confidence != Confidence::Exact) return "";
  return *given[index];
}

unsigned char Direction(std::string_view name) {
  auto tag = parse(name);
  if (!tag) return 0;
  // The script is inferred when the name has none, so "ar" gives 1, while the explicit script in
  // "ar-Latn" gives 0.
  return rightToLeft(scriptOf(*tag).code) ? 1 : 0;
}

std::string plainTag(std::string_view canonical) {
  for (size_t i = 0; i + 2 <= canonical.size(); i++) {
    if (canonical[i] != '-' || canonical[i + 1] == '-') continue;
    // The end is tested first, so index i + 2 is read only when it exists. In "en-US-u-ca-gregory"
    // the dash at 5 is followed by "u" and another dash, which leaves "en-US".
    if (i + 2 == canonical.size() || canonical[i + 2] == '-') return std::string(canonical.substr(0, i));
  }
  return std::string(canonical);
}

namespace {

// The parent of a plain canonical tag.
std::string parentOfPlain(const std::string& tag) {
  const cldr::Pair* end = cldr::kParents + cldr::kParentCount;
  // Needs kParents sorted by key. The table is asked before any subtag is cut, so its entries win:
  // "en-AU" goes to "en-001", not "en".
  const cldr::Pair* it = std::lower_bound(cldr::kParents, end, tag, [](const cldr::Pair& p, const std::string& k) {
    return p.key < k;
  });
  if (it != end && tag == it->key) return std::string(it->value);
  size_t dash = tag.find('-');
  if (dash == std::string::npos) return "";
  std::string_view rest = std::string_view(tag).substr(dash + 1);
  // True only when the script is all that follows the language. Letters are required because a
  // variant such as "1996" also has four characters.
  const bool script = rest.size() == 4 && std::all_of(rest.begin(), rest.end(), [](char c) {
                        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                      });
  if (script) {
    // A script other than the language's own starts a tree of its own.
    if (auto language = parseTag(tag.substr(0, dash))) {
      Subtag inferred = scriptOf(*language);
      // "zh-Hans" passes on to "zh" because Hans is the script inferred for zh; a differing script
      // ends at the root.
      if (inferred.confidence != Confidence::None && inferred.code != rest) return "";
    }
  }
  return tag.substr(0, tag.rfind('-'));
}

}  // namespace

std::string Parent(std::string_view name) {
  std::string tag = plainTag(Normalize(name));
  if (tag.empty()) return "";
  return parentOfPlain(tag);
}

std::vector<std::string> chain(std::string_view name) {
  std::vector<std::string> out;
  // Only the starting name needs normalizing. The limit of 8 also ends the walk should the parent
  // table ever contain a loop.
  for (std::string tag = plainTag(Normalize(name)); !tag.empty() && out.size() < 8; tag = parentOfPlain(tag)) {
    out.push_back(tag);
  }
  return out;
}

void declare(std::string_view source, const std::vector<std::string>& languages) {
  std::lock_guard lock(declaredMu);
  auto add = [](std::string_view tag) {
    auto& list = declared();
    // The first declaration keeps its place; repeats and empty names are dropped.
    if (!tag.empty() && std::find(list.begin(), list.end(), tag) == list.end()) list.emplace_back(tag);
  };
  add(source);
  for (const std::string& l : languages) add(l);
}

std::vector<std::string> Languages() {
  std::lock_guard lock(declaredMu);
  // The copy is made while the lock is held, so a later declare cannot change what the caller got.
  return declared();
}

}  // namespace zemi::i18n
