// The application controller over real windows: activation in z-order,
// hiding and showing, attention, the application icon, the about panel
// and the version resource of this very test program (app_test.rc).
#include "zemi/internal/windows/backend.h"

#include "base/png/png.h"
#include "testing/fakebackend/fixture.h"
#include "testing/support/temp_dir.h"
#include "zemi/internal/windows/dialogs.h"
#include "zemi/internal/windows/services.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;

// Each test gets a fresh Backend with its own windows. The app member still refers to that Backend
// after TearDown resets it, so nothing may call it from then on.
class AppControl : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"App Test", "", ""}).ok());
    app = backend->App();
  }
  void TearDown() override { backend.reset(); }

  // Makes a window without showing it; tests that need it visible call ShowWindow. The focusable
  // argument counts only for a flyout. A failed creation is recorded as a test failure and gives
  // null.
  std::shared_ptr<window> open(bool flyout = false, bool focusable = true) {
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "App";
    o->X = 40, o->Y = 30, o->Width = 200, o->Height = 150;
    o->Resizable = o->Closable = o->Movable = o->Focusable = true;
    if (flyout) {
      o->Flyout.emplace();
      o->Flyout->Focusable = focusable;
    }
    auto made = backend->NewWindow(std::move(o), std::make_shared<RecordingWindowHandler>());
    EXPECT_TRUE(made.ok()) << made.error().Text();
    return made.ok() ? std::dynamic_pointer_cast<window>(*made) : nullptr;
  }
  // Handles what is queued now and returns without waiting for more, so that foreground changes
  // take effect before they are checked.
  static void pump() {
    MSG m{};
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
  }

  std::shared_ptr<Backend> backend;
  std::shared_ptr<platform::AppController> app;
};

