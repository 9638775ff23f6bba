/*
 * Alters message texts for two test locales. pseudoFor picks the method through kindOf; a caller
 * then sends literal pieces through text and argument values through placeholder, and passes the
 * joined result to wrap. That order matters for accents, whose wrap sizes its padding from the
 * characters text has counted so far. bidi encloses each run of non-space characters in direction
 * marks and keeps nothing between calls.
 */
#include "zemi/i18n/pseudo.h"

#include "base/utf/utf.h"
#include "zemi/i18n/locale.h"
#include "zemi/i18n/memo.h"

#include <array>

namespace zemi::i18n {
namespace {

// Accented forms of 'a' to 'z', then 'A' to 'Z'.
constexpr std::array<char32_t, 52> kAccented{
    U'å', U'ƀ', U'ç', U'ð', U'é', U'ƒ', U'ĝ', U'ĥ', U'î', U'ĵ', U'ķ', U'ļ', U'ɱ',
    U'ñ', U'ö', U'þ', U'ǫ', U'ŕ', U'š', U'ţ', U'û', U'ṽ', U'ŵ', U'ẋ', U'ý', U'ž',
    U'Å', U'Ɓ', U'Ç', U'Ð', U'É', U'Ƒ', U'Ĝ', U'Ĥ', U'Î', U'Ĵ', U'Ķ', U'Ļ', U'Ṁ',
    U'Ñ', U'Ö', U'Þ', U'Ǫ', U'Ŕ', U'Š', U'Ţ', U'Û', U'Ṽ', U'Ŵ', U'Ẋ', U'Ý', U'Ž'};

constexpr std::array<std::string_view, 20> kPadding{
    "one",    "two",     "three",    "four",     "five",    "six",     "seven",
    "eight",  "nine",    "ten",      "eleven",   "twelve",  "thirteen", "fourteen",
    "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

// Unicode White_Space.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// RLO forces the characters after it into right-to-left order until PDF ends it; RLM is an
// invisible right-to-left character placed outside the pair.
constexpr std::string_view kRlm = "\u200F";
constexpr std::string_view kRlo = "\u202E";
constexpr std::string_view kPdf = "\u202C";

enum class pseudoKind : unsigned char { none, accents, bidi };

// Every message asks this of its locale: remembered for the first inputs.
pseudoKind kindOf(std::string_view locale) {
  static textMemo<pseudoKind> memo;
  return memo.Get(locale, [](std::string_view input) {
    // Spellings such as "en_XA" or "EN-xa" and extensions are evened out first, so two plain
    // comparisons suffice.
    const std::string tag = plainTag(Normalize(input));
    if (tag == "en-XA") return pseudoKind::accents;
    if (tag == "ar-XB") return pseudoKind::bidi;
    return pseudoKind::none;
  });
}

}  // namespace

bool IsPseudo(std::string_view locale) { return kindOf(locale) != pseudoKind::none; }

std::string accents::text(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  for (size_t pos = 0; pos < in.size();) {
    char32_t c = base::utf::DecodeRune(in, pos);
    if (c >= 'a' && c <= 'z') {
      c = kAccented[c - 'a'];
    } else if (c >= 'A' && c <= 'Z') {
      // Capitals start at index 26: 'C' is 26 + 2 = 28, 'Ç'.
      c = kAccented[26 + (c - 'A')];
    }
    base::utf::AppendRune(out, c);
    length++;
  }
  return out;
}

std::string accents::placeholder(std::string_view in) { return std::string(in); }

std::string accents::wrap(std::string_view in) {
  std::string out = "[";
  out += in;
  // 10 characters give 24 / 5 = 4, which " one" fills exactly; 11 give 26 / 5 = 5 and take " one
  // two"; 0 give no padding.
  const long target = (2 * length + 4) / 5;  // 40 % of the length, rounded up
  size_t word = 0;
  for (long padded = 0; padded < target; word = (word + 1) % kPadding.size()) {
    out += ' ';
    out += kPadding[word];
    padded += long(kPadding[word].size()) + 1;
  }
  out += ']';
  return out;
}

std::string bidi::text(std::string_view in) {
  std::string out;
  bool inRun = false;
  for (size_t pos = 0; pos < in.size();) {
    size_t start = pos;
    char32_t c = base::utf::DecodeRune(in, pos);
    const bool space = isWhiteSpace(c);
    if (!space && !inRun) {
      out += kRlm;
      out += kRlo;
    } else if (space && inRun) {
      out += kPdf;
      out += kRlm;
    }
    inRun = !space;
    out += in.substr(start, pos - start);
  }
  // Text that ends within a word still needs its override closed, or it would reach into whatever
  // follows.
  if (inRun) {
    out += kPdf;
    out += kRlm;
  }
  return out;
}

std::string bidi::placeholder(std::string_view in) {
  std::string out(kRlm);
  out += in;
  out += kRlm;
  return out;
}

std::string bidi::wrap(std::string_view in) { return std::string(in); }

std::shared_ptr<pseudoMethod> pseudoFor(std::string_view locale) {
  static bidi shared;
  switch (kindOf(locale)) {
    case pseudoKind::accents:
      return std::make_shared<accents>();
    case pseudoKind::bidi:
      // The object is static, so the deleter does nothing; deleting it would be undefined
      // behaviour.
      return std::shared_ptr<pseudoMethod>(&shared, [](pseudoMethod*) {});
    case pseudoKind::none:
      break;
  }
  return nullptr;
}

}  // namespace zemi::i18n
