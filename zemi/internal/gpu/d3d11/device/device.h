#pragma once
// The Direct3D 11 device and its immediate context. d3d11.dll is loaded on
// first use from the system folder by its full path, so no DLL beside the
// program stands in for it.
//
// Thread rule: any thread.

#include "base/result.h"

#include <d3d11.h>

#include <string>
#include <vector>

namespace zemi::gpu::d3d11::device {

// A made device. The caller owns one reference to each of `device` and
// `context` and releases them.
struct created {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  bool software = false;  // the WARP rasterizer, without the GPU
};

// The system folder, "C:\Windows\System32" when the system cannot say.
std::wstring SystemDir();

// A device on the GPU, else on WARP.
base::Result<created> New();

// The first device that one of the driver types makes, in order; `flags`
// are added to BGRA support.
base::Result<created> create(UINT flags, const std::vector<D3D_DRIVER_TYPE>& drivers);

// Tests: D3D11CreateDevice is `fn` from now on (null: the system's again).
using createFn = decltype(&::D3D11CreateDevice);
void setCreateForTest(createFn fn);

}  // namespace zemi::gpu::d3d11::device
