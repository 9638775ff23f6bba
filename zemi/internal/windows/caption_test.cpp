// Drawn caption buttons and the top resize strip of real windows; what the
// buttons paint is caught where it would go to the screen, since Wine does
// not update layered child windows.
#include "zemi/internal/windows/caption.h"
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// What the bar last presented.
struct presentedFrame {
  int width = 0, height = 0, calls = 0;
  bool alphaBlend = false;
  // Row after row of `width` pixels each with alpha in the top byte, so the pixel at (x, y) sits
  // at y * width + x.
  std::vector<std::uint32_t> px;
};
// A global because the hook that fills it is a plain function without a fixture to write to. Each
// successful present replaces the last one, and SetUp clears it between tests.
presentedFrame presented;

// Stands in for UpdateLayeredWindow: it reads the bitmap selected into the source DC instead of
// showing it. Returning FALSE before anything is recorded leaves the previous frame in place.
BOOL WINAPI capturePresent(HWND, HDC, POINT*, SIZE* size, HDC source, POINT*, COLORREF, BLENDFUNCTION* blend,
                           DWORD flags) {
  DIBSECTION dib{};
  HGDIOBJ bmp = sys::GetCurrentObject(source, OBJ_BITMAP);
  // GetObjectW fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns the
  // smaller BITMAP size and there would be no pixel pointer to read.
  if (!size || sys::GetObjectW(bmp, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits) return FALSE;
  ++presented.calls;
  presented.width = size->cx, presented.height = size->cy;
  // True only for per-pixel alpha with no extra window opacity, the mode in which the alpha of the
  // painted pixels decides what shows through.
  presented.alphaBlend = flags == ULW_ALPHA && blend && blend->BlendOp == AC_SRC_OVER &&
                         blend->SourceConstantAlpha == 255 && blend->AlphaFormat == AC_SRC_ALPHA;
  const auto* px = static_cast<const std::uint32_t*>(dib.dsBm.bmBits);
  // The pixels are copied because the bitmap belongs to the caller and may be repainted or freed.
  // Rows are taken back to back, which holds while the bitmap is 32-bit and exactly `cx` wide.
  presented.px.assign(px, px + static_cast<size_t>(size->cx) * static_cast<size_t>(size->cy));
  return TRUE;
}

// Mouse messages arriving at one window, by a thread hook.
HWND watchedWindow = nullptr;
// The hit codes (wParam) of the presses that reached the watched window, in order of arrival.
std::vector<WPARAM> borderPresses;
// A WH_CALLWNDPROC hook sees messages as they are sent, before the window procedure runs, so a
// press is recorded even though handling it then enters a modal size loop.
LRESULT CALLBACK watchPresses(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  // The code is tested first because lParam points at a CWPSTRUCT only for HC_ACTION.
  if (code == HC_ACTION && m->hwnd == watchedWindow && m->message == WM_NCLBUTTONDOWN)
    borderPresses.push_back(m->wParam);
  return sys::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The system's answer when the font is really the one asked for.
int WINAPI answerFluentFace(HDC, int size, LPWSTR name) {
  // Upper case on purpose of the check: the fluent test passes with it only if the face name is
  // compared without regard to case. The array holds 19 characters with its terminator, so a
  // buffer of 18 gets 0 and a larger one gets the name and 18.
  const wchar_t face[] = L"SEGOE FLUENT ICONS";
  if (size < static_cast<int>(std::size(face))) return 0;
  std::wmemcpy(name, face, std::size(face));
  return static_cast<int>(std::size(face)) - 1;
}

// Gives each test a fresh backend and catches what its caption bars paint. Sizes are written in
// DIP and converted with px(), so the expectations hold at whatever DPI the machine runs.
class CaptionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    presented = {};
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(
        backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"Test", "", ""})
            .ok());
    // Read after Init and used by px() and captionFace; the 96 in the member's initializer is only
    // a placeholder until here.
    dpi = dpiOf(nullptr);
  }
  void TearDown() override { setWindowsBuild(savedBuild); }

  // Every capability is on, so a window opened with these options has all three buttons enabled;
  // tests turn single ones off to see what changes.
  static std::shared_ptr<platform::WindowOptions> hidden() {
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Caption";
    o->X = 60, o->Y = 50, o->Width = 400, o->Height = 260;
    o->Resizable = o->Minimizable = o->Maximizable = o->Closable = o->Movable = o->Focusable = true;
    // This style is what gives the window a caption bar: the frameless test clears it and gets a
    // top strip but no bar.
    o->TitleBarStyle = "hidden";
    return o;
  }
  // Each call replaces `handler`, so after a second window is opened the recorded calls are those
  // of the newer one. A failure is reported without stopping the test and yields null, which is
  // why callers assert the result before using it.
  std::shared_ptr<window> open(std::shared_ptr<platform::WindowOptions> o = hidden()) {
    handler = std::make_shared<::testing::fakebackend::RecordingWindowHandler>();
    auto made = backend->NewWindow(std::move(o), handler);
    EXPECT_TRUE(made.ok());
    return made.ok() ? std::dynamic_pointer_cast<window>(*made) : nullptr;
  }
  std::int64_t px(std::int64_t dip) const { return pure::scaleToDPI(dip, dpi); }

  // The rectangle of a child in its parent's client pixels.
  static RECT childRect(HWND child) {
    RECT r{};
    sys::GetWindowRect(child, &r);
    // Only the corner needs mapping, since moving from screen to client pixels does not change the
    // child's size.
    POINT corner{r.left, r.top};
    sys::ScreenToClient(sys::GetParent(child), &corner);
    return {corner.x, corner.y, corner.x + (r.right - r.left), corner.y + (r.bottom - r.top)};
  }
  // Reads the window's own style bit. IsWindowVisible would also require every ancestor to be
  // visible and so would say no for a child of a window not yet shown.
  static bool shown(HWND hwnd) { return (sys::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }
  // A mouse message's screen point at the middle of button `index`.
  LPARAM overButton(const captionBar& bar, int index) const {
    // With 69-pixel buttons, index 2 gives x = 69 * 2 + 34 = 172, the middle of the third cell.
    // The point then goes to screen pixels because hit tests and non-client mouse messages carry
    // screen coordinates.
    POINT p{static_cast<LONG>(bar.buttonWidth() * index + bar.buttonWidth() / 2),
            static_cast<LONG>(bar.barHeight() / 2)};
    sys::ClientToScreen(bar.buttons, &p);
    return MAKELPARAM(p.x, p.y);
  }
  static LPARAM screenPoint(HWND hwnd, int x, int y) {
    POINT p{x, y};
    sys::ClientToScreen(hwnd, &p);
    return MAKELPARAM(p.x, p.y);
  }
  static LRESULT to(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return sys::SendMessageW(hwnd, msg, wParam, lParam);
  }
  // The presented pixel at (x, y).
  static std::uint32_t pixel(int x, int y) {
    // at() throws when nothing has been presented yet, so the test fails instead of reading stray
    // memory.
    return presented.px.at(static_cast<size_t>(y) * presented.width + x);
  }
  // The highest alpha in a button's cell.
  std::uint32_t maxAlpha(const captionBar& bar, int index) const {
    // The background's alpha counts too. An idle button's background has alpha 1, so there the
    // result is the glyph's; on a hovered close button the background alone would already give
    // 255.
    std::uint32_t most = 0;
    const int w = static_cast<int>(bar.buttonWidth());
    for (int y = 0; y < presented.height; ++y) {
      for (int x = w * index; x < w * (index + 1); ++x) most = std::max(most, pixel(x, y) >> 24);
    }
    return most;
  }

  const std::uint32_t savedBuild = windowsBuild();
  std::shared_ptr<Backend> backend;
  std::shared_ptr<::testing::fakebackend::RecordingWindowHandler> handler;
  int dpi = 96;
  // A member rather than a local, so the hook is in place before SetUp makes the backend and no
  // real present slips by.
  sysHook<decltype(sys::UpdateLayeredWindow)> present{sys::UpdateLayeredWindow, capturePresent};
};

