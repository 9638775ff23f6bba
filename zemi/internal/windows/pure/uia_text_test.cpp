/*
 * Checks the functions that split, move, read and describe text ranges, using short literal texts
 * whose answers can be counted by hand. A textFixture owns the decoded text and its runs and lends
 * out the view that the functions walk. The boundary tests collect every position isBoundary
 * accepts and hold next and prev to that list, so the three must agree. The range tests then reuse
 * one range across several calls, so the order of those calls matters. The attribute tests go from
 * single runs to ranges that cross several.
 */
#include "zemi/internal/windows/pure/uia_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace zemi::windows::pure {
namespace {

using platform::AccessTextRun;

// A text and its runs, owned, with the view ranges walk.
struct textFixture {
  // view() borrows from this string and the vector below, so a view may not outlive its fixture. A
  // temporary fixture works only while the full expression that made it is still running.
  std::u32string runes;
  std::vector<AccessTextRun> runs;
  explicit textFixture(std::string_view utf8, std::vector<AccessTextRun> r = {})
      : runes(decodeRunes(utf8)), runs(std::move(r)) {}
  textView view() const { return {runes, runs}; }
};

// Other fields keep their defaults, so runs made here differ in their bounds alone.
AccessTextRun textRunOf(std::int64_t start, std::int64_t end) {
  AccessTextRun r;
  r.Start = start;
  r.End = end;
  return r;
}

// Asks about the length itself too, which is why each expected list ends with it: "ab" by
// character gives 0, 1, 2.
std::vector<std::int64_t> boundariesOf(const textFixture& f, int unit) {
  std::vector<std::int64_t> out;
  for (std::int64_t p = 0; p <= f.view().length(); ++p) {
    if (isBoundary(f.view(), p, unit)) out.push_back(p);
  }
  return out;
}

TEST(UiaTextBoundaries, ByUnit) {
  struct row {
    const char* text;
    int unit;
    std::vector<std::int64_t> want;
  };
  // Positions count code points, not bytes: "héllo wörld" is 13 bytes long but ends at 11. In
  // "x\r\n\ny" the carriage return stays in the line it closes, so the second line starts at 3,
  // and the empty line fills 3 to 4.
  const row rows[] = {
      {"ab cd", unitWord, {0, 3, 5}},   // the space ends no word: the next starts after it
      {"a,b", unitWord, {0, 1, 2, 3}},  // letters and punctuation differ in class
      {"ab  cd", unitWord, {0, 4, 6}},
      {"x1_y+-z", unitWord, {0, 4, 6, 7}},  // digits and "_" are word characters; punctuation groups
      {"héllo wörld", unitWord, {0, 6, 11}},
      {"ab\n cd", unitWord, {0, 3, 4, 6}},  // after a line feed a word starts, white space or not
      {"日本 ١٢", unitWord, {0, 3, 5}},     // letters and digits of any script
      {"a\u00A0b", unitWord, {0, 2, 3}},    // a no-break space is white space
      {"x\ny", unitLine, {0, 2, 3}},
      {"x\ny", unitParagraph, {0, 2, 3}},
      {"x\r\n\ny", unitLine, {0, 3, 4, 5}},  // only line feeds split
      {"ab", unitCharacter, {0, 1, 2}},
      {"a\nb", unitPage, {0, 3}},
      {"a\nb", unitDocument, {0, 3}},
      {"", unitWord, {0}},
  };
  for (const row& r : rows)
    EXPECT_EQ(boundariesOf(textFixture(r.text), r.unit), r.want) << r.text << " unit " << r.unit;
}

TEST(UiaTextBoundaries, NextAndPrevStopAtTheBoundaries) {
  for (const char* text : {"ab cd", "a,b", "x\ny\n\nz", "日本 ١٢"}) {
    textFixture f(text);
    // Format boundaries come from runs, and these texts have none; the next test walks those.
    for (int unit : {unitCharacter, unitWord, unitLine, unitDocument}) {
      std::vector<std::int64_t> b = boundariesOf(f, unit);
      for (std::int64_t p = 0; p <= f.view().length(); ++p) {
        // The first boundary strictly after p. With the word boundaries 0, 3, 5 and p = 3 this is
        // 5, so a position that is itself a boundary still moves on.
        auto after = std::upper_bound(b.begin(), b.end(), p);
        // The first boundary at or after p, so the entry before it lies strictly before p: for 0,
        // 3, 5 and p = 3 that is 0.
        auto before = std::lower_bound(b.begin(), b.end(), p);
        EXPECT_EQ(next(f.view(), p, unit), after == b.end() ? f.view().length() : *after) << text << " " << p;
        EXPECT_EQ(prev(f.view(), p, unit), before == b.begin() ? 0 : *std::prev(before)) << text << " " << p;
      }
    }
  }
}

TEST(UiaTextBoundaries, FormatRunsWithGaps) {
  // Runs over 2..4 and 4..6 of ten characters; 0..2 and 6..10 have none.
  textFixture f("0123456789", {textRunOf(2, 4), textRunOf(4, 6)});
  // Text without a run forms a piece of its own, so 0 and 10 appear although no run touches them.
  // The seam at 4, where one run ends and the other starts, counts once.
  EXPECT_EQ(boundariesOf(f, unitFormat), (std::vector<std::int64_t>{0, 2, 4, 6, 10}));
  const std::pair<std::int64_t, std::int64_t> nexts[] = {{0, 2}, {1, 2},  {2, 4}, {3, 4},
                                                         {4, 6}, {6, 10}, {8, 10}};
  for (auto [p, want] : nexts) EXPECT_EQ(next(f.view(), p, unitFormat), want) << p;
  const std::pair<std::int64_t, std::int64_t> prevs[] = {{10, 6}, {7, 6}, {6, 4}, {5, 4},
                                                         {4, 2},  {3, 2}, {2, 0}, {1, 0}};
  for (auto [p, want] : prevs) EXPECT_EQ(prev(f.view(), p, unitFormat), want) << p;
  // Addresses are compared because runAt returns a reference into the span. A run's end is
  // exclusive, so position 4 belongs to the second run.
  EXPECT_EQ(&runAt(f.runs, 3), &f.runs[0]);
  EXPECT_EQ(&runAt(f.runs, 4), &f.runs[1]);
  EXPECT_EQ(runAt(f.runs, 7).End, 0);  // outside every run: the empty run
  // The outer pieces are cut to the range, 1 to 2 and 6 to 9, while the two runs inside it stay
  // whole.
  EXPECT_EQ(formatPieces(f.view(), {1, 9}), (std::vector<textSpan>{{1, 2}, {2, 4}, {4, 6}, {6, 9}}));
}

// Runs out of order or upside down give odd answers but every walk ends.
TEST(UiaTextBoundaries, DisorderedRunsStillEnd) {
  // One run upside down, one in order, one empty, and one reaching past both ends of the text.
  textFixture f("abcdefgh", {textRunOf(6, 2), textRunOf(1, 3), textRunOf(5, 5), textRunOf(-4, 100)});
  for (std::int64_t p = 0; p <= 8; ++p) {
    // Below the length of 8 the answer must lie after p. At 8 nothing follows, so the minimum with
    // 7 lets the answer be 8 itself.
    EXPECT_GT(next(f.view(), p, unitFormat), std::min<std::int64_t>(p, 7));
    // The mirror case: at 0 nothing comes before, so the maximum with 1 lets the answer stay 0.
    EXPECT_LT(prev(f.view(), p, unitFormat), std::max<std::int64_t>(p, 1));
  }
  textSpan r{0, 1};
  // Each step covers at least one of the eight characters, so even the largest count can't report
  // more than 8 units.
  EXPECT_LE(moveRange(r, f.view(), unitFormat, INT_MAX), 8);
  r = {8, 8};
  EXPECT_GE(moveEndpoint(r, f.view(), false, unitFormat, INT_MIN), -8);
  // The walk must get all the way to the beginning and not stop early at an odd run.
  EXPECT_EQ(r.start, 0);
}

TEST(UiaTextRanges, ClampExpandAndMove) {
  textFixture words("ab cd"), lines("x\ny"), three("abc");
  textSpan r{5, 2};
  clamp(r, 7);  // a selection given backward becomes a caret at its start
  EXPECT_EQ(r, (textSpan{5, 5}));
  r = {-3, 99};
  clamp(r, 4);
  EXPECT_EQ(r, (textSpan{0, 4}));

  struct expansion {
    textSpan from;
    int unit;
    textSpan want;
  };
  const expansion expansions[] = {
      {{1, 1}, unitWord, {0, 3}},      {{2, 2}, unitWord, {0, 3}},     {{3, 3}, unitWord, {3, 5}},
      {{5, 5}, unitWord, {3, 5}},  // at the end: the last word
      {{1, 4}, unitCharacter, {1, 2}}, {{2, 2}, unitDocument, {0, 5}}, {{4, 4}, unitPage, {0, 5}},
  };
  // Only the start picks the unit: 1 to 4 by character shrinks to 1 to 2, since the old end plays
  // no part.
  for (const expansion& e : expansions) {
    r = e.from;
    expand(r, words.view(), e.unit);
    EXPECT_EQ(r, e.want) << e.from.start << " unit " << e.unit;
  }
  r = {0, 0};
  expand(r, textFixture("").view(), unitWord);
  EXPECT_EQ(r, (textSpan{0, 0}));

  // The lines of "x\ny" are 0 to 2 and 2 to 3, so the range starts out as the whole first line.
  r = {0, 2};
  EXPECT_EQ(moveRange(r, lines.view(), unitLine, 1), 1);
  EXPECT_EQ(r, (textSpan{2, 3}));
  EXPECT_EQ(moveRange(r, lines.view(), unitLine, 1), 0);  // the next line would start at the end
  EXPECT_EQ(r, (textSpan{2, 3}));
  // Only one line lies before this one, so asking for five back answers -1.
  EXPECT_EQ(moveRange(r, lines.view(), unitLine, -5), -1);
  EXPECT_EQ(r, (textSpan{0, 2}));
  r = {1, 4};
  EXPECT_EQ(moveRange(r, words.view(), unitWord, 1), 1);  // from inside a word: the next one whole
  EXPECT_EQ(r, (textSpan{3, 5}));
  r = {1, 1};
  EXPECT_EQ(moveRange(r, words.view(), unitWord, 2), 2);  // a caret moves as a caret, to the end
  EXPECT_EQ(r, (textSpan{5, 5}));
  r = {1, 2};
  // No second document exists to move to, so the answer is 0, yet the non-empty range still grows
  // to the whole text.
  EXPECT_EQ(moveRange(r, words.view(), unitDocument, 3), 0);
  EXPECT_EQ(r, (textSpan{0, 5}));
  EXPECT_EQ(moveRange(r, words.view(), unitWord, 0), 0);

  r = {0, 0};
  // Three characters are all there is, so a request for ten answers 3.
  EXPECT_EQ(moveEndpoint(r, three.view(), true, unitCharacter, 10), 3);
  EXPECT_EQ(r, (textSpan{0, 3}));
  // The start lands on 3, where the end already is, leaving an empty range.
  EXPECT_EQ(moveEndpoint(r, three.view(), false, unitPage, 1), 1);  // a page is the whole text
  EXPECT_EQ(r, (textSpan{3, 3}));
  // The end goes from 3 to 1 and passes the start, which is taken along to 1.
  EXPECT_EQ(moveEndpoint(r, three.view(), true, unitCharacter, -2), -2);  // the end pulls the start back
  EXPECT_EQ(r, (textSpan{1, 1}));
  // A single character lies before the start, so the lowest int count still moves back by just
  // one.
  EXPECT_EQ(moveEndpoint(r, three.view(), false, unitCharacter, INT_MIN), -1);
}

TEST(UiaTextRanges, TextAndSearch) {
  // The four escaped bytes decode to one code point, at 1 to 2, which takes two units in UTF-16.
  // The limits below count those units, not code points.
  textFixture f("a\xF0\x9F\x98\x80z");                  // a, U+1F600, z
  EXPECT_EQ(spanText(f.view(), {1, 2}, 1), u"\uFFFD");  // half a surrogate pair
  EXPECT_EQ(spanText(f.view(), {1, 2}, -1), u"\U0001F600");
  // One unit for the letter and two for the pair fit the limit of 3 exactly, so nothing is cut.
  EXPECT_EQ(spanText(f.view(), {0, 3}, 3), u"a\U0001F600");
  // Zero is a real limit and yields nothing, unlike the -1 above, which means no limit.
  EXPECT_EQ(spanText(f.view(), {0, 3}, 0), u"");
  EXPECT_EQ(spanText(f.view(), {0, 3}, 99), u"a\U0001F600z");

  textFixture abcb("abcb");
  // The needle is lower-cased as well as the text, so "B" matches at 1 and at 3; the direction
  // decides which is returned.
  EXPECT_EQ(findText(abcb.view(), {0, 4}, U"B", false, true), (textSpan{1, 2}));
  EXPECT_EQ(findText(abcb.view(), {0, 4}, U"B", true, true), (textSpan{3, 4}));
  EXPECT_EQ(findText(abcb.view(), {0, 4}, U"B", false, false), std::nullopt);
  EXPECT_EQ(findText(abcb.view(), {0, 4}, U"", false, false), std::nullopt);
  EXPECT_EQ(findText(abcb.view(), {2, 4}, U"b", false, false), (textSpan{3, 4}));  // only inside the range
  // Lower-casing reaches beyond ASCII and beyond 16 bits: U+10400 in the text becomes U+10428, as
  // in the needle. The match spans two code points, 1 to 3.
  EXPECT_EQ(findText(textFixture("ÄÖ\xF0\x90\x90\x80").view(), {0, 3}, U"ö\U00010428", false, true),
            (textSpan{1, 3}));
}

// The braces fill attrValue in declaration order, so the parameters must keep the order of its
// fields.
attrValue valueOf(int type, std::int64_t i = 0, double d = 0, std::string s = {}) {
  return {type, i, d, std::move(s)};
}

AccessTextRun styledRun(std::int64_t start, std::int64_t end, std::int64_t weight) {
  AccessTextRun r = textRunOf(start, end);
  r.Weight = weight;
  return r;
}

TEST(UiaTextFormat, AttributesOfOneRun) {
  AccessTextRun run;
  const attrValue none;
  struct row {
    const char* what;
    // A plain function pointer is enough because the lambdas in the rows capture nothing.
    void (*set)(AccessTextRun&);
    int attribute;
    attrValue want;
  };
  // Colors put the first byte lowest and drop the fourth: 1, 2, 3, 9 gives 0x030201. Sizes shrink
  // to three quarters, 20 to 15. Headings count up from 70000 and stop at 9, so 12 gives 70009,
  // while -3 falls back to the normal style.
  const row rows[] = {
      {"background without alpha",
       [](AccessTextRun& r) {
         r.Background = {255, 0, 0, 0};
       },
       attrBackgroundColor, none},
      {"opaque red",
       [](AccessTextRun& r) {
         r.Background = {255, 0, 0, 255};
       },
       attrBackgroundColor, valueOf(attrInt, 255)},
      {"foreground bytes",
       [](AccessTextRun& r) {
         r.Color = {1, 2, 3, 9};
       },
       attrForegroundColor, valueOf(attrInt, 0x030201)},
      {"default font", [](AccessTextRun&) {}, attrFontName, valueOf(attrText, 0, 0, "Segoe UI")},
      {"system font", [](AccessTextRun& r) { r.Family = "system-ui"; }, attrFontName,
       valueOf(attrText, 0, 0, "Segoe UI")},
      {"named font", [](AccessTextRun& r) { r.Family = "Georgia"; }, attrFontName,
       valueOf(attrText, 0, 0, "Georgia")},
      {"default size", [](AccessTextRun&) {}, attrFontSize, valueOf(attrDouble, 0, 10.5)},
      {"size 20", [](AccessTextRun& r) { r.Size = 20; }, attrFontSize, valueOf(attrDouble, 0, 15)},
      {"weight 0", [](AccessTextRun&) {}, attrFontWeight, valueOf(attrInt, 400)},
      {"weight 700", [](AccessTextRun& r) { r.Weight = 700; }, attrFontWeight, valueOf(attrInt, 700)},
      {"italic", [](AccessTextRun& r) { r.Italic = true; }, attrIsItalic, valueOf(attrBool, 1)},
      {"struck", [](AccessTextRun& r) { r.Strikethrough = true; }, attrStrikethroughStyle,
       valueOf(attrInt, 1)},
      {"not underlined", [](AccessTextRun&) {}, attrUnderlineStyle, valueOf(attrInt, 0)},
      {"normal style", [](AccessTextRun& r) { r.Heading = -3; }, attrStyleId, valueOf(attrInt, 70012)},
      {"heading 2", [](AccessTextRun& r) { r.Heading = 2; }, attrStyleId, valueOf(attrInt, 70002)},
      {"heading 12", [](AccessTextRun& r) { r.Heading = 12; }, attrStyleId, valueOf(attrInt, 70009)},
      {"unknown attribute", [](AccessTextRun&) {}, 40004, none},
  };
  for (const row& r : rows) {
    // Each row changes a fresh copy, so no setting carries over to the next row.
    AccessTextRun styled = run;
    r.set(styled);
    EXPECT_TRUE(sameValue(runValue(r.attribute, styled, 0), r.want)) << r.what;
  }
  // This attribute follows the node's states, so the run can stay at its defaults.
  EXPECT_TRUE(sameValue(runValue(attrIsReadOnly, run, platform::kAccessReadOnly), valueOf(attrBool, 1)));
  EXPECT_TRUE(sameValue(valueOf(attrBool, 5), valueOf(attrBool, 1)));          // any truth is true
  EXPECT_TRUE(sameValue(valueOf(attrInt, 0x100000007), valueOf(attrInt, 7)));  // 32 bits
  EXPECT_FALSE(sameValue(valueOf(attrInt, 1), valueOf(attrBool, 1)));          // types differ
}

TEST(UiaTextFormat, ARangeOverSeveralRuns) {
  textFixture f("abcdef", {styledRun(0, 3, 400), styledRun(3, 6, 700)});
  EXPECT_TRUE(formatOf(f.view(), {0, 6}, attrFontWeight, 0).mixed);
  EXPECT_TRUE(sameValue(formatOf(f.view(), {3, 6}, attrFontWeight, 0).value, valueOf(attrInt, 700)));
  EXPECT_FALSE(formatOf(f.view(), {0, 6}, attrFontName, 0).mixed);  // both runs in the default font
  // No run holds position 6, since the last one ends there, so the caret takes the character
  // before it.
  EXPECT_TRUE(sameValue(formatOf(f.view(), {6, 6}, attrFontWeight, 0).value,
                        valueOf(attrInt, 700)));  // caret at the end
  // At the seam the caret takes the run that starts there, 700, not the one that ends there.
  EXPECT_TRUE(sameValue(formatOf(f.view(), {3, 3}, attrFontWeight, 0).value, valueOf(attrInt, 700)));

  // Three different weights show which run a caret at the end reads: 300 can come only from the
  // last.
  textFixture one("abc", {styledRun(0, 1, 100), styledRun(1, 2, 200), styledRun(2, 3, 300)});
  EXPECT_TRUE(sameValue(formatOf(one.view(), {3, 3}, attrFontWeight, 0).value,
                        valueOf(attrInt, 300)));  // the third character's
  EXPECT_TRUE(
      sameValue(formatOf(textFixture("").view(), {0, 0}, attrFontWeight, 0).value, valueOf(attrInt, 400)));
  // The uncovered text at 0 to 1 and 2 to 4 counts with the default weight of 400, which differs
  // from the run's 700.
  textFixture gap("abcd", {styledRun(1, 2, 700)});
  EXPECT_TRUE(formatOf(gap.view(), {0, 4}, attrFontWeight, 0).mixed);  // text outside the runs is plain
}

}  // namespace
}  // namespace zemi::windows::pure
