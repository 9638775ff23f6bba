// Native surfaces in real windows: frames drawn through GDI and read back
// from the child's context, cloaking as the window manager is asked for it,
// frame events as the content sees them, and the device set's back-off on
// an injected clock.
#include "zemi/internal/windows/surface.h"

#include "base/log/log.h"
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/composition.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

// Another test file of this program declares GetPixel under its own name.
constinit procedure<decltype(&::GetPixel)> readPixel{dll::gdi32, "GetPixel"};

using namespace std::chrono_literals;
using platform::SurfaceEventKind;
using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;

// The x11 lane runs these programs again with a display that has Direct3D.
bool onX11Lane() { return std::getenv("ZEMI_TEST_X11") != nullptr; }

// Global because the hook is a plain function with no state of its own; SetUp empties it, so each
// test counts only its own window's cloaking.
std::vector<DWORD> surfaceCloaks;  // values given to DWMWA_CLOAK, in order
// Takes the place of DwmSetWindowAttribute without passing anything on. Other attributes are
// dropped but still answered with S_OK, so callers see success.
HRESULT WINAPI recordCloak(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  if (attribute == 13 && size == 4) surfaceCloaks.push_back(*static_cast<const DWORD*>(value));
  return S_OK;
}

// SetDIBitsToDevice returns the number of lines it set, so 0 stands for a draw that failed.
int WINAPI drawNoLines(HDC, int, int, DWORD, DWORD, int, int, UINT, UINT, const VOID*, const BITMAPINFO*,
                       UINT) {
  return 0;
}

// A frame of width × height pixels, `stride` bytes a row: each pixel's
// colour says where it is; the bytes past each row's pixels are white.
platform::Bytes patternFrame(std::int64_t width, std::int64_t height, std::int64_t stride) {
  // Starting all white leaves the padding white, since the loops write only width × 4 bytes of
  // each row. At width 64 and stride 264, bytes 256 to 263 stay 0xFF.
  platform::Bytes b(static_cast<std::size_t>(stride * height), '\xFF');
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      char* p = &b[static_cast<std::size_t>(y * stride + x * 4)];
      // Byte order is blue, green, red, unused. Pixel (10, 5) gets blue 30, green 35 and red 0x40.
      p[0] = static_cast<char>(x * 3), p[1] = static_cast<char>(y * 7), p[2] = 0x40, p[3] = '\xFF';
    }
  }
  return b;
}
// RGB takes red first, the reverse of the bytes in patternFrame. The masks repeat the cut to one
// byte made there, so x = 100 gives 300 & 0xFF = 44 in both.
COLORREF patternAt(std::int64_t x, std::int64_t y) { return RGB(0x40, (y * 7) & 0xFF, (x * 3) & 0xFF); }

class SurfaceWindow : public ::testing::Test {
 protected:
  // The cloaks member is already in place here, because members are built before SetUp runs;
  // windows opened later are recorded from their creation on.
  void SetUp() override {
    surfaceCloaks.clear();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
  }
  // Answers null when the window cannot be made, so callers assert on it before use. The handler
  // is kept in the fixture for events() to read.
  std::shared_ptr<window> openSurface() {
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Surface";
    o->X = 40, o->Y = 30, o->Width = 320, o->Height = 240;
    o->Surface = o->UseContentSize = true;
    handler = std::make_shared<RecordingWindowHandler>();
    auto made = backend->NewWindow(o, handler);
    EXPECT_TRUE(made.ok()) << made.error().Text();
    return made.ok() ? std::dynamic_pointer_cast<window>(*made) : nullptr;
  }
  // Blocks in GetMessageW and checks `done` only between messages, so something must still arrive
  // to end the wait. WM_QUIT or an error also ends it.
  void pumpUntil(const std::function<bool()>& done) {
    MSG msg;
    while (!done() && sys::GetMessageW(&msg, nullptr, 0, 0) > 0) sys::DispatchMessageW(&msg);
  }
  // Dispatches what is queued now and returns; unlike pumpUntil it does not wait for timers still
  // to come.
  void pump() {
    MSG msg;
    while (sys::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) sys::DispatchMessageW(&msg);
  }
  std::vector<platform::SurfaceEvent> events(SurfaceEventKind kind) const {
    std::vector<platform::SurfaceEvent> out;
    for (const auto& e : handler->surface_events) {
      if (e.Kind == kind) out.push_back(e);
    }
    return out;
  }
  // Only a shown window's context has pixels.
  void showDrawn(window& w) {
    // FirstFrame comes before the show so that the window is uncloaked as it appears; pumping then
    // gets pending paints done before a test draws its own pixels.
    w.surface->FirstFrame();
    w.ShowInactive();
    pump();
  }
  static COLORREF pixelOf(HWND hwnd, int x, int y) {
    HDC dc = sys::GetDC(hwnd);
    const COLORREF c = readPixel(dc, x, y);
    sys::ReleaseDC(hwnd, dc);
    return c;
  }