TEST_F(CaptionWindow, ButtonsAndStripTakeTheTopOfTheClientArea) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w && w->caption && w->topEdge);
  const RECT client = [&] {
    RECT r{};
    sys::GetClientRect(w->hwnd, &r);
    return r;
  }();
  const captionBar& bar = *w->caption;
  EXPECT_EQ(bar.buttonWidth(), px(46));  // 69 at 144 DPI
  EXPECT_EQ(bar.barHeight(), px(32));    // 48 at 144 DPI
  // Buttons and strip must share the top edge without overlapping: the strip ends exactly where
  // the buttons begin, or one child window would take the other's hit tests.
  const RECT buttons = childRect(bar.buttons);
  EXPECT_EQ(buttons.right, client.right);
  EXPECT_EQ(buttons.right - buttons.left, 3 * px(46));
  EXPECT_EQ(buttons.top, 0);
  EXPECT_EQ(buttons.bottom, px(32));
  EXPECT_TRUE(shown(bar.buttons));
  // Reported in DIP whatever the DPI, unlike the pixel rectangles around it: three buttons of 46
  // make 138.
  EXPECT_EQ(w->TitleBar(), (platform::TitleBar{32, 0, 138}));
  const RECT strip = childRect(w->topEdge);
  EXPECT_EQ(strip.left, 0);
  EXPECT_EQ(strip.right, buttons.left);
  EXPECT_EQ(strip.bottom, resizeBorder(dpi));
  EXPECT_TRUE(shown(w->topEdge));
  // One buttons window painted at its size, blended by its alpha.
  EXPECT_EQ(presented.width, 3 * px(46));
  EXPECT_EQ(presented.height, px(32));
  EXPECT_TRUE(presented.alphaBlend);
  EXPECT_THAT(w->titleBarScript(), ::testing::HasSubstr("138"));

  // Copied before Close, after which the bar need not exist. The system can reuse window handles,
  // so an entry left in these tables could send a new window's messages to a dead bar.
  const HWND buttonsWindow = bar.buttons, stripWindow = w->topEdge;
  w->Close();
  EXPECT_EQ(backend->captions.count(buttonsWindow), 0u);
  EXPECT_EQ(backend->topEdges.count(stripWindow), 0u);
}

