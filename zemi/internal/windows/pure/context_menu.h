#pragma once
// What the web view's context menu works out without asking the system:
// the names the framework knows the web view's own items by, labels without
// their mnemonic marks, and the labels given back to the items the
// framework left as they were before the menu is shown.
//
// Thread rule: any thread; nothing here keeps state.

#include "zemi/internal/platform/platform.h"

#include <string>
#include <string_view>
#include <vector>

namespace zemi::windows::pure {

// The framework's name of a web view item's name; other names pass as they are.
std::string contextItemName(std::string_view webViewName);

// The text without its "&" mnemonic marks: an "&" before a character is
// dropped and that character kept as it is ("&&" gives "&"); a final lone
// "&" stays.
std::string withoutAmpersands(std::string_view text);

// Gives the web view's own items (Native 1..labels.size()) whose label the
// framework did not change their label with its mnemonic marks, then hides
// every own item whose label was emptied (separators aside), through the
// submenus.
void relabel(const std::vector<std::shared_ptr<platform::MenuItem>>& items,
             const std::vector<std::string>& labels);

}  // namespace zemi::windows::pure