  // Declared before the backend, so it is destroyed after the fixture has let go of its backend
  // and handler.
  sysHook<decltype(sys::DwmSetWindowAttribute)> cloaks{sys::DwmSetWindowAttribute, recordCloak};
  std::shared_ptr<Backend> backend;
  std::shared_ptr<RecordingWindowHandler> handler;
};

TEST_F(SurfaceWindow, ChildCoversTheClientAreaAndLeavesWithIt) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->Surface());
  const HWND child = w->surface->hwnd;
  EXPECT_EQ(backend->surfaces.count(child), 1u);
  RECT parent{}, inner{};
  sys::GetClientRect(w->hwnd, &parent);
  sys::GetClientRect(child, &inner);
  EXPECT_EQ(inner.right, parent.right);
  EXPECT_EQ(inner.bottom, parent.bottom);
  // A new outer size must reach the child as well, so both client areas are measured again.
  w->SetBounds({40, 30, 400, 300});
  sys::GetClientRect(w->hwnd, &parent);
  sys::GetClientRect(child, &inner);
  EXPECT_EQ(inner.right, parent.right);
  EXPECT_FALSE(events(SurfaceEventKind::Resize).empty());
  // The child's entry must be gone as soon as Close returns; no messages are pumped before the
  // check.
  w->Close();
  EXPECT_TRUE(backend->surfaces.empty());
}

TEST_F(SurfaceWindow, GdiFrameReadsBackWithoutItsRowPadding) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  const HWND child = w->surface->hwnd;
  showDrawn(*w);
  // 4 × 64 + 8 = 264 bytes a row, which is two pixels of white padding. Drawn by mistake, they
  // would show at x = 64 and x = 65.
  constexpr std::int64_t kW = 64, kH = 32, kStride = 4 * kW + 8;
  base::log::Capture log;
  w->surface->PresentPixels(patternFrame(kW, kH, kStride), kStride, kW, kH);
  // Counts mismatches over all 2048 pixels, so a broken frame gives one failure instead of
  // thousands. No pumping is needed, as PresentPixels has drawn by the time it returns.
  int wrong = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) wrong += pixelOf(child, x, y) != patternAt(x, y);
  }
  EXPECT_EQ(wrong, 0);
  // The padding is not a pixel: nothing white right of the frame.
  EXPECT_NE(pixelOf(child, kW, 0), RGB(0xFF, 0xFF, 0xFF));
  EXPECT_NE(pixelOf(child, kW + 1, kH - 1), RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(log.Text(), "");
  EXPECT_TRUE(w->surface->pixels);
}

TEST_F(SurfaceWindow, FramesThatDoNotHoldDrawNothing) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  const HWND child = w->surface->hwnd;
  showDrawn(*w);
  struct Case {
    const char* name;
    std::int64_t width, height, stride;
    // Bytes taken off the exact stride × height length; "one byte short" passes 255 bytes where 8
    // rows of 32 need 256.
    std::ptrdiff_t shortBy;
  } cases[] = {
      {"width 0", 0, 8, 32, 0},
      {"one byte short", 8, 8, 32, 1},
      {"stride below the row", 8, 8, 28, 0},
      {"height 0", 8, 0, 32, 0},
      {"negative width", -8, 8, 32, 0},
      {"negative height", 8, -8, 32, 0},
      {"negative stride", 8, 8, -32, 0},
      {"stride not whole pixels", 8, 8, 34, 0},
  };
  base::log::Capture log;
  for (const Case& c : cases) {
    const COLORREF before = pixelOf(child, 0, 0);
    platform::Bytes frame(64 * 64 * 4, '\x7F');
    // The clamps turn a negative product into 0 before the cast, which would otherwise ask for a
    // huge size. Only the 256-byte case subtracts anything, so the difference cannot wrap.
    frame.resize(
        static_cast<std::size_t>(std::max<std::int64_t>(0, c.stride * std::max<std::int64_t>(c.height, 0))) -
        static_cast<std::size_t>(c.shortBy));
    w->surface->PresentPixels(frame, c.stride, c.width, c.height);
    EXPECT_EQ(pixelOf(child, 0, 0), before) << c.name;
  }
  // A refused frame must not count as drawn, and it is refused without a log line.
  EXPECT_FALSE(w->surface->pixels);
  EXPECT_EQ(log.Text(), "");
}