// Maximize off with minimize on keeps both buttons, one of them disabled. `bar` is used across all
// the setters, so the test also relies on the bar being updated in place and not replaced.
TEST_F(CaptionWindow, ButtonSetsAndHitCodesFollowTheStyle) {
  auto onlyMinimize = hidden();
  onlyMinimize->Maximizable = false;
  std::shared_ptr<window> w = open(onlyMinimize);
  ASSERT_TRUE(w && w->caption);
  captionBar& bar = *w->caption;
  EXPECT_THAT(bar.shown, ElementsAre(pure::captionButton::minimize, pure::captionButton::maximize,
                                     pure::captionButton::close));
  EXPECT_EQ(to(bar.buttons, WM_NCHITTEST, 0, overButton(bar, 0)), HTMINBUTTON);
  // HTMAXBUTTON here would make the system offer snap layouts for a window that cannot be
  // maximized.
  EXPECT_EQ(to(bar.buttons, WM_NCHITTEST, 0, overButton(bar, 1)), HTCLIENT);  // disabled
  EXPECT_EQ(to(bar.buttons, WM_NCHITTEST, 0, overButton(bar, 2)), HTCLOSE);
  w->SetMaximizable(true);
  EXPECT_EQ(to(bar.buttons, WM_NCHITTEST, 0, overButton(bar, 1)), HTMAXBUTTON);
  EXPECT_THAT(handler->calls, Contains("TitleBarChanged"));
  w->SetClosable(false);
  EXPECT_EQ(to(bar.buttons, WM_NCHITTEST, 0, overButton(bar, 2)), HTCLIENT);

  // With both off, the pair disappears instead of staying disabled. Close stays even though it was
  // disabled just above, and the bar shrinks from 138 DIP to 46.
  w->SetMinimizable(false);
  w->SetMaximizable(false);
  EXPECT_THAT(bar.shown, ElementsAre(pure::captionButton::close));
  EXPECT_EQ(childRect(bar.buttons).right - childRect(bar.buttons).left, px(46));
  EXPECT_EQ(w->TitleBar(), (platform::TitleBar{32, 0, 46}));
}

