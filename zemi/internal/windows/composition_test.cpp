// Composed presentation over stand-ins of the compositor and the drawing
// device: what each frame asks of them, how failures and losses back off,
// and removal events, on an injected clock.
#include "zemi/internal/windows/composition.h"

#include "zemi/internal/windows/caption.h"

#include "base/log/log.h"
#include "testing/fakebackend/fixture.h"
#include "testing/fakedcomp/fakedcomp.h"
#include "zemi/internal/gpu/d3d11/device/device.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/caption.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace zemi::windows {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::fakedcomp::FakeDComp;
using ::testing::fakedcomp::FakeDevice;

std::vector<UINT> recomposeArms;  // the delays recomposeTimer was armed with
// Takes the place of sys::SetTimer for the fixture's life, so no real timer runs and recompose()
// happens only when a test calls it. Other timers are accepted and dropped without a record.
UINT_PTR WINAPI recordRecompose(HWND, UINT_PTR id, UINT ms, TIMERPROC) {
  if (id == recomposeTimer) recomposeArms.push_back(ms);
  return id;
}

// The backend runs for real; its clock, its timers and the maker of composition sets are replaced.
// Sets made through the hook share the one device and the one dcomp, so the counters in dcomp add
// up across sets, while made tells how many sets there were.
class FakeComposition : public ::testing::Test {
 protected:
  void SetUp() override {
    // A global, so it would otherwise carry the delays of the test before.
    recomposeArms.clear();
    // Made here and not as a member initializer: a derived fixture's constructor sets removable
    // after the members are initialized but before SetUp runs.
    device = std::make_unique<FakeDevice>(removable);
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(
        backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"Test", "", ""})
            .ok());
    // Reads t at each call, so a test moves the backend's time by changing t; otherwise time
    // stands still and deadlines can be compared exactly.
    backend->hooks.clock = [this] { return t; };
    backend->hooks.newComposition = [this]() -> base::Result<std::unique_ptr<composition>> {
      ++made;
      auto set = std::make_unique<composition>();
      set->d3d = static_cast<ID3D11Device*>(static_cast<void*>(device->Device()));
      set->ctx = static_cast<ID3D11DeviceContext*>(static_cast<void*>(device->Context()));
      set->dcomp = static_cast<IDCompositionDevice*>(static_cast<void*>(dcomp.Device()));
      // Read when a set is made, so a test must change it before its first call of composition().
      set->software = software;
      return set;
    };
    hwnd = backend->appHwnd;           // any window will do as a target
    dcomp.texture = device->Device();  // stands for the texture; the context only records it
  }
  void TearDown() override {
    backend.reset();  // before the stand-ins it holds
    dcomp.texture->Release();
    dcomp.texture = nullptr;
  }

  // Opaque pixels numbered in reading order, so a row sent from the wrong place shows: in an 8 by
  // 3 frame the second row begins with 0xFF000008.
  std::vector<std::uint32_t> frame(std::int32_t w, std::int32_t h) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
    return px;
  }
  void show(compositor& c, std::int32_t w, std::int32_t h) {
    const auto px = frame(w, h);
    c.show(px.data(), px.size(), w, h);
  }
  // A surface window without redirection bitmap: its frames are composed.
  std::shared_ptr<window> openComposed() {
    auto o = std::make_shared<platform::WindowOptions>();
    o->Width = 200, o->Height = 100;
    o->Surface = o->Transparent = true;
    auto made = backend->NewWindow(o, std::make_shared<::testing::fakebackend::RecordingWindowHandler>());
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure yields null and
    // the callers check for it.
    EXPECT_TRUE(made.ok()) << made.error().Text();
    return made.ok() ? std::dynamic_pointer_cast<window>(*made) : nullptr;
  }
  // 8 by 4 pixels of 4 bytes: 32 bytes a row, 128 in all.
  void present(window& w) { w.surface->PresentPixels(platform::Bytes(8 * 4 * 4, '\x10'), 32, 8, 4); }
  // Blocks between messages and looks at done only after one was dispatched, so the awaited change
  // must come from a message. WM_QUIT or an error ends it too.
  void pumpUntil(const std::function<bool()>& done) {
    MSG msg;
    while (!done() && sys::GetMessageW(&msg, nullptr, 0, 0) > 0) sys::DispatchMessageW(&msg);
  }

  FakeDComp dcomp;
  bool removable = false;  // the device has the removal-event interface
  bool software = false;   // the set draws with WARP
  std::unique_ptr<FakeDevice> device;
  pure::clockTime t{std::chrono::hours(2)};
  int made = 0;
  std::shared_ptr<Backend> backend;
  HWND hwnd = nullptr;
  // As a member it is in place before SetUp starts the backend and goes only after TearDown has
  // dropped it.
  sysHook<decltype(sys::SetTimer)> timers{sys::SetTimer, recordRecompose};
};

