/*
 * Pins down how locale names are read, how fallback and matching choose among them, and how the
 * tag functions underneath infer missing parts. Most tests are tables of input and expected text,
 * so a failure names its row. The Normalize memo and the list of declared languages are shared by
 * the whole process, which matters when adding tests: the Languages test compares the complete
 * list, so a declaration made earlier in the same run would change its result.
 */
#include "zemi/i18n/locale.h"

#include <gtest/gtest.h>

#include <thread>

namespace zemi::i18n {
namespace {

// Replacing an old code fills in only what the name leaves open: "sh" becomes "sr-Latn", but
// "sh-Cyrl" keeps its script and becomes "sr-Cyrl". "und-US" is kept because it has a region,
// unlike a bare "und".
TEST(Normalize, TagsFromEverySource) {
  const std::pair<const char*, const char*> cases[] = {
      {" en_US.UTF-8 ", "en-US"},
      {"en-us", "en-US"},
      {"EN-latn-gb", "en-Latn-GB"},
      {"sr_RS@latin", "sr-Latn-RS"},
      {"sr_RS.UTF-8@latin", "sr-Latn-RS"},  // the modifier is split off first
      {"de_DE@euro", "de-DE"},               // a modifier outside the table
      {"sr@latin", "sr-Latn-RS"},            // the region is inferred
      {"uz_UZ@cyrillic", "uz-Cyrl-UZ"},
      {"en-US-u-hc-h23", "en-US-u-hc-h23"},  // extensions are kept
      {"de-DE-x-private", "de-DE-x-private"},
      {"zh-Hans", "zh-Hans"},  // the default script is not suppressed
      {"iw", "he"},
      {"iw-IL", "he-IL"},
      {"in", "id"},
      {"sh", "sr-Latn"},
      {"sh-Cyrl", "sr-Cyrl"},
      {"mo", "ro"},
      {"fre", "fr"},       // bibliographic
      {"tib", "bo"},
      {"deu", "deu"},      // overlong codes stay
      {"cmn", "cmn"},      // macrolanguages are not mapped
      {"de-DD", "de-DE"},  // deprecated region
      {"en-UK", "en-GB"},
      {"el-polytoni", "el-polyton"},
      {"i-klingon", "tlh"},  // grandfathered
      {"zh-min-nan", "nan"},
      {"art-lojban", "jbo"},
      {"en-GB-oed", "en-GB-oxendict"},
      {"i-default", "en-x-i-default"},
      {"zh-yue", "yue"},  // extended language form
      {"zh-cmn-Hans", "zh-Hans"},
      {"es-419", "es-419"},
      {"ca-ES-valencia", "ca-ES-valencia"},
      {"und-US", "und-US"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Normalize(in), want) << in;
}

TEST(Normalize, NamesOfNoLocale) {
  // Among the malformed ones, "en-US-u" has a singleton with nothing after it, "en-u-ca-u-nu"
  // repeats a singleton, "de-1996-1996" repeats a variant, and "en-abcdefghi" has a subtag of nine
  // characters where eight is the limit. "@latin" has no language left once the modifier is split
  // off.
  for (const char* in : {"", "   ", "C", "POSIX", "C.UTF-8", "und", "UND", "english", "readme", "e", "en--US",
                         "en-", "-en", "en-US-u", "en-a-b", "en-u-ca-u-nu", "de-1996-1996", "en US", "x-private",
                         "12", "en-abcdefghi", "@latin"}) {
    EXPECT_EQ(Normalize(in), "") << '"' << in << '"';
  }
}

TEST(Normalize, KeepsWorkingPastTheCache) {
  // Only the first 256 distinct inputs are remembered; later ones are
  // computed every time and must still come out right, from any thread.
  std::vector<std::thread> threads;
  // Eight threads with 40 names each make 320 distinct inputs, as t * 40 + i never repeats. At
  // least 64 of them therefore fall outside the 256 remembered ones, however the threads
  // interleave.
  for (int t = 0; t < 8; t++) {
    // t is captured by value, since the loop goes on changing its own copy while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 40; i++) {
        std::string id = std::to_string(t * 40 + i);
        EXPECT_EQ(Normalize("de_at-x-" + id), "de-AT-x-" + id);
      }
    });
  }
  // Destroying a thread that is still joinable ends the program, so each one is joined before the
  // vector goes away.
  for (auto& t : threads) t.join();
  // The second round asks for the same names again, so a repeated lookup must agree with the
  // first, remembered or not.
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(Normalize("fr_CA"), "fr-CA");
    EXPECT_EQ(Normalize("pt_br.ISO8859-1"), "pt-BR");
    EXPECT_EQ(Normalize("C"), "");
  }
}

