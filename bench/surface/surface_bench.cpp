// 1280 × 720 frames presented by a surface through GDI, against a plain
// SetDIBitsToDevice loop over the same bytes into the same child window,
// in the same run. Rounds alternate so both see the same machine.
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace zemi;
using clock_type = std::chrono::steady_clock;

// Four bytes a pixel make a row of 5,120 bytes with no padding, the layout both contestants read.
constexpr int kWidth = 1280, kHeight = 720, kStride = kWidth * 4;
constexpr int kFrames = 200, kRounds = 15;

// The reference: it takes and releases the device context for every frame and returns the mean
// milliseconds of one frame.
double plainLoop(HWND child, const platform::Bytes& frame) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWidth;
  // A negative height marks the rows as top-down, so the first row of the buffer is the top of the
  // picture.
  info.bmiHeader.biHeight = -kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const auto start = clock_type::now();
  for (int i = 0; i < kFrames; ++i) {
    HDC dc = windows::sys::GetDC(child);
    // Start row 0 and kHeight rows hand over the whole picture in one call.
    windows::sys::SetDIBitsToDevice(dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, frame.data(), &info,
                                    DIB_RGB_COLORS);
    windows::sys::ReleaseDC(child, dc);
  }
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / kFrames;
}

// Timed and averaged like plainLoop, over the same number of frames, so the two results divide
// directly.
double presented(windows::surface& s, const platform::Bytes& frame) {
  const auto start = clock_type::now();
  for (int i = 0; i < kFrames; ++i) s.PresentPixels(frame, kStride, kWidth, kHeight);
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / kFrames;
}

}  // namespace

int main() {
  auto backend = std::make_shared<windows::Backend>();
  if (!backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"Bench", "", ""})
           .ok()) {
    std::fputs("cannot start the backend\n", stderr);
    return 1;
  }
  auto o = std::make_shared<platform::WindowOptions>();
  o->Width = kWidth, o->Height = kHeight;
  o->Surface = o->UseContentSize = true;
  auto made = backend->NewWindow(o, std::make_shared<::testing::fakebackend::RecordingWindowHandler>());
  if (!made.ok()) {
    std::fprintf(stderr, "%s\n", made.error().Text().c_str());
    return 1;
  }
  auto w = std::dynamic_pointer_cast<windows::window>(*made);
  w->surface->FirstFrame();
  w->ShowInactive();

  // 5,120 × 720 = 3,686,400 bytes, allocated once before any timing starts.
  platform::Bytes frame(static_cast<std::size_t>(kStride) * kHeight, '\0');
  // Only the low byte is kept: byte 9 gets 279 - 256 = 23. As 31 is odd, the pattern runs through
  // all 256 values before it repeats.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i * 31);
  std::vector<double> ours, plain;
  for (int r = 0; r < kRounds; ++r) {
    ours.push_back(presented(*w->surface, frame));
    plain.push_back(plainLoop(w->surface->hwnd, frame));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(plain.begin(), plain.end());
  // With 15 sorted rounds, index 7 is the true middle, so a few disturbed rounds don't move the
  // result. An even kRounds would pick the upper of the two middle values.
  const double a = ours[kRounds / 2], b = plain[kRounds / 2];
  std::printf("PresentPixels (GDI) %dx%d: %.3f ms a frame\n", kWidth, kHeight, a);
  std::printf("SetDIBitsToDevice loop:     %.3f ms a frame\n", b);
  // Below 1 the surface took less time for a frame than the plain loop.
  std::printf("ratio: %.3f (medians of %d rounds of %d frames)\n", a / b, kRounds, kFrames);
  w->Close();
  return 0;
}
