#pragma once
// Readings of the system's answers that need no system call: pointing
// devices from the system metrics, which settings changes alter the
// preferences, the text of a failed COM call, and window text.

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zemi::windows::pure {

struct pointing {
  platform::PointerAccuracy Pointer = platform::PointerAccuracy::Fine, AnyPointer = platform::PointerAccuracy::Fine;
  bool NoHover = false, NoAnyHover = false;
  bool operator==(const pointing&) const = default;
};
// From the metrics of a mouse present, the digitizer and the convertible
// slate mode (0: a slate, the keyboard folded away).
pointing pointingDevices(int mousePresent, int digitizer, int convertibleSlateMode);

// Whether a settings change (its action and, when it names one, its area)
// can change the preferences.
bool preferencesChanged(std::uint64_t action, const std::optional<std::u16string_view>& area);

// "zemi: OPERATION failed (HRESULT 0x%08x)".
std::string hresultText(std::string_view operation, std::uint32_t hr);

// Window text up to its first NUL: a high surrogate joins only a low one
// that follows, every other surrogate becomes U+FFFD.
std::string utf16Decode(std::u16string_view units);

}  // namespace zemi::windows::pure
