/*
 * Interprets values that Windows hands back, using nothing but the arguments. Metrics become
 * pointer accuracy and hover answers, and a settings change becomes a yes or no. A failure code
 * becomes a line of text, and UTF-16 becomes UTF-8.
 */
#include "zemi/internal/windows/pure/system.h"

#include "base/utf/utf.h"

#include <fmt/format.h>

namespace zemi::windows::pure {

using platform::PointerAccuracy;

pointing pointingDevices(int mousePresent, int digitizer, int convertibleSlateMode) {
  constexpr int kReady = 0x80, kPen = 0x4 | 0x8, kTouch = 0x1 | 0x2;
  // Without the ready bit the pen and touch bits are dropped: 0x1 | 0x4 alone reads as no device.
  const int flags = (digitizer & kReady) ? digitizer : 0;
  const bool precise = mousePresent != 0 || (flags & kPen) != 0;
  const bool touch = (flags & kTouch) != 0;
  // The defaults of pointing describe a fine pointer that can hover.
  if (precise && !touch) return {};
  if (precise) {
    // With the keyboard attached the fine device stays primary; as a slate, touch takes over and
    // the fine one remains as AnyPointer.
    if (convertibleSlateMode != 0) return {};
    return {PointerAccuracy::Coarse, PointerAccuracy::Fine, true, false};
  }
  if (touch) return {PointerAccuracy::Coarse, PointerAccuracy::Coarse, true, true};
  return {PointerAccuracy::None, PointerAccuracy::None, true, true};
}

bool preferencesChanged(std::uint64_t action, const std::optional<std::u16string_view>& area) {
  constexpr std::uint64_t kSetHighContrast = 0x43, kSetClientAreaAnimation = 0x1043;
  if (action == kSetHighContrast || action == kSetClientAreaAnimation) return true;
  if (!area) return false;
  for (std::u16string_view name : {u"WindowMetrics", u"TextScaleFactor", u"ImmersiveColorSet", u"ConvertibleSlateMode"}) {
    if (*area == name) return true;
  }
  return false;
}

std::string hresultText(std::string_view operation, std::uint32_t hr) {
  return fmt::format("zemi: {} failed (HRESULT 0x{:08x})", operation, hr);
}

std::string utf16Decode(std::u16string_view units) {
  // Without a NUL this is npos, and substr then takes the whole text.
  const std::size_t end = units.find(u'\0');
  return base::utf::Utf16To8(units.substr(0, end));
}

}  // namespace zemi::windows::pure
