#pragma once
// What the native menus work out without asking the system: the next
// free command id, the text an item shows, the bits one item update sets,
// the colour order of the menu text, and the page commands behind the
// edit and format roles.
//
// Thread rule: any thread; nothing here keeps state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zemi::windows::pure {

// Command ids run from 1 to 0xEFFF; 0 names no command.
inline constexpr std::uint16_t kLastCommandId = 0xEFFF;

// The command id after `last` that `taken` does not hold, rising and
// wrapping to 1; `last` becomes it. Nothing when every id is taken: one
// full round is tried, then `last` is where it started.
std::optional<std::uint16_t> nextCommandId(std::uint16_t& last,
                                           const std::function<bool(std::uint16_t)>& taken);

// An item's label, with " — " and the subtitle (its "&" doubled, so it
// gives no mnemonic) when there is one.
std::string menuLabel(std::string_view label, std::string_view subtitle);
// The text handed to the system: the label, then a tab and the
// accelerator text when there is one.
std::string menuItemText(std::string_view label, std::string_view accelerator);

// The fields of one by-command SetMenuItemInfoW that sets text, type and state.
struct itemInfoBits {
  std::uint32_t mask = 0, type = 0, state = 0;
};
itemInfoBits itemInfoFor(bool enabled, bool checked, bool radio, bool ownerDrawn);

// A COLORREF (0x00BBGGRR) as 0xRRGGBB.
std::uint32_t rgbOfColorref(std::uint32_t colorref);

// The document command of an edit or format role the page carries out
// through execCommand; nothing for "paste", "pasteAndMatchStyle" (which
// go their own way) and every other role.
std::optional<std::string> formatCommand(std::string_view role);
// Text as a script string literal (JSON's quoting).
std::string jsString(std::string_view text);
// The DevTools parameters that run the command in the focused page as if
// the user did.
std::string execCommandParams(std::string_view command);
// The parameters of the key press that pastes: the key down with the
// paste command, or the key up after it.
std::string pasteKeyParams(bool down);
// The parameters that insert plain text.
std::string insertTextParams(std::string_view text);

}  // namespace zemi::windows::pure
