// Drawn caption buttons and the top resize strip (see caption.h).
#include "zemi/internal/windows/caption.h"

#include "base/log/log.h"
#include "zemi/internal/bridge/bridge.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/composition.h"
#include "zemi/internal/windows/fonts.h"
#include "zemi/internal/windows/pure/arith.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/surface_input.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace zemi::windows {
namespace {

using pure::captionButton;

constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS;                            // 0x44000000
constexpr UINT kGlyphFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;  // 0x825
constexpr wchar_t kMinimizeGlyph = 0xE921, kMaximizeGlyph = 0xE922, kRestoreGlyph = 0xE923,
                  kCloseGlyph = 0xE8BB;
constexpr const wchar_t* kFluentFace = L"Segoe Fluent Icons";
constexpr const wchar_t* kAssetsFace = L"Segoe MDL2 Assets";
constexpr std::int64_t kGlyphDIP = 10;

// A point of a mouse message: two signed 16-bit halves.
POINT pointOf(LPARAM lParam) {
  // The casts keep the sign: on a monitor left of the primary one an x of -8 arrives as 65528 and
  // would stay that without them.
  return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

bool maximized(window& w) { return w.showMaximized || sys::IsZoomed(w.hwnd); }

// A child of the window, of the chrome's class, sized later.
HWND chromeWindow(window& w, DWORD exStyle) {
  return createWindow(exStyle, "ZemiCaption", "", kChildStyle, 0, 0, 0, 0, w.hwnd);
}

}  // namespace

// ---- fonts

Backend::captionFont captionFace(Backend& b, int dpi) {
  // Fonts are made once per DPI and kept in the backend's map, so callers borrow the handle and
  // must not delete it.
  if (auto it = b.captionFonts.find(dpi); it != b.captionFonts.end()) return it->second;
  // A negative height asks GDI for the character height and not the cell height. At 144 DPI the 10
  // DIP become 15 pixels and the height -15.
  const int height = -static_cast<int>(pure::scaleToDPI(kGlyphDIP, dpi));
  Backend::captionFont f{createFont(height, kFluentFace), true};
  // GDI hands out a substitute when a face is not installed, so a font handle alone proves nothing
  // and the face is checked by name.
  if (f.font && !fontFace(f.font, kFluentFace)) {
    sys::DeleteObject(f.font);
    f = {createFont(height, kAssetsFace), false};
  }
  b.captionFonts[dpi] = f;
  return f;
}

int resizeBorder(int dpi) {
  if (sys::GetSystemMetricsForDpi.exists()) {
    const int border = sys::GetSystemMetricsForDpi(SM_CYSIZEFRAME, static_cast<UINT>(dpi)) +
                       sys::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, static_cast<UINT>(dpi));
    // A sum of 0 counts as a failed query and falls through to the fixed width.
    if (border != 0) return border;
  }
  return static_cast<int>(pure::scaleToDPI(pure::kResizeBorderDIP, dpi));
}

// ---- the caption bar

std::shared_ptr<captionBar> newCaptionBar(window& w) {
  auto bar = std::make_shared<captionBar>(w);
  bar->buttons = chromeWindow(w, w.noRedirect ? WS_EX_LAYERED | WS_EX_NOREDIRECTIONBITMAP : WS_EX_LAYERED);
  if (!bar->buttons) {
    base::log::Line("zemi: cannot create the window controls of a window with a hidden title bar");
    return nullptr;
  }
  // Without a redirection bitmap the bar shows through its own compositor
  // (present); the layered attribute only makes it hit-test.
  if (w.noRedirect) sys::SetLayeredWindowAttributes(bar->buttons, 0, 255, LWA_ALPHA);
  w.b.captions[bar->buttons] = bar;
  // Filled before the first layout, so the index checks in enabled() have a list to go by from the
  // start.
  bar->shown = w.shownButtons();
  return bar;
}

void captionBar::forget() {
  // The window record may outlive its windows: its target goes with them.
  comp.reset();
  w.b.captions.erase(buttons);
  if (snap) w.b.captions.erase(snap);
}

std::int64_t captionBar::buttonWidth() const {
  return pure::scaleToDPI(pure::kCaptionButtonDIP, dpiOf(w.hwnd));
}

std::int64_t captionBar::barHeight() const {
  return pure::scaleToDPI(pure::captionBarDIP(w.opts->TitleBarHeight), dpiOf(w.hwnd));
}