TEST_F(CaptionWindow, AReleaseOverThePressedButtonClicksIt) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w && w->caption);
  w->ShowInactive();
  captionBar& bar = *w->caption;
  // Pressed on minimize, released over close: nothing.
  to(bar.buttons, WM_NCLBUTTONDOWN, HTMINBUTTON, overButton(bar, 0));
  // The press only remembers the index; the action waits for the release, and any release clears
  // the index whether or not it lands on the same button.
  EXPECT_EQ(bar.pressed, 0);
  to(bar.buttons, WM_NCLBUTTONUP, HTCLOSE, overButton(bar, 2));
  EXPECT_EQ(bar.pressed, -1);
  EXPECT_FALSE(sys::IsIconic(w->hwnd));
  EXPECT_FALSE(w->closed);
  // Right buttons open no system menu and press nothing.
  EXPECT_EQ(to(bar.buttons, WM_NCRBUTTONDOWN, HTCLOSE, overButton(bar, 2)), 0);
  EXPECT_EQ(to(bar.buttons, WM_NCRBUTTONUP, HTCLOSE, overButton(bar, 2)), 0);
  EXPECT_EQ(bar.pressed, -1);

  to(bar.buttons, WM_NCLBUTTONDOWN, HTMAXBUTTON, overButton(bar, 1));
  to(bar.buttons, WM_NCLBUTTONUP, HTMAXBUTTON, overButton(bar, 1));
  EXPECT_TRUE(sys::IsZoomed(w->hwnd));
  EXPECT_FALSE(shown(w->topEdge));  // no top border to drag while maximised
  // The second press of a quick pair arrives as a double-click message instead of a button-down,
  // so it must count as a press or the click would be lost. overButton is worked out anew each
  // time because maximizing and restoring move the buttons.
  to(bar.buttons, WM_NCLBUTTONDBLCLK, HTMAXBUTTON, overButton(bar, 1));
  to(bar.buttons, WM_NCLBUTTONUP, HTMAXBUTTON, overButton(bar, 1));
  EXPECT_FALSE(sys::IsZoomed(w->hwnd));
  EXPECT_TRUE(shown(w->topEdge));
  to(bar.buttons, WM_NCLBUTTONDOWN, HTMINBUTTON, overButton(bar, 0));
  to(bar.buttons, WM_NCLBUTTONUP, HTMINBUTTON, overButton(bar, 0));
  EXPECT_TRUE(sys::IsIconic(w->hwnd));
  // A minimized window has no usable client area to aim at, so it is restored before the close
  // button is pressed.
  sys::ShowWindow(w->hwnd, SW_RESTORE);

  to(bar.buttons, WM_NCLBUTTONDOWN, HTCLOSE, overButton(bar, 2));
  to(bar.buttons, WM_NCLBUTTONUP, HTCLOSE, overButton(bar, 2));
  EXPECT_TRUE(w->closed);  // through the window's own close path
  EXPECT_THAT(handler->calls, Contains("ShouldClose"));
}

