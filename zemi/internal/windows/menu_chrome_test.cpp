// Drawn menus of real windows at Windows 11 builds (Wine reports an older
// build, so the tests set it): items measured and drawn by the owner in a
// real menu loop and over bitmaps of our own, the hook and subclass of the
// system's menu windows, the glass conditions, and the drawn menu bar fed
// the records the system would send (Wine never sends them).
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/bitmap.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/menu_draw.h"
#include "zemi/internal/windows/menu_loop_test.h"
#include "zemi/internal/windows/menu_test_items.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/private_registry.h"
#include "zemi/internal/windows/pure/menu_paint.h"
#include "zemi/internal/windows/pure/menus.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zemi::windows {
namespace sys {
// Needed to read back the background brush a menu was given; the glass test compares its colour
// with black.
ZEMI_SYS(user32, GetMenuInfo);
}  // namespace sys

namespace {

using platform::MenuItemType;
using pure::dip;
using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;

using menutest::item;
using menutest::menuOf;
using menutest::submenu;

// What the owner answered to WM_MEASUREITEM, and the rectangles it was
// given to draw in, seen after the owner's procedure ran.
struct ownerDrawSeen {
  // In the order the messages arrive, so index 0 is the first item of the first popup measured.
  std::vector<std::pair<UINT, UINT>> measured;  // width, height
  std::vector<RECT> drawn;
};
// Null except while a test is listening. The hook is a plain function and can't carry a pointer of
// its own, so this tells it where to write; it must be cleared before the pointed-to record goes
// out of scope.
ownerDrawSeen* ownerSeen = nullptr;
// A WH_CALLWNDPROCRET hook runs once the window procedure has returned, so a MEASUREITEMSTRUCT
// seen here already holds the owner's answer rather than the system's question. The hook only
// looks: each call is passed on.
LRESULT CALLBACK recordOwnerDraw(int code, WPARAM wParam, LPARAM lParam) {
  const auto* r = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && ownerSeen && r->message == WM_MEASUREITEM) {
    const auto* m = reinterpret_cast<const MEASUREITEMSTRUCT*>(r->lParam);
    // Controls can be drawn by their owner too and send the same messages; only those for menus
    // count.
    if (m->CtlType == ODT_MENU) ownerSeen->measured.emplace_back(m->itemWidth, m->itemHeight);
  }
  if (code == HC_ACTION && ownerSeen && r->message == WM_DRAWITEM) {
    const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(r->lParam);
    if (d->CtlType == ODT_MENU) ownerSeen->drawn.push_back(d->rcItem);
  }
  return sys::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Text drawn, with its box and flags; drawing goes on for real.
struct drawnText {
  std::wstring text;
  RECT box;
  UINT flags;
};
// Filled by recordDrawText in drawing order, across draws. Tests clear it between draws when the
// absence of a text matters.
std::vector<drawnText> textsDrawn;
// Called without a check for null, so a test must set it before anything is drawn through
// recordDrawText.
decltype(sys::DrawTextW)::fn realDrawText = nullptr;
int WINAPI recordDrawText(HDC dc, LPCWSTR text, int n, LPRECT box, UINT flags) {
  // Calls with DT_CALCRECT only measure and leave nothing on the bitmap, so they are not recorded.
  // A negative length means the text ends at its null; otherwise exactly n characters are taken,
  // as the text need not be terminated there.
  if (!(flags & DT_CALCRECT)) textsDrawn.push_back({n < 0 ? std::wstring(text) : std::wstring(text, n), *box, flags});
  return realDrawText(dc, text, n, box, flags);
}
// Finds the first record with exactly this text, prefix ampersands included, or null. The pointer
// leads into textsDrawn: another recorded draw or a clear may leave it dangling, so look texts up
// after the last draw.
const drawnText* textOf(std::wstring_view text) {
  for (const auto& t : textsDrawn) {
    if (t.text == text) return &t;
  }
  return nullptr;
}

// Every face asked for is present: the font's own face name answers.
int WINAPI everyFacePresent(HDC dc, int n, LPWSTR face) {
  LOGFONTW lf{};
  // The LOGFONT keeps the name the font was asked for, not the face GDI mapped it to. Echoing it
  // makes a comparison of asked and actual face succeed on a machine that has none of these fonts.
  sys::GetObjectW(sys::GetCurrentObject(dc, OBJ_FONT), sizeof(lf), &lf);
  wcsncpy(face, lf.lfFaceName, n);
  return static_cast<int>(wcslen(face)) + 1;
}
// The name the font was created with, whether or not that face is installed, so the tests can
// check the choice of font without the font.
std::wstring faceOf(HFONT font) {
  LOGFONTW lf{};
  sys::GetObjectW(font, sizeof(lf), &lf);
  return lf.lfFaceName;
}

// High contrast on, whatever the system says.
BOOL WINAPI highContrastOnly(UINT action, UINT param, PVOID data, UINT ini) {
  // All other queries go to the real function, so metrics and fonts stay as they are while
  // contrast is forced.
  if (action != SPI_GETHIGHCONTRAST) return ::SystemParametersInfoW(action, param, data, ini);
  static_cast<HIGHCONTRASTW*>(data)->dwFlags = HCF_HIGHCONTRASTON;
  return TRUE;
}

// Attribute and value of each call, in order. The recorder answers S_OK without passing anything
// to the real function.
std::vector<std::pair<DWORD, DWORD>> dwmSet;
HRESULT WINAPI recordDwm(HWND, DWORD attribute, LPCVOID value, DWORD) {
  // Reads exactly four bytes, which suits attributes whose value is a DWORD, an enumeration or a
  // colour.
  dwmSet.emplace_back(attribute, *static_cast<const DWORD*>(value));
  return S_OK;
}
std::vector<MARGINS> framesSet;
HRESULT WINAPI recordFrame(HWND, const MARGINS* m) {
  framesSet.push_back(*m);
  return S_OK;
}
// Picks the values set for one attribute, in call order, so a test isn't disturbed by other
// attributes set in between.
std::vector<DWORD> dwmValues(DWORD attribute) {
  std::vector<DWORD> out;
  for (const auto& [a, v] : dwmSet) {
    if (a == attribute) out.push_back(v);
  }
  return out;
}

// The result is a COLORREF, with red in the lowest byte. The greys compared in these tests read
// the same in either byte order; another colour would need converting. A null brush leaves the
// zeroed structure and so reads as black: check for null before comparing with 0.
std::uint32_t brushColour(HBRUSH brush) {
  LOGBRUSH lb{};
  sys::GetObjectW(brush, sizeof(lb), &lb);
  return lb.lbColor;
}

// Gives each test a backend of its own with one real window, at a Windows 11 build and in the
// light theme. Tests change the build or theme afterwards, before the call they examine. Colours
// can be written out as numbers because the theme is fixed, but sizes must go through dip, as the
// DPI is that of the real window.
class DrawnMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build is kept outside the backend and outlives it, so the value found here is put back
    // in TearDown; otherwise the next test would start from this one's build.
    systemBuild = windowsBuild();
    // Set before the backend and window exist, so that whatever they read from it while being made
    // already says Windows 11.
    setWindowsBuild(22000);
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
    // Without this the expected colours would depend on the theme of the machine running the test.
    backend->themeSource = "light";
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Drawn menus";
    o->X = 40, o->Y = 30, o->Width = 360, o->Height = 260;
    o->Resizable = o->Minimizable = o->Maximizable = o->Closable = o->Movable = o->Focusable = true;
    handler = std::make_shared<RecordingWindowHandler>();
    auto made = backend->NewWindow(std::move(o), handler);
    ASSERT_TRUE(made.ok());
    // NewWindow hands out the platform interface; the tests need the concrete type for its handle
    // and its menu bar methods.
    w = std::dynamic_pointer_cast<window>(*made);
    dpi = dpiOf(w->hwnd);
    // These recorders are globals and still hold what an earlier test left.
    dwmSet.clear();
    framesSet.clear();
    textsDrawn.clear();
  }
  // The window goes before the backend that made it, and the build is restored last, so both are
  // taken down under the build the test left set.
  void TearDown() override {
    w.reset();
    backend.reset();
    setWindowsBuild(systemBuild);
  }

  // A look of a popup made here, registered as the backend would.
  std::shared_ptr<menuLook> look(HMENU popup, int position, std::string label, std::string accel = "") {
    // The popup gets a plain item as a place for the look. The owner-drawn state isn't needed,
    // since drawOver sends the draw message by hand instead of waiting for the system to do so.
    sys::AppendMenuW(popup, MF_STRING, 100 + position, u16(label).c_str());
    menuLook l;
    l.owner = owner;
    l.menu = popup;
    l.position = position;
    l.label = std::move(label);
    l.accel = std::move(accel);
    return registerLook(*backend, std::move(l));
  }
  // The backend finds a look from the number in the item's data, and this is the way back from
  // look to number. It compares by identity, so two looks with equal contents keep separate keys.
  // 0 means the look isn't registered.
  std::uintptr_t keyOf(const std::shared_ptr<menuLook>& l) {
    for (const auto& [key, v] : backend->menus.looks) {
      if (v == l) return key;
    }
    return 0;
  }
  // Draws `l` as the system would, over a fresh bitmap of the item's size.
  bitmap drawOver(const std::shared_ptr<menuLook>& l, UINT state, int width, int height) {
    std::optional<bitmap> target = newBitmap(nullptr, width, height);
    EXPECT_TRUE(target);
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_MENU;
    d.itemState = state;
    d.hDC = target->dc();
    d.rcItem = {0, 0, width, height};
    // This key is all that ties the message to the look; label, shortcut and marks come from the
    // registered entry.
    d.itemData = keyOf(l);
    bool handled = false;
    EXPECT_EQ(backend->menuItemMessage(w->hwnd, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d), handled), TRUE);
    EXPECT_TRUE(handled);
    // GDI may hold back drawing calls in a batch. The pixels are read straight from memory, so the
    // batch has to be flushed first.
    sys::GdiFlush();
    return std::move(*target);
  }
  // The whole 32-bit value, alpha in the top byte, with row 0 at the top. A comparison with
  // 0xF9F9F9 therefore also demands an alpha of 0; mask with 0xFFFFFF where alpha doesn't matter.
  static std::uint32_t at(const bitmap& b, int x, int y) { return b.px()[static_cast<size_t>(y) * b.width() + x]; }

  std::shared_ptr<Backend> backend;
  std::shared_ptr<RecordingWindowHandler> handler;
  std::shared_ptr<window> w;
  // Replaced in SetUp by the DPI of the real window. The worked numbers in the comments below are
  // for 96, where dip changes nothing.
  int dpi = 96;
  int owner = 1000;
  std::uint32_t systemBuild = 0;
  // Runs `next` with the menu's window once a menu loop is up. The callback has to end that loop,
  // or the call that opened the menu doesn't return.
  menuLoopDriver loops;
};

