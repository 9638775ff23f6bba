/*
 * Checks the readings of system values with literal inputs, so no device or setting of the machine
 * running them matters. Three of the outcomes compare whole results, which makes the defaults of
 * pointing and the exact wording of the error text part of what is pinned. The preferences test
 * checks yes or no answers.
 */
#include "zemi/internal/windows/pure/system.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

using platform::PointerAccuracy;
constexpr PointerAccuracy fine = PointerAccuracy::Fine, coarse = PointerAccuracy::Coarse,
                          none = PointerAccuracy::None;

// The slate value matters just when a fine device and touch are both there: mouse and touch give a
// fine pointer at 1 and a coarse one at 0.
TEST(PointingDevices, Table) {
  constexpr int kReady = 0x80;
  struct Case {
    const char* name;
    int mouse, digitizer, slate;
    pointing want;
  } cases[] = {
      {"mouse", 1, 0, 1, {fine, fine, false, false}},
      {"mouse and touch, keyboard attached", 1, kReady | 0x1, 1, {fine, fine, false, false}},
      {"mouse and touch as a slate", 1, kReady | 0x2, 0, {coarse, fine, true, false}},
      {"pen and touch as a slate", 0, kReady | 0x4 | 0x1, 0, {coarse, fine, true, false}},
      {"external pen only", 0, kReady | 0x8, 0, {fine, fine, false, false}},
      {"touch only", 0, kReady | 0x1, 1, {coarse, coarse, true, true}},
      {"a digitizer not ready counts for nothing", 0, 0x1 | 0x4, 1, {none, none, true, true}},
      {"nothing", 0, 0, 0, {none, none, true, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pointingDevices(c.mouse, c.digitizer, c.slate), c.want) << c.name;
  }
}

TEST(PreferencesChanged, ActionsAndAreas) {
  EXPECT_TRUE(preferencesChanged(0x43, std::nullopt));
  // The action settles it, so an area that would not count by itself does no harm.
  EXPECT_TRUE(preferencesChanged(0x1043, u"intl"));
  for (const char16_t* area : {u"WindowMetrics", u"TextScaleFactor", u"ImmersiveColorSet", u"ConvertibleSlateMode"}) {
    EXPECT_TRUE(preferencesChanged(0, std::u16string_view(area)));
  }
  EXPECT_FALSE(preferencesChanged(0, u"intl"));
  // Area names are compared exactly, case included.
  EXPECT_FALSE(preferencesChanged(0, u"windowmetrics"));
  EXPECT_FALSE(preferencesChanged(0x2F, std::nullopt));
}

TEST(HresultText, EightLowercaseDigits) {
  EXPECT_EQ(hresultText("OleSetClipboard", 0x800401D0), "zemi: OleSetClipboard failed (HRESULT 0x800401d0)");
  // Short codes are padded with zeros to eight digits.
  EXPECT_EQ(hresultText("Read", 1), "zemi: Read failed (HRESULT 0x00000001)");
}

// The text with a NUL inside is given its length, 5, because building it from the bare literal
// would stop at the NUL and leave nothing to cut. In the case of two high halves, the first is
// replaced and the second still pairs with the low one.
TEST(Utf16Decode, StopsAtNulAndReplacesLoneSurrogates) {
  struct Case {
    std::u16string units;
    std::string want;
  } cases[] = {
      {u"Tidebox", "Tidebox"},
      {std::u16string(u"ab\0cd", 5), "ab"},
      {u"\U0001F3B5 music", "\xF0\x9F\x8E\xB5 music"},
      {std::u16string{0xD83C, u'x'}, "\xEF\xBF\xBDx"},
      {std::u16string{0xDF35, u'x'}, "\xEF\xBF\xBDx"},
      {std::u16string{u'x', 0xD83C}, "x\xEF\xBF\xBD"},
      {std::u16string{0xD83C, 0xD83C, 0xDFB5}, "\xEF\xBF\xBD\xF0\x9F\x8E\xB5"},
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16Decode(c.units), c.want);
}

}  // namespace
}  // namespace zemi::windows::pure
