// Real native windows under the system's own window manager: hidden
// unless a test shows one, on the null display driver in tests.
#include "zemi/internal/windows/window.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace zemi::windows {
namespace sys {
// Further system procedures in the same namespace as those of the headers. The tests use them to
// read back what a window was really given: its class name, its layered alpha and, through a
// bitmap to paint on, the colour of a pixel.
ZEMI_SYS(user32, GetClassNameW);
ZEMI_SYS(user32, GetLayeredWindowAttributes);
ZEMI_SYS(gdi32, CreateCompatibleBitmap);
ZEMI_SYS(gdi32, GetPixel);
}  // namespace sys

namespace {

// With ZEMI_TEST_DPI set, the whole run is at that system DPI. The system
// reads the user's setting when a program first uses the display, which
// this program does as it loads: it sets the value, runs itself again for
// the tests and puts the value back. Other programs would see it too, so
// that run is alone.
class systemDPI : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* want = std::getenv("ZEMI_TEST_DPI");
    // ZEMI_TEST_DPI_SET marks the second run, which inherits it through the environment. Without
    // that mark the child would start a child of its own, and so on without end.
    if (!want || std::getenv("ZEMI_TEST_DPI_SET")) return;
    HKEY key = nullptr;
    ASSERT_EQ(sys::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                                   KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD saved = 0, type = 0, size = sizeof(saved);
    // True only if a DWORD was there and was read. It decides below between writing the old number
    // back and deleting the value, so a user who had none is left with none.
    const bool had = sys::RegQueryValueExW(key, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&saved),
                                           &size) == ERROR_SUCCESS &&
                     type == REG_DWORD;
    const DWORD dpi = static_cast<DWORD>(std::atoi(want));
    sys::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi));

    ::SetEnvironmentVariableW(L"ZEMI_TEST_DPI_SET", L"1");
    // A copy, because CreateProcessW may write into the command line it is given. Passing on the
    // whole line keeps the test filter and other flags for the child.
    std::wstring command = ::GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // The child writes to this process's own output, so its test report appears as if it were
    // ours. This needs the TRUE for handle inheritance in the call below.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    // Stays 1 if the child cannot be started, so a run that tested nothing counts as failed.
    DWORD status = 1;
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
      ::WaitForSingleObject(child.hProcess, INFINITE);
      ::GetExitCodeProcess(child.hProcess, &status);
      ::CloseHandle(child.hThread);
      ::CloseHandle(child.hProcess);
    }
    // Reached only after the child has ended, or failed to start, and whatever its result, so a
    // failing test does not leave the changed DPI behind.
    if (had) {
      sys::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved), sizeof(saved));
    } else {
      sys::RegDeleteValueW(key, L"LogPixels");
    }
    sys::RegCloseKey(key);
    // _Exit does not flush the stdio buffers, hence the flush first. It also ends this process
    // before any test runs here, where the DPI is still the old one.
    std::fflush(stdout);
    std::_Exit(static_cast<int>(status));  // the run's result is the child's
  }
};
// Registered while the program loads, so that it is known before the tests start. googletest owns
// the object and deletes it; the variable is there only to make the call happen.
[[maybe_unused]] ::testing::Environment* const dpiEnvironment = ::testing::AddGlobalTestEnvironment(new systemDPI);

using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;
using platform::Rect;
using platform::WindowOptions;

// Each test gets its own Backend. The handler member belongs to the window opened last: a test
// that opens a second window and still wants the first one's calls must keep a copy of the
// pointer.
class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
    dpi = dpiOf(nullptr);
    // The second run sets the system DPI first (see CMakeLists.txt).
    if (const char* want = std::getenv("ZEMI_TEST_DPI")) {
      // Guards the sized expectations: if the system had not taken the value, px() would scale by
      // another DPI than the run is meant to cover.
      ASSERT_EQ(dpi, std::atoi(want));
    }
  }
  // The build number outlives the fixture, so a test that sets 19041 would otherwise change the
  // tests after it. The saved value is read when the fixture is constructed, before any test body
  // can alter it.
  void TearDown() override { setWindowsBuild(saved_build); }

  // The common starting point, which tests edit field by field. Several of them compare later
  // bounds with these numbers, so changing 40, 30, 320 or 240 here means changing them there too.
  static std::shared_ptr<WindowOptions> options() {
    auto o = std::make_shared<WindowOptions>();
    o->Title = "Test";
    o->X = 40, o->Y = 30, o->Width = 320, o->Height = 240;
    o->Resizable = o->Minimizable = o->Maximizable = o->Closable = o->Movable = o->Focusable = true;
    return o;
  }
  // Replaces the handler on each call. A failure is recorded as a test failure and gives null, so
  // callers check the pointer with an ASSERT before they use it.
  std::shared_ptr<window> open(std::shared_ptr<WindowOptions> o = options()) {
    handler = std::make_shared<RecordingWindowHandler>();
    auto made = backend->NewWindow(std::move(o), handler);
    EXPECT_TRUE(made.ok()) << made.error().Text();
    return made.ok() ? std::dynamic_pointer_cast<window>(*made) : nullptr;
  }
  // Pixels of a DIP length at the system DPI.
  std::int64_t px(std::int64_t dip) const { return pure::scaleToDPI(dip, dpi); }

  static RECT windowRect(HWND hwnd) {
    RECT r{};
    sys::GetWindowRect(hwnd, &r);
    return r;
  }
  static RECT clientRect(HWND hwnd) {
    RECT r{};
    sys::GetClientRect(hwnd, &r);
    return r;
  }
  // cbSize has to be filled in before the call, since GetMonitorInfoW refuses a structure without
  // it. The point 0,0 lies on the primary monitor.
  static MONITORINFO primaryMonitor() {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    sys::GetMonitorInfoW(sys::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info;
  }
  // Dispatches what is queued for this thread and returns once the queue is empty; it does not
  // wait for later messages.
  void pump() {
    MSG msg;
    while (sys::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) sys::DispatchMessageW(&msg);
  }

  const std::uint32_t saved_build = windowsBuild();
  std::shared_ptr<Backend> backend;
  std::shared_ptr<RecordingWindowHandler> handler;
  // Replaced in SetUp. At 96 a DIP is one pixel.
  int dpi = 96;
};

