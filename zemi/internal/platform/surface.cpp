/*
 * Platform-neutral rules that a native surface needs: reading an accessibility tree, exchanging
 * text with input methods, translating and tracking keys, counting clicks and checking frame
 * buffers. Most functions are pure. Text positions are counted in UTF-16 units while the strings
 * are UTF-8, so the text functions convert through the two UTF-16 helpers. InputComposition,
 * ClickCounter and HeldKeys keep state between calls and expect events in the order they happened.
 * For text input, a context is built from the client first, and its Range method later maps
 * offsets in that context back to the document.
 */
#include "zemi/internal/platform/surface.h"

#include "zemi/internal/platform/interfaces.h"

#include "base/utf/utf.h"

#include <algorithm>
#include <limits>

namespace zemi::platform {

// ---- Access tree -------------------------------------------------------------

bool Ranged(AccessRole role) {
  return role == AccessRole::Slider || role == AccessRole::ProgressBar || role == AccessRole::Meter ||
         role == AccessRole::SpinButton;
}

bool Tabular(AccessRole role) {
  return role == AccessRole::Table || role == AccessRole::Grid || role == AccessRole::TreeGrid;
}

// Other roles get an empty setting, meaning changes are not announced. A log differs from a status
// in its flag, so that new lines are not treated as a change of the whole.
LiveSetting Live(AccessRole role) {
  switch (role) {
    case AccessRole::Status: return {"polite", true};
    case AccessRole::Log: return {"polite", false};
    case AccessRole::Alert: return {"assertive", true};
    default: return {};
  }
}

// Adding or moving a role so that these values shift stops the build, because the numbers
// themselves are relied on.
static_assert(static_cast<int>(AccessRole::Status) == 20 && static_cast<int>(AccessRole::Heading) == 43 &&
              static_cast<int>(AccessRole::Log) == 45 && static_cast<int>(AccessRole::Alert) == 47 &&
              static_cast<int>(AccessRole::Complementary) == 61);

namespace {

// The text of an enumeration value from its table; "" beyond it.
template <typename Enum, size_t N>
std::string NameOf(Enum value, const char* const (&names)[N]) {
  // A negative value turns into a huge index here, so it also ends in the empty string instead of
  // reading before the table.
  auto i = static_cast<size_t>(value);
  return i < N ? names[i] : "";
}

}  // namespace

std::string String(AccessPopup value) {
  // The position in the table is the enumeration's value, so the order here must follow the
  // declaration. The same holds for the two tables below.
  static const char* const kNames[] = {"", "menu", "listbox", "tree", "grid", "dialog"};
  return NameOf(value, kNames);
}

std::string String(AccessCurrent value) {
  static const char* const kNames[] = {"", "true", "page", "step", "location", "date", "time"};
  return NameOf(value, kNames);
}

std::string String(AccessAutoComplete value) {
  static const char* const kNames[] = {"", "inline", "list", "both"};
  return NameOf(value, kNames);
}

// Returns -1 for a top-level node, and also for an index or parent out of range. If nodes 1 and 2
// name each other and node 3 names 1, then 1 and 2 become top-level and 3 still hangs under 1.
std::int64_t ParentOf(const std::vector<AccessNode>& nodes, std::size_t i) {
  if (i >= nodes.size()) return -1;
  const auto n = static_cast<std::int64_t>(nodes.size());
  std::int64_t parent = nodes[i].Parent;
  if (parent < 0 || parent >= n) return -1;
  // Node i is cut loose only when it lies on a cycle of parents: walking up
  // at most n steps either comes back to it or not. A node below a cycle
  // keeps its parent, since the cycle's own nodes become top-level.
  std::int64_t at = parent;
  // A cycle has at most n nodes, so n steps are enough to come back to i. The bound also ends the
  // walk for a node below a cycle, which would otherwise circle forever. A node that is its own
  // parent is caught on the first step.
  for (std::int64_t steps = 0; steps < n; ++steps) {
    if (at == static_cast<std::int64_t>(i)) return -1;
    at = nodes[static_cast<size_t>(at)].Parent;
    if (at < 0 || at >= n) break;  // reaches the top
  }
  return parent;
}

// ---- Text input ------------------------------------------------------------------

std::int64_t UTF16Len(std::string_view text) {
  std::int64_t n = 0;
  // DecodeRune moves pos forward, which is why the loop has no increment. Code points from 0x10000
  // up take a surrogate pair, hence two units.
  for (size_t pos = 0; pos < text.size();) n += base::utf::DecodeRune(text, pos) >= 0x10000 ? 2 : 1;
  return n;
}

// Never splits a character. For a one-byte letter followed by a four-byte emoji, n = 2 falls
// inside the surrogate pair and gives byte 1, while n = 3 gives byte 5. Zero or a negative n gives
// 0, and n past the end gives the text's size.
std::size_t UTF16ByteOffset(std::string_view text, std::int64_t n) {
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    std::int64_t len = base::utf::DecodeRune(text, pos) >= 0x10000 ? 2 : 1;
    if (len > n) return start;
    n -= len;
  }
  return text.size();
}

