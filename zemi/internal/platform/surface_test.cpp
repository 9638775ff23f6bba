#include "zemi/internal/platform/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace zemi::platform {
namespace {

using ::testing::ElementsAre;

TEST(Keys, KeyCodeForXT) {
  struct Case {
    std::uint8_t scan;
    bool extended;
    KeyCode want;
  } cases[] = {
      {0x1C, true, 88},  {0x1C, false, 40},  // keypad Enter, Enter
      {0x45, true, 83},  {0x45, false, 72},  // Num Lock, Pause
      {0x5A, false, 0},  {0x00, false, 0},   {0x01, false, 41},  {0x1E, false, 4},
      {0x1D, false, 224}, {0x1D, true, 228}, {0x38, true, 230},  {0x5B, true, 227},
      {0x53, false, 99}, {0x53, true, 76},   {0x57, false, 68},  {0x58, false, 69},
      {0x54, false, 70}, {0x64, false, 104}, {0x6E, false, 114}, {0x76, false, 115},
      {0x7E, false, 133}, {0x7F, false, 0},  {0x10, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyCodeForXT(c.scan, c.extended), c.want) << std::hex << int(c.scan) << " " << c.extended;
  }
}

TEST(Keys, ScanCodesByPosition) {
  EXPECT_EQ(KeysByScanCode().size(), 47u);
  EXPECT_EQ(KeyForScancode(0x10), Key::Q);
  EXPECT_EQ(KeyForScancode(0x2C), Key::Z);
  EXPECT_EQ(KeyForScancode(0x0B), Key::D0);
  EXPECT_EQ(KeyForScancode(0x02), Key::D1);
  EXPECT_EQ(KeyForScancode(0x29), Key::Backquote);
  EXPECT_EQ(KeyForScancode(0x1C), Key::None);
  EXPECT_TRUE(KeyByPosition(Key::A, kModCtrl));
  EXPECT_TRUE(KeyByPosition(Key::A, kModSuper | kModShift));
  EXPECT_FALSE(KeyByPosition(Key::A, kModShift));
  EXPECT_FALSE(KeyByPosition(Key::None, kModCtrl));
}

TEST(Clicks, CountsAcrossTheCounterWrap) {
  const DoubleClick limits{std::chrono::milliseconds(500), 4, 4};
  ClickCounter c;
  EXPECT_EQ(c.Press(0, 10, 10, 1000, limits), 1);
  EXPECT_EQ(c.Press(0, 10, 10, 1010, limits), 2);
  EXPECT_EQ(c.Press(0, 12, 13, 1020, limits), 3);
  EXPECT_EQ(c.Press(1, 12, 13, 1030, limits), 1);  // another button
  EXPECT_EQ(c.Press(1, 20, 13, 1040, limits), 1);  // too far
  EXPECT_EQ(c.Press(1, 20, 13, 1541, limits), 1);  // too late
  const std::uint32_t last = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(c.Press(0, 0, 0, last, limits), 1);
  EXPECT_EQ(c.Press(0, 0, 0, 0, limits), 2);  // 1 ms later, after the wrap
  EXPECT_EQ(c.Press(0, 0, 0, 2000, limits), 1);
  EXPECT_EQ(c.Press(0, 0, 0, 1000, limits), 1);  // a clock that went back is far away, not near
}

SurfaceEvent KeyEvent(SurfaceEventKind kind, Key key, Key position = Key::None, KeyCode code = 0) {
  SurfaceEvent e;
  e.Kind = kind;
  e.Key = key;
  e.PhysicalKey = position;
  e.Code = code;
  return e;
}

TEST(HeldKeysTest, LiftAllThenTheRealKeyUpIsSwallowed) {
  HeldKeys keys;
  std::vector<SurfaceEvent> sent;
  auto send = [&](const SurfaceEvent& e) {
    sent.push_back(e);
    return true;
  };
  ASSERT_TRUE(keys.Track(KeyEvent(SurfaceEventKind::KeyDown, Key::A, Key::A, 4)));
  ASSERT_TRUE(keys.Track(KeyEvent(SurfaceEventKind::KeyDown, Key::A, Key::A, 4)));  // auto-repeat: held once
  ASSERT_TRUE(keys.Track(KeyEvent(SurfaceEventKind::KeyDown, Key::Enter, Key::None, 40)));
  EXPECT_EQ(keys.Held(), 2u);
  keys.LiftAll(kModCtrl, send);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Kind, SurfaceEventKind::KeyUp);
  EXPECT_EQ(sent[0].Key, Key::A);
  EXPECT_EQ(sent[0].Code, 4);
  EXPECT_EQ(sent[0].Mods, kModCtrl);
  EXPECT_EQ(sent[1].Key, Key::Enter);
  EXPECT_EQ(keys.Held(), 0u);

