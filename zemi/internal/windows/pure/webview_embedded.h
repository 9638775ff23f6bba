#pragma once
// The arithmetic of web views hosted in a native surface, and the reports
// of keys their pages leave: pixels of the placement, page points, and the
// strict reading of a report. Built and tested in both builds.

#include "zemi/internal/platform/records.h"
#include "zemi/internal/platform/surface.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zemi::windows::pure {

// A placement in the pixels of a surface at `scale` pixels per unit
// (DPI / 96). Rounding is to the nearest, halves away from zero.
struct embeddedFrame {
  long clipX = 0, clipY = 0, clipW = 0, clipH = 0;  // the visible part
  long frameX = 0, frameY = 0;                      // the frame's corner
  long pageW = 0, pageH = 0;                        // the page's own size
  float atX = 0, atY = 0;                           // where the page's origin lies
  float scaleX = 1, scaleY = 1;                     // and how it is stretched into the frame
};
embeddedFrame embeddedGeometry(const platform::WebViewPlacement& p, double scale);

// A client pixel of the surface in page pixels; a scale of 0 counts as 1.
struct pagePixel {
  long x = 0, y = 0;
};
pagePixel toPagePixel(long x, long y, float atX, float atY, float scaleX, float scaleY);

// The names the page's key script and the native side share.
inline constexpr std::string_view kKeysWorld = "zemi-keys";
inline constexpr std::string_view kKeysBinding = "zemiUnhandledKey";

// One key the page left: its keyCode, modifier bits (Shift 1, Ctrl 2,
// Alt 4, Meta 8) and whether it repeats.
struct keyReport {
  std::uint32_t code = 0;
  std::uint8_t mods = 0;
  bool repeat = false;
};
// The report of a "Runtime.bindingCalled" event's parameters: none unless
// it names the keys binding and its payload holds `k` (unsigned 32-bit),
// `m` (0 to 255) and `r` (a boolean), read strictly.
std::optional<keyReport> keyReportOf(std::string_view parameters);

// The surface event of a key the page left (kind 33), without its web
// view; none for Tab, bare modifiers and keys without a platform key.
std::optional<platform::SurfaceEvent> unhandledKey(std::uint32_t code, std::uint8_t mods, bool repeat);

}  // namespace zemi::windows::pure