// The two arrays pair up by index: entry 5 expects the error of IDCompositionSurface::BeginDraw.
// Calling draw directly gives the status itself, which show does not return.
TEST_F(FakeComposition, EachFailingStepIsNamed) {
  const char* steps[] = {"CreateTargetForHwnd", "CreateVisual", "SetRoot", "CreateSurface",
                         "SetContent",          "BeginDraw",    "EndDraw", "Commit"};
  const char* owners[] = {"IDCompositionDevice",  "IDCompositionDevice", "IDCompositionTarget",
                          "IDCompositionDevice",  "IDCompositionVisual", "IDCompositionSurface",
                          "IDCompositionSurface", "IDCompositionDevice"};
  struct composition* set = backend->composition();
  ASSERT_TRUE(set);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    // A new compositor each round, since one that already had its target and visual would not go
    // through the creating steps again.
    compositor c(*backend, hwnd);
    // Replaces the whole table, so the step that failed in the round before works again.
    dcomp.fail = {{steps[i], E_ACCESSDENIED}};
    const auto px = frame(2, 2);
    base::Status st = c.draw(*set, px.data(), 2, 2);
    ASSERT_FALSE(st.ok()) << steps[i];
    EXPECT_EQ(st.error().Text(),
              hresultError(std::string(owners[i]) + "::" + steps[i], E_ACCESSDENIED).Text());
  }
}

// Two frames of 4 by 2 share a surface and the 8 by 3 one needs another: two surfaces and three
// commits, under a single target and visual.
TEST_F(FakeComposition, FramesGoIntoTheOfferedRegionAndANewSurfaceOnlyOnResize) {
  dcomp.offset = {10, 20};
  compositor c(*backend, hwnd);
  show(c, 4, 2);
  show(c, 4, 2);
  show(c, 8, 3);
  EXPECT_EQ(dcomp.targetsMade, 1);
  EXPECT_EQ(dcomp.visualsMade, 1);
  EXPECT_EQ(dcomp.surfacesMade, 2);
  EXPECT_EQ(dcomp.commits, 3);
  EXPECT_EQ(dcomp.targetWindow, hwnd);
  EXPECT_TRUE(dcomp.topmost);
  EXPECT_EQ(dcomp.format, 87);
  EXPECT_EQ(dcomp.alphaMode, 1);
  ASSERT_EQ(device->updates.size(), 3u);
  const FakeDevice::update& u = device->updates.back();
  // The 8 by 3 frame at offset (10, 20) ends at 10 + 8 = 18 and 20 + 3 = 23. Right, bottom and
  // back are exclusive, so a depth of one slice is 0 to 1.
  EXPECT_EQ(std::vector<UINT>({u.left, u.top, u.front, u.right, u.bottom, u.back}),
            std::vector<UINT>({10, 20, 0, 18, 23, 1}));
  // 8 pixels of 4 bytes, rows packed without padding.
  EXPECT_EQ(u.rowPitch, 32u);
  EXPECT_EQ(u.depthPitch, 0u);
  const auto sent = frame(8, 3);
  EXPECT_EQ(u.firstRow, std::vector<std::uint32_t>(sent.begin(), sent.begin() + 8));
  EXPECT_EQ(backend->compFails, 0);
}

