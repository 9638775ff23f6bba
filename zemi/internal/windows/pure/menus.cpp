/*
 * Turns menu data into the values and strings that the system menus and the page's DevTools
 * commands take. Item text is built in two steps, the label with its subtitle first and the
 * accelerator after it, while type and state bits are computed separately. The page helpers nest:
 * a role becomes a command name, the name a script literal, and the literal part of a JSON
 * parameter object. No state is held here; the id counter belongs to the caller.
 */
#include "zemi/internal/windows/pure/menus.h"

#include "base/json/json.h"
#include "zemi/internal/platform/records.h"

#include <array>
#include <utility>

namespace zemi::windows::pure {

std::optional<std::uint16_t> nextCommandId(std::uint16_t& last,
                                           const std::function<bool(std::uint16_t)>& taken) {
  // Every id gets one look; a full table would otherwise spin for ever.
  for (int tries = 0; tries < kLastCommandId; ++tries) {
    const std::uint16_t old = last;
    std::uint16_t id = static_cast<std::uint16_t>(old + 1);
    // Adding 1 to 0xFFFF wraps to 0 in 16 bits, which the upper bound alone would let through, and
    // 0 names no command.
    if (old == 0xFFFF || id > kLastCommandId) id = 1;
    // Stored before the check, so a taken id is stepped over both by the next try and by the next
    // call.
    last = id;
    if (!taken(id)) return id;
  }
  return std::nullopt;
}

std::string menuLabel(std::string_view label, std::string_view subtitle) {
  std::string text(label);
  if (subtitle.empty()) return text;
  text += " \xE2\x80\x94 ";
  for (const char c : subtitle) {
    text += c;
    // The label's own "&" is left alone because it marks the mnemonic.
    if (c == '&') text += '&';
  }
  return text;
}

std::string menuItemText(std::string_view label, std::string_view accelerator) {
  std::string text(label);
  if (!accelerator.empty()) {
    text += '\t';
    text += accelerator;
  }
  return text;
}

itemInfoBits itemInfoFor(bool enabled, bool checked, bool radio, bool ownerDrawn) {
  constexpr std::uint32_t kState = 0x1, kFType = 0x100, kString = 0x40;
  // 0x100 occurs twice with different meanings: in the mask it says the type field is valid, in
  // the type field it means owner-drawn.
  constexpr std::uint32_t kRadioCheck = 0x200, kOwnerDraw = 0x100, kChecked = 0x8, kGrayedDisabled = 0x3;
  itemInfoBits bits;
  // All three fields are announced even when their bits are 0, so an update also clears an old
  // check mark or disabled state.
  bits.mask = kState | kFType | kString;
  if (radio) bits.type |= kRadioCheck;
  if (ownerDrawn) bits.type |= kOwnerDraw;
  if (checked) bits.state |= kChecked;
  if (!enabled) bits.state |= kGrayedDisabled;
  return bits;
}

std::uint32_t rgbOfColorref(std::uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

std::optional<std::string> formatCommand(std::string_view role) {
  const std::string_view command = platform::DocumentCommand(role);
  if (command.empty()) return std::nullopt;
  return std::string(command);
}

std::string jsString(std::string_view text) {
  return base::json::Encode(base::json::Value(std::string(text)));
}

std::string execCommandParams(std::string_view command) {
  base::json::Value params = base::json::Value::object();
  // The command is quoted twice, here as a script literal and again when the whole object is
  // encoded, so bold ends up as \"bold\" in the JSON.
  params["expression"] = "document.execCommand(" + jsString(command) + ")";
  params["userGesture"] = true;
  return base::json::Encode(params);
}

std::string pasteKeyParams(bool down) {
  base::json::Value params = base::json::Value::object();
  params["type"] = down ? "rawKeyDown" : "keyUp";
  params["key"] = "Unidentified";
  if (down) params["commands"] = base::json::Value::array({"paste"});
  return base::json::Encode(params);
}

std::string insertTextParams(std::string_view text) {
  base::json::Value params = base::json::Value::object();
  params["text"] = std::string(text);
  return base::json::Encode(params);
}

}  // namespace zemi::windows::pure