TEST_F(RealWindow, OptionsGiveTheClassAndStyleBits) {
  setWindowsBuild(22621);
  // Masks for the bits that the cases compare. Anything else the system or the window sets is
  // ignored, so a bit left out of a mask is not tested at all. A window that is not resizable, for
  // instance, goes from 0x02CF0000 to 0x02CA0000.
  constexpr LONG_PTR kStyles = 0x82CF0000, kExStyles = 0x08280088;
  struct Case {
    const char* name;
    void (*edit)(WindowOptions&);
    const wchar_t* className;
    LONG_PTR style, exStyle;
  } cases[] = {
      {"ordinary", [](WindowOptions&) {}, L"ZemiWindow", 0x02CF0000, 0},
      {"fixed size, not focusable",
       [](WindowOptions& o) { o.Resizable = false, o.Focusable = false; }, L"ZemiWindow", 0x02CA0000, 0x08000000},
      {"panel", [](WindowOptions& o) { o.Panel = true; }, L"ZemiWindow", 0x02C70000, 0x88},
      {"flyout with a shadow", [](WindowOptions& o) { o.Flyout.emplace(), o.HasShadow = true; },
       L"ZemiFlyoutShadow", static_cast<LONG_PTR>(0x82000000), 0x08000080},
      {"backdrop on 22621", [](WindowOptions& o) { o.Vibrancy = "mica"; }, L"ZemiWindow", 0x02CF0000, 0x200000},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, so that one edit does not carry over into the next.
    auto o = options();
    c.edit(*o);
    std::shared_ptr<window> w = open(o);
    ASSERT_TRUE(w) << c.name;
    wchar_t name[64] = {};
    sys::GetClassNameW(w->hwnd, name, 64);
    EXPECT_STREQ(name, c.className) << c.name;
    EXPECT_EQ(sys::GetWindowLongPtrW(w->hwnd, GWL_STYLE) & kStyles, c.style) << c.name;
    EXPECT_EQ(sys::GetWindowLongPtrW(w->hwnd, GWL_EXSTYLE) & kExStyles, c.exStyle) << c.name;
    EXPECT_FALSE(w->IsVisible()) << c.name;
    w->Close();
  }
}

// UseContentSize makes 401 by 301 the client area, and the frame comes on top. Centring has to use
// that larger outer size, or the window would sit off centre by half of the frame.
TEST_F(RealWindow, CentredByItsOuterSizeWithTheContentSizeAsked) {
  auto o = options();
  o->Center = o->UseContentSize = true;
  o->Width = 401, o->Height = 301;
  std::shared_ptr<window> w = open(o);
  ASSERT_TRUE(w);
  const RECT client = clientRect(w->hwnd), outer = windowRect(w->hwnd);
  EXPECT_EQ(client.right, px(401));
  EXPECT_EQ(client.bottom, px(301));
  const RECT work = primaryMonitor().rcWork;
  // The work area need not start at 0, so its origin is added. The division drops a half pixel: an
  // outer width of 417 in a work area from 0 to 1024 gives a left edge of 303.
  EXPECT_EQ(outer.left, work.left + (work.right - work.left - (outer.right - outer.left)) / 2);
  EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - (outer.bottom - outer.top)) / 2);
  // The way back from pixels must not lose a unit. At 144 DPI 401 DIP is 601.5 pixels, and
  // whichever way that is rounded the answer has to be 401 again.
  EXPECT_EQ(w->ContentBounds().Width, 401);
}

TEST_F(RealWindow, BoundsRoundTripInDIP) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Bounds(), (Rect{40, 30, 320, 240}));
  // A negative position and odd sizes, so that rounding is tried on both sides of zero.
  w->SetBounds({-20, 50, 333, 222});
  EXPECT_EQ(w->Bounds(), (Rect{-20, 50, 333, 222}));
  w->SetContentBounds({100, 120, 300, 200});
  EXPECT_EQ(w->ContentBounds(), (Rect{100, 120, 300, 200}));
  const RECT client = clientRect(w->hwnd);
  EXPECT_EQ(client.right, px(300));
  EXPECT_EQ(client.bottom, px(200));
  // These bounds are in pixels, unlike Bounds(), and equal the system's own rectangle at any DPI.
  const Rect pixels = w->WindowStateBounds();
  const RECT outer = windowRect(w->hwnd);
  EXPECT_EQ(pixels, (Rect{outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top}));
}

