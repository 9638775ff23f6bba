// Screens and appearance from monitors the tests describe and from a
// registry of the test's own.
#include "zemi/internal/windows/backend.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/private_registry.h"
#include "zemi/internal/windows/registry.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>

#include <string>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;
using platform::Rect;

// ---- FakeMonitors ---------------------------------------------------------------

struct fakeMonitor {
  RECT bounds, work;
  UINT dpi;  // 0: the monitor's own cannot be read
  // False makes GetMonitorInfoW fail for a monitor that the enumeration still lists.
  bool info = true;
  const wchar_t* device = L"";
  bool primary = false;
};
// The fakes have the system's signatures and take no context, so they read the described monitors
// from these globals. SetUp resets the list and the system DPI but not the cursor, which a test
// sets before it asks for the point.
std::vector<fakeMonitor> monitors;
POINT cursor;
UINT systemDpi = 96;

// A handle is the index plus 0x1000, so the first monitor's is not null and indexOf can turn it
// back. A handle that was not made here falls outside the list, where at() throws.
HMONITOR handleOf(size_t i) { return reinterpret_cast<HMONITOR>(0x1000 + i); }
size_t indexOf(HMONITOR m) { return reinterpret_cast<std::uintptr_t>(m) - 0x1000; }

BOOL WINAPI fakeEnum(HDC, LPCRECT, MONITORENUMPROC fn, LPARAM data) {
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT r = monitors[i].bounds;
    // A callback that returns FALSE ends the enumeration, as with the real procedure.
    if (!fn(handleOf(i), nullptr, &r, data)) break;
  }
  return TRUE;
}
BOOL WINAPI fakeInfo(HMONITOR m, LPMONITORINFO out) {
  const fakeMonitor& f = monitors.at(indexOf(m));
  if (!f.info) return FALSE;
  out->rcMonitor = f.bounds;
  out->rcWork = f.work;
  out->dwFlags = f.primary ? MONITORINFOF_PRIMARY : 0;
  // The caller's cbSize tells which structure it passed. Writing the device name into a plain
  // MONITORINFO would run past its end.
  if (out->cbSize == sizeof(MONITORINFOEXW)) {
    wcsncpy(reinterpret_cast<MONITORINFOEXW*>(out)->szDevice, f.device, CCHDEVICENAME);
  }
  return TRUE;
}
HRESULT WINAPI fakeMonitorDpi(HMONITOR m, MONITOR_DPI_TYPE, UINT* x, UINT* y) {
  const fakeMonitor& f = monitors.at(indexOf(m));
  // Fails like a monitor whose DPI cannot be read, which sends the caller to the system DPI.
  if (f.dpi == 0) return E_FAIL;
  *x = *y = f.dpi;
  return S_OK;
}
BOOL WINAPI fakeCursor(LPPOINT p) {
  *p = cursor;
  return TRUE;
}
UINT WINAPI fakeSystemDpi() { return systemDpi; }

// The hooks are members, so they are in place before a test body runs and undone when the fixture
// goes. The backend is used without Init here, since asking for displays and the cursor does not
// need it.
class FakeMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    monitors.clear();
    systemDpi = 96;
  }
  std::shared_ptr<Backend> backend = std::make_shared<Backend>();
  sysHook<decltype(sys::EnumDisplayMonitors)> enumHook{sys::EnumDisplayMonitors, fakeEnum};
  sysHook<decltype(sys::GetMonitorInfoW)> infoHook{sys::GetMonitorInfoW, fakeInfo};
  sysHook<decltype(sys::GetDpiForMonitor)> dpiHook{sys::GetDpiForMonitor, fakeMonitorDpi};
  sysHook<decltype(sys::GetDpiForSystem)> systemHook{sys::GetDpiForSystem, fakeSystemDpi};
  sysHook<decltype(sys::GetCursorPos)> cursorHook{sys::GetCursorPos, fakeCursor};
};