  EXPECT_FALSE(keys.Track(KeyEvent(SurfaceEventKind::KeyUp, Key::A, Key::A, 4)));  // already sent
  EXPECT_TRUE(keys.Track(KeyEvent(SurfaceEventKind::KeyUp, Key::A, Key::A, 4)));   // a stray one goes through
  // A new press after LiftAll is tracked normally, and its release is sent.
  EXPECT_TRUE(keys.Track(KeyEvent(SurfaceEventKind::KeyDown, Key::Enter, Key::None, 40)));
  EXPECT_TRUE(keys.Track(KeyEvent(SurfaceEventKind::KeyUp, Key::Enter, Key::None, 40)));
}

TEST(HeldKeysTest, LiftByPositionAndFocusLoss) {
  HeldKeys keys;
  int sent = 0;
  auto send = [&](const SurfaceEvent&) { return ++sent, true; };
  keys.Track(KeyEvent(SurfaceEventKind::KeyDown, Key::Q, Key::A, 4));  // a French layout's A
  keys.Lift(Key::None, Key::Q, 0, send);  // another position: nothing
  EXPECT_EQ(sent, 0);
  keys.Lift(Key::None, Key::A, 0, send);  // the input method took the release
  EXPECT_EQ(sent, 1);
  keys.Track(KeyEvent(SurfaceEventKind::KeyDown, Key::B, Key::B, 5));
  keys.Track(KeyEvent(SurfaceEventKind::FocusLost, Key::None));
  EXPECT_EQ(keys.Held(), 0u);
  EXPECT_TRUE(keys.Track(KeyEvent(SurfaceEventKind::KeyUp, Key::Q, Key::A, 4)));  // released list emptied too
}