// ---- items

TEST_F(DrawnMenus, RealPopupItemsAreMeasuredAndDrawnByTheOwner) {
  ownerDrawSeen seen;
  ownerSeen = &seen;
  // Installed for this thread only; the popup's owner window lives on it, so the measure and draw
  // messages pass through here.
  HHOOK rec = sys::SetWindowsHookExW(WH_CALLWNDPROCRET, recordOwnerDraw, nullptr, ::GetCurrentThreadId());
  auto checked = item(2, "Shuffle", "Ctrl+S", MenuItemType::Checkbox);
  checked->Checked = true;
  std::map<std::uintptr_t, int> widths;
  loops.next = [&](HWND) {
    for (const auto& [key, l] : backend->menus.looks) widths[key] = l->width;
    sys::EndMenu();
  };
  backend->PopupMenu(menuOf({item(1, "Open"), checked, menutest::separator(),
                                 submenu("More", {item(3, "Inner")}), item(4, "Last")}),
                     w, platform::Point{10, 10});
  // The hook writes through ownerSeen into a local of this test, so both the hook and the pointer
  // are gone before the test ends.
  sys::UnhookWindowsHookEx(rec);
  ownerSeen = nullptr;

  // Guards the indices below: 0 is Open, 1 Shuffle, 2 the separator, 3 More and 4 Last. The
  // submenu is not opened, so its item plays no part in these.
  ASSERT_GE(seen.measured.size(), 5u) << "WM_MEASUREITEM reaches the owner";
  // The first and last items are two units taller than the 32 of an item between them.
  EXPECT_EQ(seen.measured[0].second, static_cast<UINT>(dip(34, dpi))) << "first item";
  EXPECT_EQ(seen.measured[1].second, static_cast<UINT>(dip(32, dpi)));
  EXPECT_EQ(seen.measured[2], std::make_pair(0u, static_cast<UINT>(dip(9, dpi)))) << "separator";
  EXPECT_EQ(seen.measured[4].second, static_cast<UINT>(dip(34, dpi))) << "last item";
  // The check column is reserved in every item; the shortcut and the
  // submenu arrow add theirs.
  const int column = dip(28, dpi), edges = 2 * dip(15, dpi);
  EXPECT_GE(static_cast<int>(seen.measured[0].first), edges + column);
  EXPECT_GT(static_cast<int>(seen.measured[1].first), edges + column + dip(24, dpi));
  EXPECT_GT(static_cast<int>(seen.measured[3].first), edges + column + dip(36, dpi));
  EXPECT_FALSE(seen.drawn.empty()) << "WM_DRAWITEM reaches the owner";
  ASSERT_TRUE(backend->menuExtra.count(dpi)) << "the surplus width is learnt at the first draw";
  // Pairs compare by width first, so the largest pair holds the widest item; its height doesn't
  // matter.
  const int widest = static_cast<int>(std::max_element(seen.measured.begin(), seen.measured.begin() + 5)->first);
  // The system draws items wider than the widest answer it was given. The difference is stored per
  // DPI: a widest answer of 120 drawn in a rectangle 136 wide would give 16.
  EXPECT_EQ(backend->menuExtra[dpi], seen.drawn[0].right - seen.drawn[0].left - widest);
  EXPECT_TRUE(backend->menus.looks.empty()) << "the popup's looks go with it";
}