// A zero in MinSize or MaxSize means no limit on that axis. Here only the least width and the
// greatest height are set.
TEST_F(RealWindow, SizeLimitsScaleWithTheDPI) {
  auto o = options();
  o->MinSize = {200, 0};
  o->MaxSize = {0, 500};
  std::shared_ptr<window> w = open(o);
  ASSERT_TRUE(w);
  MINMAXINFO info{};
  // Marks that show which fields the window writes. The least size is written whole, so its 2
  // becomes 0, while an unset greatest width leaves the system's own value, here 3, in place.
  info.ptMinTrackSize = {1, 2};
  info.ptMaxTrackSize = {3, 4};
  sys::SendMessageW(w->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, px(200));
  EXPECT_EQ(info.ptMinTrackSize.y, 0);
  EXPECT_EQ(info.ptMaxTrackSize.x, 3);
  EXPECT_EQ(info.ptMaxTrackSize.y, px(500));
  // The system keeps to them.
  w->SetBounds({0, 0, 50, 900});
  // The 50 asked is raised to the least width and the 900 is cut to the greatest height. At 144
  // DPI that makes 300 by 750 pixels.
  const RECT r = windowRect(w->hwnd);
  EXPECT_EQ(r.right - r.left, px(200));
  EXPECT_EQ(r.bottom - r.top, px(500));
}