TEST(Utf16, LengthsAndOffsets) {
  const std::string text = "a\xF0\x9F\x8E\xB5" "b";  // a, U+1F3B5, b
  EXPECT_EQ(UTF16Len(text), 4);
  EXPECT_EQ(UTF16Len("\xFF" "x"), 2);  // an ill-formed byte counts as one U+FFFD
  struct Case {
    std::string text;
    std::int64_t n;
    size_t want;
  } cases[] = {
      {"\xF0\x9F\x8E\xB5", 1, 0},  // inside the pair: the character's start
      {"\xF0\x9F\x8E\xB5", 2, 4},
      {text, 0, 0},
      {text, 1, 1},
      {text, 3, 5},
      {text, 9, text.size()},
      {"\xC3\xA9" "\xFF" "z", 2, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(UTF16ByteOffset(c.text, c.n), c.want) << c.n;
  EXPECT_EQ(NormalizeTextRange({5, -2}), (TextRange{0, 5}));
}

// A text-input client over a UTF-8 document with UTF-16 offsets.
class FakeClient : public TextInputClient {
 public:
  std::string doc;
  TextSelection selection;
  std::optional<TextRange> marked;
  std::vector<std::string> calls;

  RangeBounds BoundsForRange(const TextRange& r) override { return {{}, r, false}; }
  std::optional<std::int64_t> IndexForPoint(double, double) override { return std::nullopt; }
  std::optional<TextRange> MarkedRange() override { return marked; }
  void ReplaceText(std::optional<TextRange> r, const std::string& text) override {
    calls.push_back("Replace " + (r ? std::to_string(r->Start) + "-" + std::to_string(r->End) : "sel") + " " + text);
    marked.reset();
  }
  TextSelection Selection() override { return selection; }
  void SetMarkedText(std::optional<TextRange> r, const std::string& text, const TextRange&) override {
    calls.push_back(std::string("Mark ") + (r ? "range" : "none") + " [" + text + "]");
  }
  RangeText TextForRange(const TextRange& r) override {
    const std::int64_t n = UTF16Len(doc);
    TextRange actual{std::min(r.Start, n), std::min(r.End, n)};
    size_t from = UTF16ByteOffset(doc, actual.Start), to = UTF16ByteOffset(doc, actual.End);
    return {doc.substr(from, to - from), actual};
  }
  void UnmarkText() override {
    calls.push_back("Unmark");
    marked.reset();
  }
};

TEST(TextContexts, MarkedTextBeyondTheBasicPlaneIsCutOut) {
  FakeClient client;
  // "ab" + U+1F3B5 (marked, 2 units) + "cd": units a0 b1 [2,4) c4 d5.
  client.doc = "ab\xF0\x9F\x8E\xB5" "cd";
  client.selection = {{4, 4}, false};
  client.marked = TextRange{2, 4};
  TextContext ctx = ClientTextContext(client, 1024, 1024);
  EXPECT_EQ(ctx.Text, "abcd");
  EXPECT_TRUE(ctx.Cut);
  EXPECT_EQ(ctx.Base, 0);
  EXPECT_EQ(ctx.SelStart, 2);
  EXPECT_EQ(ctx.SelEnd, 2);
  EXPECT_EQ(ctx.Caret, 2);
  EXPECT_EQ(ctx.Range({3, 4}), (TextRange{5, 6}));  // after the cut: past the marked text
  EXPECT_EQ(ctx.Range({0, 2}), (TextRange{0, 2}));  // up to the cut point: unchanged
  EXPECT_EQ(ctx.Range({2, 3}), (TextRange{2, 5}));  // from the cut point: only the end moves
  EXPECT_EQ(ctx.Range({9, 1}), (TextRange{1, 6}));  // ordered, cut to the text
}

TEST(TextContexts, AWindowAroundTheCaretWithoutMarkedText) {
  FakeClient client;
  client.doc = "0123456789";
  client.selection = {{4, 6}, true};  // reversed: the caret is at the start
  TextContext ctx = ClientTextContext(client, 2, 3);
  EXPECT_EQ(ctx.Base, 2);
  EXPECT_EQ(ctx.Text, "23456");
  EXPECT_EQ(ctx.SelStart, 2);
  EXPECT_EQ(ctx.SelEnd, 4);
  EXPECT_EQ(ctx.Caret, 2);
  EXPECT_FALSE(ctx.Cut);
  EXPECT_EQ(ctx.Range({1, 2}), (TextRange{3, 4}));
}

TEST(Compositions, EndCancelAndReplace) {
  FakeClient client;
  InputComposition comp;
  client.marked = TextRange{3, 5};
  comp.End(client);
  EXPECT_EQ(comp.Pending(), (TextRange{3, 5}));
  comp.Replace(client, std::nullopt, "x");  // replaces the ended composition's range
  EXPECT_FALSE(comp.Pending().has_value());
  comp.Replace(client, std::nullopt, "y");  // then the selection
  client.marked = TextRange{1, 2};
  comp.Cancel(client);
  comp.Cancel(client);  // nothing marked any more: nothing to undo
  EXPECT_THAT(client.calls, ElementsAre("Unmark", "Replace 3-5 x", "Replace sel y", "Mark none []", "Unmark"));
}

TEST(AccessTrees, BadParentsCountAsTopLevel) {
  std::vector<AccessNode> nodes(6);
  nodes[0].Parent = -1;
  nodes[1].Parent = 0;
  nodes[2].Parent = 1;
  nodes[3].Parent = 4;  // 3 → 4 → 3: a cycle
  nodes[4].Parent = 3;
  nodes[5].Parent = 99;  // out of range
  EXPECT_EQ(ParentOf(nodes, 0), -1);
  EXPECT_EQ(ParentOf(nodes, 1), 0);
  EXPECT_EQ(ParentOf(nodes, 2), 1);
  EXPECT_EQ(ParentOf(nodes, 3), -1);
  EXPECT_EQ(ParentOf(nodes, 4), -1);
  EXPECT_EQ(ParentOf(nodes, 5), -1);
  nodes[1].Parent = 1;  // its own parent
  EXPECT_EQ(ParentOf(nodes, 1), -1);
  EXPECT_EQ(ParentOf(nodes, 2), 1);  // below a cycle: its parent, now top-level, stays
}

TEST(AccessTrees, RolePredicatesAndTexts) {
  EXPECT_TRUE(Ranged(AccessRole::Slider));
  EXPECT_TRUE(Ranged(AccessRole::SpinButton));
  EXPECT_FALSE(Ranged(AccessRole::Button));
  EXPECT_TRUE(Tabular(AccessRole::TreeGrid));
  EXPECT_EQ(Live(AccessRole::Status), (LiveSetting{"polite", true}));
  EXPECT_EQ(Live(AccessRole::Log), (LiveSetting{"polite", false}));
  EXPECT_EQ(Live(AccessRole::Alert), (LiveSetting{"assertive", true}));
  EXPECT_EQ(Live(AccessRole::Timer), LiveSetting{});
  EXPECT_EQ(String(AccessPopup::Dialog), "dialog");
  EXPECT_EQ(String(AccessCurrent::True), "true");
  EXPECT_EQ(String(AccessAutoComplete::Both), "both");
  EXPECT_EQ(String(static_cast<AccessPopup>(9)), "");
}

TEST(Frames, OnlyWellFormedFramesAreDrawn) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    size_t length;
    std::int64_t stride, width, height;
    bool want;
  } cases[] = {
      {16, 8, 2, 2, true},
      {15, 8, 2, 2, false},     // fewer bytes than stride × height
      {64, 12, 2, 2, true},     // a stride with padding
      {64, 6, 1, 2, false},     // not a multiple of 4
      {64, 4, 2, 2, false},     // narrower than 4 × width
      {64, 8, 0, 2, false},
      {64, 8, 2, 0, false},
      {64, -8, 2, 2, false},
      {64, 8, 2, kMax, false},  // stride × height would overflow
      {64, kMax - 3, 1, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameDrawable(c.length, c.stride, c.width, c.height), c.want)
        << c.length << " " << c.stride << " " << c.width << " " << c.height;
  }
}

}  // namespace
}  // namespace zemi::platform