TEST_F(DrawnMenus, LightItemsOnTheMenuGroundWithARoundedHighlight) {
  HMENU popup = sys::CreatePopupMenu();
  auto first = look(popup, 0, "Open");
  // Marks the look as the top item of its popup, which moves the top of its highlight down; the
  // 34-unit height matches such an item.
  first->first = true;
  const int width = 160, height = dip(34, dpi);
  const bitmap plain = drawOver(first, 0, width, height);
  EXPECT_EQ(at(plain, 1, 1), 0xF9F9F9u) << "the ground, not opaque";
  const bitmap hot = drawOver(first, ODS_SELECTED, width, height);
  // At 96 DPI the radius is 4 and the top 4, twice the 2 left free at the bottom, because this is
  // the first item.
  const int radius = dip(4, dpi), top = 2 * dip(2, dpi);
  EXPECT_EQ(at(hot, 1, height / 2), 0xF9F9F9u) << "the highlight is inset by its radius";
  // x is 160 - 4 - 2 = 154, just inside the highlight's right end at 156 and well past the short
  // label, so no text pixel can be hit.
  EXPECT_EQ(at(hot, width - radius - 2, height / 2), 0xF0F0F0u);
  // At 96 DPI this is {4, 4, 156, 32} in an item of 160 by 34.
  const pure::pixelRect hl{radius, top, width - radius, height - dip(2, dpi)};
  // The corner pixel is only partly covered. Its expected colour is the highlight mixed over the
  // ground by the coverage at the pixel's centre, hence the added halves.
  EXPECT_EQ(at(hot, radius, top), pure::blend(0xF0F0F0, 0xF9F9F9, pure::roundedCoverage(hl, radius + 0.5, top + 0.5, radius)))
      << "its corners are round";
  sys::DestroyMenu(popup);
}

TEST_F(DrawnMenus, GlyphsLabelsAndShortcutsWhereTheyBelong) {
  sysHook<decltype(sys::DrawTextW)> watch{sys::DrawTextW, recordDrawText};
  // Taken from the import and not from sys::DrawTextW, which by now points at the recorder;
  // calling that from the recorder would recurse without end.
  realDrawText = ::DrawTextW;
  HMENU popup = sys::CreatePopupMenu();
  auto radio = look(popup, 0, "&Large", "Ctrl+L");
  radio->radio = radio->checkColumn = true;
  auto box = look(popup, 1, "Shuffle");
  box->checkColumn = true;
  auto sub = look(popup, 2, "More");
  sub->submenu = true;
  const int width = 240, height = dip(32, dpi);
  // Checked box alone first: it must draw its own mark and not the radio dot. The list is then
  // cleared so that the next lines can prove the mark absent.
  drawOver(box, ODS_CHECKED, width, height);
  ASSERT_NE(textOf(L"\uE73E"), nullptr) << "a checked box";
  EXPECT_EQ(textOf(L"\uE915"), nullptr);
  textsDrawn.clear();
  // ODS_NOACCEL is what the system sends while keyboard cues are hidden. It is set for this item
  // only, so the label of the box drawn next shows the flags without it.
  drawOver(radio, ODS_CHECKED | ODS_NOACCEL, width, height);
  EXPECT_EQ(textOf(L"\uE73E"), nullptr);
  drawOver(box, 0, width, height);
  drawOver(sub, 0, width, height);
  // Covers three draws since the clear: a checked radio item, an unchecked box and a submenu.
  EXPECT_EQ(textOf(L"\uE73E"), nullptr) << "no mark when not checked";
  // The left edge of the contents. At 96 DPI the mark spans 15 to 31 and the label starts at 15 +
  // 28 = 43.
  const int x = dip(15, dpi);
  const drawnText* dot = textOf(L"\uE915");
  ASSERT_NE(dot, nullptr) << "a checked radio item";
  EXPECT_EQ(dot->box.left, x);
  EXPECT_EQ(dot->box.right, x + dip(16, dpi));
  EXPECT_EQ(dot->flags, 0x825u);
  // The ampersand is still in the text passed to DrawTextW; it is the flags that keep it from
  // showing as an underline.
  const drawnText* label = textOf(L"&Large");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->box.left, x + dip(28, dpi)) << "after the check column";
  EXPECT_EQ(label->flags, 0x120u | DT_HIDEPREFIX) << "no underline when the keyboard cues are off";
  const drawnText* accel = textOf(L"Ctrl+L");
  ASSERT_NE(accel, nullptr);
  EXPECT_EQ(accel->flags, 0x922u);
  // The shortcut ends at the right edge less the margin: 240 - 15 = 225 at 96 DPI.
  EXPECT_EQ(accel->box.right, width - dip(15, dpi));
  const drawnText* arrow = textOf(L"\uE974");
  ASSERT_NE(arrow, nullptr);
  // The arrow's box is 12 wide and ends at the same margin, so it starts at 240 - 15 - 12 = 213 at
  // 96 DPI.
  EXPECT_EQ(arrow->box.left, width - dip(15, dpi) - dip(12, dpi));
  EXPECT_EQ(textOf(L"Shuffle")->flags, 0x120u);

  // A right-to-left menu points its arrow the other way.
  textsDrawn.clear();
  // drawOver makes its own bitmap with the usual layout. Here the device context must be mirrored
  // before the message is sent, so the message is built by hand.
  std::optional<bitmap> target = newBitmap(nullptr, width, height);
  ASSERT_TRUE(target);
  ::SetLayout(target->dc(), LAYOUT_RTL);
  DRAWITEMSTRUCT d{};
  d.CtlType = ODT_MENU;
  d.hDC = target->dc();
  d.rcItem = {0, 0, width, height};
  d.itemData = keyOf(sub);
  bool handled = false;
  backend->menuItemMessage(w->hwnd, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d), handled);
  EXPECT_NE(textOf(L"\uE973"), nullptr);
  sys::DestroyMenu(popup);
}

TEST_F(DrawnMenus, DarkGlassIsAVeilWithOpaqueText) {
  // Glass needs at least this build, as the table in GlassConditions shows; the fixture's 22000 is
  // too early.
  setWindowsBuild(22621);
  backend->themeSource = "dark";
  HMENU popup = sys::CreatePopupMenu();
  auto l = look(popup, 0, "Play");
  menuWindow mw;
  mw.menu = popup;
  mw.glass = true;
  // The handle is made up. The draw message doesn't say which menu window it is for, so glass is
  // found through the entry whose menu is the look's popup.
  backend->menuWindows[reinterpret_cast<HWND>(0x1234)] = mw;  // a menu window with glass shows it
  const int width = 200, height = dip(32, dpi);
  const bitmap b = drawOver(l, ODS_SELECTED, width, height);
  // No real window stands behind the entry, so no WM_NCDESTROY will ever remove it.
  backend->menuWindows.clear();
  const pure::palette dark = pure::darkMenuPalette();
  // The veil laid over black and over white. For 0x2C, which is 44, at 0.85 that gives about 37
  // and 76. unblend takes such a pair back to one premultiplied pixel: the gap of 39 is what shows
  // through, so alpha is 255 - 39 = 216, the 0xD8 expected below.
  const std::uint32_t veilBlack = pure::blend(0x2C2C2C, 0, 0.85), veilWhite = pure::blend(0x2C2C2C, 0xFFFFFF, 0.85);
  EXPECT_EQ(at(b, 0, 0), pure::unblend(veilBlack, veilWhite)) << "the veil alone, premultiplied";
  EXPECT_EQ(at(b, 0, 0) >> 24, 0xD8u);
  const int radius = dip(4, dpi);
  // A point inside the highlight near its top right, at (194, 5) for 96 DPI, clear of the label
  // and of the rounded corner.
  EXPECT_EQ(at(b, width - radius - 2, 2 * dip(2, dpi) + 1),
            pure::unblend(pure::blend(0xFFFFFF, veilBlack, dark.highlight.alpha),
                          pure::blend(0xFFFFFF, veilWhite, dark.highlight.alpha)))
      << "white at 15/255 over the veil";
  int opaque = 0;
  // Veil and highlight both stay below full alpha, so a pixel with 0xFF can only come from the
  // label. GDI text doesn't set alpha by itself, so the drawing code has to have made it opaque.
  for (std::uint32_t px : b.px()) opaque += (px >> 24) == 0xFF;
  EXPECT_GT(opaque, 0) << "the label is opaque";
  sys::DestroyMenu(popup);
}

