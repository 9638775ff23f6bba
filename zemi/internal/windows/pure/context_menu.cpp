/*
 * Translates the web view's item names and reconciles its labels with what the framework made of
 * them. Relabelling walks the item tree twice, first restoring mnemonic marks and then hiding
 * emptied items, and changes the shared items in place. An item's Native number ties it to its
 * original label; 0 means it has none.
 */
#include "zemi/internal/windows/pure/context_menu.h"

#include <array>
#include <utility>

namespace zemi::windows::pure {

namespace {

// The web view's item names the framework has names of its own for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> contextItemRenames = {{
    {"inspectElement", "inspect"},
    {"saveLinkAs", "downloadLink"},
    {"copyLinkLocation", "copyLink"},
    {"saveImageAs", "downloadImage"},
    {"copyImageLocation", "copyImageURL"},
    {"saveMediaAs", "downloadMedia"},
    {"copyVideoLocation", "copyMediaURL"},
    {"copyAudioLocation", "copyMediaURL"},
    {"loop", "mediaLoop"},
    {"showAllControls", "mediaControls"},
    {"spellcheck", "spellingGuess"},
}};

void putLabelsBack(const std::vector<std::shared_ptr<platform::MenuItem>>& items,
                   const std::vector<std::string>& labels) {
  for (const auto& item : items) {
    if (!item) continue;
    // Native counts from 1, so it is checked against both ends before the subtraction makes it an
    // index.
    if (item->Native >= 1 && static_cast<size_t>(item->Native) <= labels.size()) {
      const std::string& native = labels[static_cast<size_t>(item->Native - 1)];
      // Only a label still equal to the stripped original gets its marks back; "Duplicate" in
      // place of "&Copy" stays.
      if (item->Label == withoutAmpersands(native)) item->Label = native;
    }
    if (item->Submenu) putLabelsBack(item->Submenu->Items, labels);
  }
}

void hideEmptied(const std::vector<std::shared_ptr<platform::MenuItem>>& items) {
  for (const auto& item : items) {
    if (!item) continue;
    if (item->Native > 0 && item->Label.empty() && item->Type != platform::MenuItemType::Separator) {
      item->Visible = false;
    }
    if (item->Submenu) hideEmptied(item->Submenu->Items);
  }
}

}  // namespace

std::string contextItemName(std::string_view webViewName) {
  for (const auto& [from, to] : contextItemRenames) {
    if (from == webViewName) return std::string(to);
  }
  return std::string(webViewName);
}

std::string withoutAmpersands(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Skipping ahead puts the second "&" of "A&&B" out as text, giving "A&B"; the bound lets a
    // final "&" through.
    if (text[i] == '&' && i + 1 < text.size()) ++i;  // the marked character is kept whatever it is
    out += text[i];
  }
  return out;
}

void relabel(const std::vector<std::shared_ptr<platform::MenuItem>>& items,
             const std::vector<std::string>& labels) {
  putLabelsBack(items, labels);
  hideEmptied(items);
}

}  // namespace zemi::windows::pure
