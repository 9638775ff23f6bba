// The taskbar button through a recording taskbar object: Wine's own answers
// every call and shows nothing.
#include "base/png/png.h"
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/icons.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shobjidl.h>
#include <cmath>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;

// Records each call as text, in order.
class recordingTaskbar : public ITaskbarList3 {
 public:
  std::vector<std::string> calls;
  // Makes HrInit fail after a successful creation, so Backend::taskbar() releases the object and
  // remembers the failure.
  bool refuseInit = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Reaching zero deletes nothing: the object is a member of the fixture, and TearDown still reads
  // its count after the backend is gone.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE HrInit() override { return refuseInit ? E_FAIL : S_OK; }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return note("AddTab"); }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return note("DeleteTab"); }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return note("ActivateTab"); }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return note("SetActiveAlt"); }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return note("MarkFullscreenWindow"); }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG done, ULONGLONG total) override {
    return note("value " + std::to_string(done) + "/" + std::to_string(total));
  }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG flag) override {
    // The flag goes in as its number, so the expected lists read "state 2" for TBPF_NORMAL, 4 for
    // an error and 8 for paused.
    return note("state " + std::to_string(flag));
  }
  // The remaining pure virtuals need a body before the class can be created. They record nothing,
  // so a call to one of them would not show up in calls.
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }

  // Starts at 0, not 1: createRecordingTaskbar adds the reference it hands out, so the count is
  // exactly what the backend still holds.
  ULONG refs = 0;

 private:
  HRESULT note(std::string call) {
    calls.push_back(std::move(call));
    return S_OK;
  }
};

// The creation procedure takes no context argument, so the fake finds its object and its counter
// in globals, which SetUp sets anew for each test.
recordingTaskbar* taskbarMade = nullptr;
int taskbarCreations = 0;
HRESULT WINAPI createRecordingTaskbar(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) {
  ++taskbarCreations;
  // The caller receives its own reference, as from the real procedure, and owes one Release for
  // it.
  taskbarMade->AddRef();
  *out = static_cast<ITaskbarList3*>(taskbarMade);
  return S_OK;
}

std::vector<DWORD> flashFlags;
BOOL WINAPI recordFlash(PFLASHWINFO info) {
  // A record with the wrong size, or with a count or timeout set, is logged as 0xBAD, so a plain
  // comparison of the flags fails for it too.
  flashFlags.push_back(info->cbSize == 32 && info->uCount == 0 && info->dwTimeout == 0 ? info->dwFlags
                                                                                       : 0xBAD);
  return TRUE;
}

std::vector<int> metricsAsked;
// Answers 40 and 20, unlike the 32 and 16 that the fallback gives at 96 DPI, and logs each index
// to show what was asked and in which order.
int WINAPI fixedIconMetrics(int index, UINT) {
  metricsAsked.push_back(index);
  return index == SM_CXICON ? 40 : 20;
}

// The width in pixels of the icon's colour bitmap, or -1 for null and for a handle the system no
// longer knows. The tests use the second case to see that an icon was destroyed.
int taskbarIconWidth(HICON icon) {
  ICONINFO info{};
  if (!icon || !sys::GetIconInfo(icon, &info)) return -1;
  BITMAP bitmap{};
  const int width = sys::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) ? bitmap.bmWidth : -1;
  // GetIconInfo makes new bitmaps for its caller, so both are deleted here; the icon itself is
  // left alone.
  if (info.hbmColor) sys::DeleteObject(info.hbmColor);
  if (info.hbmMask) sys::DeleteObject(info.hbmMask);
  return width;
}

class TaskbarWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the backend exists, so whenever it first asks for a taskbar object it gets this
    // test's fake.
    taskbarMade = &fake;
    taskbarCreations = 0;
    flashFlags.clear();
    metricsAsked.clear();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(
        backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"Test", "", ""})
            .ok());
  }
  void TearDown() override {
    // The backend has to go first: its reference counts until then, and the check below would see
    // 1.
    backend.reset();
    EXPECT_EQ(fake.refs, 0u);  // the backend let its taskbar object go
  }
  // Opens a small window with the given skip setting. A failure is recorded and comes back as
  // null, so each test asserts the pointer before using it.
  std::shared_ptr<window> open(bool skip) {
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Taskbar";
    o->Width = 200, o->Height = 120;
    o->Resizable = o->Minimizable = o->Maximizable = o->Closable = o->Movable = o->Focusable = true;
    o->SkipTaskbar = skip;
    auto made = backend->NewWindow(o, std::make_shared<::testing::fakebackend::RecordingWindowHandler>());
    EXPECT_TRUE(made.ok());
    return made.ok() ? std::dynamic_pointer_cast<window>(*made) : nullptr;
  }
  // SendMessageW returns after the window procedure has run, so the recorded calls can be checked
  // on the next line.
  void buttonCreated(const window& w) { sys::SendMessageW(w.hwnd, backend->taskbarButtonCreated, 0, 0); }

  recordingTaskbar fake;
  // Declared before the backend, so the hook is in place when the backend is made and outlives it.
  sysHook<decltype(sys::CoCreateInstance)> creation{sys::CoCreateInstance, createRecordingTaskbar};
  std::shared_ptr<Backend> backend;
};

TEST_F(TaskbarWindow, SkipAndProgressShowOnEveryButtonCreated) {
  std::shared_ptr<window> w = open(true);
  ASSERT_TRUE(w);
  EXPECT_THAT(fake.calls, ElementsAre());  // nothing until the shell has a button
  buttonCreated(*w);
  EXPECT_THAT(fake.calls, ElementsAre("DeleteTab"));
  w->SetProgressBar("normal", 0.25);  // stored while the button is hidden
  w->SetSkipTaskbar(true);            // no change
  // The second DeleteTab comes from SetProgressBar, because applyTaskbar stops at a hidden button
  // before it looks at the progress. The repeated SetSkipTaskbar(true) returns early and adds
  // nothing.
  EXPECT_THAT(fake.calls, ElementsAre("DeleteTab", "DeleteTab"));
  fake.calls.clear();
  w->SetSkipTaskbar(false);
  // AddTab has to come before the state, which needs a button to show on. The value kept while
  // hidden follows: 0.25 of 10000 is 2500.
  EXPECT_THAT(fake.calls, ElementsAre("AddTab", "state 2", "value 2500/10000"));

  fake.calls.clear();
  struct {
    const char* state;
    double value;
    std::vector<std::string> want;
  } const cases[] = {
      {"indeterminate", 0.5, {"state 1"}},
      {"paused", 1, {"state 8", "value 10000/10000"}},
      {"error", std::nan(""), {"state 4", "value 0/10000"}},
      {"normal", -1, {"state 2", "value 0/10000"}},
      {"normal", 2, {"state 2", "value 10000/10000"}},
      {"done", 1, {"state 0"}},
  };
  // Values are held to 0 through 10000, with NaN counting as 0. An indeterminate bar sends no
  // value, and neither does the unknown state "done", which clears the bar with flag 0.
  for (const auto& c : cases) {
    w->SetProgressBar(c.state, c.value);
    EXPECT_EQ(fake.calls, c.want) << c.state << " " << c.value;
    fake.calls.clear();
  }
  w->SetProgressBar("normal", 0.5);
  fake.calls.clear();
  buttonCreated(*w);  // a button made again shows the state again
  buttonCreated(*w);
  EXPECT_THAT(fake.calls, ElementsAre("state 2", "value 5000/10000", "state 2", "value 5000/10000"));
  // The object is cached in the backend, so all the pushes above share one creation.
  EXPECT_EQ(taskbarCreations, 1);
}

TEST_F(TaskbarWindow, AFailedTaskbarIsNeverTriedAgain) {
  fake.refuseInit = true;
  std::shared_ptr<window> w = open(false);
  ASSERT_TRUE(w);
  w->SetProgressBar("normal", 0.5);
  buttonCreated(*w);
  w->SetSkipTaskbar(true);
  EXPECT_THAT(fake.calls, ElementsAre());
  // The first request creates the object, fails in HrInit and releases it; later ones return null
  // before reaching the creation. TearDown's count of 0 covers that release.
  EXPECT_EQ(taskbarCreations, 1);
  EXPECT_EQ(w->progress.value, 0.5);  // kept for nothing to show
}