TEST_F(FakeMonitors, DisplaysOfMixedDpiInDeviceIndependentUnits) {
  monitors = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true, L"\\\\.\\DISPLAY1", true},
      {{1920, -200, 4800, 1420}, {1920, -200, 4800, 1420}, 144, true, L"\\\\.\\DISPLAY2"},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 96, false},  // gone while enumerating: skipped
  };
  std::vector<platform::Display> d = backend->Screen()->Displays();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].ID, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(handleOf(0))));
  EXPECT_EQ(d[0].Label, "\\\\.\\DISPLAY1");
  EXPECT_TRUE(d[0].Primary);
  EXPECT_EQ(d[0].ScaleFactor, 1);
  EXPECT_EQ(d[0].Bounds, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(d[0].WorkArea, (Rect{0, 0, 1920, 1040}));
  EXPECT_EQ(d[1].Label, "\\\\.\\DISPLAY2");
  EXPECT_FALSE(d[1].Primary);
  // 144 / 96 is 1.5. The second display's 2880 by 1620 pixels therefore become 1920 by 1080, while
  // its origin is divided by the base scale of 1 and stays where it was.
  EXPECT_EQ(d[1].ScaleFactor, 1.5);
  // The origin at the lowest DPI, the size at its own.
  EXPECT_EQ(d[1].Bounds, (Rect{1920, -200, 1920, 1080}));
  EXPECT_EQ(d[1].Rotation, 0);
  EXPECT_FALSE(d[1].Internal);

  // 145 / 1.5 is 96.67 and 10 / 1.5 is 6.67, giving 96 and 6 from the display's own origin.
  cursor = {1920 + 145, -200 + 10};  // offsets round down on the 144 DPI display
  EXPECT_EQ(backend->Screen()->CursorPoint(), (platform::Point{1920 + 96, -200 + 6}));
}

TEST_F(FakeMonitors, AMonitorWithoutItsOwnDpiCountsWithTheSystemDpi) {
  // The second monitor reports no DPI and takes 120, a scale of 1.25. That is also lower than the
  // first one's 144, so it becomes the base for the origins.
  systemDpi = 120;
  monitors = {
      {{0, 0, 1200, 900}, {0, 0, 1200, 900}, 144},
      {{1200, 0, 2400, 900}, {1200, 0, 2400, 900}, 0},
  };
  std::vector<platform::Display> d = backend->Screen()->Displays();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].ScaleFactor, 1.25);
  // Base 120: the second display's origin is 1200 × 96 / 120.
  EXPECT_EQ(d[1].Bounds.X, 960);
  // The size uses the display's own 144 DPI: 1200 / 1.5 is 800 and 900 / 1.5 is 600.
  EXPECT_EQ(d[0].Bounds, (Rect{0, 0, 800, 600}));
}

TEST_F(FakeMonitors, NoMonitorsNoDisplays) {
  EXPECT_TRUE(backend->Screen()->Displays().empty());
  cursor = {30, 40};
  // With no monitor to scale by, the point comes back in the units it was read in.
  EXPECT_EQ(backend->Screen()->CursorPoint(), (platform::Point{30, 40}));
}


// The private registry takes wide names. This has to spell the same key that the theme code reads,
// or the values set here would go unseen.
constexpr const wchar_t* kPersonalizeWide = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// What the desktop compositor was asked.
std::vector<std::pair<HWND, DWORD>> darkModes;
HRESULT WINAPI recordDarkMode(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) {
  // Other attributes are accepted but not kept, so the exact lists in the tests hold dark mode
  // changes alone.
  if (attribute == 20 && size == 4) darkModes.emplace_back(hwnd, *static_cast<const DWORD*>(value));
  return S_OK;
}

// The registry and the hook are declared before the backend, so the backend is made after them and
// destroyed before them, and its reads and window calls stay within what the test controls.
class Appearance : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so no test goes on to write settings without the
    // private registry.
    ASSERT_TRUE(registry.ok());
    darkModes.clear();
    ASSERT_TRUE(backend->Init(handler, {"Test", "", ""}).ok());
  }
  // Sends the message the system uses for a changed setting and returns once the application
  // window has handled it. A null area is passed on as a zero lParam.
  LRESULT settingChange(WPARAM action, const wchar_t* area) {
    return ::SendMessageW(backend->appHwnd, WM_SETTINGCHANGE, action, reinterpret_cast<LPARAM>(area));
  }

  privateRegistry registry;
  sysHook<decltype(sys::DwmSetWindowAttribute)> dwm{sys::DwmSetWindowAttribute, recordDarkMode};
  std::shared_ptr<Backend> backend = std::make_shared<Backend>();
  std::shared_ptr<RecordingAppHandler> handler = std::make_shared<RecordingAppHandler>();
};

TEST_F(Appearance, RegistryValuesAreReadAsTheyAre) {
  registry.set(L"Software\\Tidebox", L"Value", 0xFFFFFFFF);
  // The largest value has to come back as a number; a missing value or key is told apart by having
  // none.
  EXPECT_EQ(regDWORD(HKEY_CURRENT_USER, "Software\\Tidebox", "Value"), 0xFFFFFFFFu);
  EXPECT_EQ(regDWORD(HKEY_CURRENT_USER, "Software\\Tidebox", "Missing"), std::nullopt);
  EXPECT_EQ(regDWORD(HKEY_CURRENT_USER, "Software\\NoSuchKey", "Value"), std::nullopt);
}

