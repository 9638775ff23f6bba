#include "zemi/internal/windows/pure/ime.h"

#include "zemi/internal/windows/pure/ime_record_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace zemi::windows::pure {
namespace {

TEST(ImePlacement, CaretScaledToTheParentsDPI) {
  struct Case {
    const char* name;
    double x, y, h;
    int dpi;
    imePoint composition, candidate;
    imeRect excluded;
  } cases[] = {
      // Truncated first, then (144 × 10 + 48) ÷ 96 = 15, 30, and 24 high.
      {"144 DPI", 10.7, 20.2, 16.4, 144, {15, 30}, {15, 54}, {15, 30, 16, 54}},
      {"96 DPI keeps whole units", 10.7, 20.2, 16.4, 96, {10, 20}, {10, 36}, {10, 20, 11, 36}},
      // -10 × 144 + 48 = -1392, and -14.5 floors to -15; -1 × 144 + 48 floors to -1.
      {"negative caret floors", -10.7, -1.9, 16.4, 144, {-15, -1}, {-15, 23}, {-15, -1, -14, 23}},
      {"not a number is the origin", std::nan(""), 0, 0, 96, {0, 0}, {0, 0}, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const imePlacement p = imePlacementOf(c.x, c.y, c.h, c.dpi);
    EXPECT_EQ(p.composition, c.composition) << c.name;
    EXPECT_EQ(p.candidate, c.candidate) << c.name;
    EXPECT_EQ(p.excluded, c.excluded) << c.name;
  }
  // Far outside the screen: every edge stays a 32-bit pixel.
  const imePlacement far = imePlacementOf(1e300, 1e300, 1e300, 480);
  EXPECT_EQ(far.excluded.right, INT32_MAX);
  EXPECT_EQ(far.candidate.y, INT32_MAX);
}

TEST(ImeCounts, CaretsAndRangesBetweenUnitsAndCodePoints) {
  const std::u16string kana = u"\u3042\u3044\u3046";
  EXPECT_EQ(compositionCaret(kana, 2), 2);
  EXPECT_EQ(compositionCaret(kana, 9), 3);   // past the end
  EXPECT_EQ(compositionCaret(kana, -1), 3);  // not reported: at the end
  const std::u16string astral = u"\U0001F600";
  EXPECT_EQ(compositionCaret(astral, 2), 1);
  EXPECT_EQ(codePointsIn(astral, 1), 1);  // half a pair is one
  EXPECT_EQ(codePointsIn(u"a\U0001F600b", 3), 2);
  EXPECT_EQ(codePointsIn(kana, -4), 0);

  EXPECT_EQ(unitsOfCodePoints("\xF0\x9F\x98\x80", 1), 2);
  EXPECT_EQ(unitsOfCodePoints("a\xF0\x9F\x98\x80" "b", 9), 4);
  EXPECT_EQ(unitsOfCodePoints("abc", -1), 0);
  EXPECT_EQ(unitsOfCodePoints("\xE3\x81\x82\xE3\x81\x84", 1), 1);
}

TEST(ImeReconvert, RecordOfTheTextAndSelection) {
  EXPECT_EQ(reconvertAnswer(nullptr, u"abc", 1, 2), 38u);  // lParam 0: the size
  auto b = imeRecord(38, 40, 0xEE);
  ASSERT_EQ(reconvertAnswer(b.data(), u"abc", 1, 2), 38u);
  const std::uint32_t want[8] = {38, 0, 3, 32, 1, 2, 1, 2};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(imeRecordField(b, i), want[i]) << "field " << i;
  EXPECT_EQ(std::memcmp(b.data() + 32, u"abc", 6), 0);
  EXPECT_EQ(b[38], 0xEE);  // no terminator

  // A reversed selection or one past the text is ordered and kept inside.
  auto r = imeRecord(38, 38, 0xEE);
  ASSERT_EQ(reconvertAnswer(r.data(), u"abc", 7, 1), 38u);
  EXPECT_EQ(imeRecordField(r, 4), 2u);
  EXPECT_EQ(imeRecordField(r, 5), 2u);

  // Too small: 0 and nothing written.
  auto small = imeRecord(37, 40, 0xEE);
  const auto before = small;
  EXPECT_EQ(reconvertAnswer(small.data(), u"abc", 1, 2), 0u);
  EXPECT_EQ(small, before);

  EXPECT_EQ(reconvertAnswer(nullptr, u"", 0, 0), 32u);
}

TEST(ImeReconvert, ConfirmedRangeMustLieInTheText) {
  const auto confirm = [](std::uint32_t length, std::uint32_t offset) {
    return confirmedRange(imeConfirmRecord(offset, length).data(), 3);
  };
  EXPECT_EQ(confirm(1, 2), (unitRange{1, 2}));
  EXPECT_EQ(confirm(0, 6), (unitRange{3, 3}));
  EXPECT_EQ(confirm(2, 4), std::nullopt);           // past the text
  EXPECT_EQ(confirm(0, 8), std::nullopt);           // starts past it
  EXPECT_EQ(confirm(0xFFFFFFFF, 2), std::nullopt);  // would wrap in 32 bits
}

}  // namespace
}  // namespace zemi::windows::pure
