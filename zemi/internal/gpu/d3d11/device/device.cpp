/*
 * Creates Direct3D 11 devices through D3D11CreateDevice, looked up at run time, so a missing
 * d3d11.dll gives an error result instead of keeping the program from starting. The function found
 * is kept for the whole process, and one set by a test takes its place. Driver types are tried in
 * the order given, and the first device created is returned.
 */
#include "zemi/internal/gpu/d3d11/device/device.h"

#include "base/syserror/syserror.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

namespace zemi::gpu::d3d11::device {
namespace {

constexpr UINT kSdkVersion = 7;
constexpr UINT kPathUnits = 260;

std::atomic<createFn> testCreate{nullptr};

struct loaded {
  createFn fn = nullptr;
  DWORD error = 0;  // why it could not be loaded
};

const loaded& systemCreate() {
  // Runs once, even when several threads call; a failed load is remembered too and not tried
  // again.
  static const loaded l = [] {
    loaded out;
    const std::wstring path = SystemDir() + L"\\d3d11.dll";
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
      out.error = ::GetLastError();
      return out;
    }
    // The module is never freed, because this pointer into it stays in use.
    out.fn =
        reinterpret_cast<createFn>(reinterpret_cast<void*>(::GetProcAddress(module, "D3D11CreateDevice")));
    if (!out.fn) out.error = ::GetLastError();
    return out;
  }();
  return l;
}

}  // namespace

std::wstring SystemDir() {
  wchar_t buf[kPathUnits];
  const UINT n = ::GetSystemDirectoryW(buf, kPathUnits);
  // When the buffer is too small the call returns the size it needs, which is above 260.
  if (n == 0 || n > kPathUnits) return L"C:\\Windows\\System32";
  return std::wstring(buf, n);
}

base::Result<created> New() { return create(0, {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}); }

base::Result<created> create(UINT flags, const std::vector<D3D_DRIVER_TYPE>& drivers) {
  createFn fn = testCreate.load();
  if (!fn) {
    const loaded& l = systemCreate();
    if (!l.fn) return base::syserror::ErrorOf("d3d11: cannot load D3D11CreateDevice", l.error);
    fn = l.fn;
  }
  static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                              D3D_FEATURE_LEVEL_10_0};
  // Reported as it stands when the driver list is empty; otherwise the last driver's failure
  // replaces it.
  HRESULT last = E_FAIL;
  for (D3D_DRIVER_TYPE driver : drivers) {
    created out;
    D3D_FEATURE_LEVEL level{};
    last = fn(nullptr, driver, nullptr, flags | D3D11_CREATE_DEVICE_BGRA_SUPPORT, kLevels, 3, kSdkVersion,
              &out.device, &level, &out.context);
    if (SUCCEEDED(last)) {
      out.software = driver == D3D_DRIVER_TYPE_WARP;
      return out;
    }
  }
  return base::Error(fmt::format("d3d11: cannot create a device: {:#x}", static_cast<std::uint32_t>(last)));
}

void setCreateForTest(createFn fn) { testCreate.store(fn); }

}  // namespace zemi::gpu::d3d11::device