TEST_F(DrawnMenus, HighContrastAndDisabledColours) {
  HMENU popup = sys::CreatePopupMenu();
  auto l = look(popup, 0, "WWWW");
  const int width = 200, height = dip(32, dpi);
  {
    // Lives only in this block; the disabled item below must be drawn with the normal palette
    // again.
    sysHook<decltype(sys::SystemParametersInfoW)> contrast{sys::SystemParametersInfoW, highContrastOnly};
    const bitmap b = drawOver(l, ODS_SELECTED, width, height);
    // Under high contrast the colours are the system's and not the palette's. GetSysColor returns
    // red in the lowest byte, so it is converted before being compared with a pixel.
    EXPECT_EQ(at(b, 1, 1), pure::rgbOfColorref(sys::GetSysColor(COLOR_MENU)));
    // The middle of the item shows plain highlight only because the short label ends before it.
    EXPECT_EQ(at(b, width / 2, height / 2), pure::rgbOfColorref(sys::GetSysColor(COLOR_HIGHLIGHT)));
  }
  const bitmap greyed = drawOver(l, ODS_SELECTED | ODS_GRAYED, width, height);
  EXPECT_EQ(at(greyed, width - dip(4, dpi) - 2, height / 2), 0xF0F0F0u) << "a disabled item under the cursor is highlighted";
  std::map<std::uint32_t, int> colours;
  // Counts exact colours with alpha masked off. Smoothed edges of the letters fall under other
  // colours, so the check below relies on some pixel inside a stroke having the full text colour.
  for (std::uint32_t px : greyed.px()) ++colours[px & 0xFFFFFF];
  EXPECT_GT(colours[0x9F9F9F], 0) << "its label in the disabled colour";
  // Looking up a colour that was never seen yields 0, so no separate test for its presence is
  // needed.
  EXPECT_EQ(colours[0x1A1A1A], 0);
  sys::DestroyMenu(popup);
}

TEST_F(DrawnMenus, FontsFallBackUnlessTheFaceIsPresentAndAreRebuiltWhenDropped) {
  // A null pointer stands for a system without this function, so the sizes come from the built-in
  // fallback and not from the metrics of the machine.
  sysHook<decltype(sys::SystemParametersInfoForDpi)> noMetrics{sys::SystemParametersInfoForDpi, nullptr};
  // The set is copied, but its font handles belong to the backend and may not be used once
  // dropMenuFonts has run.
  const menuFontSet wine = backend->menuFace(dpi);
  EXPECT_FALSE(wine.fluent) << "Wine has none of these faces";
  EXPECT_EQ(faceOf(wine.text), L"Segoe UI");
  EXPECT_EQ(faceOf(wine.accel), L"Segoe UI");
  EXPECT_EQ(faceOf(wine.glyphs), L"Segoe MDL2 Assets");
  LOGFONTW lf{};
  sys::GetObjectW(wine.text, sizeof(lf), &lf);
  // A base height of -12 scaled by 14/12 gives -14 at 96 DPI; the negative sign asks for character
  // height rather than cell height.
  EXPECT_EQ(lf.lfHeight, pure::scaleFontHeight(-dip(12, dpi), 14, 12));
  // The same address twice means the second call found the first one's set and created no new
  // fonts.
  EXPECT_EQ(&backend->menuFace(dpi), &backend->menuFace(dpi)) << "kept per DPI";

  // A planted value, to show that the learnt surplus width is thrown away together with the fonts.
  backend->menuExtra[dpi] = 3;
  backend->dropMenuFonts();
  EXPECT_TRUE(backend->menuFonts.empty());
  EXPECT_TRUE(backend->menuExtra.empty());
  // Put in place after the drop: a set still kept for this DPI would be returned without asking
  // for any face again.
  sysHook<decltype(sys::GetTextFaceW)> present{sys::GetTextFaceW, everyFacePresent};
  const menuFontSet segoe = backend->menuFace(dpi);
  EXPECT_TRUE(segoe.fluent);
  EXPECT_EQ(faceOf(segoe.text), L"Segoe UI Variable Text");
  EXPECT_EQ(faceOf(segoe.accel), L"Segoe UI Variable Small");
  EXPECT_EQ(faceOf(segoe.glyphs), L"Segoe Fluent Icons");

  // A change of the system's metrics drops them; a change of region does not.
  sys::SendMessageW(backend->appHwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  // One entry, the set made just above, has survived the message.
  EXPECT_EQ(backend->menuFonts.size(), 1u);
  sys::SendMessageW(backend->appHwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"WindowMetrics"));
  EXPECT_TRUE(backend->menuFonts.empty());
}

TEST_F(DrawnMenus, PopupsBeforeWindows11AreTheSystems) {
  setWindowsBuild(19041);
  // At this build items stay ordinary strings: no look is registered and the owner-draw bit is not
  // set.
  HMENU built = buildMenu(*backend, *menuOf({item(1, "Open")}), false, backend->menus.newOwner(), nullptr, dpi);
  EXPECT_TRUE(backend->menus.looks.empty());
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  // Only the type is asked for. The same structure serves again for the second menu below.
  info.fMask = MIIM_FTYPE;
  sys::GetMenuItemInfoW(built, 0, TRUE, &info);
  EXPECT_EQ(info.fType & MFT_OWNERDRAW, 0u);
  sys::DestroyMenu(built);
  setWindowsBuild(22000);
  built = buildMenu(*backend, *menuOf({item(1, "Open", "", MenuItemType::Radio)}), false,
                    backend->menus.newOwner(), nullptr, dpi);
  sys::GetMenuItemInfoW(built, 0, TRUE, &info);
  // The types must be exactly equal, so the radio bit has to be kept next to the owner-draw bit.
  EXPECT_EQ(info.fType, static_cast<UINT>(MFT_OWNERDRAW | MFT_RADIOCHECK));
  sys::DestroyMenu(built);
}

// ---- menu windows