TextRange NormalizeTextRange(TextRange r) {
  if (r.Start > r.End) std::swap(r.Start, r.End);
  // Clamping comes after the swap: {5, -2} becomes {-2, 5} and then {0, 5}.
  return {std::max<std::int64_t>(r.Start, 0), std::max<std::int64_t>(r.End, 0)};
}

// Builds the text around the caret as an input method should see it, without the text still being
// composed. Take "helloxyworld" with "xy" marked at 5..7, before 3 and after 4: the request is
// 2..9, the client returns "lloxywo", the cut leaves "llowo", and the caret sits at 5 - 2 = 3.
TextContext ClientTextContext(TextInputClient& client, std::int64_t before, std::int64_t after) {
  TextSelection sel = client.Selection();
  TextRange selection = NormalizeTextRange(sel.Range);
  // Taken from the original selection, because normalizing loses which end the caret was on.
  std::int64_t caret = sel.Caret();
  std::optional<TextRange> marked = client.MarkedRange();
  if (marked) marked = NormalizeTextRange(*marked);

  std::int64_t anchor = marked ? marked->Start : caret;
  TextRange want{std::max<std::int64_t>(anchor - before, 0), anchor + after};
  // Widened to hold the whole marked range, since a part of it could not be cut out below.
  if (marked) {
    want.Start = std::min(want.Start, marked->Start);
    want.End = std::max(want.End, marked->End);
  }
  TextInputClient::RangeText got = client.TextForRange(want);

  TextContext ctx;
  ctx.Text = std::move(got.Text);
  // The client may return less than was asked for, so offsets count from the range it reports, not
  // from the request.
  ctx.Base = got.Actual.Start;
  if (marked) {
    ctx.Marked = *marked;
    ctx.HasMarked = true;
  }
  // If the marked range is not wholly in the returned text, nothing is removed and Cut stays
  // unset, which tells Range not to correct for it.
  if (marked && marked->Start >= got.Actual.Start && marked->End <= got.Actual.End) {
    size_t from = UTF16ByteOffset(ctx.Text, marked->Start - ctx.Base);
    size_t to = UTF16ByteOffset(ctx.Text, marked->End - ctx.Base);
    ctx.Text.erase(from, to - from);
    ctx.Cut = true;
  }
  // Offsets into the text; with marked text all three sit at its start.
  const std::int64_t n = UTF16Len(ctx.Text);
  auto place = [&](std::int64_t off) { return std::clamp<std::int64_t>(off - ctx.Base, 0, n); };
  if (marked) {
    ctx.SelStart = ctx.SelEnd = ctx.Caret = place(marked->Start);
  } else {
    ctx.SelStart = place(selection.Start);
    ctx.SelEnd = place(selection.End);
    ctx.Caret = place(caret);
  }
  return ctx;
}

