/*
 * Checks mark stripping and name translation case by case, then runs one menu tree through the
 * relabelling. That menu mixes web view items, framework items, a separator, a submenu, a null
 * entry and a number outside the labels, so a single call covers how they are told apart. The
 * items are shared pointers, so the changes are read back from the originals.
 */
#include "zemi/internal/windows/pure/context_menu.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

TEST(ContextMenuText, MnemonicMarksAreDropped) {
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"Copy", "Copy"},
      {"&Back", "Back"},
      {"Save &As", "Save As"},
      {"A&&B", "A&B"},
      {"End&", "End&"},
      {"&&&x", "&x"},
      {"&", "&"},
      {"", ""},
      {"&\xe4\xb8\xad", "\xe4\xb8\xad"},  // the marked byte is copied as it is
  };
  // "&&&x" reads as a marked "&" followed by a marked "x", which leaves "&x".
  for (const auto& c : cases) EXPECT_EQ(withoutAmpersands(c.given), c.shown) << c.given;
}

TEST(ContextMenuText, WebViewNamesBecomeTheFrameworkNames) {
  EXPECT_EQ(contextItemName("inspectElement"), "inspect");
  // Video and audio share one framework name, so the translation can't be reversed.
  EXPECT_EQ(contextItemName("copyVideoLocation"), "copyMediaURL");
  EXPECT_EQ(contextItemName("copyAudioLocation"), "copyMediaURL");
  EXPECT_EQ(contextItemName("spellcheck"), "spellingGuess");
  EXPECT_EQ(contextItemName("copy"), "copy");
  EXPECT_EQ(contextItemName(""), "");
}

std::shared_ptr<platform::MenuItem> ownItem(std::int64_t native, std::string label,
                                            platform::MenuItemType type = platform::MenuItemType::Normal) {
  auto item = std::make_shared<platform::MenuItem>();
  item->Native = native;
  item->Label = std::move(label);
  item->Type = type;
  return item;
}

TEST(ContextMenuRelabel, UnchangedLabelsGetTheirMarksBackAndEmptiedOnesHide) {
  const std::vector<std::string> labels = {"&Back", "&Copy", "", "Sa&ve", "&Spelling"};
  auto back = ownItem(1, "Back");
  auto copy = ownItem(2, "Duplicate");  // the framework renamed it
  auto separator = ownItem(3, "", platform::MenuItemType::Separator);
  auto save = ownItem(4, "");  // the framework emptied it
  auto child = ownItem(5, "Spelling");
  auto spelling = ownItem(0, "More");
  spelling->Type = platform::MenuItemType::Submenu;
  spelling->Submenu = std::make_shared<platform::Menu>();
  spelling->Submenu->Items = {child};
  // Only five labels exist, so number 9 has nothing to be compared with and its label has to stay.
  auto stray = ownItem(9, "Out of range");
  auto framework = ownItem(0, "");

  // The null entry must be stepped over without ending the walk, as the item after it is checked
  // too.
  relabel({back, copy, separator, save, spelling, stray, nullptr, framework}, labels);

  EXPECT_EQ(back->Label, "&Back");
  EXPECT_EQ(copy->Label, "Duplicate");
  EXPECT_EQ(child->Label, "&Spelling") << "submenus too";
  EXPECT_EQ(stray->Label, "Out of range");
  EXPECT_TRUE(back->Visible);
  EXPECT_TRUE(separator->Visible) << "separators have no label to lose";
  EXPECT_FALSE(save->Visible);
  EXPECT_TRUE(framework->Visible) << "only the web view's own items hide";
}

}  // namespace
}  // namespace zemi::windows::pure