TEST_F(RealWindow, StyleOperationsChangeTheSystemsBits) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->IsResizable() && w->IsMinimizable() && w->IsMaximizable());
  // Both answers change although only one was set. Making the window resizable again brings the
  // maximise box back, so the wish for it must outlast the fixed size.
  w->SetResizable(false);
  EXPECT_FALSE(w->IsResizable());
  EXPECT_FALSE(w->IsMaximizable());  // a fixed size cannot be maximised either
  w->SetResizable(true);
  EXPECT_TRUE(w->IsMaximizable());
  // The dependence runs one way only: without either box the window can still be resized.
  w->SetMinimizable(false);
  w->SetMaximizable(false);
  EXPECT_FALSE(w->IsMinimizable());
  EXPECT_FALSE(w->IsMaximizable());
  EXPECT_TRUE(w->IsResizable());

  EXPECT_FALSE(w->IsAlwaysOnTop());
  w->SetAlwaysOnTop(true);
  EXPECT_TRUE(w->IsAlwaysOnTop());
  w->SetAlwaysOnTop(false);
  EXPECT_FALSE(w->IsAlwaysOnTop());

  w->SetClosable(false);
  EXPECT_FALSE(w->IsClosable());
  // FALSE asks for the menu in use. TRUE would reset it to the system's default and lose the
  // greyed entry being checked.
  EXPECT_TRUE(sys::GetMenuState(sys::GetSystemMenu(w->hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
  w->SetClosable(true);
  EXPECT_FALSE(sys::GetMenuState(sys::GetSystemMenu(w->hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);

  // A double click on the title bar maximises only with a maximise box.
  w->ShowInactive();
  w->TitleBarDoubleClicked();
  EXPECT_FALSE(w->IsMaximized());
  w->SetMaximizable(true);
  w->TitleBarDoubleClicked();
  EXPECT_TRUE(w->IsMaximized());
  w->TitleBarDoubleClicked();
  EXPECT_FALSE(w->IsMaximized());
}

TEST_F(RealWindow, CenterUsesTheWorkAreaOfItsMonitor) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  // Away from the centre and with an odd size, so that Center has to move the window and may not
  // resize it.
  w->SetBounds({3, 4, 301, 201});
  w->Center();
  const RECT r = windowRect(w->hwnd), work = primaryMonitor().rcWork;
  EXPECT_EQ(r.left, work.left + (work.right - work.left - (r.right - r.left)) / 2);
  EXPECT_EQ(r.top, work.top + (work.bottom - work.top - (r.bottom - r.top)) / 2);
  EXPECT_EQ(r.right - r.left, px(301));
}

TEST_F(RealWindow, TheBackgroundColourPaintsTheClientArea) {
  auto o = options();
  o->BackgroundColor = platform::Color{0x20, 0x40, 0x60, 0xFF};
  std::shared_ptr<window> w = open(o);
  ASSERT_TRUE(w);
  // The window stays hidden: it is asked to erase into a bitmap in memory, from which the pixel
  // can be read.
  HDC screen = sys::GetDC(nullptr);
  HDC dc = sys::CreateCompatibleDC(screen);
  // Made to match the screen and not the memory DC, which starts out monochrome and would give a
  // bitmap without colours.
  HBITMAP bitmap = sys::CreateCompatibleBitmap(screen, 8, 8);
  HGDIOBJ old = sys::SelectObject(dc, bitmap);
  // The 1 tells the system that the background has been erased and needs no default painting.
  EXPECT_EQ(sys::SendMessageW(w->hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  EXPECT_EQ(sys::GetPixel(dc, 4, 4), RGB(0x20, 0x40, 0x60));
  // The new colour has to show at the next erase of the same window, without opening it again.
  w->SetBackgroundColor({0xFF, 0, 0, 0xFF});
  sys::SendMessageW(w->hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  EXPECT_EQ(sys::GetPixel(dc, 4, 4), RGB(0xFF, 0, 0));
  // A bitmap cannot be deleted while it is selected, so the old one goes back first. The memory DC
  // was created and is deleted; the screen's was borrowed and is released.
  sys::SelectObject(dc, old);
  sys::DeleteObject(bitmap);
  sys::DeleteDC(dc);
  sys::ReleaseDC(nullptr, screen);
}

TEST_F(RealWindow, MaximizingAHiddenWindowWaitsForShow) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  // Maximising for real would show the window. The wish is kept instead, and IsMaximized answers
  // from it while the window is still hidden.
  w->Maximize();
  EXPECT_TRUE(w->IsMaximized());
  EXPECT_FALSE(w->IsVisible());
  w->Unmaximize();
  EXPECT_FALSE(w->IsMaximized());
  w->Maximize();
  w->ShowInactive();
  EXPECT_TRUE(w->IsVisible());
  EXPECT_TRUE(sys::IsZoomed(w->hwnd));
  // The wish has been carried out. If it stayed set, IsMaximized could go on saying true after the
  // Unmaximize below.
  EXPECT_FALSE(w->showMaximized);
  w->Unmaximize();
  EXPECT_FALSE(w->IsMaximized());
  // The place from before maximising survives the detour through the hidden state.
  EXPECT_EQ(w->Bounds(), (Rect{40, 30, 320, 240}));
  EXPECT_THAT(handler->calls, testing::IsSupersetOf({"Maximized", "Unmaximized"}));
}

TEST_F(RealWindow, MinimizeAndRestoreReportOnce) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  w->ShowInactive();
  // Showing the window may report calls of its own, so counting starts after it.
  handler->calls.clear();
  w->Minimize();
  EXPECT_TRUE(w->IsMinimized());
  w->Minimize();
  w->Restore();
  EXPECT_FALSE(w->IsMinimized());
  std::vector<std::string> states;
  // Only changes of state are compared. Moves, sizes and focus calls may come in between and do
  // not matter here.
  for (const std::string& c : handler->calls) {
    if (c == "Minimized" || c == "Restored" || c == "Maximized") states.push_back(c);
  }
  EXPECT_THAT(states, ElementsAre("Minimized", "Restored"));
}

TEST_F(RealWindow, FullScreenTwiceAndBackRestoresStyleAndPlace) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  w->ShowInactive();
  // Taken after showing, because visibility is itself a style bit and the whole style is compared
  // at the end.
  const LONG_PTR style = sys::GetWindowLongPtrW(w->hwnd, GWL_STYLE);
  const RECT before = windowRect(w->hwnd);
  w->SetFullScreen(true);
  // The second call must do nothing. If it saved the style and place again, it would save those of
  // full screen, and leaving would have nothing else to go back to.
  w->SetFullScreen(true);
  EXPECT_TRUE(w->IsFullScreen());
  const RECT monitor = primaryMonitor().rcMonitor, full = windowRect(w->hwnd);
  EXPECT_EQ(full.left, monitor.left);
  EXPECT_EQ(full.top, monitor.top);
  EXPECT_EQ(full.right, monitor.right);
  EXPECT_EQ(full.bottom, monitor.bottom);
  EXPECT_EQ(sys::GetWindowLongPtrW(w->hwnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
  w->SetFullScreen(false);
  EXPECT_FALSE(w->IsFullScreen());
  EXPECT_EQ(sys::GetWindowLongPtrW(w->hwnd, GWL_STYLE), style);
  const RECT after = windowRect(w->hwnd);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.bottom, before.bottom);
  // Two requests to enter still make one report.
  EXPECT_EQ(std::count(handler->calls.begin(), handler->calls.end(), "EnteredFullScreen"), 1);
  EXPECT_EQ(std::count(handler->calls.begin(), handler->calls.end(), "LeftFullScreen"), 1);

  // A maximised window is maximised again.
  w->Maximize();
  w->SetFullScreen(true);
  w->SetFullScreen(false);
  // Leaving full screen has to bring back the maximised state itself and not just a rectangle of
  // the same size.
  EXPECT_TRUE(sys::IsZoomed(w->hwnd));
}

TEST_F(RealWindow, CloseAsksTheHandlerAndDestroysOnce) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  // A copy of the handle, to ask the system about it after the window is gone.
  const HWND hwnd = w->hwnd;
  // A handler that says no must leave everything as it was: the native window exists and closed
  // stays false.
  handler->should_close = false;
  sys::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(sys::IsWindow(hwnd));
  EXPECT_FALSE(w->closed);
  handler->should_close = true;
  std::shared_ptr<RecordingWindowHandler> heard = handler;
  sys::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(sys::IsWindow(hwnd));
  EXPECT_TRUE(w->closed);
  // Closing also takes the window out of the backend's map and lets go of its handler, so neither
  // keeps anything of a dead window.
  EXPECT_EQ(backend->windows.count(hwnd), 0u);
  EXPECT_EQ(w->h, nullptr);
  w->Close();  // already gone: nothing
  EXPECT_EQ(std::count(heard->calls.begin(), heard->calls.end(), "Closed"), 1);
  // One question for the refused close and one for the granted one. The Close() on the window
  // already gone asks nothing.
  EXPECT_EQ(std::count(heard->calls.begin(), heard->calls.end(), "ShouldClose"), 2);
}

TEST_F(RealWindow, AModalWindowDisablesItsParentUntilItCloses) {
  std::shared_ptr<window> parent = open();
  ASSERT_TRUE(parent);
  auto o = options();
  o->Parent = parent;
  o->Modal = true;
  std::shared_ptr<window> modal = open(o);
  ASSERT_TRUE(modal);
  // The parent is the owner in the system's sense: the modal window is still a top-level one and
  // not a child inside it.
  EXPECT_EQ(sys::GetWindow(modal->hwnd, GW_OWNER), parent->hwnd);
  EXPECT_FALSE(sys::IsWindowEnabled(parent->hwnd));
  modal->Close();
  // The parent has to be enabled again on closing, or it would take no more input.
  EXPECT_TRUE(sys::IsWindowEnabled(parent->hwnd));
  EXPECT_TRUE(modal->closed);

  // A closed window is no owner.
  auto orphan = options();
  // The object is still held here but its native window is gone. Opening must succeed without an
  // owner instead of passing on a dead handle.
  orphan->Parent = modal;
  std::shared_ptr<window> w = open(orphan);
  ASSERT_TRUE(w);
  EXPECT_EQ(sys::GetWindow(w->hwnd, GW_OWNER), nullptr);
}

// The system moves a window to another monitor's DPI in the middle of a
// placement: the placement wins over the system's suggestion.
decltype(&::SetWindowPos) realSetWindowPos;
// The window that is to get one DPI change, or null for none.
HWND dpiTarget;
// Stands in for SetWindowPos: it does the real move and then sends the change before returning, as
// when a window crosses to another monitor. The target is cleared before sending, since the window
// may call SetWindowPos while it handles the message and would otherwise get a change again and
// again.
BOOL WINAPI setWindowPosWithDPIChange(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  const BOOL moved = realSetWindowPos(hwnd, after, x, y, cx, cy, flags);
  if (hwnd == dpiTarget) {
    // The move took the window onto the other monitor.
    dpiTarget = nullptr;
    RECT suggested{5, 5, 105, 105};
    // The new DPI, 144, goes in both halves of wParam. The suggested rectangle is far from the one
    // being placed, so taking it by mistake would show in every edge.
    sys::SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  }
  return moved;
}

TEST_F(RealWindow, ADPIChangeDuringPlacementKeepsThePlacedRectangle) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  {
    // The pointer is swapped out to learn it and put back at once. This comes before the hook:
    // taken afterwards, it would be the replacement, which would then call itself.
    realSetWindowPos = sys::SetWindowPos.swap(nullptr);
    sys::SetWindowPos.swap(realSetWindowPos);
    sysHook hook(sys::SetWindowPos, setWindowPosWithDPIChange);
    dpiTarget = w->hwnd;
    // The numbers are edges and not sizes: 60 to 460 and 70 to 370 is a window of 400 by 300
    // pixels.
    w->place(60, 70, 460, 370, 0);
  }
  RECT r = windowRect(w->hwnd);
  EXPECT_EQ(r.left, 60);
  EXPECT_EQ(r.top, 70);
  EXPECT_EQ(r.right, 460);
  EXPECT_EQ(r.bottom, 370);
  // Outside a placement the suggestion is taken.
  RECT suggested{10, 20, 210, 220};
  sys::SendMessageW(w->hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  r = windowRect(w->hwnd);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 220);
}

TEST_F(RealWindow, TitlesCrossAsUTF8) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  // The length of 8 keeps the zero byte in the string. It has to be left out of the title, not end
  // it after "Tide".
  w->SetTitle(std::string("Tide\0box", 8));
  EXPECT_EQ(w->Title(), "Tidebox");
  // Four UTF-8 bytes, which become a pair of UTF-16 units in the system's title and must come back
  // as the same four bytes.
  w->SetTitle("\xF0\x9F\x8E\xB5 Nocturne");
  EXPECT_EQ(w->Title(), "\xF0\x9F\x8E\xB5 Nocturne");
  // The two halves of a pair, parted by an x. Neither is a character alone, so each reads as
  // U+FFFD, bytes EF BF BD, and the x between them survives. SetTitle takes UTF-8, so the system
  // is called directly to plant them.
  const wchar_t lone[] = {0xD83C, L'x', 0xDFB5, 0};
  sys::SetWindowTextW(w->hwnd, lone);
  EXPECT_EQ(w->Title(), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  w->SetTitle("");
  EXPECT_EQ(w->Title(), "");
}

TEST_F(RealWindow, OpacityBelowOneMakesTheWindowLayered) {
  auto o = options();
  o->Opacity = 0.5;
  std::shared_ptr<window> w = open(o);
  ASSERT_TRUE(w);
  // Asks the system each time and not the window's own record, so it sees the style as it now is.
  const auto layered = [&] { return (sys::GetWindowLongPtrW(w->hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; };
  EXPECT_TRUE(layered());
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(sys::GetLayeredWindowAttributes(w->hwnd, nullptr, &alpha, &flags));
  // Half of 255 is 127.5, rounded up.
  EXPECT_EQ(alpha, 128);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
  // Full opacity takes the layered style away instead of setting an alpha of 255.
  w->SetOpacity(1);
  EXPECT_FALSE(layered());
  // NaN compares false with every bound, so a plain range check would let it through. The window
  // must stay opaque and go on answering 1.
  w->SetOpacity(std::nan(""));
  EXPECT_FALSE(layered());
  EXPECT_EQ(w->Opacity(), 1);
  // Below the range counts as 0, fully transparent, and the getter gives the limited value and not
  // -2.
  w->SetOpacity(-2);
  EXPECT_TRUE(layered());
  EXPECT_EQ(w->Opacity(), 0);
}

// Monitors that the tests describe: a taskbar at the bottom of the first.
MONITORINFO workAreaInfo;
// Gives the described monitor for any handle. The caller's cbSize is kept, as it tells how large
// the caller's structure is and not what the monitor is like.
BOOL WINAPI fakeMonitorInfo(HMONITOR, LPMONITORINFO info) {
  const DWORD size = info->cbSize;
  std::memcpy(info, &workAreaInfo, sizeof(MONITORINFO));
  info->cbSize = size;
  return TRUE;
}

TEST_F(RealWindow, MaximizedWithoutAMaximizeBoxLeavesTheTaskbarVisible) {
  auto o = options();
  o->Maximizable = false;
  std::shared_ptr<window> w = open(o);
  ASSERT_TRUE(w);
  // Read before the hook is set, because primaryMonitor() goes through the same procedure and
  // would get the fake's answer.
  workAreaInfo = primaryMonitor();
  workAreaInfo.rcWork.bottom -= 40;
  sysHook hook(sys::GetMonitorInfoW, fakeMonitorInfo);
  w->ShowInactive();
  // Asks the system directly, so that the result depends on how the window answers the system's
  // messages.
  sys::ShowWindow(w->hwnd, SW_MAXIMIZE);
  ASSERT_TRUE(sys::IsZoomed(w->hwnd));
  const RECT r = windowRect(w->hwnd);
  // A maximised window hangs its frame a little over the edges, hence the 8 pixels. The lower
  // bound shows that it still fills the area: with a work area ending at 728 the bottom must lie
  // above 688 and at most at 736, short of a screen edge at 768.
  EXPECT_LE(r.bottom, workAreaInfo.rcWork.bottom + 8);
  EXPECT_GT(r.bottom, workAreaInfo.rcWork.bottom - 40);
}

TEST_F(RealWindow, RestoredStateBoundsPlaceTheWindowInPixels) {
  auto o = options();
  o->Center = true;
  o->Width = 300, o->Height = 200;
  // The saved place wins over centring, so Center is turned off. The position 50, 40 is taken as
  // saved, but the size comes from the options: at 144 DPI it is 450 by 300 pixels and not 500 by
  // 400.
  ASSERT_TRUE(backend->RestoreWindowState(o, {50, 40, 500, 400}));
  EXPECT_FALSE(o->Center);
  EXPECT_EQ(o->StateBounds, (Rect{50, 40, px(300), px(200)}));
  std::shared_ptr<window> w = open(o);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->WindowStateBounds(), *o->StateBounds);

  auto lost = options();
  // A place on no monitor is refused and leaves no bounds in the options, so the window opens
  // where it otherwise would and not out of sight.
  EXPECT_FALSE(backend->RestoreWindowState(lost, {-9000, -9000, 500, 400}));
  EXPECT_FALSE(lost->StateBounds);
}

TEST_F(RealWindow, ADestroyedBackendDestroysItsWindows) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  const HWND hwnd = w->hwnd;
  std::shared_ptr<RecordingWindowHandler> heard = handler;
  // The test still holds the window, so its object lives on. Only the native window goes, and the
  // handler hears of it as for any other close.
  backend.reset();
  EXPECT_FALSE(sys::IsWindow(hwnd));
  EXPECT_TRUE(w->closed);
  EXPECT_THAT(heard->calls, testing::Contains("Closed"));
}

// Creates every window but a surface's child.
HWND WINAPI createAllButSurfaces(DWORD exStyle, LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y, int w, int h,
                                 HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // A class may be given as an atom, a small number in place of a pointer. The high word is zero
  // then, and this is checked first because reading an atom as a string would crash.
  if (HIWORD(reinterpret_cast<ULONG_PTR>(cls)) && std::wstring_view(cls) == L"ZemiSurface") return nullptr;
  return ::CreateWindowExW(exStyle, cls, name, style, x, y, w, h, parent, menu, instance, param);
}

TEST_F(RealWindow, AWindowWhoseSurfaceFailsIsDestroyedAsAnyOther) {
  sysHook<decltype(sys::CreateWindowExW)> noSurfaces{sys::CreateWindowExW, createAllButSurfaces};
  auto o = options();
  o->Surface = true;
  // Does not use open(), which counts a failed NewWindow as a test failure.
  handler = std::make_shared<RecordingWindowHandler>();
  auto made = backend->NewWindow(o, handler);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().Text(), "zemi: cannot create the window's surface");
  // The outer window existed before its surface failed, so its end is reported and no entry stays
  // behind in the map.
  EXPECT_THAT(handler->calls, testing::Contains("Closed"));
  EXPECT_TRUE(backend->windows.empty());
}

TEST_F(RealWindow, PageOperationsWaitForTheWebViewAndGettersAnswerAtOnce) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  std::optional<base::Result<std::string>> answer;
  w->CallAsyncFunction("return 1", [&](base::Result<std::string> r) { answer = std::move(r); });
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(w->URL(), "");
  EXPECT_EQ(w->WebViewHandle(), 0u);
  w->Close();
  pump();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error().Text(), "zemi: window has been destroyed");
}