TEST_F(CaptionWindow, HoverPaintsAndLeavingResets) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w && w->caption);
  captionBar& bar = *w->caption;
  const bool fluent = captionFace(*backend, dpi).fluent;
  // Fixes the glyph and hover colours, so the values below do not depend on the system's theme.
  w->SetWindowButtonsTheme("dark");
  // The pixel at offset (1, 1) of a cell lies clear of the glyph, so it shows the button's
  // background alone.
  const int cell = static_cast<int>(bar.buttonWidth());
  EXPECT_EQ(pixel(1, 1), 0x01000000u);  // never fully clear, so clicks land
  EXPECT_EQ(maxAlpha(bar, 0), 255u);    // the glyph at full coverage

  to(bar.buttons, WM_NCMOUSEMOVE, HTCLOSE, overButton(bar, 2));
  EXPECT_EQ(bar.hot, 2);
  EXPECT_TRUE(bar.tracking);
  // The close button's red depends on which glyph font was found, so the expected value follows
  // the face the backend really got.
  EXPECT_EQ(pixel(2 * cell + 1, 1), fluent ? 0xFFC42B1Cu : 0xFFE81123u);
  to(bar.buttons, WM_NCLBUTTONDOWN, HTCLOSE, overButton(bar, 2));
  // The hover colour at alpha 204, with channels premultiplied and rounded down: red 0xC4 is 196,
  // and 196 * 204 / 255 = 156.8 is stored as 156, or 0x9C.
  EXPECT_EQ(pixel(2 * cell + 1, 1), fluent ? 0xCC9C2216u : 0xCCB90D1Cu);
  // Leaving also forgets the press, so a later release cannot click. Tracking is cleared because
  // the system's leave notification is good for one leave and must be asked for again.
  to(bar.buttons, WM_NCMOUSELEAVE, 0, 0);
  EXPECT_EQ(bar.hot, -1);
  EXPECT_EQ(bar.pressed, -1);
  EXPECT_FALSE(bar.tracking);
  EXPECT_EQ(pixel(2 * cell + 1, 1), 0x01000000u);

  to(bar.buttons, WM_NCMOUSEMOVE, HTMINBUTTON, overButton(bar, 0));
  EXPECT_EQ(pixel(1, 1), 0x1A1A1A1Au);  // white at 26
  // The pointer does not move here: changing the theme must itself repaint and keep the hovered
  // button.
  w->SetWindowButtonsTheme("light");
  EXPECT_EQ(pixel(1, 1), 0x1A000000u);  // black at 26
  to(bar.buttons, WM_NCLBUTTONDOWN, HTMINBUTTON, overButton(bar, 0));
  EXPECT_EQ(pixel(1, 1), 0x33000000u);  // black at 51
  // The client-area leave must reset the bar as well, since a disabled button hit-tests as
  // HTCLIENT and the pointer can leave from there.
  to(bar.buttons, WM_MOUSELEAVE, 0, 0);

  // Inactive and disabled glyphs are fainter.
  w->SetWindowButtonsTheme("dark");
  // Sent to the owning window, not to the buttons: activation reaches the bar through its owner.
  to(w->hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(bar.active);
  EXPECT_EQ(maxAlpha(bar, 0), 114u);
  to(w->hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
  // The window is active again by now, so 92 is the effect of being disabled alone, while minimize
  // beside it returns to 255.
  w->SetMaximizable(false);
  EXPECT_EQ(maxAlpha(bar, 1), 92u);
  EXPECT_EQ(maxAlpha(bar, 0), 255u);
}

TEST_F(CaptionWindow, FullScreenAndHiddenButtonsShowNoBar) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w && w->caption);
  w->ShowInactive();
  w->SetFullScreen(true);
  EXPECT_FALSE(shown(w->caption->buttons));
  EXPECT_FALSE(shown(w->topEdge));
  // An empty title bar tells the page that it has no space to keep free for buttons.
  EXPECT_EQ(w->TitleBar(), platform::TitleBar{});
  w->SetFullScreen(false);
  EXPECT_TRUE(shown(w->caption->buttons));
  EXPECT_EQ(w->TitleBar().Right, 138);

  auto bare = hidden();
  // The bar object still exists, but its buttons window stays hidden and takes no width, so the
  // top strip reaches the full client width.
  bare->HideWindowButtons = true;
  std::shared_ptr<window> plain = open(bare);
  ASSERT_TRUE(plain && plain->caption);
  EXPECT_FALSE(shown(plain->caption->buttons));
  EXPECT_EQ(plain->TitleBar(), platform::TitleBar{});
  RECT client{};
  sys::GetClientRect(plain->hwnd, &client);
  EXPECT_EQ(childRect(plain->topEdge).right, client.right);
}