TEST_F(SurfaceWindow, AFrameOfNoLinesLogsOnce) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  sysHook<decltype(sys::SetDIBitsToDevice)> none{sys::SetDIBitsToDevice, drawNoLines};
  base::log::Capture log;
  // The frames are well formed, 16 × 4 = 64 bytes a row, so they get as far as the hooked draw.
  // Three failures must leave a single line.
  for (int i = 0; i < 3; ++i) w->surface->PresentPixels(patternFrame(16, 8, 64), 64, 16, 8);
  EXPECT_THAT(log.Lines(),
              ElementsAre("zemi: native UI shows nothing: SetDIBitsToDevice drew no lines of a 16x8 frame"));
}

TEST_F(SurfaceWindow, RevealedAtThePaintAfterTheFirstFrame) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  EXPECT_THAT(surfaceCloaks, ElementsAre(1));
  EXPECT_TRUE(w->surface->cloaked);
  sys::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);  // as Show would, but not drawn yet: stays cloaked
  pump();
  EXPECT_TRUE(w->surface->cloaked);
  w->surface->FirstFrame();
  // Paints before it returns, so the reveal can be checked without pumping.
  w->surface->FrameNow();
  EXPECT_FALSE(w->surface->cloaked);
  EXPECT_THAT(surfaceCloaks, ElementsAre(1, 0));
  // FrameNow's paint is not paced.
  auto frames = events(SurfaceEventKind::Frame);
  ASSERT_FALSE(frames.empty());
  EXPECT_FALSE(frames.back().Paced);
  w->Close();
}

TEST_F(SurfaceWindow, ShowUncloaksADrawnSurface) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  w->surface->FirstFrame();
  // With the first frame already reported, showing uncloaks at once; no paint or timer is waited
  // for.
  w->ShowInactive();
  EXPECT_FALSE(w->surface->cloaked);
  EXPECT_THAT(surfaceCloaks, ElementsAre(1, 0));
  w->Close();
}

TEST_F(SurfaceWindow, RevealTimerUncloaksContentThatNeverDrew) {
  // One millisecond keeps the wait short; it is set before the window opens.
  backend->hooks.revealMs = 1;
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  handler->surface_events.clear();
  w->ShowInactive();
  EXPECT_TRUE(w->surface->cloaked);
  // FirstFrame is never called here, so the reveal has to come from a message dispatched in this
  // loop.
  pumpUntil([&] { return !w->surface->cloaked; });
  EXPECT_THAT(surfaceCloaks, ElementsAre(1, 0));
  w->Close();
}

TEST_F(SurfaceWindow, HiddenWindowGetsOneFrameHoweverOftenAsked) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  // Clears out messages left from creation, so that their frame events are not counted below.
  pump();
  handler->surface_events.clear();
  for (int i = 0; i < 3; ++i) w->surface->RequestFrame();
  bool posted = false;
  backend->post([&] { posted = true; });  // after the queued frame
  pumpUntil([&] { return posted; });
  const auto frames = events(SurfaceEventKind::Frame);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].Paced);
  // Once drawn, asking queues nothing more.
  w->surface->FirstFrame();
  w->surface->RequestFrame();
  EXPECT_FALSE(w->surface->hiddenFrame);
}

// The windows a surface with no child would ask for: none is the screen
// to GetDC and every window to InvalidateRect.
std::vector<HWND> surfaceWindowsAsked;
// Passes the call on, so a surface that does ask still gets a real context and the test fails on
// the record alone.
HDC WINAPI recordGetDC(HWND hwnd) {
  surfaceWindowsAsked.push_back(hwnd);
  return ::GetDC(hwnd);
}
// Not passed on: a null window here would make every window on the desktop repaint.
BOOL WINAPI recordInvalidate(HWND hwnd, const RECT*, BOOL) {
  surfaceWindowsAsked.push_back(hwnd);
  return TRUE;
}