void captionBar::layout() {
  // A minimized window has no useful client size, so the bar keeps its last place until a later
  // layout.
  if (sys::IsIconic(w.hwnd)) return;
  shown = w.shownButtons();
  const int count = static_cast<int>(shown.size());
  // The list may have shrunk: with three buttons reduced to one, a hot index of 2 would point past
  // the end.
  if (hot >= count) hot = -1;
  if (pressed >= count) pressed = -1;
  RECT client{};
  sys::GetClientRect(w.hwnd, &client);
  const std::int64_t total = buttonWidth() * count;
  const UINT show = w.fullScreen || total == 0 ? SWP_HIDEWINDOW : SWP_SHOWWINDOW;
  // Sets the bar flush with the right edge: a client width of 800 and three cells of 46 pixels put
  // it at x 662. HWND_TOP keeps it above its sibling windows.
  sys::SetWindowPos(buttons, HWND_TOP, pure::clamp32(client.right - total), 0, pure::clamp32(total),
                    pure::clamp32(barHeight()), SWP_NOACTIVATE | show);
  if (snap) layoutSnap(dpiOf(w.hwnd));
  paint();
}

void captionBar::glyphs(const bitmap& mask, int dpi) {
  const Backend::captionFont face = captionFace(w.b, dpi);
  HGDIOBJ oldFont = sys::SelectObject(mask.dc(), face.font);
  sys::SetBkMode(mask.dc(), TRANSPARENT);
  // White text makes each colour channel equal to the glyph's coverage of the pixel; paint reads
  // the lowest one and mixes in the real colours itself.
  sys::SetTextColor(mask.dc(), RGB(255, 255, 255));
  const int cell = static_cast<int>(buttonWidth());
  for (size_t i = 0; i < shown.size(); ++i) {
    wchar_t glyph = kCloseGlyph;
    if (shown[i] == captionButton::minimize) glyph = kMinimizeGlyph;
    if (shown[i] == captionButton::maximize) glyph = maximized(w) ? kRestoreGlyph : kMaximizeGlyph;
    RECT r{static_cast<int>(i) * cell, 0, static_cast<int>(i + 1) * cell, mask.height()};
    sys::DrawTextW(mask.dc(), &glyph, 1, &r, kGlyphFormat);
  }
  // GDI may still hold the drawing calls in its batch, and paint reads the mask's memory directly,
  // so they have to be carried out first.
  sys::GdiFlush();
  // The font belongs to the cache and outlives this mask, so it must not stay selected in a DC
  // that is about to be deleted.
  sys::SelectObject(mask.dc(), oldFont);
}

void captionBar::paint() {
  const int dpi = dpiOf(w.hwnd);
  const std::int64_t cell = buttonWidth(), total = cell * static_cast<std::int64_t>(shown.size());
  const std::int64_t height = barHeight();
  // Catches a bar without buttons and sizes that do not fit the int casts below; it stands before
  // GetDC so that nothing has to be released.
  if (total < 1 || height < 1 || total > INT32_MAX || height > INT32_MAX) return;
  const int width = static_cast<int>(total), rows = static_cast<int>(height);
  HDC screen = sys::GetDC(nullptr);
  std::optional<bitmap> target = newBitmap(screen, width, rows);
  std::optional<bitmap> mask = target ? newBitmap(screen, width, rows) : std::nullopt;
  // When either bitmap is missing the bar keeps its former picture, and control still reaches
  // ReleaseDC.
  if (target && mask) {
    glyphs(*mask, dpi);
    const std::span<std::uint32_t> out = target->px(), coverage = mask->px();
    const bool dark = pure::darkButtons(w.buttonsTheme, w.b.isDark());
    const bool fluent = captionFace(w.b, dpi).fluent;
    for (size_t i = 0; i < shown.size(); ++i) {
      const int index = static_cast<int>(i);
      // While a button is held, only that one can look hot. With button 2 pressed and the pointer
      // over button 1, neither gets the hot look.
      const bool isHot = hot == index && (pressed < 0 || pressed == index);
      const pure::buttonLook look =
          pure::lookOf({shown[i], enabled(index), isHot, pressed == index, active}, dark, fluent);
      const int left = static_cast<int>(cell) * index, right = std::min(width, left + static_cast<int>(cell));
      for (int y = 0; y < rows; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = left; x < right; ++x) {
          // Any colour byte of the mask would do, since the text is white; the top byte would not,
          // because GDI leaves it 0.
          out[row + x] = pure::composite(look, static_cast<std::uint8_t>(coverage[row + x] & 0xFF));
        }
      }
    }
    present(*target, screen, width, rows);
  }
  sys::ReleaseDC(nullptr, screen);
}

