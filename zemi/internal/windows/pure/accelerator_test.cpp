#include "zemi/internal/windows/pure/accelerator.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi::windows::pure {
namespace {

// From the string a menu item declares to what it shows and binds.
TEST(AcceleratorText, ShowsAndBindsParsedChords) {
  struct Case {
    std::string text;
    std::string shown;
    std::optional<std::uint32_t> vk;
  } cases[] = {
      {"Ctrl++", "Ctrl++", 187},
      {"+", "+", 187},
      {"Ctrl+=", "Ctrl+=", 187},
      {"CmdOrCtrl+Q", "Ctrl+Q", 81},
      {"cmdorctrl+shift+s", "Ctrl+Shift+S", 83},
      {"Super+A", "Win+A", 65},
      {"AltGr+X", "Alt+X", 88},
      {"shift+alt+ctrl+x", "Ctrl+Alt+Shift+X", 88},
      {"meta+shift+ctrl+alt+z", "Ctrl+Alt+Shift+Win+Z", 90},
      {"Alt+Esc", "Alt+Escape", 27},
      {"Shift+A", "Shift+A", 65},
      {"Ctrl+0", "Ctrl+0", 48},
      {"Ctrl+9", "Ctrl+9", 57},
      {"F1", "F1", 112},
      {"F24", "F24", 135},
      {"num0", "Num0", 96},
      {"num7", "Num7", 103},
      {"NumMult", "NumMult", 106},
      {"Ctrl+\\", "Ctrl+\\", 220},
      {"Ctrl+'", "Ctrl+'", 222},
      {"Ctrl+`", "Ctrl+`", 192},
      {"MediaPlayPause", "MediaPlayPause", 179},
      {"VolumeMute", "VolumeMute", 173},
      // Keys a menu can show but the system has no code for.
      {"Ctrl+é", "Ctrl+é", std::nullopt},
      {"Ctrl+§", "Ctrl+§", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<accelerator::Accelerator> a = accelerator::Parse(c.text, "windows");
    ASSERT_TRUE(a.ok()) << a.error().Text();
    EXPECT_EQ(acceleratorText(a->modifiers, a->key), c.shown);
    EXPECT_EQ(virtualKey(a->key), c.vk);
  }
}

TEST(VirtualKey, OnlyCanonicalNames) {
  // Names Parse never gives: exact case matters, and F and Num take only
  // their ranges.
  for (const char* key :
       {"A", "enter", "f1", "F0", "F25", "F", "F-1", "F+5", "Num", "Num10", "num7", "NumX", "", "?"}) {
    EXPECT_EQ(virtualKey(key), std::nullopt) << key;
  }
}

}  // namespace
}  // namespace zemi::windows::pure
