// Device creation on the system's Direct3D (none under the null display
// driver) and over a stand-in creation procedure.
#include "zemi/internal/gpu/d3d11/device/device.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <vector>

namespace zemi::gpu::d3d11::device {
namespace {

// The arguments of one creation call that the tests check; `first` is the head of the feature
// level list, the level asked for first.
struct deviceCall {
  D3D_DRIVER_TYPE driver;
  UINT flags, levels, sdk;
  D3D_FEATURE_LEVEL first;
};
std::vector<deviceCall> deviceCalls;
HRESULT warpAnswer = S_OK;

// Both out pointers stay null even when the answer is S_OK, so a result made through this has
// nothing to release. It reads levels[0], so the caller has to pass at least one level.
HRESULT WINAPI recordedCreate(IDXGIAdapter*, D3D_DRIVER_TYPE driver, HMODULE, UINT flags,
                              const D3D_FEATURE_LEVEL* levels, UINT count, UINT sdk, ID3D11Device** device,
                              D3D_FEATURE_LEVEL*, ID3D11DeviceContext** context) {
  deviceCalls.push_back({driver, flags, count, sdk, levels[0]});
  *device = nullptr, *context = nullptr;
  return driver == D3D_DRIVER_TYPE_WARP ? warpAnswer : DXGI_ERROR_UNSUPPORTED;
}

class DeviceCreation : public ::testing::Test {
 protected:
  // The record and the answer are globals that outlast a test, so each one starts from an empty
  // list and S_OK.
  void SetUp() override { deviceCalls.clear(), warpAnswer = S_OK; }
  void TearDown() override { setCreateForTest(nullptr); }
};

TEST_F(DeviceCreation, SystemFolderIsAbsolute) {
  const std::wstring dir = SystemDir();
  // Longer than a bare root such as C:\, and long enough for the substr below.
  ASSERT_GT(dir.size(), 3u);
  EXPECT_EQ(dir.substr(1, 2), L":\\");
}

// The display driver decides: none has Direct3D under the null driver, the
// X server's has hardware devices.
TEST_F(DeviceCreation, TheDisplayDriverDecides) {
  auto made = New();
  if (!std::getenv("ZEMI_TEST_X11")) {
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().Text(), "d3d11: cannot create a device: 0x887a0004");
    return;
  }
  ASSERT_TRUE(made.ok()) << made.error().Text();
  EXPECT_FALSE(made->software);
  made->context->Release();
  made->device->Release();
  // Without the hardware driver, WARP.
  auto warp = create(0, {D3D_DRIVER_TYPE_WARP});
  ASSERT_TRUE(warp.ok()) << warp.error().Text();
  EXPECT_TRUE(warp->software);
  warp->context->Release();
  warp->device->Release();
}

TEST_F(DeviceCreation, FallsBackToWarpWithBgraSupport) {
  setCreateForTest(recordedCreate);
  auto made = New();
  ASSERT_TRUE(made.ok()) << made.error().Text();
  EXPECT_TRUE(made->software);
  ASSERT_EQ(deviceCalls.size(), 2u);
  EXPECT_EQ(deviceCalls[0].driver, D3D_DRIVER_TYPE_HARDWARE);
  EXPECT_EQ(deviceCalls[1].driver, D3D_DRIVER_TYPE_WARP);
  for (const deviceCall& c : deviceCalls) {
    EXPECT_EQ(c.flags, 0x20u);
    EXPECT_EQ(c.levels, 3u);
    EXPECT_EQ(c.sdk, 7u);
    EXPECT_EQ(c.first, D3D_FEATURE_LEVEL_11_0);
  }
}

TEST_F(DeviceCreation, LastFailureNamed) {
  setCreateForTest(recordedCreate);
  warpAnswer = E_OUTOFMEMORY;
  // 0x2 joins the BGRA flag 0x20 to give 0x22. Hardware fails first with 0x887a0004, then WARP
  // with E_OUTOFMEMORY, 0x8007000e, and the error text carries the second.
  auto made = create(0x2, {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP});
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().Text(), "d3d11: cannot create a device: 0x8007000e");
  EXPECT_EQ(deviceCalls[0].flags, 0x22u);
}

}  // namespace
}  // namespace zemi::gpu::d3d11::device