// Time stands still through both losses, so the deadlines show the back-off: nothing after the
// first failure, a second after the next.
TEST_F(FakeComposition, ALossFreesEveryCompositorAndRetriesAtOnceThenAfterASecond) {
  std::shared_ptr<window> a = openComposed(), b = openComposed();
  ASSERT_TRUE(a && b);
  present(*a);
  present(*b);
  ASSERT_TRUE(a->surface->comp->dev && b->surface->comp->dev);
  dcomp.lost = true;
  // Both are needed to play a loss: Commit fails, and the device reports itself lost. A failing
  // step on a live device is handled per compositor instead.
  dcomp.fail = {{"Commit", DXGI_ERROR_DEVICE_REMOVED}};
  base::log::Capture log;
  present(*a);
  EXPECT_FALSE(a->surface->comp->dev);
  // Only a presented, yet b drew with the same set and must not keep objects of a dead device.
  EXPECT_FALSE(b->surface->comp->dev);
  EXPECT_FALSE(backend->comp);
  EXPECT_EQ(dcomp.live, 0);  // nothing of a lost set is kept
  EXPECT_EQ(backend->composeAt, t);
  present(*b);  // the retry: a new set, lost again
  EXPECT_EQ(made, 2);
  EXPECT_EQ(backend->composeAt, t);  // the earlier retry stays armed
  // Two deadlines differ here: compRetry holds off making a new set, while composeAt is when the
  // timer is due. The timer is still pending at t because recompose() has not run.
  EXPECT_EQ(backend->compRetry, t + 1s);
  EXPECT_THAT(recomposeArms, ::testing::ElementsAre(0));
  EXPECT_THAT(log.Text(), ::testing::HasSubstr("zemi: DirectComposition failed, starting over: "));
  // The retry repaints lost compositors; once the device is back they show again.
  dcomp.lost = false;
  dcomp.fail.clear();
  // Brings the clock to compRetry, from which a new set may be made.
  t += 1s;
  backend->recompose();
  // This frame is 4 by 4 with 16 bytes a row, unlike the earlier 8 by 4.
  a->surface->PresentPixels(platform::Bytes(4 * 4 * 4, '\x20'), 16, 4, 4);
  EXPECT_TRUE(a->surface->comp->dev);
  EXPECT_EQ(backend->compFails, 0);
}

// With the set still alive, the failure costs only the compositor that met it: b and the shared
// set stay as they are.
TEST_F(FakeComposition, ADrawFailureOnALiveSetWaitsAlone) {
  compositor a(*backend, hwnd), b(*backend, hwnd);
  show(b, 2, 2);
  dcomp.fail = {{"EndDraw", E_FAIL}};
  base::log::Capture log;
  show(a, 2, 2);
  // The clock has not moved, so this frame comes before a's retry time and is tried all the same,
  // which makes the second failure.
  show(a, 2, 2);
  EXPECT_TRUE(backend->comp);
  EXPECT_TRUE(b.dev);
  EXPECT_FALSE(a.dev);
  EXPECT_EQ(a.fails, 2);
  // The wait grows from one second to two, but the backend's timer keeps the earlier deadline of
  // the first failure.
  EXPECT_EQ(a.retry, t + 2s);
  EXPECT_EQ(backend->composeAt, t + 1s);
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0], "zemi: cannot show a window's pixels through DirectComposition: " +
                                hresultError("IDCompositionSurface::EndDraw", E_FAIL).Text());
  dcomp.fail.clear();
  show(a, 2, 2);
  EXPECT_EQ(a.fails, 0);
}

TEST_F(FakeComposition, ASoftwareSetIsSaidOnce) {
  software = true;
  base::log::Capture log;
  ASSERT_TRUE(backend->composition());
  ASSERT_TRUE(backend->composition());
  EXPECT_THAT(log.Lines(), ElementsAre("zemi: DirectComposition draws with WARP, without the GPU"));
}