TEST_F(TaskbarWindow, FlashUntilForegroundAndStop) {
  sysHook<decltype(sys::FlashWindowEx)> flash{sys::FlashWindowEx, recordFlash};
  std::shared_ptr<window> w = open(false);
  ASSERT_TRUE(w);
  w->FlashFrame(true);
  w->FlashFrame(false);
  // FLASHW_ALL is 3 and FLASHW_TIMERNOFG is 12, together 15; FLASHW_STOP is 0.
  EXPECT_THAT(flashFlags, ElementsAre(15u, 0u));
}

TEST_F(TaskbarWindow, IconsAtTheWindowsDPIAndBackToTheApplications) {
  // The picture is 64 pixels wide at four bytes a pixel, so icons 20 and 40 wide below can only
  // come from scaling.
  base::png::Image image{64, 64, std::string(64 * 64 * 4, '\x80')};
  const std::string png = *base::png::Encode(image);
  std::shared_ptr<window> w = open(false);
  ASSERT_TRUE(w);
  const int dpi = dpiOf(w->hwnd);
  {
    // With the procedure missing, iconSize takes its fallback path; the inner scope puts the real
    // one back before the next hook.
    sysHook<decltype(sys::GetSystemMetricsForDpi)> missing{sys::GetSystemMetricsForDpi, nullptr};
    ASSERT_TRUE(w->SetIcon(png).ok());
  }
  EXPECT_EQ(taskbarIconWidth(w->icons[0]), dpi * 16 / 96);  // 24 at 144 DPI
  EXPECT_EQ(taskbarIconWidth(w->icons[1]), dpi * 32 / 96);  // 48 at 144 DPI
  EXPECT_EQ(reinterpret_cast<HICON>(sys::SendMessageW(w->hwnd, WM_GETICON, ICON_BIG, 0)), w->icons[1]);
  const HICON first = w->icons[0];
  {
    sysHook<decltype(sys::GetSystemMetricsForDpi)> metrics{sys::GetSystemMetricsForDpi, fixedIconMetrics};
    ASSERT_TRUE(w->SetIcon(png).ok());
  }
  // SetIcon makes the small icon first and asks for each size once.
  EXPECT_THAT(metricsAsked, ElementsAre(SM_CXSMICON, SM_CXICON));
  EXPECT_EQ(taskbarIconWidth(w->icons[0]), 20);
  EXPECT_EQ(taskbarIconWidth(w->icons[1]), 40);
  EXPECT_EQ(taskbarIconWidth(first), -1);  // the replaced icons were freed

  // Bytes that are no PNG change nothing.
  const HICON kept = w->icons[1];
  // SetIcon makes both icons before it sends a message or frees anything, so a failed decode
  // returns with the old pair still in use.
  EXPECT_FALSE(w->SetIcon("no picture").ok());
  EXPECT_EQ(w->icons[1], kept);

  const HICON own = w->icons[1];
  base::Result<HICON> application = iconFromPNG(png, 32);
  ASSERT_TRUE(application.ok());
  // With no bytes given, SetIcon shows b.icon but leaves icons[] null, so the shared icon never
  // enters the array whose handles the window destroys.
  backend->icon = *application;
  ASSERT_TRUE(w->SetIcon("").ok());
  EXPECT_EQ(w->icons[0], nullptr);
  EXPECT_EQ(w->icons[1], nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(sys::SendMessageW(w->hwnd, WM_GETICON, ICON_BIG, 0)), backend->icon);
  EXPECT_EQ(reinterpret_cast<HICON>(sys::SendMessageW(w->hwnd, WM_GETICON, ICON_SMALL, 0)), backend->icon);
  EXPECT_EQ(taskbarIconWidth(own), -1);
  w->Close();
  EXPECT_EQ(taskbarIconWidth(backend->icon), 32);  // not the window's to free
  // The test made this icon, so it destroys it and clears the pointer before TearDown lets the
  // backend go.
  sys::DestroyIcon(backend->icon);
  backend->icon = nullptr;
}

}  // namespace
}  // namespace zemi::windows
