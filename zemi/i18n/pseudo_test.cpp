#include "zemi/i18n/pseudo.h"

#include <gtest/gtest.h>

namespace zemi::i18n {
namespace {

// What the message formatter does: literal pieces through text, argument
// values through placeholder, the whole through wrap.
std::string formatWith(pseudoMethod& m, const std::vector<std::pair<bool, std::string>>& pieces) {
  std::string out;
  for (const auto& [literal, piece] : pieces) out += literal ? m.text(piece) : m.placeholder(piece);
  return m.wrap(out);
}

TEST(Pseudo, Accents) {
  accents a;
  EXPECT_EQ(formatWith(a, {{true, "Select All"}}), "[Šéļéçţ Åļļ one]");
  EXPECT_EQ(a.length, 10);
  accents quit;
  EXPECT_EQ(formatWith(quit, {{true, "Quit "}, {false, "Tidebox"}}), "[Ǫûîţ Tidebox one]");
  accents none;
  EXPECT_EQ(formatWith(none, {{false, "Tidebox"}}), "[Tidebox]");
  accents all;
  EXPECT_EQ(all.text("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ 09-é"),
            "åƀçðéƒĝĥîĵķļɱñöþǫŕšţûṽŵẋýžÅƁÇÐÉƑĜĤÎĴĶĻṀÑÖÞǪŔŠŢÛṼŴẊÝŽ 09-é");
  EXPECT_EQ(all.length, 57);  // characters, not bytes
}

TEST(Pseudo, AccentsPaddingCycles) {
  const std::string words = " one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                            "fifteen sixteen seventeen eighteen nineteen twenty";
  // 300 characters pad to at least 120: the words up to "nineteen" (125).
  accents a;
  std::string padded = a.wrap(a.text(std::string(300, 'x')));
  EXPECT_EQ(padded.substr(padded.size() - 10), " nineteen]");
  // 500 pad to at least 200: all twenty words (132), then again from "one".
  accents b;
  padded = b.wrap(b.text(std::string(500, 'x')));
  const std::string tail = words + " one two three four five six seven eight nine ten eleven twelve thirteen]";
  EXPECT_EQ(padded.substr(padded.size() - tail.size()), tail);
}

TEST(Pseudo, Bidi) {
  bidi b;
  const std::string open = "\u200F\u202E", close = "\u202C\u200F";
  EXPECT_EQ(b.wrap(b.text("Select All")), open + "Select" + close + " " + open + "All" + close);
  EXPECT_EQ(b.text("  two\u3000words\n"), "  " + open + "two" + close + "\u3000" + open + "words" + close + "\n");
  EXPECT_EQ(b.text(""), "");
  EXPECT_EQ(formatWith(b, {{true, "Quit "}, {false, "Tidebox"}}), open + "Quit" + close + " \u200FTidebox\u200F");
}

TEST(Pseudo, Locales) {
  for (const char* yes : {"en-XA", "ar-XB", "en_XA", "en-XA-u-nu-latn", "EN-xa"}) EXPECT_TRUE(IsPseudo(yes)) << yes;
  for (const char* no : {"en-XB", "ar-XA", "en", "", "xa"}) EXPECT_FALSE(IsPseudo(no)) << no;
  auto a1 = pseudoFor("en-XA"), a2 = pseudoFor("en-XA");
  ASSERT_TRUE(a1 && a2);
  EXPECT_NE(a1, a2);  // a fresh count per formatting
  EXPECT_NE(dynamic_cast<accents*>(a1.get()), nullptr);
  auto b1 = pseudoFor("ar-XB"), b2 = pseudoFor("ar_XB");
  EXPECT_EQ(b1.get(), b2.get());  // one shared value
  EXPECT_NE(dynamic_cast<bidi*>(b1.get()), nullptr);
  EXPECT_EQ(pseudoFor("en"), nullptr);
}

}  // namespace
}  // namespace zemi::i18n
