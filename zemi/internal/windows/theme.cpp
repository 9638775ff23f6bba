/*
 * Decides whether the application is dark and gathers the user's appearance preferences from the
 * registry and the system parameters. An explicit themeSource beats the registry, and the answer
 * is worked out anew on each call, so nothing here goes stale. Windows keep what they were last
 * given, though: after a change applyTheme has to push the result to the menus, frames, captions
 * and web views.
 */
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/caption.h"
#include "zemi/internal/windows/pure/system.h"
#include "zemi/internal/windows/registry.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/services.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/webview_host.h"
#include "zemi/internal/windows/window.h"

#include <cwchar>

namespace zemi::windows {
namespace {

constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// A missing value is not zero, so callers treat an absent setting as switched on.
bool zeroValue(const char* subkey, const char* name) {
  std::optional<std::uint32_t> v = regDWORD(HKEY_CURRENT_USER, subkey, name);
  return v && *v == 0;
}

}  // namespace

bool highContrastOn() {
  HIGHCONTRASTW hc{};
  static_assert(sizeof(hc) == 16);
  // The call fails unless cbSize holds the structure's size.
  hc.cbSize = sizeof(hc);
  return sys::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(hc), &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
}

bool Backend::isDark() {
  if (themeSource == "dark") return true;
  if (themeSource == "light") return false;
  return zeroValue(kPersonalize, "AppsUseLightTheme");  // a missing value is light
}

void Backend::applyTheme() {
  applyMenuTheme();
  for (const auto& [hwnd, w] : windows) {
    applyWindowTheme(hwnd);
    if (w->caption) w->caption->paint();
    // The callback holds the window weakly: it does not keep a closed window alive and skips one
    // that is gone.
    w->withWebViewOr([this, page = std::weak_ptr<window>(w)] {
      if (auto p = page.lock()) applyWebViewTheme(*this, *p);
    }, nullptr);
  }
}

void Backend::applyWindowTheme(HWND hwnd) {
  const DWORD dark = isDark() ? 1 : 0;
  sys::DwmSetWindowAttribute(hwnd, kImmersiveDarkMode, &dark, sizeof(dark));
}

bool preferencesChanged(WPARAM wParam, LPARAM lParam) {
  std::optional<std::u16string_view> area;
  // A null lParam leaves area without a value, which stays distinct from an empty name.
  if (lParam) {
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    area = std::u16string_view(text, std::wcslen(reinterpret_cast<const wchar_t*>(lParam)));
  }
  return pure::preferencesChanged(wParam, area);
}

platform::Preferences systemPreferences() {
  platform::Preferences p;
  // Red is the lowest byte: 0xFF332211 gives 0x11, 0x22, 0x33. The top byte is ignored and alpha
  // is fixed at 255.
  if (auto accent = regDWORD(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\DWM", "AccentColor")) {
    p.Accent = {static_cast<std::uint8_t>(*accent & 0xFF), static_cast<std::uint8_t>((*accent >> 8) & 0xFF),
                static_cast<std::uint8_t>((*accent >> 16) & 0xFF), 255};
  }
  BOOL animation = TRUE;
  if (sys::SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animation, 0)) p.ReduceMotion = !animation;
  p.ReduceTransparency = zeroValue(kPersonalize, "EnableTransparency");
  p.HighContrast = highContrastOn();
  if (auto scale = regDWORD(HKEY_CURRENT_USER, "Software\\Microsoft\\Accessibility", "TextScaleFactor")) {
    // A percentage, so 150 becomes 1.5; outside 100 to 500 the default stays.
    if (*scale >= 100 && *scale <= 500) p.TextScale = *scale / 100.0;
  }
  const pure::pointing pointing = pure::pointingDevices(sys::GetSystemMetrics(SM_MOUSEPRESENT),
                                                        sys::GetSystemMetrics(SM_DIGITIZER),
                                                        sys::GetSystemMetrics(SM_CONVERTIBLESLATEMODE));
  p.Pointer = pointing.Pointer;
  p.AnyPointer = pointing.AnyPointer;
  p.NoHover = pointing.NoHover;
  p.NoAnyHover = pointing.NoAnyHover;
  return p;
}

}  // namespace zemi::windows