TEST_F(CaptionWindow, TheTopStripHitTestsAsTheTopBorder) {
  auto frameless = hidden();
  frameless->TitleBarStyle = "";
  frameless->Frameless = true;
  std::shared_ptr<window> w = open(frameless);
  ASSERT_TRUE(w && w->topEdge);
  EXPECT_FALSE(w->caption);
  RECT client{};
  sys::GetClientRect(w->hwnd, &client);
  // The corner zones are 16 DIP wide. At 96 DPI x = 15 is the last pixel of the left corner and x
  // = 16 the first of the plain top edge; the right side mirrors this.
  const int corner = static_cast<int>(px(16));
  const HWND strip = w->topEdge;
  EXPECT_EQ(to(strip, WM_NCHITTEST, 0, screenPoint(w->hwnd, corner - 1, 1)), HTTOPLEFT);
  EXPECT_EQ(to(strip, WM_NCHITTEST, 0, screenPoint(w->hwnd, corner, 1)), HTTOP);
  EXPECT_EQ(to(strip, WM_NCHITTEST, 0, screenPoint(w->hwnd, client.right - corner - 1, 1)), HTTOP);
  EXPECT_EQ(to(strip, WM_NCHITTEST, 0, screenPoint(w->hwnd, client.right - corner, 1)), HTTOPRIGHT);

  // A press goes on to the window, whose size loop Wine ends at the button-up.
  watchedWindow = w->hwnd;
  borderPresses.clear();
  // Limited to this thread and kept only around the one press, so messages from the rest of the
  // test are not recorded.
  HHOOK hook = sys::SetWindowsHookExW(WH_CALLWNDPROC, watchPresses, nullptr, ::GetCurrentThreadId());
  ASSERT_TRUE(hook);
  // Must be queued before the press: the size loop runs inside the SendMessageW below, which would
  // otherwise never return.
  sys::PostMessageW(w->hwnd, WM_LBUTTONUP, 0, 0);
  to(strip, WM_NCLBUTTONDOWN, HTTOP, screenPoint(w->hwnd, corner, 1));
  sys::UnhookWindowsHookEx(hook);
  EXPECT_THAT(borderPresses, Contains(static_cast<WPARAM>(HTTOP)));

  w->SetResizable(false);
  EXPECT_FALSE(shown(strip));

  // Beside the buttons there is no right corner.
  std::shared_ptr<window> withButtons = open();
  ASSERT_TRUE(withButtons && withButtons->topEdge);
  const RECT beside = childRect(withButtons->topEdge);
  // The strip's last pixel is next to the buttons, not at the window's corner, so dragging there
  // must not resize diagonally.
  EXPECT_EQ(to(withButtons->topEdge, WM_NCHITTEST, 0, screenPoint(withButtons->hwnd, beside.right - 1, 1)),
            HTTOP);

  auto flyout = frameless;
  // Copying the shared pointer keeps the same options object, so this window is still frameless
  // and resizable by request; being a flyout is enough to get no top strip.
  flyout->Flyout = platform::Flyout{};
  std::shared_ptr<window> f = open(flyout);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->topEdge, nullptr);
}

