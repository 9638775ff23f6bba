/*
 * Answers questions about monitors, the cursor and the appearance settings. Each screen call
 * builds a DIP space anew through screenSpace and converts pixels with it, so the class keeps no
 * state between calls. The theme holds only a reference to the Backend, which must outlive it; the
 * source and the dark state live there.
 */
#include "zemi/internal/windows/screen.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/services.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <cwchar>

namespace zemi::windows {
namespace {

class screen : public platform::Screen {
 public:
  platform::Point CursorPoint() override {
    POINT p{};
    if (!sys::GetCursorPos(&p)) return {};
    return screenSpace().pointToDIP(p.x, p.y);
  }

  std::vector<platform::Display> Displays() override {
    const pure::dipSpace space = screenSpace();
    std::vector<platform::Display> out;
    for (int i = 0; i < static_cast<int>(space.displays.size()); ++i) {
      const pure::screenDisplay& d = space.displays[i];
      platform::Display display;
      display.ID = static_cast<std::int64_t>(d.handle);
      MONITORINFOEXW info{};
      // GetMonitorInfoW tells MONITORINFOEXW from the shorter MONITORINFO by this size, and fills
      // szDevice only for the longer one.
      info.cbSize = sizeof(info);
      // A monitor whose information cannot be read is still listed, with its label and primary
      // flag left at their defaults.
      if (sys::GetMonitorInfoW(reinterpret_cast<HMONITOR>(d.handle), reinterpret_cast<MONITORINFO*>(&info))) {
        display.Label = wstrN(info.szDevice, wcsnlen(info.szDevice, CCHDEVICENAME));
        display.Primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
      }
      std::tie(display.Bounds, display.WorkArea) = space.displayDIPs(i);
      // 96 DPI is a scale of 1, so 144 gives 1.5.
      display.ScaleFactor = d.dpi / 96.0;
      out.push_back(std::move(display));
    }
    return out;
  }
};

class theme : public platform::Theme {
 public:
  explicit theme(Backend& b) : b_(b) {}
  platform::FontRendering FontRendering() override { return {}; }
  bool IsDark() override { return b_.isDark(); }
  platform::Preferences Preferences() override { return systemPreferences(); }
  void SetSource(const std::string& source) override {
    // Stored before applyTheme, which is given no argument.
    b_.themeSource = source;
    b_.applyTheme();
  }
  std::string UIFont() override { return ""; }

 private:
  Backend& b_;
};

}  // namespace

std::shared_ptr<platform::Screen> newScreen(Backend&) { return std::make_shared<screen>(); }
std::shared_ptr<platform::Theme> newTheme(Backend& b) { return std::make_shared<theme>(b); }

}  // namespace zemi::windows
