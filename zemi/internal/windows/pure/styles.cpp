/*
 * Turns a window's options into the values the system takes: class name, style bits, backdrop
 * type, margins, colours and alpha. noRedirectFor settles whether there is a redirection bitmap;
 * stylesFor and webViewBackground take that flag as a parameter, so a window needs the same value
 * in both. The opacity functions all go through clampOpacity and so agree on odd values. Nothing
 * is stored between calls.
 */
#include "zemi/internal/windows/pure/styles.h"

#include <algorithm>
#include <cmath>

namespace zemi::windows::pure {

bool hiddenTitleBar(const platform::WindowOptions& opts) {
  return !opts.Frameless && (opts.TitleBarStyle == "hidden" || opts.TitleBarStyle == "hiddenInset");
}

bool noRedirectFor(const platform::WindowOptions& opts, std::uint32_t build, bool composition) {
  bool no = !opts.Vibrancy.empty() && build >= 22621;
  if (no && (hiddenTitleBar(opts) || opts.Surface)) no = composition;
  // Comes last because it overrides the lines above: a flyout on build 19041 with composition gets
  // true without any backdrop.
  if (opts.Flyout || (opts.Transparent && opts.Surface)) no = composition;
  return no;
}

classAndStyles stylesFor(const platform::WindowOptions& opts, bool noRedirect, bool topmostParent) {
  classAndStyles s;
  if (opts.Flyout) {
    s.className = opts.HasShadow ? kFlyoutShadowClass : kWindowClass;
    s.style = kPopup | kClipChildren;
    s.exStyle = kExToolWindow;
    if (opts.Flyout->Tray) s.exStyle |= kExTopmost;
    // The flyout's own Focusable decides here; the window's is read in the other branch.
    if (!opts.Flyout->Focusable) s.exStyle |= kExNoActivate;
  } else {
    s.className = kWindowClass;
    s.style = kOverlappedWindow | kClipChildren;
    // A fixed size takes the maximize box away too, even when Maximizable is set: 0x02CF0000
    // becomes 0x02CA0000.
    if (!opts.Resizable) s.style &= ~(kThickFrame | kMaximizeBox);
    if (!opts.Minimizable) s.style &= ~kMinimizeBox;
    if (!opts.Maximizable) s.style &= ~kMaximizeBox;
    if (opts.Panel) {
      s.style &= ~kSysMenu;
      // A plain assignment, so it must stay ahead of the lines that add extended bits.
      s.exStyle = kExTopmost | kExToolWindow;
    }
    if (!opts.Focusable) s.exStyle |= kExNoActivate;
  }
  if (noRedirect) s.exStyle |= kExNoRedirectionBitmap;
  if (topmostParent) s.exStyle |= kExTopmost;
  return s;
}

std::uint32_t resizableBits(bool maximizable) { return maximizable ? kThickFrame | kMaximizeBox : kThickFrame; }

bool roundCorners(const platform::WindowOptions& opts) {
  return opts.Panel || (opts.Frameless && opts.CornerRadius > 0) || (opts.Flyout && opts.HasShadow);
}

int backdropType(std::string_view name) {
  if (name.empty()) return 1;
  if (name == "tabbed") return 4;
  for (std::string_view transient : {"hud", "menu", "glass", "sheet", "acrylic", "popover", "tooltip", "selection",
                                     "glass-clear", "fullscreen-ui"}) {
    if (name == transient) return 3;
  }
  return 2;
}

margins glassMargins(bool backdrop, bool fromBottom, std::int64_t clientHeight) {
  if (!backdrop) return {};
  if (!fromBottom) return {-1, -1, -1, -1};
  // Limited before the cast, which could otherwise turn a huge height negative. The floor of 1
  // keeps an empty client area from giving all-zero margins, the answer for no glass.
  const std::int64_t h = clientHeight > 0 ? std::min<std::int64_t>(clientHeight, INT32_MAX) : 1;
  return {0, 0, 0, static_cast<std::int32_t>(h)};
}

bool glassFromBottom(bool frameless, bool flyout, bool fullScreen, bool showMaximized, bool zoomed) {
  // Tested first, so a frameless window that is no flyout keeps this answer in full screen.
  if (frameless) return !flyout;
  if (fullScreen) return false;
  return showMaximized || zoomed;
}

margins shadowMargins(bool on, int frameBorder) { return {0, 0, on && frameBorder == 0 ? 1 : 0, 0}; }

argb webViewBackground(bool backdrop, bool transparent, const std::optional<platform::Color>& bg, bool noRedirect) {
  // With transparency, a colour is painted only when there is no redirection bitmap.
  if (backdrop || (transparent && !(bg && noRedirect))) return {};
  if (!bg) return {255, 255, 255, 255};
  if (bg->A == 0) return {};
  return {255, bg->R, bg->G, bg->B};
}

double clampOpacity(double opacity) {
  // NaN fails both comparisons below and would come back unchanged.
  if (std::isnan(opacity)) return 1;
  return opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
}

std::uint8_t layeredAlpha(double opacity) {
  // 0.5 gives 127.5 + 0.5 = 128. The clamped value stays within 0 to 255, so the mask cuts nothing
  // off.
  return static_cast<std::uint8_t>(static_cast<int>(255 * clampOpacity(opacity) + 0.5) & 0xFF);
}

bool layered(double opacity, bool ignoreMouse, bool inputRegion) {
  return clampOpacity(opacity) < 1 || ignoreMouse || inputRegion;
}

std::uint32_t colorRef(const platform::Color& c) {
  return static_cast<std::uint32_t>(c.R) | static_cast<std::uint32_t>(c.G) << 8 | static_cast<std::uint32_t>(c.B) << 16;
}

}  // namespace zemi::windows::pure