// What the desktop compositor was asked, in order.
struct dwmCall {
  DWORD attribute;
  DWORD value;
  bool operator==(const dwmCall&) const = default;
};
// Kept outside the fixture because the replaced procedures are plain functions with no way to
// reach it. FakeDwm empties both lists before each test.
std::vector<dwmCall> dwmAttributes;
std::vector<MARGINS> dwmFrames;
// Reads the value only if it is four bytes long; any other size is recorded as 0. S_OK lets the
// window go on as if the compositor had agreed.
HRESULT WINAPI recordAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  dwmAttributes.push_back({attribute, size == 4 ? *static_cast<const DWORD*>(value) : 0});
  return S_OK;
}
HRESULT WINAPI recordFrame(HWND, const MARGINS* m) {
  dwmFrames.push_back(*m);
  return S_OK;
}

// The hooks are members, so they are in place before SetUp creates the backend. They also go
// before the base's members do, so windows destroyed with the backend are no longer recorded.
class FakeDwm : public RealWindow {
 protected:
  void SetUp() override {
    RealWindow::SetUp();
    // Cleared after the base's SetUp, so that anything asked while the backend starts does not
    // count.
    dwmAttributes.clear();
    dwmFrames.clear();
  }
  // The values asked for one attribute, oldest first, so that tests can check the order and that
  // nothing else was asked.
  std::vector<DWORD> valuesOf(DWORD attribute) const {
    std::vector<DWORD> values;
    for (const dwmCall& c : dwmAttributes) {
      if (c.attribute == attribute) values.push_back(c.value);
    }
    return values;
  }
  sysHook<decltype(sys::DwmSetWindowAttribute)> attributes{sys::DwmSetWindowAttribute, recordAttribute};
  sysHook<decltype(sys::DwmExtendFrameIntoClientArea)> frames{sys::DwmExtendFrameIntoClientArea, recordFrame};
};

