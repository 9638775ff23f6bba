#include "zemi/internal/windows/pure/webview_host.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

using std::chrono::milliseconds;

TEST(WrapUserScript, Table) {
  const std::string ready =
      "document.readyState===\"loading\"?document.addEventListener(\"DOMContentLoaded\",()=>{\nS\n},{once:"
      "true}):"
      "(()=>{\nS\n})();";
  struct Case {
    bool atEnd, allFrames;
    std::string want;
  } cases[] = {
      {false, true, "S"},
      {false, false, "if(window===window.top){\nS\n}"},
      {true, true, ready},
      // The ready-state test first, then the top-frame test around it.
      {true, false, "if(window===window.top){\n" + ready + "\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapUserScript("S", c.atEnd, c.allFrames), c.want) << c.atEnd << c.allFrames;
  }
}

TEST(EditingChord, PageKeepsOnlyTheStandardEditingChords) {
  constexpr std::uint8_t ctrl = kAccelCtrl, ctrlShift = kAccelCtrl | kAccelShift;
  struct Case {
    std::uint32_t vk;
    std::uint8_t mods;
    bool kept;
  } cases[] = {
      {0x2E, 0, true},           {0x2E, ctrl, false},
      {'C', ctrl, true},         {'V', ctrl, true},
      {'X', ctrl, true},         {'Y', ctrl, true},
      {'Z', ctrl, true},         {'A', ctrl, true},
      {'S', ctrl, false},        {'C', 0, false},
      {'Z', ctrlShift, true},    {'V', ctrlShift, true},
      {'C', ctrlShift, false},   {'C', ctrl | kAccelAlt, false},
      {'Z', kAccelShift, false}, {'V', kAccelWin | kAccelCtrl, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(editingChord(c.vk, c.mods), c.kept) << c.vk << " mods " << int(c.mods);
  }
}

TEST(AcceleratorKind, OnlyKeyDowns) {
  EXPECT_TRUE(acceleratorKind(0));
  EXPECT_TRUE(acceleratorKind(2));
  EXPECT_FALSE(acceleratorKind(1));
  EXPECT_FALSE(acceleratorKind(3));
}

TEST(RetryDelay, DoublesFromTheFirstWaitUpToTheLongest) {
  const milliseconds first{1000}, longest{60000};
  EXPECT_EQ(retryDelay(1, first, longest), milliseconds(1000));
  EXPECT_EQ(retryDelay(2, first, longest), milliseconds(2000));
  EXPECT_EQ(retryDelay(6, first, longest), milliseconds(32000));
  // The shift stops at 6 and the wait at the longest.
  EXPECT_EQ(retryDelay(7, first, longest), milliseconds(60000));
  EXPECT_EQ(retryDelay(40, milliseconds(10), longest), milliseconds(640));
}

}  // namespace
}  // namespace zemi::windows::pure
