/*
 * Pins the input rules with tables of literal cases that need neither a window nor a message loop.
 * Most tests walk a local Case array and attach the case's name or number to a failure. The
 * pointer test reads single pixels back out of the masks through whiteAt, clearAt and blackAt, so
 * it checks the bit layout along with the drawing. The text test feeds units one at a time and
 * carries the pending half between calls, as typedText requires.
 */
#include "zemi/internal/windows/pure/surface_input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zemi::windows::pure {
namespace {

using platform::Cursor;
using platform::Key;

// Both ends of the computed runs are listed, F1 and F12, 0 and 9, A and Z, so a gap among the Key
// enumerators would show at the far end.
TEST(SurfaceKeys, VirtualKeyTable) {
  struct Case {
    std::uint32_t vk;
    Key want;
  } cases[] = {
      {13, Key::Enter}, {27, Key::Escape}, {8, Key::Backspace}, {9, Key::Tab}, {32, Key::Space},
      {46, Key::Delete}, {45, Key::Insert}, {36, Key::Home}, {35, Key::End}, {33, Key::PageUp},
      {34, Key::PageDown}, {37, Key::Left}, {39, Key::Right}, {38, Key::Up}, {40, Key::Down},
      {112, Key::F1}, {123, Key::F12}, {109, Key::Minus}, {189, Key::Minus}, {187, Key::Equals},
      {188, Key::Comma}, {110, Key::Period}, {190, Key::Period}, {111, Key::Slash}, {191, Key::Slash},
      {186, Key::Semicolon}, {222, Key::Quote}, {219, Key::LeftBracket}, {221, Key::RightBracket},
      {220, Key::Backslash}, {192, Key::Backquote}, {93, Key::ContextMenu}, {'0', Key::D0}, {'9', Key::D9},
      {96, Key::D0}, {105, Key::D9}, {'A', Key::A}, {'Z', Key::Z}, {166, Key::BrowserBack},
      {167, Key::BrowserForward},
      // Codes without a layout key.
      {0, Key::None}, {16, Key::None}, {124, Key::None}, {106, Key::None}, {107, Key::None},
      {229, Key::None}, {255, Key::None},
  };
  for (const Case& c : cases) EXPECT_EQ(vkKey(c.vk), c.want) << c.vk;
  for (std::uint32_t vk : {16u, 17u, 18u, 91u, 92u, 160u, 165u}) EXPECT_TRUE(modifierKey(vk)) << vk;
  // These sit right beside the accepted ranges: 15 and 19 around 16 to 18, 90 and 93 around 91 and
  // 92, 159 and 166 around 160 to 165.
  for (std::uint32_t vk : {15u, 19u, 20u, 90u, 93u, 159u, 166u}) EXPECT_FALSE(modifierKey(vk)) << vk;
}

// Virtual key 0xDF, also written 0xDE + 1, has no entry in vkKey. On scan code 0x1E it leaves just
// the physical key, so those cases turn on the release flag and the modifiers alone.
TEST(SurfaceKeys, PhysicalKeysAndCodes) {
  // 0x1E is the scan code of the A key, shifted to bits 16 to 23 where the code under test reads
  // it; bit 24 is the extended flag.
  constexpr std::int64_t scanA = 0x1E << 16, extended = 1 << 24;
  struct Case {
    const char* name;
    std::uint32_t vk;
    std::int64_t lParam;
    bool release;
    platform::Modifiers mods;
    // Filled in the order key, physical, ok, so reordering the fields of keyIdentity would change
    // what the table means.
    keyIdentity want;
  } cases[] = {
      {"a letter has both keys", 'A', scanA, false, 0, {Key::A, Key::A, true}},
      {"a layout letter on the A key", 'Q', scanA, false, 0, {Key::Q, Key::A, true}},
      {"position alone, plain press: text comes as characters", 0xDE + 1, scanA, false, 0, {Key::None, Key::A, false}},
      {"position alone under Ctrl", 0xDF, scanA, false, platform::kModCtrl, {Key::None, Key::A, true}},
      {"position alone under the Windows key", 0xDF, scanA, false, platform::kModSuper, {Key::None, Key::A, true}},
      {"position alone under Shift is still text", 0xDF, scanA, false, platform::kModShift, {Key::None, Key::A, false}},
      {"position alone, release", 0xDF, scanA, true, 0, {Key::None, Key::A, true}},
      {"an extended key has no position", 'A', scanA | extended, false, 0, {Key::A, Key::None, true}},
      {"input method key: no position", 229, scanA, true, platform::kModCtrl, {Key::None, Key::None, false}},
      {"packet: no position", 231, scanA, false, 0, {Key::None, Key::None, false}},
  };
  for (const Case& c : cases) {
    const keyIdentity got = keyAndPosition(c.vk, c.lParam, c.release, c.mods);
    EXPECT_EQ(got.key, c.want.key) << c.name;
    EXPECT_EQ(got.physical, c.want.physical) << c.name;
    EXPECT_EQ(got.ok, c.want.ok) << c.name;
  }
  // 4 is the USB usage of the A key.
  EXPECT_EQ(keyCode('A', scanA), 4);
  EXPECT_EQ(keyCode(229, scanA), 0);
  EXPECT_EQ(keyCode(231, scanA), 0);
  // The shift binds tighter than the bar, so this is scan code 0x4B with the extended flag. The
  // expected value comes from the platform's own function, so the line checks that both parts are
  // passed on, not which usage results.
  EXPECT_EQ(keyCode(37u, 0x4B << 16 | extended), platform::KeyCodeForXT(0x4B, true));
}

// Shapes are given by number, so the table also pins the numeric values of the Cursor enumerators.
// 200 reaches the default and gives the arrow; the four zeros are the hidden shape and the three
// drawn ones.
TEST(SurfaceCursors, SystemPointerTable) {
  struct Case {
    int cursor;
    std::uint16_t want;
  } cases[] = {
      {0, 32512}, {1, 32649}, {10, 32649}, {2, 32513}, {18, 32513}, {3, 32646}, {11, 32646}, {29, 32646},
      {4, 32644}, {13, 32644}, {15, 32644}, {16, 32644}, {5, 32645}, {12, 32645}, {14, 32645}, {17, 32645},
      {6, 32642}, {7, 32643}, {8, 32648}, {30, 32648}, {9, 32515}, {23, 32650}, {24, 32514}, {25, 32651},
      {19, 32512}, {20, 32512}, {21, 32512}, {31, 32512}, {200, 32512}, {22, 0}, {26, 0}, {27, 0}, {28, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(systemCursor(static_cast<Cursor>(c.cursor)), c.want) << c.cursor;
}

// Finds the bit as cursorMasks laid it out: for side 32, pixel (16, 5) is byte 5 * 32 / 8 + 2 =
// 22, top bit. The coordinates must lie within the picture, as nothing checks them.
bool whiteAt(const cursorPicture& p, int x, int y) {
  return (p.xorMask[y * p.size / 8 + x / 8] & (0x80 >> (x % 8))) != 0;
}
bool clearAt(const cursorPicture& p, int x, int y) {
  return (p.andMask[y * p.size / 8 + x / 8] & (0x80 >> (x % 8))) != 0;
}
// Black has no bit of its own: it is what remains when neither mask has the pixel set.
bool blackAt(const cursorPicture& p, int x, int y) { return !whiteAt(p, x, y) && !clearAt(p, x, y); }

TEST(SurfaceCursors, DrawnPointers) {
  struct Case {
    int systemSize;
    int size;
    // Half the side for the crosshair and 12/32 of it for the magnifiers, so a side of 48 gives 24
    // and 18.
    int crossHot, lensHot;
  } cases[] = {{48, 48, 24, 18}, {40, 32, 16, 12}, {8, 32, 16, 12}, {300, 256, 128, 96}, {32, 32, 16, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systemSize);
    for (Cursor shape : {Cursor::Cell, Cursor::ZoomIn, Cursor::ZoomOut}) {
      const auto pic = cursorMasks(shape, c.systemSize);
      // Ends the test if there is no picture, before the lines below dereference it.
      ASSERT_TRUE(pic);
      EXPECT_EQ(pic->size, c.size);
      // One bit per pixel: a side of 48 makes 288 bytes.
      EXPECT_EQ(pic->andMask.size(), std::size_t(c.size * c.size / 8));
      EXPECT_EQ(pic->xorMask.size(), pic->andMask.size());
      const int hot = shape == Cursor::Cell ? c.crossHot : c.lensHot;
      EXPECT_EQ(pic->hotX, hot);
      EXPECT_EQ(pic->hotY, hot);
      // No pixel both white and clear; the corner is clear.
      for (std::size_t i = 0; i < pic->andMask.size(); ++i) EXPECT_EQ(pic->andMask[i] & pic->xorMask[i], 0);
      EXPECT_TRUE(clearAt(*pic, c.size - 1, 0));
    }
  }
  EXPECT_FALSE(cursorMasks(Cursor::Arrow, 32));
  // The hidden shape has no system pointer either, yet it must not get a picture.
  EXPECT_FALSE(cursorMasks(Cursor::Hidden, 32));

  // At 32 pixels a pixel is a grid cell: pixel (j, i) has its centre at (j + 0.5, i + 0.5).
  const auto cross = *cursorMasks(Cursor::Cell, 32);
  EXPECT_TRUE(whiteAt(cross, 16, 16));
  EXPECT_TRUE(whiteAt(cross, 16, 5));   // the bar reaches 10.5 from the centre
  EXPECT_TRUE(blackAt(cross, 16, 4));   // then its black edge
  EXPECT_TRUE(clearAt(cross, 16, 3));
  // The pixel's centre is 3.5 from the vertical axis, past the white's 2.5 and within the black's
  // 3.75. It is 7.5 above the horizontal axis, so the other bar plays no part.
  EXPECT_TRUE(blackAt(cross, 12, 8));   // the side edge of the vertical bar
  EXPECT_TRUE(whiteAt(cross, 13, 16));
  EXPECT_TRUE(clearAt(cross, 6, 6));

  const auto in = *cursorMasks(Cursor::ZoomIn, 32), out = *cursorMasks(Cursor::ZoomOut, 32);
  EXPECT_TRUE(blackAt(in, 12, 12));   // the centre of the sign
  EXPECT_TRUE(blackAt(in, 10, 12));   // the minus bar
  EXPECT_TRUE(blackAt(out, 10, 12));
  // This centre is 0.5 left of the glass's centre and 2.5 above it: too high for the minus bar's
  // 1.25, but within the 4.75 of the plus bar.
  EXPECT_TRUE(blackAt(in, 11, 9));    // the plus bar, zoom in only
  EXPECT_TRUE(whiteAt(out, 11, 9));   // the glass
  EXPECT_TRUE(blackAt(in, 12, 3));    // the rim
  // The radius here is about 9.51, just past the rim's 9.5, so the pixel starts clear and turns
  // white because row 3 below it is black. Row 1 has no black neighbour and stays clear.
  EXPECT_TRUE(whiteAt(in, 12, 2));    // its outline
  EXPECT_TRUE(clearAt(in, 12, 1));
  EXPECT_TRUE(blackAt(in, 25, 25));   // the handle
  // The handle's round end reaches 2.25 from (27, 27), and this centre is about 4.95 away, too far
  // for the outline as well.
  EXPECT_TRUE(clearAt(in, 30, 30));
}

TEST(SurfaceWheel, ScrollAndPinch) {
  // The scale for a delta of 40: a third of a notch, where three notches would double.
  const double ninth = std::pow(2.0, 1.0 / 9);
  struct Case {
    const char* name;
    int delta;
    bool horizontal, ctrl;
    // Filled in the order zoom, scale, dx, dy, precise; a zoom leaves the scroll at 0 and a scroll
    // leaves the scale at 0.
    wheelMotion want;
  } cases[] = {
      {"a notch forward scrolls to the top", 120, false, false, {false, 0, 0, -99, false}},
      {"a notch right", 120, true, false, {false, 0, 99, 0, false}},
      {"a notch back", -240, false, false, {false, 0, 0, 198, false}},
      {"a touchpad's part notch is precise", 40, false, false, {false, 0, 0, -33, true}},
      {"a pinch", 40, false, true, {true, ninth, 0, 0, false}},
      {"a pinch out", -40, false, true, {true, 1 / ninth, 0, 0, false}},
      {"Ctrl with whole notches scrolls", -120, false, true, {false, 0, 0, 99, false}},
      {"Ctrl on the horizontal wheel scrolls", 40, true, true, {false, 0, 33, 0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const wheelMotion m = wheelMotionOf(c.delta, c.horizontal, c.ctrl, 3);
    EXPECT_EQ(m.zoom, c.want.zoom);
    // Compared with a tolerance because the code goes through exp and log while the expected value
    // comes from pow, and the two may differ in the last digits.
    EXPECT_NEAR(m.scale, c.want.scale, 1e-12);
    EXPECT_NEAR(m.dx, c.want.dx, 1e-12);
    EXPECT_NEAR(m.dy, c.want.dy, 1e-12);
    EXPECT_EQ(m.precise, c.want.precise);
  }
  EXPECT_NEAR(wheelMotionOf(120, false, true, 3).dy, -99, 1e-12);
  // Three notches of 3 lines at 33 units make 297; the next line has one notch of 5 lines, 165.
  EXPECT_NEAR(wheelMotionOf(360, false, false, 3).dy, -297, 1e-12);
  EXPECT_NEAR(wheelMotionOf(120, false, false, 5).dy, -165, 1e-12);

  EXPECT_EQ(wheelLinesFrom(true, 5), 5);
  EXPECT_EQ(wheelLinesFrom(true, 1), 1);
  EXPECT_EQ(wheelLinesFrom(true, 99), 99);
  EXPECT_EQ(wheelLinesFrom(true, 0), 3);
  EXPECT_EQ(wheelLinesFrom(true, 100), 3);
  EXPECT_EQ(wheelLinesFrom(true, 0xFFFFFFFF), 3);  // one page at a time
  EXPECT_EQ(wheelLinesFrom(false, 5), 3);
}

// Some literals are split before the letter a, since a is a hex digit and would otherwise be read
// as part of the escape before it.
TEST(SurfaceText, PairsHalves) {
  struct Case {
    const char* name;
    std::u16string units;
    std::vector<std::string> want;
    char16_t pending;
  } cases[] = {
      {"a pair", u"\xD83D\xDE00", {"\xF0\x9F\x98\x80"}, 0},
      {"two pairs", u"\xD83D\xDE00\xD83C\xDF89", {"\xF0\x9F\x98\x80", "\xF0\x9F\x8E\x89"}, 0},
      {"a lone low half", u"\xDE00", {"\xEF\xBF\xBD"}, 0},
      {"a high half waits", u"\xD83D", {}, 0xD83D},
      {"two highs: the first stands alone", u"\xD83D\xD83C\xDF89", {"\xEF\xBF\xBD", "\xF0\x9F\x8E\x89"}, 0},
      {"a high then a letter", u"\xD83D" u"a", {"\xEF\xBF\xBD", "a"}, 0},
      {"a high then a control character", u"\xD83D\x08", {"\xEF\xBF\xBD"}, 0},
      {"a high then a letter then a low half", u"\xD83D" u"a\xDE00", {"\xEF\xBF\xBD", "a", "\xEF\xBF\xBD"}, 0},
      {"letters", u"a\x00E9\x20AC", {"a", "\xC3\xA9", "\xE2\x82\xAC"}, 0},
      {"space is text", u" ", {" "}, 0},
      {"control characters are not", u"\x08\x09\x0D\x1B\x7F\x01", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the loop over the units so that a half left by one call is there for the
    // next, and fresh for each case so that none leaks into the following one.
    char16_t high = 0;
    std::vector<std::string> got;
    for (char16_t u : c.units) {
      for (auto& t : typedText(high, u)) got.push_back(t);
    }
    EXPECT_EQ(got, c.want);
    // Checks the state as well as the text: a high half at the end must still be waiting, although
    // nothing has been sent for it.
    EXPECT_EQ(high, c.pending);
  }
}

// The low byte may vary freely and its bit 0x80 selects touch, so 0x12 is a pen and 0xFF a touch.
// A change in any higher byte, as in 0xFF515600 or 0x00515780, makes it a mouse.
TEST(SurfacePointer, DeviceBySignature) {
  EXPECT_EQ(pointerKindOf(0), platform::PointerKind::Mouse);
  EXPECT_EQ(pointerKindOf(0xFF515700), platform::PointerKind::Pen);
  EXPECT_EQ(pointerKindOf(0xFF515712), platform::PointerKind::Pen);
  EXPECT_EQ(pointerKindOf(0xFF515780), platform::PointerKind::Touch);
  EXPECT_EQ(pointerKindOf(0xFF5157FF), platform::PointerKind::Touch);
  EXPECT_EQ(pointerKindOf(0xFF515600), platform::PointerKind::Mouse);
  EXPECT_EQ(pointerKindOf(0x00515780), platform::PointerKind::Mouse);
  EXPECT_DOUBLE_EQ(pointerPressureOf(true, 512), 0.5);
  EXPECT_DOUBLE_EQ(pointerPressureOf(true, 1024), 1);
  // A pressure that was not reported gives 0 whatever number comes with it.
  EXPECT_DOUBLE_EQ(pointerPressureOf(false, 512), 0);
}

}  // namespace
}  // namespace zemi::windows::pure
