/*
 * Checks currentModifiers by writing this thread's key state table directly, so no key has to be
 * pressed. Each holdKeys call replaces the whole table, so keys held in one case do not carry into
 * the next, and the test ends by clearing it.
 */
#include "zemi/internal/windows/accelerator.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>

namespace zemi::windows {
namespace {

// The key state of this thread, set as the system would keep it.
void holdKeys(std::initializer_list<int> down, std::initializer_list<int> toggled = {}) {
  BYTE keys[256] = {};
  // Bit 7 of a table byte comes back as bit 15 from GetKeyState, the bit currentModifiers tests;
  // bit 0 is the toggle in both.
  for (int k : down) keys[k] |= 0x80;
  for (int k : toggled) keys[k] |= 0x01;
  ASSERT_TRUE(::SetKeyboardState(keys));
}

TEST(CurrentModifiers, ReadsTheKeysHeld) {
  struct Case {
    const char* name;
    std::initializer_list<int> down;
    accelerator::Modifiers want;
  } cases[] = {
      {"nothing", {}, 0},
      {"Ctrl", {VK_CONTROL}, accelerator::Ctrl},
      {"Alt", {VK_MENU}, accelerator::Alt},
      {"Shift", {VK_SHIFT}, accelerator::Shift},
      {"left Windows key", {VK_LWIN}, accelerator::Win},
      {"right Windows key", {VK_RWIN}, accelerator::Win},
      {"both Windows keys", {VK_LWIN, VK_RWIN}, accelerator::Win},
      {"all four",
       {VK_CONTROL, VK_MENU, VK_SHIFT, VK_RWIN},
       accelerator::Ctrl | accelerator::Alt | accelerator::Shift | accelerator::Win},
      {"other keys are no modifiers", {VK_CAPITAL, 'A', VK_APPS}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holdKeys(c.down);
    EXPECT_EQ(currentModifiers(), c.want);
  }
  // A modifier toggled on but not held counts for nothing.
  holdKeys({}, {VK_CONTROL, VK_SHIFT});
  EXPECT_EQ(currentModifiers(), 0);
  holdKeys({});
}

}  // namespace
}  // namespace zemi::windows