// The window under the cursor as the test says; the overlay and the
// surface are hidden windows, which the system would never find.
HWND windowUnderCursor = nullptr;
HWND WINAPI givenWindowFromPoint(POINT) { return windowUnderCursor; }

// A pointer event reduced to what the tests compare. As they show, a move arrives as kind 2, a
// press as 3, a release as 4 and a leave as 6.
struct surfacePointer {
  int kind;
  double x, y;
  bool operator==(const surfacePointer&) const = default;
};

// Adds a window whose content is a surface that draws its own maximize button, and lets a test
// decide which window the cursor is over.
class CaptionSurface : public CaptionWindow {
 protected:
  void SetUp() override {
    CaptionWindow::SetUp();
    auto o = hidden();
    o->Surface = true;
    w = open(o);
    ASSERT_TRUE(w && w->caption && w->surface);
    extras = std::dynamic_pointer_cast<platform::SurfaceExtras>(w->Surface());
    ASSERT_TRUE(extras);
    // Global, so a value from an earlier test must not carry over. Null means that the cursor is
    // over neither the content nor the overlay.
    windowUnderCursor = nullptr;
  }
  // The pointer events the content got since the last call, in DIP.
  std::vector<surfacePointer> takePointer() {
    std::vector<surfacePointer> got;
    for (const platform::SurfaceEvent& e : handler->surface_events) {
      const int kind = static_cast<int>(e.Kind);
      if (kind >= 2 && kind <= 6) got.push_back({kind, e.X, e.Y});
    }
    // Emptied on each call, so every check sees just the events since the one before; calls that
    // ignore the result are there to discard events.
    handler->surface_events.clear();
    return got;
  }

  std::shared_ptr<window> w;
  std::shared_ptr<platform::SurfaceExtras> extras;
  sysHook<decltype(sys::WindowFromPoint)> under{sys::WindowFromPoint, givenWindowFromPoint};
};

TEST_F(CaptionSurface, TheSnapOverlayHandsThePointerToTheContent) {
  captionBar& bar = *w->caption;
  extras->SetMaximizeButton(0, 0, 0, 0);
  EXPECT_EQ(bar.snap, nullptr);  // nothing to cover yet
  extras->SetMaximizeButton(10, 4, 46, 32);
  ASSERT_TRUE(bar.snap);
  // The overlay is listed in the same table as the buttons window, so its messages find the same
  // bar.
  EXPECT_EQ(backend->captions.count(bar.snap), 1u);
  const RECT r = childRect(bar.snap);
  EXPECT_EQ(r.left, px(10));
  EXPECT_EQ(r.top, px(4));
  // The rectangle is given as position and size: 10 + 46 = 56 DIP, at 144 DPI from pixel 15 to
  // pixel 84.
  EXPECT_EQ(r.right, px(56));
  EXPECT_TRUE(shown(bar.snap));

  const HWND content = w->surface->hwnd;
  // Takes DIP within the content and gives a screen point. The events must come back in the same
  // DIP: 20 becomes 30 pixels at 144 DPI and returns as 20.
  const auto at = [&](int x, int y) {
    return screenPoint(content, static_cast<int>(px(x)), static_cast<int>(px(y)));
  };
  takePointer();
  EXPECT_EQ(to(bar.snap, WM_NCHITTEST, 0, at(20, 10)), HTMAXBUTTON);
  to(bar.snap, WM_NCMOUSEMOVE, HTMAXBUTTON, at(20, 10));
  EXPECT_TRUE(bar.snapTrack);
  to(bar.snap, WM_NCLBUTTONUP, HTMAXBUTTON, at(22, 10));  // never pressed: nothing
  to(bar.snap, WM_NCLBUTTONDOWN, HTMAXBUTTON, at(22, 12));
  to(bar.snap, WM_NCLBUTTONUP, HTMAXBUTTON, at(24, 12));
  EXPECT_EQ(to(bar.snap, WM_NCRBUTTONUP, HTMAXBUTTON, at(24, 12)), 0);
  // Five messages with a position give three events: the release without a press and the right
  // button are dropped, as the pressed flag and the message kind decide.
  EXPECT_EQ(takePointer(), (std::vector<surfacePointer>{{2, 20, 10}, {3, 22, 12}, {4, 24, 12}}));

  // Leaving while pressed releases first; off the content it also leaves.
  to(bar.snap, WM_NCLBUTTONDOWN, HTMAXBUTTON, at(22, 12));
  takePointer();
  // The cursor went from the overlay to the content beneath, so the content gets the release it is
  // owed but no leave.
  windowUnderCursor = content;
  to(bar.snap, WM_NCMOUSELEAVE, 0, 0);
  EXPECT_FALSE(bar.snapTrack);
  std::vector<surfacePointer> got = takePointer();
  ASSERT_EQ(got.size(), 1u);
  // Only the kind is compared, since a leave message carries no position.
  EXPECT_EQ(got[0].kind, 4);
  windowUnderCursor = nullptr;
  // The press was already released by the first leave, so this one gives the leave alone and no
  // second release.
  to(bar.snap, WM_NCMOUSELEAVE, 0, 0);
  EXPECT_EQ(takePointer(), (std::vector<surfacePointer>{{6, 0, 0}}));

  // Without the ability to maximize there is nothing to offer snap layouts for, so the overlay is
  // hidden but kept and comes back with the setting.
  w->SetMaximizable(false);
  EXPECT_FALSE(shown(bar.snap));
  w->SetMaximizable(true);
  EXPECT_TRUE(shown(bar.snap));
  w->ShowInactive();
  w->SetFullScreen(true);
  EXPECT_FALSE(shown(bar.snap));
  w->SetFullScreen(false);
  const HWND overlay = bar.snap;
  w->Close();
  EXPECT_EQ(backend->captions.count(overlay), 0u);
}