// 5 s arms the timer, 2 s is earlier and arms it again, 8 s is later and changes nothing.
TEST_F(FakeComposition, OnlyTheEarliestRetryStaysArmed) {
  backend->composeLater(t + 5s);
  backend->composeLater(t + 2s);
  backend->composeLater(t + 8s);
  EXPECT_THAT(recomposeArms, ::testing::ElementsAre(5000, 2000));
  EXPECT_EQ(backend->composeAt, t + 2s);
  backend->recompose();
  // With no deadline left, the next composeLater can arm the timer afresh.
  EXPECT_FALSE(backend->composeAt);
}

std::vector<HANDLE> closedHandles;
// Records and still closes, so the handles do not leak while the hook is in.
BOOL WINAPI recordClose(HANDLE h) {
  closedHandles.push_back(h);
  return ::CloseHandle(h);
}

// A removal event may arrive after its set was replaced. The handle tells the sets apart: this one
// is not the current set's, so the current set stays.
TEST_F(FakeComposition, AnOldSetsRemovalOnlyClosesItsHandle) {
  ASSERT_TRUE(backend->composition());
  sysHook<decltype(sys::CloseHandle)> closes{sys::CloseHandle, recordClose};
  closedHandles.clear();
  HANDLE old = sys::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  backend->deviceRemoved(old);
  EXPECT_TRUE(backend->comp);
  EXPECT_THAT(closedHandles, ::testing::ElementsAre(old));
}

class FakeRemovableComposition : public FakeComposition {
 protected:
  // In the constructor because the base SetUp already builds the device from this flag.
  FakeRemovableComposition() { removable = true; }
};

TEST_F(FakeRemovableComposition, ASignalledRemovalStartsOver) {
  ASSERT_TRUE(backend->composition());
  ASSERT_TRUE(device->removalEvent);
  base::log::Capture log;
  // The signal is noticed outside this thread's code and comes back as a message, hence the pump
  // before anything is checked.
  sys::SetEvent(device->removalEvent);
  pumpUntil([&] { return !backend->comp; });
  EXPECT_TRUE(device->unregistered);
  EXPECT_THAT(log.Lines(), ::testing::Contains(
                               "zemi: DirectComposition failed, starting over: the GPU device was removed"));
}

TEST_F(FakeComposition, ASurfaceWindowWithoutRedirectionComposesAndFreesAllAtDestroy) {
  std::shared_ptr<window> w = openComposed();
  ASSERT_TRUE(w && w->noRedirect);
  present(*w);
  EXPECT_EQ(dcomp.targetWindow, w->surface->hwnd);
  // One compositor's target, visual and surface. The set outlives the window, so the count of 0
  // after Close shows that these three went with the window.
  EXPECT_EQ(dcomp.live, 3);
  w->Close();
  EXPECT_EQ(dcomp.live, 0);
  EXPECT_TRUE(backend->surfaces.empty());
}

// The bar has a compositor of its own, aimed at the window of its buttons. The surface presents
// nothing here, so the three live objects are the bar's.
TEST_F(FakeComposition, ACaptionBarWithoutRedirectionPresentsThroughItsCompositor) {
  auto o = std::make_shared<platform::WindowOptions>();
  o->Width = 300, o->Height = 100;
  o->Surface = o->Transparent = true;
  o->TitleBarStyle = "hidden";
  auto made = backend->NewWindow(o, std::make_shared<::testing::fakebackend::RecordingWindowHandler>());
  ASSERT_TRUE(made.ok()) << made.error().Text();
  auto w = std::dynamic_pointer_cast<window>(*made);
  ASSERT_TRUE(w->noRedirect && w->caption);
  w->caption->paint();
  ASSERT_TRUE(w->caption->comp);
  EXPECT_EQ(dcomp.targetWindow, w->caption->buttons);
  EXPECT_EQ(dcomp.live, 3);
  backend->loseComposition(base::Error("lost"));
  EXPECT_EQ(dcomp.live, 0) << "a loss frees the bar's objects too";
  w->Close();
}