TEST_F(FakeDwm, BackdropsByName) {
  setWindowsBuild(22621);  // no border of its own: the shadow is the frame
  auto o = options();
  o->Frameless = true;
  o->HasShadow = true;
  std::shared_ptr<window> w = open(o);
  ASSERT_TRUE(w);
  ASSERT_EQ(dwmFrames.size(), 1u);  // the shadow frame of a frameless window
  EXPECT_EQ(dwmFrames[0].cyTopHeight, 1);
  dwmFrames.clear();
  // Each name sets attribute 38 once. "mica" gives 2, a name that is not known falls back to the
  // same 2, "tabbed" gives 4 and "hud" gives 3.
  for (const char* name : {"mica", "no such backdrop", "tabbed", "hud", ""}) w->SetVibrancy(name);
  EXPECT_THAT(valuesOf(38), ElementsAre(2, 2, 4, 3, 1));
  // Glass over the whole frameless window, then none and the shadow back.
  ASSERT_FALSE(dwmFrames.empty());
  // The list was emptied after opening, so its first entry belongs to "mica". A bottom margin as
  // high as the client area spreads the glass over all of it.
  EXPECT_EQ(dwmFrames[0].cyBottomHeight, clientRect(w->hwnd).bottom);
  EXPECT_EQ(dwmFrames.back().cyTopHeight, 1);
  EXPECT_EQ(dwmFrames.back().cyBottomHeight, 0);
}