// Maps offsets in Text back to document positions. Ends beyond the cut are moved over the marked
// text. With Base 2 and "xy" marked at 5..7, {4, 5} becomes {6, 7} and then {8, 9}.
TextRange TextContext::Range(TextRange r) const {
  const std::int64_t n = UTF16Len(Text);
  TextRange norm = NormalizeTextRange(r);
  TextRange out{Base + std::min(norm.Start, n), Base + std::min(norm.End, n)};
  if (Cut) {
    std::int64_t len = Marked.End - Marked.Start;
    // The comparison is strict so that an offset exactly at the cut stays in front of the marked
    // text. An empty range at the caret therefore stays empty and does not jump behind it.
    if (out.Start > Marked.Start) out.Start += len;
    if (out.End > Marked.Start) out.End += len;
  }
  return out;
}

void InputComposition::Reset() { pending_.reset(); }

// Keeps the composed text and remembers where it was, so that a Replace arriving afterwards
// without a range can still aim at it. The range must be read before UnmarkText, after which the
// client has no marked range to report.
void InputComposition::End(TextInputClient& client) {
  if (std::optional<TextRange> marked = client.MarkedRange()) pending_ = *marked;
  client.UnmarkText();
}

// Unlike End, this sets the marked text to nothing before unmarking, and leaves no range for a
// later Replace.
void InputComposition::Cancel(TextInputClient& client) {
  pending_.reset();
  if (client.MarkedRange()) {
    client.SetMarkedText(std::nullopt, "", TextRange{});
    client.UnmarkText();
  }
}

void InputComposition::Replace(TextInputClient& client, const std::optional<TextRange>& range,
                               const std::string& text) {
  // A range given by the caller wins over the remembered one. The remembered range serves one
  // replacement at most and is cleared before the client is called, so a nested call cannot use it
  // again.
  std::optional<TextRange> target = range ? range : pending_;
  pending_.reset();
  client.ReplaceText(target, text);
}

// ---- Keys and clicks ----------------------------------------------------------------

const std::map<std::uint8_t, Key>& KeysByScanCode() {
  // Built once, on first use; C++ makes that initialization safe across threads.
  static const std::map<std::uint8_t, Key> table = [] {
    std::map<std::uint8_t, Key> t;
    // 0x02..0x0A are 1..9, 0x0B is 0.
    for (int i = 0; i < 9; ++i) t[static_cast<std::uint8_t>(0x02 + i)] = static_cast<Key>(static_cast<int>(Key::D1) + i);
    t[0x0B] = Key::D0;
    t[0x0C] = Key::Minus;
    t[0x0D] = Key::Equals;
    t[0x1A] = Key::LeftBracket;
    t[0x1B] = Key::RightBracket;
    t[0x27] = Key::Semicolon;
    t[0x28] = Key::Quote;
    t[0x29] = Key::Backquote;
    t[0x2B] = Key::Backslash;
    t[0x33] = Key::Comma;
    t[0x34] = Key::Period;
    t[0x35] = Key::Slash;
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    // Codes rise by one from left to right along a row, so only the first is needed: S is second
    // in the row at 0x1E and gets 0x1F. This relies on the Key letters being consecutive from A to
    // Z.
    const std::uint8_t starts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r) {
      for (int i = 0; rows[r][i]; ++i) {
        t[static_cast<std::uint8_t>(starts[r] + i)] = static_cast<Key>(static_cast<int>(Key::A) + (rows[r][i] - 'A'));
      }
    }
    return t;
  }();
  return table;
}

Key KeyForScancode(std::uint8_t scanCode) {
  const auto& t = KeysByScanCode();
  auto it = t.find(scanCode);
  return it == t.end() ? Key::None : it->second;
}