TEST_F(CaptionSurface, ThePointerGoneOntoTheOverlayHasNotLeftTheContent) {
  extras->SetMaximizeButton(10, 4, 46, 32);
  ASSERT_TRUE(w->caption->snap);
  const HWND content = w->surface->hwnd;
  // A move first, so that the content counts the pointer as inside and has asked for a leave.
  sys::SendMessageW(content, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  takePointer();
  // The overlay lies over the content, so the system reports a leave although the pointer is still
  // on the button the content draws. Passing it on would drop the button's hover state.
  windowUnderCursor = w->caption->snap;
  sys::SendMessageW(content, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(takePointer(), std::vector<surfacePointer>{});
  EXPECT_FALSE(w->surface->input.tracking) << "the next move asks for the leave again";
  windowUnderCursor = nullptr;
  sys::SendMessageW(content, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(takePointer(), (std::vector<surfacePointer>{{6, 0, 0}}));
}

TEST_F(CaptionWindow, TheGlyphFaceFallsBackWhenTheSystemSubstitutesIt) {
  // Wine has neither glyph face: the fallback's font stands in.
  const Backend::captionFont substitute = captionFace(*backend, 96);
  EXPECT_TRUE(substitute.font);
  EXPECT_FALSE(substitute.fluent);
  {
    // Uses a DPI not asked for before: 96 already has its cached substitute, and asking again
    // would not reach the hook.
    sysHook<decltype(sys::GetTextFaceW)> present{sys::GetTextFaceW, answerFluentFace};
    EXPECT_TRUE(captionFace(*backend, 120).fluent);
  }
  // The hook is gone, so a fresh lookup would find the substitute again; still being fluent shows
  // that the answer came from the cache.
  EXPECT_TRUE(captionFace(*backend, 120).fluent);  // kept per DPI
  // The same font handle as at the start: adding 120 neither replaced the entry for 96 nor made a
  // second font for it.
  EXPECT_EQ(captionFace(*backend, 96).font, substitute.font);
}

}  // namespace
}  // namespace zemi::windows
