#pragma once
// The window kinds' classes and style bits, and the appearance values that
// follow from a window's settings: backdrop, glass, shadow, background of
// its web view and layered opacity.

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <string_view>

namespace zemi::windows::pure {

// Style bits, named as the system names them.
inline constexpr std::uint32_t kPopup = 0x80000000, kClipChildren = 0x02000000, kOverlappedWindow = 0x00CF0000,
                               kSysMenu = 0x00080000, kThickFrame = 0x00040000, kMinimizeBox = 0x00020000,
                               kMaximizeBox = 0x00010000, kCaption = 0x00C00000;
inline constexpr std::uint32_t kExTopmost = 0x8, kExToolWindow = 0x80, kExLayered = 0x80000,
                               kExNoRedirectionBitmap = 0x200000, kExNoActivate = 0x08000000;

inline constexpr std::string_view kWindowClass = "ZemiWindow", kFlyoutShadowClass = "ZemiFlyoutShadow";

// Not frameless, with the title bar drawn over the page.
bool hiddenTitleBar(const platform::WindowOptions& opts);

// Whether the window draws without a redirection bitmap: for a system
// backdrop on build 22621 and later (a drawn title bar or native surface
// only with composition), and for flyouts and transparent surfaces exactly
// when composition is there.
bool noRedirectFor(const platform::WindowOptions& opts, std::uint32_t build, bool composition);

struct classAndStyles {
  std::string_view className;
  std::uint32_t style = 0, exStyle = 0;
  bool operator==(const classAndStyles&) const = default;
};
// `topmostParent`: the owner is a flyout that stays on top.
classAndStyles stylesFor(const platform::WindowOptions& opts, bool noRedirect, bool topmostParent);

// The style bits that SetResizable turns on or off.
std::uint32_t resizableBits(bool maximizable);

// Whether a new window asks the system for round corners.
bool roundCorners(const platform::WindowOptions& opts);

// The system backdrop type of a backdrop name: 1 none, 2 main window,
// 3 transient, 4 tabbed.
int backdropType(std::string_view name);

struct margins {
  std::int32_t left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const margins&) const = default;
};
// Glass: none without a backdrop; from the bottom edge up to the client
// height (at least 1), or the whole window (-1 each).
margins glassMargins(bool backdrop, bool fromBottom, std::int64_t clientHeight);
bool glassFromBottom(bool frameless, bool flyout, bool fullScreen, bool showMaximized, bool zoomed);
// A drawn frame's shadow: a one-pixel extension at the top, unless a
// border is drawn anyway.
margins shadowMargins(bool on, int frameBorder);

// The web view's background, A, R, G, B.
struct argb {
  std::uint8_t A = 0, R = 0, G = 0, B = 0;
  bool operator==(const argb&) const = default;
};
argb webViewBackground(bool backdrop, bool transparent, const std::optional<platform::Color>& bg, bool noRedirect);

// Opacity kept in [0, 1]; NaN is opaque.
double clampOpacity(double opacity);
// The layered alpha of an opacity: 255 × opacity + 0.5, its low 8 bits.
std::uint8_t layeredAlpha(double opacity);
bool layered(double opacity, bool ignoreMouse, bool inputRegion);

// A COLORREF: red in the low byte.
std::uint32_t colorRef(const platform::Color& c);

}  // namespace zemi::windows::pure