TEST_F(DrawnMenus, TheHookRoundsAndDressesMenuWindowsAndOutlivesANestedPopup) {
  sysHook<decltype(sys::DwmSetWindowAttribute)> attributes{sys::DwmSetWindowAttribute, recordDwm};
  std::vector<HWND> seenWindows;
  std::vector<bool> subclassed, dressed, popupFlag;
  // Both start at values the checks below reject, so the test fails if the loop never ran.
  ULONG_PTR atom = 0, classStyle = CS_DROPSHADOW;
  bool hookAfterInner = false;
  // Records what the backend knows of a menu window while it is open; the entry is gone once the
  // window is. A window without an entry adds only to the first two lists, so the later lists come
  // out too short and their checks fail.
  auto inspect = [&](HWND menuWindow) {
    seenWindows.push_back(menuWindow);
    const auto it = backend->menuWindows.find(menuWindow);
    subclassed.push_back(it != backend->menuWindows.end());
    if (it == backend->menuWindows.end()) return;
    dressed.push_back(it->second.border != nullptr &&
                      brushColour(it->second.border) == pure::lightMenuPalette().background);
    popupFlag.push_back(it->second.popup);
  };
  loops.next = [&](HWND outer) {
    inspect(outer);
    // 0x8000 is the atom of the system's own menu class, which proves the driver handed over a
    // real menu window.
    atom = sys::GetClassLongPtrW(outer, GCW_ATOM);
    classStyle = sys::GetClassLongPtrW(outer, GCL_STYLE);
    // A popup tracked inside this menu's loop, then the outer submenu.
    loops.next = [&](HWND inner) {
      inspect(inner);
      // Escape closes one menu level, unlike EndMenu. It is posted, so the inner loop reads it
      // after this callback has returned.
      sys::PostMessageW(inner, WM_KEYDOWN, VK_ESCAPE, 0);  // closes this one only
    };
    // Runs a whole second menu loop before it returns, while the outer one is still active below
    // it.
    backend->PopupMenu(menuOf({item(9, "Inner")}), w, platform::Point{30, 30});
    // Wine ends the outer loop with the inner one; the hook must outlive
    // the inner popup all the same, for the outer menu's later windows.
    hookAfterInner = backend->menuHook != nullptr;
    sys::EndMenu();
  };
  backend->PopupMenu(menuOf({submenu("More", {item(3, "Deep")})}), w, platform::Point{10, 10});
  EXPECT_EQ(atom, 0x8000u);
  EXPECT_EQ(classStyle & CS_DROPSHADOW, 0u) << "the class loses its drop shadow";
  // The outer popup and the nested one; the submenu itself is never opened.
  ASSERT_EQ(seenWindows.size(), 2u);
  EXPECT_THAT(subclassed, ElementsAre(true, true));
  EXPECT_THAT(dressed, ElementsAre(true, true)) << "our menus get an edge in their colour";
  EXPECT_THAT(popupFlag, ElementsAre(true, true));
  EXPECT_TRUE(hookAfterInner);
  EXPECT_THAT(dwmValues(33), ::testing::Each(2u));
  // Each also accepts an empty list, so the count shows that the attribute was set at all, at
  // least once per window.
  EXPECT_GE(dwmValues(33).size(), 2u);
  EXPECT_THAT(dwmValues(34), ::testing::Each(pure::lightMenuPalette().border));
  EXPECT_TRUE(backend->menuWindows.empty()) << "forgotten at WM_NCDESTROY";
  EXPECT_EQ(backend->menuHook, nullptr);
  // Each popup raises the depth and lowers it when it ends. The hook may go only when the count is
  // back at zero, which is why the inner popup leaves it in place.
  EXPECT_EQ(backend->menuHookDepth, 0);
}

// The system conditions of glass, as the tests set them.
BYTE powerFlagNow = 0;
BOOL WINAPI fakePower(LPSYSTEM_POWER_STATUS s) {
  *s = {};
  // Reserved1 is the header's older name for the system status flag, where 1 means battery saver
  // is on.
  s->Reserved1 = powerFlagNow;
  return TRUE;
}
int remoteNow = 0;
int WINAPI fakeMetrics(int index) { return index == SM_REMOTESESSION ? remoteNow : ::GetSystemMetrics(index); }
// Empty stands for a system that reports no adapter; that alone does not forbid glass.
std::optional<adapterInfo> adapterNow;
std::optional<adapterInfo> fakeAdapter() { return adapterNow; }

TEST_F(DrawnMenus, SubmenuWindowsAreSubclassedAndShowTheirMenu) {
  HMENU shown = nullptr;
  size_t windows = 0;
  loops.next = [&](HWND outer) {
    loops.next = [&](HWND sub) {
      windows = backend->menuWindows.size();
      // The entry has to be read while the submenu is open, and its menu must have been filled in
      // by then.
      if (auto it = backend->menuWindows.find(sub); it != backend->menuWindows.end()) shown = it->second.menu;
      sys::EndMenu();
    };
    // Down selects the first item and Right opens its submenu. Both are posted so that the menu
    // loop reads them after this callback returns, and the driver then calls the inner callback
    // with the submenu's window.
    sys::PostMessageW(outer, WM_KEYDOWN, VK_DOWN, 0);
    sys::PostMessageW(outer, WM_KEYDOWN, VK_RIGHT, 0);
  };
  backend->PopupMenu(menuOf({submenu("More", {item(3, "Deep")})}), w, platform::Point{10, 10});
  EXPECT_EQ(windows, 2u) << "the popup and its submenu";
  EXPECT_NE(shown, nullptr) << "MN_GETHMENU names the submenu";
}