TEST_F(FakeComposition, ACaptionBarWithAnOverlayRetriesOnceAndLetsGoWithItsWindow) {
  auto o = std::make_shared<platform::WindowOptions>();
  o->Width = 300, o->Height = 100;
  o->Surface = o->Transparent = o->Maximizable = true;
  o->TitleBarStyle = "hidden";
  auto made = backend->NewWindow(o, std::make_shared<::testing::fakebackend::RecordingWindowHandler>());
  ASSERT_TRUE(made.ok()) << made.error().Text();
  auto w = std::dynamic_pointer_cast<window>(*made);
  ASSERT_TRUE(w->noRedirect && w->caption);
  auto extras = std::dynamic_pointer_cast<platform::SurfaceExtras>(w->Surface());
  ASSERT_TRUE(extras);
  // Placing a maximize button gives the bar its overlay (snap), a second window under which the
  // bar is listed.
  extras->SetMaximizeButton(10, 4, 46, 32);
  ASSERT_TRUE(w->caption->snap);
  w->caption->paint();
  ASSERT_TRUE(w->caption->comp && w->caption->comp->dev);
  backend->loseComposition(base::Error("lost"));
  // Taken after the loss, so the difference counts only what recompose() draws.
  const int draws = dcomp.beginDraws;
  backend->recompose();
  EXPECT_EQ(dcomp.beginDraws, draws + 1) << "the bar repaints once, though listed under its overlay too";
  EXPECT_EQ(dcomp.live, 3);
  w->Close();
  EXPECT_EQ(dcomp.live, 0) << "the bar's objects go with its window, not with the record";
}

// On the X server's driver: a real device under the stand-in compositor. The
// frame must land in the texture at the offset BeginDraw gave.
TEST(DeviceSetX11, AFrameLandsAtTheOfferedOffset) {
  if (!std::getenv("ZEMI_TEST_X11")) GTEST_SKIP() << "no Direct3D on the null driver";
  auto made = gpu::d3d11::device::New();
  ASSERT_TRUE(made.ok()) << made.error().Text();
  auto backend = std::make_shared<Backend>();
  ASSERT_TRUE(
      backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"Test", "", ""}).ok());
  FakeDComp dcomp;
  composition set;
  set.d3d = made->device, set.ctx = made->context;
  set.dcomp = static_cast<IDCompositionDevice*>(static_cast<void*>(dcomp.Device()));
  // Wine's device has no removal events: removal shows only as failed draws.
  set.watch(backend->appHwnd);
  EXPECT_FALSE(set.removed);

  D3D11_TEXTURE2D_DESC desc{};
  // Room for the 4 by 3 frame at offset (3, 2), which covers columns 3 to 6 and rows 2 to 4.
  desc.Width = 16, desc.Height = 16, desc.MipLevels = 1, desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM, desc.SampleDesc.Count = 1, desc.Usage = D3D11_USAGE_DEFAULT;
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(set.d3d->CreateTexture2D(&desc, nullptr, &texture), S_OK);
  dcomp.texture = texture;  // handed over: the stand-in releases it
  dcomp.offset = {3, 2};

  constexpr int kW = 4, kH = 3;
  std::vector<std::uint32_t> px(kW * kH);
  // Adds at most 11 to the low byte 0x30, so the other channels stay the same and each pixel is
  // still distinct.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF102030u + static_cast<std::uint32_t>(i);
  compositor c(*backend, backend->appHwnd);
  ASSERT_TRUE(c.draw(set, px.data(), kW, kH).ok());

  // The CPU cannot map a default-usage texture, so the pixels are read from a staging copy. Size
  // and format stay as they were, as CopyResource requires.
  desc.Usage = D3D11_USAGE_STAGING, desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(set.d3d->CreateTexture2D(&desc, nullptr, &staging), S_OK);
  set.ctx->CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(set.ctx->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  int wrong = 0;
  for (int y = 0; y < kH; ++y) {
    // Rows lie RowPitch bytes apart, which may be more than 16 * 4, so rows are stepped in bytes
    // and only columns in pixels.
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(mapped.pData) +
                                                             (y + 2) * mapped.RowPitch);
    for (int x = 0; x < kW; ++x) wrong += row[x + 3] != px[static_cast<std::size_t>(y * kW + x)];
  }
  set.ctx->Unmap(staging, 0);
  staging->Release();
  EXPECT_EQ(wrong, 0);
  c.free();
}

}  // namespace
}  // namespace zemi::windows