captionBar::captionBar(window& owner) : w(owner) {}

captionBar::~captionBar() = default;

void captionBar::present(bitmap& pixels, HDC screen, int width, int rows) {
  if (w.noRedirect) {
    // Without a redirection bitmap only the compositor shows anything.
    if (!comp) comp = std::make_unique<compositor>(w.b, buttons);
    const std::span<std::uint32_t> px = pixels.px();
    comp->show(px.data(), px.size(), width, rows);
    return;
  }
  POINT origin{0, 0};
  SIZE size{width, rows};
  // AC_SRC_ALPHA makes the system use each pixel's own alpha and expects the colours already
  // multiplied by it; 255 adds no further fading.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // The null position leaves the window where layout() put it; only its size and picture are set
  // here.
  sys::UpdateLayeredWindow(buttons, screen, nullptr, &size, pixels.dc(), &origin, 0, &blend, ULW_ALPHA);
}

void captionBar::setHot(int index) {
  // Mouse moves arrive in a stream, and without this test each one would repaint the whole bar.
  if (index == hot) return;
  hot = index;
  paint();
}

void captionBar::activate(bool on) {
  if (on == active) return;
  active = on;
  paint();
}

bool captionBar::enabled(int index) const {
  // The range check lets callers pass -1, or an index from before the list shrank, and simply get
  // false.
  return index >= 0 && index < static_cast<int>(shown.size()) &&
         w.buttonEnabled(shown[static_cast<size_t>(index)]);
}

int captionBar::indexAt(LPARAM lParam) const {
  // Non-client mouse messages carry screen coordinates, so they are converted before the cells are
  // compared.
  POINT p = pointOf(lParam);
  sys::ScreenToClient(buttons, &p);
  return pure::buttonIndexAt(p.x, p.y, buttonWidth(), barHeight(), shown.size());
}

int captionBar::enabledAt(LPARAM lParam) const {
  const int index = indexAt(lParam);
  return enabled(index) ? index : -1;
}

void captionBar::click(int index) {
  // Checked again here, because a button can become disabled between the press and the release.
  if (!enabled(index)) return;
  WPARAM command = SC_CLOSE;  // the window's own close path asks its handler
  if (shown[static_cast<size_t>(index)] == captionButton::minimize) command = SC_MINIMIZE;
  if (shown[static_cast<size_t>(index)] == captionButton::maximize)
    command = maximized(w) ? SC_RESTORE : SC_MAXIMIZE;
  sys::SendMessageW(w.hwnd, WM_SYSCOMMAND, command, 0);
}

LRESULT captionBar::message(HWND hwnd, UINT msg, WPARAM, LPARAM lParam, bool& handled) {
  if (hwnd == snap) return snapMessage(msg, lParam, handled);
  handled = true;
  switch (msg) {
    case WM_NCHITTEST: {
      const int index = enabledAt(lParam);
      // Answering with a button code makes the system deliver the mouse as the WM_NC messages
      // handled below. A disabled button counts as plain client area and so gets none of them.
      return index < 0 ? HTCLIENT : pure::hitTest(shown[static_cast<size_t>(index)]);
    }
    case WM_NCMOUSEMOVE:
      setHot(enabledAt(lParam));
      // A tracking request ends with the leave message it produces, so the flag is set once here
      // and cleared there to allow the next request.
      if (!tracking) {
        TRACKMOUSEEVENT track{};
        // Holds only with 8-byte pointers: 4 + 4 + 8 + 4 bytes and 4 of padding.
        static_assert(sizeof(track) == 24);
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE | TME_NONCLIENT;
        track.hwndTrack = hwnd;
        sys::TrackMouseEvent(&track);
        tracking = true;
      }
      handled = false;
      return 0;
    case WM_NCLBUTTONDOWN:
    // The second press of a fast pair arrives as a double click in place of a button-down, and
    // would be lost if it were not taken as a press.
    case WM_NCLBUTTONDBLCLK:
      if (const int index = enabledAt(lParam); index >= 0) {
        pressed = index;
        paint();
      }
      return 0;
    case WM_NCLBUTTONUP: {
      const int was = pressed;
      pressed = -1;
      paint();
      // Clicks only when the release is over the button that was pressed. It comes last because
      // the command runs before click() returns and may close the window.
      if (was >= 0 && indexAt(lParam) == was) click(was);
      return 0;
    }
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
      return 0;  // no system menu from the buttons
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE:
      tracking = false;
      // Forgets the press as well: after press, leave, return and release, the release finds -1
      // and clicks nothing.
      pressed = hot = -1;
      paint();
      return 0;
    default:
      break;
  }
  handled = false;
  return 0;
}