TEST_F(Appearance, TheSourceDecidesAndSystemFollowsTheUsersSetting) {
  auto theme = backend->Theme();
  EXPECT_FALSE(theme->IsDark());  // no setting: light
  registry.set(kPersonalizeWide, L"AppsUseLightTheme", 0);
  // No notice is needed in between, because the setting is read again at each question.
  EXPECT_TRUE(theme->IsDark());
  theme->SetSource("light");
  EXPECT_FALSE(theme->IsDark());
  // The registry now says light while the source says dark, the reverse of the step before, so
  // each answer can only come from the source.
  registry.set(kPersonalizeWide, L"AppsUseLightTheme", 1);
  theme->SetSource("dark");
  EXPECT_TRUE(theme->IsDark());
  theme->SetSource("sepia");  // anything else follows the system
  EXPECT_FALSE(theme->IsDark());
  EXPECT_TRUE(handler->calls.empty());  // SetSource does not call the application
}

TEST_F(Appearance, EveryWindowTakesTheThemeAndASystemChangeReachesTheApplication) {
  auto options = std::make_shared<platform::WindowOptions>();
  options->Width = 200, options->Height = 100;
  auto made = backend->NewWindow(options, std::make_shared<RecordingWindowHandler>());
  ASSERT_TRUE(made.ok()) << made.error().Text();
  HWND hwnd = reinterpret_cast<HWND>((*made)->Handle());
  // Drops what creating the window recorded, leaving only what SetSource causes.
  darkModes.clear();

  backend->Theme()->SetSource("dark");
  EXPECT_THAT(darkModes, ElementsAre(std::make_pair(hwnd, DWORD(1))));

  backend->Theme()->SetSource("system");
  registry.set(kPersonalizeWide, L"AppsUseLightTheme", 0);
  // SetSource has already pushed a theme of its own, so the list is emptied again. The registry
  // write alone reaches no window; the message below does that.
  darkModes.clear();
  settingChange(0, L"ImmersiveColorSet");
  EXPECT_THAT(darkModes, ElementsAre(std::make_pair(hwnd, DWORD(1))));
  EXPECT_THAT(handler->calls, ElementsAre("ThemeChanged"));  // once, though the preferences changed too
  (*made)->Close();
}

TEST_F(Appearance, SettingChangesThatMatter) {
  struct Case {
    WPARAM action;
    const wchar_t* area;
    std::vector<std::string> calls;
  } const cases[] = {
      {0, L"intl", {"LocaleChanged"}},
      {SPI_SETHIGHCONTRAST, nullptr, {"ThemeChanged"}},
      {SPI_SETCLIENTAREAANIMATION, nullptr, {"ThemeChanged"}},
      {0, L"TextScaleFactor", {"ThemeChanged"}},
      {0, L"WindowMetrics", {"ThemeChanged"}},
      {0, nullptr, {}},
      {0, L"Environment", {}},
  };
  // Each list is compared whole: a language change must not count as a theme change, and an
  // unrelated area, or neither action nor area, must call nothing. The two SPI actions count
  // without an area.
  for (const auto& c : cases) {
    handler->calls.clear();
    settingChange(c.action, c.area);
    EXPECT_EQ(handler->calls, c.calls) << c.action << " " << (c.area ? wstr(c.area) : "(none)");
  }
}

TEST_F(Appearance, PreferencesFromTheRegistry) {
  registry.set(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor", 0xFF332211);
  registry.set(kPersonalizeWide, L"EnableTransparency", 0);
  registry.set(L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", 150);
  platform::Preferences p = backend->Theme()->Preferences();
  EXPECT_EQ(p.Accent, (platform::Color{0x11, 0x22, 0x33, 255}));
  EXPECT_TRUE(p.ReduceTransparency);
  EXPECT_EQ(p.TextScale, 1.5);

  // Values outside 100 to 500 are dropped, not moved to the nearer limit, so the scale stays at
  // its default of 0.
  for (DWORD outside : {90u, 501u, 600u}) {
    registry.set(L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", outside);
    EXPECT_EQ(backend->Theme()->Preferences().TextScale, 0) << outside;
  }
  registry.remove(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor");
  registry.set(kPersonalizeWide, L"EnableTransparency", 1);
  p = backend->Theme()->Preferences();
  // Without the registry value the colour stays at its default, alpha included, rather than
  // turning into opaque black.
  EXPECT_EQ(p.Accent, platform::Color{});
  EXPECT_FALSE(p.ReduceTransparency);
  EXPECT_EQ(backend->Theme()->UIFont(), "");
}

}  // namespace
}  // namespace zemi::windows
