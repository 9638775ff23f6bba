/*
 * Checks the environment's string rules against fixed inputs and results. Two tests walk a table
 * and print the input when a row fails; the third calls all four combinations of its flags. The
 * tests share no state, so their order does not matter.
 */
#include "zemi/internal/windows/pure/environment.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

// The byte 0x7F stays, because the rule replaces only bytes below 0x20 and the nine listed
// characters.
TEST(AppFolderName, ReplacesWhatNoFolderNameMayHold) {
  struct {
    std::string name, folder;
  } const cases[] = {
      {"My:App?", "My_App_"},
      {"", "Zemi"},
      {"a<b>c\"d/e\\f|g*h", "a_b_c_d_e_f_g_h"},
      {std::string("tab\there\x1f") + "\x7f", std::string("tab_here_") + "\x7f"},
      {"Tidebox Ünïcode", "Tidebox Ünïcode"},  // bytes of UTF-8 stay
  };
  for (const auto& c : cases) EXPECT_EQ(appFolderName(c.name), c.folder) << c.name;
}

// zh-Hans-TW gives zh-TW because a region outranks the script; zh-Hans-SG gives zh-CN because SG
// is not a region the rule looks for.
TEST(ChromiumLanguage, ChineseTagsTakeTheRegionOrScriptTheBrowserKnows) {
  struct {
    std::string tag, want;
  } const cases[] = {
      {"zh-Hant", "zh-TW"},     {"zh-hk", "zh-HK"},        {"zh-Hans-SG", "zh-CN"}, {"en-GB", "en-GB"},
      {"zh", "zh-CN"},          {"ZH-mo", "zh-MO"},        {"zh-Hant-HK", "zh-HK"}, {"zh-TW-x", "zh-TW"},
      {"zh-Hans-TW", "zh-TW"},  {"zh-HK-TW", "zh-HK"},     {"de", "de"},            {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(chromiumLanguage(c.tag), c.want) << c.tag;
}

TEST(BrowserArguments, JoinTheThrottlingSetAndTheAutoplayArgument) {
  const std::string throttling =
      "--disable-background-timer-throttling --disable-renderer-backgrounding "
      "--disable-backgrounding-occluded-windows";
  EXPECT_EQ(browserArguments(false, false), "");
  EXPECT_EQ(browserArguments(true, false), throttling);
  EXPECT_EQ(browserArguments(false, true), "--autoplay-policy=no-user-gesture-required");
  // The joining space appears only when both sets are present.
  EXPECT_EQ(browserArguments(true, true), throttling + " --autoplay-policy=no-user-gesture-required");
}

}  // namespace
}  // namespace zemi::windows::pure