TEST_F(FakeDwm, RoundCornersAndPlainCaptionsOnRecentBuilds) {
  setWindowsBuild(22621);
  auto panel = options();
  panel->Panel = true;
  // The panel asks for attribute 33 and leaves 35 alone; the hidden title bar below does the
  // reverse.
  ASSERT_TRUE(open(panel));
  EXPECT_THAT(valuesOf(33), ElementsAre(2));
  EXPECT_THAT(valuesOf(35), ElementsAre());
  dwmAttributes.clear();
  auto hidden = options();
  hidden->TitleBarStyle = "hidden";
  ASSERT_TRUE(open(hidden));
  EXPECT_THAT(valuesOf(33), ElementsAre());
  EXPECT_THAT(valuesOf(35), ElementsAre(0xFFFFFFFE));
  // The same options again under an older build: attribute 35 must not be asked at all, and not
  // merely be given another value.
  setWindowsBuild(19041);
  dwmAttributes.clear();
  ASSERT_TRUE(open(hidden));
  EXPECT_THAT(valuesOf(35), ElementsAre());
}

TEST_F(RealWindow, DrawnFramesHaveNoCaption) {
  setWindowsBuild(19041);
  auto fixed = options();
  fixed->Frameless = true;
  fixed->Resizable = false;
  std::shared_ptr<window> w = open(fixed);
  ASSERT_TRUE(w);
  RECT outer = windowRect(w->hwnd), client = clientRect(w->hwnd);
  // With a fixed size and no frame the client area is the whole window, with no border left over.
  EXPECT_EQ(client.right, outer.right - outer.left);
  EXPECT_EQ(client.bottom, outer.bottom - outer.top);
  EXPECT_EQ(w->frameBorder(), 0);

  // A resizable frameless window keeps a one-pixel border before build 22000.
  auto sizable = options();
  sizable->Frameless = true;
  sizable->UseContentSize = true;
  w = open(sizable);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->frameBorder(), 1);
  outer = windowRect(w->hwnd), client = clientRect(w->hwnd);
  // The client area's own corner in screen coordinates. On the same row as the top of the window,
  // it leaves no room for a caption.
  POINT at{0, 0};
  sys::ClientToScreen(w->hwnd, &at);
  EXPECT_EQ(at.y, outer.top);  // no caption
  EXPECT_GT(client.bottom, 0);
  // The system's sizing border still takes some width at the sides, so the client area is narrower
  // than the window.
  EXPECT_LT(client.right, outer.right - outer.left);
}

