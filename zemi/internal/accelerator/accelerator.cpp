/*
 * Turns text such as "Ctrl+Shift+S" into modifier bits and one canonical key name. Outer spaces
 * are trimmed, the text is cut at its plus signs, and the pieces are read left to right: the last
 * must name a key, those before it must name modifiers. Names are matched on lower-case copies,
 * while error messages quote the text as the caller passed it. The first piece that cannot be read
 * ends the parse with an Invalid error.
 */
#include "zemi/internal/accelerator/accelerator.h"

#include "base/error.h"
#include "base/quote.h"
#include "base/unicode/unicode.h"
#include "base/utf/utf.h"

#include <charconv>
#include <map>

namespace zemi::accelerator {
namespace {

// Key pieces by their lower-case form.
const std::map<std::string, std::string, std::less<>>& keyNames() {
  // Lookups pass the lower-case piece, so an entry added here needs a lower-case left side to be
  // found. Several spellings may share one name, as "esc" and "escape" do.
  static const std::map<std::string, std::string, std::less<>> names = {
      {"plus", "+"},
      {"space", "Space"},
      {"tab", "Tab"},
      {"capslock", "CapsLock"},
      {"numlock", "NumLock"},
      {"scrolllock", "ScrollLock"},
      {"backspace", "Backspace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"ins", "Insert"},
      {"return", "Enter"},
      {"enter", "Enter"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "PageUp"},
      {"pagedown", "PageDown"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"volumeup", "VolumeUp"},
      {"volumedown", "VolumeDown"},
      {"volumemute", "VolumeMute"},
      {"medianexttrack", "MediaNextTrack"},
      {"mediaprevioustrack", "MediaPreviousTrack"},
      {"mediastop", "MediaStop"},
      {"mediaplaypause", "MediaPlayPause"},
      {"printscreen", "PrintScreen"},
      {"numdec", "NumDec"},
      {"numadd", "NumAdd"},
      {"numsub", "NumSub"},
      {"nummult", "NumMult"},
      {"numdiv", "NumDiv"},
  };
  return names;
}

// True for one code point of any byte length. Decoding moves pos past the first one, so reaching
// the end means nothing follows it.
bool oneCharacter(std::string_view text) {
  if (text.empty()) return false;
  size_t pos = 0;
  base::utf::DecodeRune(text, pos);
  return pos == text.size();
}

// The number of "f1" to "f24", written without sign or leading zero.
std::optional<int> functionKey(std::string_view lower) {
  if (lower.size() < 2 || lower.size() > 3 || lower[0] != 'f' || lower[1] == '0') return std::nullopt;
  int n = 0;
  const char* end = lower.data() + lower.size();
  auto [at, ec] = std::from_chars(lower.data() + 1, end, n);
  // The whole rest must be digits: "f1x" stops before the end, and "f-1", which from_chars does
  // read, falls to the range check.
  if (ec != std::errc() || at != end || n < 1 || n > 24) return std::nullopt;
  return n;
}

}  // namespace

std::vector<std::string_view> splitParts(std::string_view accelerator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t plus = accelerator.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(accelerator.substr(start));
      break;
    }
    parts.push_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  // "Ctrl++" splits into "Ctrl", "", "": the last two are the plus key. A
  // lone "+" splits into "", "" and is the plus key too.
  if (accelerator == "+") return {"+"};
  if (accelerator.size() >= 2 && accelerator.substr(accelerator.size() - 2) == "++") {
    // A text ending in "++" yields at least three pieces, so two can be dropped. "++" itself
    // leaves "" and "+", and Parse then rejects the empty modifier.
    parts.resize(parts.size() - 2);
    parts.push_back("+");
  }
  return parts;
}

std::optional<Modifiers> modifier(std::string_view piece, std::string_view platform) {
  const std::string name = base::unicode::ToLower(piece);
  if (name == "cmd" || name == "command" || name == "meta" || name == "super" || name == "win") return Win;
  if (name == "ctrl" || name == "control") return Ctrl;
  if (name == "alt" || name == "altgr" || name == "option") return Alt;
  if (name == "shift") return Shift;
  // These two spellings alone look at the platform; "cmd" gives Win everywhere.
  if (name == "cmdorctrl" || name == "commandorcontrol") return platform == "darwin" ? Win : Ctrl;
  return std::nullopt;
}

base::Result<std::string> parseKey(std::string_view piece) {
  const std::string lower = base::unicode::ToLower(piece);
  // Comes before the table so that "+", "," or "S" need no entry there.
  if (oneCharacter(piece)) return lower;
  if (auto it = keyNames().find(lower); it != keyNames().end()) return it->second;
  if (auto n = functionKey(lower)) return fmt::format("F{}", *n);
  if (lower.size() == 4 && lower.substr(0, 3) == "num" && lower[3] >= '0' && lower[3] <= '9') {
    return std::string("Num") + lower[3];
  }
  return base::Error(fmt::format("unknown key {}", base::Quote(piece)), base::ErrorKind::Invalid);
}

base::Result<Accelerator> Parse(std::string_view accelerator, std::string_view platform) {
  // Without this, the last space in "Ctrl++ " would hide the "++" that splitParts looks for at the
  // end.
  const std::string_view trimmed = base::unicode::TrimSpace(accelerator);
  if (trimmed.empty()) return base::Error("accelerator: empty accelerator", base::ErrorKind::Invalid);
  const std::vector<std::string_view> parts = splitParts(trimmed);
  Accelerator result;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Spaces around a piece are allowed, but a piece of spaces alone counts as empty: "Ctrl+ +" is
    // rejected, not read as the plus key.
    const std::string_view piece = base::unicode::TrimSpace(parts[i]);
    if (piece.empty()) {
      return base::Error(fmt::format("accelerator: invalid accelerator {}", base::Quote(accelerator)),
                         base::ErrorKind::Invalid);
    }
    if (i + 1 == parts.size()) {
      base::Result<std::string> key = parseKey(piece);
      if (!key.ok())
        return base::Wrapf(key.error(), "accelerator: {} in {}", key.error(), base::Quote(accelerator));
      result.key = std::move(key).value();
      break;
    }
    const std::optional<Modifiers> bit = modifier(piece, platform);
    if (!bit) {
      return base::Error(
          fmt::format("accelerator: unknown modifier {} in {}", base::Quote(piece), base::Quote(accelerator)),
          base::ErrorKind::Invalid);
    }
    // Repeated modifiers do no harm, since a bit can be set twice: "Ctrl+Control+x" gives 2 | 2 =
    // 2.
    result.modifiers |= *bit;
  }
  return result;
}

}  // namespace zemi::accelerator
