/*
 * Checks the menu helpers against literal values: command ids, item text, item bits, colour order
 * and the page command parameters. The id tests carry one counter from call to call, so the order
 * of their expectations matters. The JSON tests compare whole strings, so the order of members
 * counts as well as their values.
 */
#include "zemi/internal/windows/pure/menus.h"

#include <gtest/gtest.h>

#include <set>

namespace zemi::windows::pure {
namespace {

TEST(CommandIds, RiseFromOneWrapAfterTheLastAndSkipIdsInUse) {
  std::set<std::uint16_t> taken;
  // Captures the set by reference, so assigning new ids to it later changes what this same
  // function answers.
  auto inUse = [&](std::uint16_t id) { return taken.count(id) != 0; };
  std::uint16_t last = 0;
  EXPECT_EQ(nextCommandId(last, inUse), 1);
  EXPECT_EQ(nextCommandId(last, inUse), 2);

  last = 0xEFFE;
  EXPECT_EQ(nextCommandId(last, inUse), 0xEFFF);
  EXPECT_EQ(nextCommandId(last, inUse), 1) << "after the last id, 1 again when it is free";

  taken = {1, 2};
  last = 0xEFFF;
  EXPECT_EQ(nextCommandId(last, inUse), 3) << "ids still in use are skipped";
  // A counter beyond the id range also restarts at 1; with 1 and 2 taken the answer is 3.
  last = 0xFFFF;
  EXPECT_EQ(nextCommandId(last, inUse), 3);
}

TEST(CommandIds, AFullTableEndsAfterOneRound) {
  int asked = 0;
  std::uint16_t last = 500;
  // Counts the question, then says taken. The round asks 501 to 0xEFFF and then 1 to 500, each id
  // once, which leaves the counter at 500 again.
  EXPECT_EQ(nextCommandId(last, [&](std::uint16_t) { return ++asked, true; }), std::nullopt);
  EXPECT_EQ(asked, 0xEFFF);
  EXPECT_EQ(last, 500);
}

TEST(MenuText, SubtitleAndAccelerator) {
  struct row {
    const char *label, *subtitle, *accel, *want;
  };
  // The last row shows that each "&" of a subtitle is doubled on its own, so two become four,
  // while the accelerator is appended unchanged.
  for (const row& r : {
           row{"&Open", "", "", "&Open"},
           row{"&Open", "", "Ctrl+O", "&Open\tCtrl+O"},
           row{"Play", "Tom & Jerry", "", "Play \xE2\x80\x94 Tom && Jerry"},
           row{"Play", "A&&B", "Ctrl++", "Play \xE2\x80\x94 A&&&&B\tCtrl++"},
       }) {
    EXPECT_EQ(menuItemText(menuLabel(r.label, r.subtitle), r.accel), r.want)
        << r.label << " / " << r.subtitle;
  }
}

TEST(ItemInfo, TypeAndStateBits) {
  // 0x1 for state, 0x100 for type and 0x40 for the string add up to 0x141.
  EXPECT_EQ(itemInfoFor(true, false, false, false).mask, 0x141u);
  EXPECT_EQ(itemInfoFor(true, false, false, false).type, 0u);
  EXPECT_EQ(itemInfoFor(true, false, false, false).state, 0u);
  EXPECT_EQ(itemInfoFor(false, true, true, false).type, 0x200u);
  // Checked (0x8) and disabled (0x3) are independent bits and combine to 0xB.
  EXPECT_EQ(itemInfoFor(false, true, true, false).state, 0xBu);
  EXPECT_EQ(itemInfoFor(true, true, true, true).type, 0x300u);
  EXPECT_EQ(itemInfoFor(true, true, true, true).state, 0x8u);
}

TEST(MenuColour, ColorrefToRgb) { EXPECT_EQ(rgbOfColorref(0x00332211), 0x112233u); }

TEST(EditRoles, PageCommandsAndTheirParameters) {
  EXPECT_EQ(formatCommand("strikethrough"), "strikeThrough");
  // Role and command names may differ, so a role can't be passed to the page as it is.
  EXPECT_EQ(formatCommand("alignCenter"), "justifyCenter");
  EXPECT_EQ(formatCommand("selectAll"), "selectAll");
  EXPECT_EQ(formatCommand("paste"), std::nullopt);
  EXPECT_EQ(formatCommand("pasteAndMatchStyle"), std::nullopt);
  EXPECT_EQ(formatCommand("quit"), std::nullopt);

  EXPECT_EQ(execCommandParams("bold"),
            R"j({"expression":"document.execCommand(\"bold\")","userGesture":true})j");
  // The commands list belongs to the key down alone; on the key up it would ask for a second
  // paste.
  EXPECT_EQ(pasteKeyParams(true), R"({"type":"rawKeyDown","key":"Unidentified","commands":["paste"]})");
  EXPECT_EQ(pasteKeyParams(false), R"({"type":"keyUp","key":"Unidentified"})");
  EXPECT_EQ(insertTextParams("a\"b\n"), R"({"text":"a\"b\n"})");
}

}  // namespace
}  // namespace zemi::windows::pure