// ---- the snap overlay

bool cursorOver(HWND hwnd) {
  POINT p{};
  return sys::GetCursorPos(&p) && sys::WindowFromPoint(p) == hwnd;
}

void captionBar::setMaximizeButton(const platform::RectF& r) {
  // Also ends a repeated call after a failed creation; a new attempt needs a different rectangle.
  if (r == snapRect) return;
  snapRect = r;
  // The overlay is first made for a rectangle that is not empty. A later empty one keeps the
  // window, and layoutSnap hides it.
  if (!snap && r != platform::RectF{}) {
    snap = chromeWindow(w, WS_EX_LAYERED | WS_EX_NOREDIRECTIONBITMAP);
    if (!snap) return;
    sys::SetLayeredWindowAttributes(snap, 0, 255, LWA_ALPHA);
    // Both windows lead to the same bar, and message() tells them apart by handle.
    w.b.captions[snap] = w.b.captions[buttons];
  }
  if (snap) layoutSnap(dpiOf(w.hwnd));
}

void captionBar::layoutSnap(int dpi) {
  const auto px = [dpi](double v) { return static_cast<int>(std::lround(v * dpi / pure::kBaseDPI)); };
  const int left = px(snapRect.X), top = px(snapRect.Y);
  // Rounds the far edges and not the sizes, so the overlay ends on the pixel its true edge is
  // nearest to. At one and a half times the base DPI, X and W of 10.3 give edges 15 and 31, a
  // width of 16, where rounding the width alone would give 15.
  const int right = px(snapRect.X + snapRect.W), bottom = px(snapRect.Y + snapRect.H);
  const bool visible =
      !w.fullScreen && w.surface && snapRect.W > 0 && snapRect.H > 0 && w.hasStyle(WS_MAXIMIZEBOX);
  sys::SetWindowPos(snap, HWND_TOP, left, top, right - left, bottom - top,
                    SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void captionBar::toContent(platform::SurfaceEventKind kind, POINT screen) {
  // The surface can be absent while the overlay window exists, so every use of it starts with this
  // test.
  if (!w.surface) return;
  if (kind == platform::SurfaceEventKind::PointerLeave) {
    platform::SurfaceEvent left;
    left.Kind = kind;
    w.surface->send(left);
    return;
  }
  // The overlay lies over the content and takes its mouse input, so the point is turned into the
  // surface's own coordinates and packed again as a mouse message would carry it.
  sys::ScreenToClient(w.surface->hwnd, &screen);
  pointer(w.surface->input, kind, MAKELPARAM(screen.x, screen.y), 0);
}

LRESULT captionBar::snapMessage(UINT msg, LPARAM lParam, bool& handled) {
  using platform::SurfaceEventKind;
  handled = true;
  switch (msg) {
    case WM_NCHITTEST:
      return HTMAXBUTTON;  // where the system offers its snap layouts
    case WM_NCMOUSEMOVE:
      if (!snapTrack) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE | TME_NONCLIENT;
        track.hwndTrack = snap;
        sys::TrackMouseEvent(&track);
        snapTrack = true;
      }
      toContent(SurfaceEventKind::PointerMove, pointOf(lParam));
      handled = false;
      return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      snapPressed = true;
      toContent(SurfaceEventKind::PointerDown, pointOf(lParam));
      return 0;
    case WM_NCLBUTTONUP:
      // Passes on a release only after a press seen here, so the content gets no PointerUp without
      // a PointerDown.
      if (snapPressed) {
        snapPressed = false;
        toContent(SurfaceEventKind::PointerUp, pointOf(lParam));
      }
      return 0;
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
      return 0;
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE: {
      snapTrack = false;
      if (!w.surface) return 0;
      POINT cursor{};
      // A leave message carries no position, so the current cursor position stands in for it.
      sys::GetCursorPos(&cursor);
      // A press is closed with a PointerUp before the leave, or the content would go on believing
      // the button is held.
      if (snapPressed) {
        snapPressed = false;
        toContent(SurfaceEventKind::PointerUp, cursor);
      }
      // A pointer that moved from the overlay onto the surface itself has not left the content, so
      // no leave is sent then.
      if (!cursorOver(w.surface->hwnd)) toContent(SurfaceEventKind::PointerLeave, cursor);
      return 0;
    }
    default:
      handled = false;
      return 0;
  }
}

// ---- the window's part

std::vector<pure::captionButton> window::shownButtons() {
  // The styles are read from the window at each call, so a style changed at run time shows at the
  // next layout.
  return pure::shownButtons(opts->HideWindowButtons,
                            static_cast<std::uint32_t>(sys::GetWindowLongPtrW(hwnd, GWL_STYLE)));
}

bool window::buttonEnabled(pure::captionButton button) {
  return pure::buttonEnabled(button, static_cast<std::uint32_t>(sys::GetWindowLongPtrW(hwnd, GWL_STYLE)),
                             closable);
}

platform::TitleBar window::TitleBar() {
  return pure::titleBarOf(caption != nullptr, fullScreen, caption ? shownButtons().size() : 0,
                          opts->TitleBarHeight);
}

std::string window::titleBarScript() { return bridge::TitleBarScript(TitleBar(), opts->Zoom); }

void window::captionChanged() {
  // Runs first and also without a caption, since the strip exists on its own. It asks for the
  // buttons afresh and so does not depend on the bar's layout below.
  layoutTopEdge();
  if (!caption) return;
  caption->layout();
  // The local copy keeps the handler alive through the call even if the call replaces it.
  if (std::shared_ptr<platform::WindowHandler> handler = h) handler->TitleBarChanged();
}

void window::newTopEdge() {
  if (!drawnFrame() || isFlyout()) return;
  topEdge = chromeWindow(*this, WS_EX_LAYERED | WS_EX_NOREDIRECTIONBITMAP);
  if (!topEdge) return;  // the window then resizes from its other edges only
  sys::SetLayeredWindowAttributes(topEdge, 0, 255, LWA_ALPHA);
  // A weak reference, so the routing table does not keep a closed window's record alive.
  b.topEdges[topEdge] = weak_from_this();
}

void window::layoutTopEdge() {
  if (!topEdge || sys::IsIconic(hwnd)) return;
  RECT client{};
  sys::GetClientRect(hwnd, &client);
  std::int64_t width = client.right;
  // The strip stops where the buttons begin, so it does not take their clicks. In a client area
  // 100 pixels wide with three cells of 46, the result of -38 becomes 0.
  if (caption) width = std::max<std::int64_t>(0, width - caption->buttonWidth() * std::ssize(shownButtons()));
  // The strip is hidden whenever the window cannot be resized from its top: full screen, maximized
  // or without a sizing frame.
  const bool hidden = fullScreen || showMaximized || sys::IsZoomed(hwnd) || !hasStyle(WS_THICKFRAME);
  sys::SetWindowPos(topEdge, HWND_TOP, 0, 0, pure::clamp32(width), resizeBorder(dpiOf(hwnd)),
                    SWP_NOACTIVATE | (hidden ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
}

LRESULT window::topEdgeMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = true;
  switch (msg) {
    case WM_NCHITTEST: {
      POINT p = pointOf(lParam);
      sys::ScreenToClient(hwnd, &p);
      RECT client{}, strip{};
      sys::GetClientRect(hwnd, &client);
      sys::GetClientRect(topEdge, &strip);
      // The strip starts at x 0 of the client area, so one x serves for both; the two right edges
      // differ by the width of the buttons.
      return pure::topEdgeHit(p.x, client.right, strip.right,
                              pure::scaleToDPI(pure::kTopCornerDIP, dpiOf(hwnd)));
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // The window's own handling of the border code starts the resize.
      return sys::SendMessageW(hwnd, msg, wParam, lParam);
    default:
      handled = false;
      return 0;
  }
}

}  // namespace zemi::windows