TEST_F(SurfaceWindow, AClosedWindowsSurfaceDrawsNothing) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  // The shared pointer keeps the window object and its surface usable after the native windows are
  // gone.
  w->Close();
  ASSERT_EQ(w->surface->hwnd, nullptr) << "the child is gone";
  surfaceWindowsAsked.clear();
  sysHook<decltype(sys::GetDC)> dcs{sys::GetDC, recordGetDC};
  sysHook<decltype(sys::InvalidateRect)> invalidated{sys::InvalidateRect, recordInvalidate};
  // A well-formed frame, 8 × 4 = 32 bytes a row, so it is the absent child that stops it and not
  // the size checks.
  w->surface->PresentPixels(patternFrame(8, 8, 32), 32, 8, 8);
  w->surface->RequestFrame();
  w->noRedirect = true;  // composed frames need the child too
  w->surface->PresentPixels(patternFrame(8, 8, 32), 32, 8, 8);
  EXPECT_THAT(surfaceWindowsAsked, ::testing::IsEmpty());
  EXPECT_FALSE(w->surface->pixels);
  EXPECT_EQ(w->surface->comp, nullptr);
  EXPECT_FALSE(w->surface->hiddenFrame);
}

TEST_F(SurfaceWindow, OpaqueBackgroundLiesUnderTheFirstFrame) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  w->ShowInactive();  // not drawn: cloaked, but its context has pixels
  pump();
  w->surface->SetBackground({10, 120, 230, 255});
  ASSERT_TRUE(w->surface->bgBrush);
  // The child covers this point. DCX_CACHE without DCX_CLIPCHILDREN gives a context that does not
  // cut children out, so the parent's own background can be read beneath it.
  HDC dc = sys::GetDCEx(w->hwnd, nullptr, DCX_CACHE);
  EXPECT_EQ(readPixel(dc, 5, 5), RGB(10, 120, 230));
  sys::ReleaseDC(w->hwnd, dc);
  HBRUSH same = w->surface->bgBrush;
  w->surface->SetBackground({10, 120, 230, 255});
  EXPECT_EQ(w->surface->bgBrush, same);  // the same colour again changes nothing
  // Alpha 254 is no longer opaque, so the brush must go.
  w->surface->SetBackground({10, 120, 230, 254});
  EXPECT_FALSE(w->surface->bgBrush);
}

TEST_F(SurfaceWindow, RefreshRateOfTheDisplayAndSizeInDIP) {
  std::shared_ptr<window> w = openSurface();
  ASSERT_TRUE(w);
  // The null driver reports 60 Hz; the X server's 0, which says nothing.
  EXPECT_EQ(w->surface->RefreshRate(), onX11Lane() ? 0 : 60);
  const int dpi = dpiOf(nullptr);
  RECT client{};
  sys::GetClientRect(w->surface->hwnd, &client);
  const platform::SurfaceSize size = w->surface->Size();
  // Pixels become DIP by 96 / dpi: at 144 dpi, 480 pixels are 320 DIP and the scale is 1.5.
  EXPECT_DOUBLE_EQ(size.Width, client.right * 96.0 / dpi);
  EXPECT_DOUBLE_EQ(size.Height, client.bottom * 96.0 / dpi);
  EXPECT_DOUBLE_EQ(size.Scale, dpi / 96.0);
  EXPECT_NEAR(size.Width, 320, 1);
}

TEST_F(SurfaceWindow, DeviceSetRetriesAfterOneTwoAndFourSeconds) {
  pure::clockTime t{std::chrono::hours(1)};
  backend->hooks.clock = [&] { return t; };
  int attempts = 0;
  // Counts the attempts and then makes the real one, which fails on both test displays.
  backend->hooks.newComposition = [&] {
    ++attempts;
    return newComposition();
  };
  base::log::Capture log;
  // Times count from the first attempt and the attempts add up. Waits of 1, 2 and 4 seconds put
  // the retries at 1000, 3000 and 7000 ms, each also probed a millisecond early.
  struct Step {
    std::chrono::milliseconds at;
    int attempts;
  } steps[] = {{0ms, 1}, {999ms, 1}, {1000ms, 2}, {2999ms, 2}, {3000ms, 3}, {6999ms, 3}, {7000ms, 4}};
  const pure::clockTime start = t;
  for (const Step& s : steps) {
    t = start + s.at;
    EXPECT_EQ(backend->composition(), nullptr);
    EXPECT_EQ(attempts, s.attempts) << s.at.count();
  }
  // One line for each real attempt; calls made during a wait log nothing.
  ASSERT_EQ(log.Lines().size(), 4u);
  // The null driver has no Direct3D; the X server's has, but no compositor.
  EXPECT_EQ(log.Lines()[0],
            onX11Lane()
                ? "zemi: no DirectComposition: zemi: DCompositionCreateDevice failed (HRESULT 0x80004001)"
                : "zemi: no DirectComposition: d3d11: cannot create a device: 0x887a0004");
}

}  // namespace
}  // namespace zemi::windows