// "hi-Latn" shows that the parent table is asked before the script rule, which would otherwise end
// at the root. "zh-Hant" and "zh-Hans" show that rule's two outcomes: root for a foreign script,
// the bare language for its own.
TEST(Parent, CldrParents) {
  const std::pair<const char*, const char*> cases[] = {
      {"en-AU", "en-001"}, {"en-001", "en"},      {"en", ""},         {"zh-Hant", ""},
      {"zh-Hans", "zh"},   {"zh-TW", "zh"},       {"uz-Cyrl", ""},    {"az-Latn", "az"},
      {"en-AT", "en-150"}, {"es-MX", "es-419"},   {"nb", "no"},       {"hi-Latn", "en-IN"},
      {"pt-AO", "pt-PT"},  {"ca-ES-valencia", "ca-ES"}, {"de-CH-u-nu-latn", "de"}, {"", ""},
      {"not a tag", ""},   {"sr_RS@latin", "sr-Latn"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Parent(in), want) << in;
}

TEST(Chain, AlongTheParents) {
  using V = std::vector<std::string>;
  // Table entries lead through "en-150" and "en-001"; "en" has no dash left to cut, so its parent
  // is "" and the walk ends.
  EXPECT_EQ(chain("en-AT"), (V{"en-AT", "en-150", "en-001", "en"}));
  // Stops at "zh-Hant" and does not reach "zh", so a reader of Traditional Chinese is not given
  // data in the Simplified script.
  EXPECT_EQ(chain("zh-Hant-MO"), (V{"zh-Hant-MO", "zh-Hant-HK", "zh-Hant"}));
  EXPECT_EQ(chain("en-US-u-ca-gregory"), (V{"en-US", "en"}));
  EXPECT_EQ(chain(""), V{});
  EXPECT_EQ(chain("C"), V{});
  EXPECT_LE(chain("en-a-b-c-d-e-f-g-h-i-j-k").size(), 8u);
}

TEST(PlainTag, CutsBeforeTheFirstSingleton) {
  EXPECT_EQ(plainTag("en-US-u-ca-gregory"), "en-US");
  // The "x" of private use counts as a singleton like any other, and the cut is made at the first
  // one, so the later "i" plays no part.
  EXPECT_EQ(plainTag("en-x-i-default"), "en");
  EXPECT_EQ(plainTag("de-CH-1996-t-en"), "de-CH-1996");
  // A singleton at the very end has no dash after it and takes the end-of-text branch.
  EXPECT_EQ(plainTag("de-u"), "de");
  EXPECT_EQ(plainTag("en"), "en");
}

// A bare language is judged by its inferred script, an explicit script overrides that: "az" is 0
// and "az-Arab" 1, "ar" is 1 and "ar-Latn" 0. A name of no locale gives 0.
TEST(Direction, ByScript) {
  for (const char* rtl : {"ar", "fa", "he", "az-Arab", "ks", "ur_PK", "iw", "dv", "en-Hebr"}) {
    EXPECT_EQ(Direction(rtl), 1) << rtl;
  }
  for (const char* ltr : {"en", "az", "", "not a tag", "ar-Latn", "zh-Hant", "C"}) {
    EXPECT_EQ(Direction(ltr), 0) << ltr;
  }
}

TEST(Matcher, Confidences) {
  struct Case {
    const char* desired;
    const char* supported;
    Confidence want;
  };
  // Missing parts are filled in before comparing. "en" stands for en-Latn-US, so "en-US" is Exact
  // and "en-GB" only High. "zh-TW" and "zh-Hant" both become zh-Hant-TW, whereas "zh" alone is in
  // Hans and gives None.
  const Case cases[] = {
      {"en", "en", Confidence::Exact},        {"en-US", "en", Confidence::Exact},
      {"en-GB", "en", Confidence::High},      {"sr-Latn", "sr", Confidence::High},
      {"es-MX", "es-419", Confidence::High},  {"zh-TW", "zh-Hant", Confidence::Exact},
      {"zh-TW", "zh", Confidence::None},      {"fr", "en", Confidence::None},
      {"nn", "nb", Confidence::Low},          {"da", "nb", Confidence::Low},
      {"pt-BR", "pt-PT", Confidence::High},   {"ar-EG", "ar-MA", Confidence::High},
  };
  for (const Case& c : cases) {
    // Both tags are dereferenced unchecked, so each table entry must be one that parseTag accepts.
    auto [index, confidence] = Matcher({*parseTag(c.supported)}).Match({*parseTag(c.desired)});
    // The index is 0 even in the None rows, so it says nothing about success; callers must look at
    // the confidence, as Match does.
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(confidence, c.want) << c.desired << " against " << c.supported;
  }
}

TEST(Match, BestSupportedEntry) {
  using V = std::vector<std::string>;
  // "zh" shares the language but not the script, so it loses to "zh-Hant" despite coming earlier.
  EXPECT_EQ(Match({"zh-TW"}, {"en", "zh", "zh-Hant"}), "zh-Hant");
  EXPECT_EQ(Match({"en-GB"}, {"fr", "en_GB", "en"}), "en_GB");  // the given text comes back
  EXPECT_EQ(Match({"en-GB"}, {"fr", "en"}), "en");
  EXPECT_EQ(Match({"fr"}, {"en", "de"}), "");
  EXPECT_EQ(Match({"nn"}, {"nb", "en"}), "");  // low confidence only
  // The first desired tag with a close match decides.
  EXPECT_EQ(Match({"ja", "de-AT", "en"}, {"en", "de"}), "de");
  // "fr" is supported exactly but desired second, so pt-BR decides. Of the two Portuguese entries
  // the plain "pt" wins, since its inferred region is Brazil.
  EXPECT_EQ(Match({"pt-BR", "fr"}, {"fr", "pt-PT", "pt"}), "pt");
  // Entries that name no locale are skipped on both sides.
  EXPECT_EQ(Match({"C", "", "de"}, {"POSIX", "not a tag", "de-DE"}), "de-DE");
  EXPECT_EQ(Match({"de"}, {"C"}), "");
  EXPECT_EQ(Match({"C"}, {"de"}), "");
  EXPECT_EQ(Match(V{}, V{"en"}), "");
  // Latin America lies in the Americas: Mexican Spanish is nearer to it
  // than to Spain's, and Spanish of elsewhere nearer to Spain's.
  EXPECT_EQ(Match({"es-MX"}, {"en", "en-GB", "es", "es-419"}), "es-419");
  EXPECT_EQ(Match({"es-419"}, {"es", "es-MX"}), "es-MX");
  EXPECT_EQ(Match({"es-SG"}, {"es-419", "es"}), "es");
}

TEST(Match, APseudoLocaleMatchesOnlyItself) {
  // Were this to match, English readers could be shown accented test text whenever a catalog has
  // no plain English.
  EXPECT_EQ(Match({"en"}, {"en-XA", "fr"}), "");
  EXPECT_EQ(Match({"en-XA"}, {"en", "en-XA"}), "en-XA");
  EXPECT_EQ(Match({"en-XA"}, {"en", "ar-XB"}), "");
  EXPECT_EQ(Match({"ar"}, {"ar-XB"}), "");
  EXPECT_EQ(Match({"en-PSACCENT"}, {"en", "en-XA"}), "en-XA");  // the same pseudo-locale, by its variant
  for (const char* pseudo : {"en-PSACCENT", "ar-PSBIDI", "en-XC", "fr-XA"}) {
    // Each is checked both ways: plain English must not reach it, yet it must still match itself
    // exactly, or nobody could select it.
    const Matcher matcher({*parseTag(pseudo)});
    EXPECT_EQ(matcher.Match({*parseTag("en")}).second, Confidence::None) << "en against " << pseudo;
    EXPECT_EQ(matcher.Match({*parseTag(pseudo)}).second, Confidence::Exact) << pseudo;
  }
}

TEST(TagParts, InferredAndGiven) {
  Tag de = *parseTag("de");
  EXPECT_EQ(scriptOf(de).code, "Latn");
  // High marks an inferred part and Exact a given one, as the base of the same tag shows below.
  EXPECT_EQ(scriptOf(de).confidence, Confidence::High);
  EXPECT_EQ(regionOf(de).code, "DE");
  EXPECT_EQ(baseOf(de).confidence, Confidence::Exact);
  Tag und = *parseTag("und");
  EXPECT_EQ(baseOf(und).code, "en");
  EXPECT_EQ(regionOf(und).code, "US");
  // For a language without data the codes are the placeholders "Zzzz" and "ZZ" with confidence
  // None. Hence code using these parts checks the confidence before it trusts the code.
  Tag unknown = *parseTag("qaa");
  EXPECT_EQ(scriptOf(unknown).code, "Zzzz");
  EXPECT_EQ(scriptOf(unknown).confidence, Confidence::None);
  EXPECT_EQ(regionOf(unknown).code, "ZZ");
  // The unknown script and region say nothing: they are inferred like missing ones.
  EXPECT_EQ(maximize(*parseTag("und-Zzzz")).first.String(), "en-Latn-US");
  EXPECT_EQ(maximize(*parseTag("und-Zzzz-ZZ")).first.String(), "en-Latn-US");
  EXPECT_EQ(maximize(*parseTag("zh-Zzzz-TW")).first.String(), "zh-Hant-TW");
  EXPECT_EQ(maximize(*parseTag("ja-ZZ")).first.String(), "ja-Jpan-JP");
  // The extension ends where the next singleton begins, here "x".
  EXPECT_EQ(parseTag("en-US-u-nu-latn-x-foo")->UnicodeExtension(), "u-nu-latn");
  EXPECT_EQ(parseTag("en-t-de-u-hc-h12")->UnicodeExtension(), "u-hc-h12");
  // After "x" everything is private use, so this "u" starts no extension.
  EXPECT_EQ(parseTag("en-x-u-foo")->UnicodeExtension(), "");
  EXPECT_EQ(composeTag("zh", "Hant", "TW")->String(), "zh-Hant-TW");
  // composeTag canonicalizes as well, turning "iw" into "he", and an empty script is simply left
  // out.
  EXPECT_EQ(composeTag("iw", "", "IL")->String(), "he-IL");
  EXPECT_FALSE(composeTag("english", "Latn", ""));
  EXPECT_FALSE(composeTag("en", "Latin", ""));
}

// "en" within its own list and "fr" as a later source add nothing, and the empty name is skipped,
// so four entries remain in order of first appearance.
TEST(Languages, DeclaredOnceInOrder) {
  declare("en", {"zh-Hans", "", "en", "fr"});
  declare("fr", {"de"});
  EXPECT_EQ(Languages(), (std::vector<std::string>{"en", "zh-Hans", "fr", "de"}));
}

}  // namespace
}  // namespace zemi::i18n