// Shortcuts go by the key's place on the keyboard, whatever the layout prints there. Shift alone
// does not count, because it is part of ordinary typing.
bool KeyByPosition(Key positionKey, Modifiers mods) {
  return positionKey != Key::None && (mods & (kModCtrl | kModAlt | kModSuper)) != 0;
}

KeyCode KeyCodeForXT(std::uint8_t sc, bool extended) {
  // The flag selects a different key for the same code: 0x1C gives 88 with it and 40 without.
  // Unknown extended codes return 0 here and must not fall through to the plain table.
  if (extended) {
    switch (sc) {
      case 0x1C: return 88;
      case 0x1D: return 228;
      case 0x35: return 84;
      case 0x36: return 229;
      case 0x37: return 70;
      case 0x38: return 230;
      case 0x45: return 83;
      case 0x46: return 72;
      case 0x47: return 74;
      case 0x48: return 82;
      case 0x49: return 75;
      case 0x4B: return 80;
      case 0x4D: return 79;
      case 0x4F: return 77;
      case 0x50: return 81;
      case 0x51: return 78;
      case 0x52: return 73;
      case 0x53: return 76;
      case 0x5B: return 227;
      case 0x5C: return 231;
      case 0x5D: return 101;
      case 0x5E: return 102;
      default: return 0;
    }
  }
  switch (sc) {
    case 0x45: return 72;  // Pause arrives without the flag
    case 0x54: return 70;  // Print Screen with Alt
    case 0x59: return 103;
    case 0x70: return 136;
    case 0x71: return 145;
    case 0x72: return 144;
    case 0x73: return 135;
    case 0x76: return 115;
    case 0x77: return 147;
    case 0x78: return 146;
    case 0x79: return 138;
    case 0x7B: return 139;
    case 0x7D: return 137;
    case 0x7E: return 133;
    default: break;
  }
  if (sc >= 0x64 && sc <= 0x6E) return static_cast<KeyCode>(104 + (sc - 0x64));  // F13..F23
  // Scan-code set 1 to HID usages, 0x00..0x58.
  static const std::uint8_t kSet1[0x59] = {
      0,  41, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 45, 46, 42, 43,      // 0x00
      20, 26, 8,  21, 23, 28, 24, 12, 18, 19, 47, 48, 40, 224, 4, 22,      // 0x10
      7,  9,  10, 11, 13, 14, 15, 51, 52, 53, 225, 49, 29, 27, 6, 25,      // 0x20
      5,  17, 16, 54, 55, 56, 229, 85, 226, 44, 57, 58, 59, 60, 61, 62,    // 0x30
      63, 64, 65, 66, 67, 72, 71, 95, 96, 97, 86, 92, 93, 94, 87, 89,      // 0x40
      90, 91, 98, 99, 70, 0,  100, 68, 69,                                 // 0x50
  };
  // 0 means no usage, both for codes past the table and for the gaps within it.
  return sc < std::size(kSet1) ? kSet1[sc] : 0;
}

// Returns 1 for a single click, 2 for a double click and so on. Each press is compared with the
// one just before it, not with the first of the series, and becomes the new reference even when it
// starts over.
std::int64_t ClickCounter::Press(std::int64_t button, double x, double y, std::uint32_t timeMs,
                                 const DoubleClick& limits) {
  // With the last press at 0xFFFFFFF0 and this one at 0x10, the difference is 32 ms.
  const std::uint32_t since = timeMs - time_;  // unsigned: survives the counter's wrap
  const auto limitMs = std::chrono::duration_cast<std::chrono::milliseconds>(limits.Time).count();
  // The check on count_ keeps the first press from being compared with a press that never
  // happened. The limits themselves still count as inside.
  const bool again = count_ > 0 && button == button_ && static_cast<std::int64_t>(since) <= limitMs &&
                     std::abs(x - x_) <= limits.DX && std::abs(y - y_) <= limits.DY;
  count_ = again ? count_ + 1 : 1;
  time_ = timeMs;
  x_ = x;
  y_ = y;
  button_ = button;
  return count_;
}

