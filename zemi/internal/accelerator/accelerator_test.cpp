/*
 * Checks the parser through Parse alone, with a table that holds accepted and rejected texts side
 * by side. Each row takes one of two paths: with an error text it must fail with exactly that
 * message, and without one it must yield the given modifiers and key. A second test looks beneath
 * the message, at the cause and the kind of an error.
 */
#include "zemi/internal/accelerator/accelerator.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi::accelerator {
namespace {

// The rows pin the borders between similar texts: "Ctrl++" is the plus key but "Ctrl++X" has an
// empty piece in the middle, and "F24" is a key while "F25" and "F01" are not.
TEST(Accelerator, Parse) {
  struct Case {
    std::string text;
    std::string platform;
    // On a failing row neither this nor the key is compared, so 0 and "" carry no meaning there.
    Modifiers modifiers;
    std::string key;
    std::string error;  // empty when the text parses
  } cases[] = {
      {"Ctrl+Shift+S", "windows", Ctrl | Shift, "s", ""},
      // The plus key, spelled out, alone, and after a modifier.
      {"Ctrl++", "windows", Ctrl, "+", ""},
      {"  Ctrl++ ", "windows", Ctrl, "+", ""},
      {"+", "windows", 0, "+", ""},
      {"Alt+Plus", "windows", Alt, "+", ""},
      {"++", "windows", 0, "", R"(accelerator: invalid accelerator "++")"},
      {"Ctrl+ +", "windows", 0, "", R"(accelerator: invalid accelerator "Ctrl+ +")"},
      // What CmdOrCtrl means depends on the platform.
      {"CmdOrCtrl+Q", "windows", Ctrl, "q", ""},
      {"CmdOrCtrl+Q", "darwin", Win, "q", ""},
      {"commandorcontrol+q", "linux", Ctrl, "q", ""},
      {"Super+A", "windows", Win, "a", ""},
      {"AltGr+X", "windows", Alt, "x", ""},
      {"OPTION+x", "windows", Alt, "x", ""},
      {"shift+alt+ctrl+x", "windows", Ctrl | Alt | Shift, "x", ""},
      {"Ctrl+ctrl+Control+x", "windows", Ctrl, "x", ""},
      {" ctrl + shift + z ", "windows", Ctrl | Shift, "z", ""},
      // The last piece is the key even when it names a modifier.
      {"Ctrl+Shift", "windows", 0, "", R"(accelerator: unknown key "Shift" in "Ctrl+Shift")"},
      {"Hyper+X", "windows", 0, "", R"(accelerator: unknown modifier "Hyper" in "Hyper+X")"},
      // Messages name the string as the caller gave it.
      {" Hyper+X ", "windows", 0, "", R"(accelerator: unknown modifier "Hyper" in " Hyper+X ")"},
      {"Ctrl++X", "windows", 0, "", R"(accelerator: invalid accelerator "Ctrl++X")"},
      {"Ctrl+", "windows", 0, "", R"(accelerator: invalid accelerator "Ctrl+")"},
      {"", "windows", 0, "", "accelerator: empty accelerator"},
      {" \t\u3000", "windows", 0, "", "accelerator: empty accelerator"},
      // Named keys, in any case.
      {"Alt+Esc", "windows", Alt, "Escape", ""},
      {"del", "windows", 0, "Delete", ""},
      {"RETURN", "windows", 0, "Enter", ""},
      {"mediaPlayPause", "windows", 0, "MediaPlayPause", ""},
      {"NumMult", "windows", 0, "NumMult", ""},
      // Function and number-pad keys.
      {"F1", "windows", 0, "F1", ""},
      {"f24", "windows", 0, "F24", ""},
      {"F25", "windows", 0, "", R"(accelerator: unknown key "F25" in "F25")"},
      {"F0", "windows", 0, "", R"(accelerator: unknown key "F0" in "F0")"},
      {"F01", "windows", 0, "", R"(accelerator: unknown key "F01" in "F01")"},
      {"F+1", "windows", 0, "", R"(accelerator: unknown modifier "F" in "F+1")"},
      {"num7", "windows", 0, "Num7", ""},
      {"num10", "windows", 0, "", R"(accelerator: unknown key "num10" in "num10")"},
      // One character is the key, lower-cased; quoting escapes what it must.
      {"Shift+A", "windows", Shift, "a", ""},
      {"Ctrl+É", "windows", Ctrl, "é", ""},
      {"Ctrl+,", "windows", Ctrl, ",", ""},
      {"Ctrl+\"x\"", "windows", 0, "", R"(accelerator: unknown key "\"x\"" in "Ctrl+\"x\"")"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; the platform is included because "CmdOrCtrl+Q" appears
    // with two of them.
    SCOPED_TRACE(c.text + " on " + c.platform);
    base::Result<Accelerator> got = Parse(c.text, c.platform);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Text(), c.error);
      continue;
    }
    // A failure here leaves the whole test, later rows included, because the lines below read a
    // value that a failed result does not have.
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(got->modifiers, c.modifiers);
    EXPECT_EQ(got->key, c.key);
  }
}

// The table compares the outer message, which would read the same if the inner error were lost.
// Here parseKey's own message must still be reachable, without the "accelerator:" prefix, and the
// Invalid kind must survive the wrapping.
TEST(Accelerator, UnknownKeyKeepsItsCause) {
  base::Result<Accelerator> got = Parse("Ctrl+Bogus", "windows");
  ASSERT_FALSE(got.ok());
  // Has to hold before the next line dereferences the cause.
  ASSERT_NE(got.error().Cause(), nullptr);
  EXPECT_EQ(got.error().Cause()->Text(), R"(unknown key "Bogus")");
  EXPECT_TRUE(got.error().Is(base::ErrorKind::Invalid));
}

}  // namespace
}  // namespace zemi::accelerator