TEST_F(AppControl, ActivateFocusesTheTopMostVisibleWindowAndLeavesOurForegroundAlone) {
  // After the two SetWindowPos calls the order from the top is flyout, upper, lower. With the
  // other program's window in front, Activate passes that one as unknown, then the flyout as
  // unfocusable, and stops at upper.
  std::shared_ptr<window> lower = open(), upper = open(), flyout = open(true, false);
  for (auto& w : {lower, upper, flyout}) ::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
  ::SetWindowPos(upper->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::SetWindowPos(flyout->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Another program's window holds the foreground.
  HWND other = ::CreateWindowExW(0, L"STATIC", L"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ::SetForegroundWindow(other);
  pump();
  // Without this the test would prove nothing: were one of our windows still in front, Activate
  // would return at its first check.
  ASSERT_EQ(::GetForegroundWindow(), other);
  EXPECT_FALSE(app->IsActive());

  app->Activate();
  pump();
  EXPECT_EQ(::GetForegroundWindow(), upper->hwnd) << "the unfocusable flyout above it is skipped";
  EXPECT_TRUE(app->IsActive());

  ::SetForegroundWindow(lower->hwnd);
  pump();
  app->Activate();
  pump();
  EXPECT_EQ(::GetForegroundWindow(), lower->hwnd) << "already ours: nothing changes";
  ::DestroyWindow(other);
}

TEST_F(AppControl, UnhideShowsWhatHideHidUnlessItClosedSince) {
  // Only kept and closing are shown, so Hide lists those two and leaves never out.
  std::shared_ptr<window> kept = open(), closing = open(), never = open();
  ::ShowWindow(kept->hwnd, SW_SHOWNOACTIVATE);
  ::ShowWindow(closing->hwnd, SW_SHOWNOACTIVATE);
  app->Hide();
  EXPECT_TRUE(app->IsHidden());
  EXPECT_FALSE(::IsWindowVisible(kept->hwnd));
  // The hidden list still holds this window after it closes; Unhide has to skip it by its closed
  // flag.
  closing->Close();
  app->Unhide();
  EXPECT_FALSE(app->IsHidden());
  EXPECT_TRUE(::IsWindowVisible(kept->hwnd));
  EXPECT_FALSE(::IsWindowVisible(never->hwnd)) << "it was not shown before";

  ::ShowWindow(kept->hwnd, SW_HIDE);
  // The only open windows are hidden by now, so the new list stays empty and IsHidden answers
  // false.
  app->Hide();
  EXPECT_FALSE(app->IsHidden()) << "nothing was visible to hide";
}

// Each flash the controller asks of the system: the window and its flags.
std::vector<std::pair<HWND, DWORD>> appFlashes;
// A plain WINAPI function can capture nothing, so the calls go to a global vector, which the test
// clears first.
BOOL WINAPI appRecordFlash(PFLASHWINFO info) {
  appFlashes.emplace_back(info->hwnd, info->dwFlags);
  return TRUE;
}

TEST_F(AppControl, BounceAnswersOneAndTheBadgeIsKept) {
  appFlashes.clear();
  sysHook<decltype(sys::FlashWindowEx)> flash{sys::FlashWindowEx, appRecordFlash};
  EXPECT_EQ(app->Bounce(true), 1);
  EXPECT_TRUE(appFlashes.empty()) << "no window to flash";
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  EXPECT_EQ(app->Bounce(true), 1);  // critical: caption and button until it comes forward
  EXPECT_EQ(app->Bounce(false), 1);  // informational: the button only
  // The id has no effect on what is stopped; the window gets FLASHW_STOP once although two bounces
  // were asked for.
  app->CancelBounce(1);
  using Flash = std::pair<HWND, DWORD>;
  // The match is exact in order and number, so it also shows that nothing beyond these three calls
  // reached the system.
  EXPECT_THAT(appFlashes, ::testing::ElementsAre(Flash{w->hwnd, FLASHW_ALL | FLASHW_TIMERNOFG},
                                                 Flash{w->hwnd, FLASHW_TRAY | FLASHW_TIMERNOFG},
                                                 Flash{w->hwnd, FLASHW_STOP}));
  app->SetBadge("3");
  EXPECT_EQ(app->Badge(), "3");
  bool ran = false;
  app->WithActivationToken("token", [&] { ran = true; });
  EXPECT_TRUE(ran);
}

// Four bytes a pixel, all the same: side 32 gives 32 * 32 * 4 = 4096 bytes. The size is widened
// before multiplying so that the product is not computed in 32 bits. The result is dereferenced
// unchecked, so the side must be one that encodes.
std::string appSquarePNG(std::uint32_t side) {
  return *base::png::Encode({side, side, std::string(std::size_t{side} * side * 4, '\x7F')});
}
// Asks the window itself which large icon it has, rather than reading the backend's field. Sent on
// the window's own thread, the message is answered directly, with no need to pump.
HICON windowIcon(HWND hwnd) {
  return reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
}

TEST_F(AppControl, TheDockIconGoesToEveryWindowAndABadImageKeepsIt) {
  std::shared_ptr<window> before = open();
  ASSERT_TRUE(app->SetDockIcon(appSquarePNG(32)).ok());
  const HICON icon = backend->icon;
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(windowIcon(before->hwnd), icon);
  EXPECT_EQ(windowIcon(open()->hwnd), icon) << "a later window takes it too";

  // Decoding fails before the icon is exchanged, so the old handle is neither replaced nor
  // destroyed, and both the backend and the window still show it.
  EXPECT_FALSE(app->SetDockIcon("not a picture").ok());
  EXPECT_EQ(backend->icon, icon);
  EXPECT_EQ(windowIcon(before->hwnd), icon);
}

// The task dialog's texts, as the about panel hands them over.
struct aboutShown {
  std::string title, instruction, content, button;
  int buttons = 0;
};
aboutShown aboutSeen;
// Takes the place of the modal task dialog and returns at once. The texts are copied because the
// configuration's pointers need only hold during the call.
HRESULT WINAPI recordAbout(const taskDialogConfig* c, int* button, int*, BOOL*) {
  aboutSeen = {wstr(c->pszWindowTitle), wstr(c->pszMainInstruction), wstr(c->pszContent),
               c->cButtons ? wstr(c->pButtons[0].text) : "", static_cast<int>(c->cButtons)};
  // Answers as if the first button had been pressed, so the caller gets an id it passed in itself.
  if (button) *button = c->cButtons ? c->pButtons[0].id : 0;
  return S_OK;
}

TEST_F(AppControl, TheAboutPanelShowsNameVersionAndCopyrightUnderTheDefaultTitle) {
  // Must be in place before ShowAboutPanel, or a real dialog would open and wait for a click.
  sysHook<decltype(sys::TaskDialogIndirect)> dialog(sys::TaskDialogIndirect, recordAbout);
  platform::AboutPanelOptions o;
  o.ApplicationName = "Tidebox";
  o.ApplicationVersion = "1.2";
  o.Version = "45";
  o.Copyright = "(c) Tidebox";
  app->ShowAboutPanel(o);
  EXPECT_EQ(aboutSeen.title, "About Tidebox");  // before any published texts
  EXPECT_EQ(aboutSeen.instruction, "Tidebox");
  EXPECT_EQ(aboutSeen.content, "1.2 (45)\n(c) Tidebox");
  EXPECT_EQ(aboutSeen.buttons, 1);
  EXPECT_EQ(aboutSeen.button, "OK");
}

TEST_F(AppControl, ThePackageIsReadFromTheVersionResource) {
  // Package looks at the running executable, which here is the test program with its own resource.
  std::optional<platform::PackageInfo> own = app->Package();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->Name, "Tidebox Test");
  EXPECT_EQ(own->Version, "");  // an empty value
  EXPECT_EQ(own->Identifier, "com.tidebox.test");

  testing_support::TempDir dir;
  const std::string plain = dir.WriteFile("plain.exe", "no program");
  // This file and the next leave packageOf at different points: plain text has no resource to
  // size, while the system program has one but lacks the ZemiIdentifier string.
  EXPECT_FALSE(packageOf(u16(plain)).has_value()) << "no version resource";
  EXPECT_FALSE(packageOf(L"C:\\windows\\system32\\notepad.exe").has_value()) << "no identifier";
}

}  // namespace
}  // namespace zemi::windows
