/*
 * Checks the tray helpers against worked values: hashes, cuts in fixed fields, menu spots on each
 * taskbar edge, modifier bits and the about and version texts. The helpers keep no state, so the
 * tests need no fixture and can run in any order. Where several inputs share one check, a table of
 * cases is walked and the failing case is named in the message.
 */
#include "zemi/internal/windows/pure/tray.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

TEST(TrayNumber, IsFnv1aOfTheBytesWithTheTopBitSet) {
  EXPECT_EQ(trayNumber(""), 0x811C9DC5u);  // the offset basis has bit 31 already
  EXPECT_EQ(trayNumber("a"), 0xE40C292Cu);
  EXPECT_EQ(trayNumber("foobar"), 0xBF9CF968u);
  EXPECT_EQ(trayNumber("tidebox.main") & 0x80000000u, 0x80000000u);
  EXPECT_NE(trayNumber("tidebox.main"), trayNumber("tidebox.mains"));
}

TEST(FittingUnits, CutsAtTheFieldLessItsTerminatorAndNeverHalvesAPair) {
  const std::u16string pair = u"\U0001F3B5";  // two units
  struct {
    std::u16string text;
    std::size_t field, want;
  } cases[] = {
      {u"abc", 128, 3},
      {std::u16string(200, u'x'), 128, 127},
      {u"ab" + pair, 4, 2},            // the pair would need units 3 and 4 of 3
      {u"ab" + pair, 5, 4},            // it fits whole
      {u"ab" + pair + u"c", 5, 4},     // cut after the pair
      {std::u16string(u"\xD800z"), 2, 1},  // a lone lead surrogate is one unit like any other
      {u"abc", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fittingUnits(c.text, c.field), c.want) << c.text.size() << " units in " << c.field;
  }
}

TEST(TrayMenuAt, OpensBesideTheTaskbarOnEachEdge) {
  // 144 dpi is one and a half times 96, so the 12 units become 18 pixels.
  const int gap = trayMenuGap(144);
  EXPECT_EQ(gap, 18);
  EXPECT_EQ(trayMenuGap(96), 12);
  EXPECT_EQ(trayMenuGap(120), 15);
  // Taskbar rectangle L, T, R, B = 0, 700, 1000, 768 and the icon's centre 900, 734.
  struct {
    std::uint32_t edge;
    // In field order: x, y, flags, then left, top, right and bottom of the rectangle to avoid.
    trayMenuSpot want;
  } cases[] = {
      {0, {1018, 734, 16, 0, 700, 1018, 768}},
      {1, {900, 786, 68, 0, 700, 1000, 786}},
      {2, {-18, 734, 24, -18, 700, 1000, 768}},
      {3, {900, 682, 100, 0, 682, 1000, 768}},
      {7, {900, 682, 100, 0, 682, 1000, 768}},
  };
  // Edge 7 is no known edge and takes the default branch, the same answer as 3.
  for (const auto& c : cases) EXPECT_EQ(trayMenuAt(c.edge, 900, 734, 0, 700, 1000, 768, gap), c.want) << c.edge;
}

TEST(HotkeyModifiers, MapsEveryModifierAndNeverRepeats) {
  // 0x4000 for no repeat, plus 2 for Ctrl and 4 for Shift.
  EXPECT_EQ(hotkeyModifiers(accelerator::Ctrl | accelerator::Shift), 0x4006u);
  EXPECT_EQ(hotkeyModifiers(accelerator::Alt | accelerator::Win), 0x4009u);
  EXPECT_EQ(hotkeyModifiers(0), 0x4000u);
}

TEST(AboutPanel, DetailAndTitle) {
  platform::AboutPanelOptions o;
  // Set although the detail never shows it: the name belongs to the title.
  o.ApplicationName = "Tidebox";
  o.ApplicationVersion = "1.2";
  o.Version = "45";
  o.Copyright = "(c) Tidebox";
  EXPECT_EQ(aboutDetail(o), "1.2 (45)\n(c) Tidebox");
  platform::AboutPanelOptions credits;
  credits.Credits = "Thanks";
  EXPECT_EQ(aboutDetail(credits), "\nThanks");  // the detail then begins with a line break
  // The explicit length keeps the zero character: six characters and the zero make 7, while a
  // plain literal would end before it.
  EXPECT_EQ(aboutTitle(std::string("About \0", 7), "Tidebox"), "About Tidebox");
  EXPECT_EQ(aboutTitle(std::string("\0 \xC3\xBC\xC3\xBC\0", 7), "T"), std::string("T \xC3\xBC\xC3\xBC\0", 7));
  EXPECT_EQ(aboutTitle("Info", "Tidebox"), "Info");
}

TEST(TranslationBlock, IsEightLowerCaseHexDigits) {
  EXPECT_EQ(translationBlock(0x0409, 0x04B0), "040904b0");
  EXPECT_EQ(translationBlock(0, 0xFFFF), "0000ffff");
}

}  // namespace
}  // namespace zemi::windows::pure