UINT affinityAsked[4];
int affinityCalls;
BOOL WINAPI refuseExclusion(HWND, DWORD affinity) {
  // The remainder keeps writes inside the four places, while the counter goes on, so a test can
  // still see that there were too many calls.
  affinityAsked[affinityCalls++ % 4] = affinity;
  // Refuses 0x11 and accepts any other value, so the caller has to try something weaker.
  return affinity != 0x11;
}

TEST_F(RealWindow, ContentProtectionFallsBackWhenExclusionIsRefused) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  {
    sysHook hook(sys::SetWindowDisplayAffinity, refuseExclusion);
    affinityCalls = 0;
    w->SetContentProtection(true);
    w->SetContentProtection(false);
  }
  // Turning protection on makes two calls, 0x11 refused and then 1 accepted. Turning it off makes
  // one, with 0.
  ASSERT_EQ(affinityCalls, 3);
  EXPECT_EQ(affinityAsked[0], 0x11u);
  EXPECT_EQ(affinityAsked[1], 1u);
  EXPECT_EQ(affinityAsked[2], 0u);
  // Without the procedure nothing is asked.
  sysHook missing(sys::SetWindowDisplayAffinity, nullptr);
  // Passes if it returns: calling through the missing pointer would crash.
  w->SetContentProtection(true);
}

// Two monitors side by side, the second at twice the DPI of the first.
struct describedMonitor {
  RECT rect;
  UINT dpi;
};
const describedMonitor sideBySide[] = {{{0, 0, 1024, 768}, 96}, {{1024, 0, 3072, 1536}, 192}};
// The index is hidden in the handle, and the base of 0x2000 keeps the first one from being null.
// The function described() undoes it, so 0x2001 is the second monitor; it must be given only
// handles made here.
HMONITOR describedHandle(size_t i) { return reinterpret_cast<HMONITOR>(0x2000 + i); }
const describedMonitor& described(HMONITOR m) { return sideBySide[reinterpret_cast<std::uintptr_t>(m) - 0x2000]; }
BOOL WINAPI enumDescribed(HDC, LPCRECT, MONITORENUMPROC fn, LPARAM data) {
  for (size_t i = 0; i < std::size(sideBySide); ++i) {
    // A copy, because the callback takes a pointer it may write through and the table is constant.
    RECT r = sideBySide[i].rect;
    fn(describedHandle(i), nullptr, &r, data);
  }
  return TRUE;
}
BOOL WINAPI infoDescribed(HMONITOR m, LPMONITORINFO info) {
  // No taskbar on either monitor, so the work area is the whole of it.
  info->rcMonitor = info->rcWork = described(m).rect;
  return TRUE;
}
HRESULT WINAPI dpiDescribed(HMONITOR m, MONITOR_DPI_TYPE, UINT* x, UINT* y) {
  *x = *y = described(m).dpi;
  return S_OK;
}

TEST_F(RealWindow, GeometryOnAMonitorOfTwiceTheDPI) {
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  // Hooked after opening, so the window is created on the system's real monitors and only the
  // geometry calls below see the described ones.
  sysHook enumHook(sys::EnumDisplayMonitors, enumDescribed);
  sysHook infoHook(sys::GetMonitorInfoW, infoDescribed);
  sysHook dpiHook(sys::GetDpiForMonitor, dpiDescribed);
  struct Case {
    Rect dip;
    RECT px;
  } cases[] = {
      {{1100, 10, 300, 200}, {1176, 20, 1776, 420}},  // wholly on the second
      {{900, 10, 300, 200}, {776, 20, 1376, 420}},    // mostly on it
      {{100, 10, 300, 200}, {100, 10, 400, 210}},     // on the first
  };
  for (const Case& c : cases) {
    // In the second case 124 of the 300 DIP lie on the first monitor and 176 on the second. The
    // larger share decides the scale, so the left edge is 1024 + (900 - 1024) * 2 = 776, which is
    // in pixels on the first monitor.
    w->SetBounds(c.dip);
    const RECT r = windowRect(w->hwnd);
    EXPECT_EQ(r.left, c.px.left) << c.dip.X;
    EXPECT_EQ(r.top, c.px.top) << c.dip.X;
    EXPECT_EQ(r.right, c.px.right) << c.dip.X;
    EXPECT_EQ(r.bottom, c.px.bottom) << c.dip.X;
    // The way back must choose the same monitor as the way there, or the window would answer with
    // other numbers than it was given.
    EXPECT_EQ(w->Bounds(), c.dip);
  }
  w->SetContentBounds({1200, 100, 250, 150});
  EXPECT_EQ(w->ContentBounds(), (Rect{1200, 100, 250, 150}));
  const RECT client = clientRect(w->hwnd);
  // Twice the 250 by 150 asked. The frame is added outside the content and takes nothing from it.
  EXPECT_EQ(client.right, 500);
  EXPECT_EQ(client.bottom, 300);
}

}  // namespace
}  // namespace zemi::windows