// A window that counts the keys its own procedure sees.
std::vector<UINT> keysSeen;
LRESULT CALLBACK countKeys(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SYSKEYDOWN || msg == WM_KEYDOWN || msg == WM_SYSCHAR) keysSeen.push_back(msg);
  // Recorded as well, to show that the subclass still passes on the message at which it forgets
  // the window.
  if (msg == WM_NCDESTROY) keysSeen.push_back(msg);
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}
HWND keyCounter(DWORD style) {
  // A class name can be registered only once per process, and several tests use this window, so
  // the result is kept.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = countKeys;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TideboxKeyCounter";
    return ::RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  // The style lacks WS_VISIBLE, so the window is never shown. It stands in for a menu window
  // without a menu loop around it.
  return ::CreateWindowExW(0, L"TideboxKeyCounter", L"", style, 0, 0, 40, 30, nullptr, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

TEST_F(DrawnMenus, AltIsSwallowedOnlyInTrackedPopups) {
  for (const bool tracked : {true, false}) {
    keysSeen.clear();
    HWND stand = keyCounter(WS_POPUP);
    ASSERT_NE(stand, nullptr);
    // Looked at only while the window is being subclassed. It is back at 0 before any key is sent,
    // so the choice has to be stored with the window itself.
    backend->popups = tracked ? 1 : 0;
    backend->subclassMenu(stand);
    backend->popups = 0;
    ASSERT_TRUE(backend->menuWindows.count(stand));
    sys::SendMessageW(stand, WM_SYSKEYDOWN, VK_MENU, 0);
    sys::SendMessageW(stand, WM_SYSCHAR, 0, 0);
    // An ordinary key, which must reach the window's own procedure in both cases.
    sys::SendMessageW(stand, WM_KEYDOWN, 'A', 0);
    ::DestroyWindow(stand);
    EXPECT_FALSE(backend->menuWindows.count(stand)) << "forgotten at WM_NCDESTROY";
    if (tracked) {
      EXPECT_THAT(keysSeen, ElementsAre(WM_KEYDOWN, WM_NCDESTROY)) << "Alt and its empty character are swallowed";
    } else {
      EXPECT_THAT(keysSeen, ElementsAre(WM_SYSKEYDOWN, WM_SYSCHAR, WM_KEYDOWN, WM_NCDESTROY));
    }
  }
}

TEST_F(DrawnMenus, PrintedEdgeIsTheBorderBrushOrTheVeil) {
  // The sizing border provides the non-client edge whose painting is examined.
  HWND stand = keyCounter(WS_POPUP | WS_THICKFRAME);
  ASSERT_NE(stand, nullptr);
  backend->subclassMenu(stand);
  ASSERT_TRUE(backend->menuWindows.count(stand));
  // A reference into the backend's own entry, so changes made here are what the subclass sees. It
  // is good only until the window is destroyed, which erases the entry.
  menuWindow& mw = backend->menuWindows[stand];
  RECT outer{}, client{};
  sys::GetWindowRect(stand, &outer);
  sys::GetClientRect(stand, &client);
  // The thickness of one side: the width left over around the client area, halved.
  const int frame = ((outer.right - outer.left) - client.right) / 2;
  ASSERT_GT(frame, 0);
  // As large as the whole window and not just its client area, because the edge is printed from
  // the window's outer corner.
  std::optional<bitmap> b = newBitmap(nullptr, outer.right - outer.left, outer.bottom - outer.top);
  ASSERT_TRUE(b);
  const int centre = (outer.bottom - outer.top) / 2 * b->width() + b->width() / 2;

  mw.border = backend->menuBrush(0x112233);
  sys::SendMessageW(stand, WM_PRINT, reinterpret_cast<WPARAM>(b->dc()), PRF_NONCLIENT);
  sys::GdiFlush();
  // The brush was given as a COLORREF with red lowest, while the pixel has blue lowest, so
  // 0x112233 comes back as 0x332211.
  EXPECT_EQ(b->px()[0] & 0xFFFFFF, 0x332211u) << "the edge in the border brush";
  // A marker in the middle of the client area; if the next print painted more than the edge, it
  // would be overwritten.
  b->px()[centre] = 0xABCDEF;
  mw.border = nullptr;
  mw.glass = true;
  mw.veil = {0x2C2C2C, 0.85};
  sys::SendMessageW(stand, WM_PRINT, reinterpret_cast<WPARAM>(b->dc()), PRF_NONCLIENT);
  sys::GdiFlush();
  // Compared with all 32 bits, since on glass the alpha of the edge matters as much as its colour.
  EXPECT_EQ(b->px()[0], pure::premultiplied(0x2C2C2C, 0.85)) << "on glass, the veil";
  EXPECT_EQ(b->px()[centre], 0xABCDEFu) << "the client is left alone";
  ::DestroyWindow(stand);
}

TEST_F(DrawnMenus, GlassMenusGetTheBackdropAndABlackGround) {
  setWindowsBuild(22621);
  backend->themeSource = "dark";
  sysHook<decltype(sys::DwmSetWindowAttribute)> attributes{sys::DwmSetWindowAttribute, recordDwm};
  sysHook<decltype(sys::DwmExtendFrameIntoClientArea)> frames{sys::DwmExtendFrameIntoClientArea, recordFrame};
  sysHook<decltype(sys::GetSystemPowerStatus)> power{sys::GetSystemPowerStatus, fakePower};
  sysHook<decltype(sys::GetSystemMetrics)> metrics{sys::GetSystemMetrics, fakeMetrics};
  powerFlagNow = 0;
  remoteNow = 0;
  // An adapter that matches neither of the two kinds GlassConditions turns down.
  adapterNow = adapterInfo{0x10DE, 0};
  // readAdapter is a global function pointer. It is put back as soon as the popup has closed, so
  // later tests read the real adapter again.
  auto saved = std::exchange(readAdapter, fakeAdapter);
  // Nothing is written into it, so the transparency setting is absent, which counts as on. The
  // settings of the user running the test play no part.
  privateRegistry user;
  ASSERT_TRUE(user.ok());
  bool glass = false;
  HBRUSH ground = nullptr;
  loops.next = [&](HWND menuWindow) {
    const auto it = backend->menuWindows.find(menuWindow);
    if (it != backend->menuWindows.end()) {
      glass = it->second.glass;
      MENUINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = MIM_BACKGROUND;
      // Read while the menu is open, because the menu doesn't outlast PopupMenu.
      sys::GetMenuInfo(it->second.menu, &info);
      ground = info.hbrBack;
      EXPECT_EQ(it->second.veil, pure::darkMenuPalette().veil);
      // On glass the edge is painted with the veil, so no border brush may be set.
      EXPECT_EQ(it->second.border, nullptr);
    }
    sys::EndMenu();
  };
  backend->PopupMenu(menuOf({item(1, "Open")}), w, platform::Point{10, 10});
  readAdapter = saved;
  EXPECT_TRUE(backend->menuGlass);
  EXPECT_TRUE(glass);
  // Must come before the colour check, as a missing brush would read as black too.
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(brushColour(ground), 0u) << "black under glass";
  EXPECT_THAT(dwmValues(20), ElementsAre(1u));
  EXPECT_THAT(dwmValues(38), ElementsAre(3u));
  ASSERT_EQ(framesSet.size(), 1u);
  // Margins of -1 extend the frame over the entire client area, so the backdrop lies behind the
  // items and black is where it shows through.
  EXPECT_EQ(framesSet[0].cxLeftWidth, -1);
  EXPECT_EQ(framesSet[0].cyBottomHeight, -1);
}

// Conditions of glass, each row breaking one.
struct glassRow {
  const char* name;
  std::uint32_t build = 22621;
  // Left empty, the value is not written to the registry at all, which is a different case from
  // writing 0.
  std::optional<DWORD> transparency, forceEffect;
  BYTE powerFlag = 0;
  int remote = 0;
  std::optional<adapterInfo> adapter;
  bool contrast = false;
  // The answer expected from menuGlassAllowed.
  bool want = true;
};

TEST_F(DrawnMenus, GlassConditions) {
  sysHook<decltype(sys::GetSystemPowerStatus)> power{sys::GetSystemPowerStatus, fakePower};
  sysHook<decltype(sys::GetSystemMetrics)> metrics{sys::GetSystemMetrics, fakeMetrics};
  auto saved = std::exchange(readAdapter, fakeAdapter);
  const auto none = std::nullopt;
  // Each is turned down for a different reason: the first by its vendor number with no flag set,
  // the second by its flag alone with another vendor.
  const adapterInfo basic{0x1414, 0}, flagged{0x8086, 2};
  // The first row is the base and the others vary from it. Two rows go together: on the same
  // software adapter, a forced mode of 2 brings glass back while 1 does not.
  const std::vector<glassRow> rows = {
      {"every condition holds", 22621, none, none, 0, 0, none, false, true},
      {"transparency on", 22621, 1, none, 0, 0, none, false, true},
      {"transparency off", 22621, 0, none, 0, 0, none, false, false},
      {"battery saver", 22621, none, none, 1, 0, none, false, false},
      {"remote session", 22621, none, none, 0, 1, none, false, false},
      {"basic render driver", 22621, none, none, 0, 0, basic, false, false},
      {"software flag", 22621, none, none, 0, 0, flagged, false, false},
      {"forced effects on a software adapter", 22621, none, 2, 0, 0, basic, false, true},
      {"other forced mode", 22621, none, 1, 0, 0, basic, false, false},
      {"high contrast", 22621, none, none, 0, 0, none, true, false},
      {"build 22620", 22620, none, none, 0, 0, none, false, false},
  };

  for (const glassRow& r : rows) {
    // Made anew for each row, so a value written for one row can't decide the next.
    privateRegistry user, machine(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(user.ok() && machine.ok());
    if (r.transparency) {
      user.set(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"EnableTransparency",
               *r.transparency);
    }
    if (r.forceEffect) machine.set(L"SOFTWARE\\Microsoft\\Windows\\Dwm", L"ForceEffectMode", *r.forceEffect);
    setWindowsBuild(r.build);
    powerFlagNow = r.powerFlag;
    remoteNow = r.remote;
    adapterNow = r.adapter;
    // The backend remembers what it found out about the adapter. Without the reset, later rows
    // would be judged by the adapter of the first.
    backend->softwareRender.reset();
    // Optional so that only some rows install the hook, and declared here so that it lasts until
    // menuGlassAllowed has been asked.
    std::optional<sysHook<decltype(sys::SystemParametersInfoW)>> contrast;
    if (r.contrast) contrast.emplace(sys::SystemParametersInfoW, highContrastOnly);
    EXPECT_EQ(menuGlassAllowed(*backend), r.want) << r.name;
  }
  readAdapter = saved;
}

TEST_F(DrawnMenus, EdgeFillIsThePremultipliedTint) {
  std::optional<bitmap> b = newBitmap(nullptr, 4, 3);
  ASSERT_TRUE(b);
  // Right and bottom are exclusive: columns 1 and 2 of rows 1 and 2 are filled.
  fillTint(b->dc(), {1, 1, 3, 3}, 0x2C2C2C, 0.85);
  sys::GdiFlush();
  EXPECT_EQ(b->px()[0], 0u);
  // Index 5 is row 1, column 1 in a bitmap 4 wide, the first pixel filled; index 0 lies outside
  // the rectangle.
  EXPECT_EQ(b->px()[5], pure::premultiplied(0x2C2C2C, 0.85));
  fillTint(b->dc(), {2, 2, 2, 3}, 0xFFFFFF, 1);  // empty: nothing
  // Row 2, column 2, where the empty rectangle would have begun. It still has the first tint and
  // no white.
  EXPECT_EQ(b->px()[4 * 2 + 2], pure::premultiplied(0x2C2C2C, 0.85));
}

// ---- the menu bar

struct themeCalls {
  std::vector<int> modes;
  int flushes = 0;
} themeSeen;
int WINAPI recordMode(int mode) {
  themeSeen.modes.push_back(mode);
  return 0;
}
void WINAPI recordFlush() { ++themeSeen.flushes; }

TEST_F(DrawnMenus, MenuThemeTellsTheThemeLibraryWhenItCan) {
  // A reference to the table the backend calls through, so assigning to it replaces the functions.
  // The saved copy is put back before the checks.
  menuThemeProcs& procs = menuThemeOrdinals();
  EXPECT_EQ(procs.setPreferredAppMode, nullptr) << "Wine's theme library lacks the ordinals";
  const menuThemeProcs saved = procs;
  procs = {recordMode, recordFlush};
  themeSeen = {};
  backend->themeSource = "dark";
  backend->applyMenuTheme();
  backend->themeSource = "light";
  // applyTheme must reach the menus too: this call is the one that adds the 3 for light after the
  // 2 for dark.
  backend->applyTheme();
  procs = {};
  backend->applyMenuTheme();  // nothing to call
  procs = saved;
  EXPECT_THAT(themeSeen.modes, ElementsAre(2, 3));
  // One flush after each change of mode; the call with an empty table adds none.
  EXPECT_EQ(themeSeen.flushes, 2);
}

class DrawnMenuBar : public DrawnMenus {
 protected:
  void SetUp() override {
    DrawnMenus::SetUp();
    backend->SetApplicationMenu(menuOf({submenu("&File", {item(1, "Open")}),
                                            submenu("Edit", {item(2, "Copy")})}));
    // The application menu was set after the window had been made, so this also shows that an
    // existing window receives its bar.
    ASSERT_TRUE(w->menuBarAttached());
  }
  // The item record the system sends to draw bar item `position`.
  struct itemRecord {
    // The window procedure gets the address of this record and reads it by layout, so the order
    // and types of the fields must not change. The menu, device context and flags follow the draw
    // structure in the same order as in the record for the whole bar used further down.
    DRAWITEMSTRUCT dis;
    HMENU menu;
    HDC dc;
    DWORD flags, unused;
    int position;
  };
  itemRecord record(HDC dc, UINT state, int position, RECT rc) {
    // Zeroed first, so the flags and the item data are 0 unless a test fills them in.
    itemRecord r{};
    r.dis.CtlType = ODT_MENU;
    r.dis.itemState = state;
    r.dis.hDC = dc;
    r.dis.rcItem = rc;
    r.menu = w->hmenu;
    r.dc = dc;
    r.position = position;
    return r;
  }
};

TEST_F(DrawnMenuBar, WhoDrawsTheBar) {
  struct row {
    std::uint32_t build;
    const char* theme;
    bool contrast, want;
  };
  // Before Windows 11 only a dark bar is drawn here; from 22000 a light one is too. High contrast
  // leaves the bar to the system whatever the theme.
  for (const row& r : {row{19041, "light", false, false}, row{19041, "dark", false, true},
                       row{22000, "light", false, true}, row{22000, "dark", true, false}}) {
    setWindowsBuild(r.build);
    backend->themeSource = r.theme;
    std::optional<sysHook<decltype(sys::SystemParametersInfoW)>> contrast;
    if (r.contrast) contrast.emplace(sys::SystemParametersInfoW, highContrastOnly);
    EXPECT_EQ(w->drawsMenuBar(), r.want) << r.build << " " << r.theme;
  }
  // The build and theme of the last row remain but its contrast hook is gone, so nothing except
  // full screen can make the answer false.
  w->SetFullScreen(true);
  EXPECT_FALSE(w->drawsMenuBar()) << "no bar in the frame";
}

TEST_F(DrawnMenuBar, ItemsDrawnWithTheWindows11HighlightAndMeasuredTaller) {
  const auto bar = w->menuBarRect();
  ASSERT_TRUE(bar) << "from the system's own bar information";
  RECT outer{};
  sys::GetWindowRect(w->hwnd, &outer);
  EXPECT_GT(bar->right, bar->left);
  // The rectangle counts from the window's own corner and not from the screen's, so it is compared
  // with the window's height.
  EXPECT_LT(bar->bottom, outer.bottom - outer.top);

  sysHook<decltype(sys::DrawTextW)> watch{sys::DrawTextW, recordDrawText};
  realDrawText = ::DrawTextW;
  const int width = 60, height = dip(30, dpi);
  std::optional<bitmap> b = newBitmap(nullptr, width, height);
  ASSERT_TRUE(b);
  itemRecord rec = record(b->dc(), ODS_HOTLIGHT | ODS_NOACCEL, 0, {0, 0, width, height});
  bool handled = false;
  w->menuBarMessage(0x92, 0, reinterpret_cast<LPARAM>(&rec), handled);
  EXPECT_TRUE(handled);
  sys::GdiFlush();
  auto px = [&](int x, int y) { return b->px()[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
  EXPECT_EQ(px(0, 0), 0xFFFFFFu) << "the bar";
  // At 96 DPI this is (30, 4): inside the highlight, but above the letters of the label.
  EXPECT_EQ(px(width / 2, dip(3, dpi) + 1), 0xF0F0F0u) << "the hot item's highlight, inset";
  EXPECT_EQ(px(1, height / 2), 0xFFFFFFu);
  const drawnText* label = textOf(L"&File");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->flags, 0x25u | DT_HIDEPREFIX);

  // The size the system would have worked out by itself. The width is kept and widened by 8, so 40
  // becomes 48 at 96 DPI; the height of 19 is replaced by 30.
  MEASUREITEMSTRUCT m{};
  m.CtlType = ODT_MENU;
  m.itemWidth = 40;
  m.itemHeight = 19;
  handled = false;
  w->menuBarMessage(0x94, 0, reinterpret_cast<LPARAM>(&m), handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(m.itemWidth, static_cast<UINT>(40 + dip(8, dpi)));
  EXPECT_EQ(m.itemHeight, static_cast<UINT>(dip(30, dpi)));

  // Starts as true so that the method has to clear it; had it started false, doing nothing would
  // pass as well.
  handled = true;
  w->menuBarMessage(0x92, 0, 0, handled);
  EXPECT_FALSE(handled) << "no record: the default procedure keeps it";
}

TEST_F(DrawnMenuBar, TheBarsMenuLoopHooksItsWindowsWithoutTakingAlt) {
  // popup starts at the value that fails, so a callback that never found the window can't pass.
  bool hooked = false, found = false, popup = true;
  loops.next = [&](HWND menuWindow) {
    hooked = backend->menuHook != nullptr;
    if (auto it = backend->menuWindows.find(menuWindow); it != backend->menuWindows.end()) {
      found = true;
      popup = it->second.popup;
    }
    sys::EndMenu();
  };
  sys::ShowWindow(w->hwnd, SW_SHOW);
  // The F is matched against the ampersand in &File, so the File menu opens from the keyboard.
  // SendMessage returns only when the menu loop is over, so the checks below see the state after
  // it.
  sys::SendMessageW(w->hwnd, WM_SYSCOMMAND, SC_KEYMENU, 'f');
  ASSERT_FALSE(loops.menuRects.empty()) << "the bar's loop ran";
  EXPECT_TRUE(hooked) << "WM_ENTERMENULOOP installs the hook";
  EXPECT_TRUE(found);
  EXPECT_FALSE(popup) << "Alt keeps its meaning in a bar's menu";
  EXPECT_EQ(backend->menuHook, nullptr) << "WM_EXITMENULOOP removes it";
}

// The system never ends a menu loop to a window destroyed inside it: the
// hook must go with that window all the same.
TEST_F(DrawnMenuBar, AWindowDestroyedInItsMenuLoopTakesTheHookWithIt) {
  struct Case {
    const char* loop;
    // Opens a menu on the given window and returns once its loop has ended.
    std::function<void(const std::shared_ptr<window>&)> open;
  } cases[] = {
      {"the bar's loop",
       [](const std::shared_ptr<window>& w) { sys::SendMessageW(w->hwnd, WM_SYSCOMMAND, SC_KEYMENU, 'f'); }},
      {"a tracked popup",
       [this](const std::shared_ptr<window>& w) {
         backend->PopupMenu(menuOf({item(4, "Four")}), w, platform::Point{10, 10});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    // The window is destroyed in each case, so each gets a new one with the options of the
    // fixture's window; the application menu is already set and gives it a bar.
    auto o = std::make_shared<platform::WindowOptions>(*w->opts);
    auto made = backend->NewWindow(o, std::make_shared<RecordingWindowHandler>());
    ASSERT_TRUE(made.ok());
    // Holding the pointer keeps the object alive after its window is destroyed in the middle of
    // the loop, so `closed` can still be read afterwards.
    std::shared_ptr<window> doomed = std::dynamic_pointer_cast<window>(*made);
    ASSERT_TRUE(doomed->menuBarAttached());
    bool hooked = false;
    loops.next = [&](HWND) {
      hooked = backend->menuHook != nullptr;
      doomed->destroy();  // its menu window goes with it
      // Wine's loop then sleeps until a message comes: end it and wake it.
      sys::EndMenu();
      // Sent to the backend's own window, because the doomed one no longer exists to receive
      // anything.
      sys::PostMessageW(backend->appHwnd, WM_NULL, 0, 0);
    };
    sys::ShowWindow(doomed->hwnd, SW_SHOW);
    c.open(doomed);
    ASSERT_TRUE(doomed->closed);
    EXPECT_TRUE(hooked);
    EXPECT_EQ(backend->menuHook, nullptr);
    EXPECT_EQ(backend->menuHookDepth, 0);
    // The list of running loops must be cleared as well as the depth, though no exit message came
    // for this window.
    EXPECT_TRUE(backend->menuLoops.empty());
  }
}

std::vector<std::pair<RECT, std::uint32_t>> filled;
int WINAPI recordFill(HDC dc, const RECT* r, HBRUSH brush) {
  // The colour is stored as a COLORREF; the bar's greys read the same in either byte order.
  filled.emplace_back(*r, brushColour(brush));
  return ::FillRect(dc, r, brush);
}

TEST_F(DrawnMenuBar, DarkBarOnWindows10AndTheLineUnderIt) {
  setWindowsBuild(19041);
  backend->themeSource = "dark";
  sysHook<decltype(sys::FillRect)> fills{sys::FillRect, recordFill};
  filled.clear();
  RECT outer{};
  sys::GetWindowRect(w->hwnd, &outer);
  // As large as the whole window, because the bar's rectangle counts from the window's corner.
  std::optional<bitmap> b = newBitmap(nullptr, outer.right - outer.left, outer.bottom - outer.top);
  ASSERT_TRUE(b);
  struct {
    HMENU menu;
    HDC dc;
    DWORD flags;
  } barRec{w->hmenu, b->dc(), 0};
  bool handled = false;
  w->menuBarMessage(0x91, 0, reinterpret_cast<LPARAM>(&barRec), handled);
  EXPECT_TRUE(handled);
  const RECT bar = *w->menuBarRect();
  ASSERT_EQ(filled.size(), 1u);
  // One fill that covers exactly the bar, so nothing of the frame around it is painted over.
  EXPECT_TRUE(EqualRect(&filled[0].first, &bar));
  EXPECT_EQ(filled[0].second, 0x202020u);

  // Position 1 is Edit. ODS_SELECTED is the state of an item whose menu is open, in contrast to
  // the hot item drawn in the Windows 11 test.
  itemRecord rec = record(b->dc(), ODS_SELECTED, 1, {0, 0, 50, 20});
  w->menuBarMessage(0x92, 0, reinterpret_cast<LPARAM>(&rec), handled);
  ASSERT_EQ(filled.size(), 2u);
  EXPECT_EQ(filled[1].second, 0x4D4D4Du) << "the open item";

  filled.clear();
  handled = false;
  // A wParam of 1 asks for the whole frame to be painted.
  w->menuBarMessage(WM_NCPAINT, 1, 0, handled);
  EXPECT_TRUE(handled);
  ASSERT_FALSE(filled.empty());
  // The last fill is the one that counts, since anything painted earlier could be covered by what
  // came after it.
  const auto& [line, colour] = filled.back();
  EXPECT_EQ(colour, 0x202020u);
  // One pixel high, directly below the bar, as wide as the bar and in its colour.
  EXPECT_EQ(line.top, bar.bottom);
  EXPECT_EQ(line.bottom, bar.bottom + 1);
  EXPECT_EQ(line.left, bar.left);
  EXPECT_EQ(line.right, bar.right);

  backend->themeSource = "light";
  // Preset to true, so the method must hand the message back explicitly for the system to draw the
  // bar.
  handled = true;
  w->menuBarMessage(0x91, 0, reinterpret_cast<LPARAM>(&barRec), handled);
  EXPECT_FALSE(handled) << "Windows 10 draws a light bar itself";
}

}  // namespace
}  // namespace zemi::windows
