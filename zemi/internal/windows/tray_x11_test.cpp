// The shell's real notification area, which needs a display: this program
// runs under Xvfb (the x11 lane). Without one it says so and fails at once.
#include "zemi/internal/windows/tray.h"

#include "base/png/png.h"
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;

// Every answer of the real Shell_NotifyIconW, in order.
using notifyFn = decltype(sys::Shell_NotifyIconW)::fn;
notifyFn realNotifyIcon = nullptr;
std::vector<std::string> shellAnswers;
BOOL WINAPI passNotifyIcon(DWORD message, NOTIFYICONDATAW* d) {
  const BOOL ok = realNotifyIcon(message, d);
  const char* verb = message == NIM_ADD ? "add" : message == NIM_MODIFY ? "modify" : "delete";
  shellAnswers.push_back(std::string(verb) + ((d->uFlags & NIF_INFO) ? "+info " : " ") +
                         std::to_string(d->uID) + (ok ? " ok" : " failed"));
  return ok;
}

class TrayShell : public ::testing::Test {
 protected:
  void SetUp() override {
    realNotifyIcon = reinterpret_cast<notifyFn>(lookupProcedure(dll::shell32, "Shell_NotifyIconW"));
    ASSERT_NE(realNotifyIcon, nullptr);
    shellAnswers.clear();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"X11", "", ""}).ok());
    // The null driver has no notification area: nothing here can pass.
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof(probe);
    probe.hWnd = backend->appHwnd;
    probe.uID = 0xFFFF;
    probe.uFlags = NIF_MESSAGE;
    probe.uCallbackMessage = wmTrayEvent;
    const bool area = realNotifyIcon(NIM_ADD, &probe);
    if (area) realNotifyIcon(NIM_DELETE, &probe);
    ASSERT_TRUE(area) << "no notification area: this test needs a display (run it under xvfb-run in a prefix "
                         "without the null graphics driver)";
  }
  void TearDown() override { backend.reset(); }
  void pump() {
    ::PostMessageW(backend->appHwnd, WM_NULL, 0, 0);
    MSG m{};
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
  }

  sysHook<decltype(sys::Shell_NotifyIconW)> hook{sys::Shell_NotifyIconW, passNotifyIcon};
  std::shared_ptr<Backend> backend;
};

TEST_F(TrayShell, TheShellShowsTheIconItsBalloonAndLetsItGo) {
  auto made = backend->NewTray(nullptr);
  ASSERT_TRUE(made.ok());
  std::shared_ptr<platform::Tray> t = *made;
  const std::string png = *base::png::Encode({16, 16, std::string(16 * 16 * 4, '\x60')});
  ASSERT_TRUE(t->SetImage(png, false).ok());
  t->SetToolTip(std::string(200, 't'));
  pump();  // wmAddTrays
  ::SendMessageW(backend->appHwnd, backend->taskbarCreated, 0, 0);

  auto n = std::make_shared<platform::Notification>();
  n->ID = "x11", n->Title = "Tidebox", n->Body = "Shown by the shell";
  base::Status shown = base::Error("no answer");
  backend->ShowNotification(n, [&](base::Status st) { shown = std::move(st); });
  EXPECT_TRUE(shown.ok()) << (shown.ok() ? "" : shown.error().Text());
  backend->RemoveNotification("x11");

  t->SetID("tidebox.main");
  t->Destroy();
  const std::string stable = std::to_string(0x80000000u | std::dynamic_pointer_cast<tray>(t)->id);
  // The shell did not really restart, so it refuses the second add of an
  // icon it still shows; the icon stays.
  EXPECT_THAT(shellAnswers, ElementsAre("add 1 ok", ::testing::StartsWith("add 1 "), "modify+info 1 ok",
                                        "modify+info 1 ok", "delete 1 ok", "add " + stable + " ok",
                                        "delete " + stable + " ok"));
}

}  // namespace
}  // namespace zemi::windows