// When both positions are known they alone decide, as the Key of one physical key can differ
// between its press and release. Otherwise the Key decides, and two entries without one do not
// match.
bool HeldKeys::Same(const Entry& a, const Entry& b) {
  if (a.Position != Key::None && b.Position != Key::None) return a.Position == b.Position;
  return a.Key != Key::None && a.Key == b.Key;
}

// Returns whether the event should be passed on. held_ lists the keys that are down, gone_ those
// whose key-up Lift has already sent while the real one is still to come.
bool HeldKeys::Track(const SurfaceEvent& event) {
  const Entry e{event.Key, event.PhysicalKey, event.Code};
  auto matching = [&](std::vector<Entry>& list) {
    return std::find_if(list.begin(), list.end(), [&](const Entry& h) { return Same(h, e); });
  };
  switch (event.Kind) {
    case SurfaceEventKind::KeyDown: {
      // A new press ends the wait for the earlier key-up; if the entry stayed, it could swallow
      // the release of this press.
      if (auto it = matching(gone_); it != gone_.end()) gone_.erase(it);
      // Auto-repeat sends further key-downs, which must not add a second entry.
      if (matching(held_) == held_.end() && (e.Key != Key::None || e.Position != Key::None)) held_.push_back(e);
      return true;
    }
    case SurfaceEventKind::KeyUp: {
      if (auto it = matching(held_); it != held_.end()) {
        held_.erase(it);
        return true;
      }
      if (auto it = matching(gone_); it != gone_.end()) {
        gone_.erase(it);
        return false;  // its key-up was already sent
      }
      return true;
    }
    case SurfaceEventKind::FocusLost:
      held_.clear();
      gone_.clear();
      return true;
    default:
      return true;
  }
}

void HeldKeys::Lift(Key key, Key positionKey, Modifiers mods, const Send& send) {
  const Entry want{key, positionKey, 0};
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Entry& h) { return Same(h, want); });
  if (it == held_.end()) return;
  // A copy, because send may call back into Track and invalidate the iterator.
  const Entry lifted = *it;
  SurfaceEvent up;
  up.Kind = SurfaceEventKind::KeyUp;
  up.Key = lifted.Key;
  up.PhysicalKey = lifted.Position;
  up.Code = lifted.Code;
  up.Mods = mods;
  if (send) send(up);
  // The send may have changed the lists; remove the lifted entry anew.
  auto again = std::find_if(held_.begin(), held_.end(), [&](const Entry& h) { return Same(h, lifted); });
  if (again != held_.end()) held_.erase(again);
  // From here on, Track drops the real key-up when it arrives, so the receiver does not see two.
  gone_.push_back(lifted);
}

void HeldKeys::LiftAll(Modifiers mods, const Send& send) {
  while (!held_.empty()) {
    const Entry first = held_.front();
    const size_t before = held_.size();
    Lift(first.Key, first.Position, mods, send);
    if (held_.size() >= before) held_.erase(held_.begin());  // never loop on an entry Lift cannot find
  }
}

// ---- Frames ------------------------------------------------------------------------

bool FrameDrawable(std::size_t length, std::int64_t stride, std::int64_t width, std::int64_t height) {
  // Must come first: it rules out division by zero and negative values that the unsigned casts
  // would turn into huge ones.
  if (width <= 0 || height <= 0 || stride <= 0) return false;
  // Pixels take 4 bytes, and dividing the stride avoids an overflow in width * 4. For 100 by 10
  // pixels with a stride of 400, 4000 bytes allow 10 rows and pass, while 3999 allow only 9 and
  // fail.
  if (stride % 4 != 0 || stride / 4 < width) return false;
  // stride × height ≤ length without forming the product.
  return static_cast<std::uint64_t>(height) <= length / static_cast<std::uint64_t>(stride);
}

}  // namespace zemi::platform
