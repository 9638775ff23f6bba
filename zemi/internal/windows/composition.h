#pragma once
// Presentation through the system compositor. One device set (a Direct3D
// device, its immediate context and a composition device) serves the whole
// process; it is made on first use, watched for device removal and made
// again with a back-off after a loss. Each window content that presents
// through it owns a compositor: a target on its window, a visual and a
// composition surface the size of its frames.
//
// Thread rule: UI thread only; the removal watch's task only waits and
// posts.

#include "base/result.h"
#include "zemi/internal/windows/pure/composition.h"
#include "zemi/internal/windows/sys.h"

#include <d3d11.h>
#include <dcomp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zemi::windows {

class Backend;

// The interface ids the device set asks for.
inline constexpr GUID kIID_IDXGIDevice = {
    0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
inline constexpr GUID kIID_ID3D11Device4 = {
    0x8992ab71, 0x02e6, 0x4b8d, {0xba, 0x48, 0xb0, 0x56, 0xdc, 0xda, 0x42, 0xc4}};
inline constexpr GUID kIID_ID3D11Texture2D = {
    0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
inline constexpr GUID kIID_IDCompositionDevice = {
    0xc37ea93a, 0xe7aa, 0x450d, {0xb1, 0x6f, 0x97, 0x46, 0xcb, 0x04, 0x07, 0xf3}};

// The application window's timer that retries composition after a loss.
inline constexpr UINT_PTR recomposeTimer = 1;

// The process's device set. It holds one reference to each object.
struct composition {
  composition() = default;
  composition(const composition&) = delete;
  composition& operator=(const composition&) = delete;
  ~composition() { free(); }

  ID3D11Device* d3d = nullptr;
  ID3D11DeviceContext* ctx = nullptr;
  IDCompositionDevice* dcomp = nullptr;
  bool software = false;     // WARP, without the GPU
  HANDLE removed = nullptr;  // the registered removal event; null when none
  DWORD cookie = 0;          // its registration

  // Registers a removal event when the device can signal one, and a task
  // that posts wmDeviceRemoved to `app` once it is signalled.
  void watch(HWND app);
  // The composition device reports the device lost.
  bool lost();
  // Ends the watch and releases every object.
  void free();
};

// The device set over the system's own devices (the default of
// Backend::hooks.newComposition).
base::Result<std::unique_ptr<composition>> newComposition();

// One window content's presentation objects, made on its first frame.
struct compositor {
  compositor(Backend& backend, HWND window) : b(backend), hwnd(window) {}
  compositor(const compositor&) = delete;
  compositor& operator=(const compositor&) = delete;
  ~compositor() { free(); }

  Backend& b;
  HWND hwnd;
  composition* dev = nullptr;  // the set its objects belong to; null: lost
  IDCompositionTarget* target = nullptr;
  IDCompositionVisual* visual = nullptr;
  IDCompositionSurface* surface = nullptr;
  std::int32_t w = 0, h = 0;
  std::vector<std::uint32_t> px;  // reusable packed copy of the last frame
  pure::clockTime retry{};        // earliest next attempt after a failed draw
  std::int64_t fails = 0;         // failed draws in a row

  // Presents width × height premultiplied BGRA words, rows top down; a
  // failure is logged and retried later.
  void show(const std::uint32_t* pixels, std::size_t count, std::int32_t width, std::int32_t height);
  base::Status draw(composition& set, const std::uint32_t* pixels, std::int32_t width, std::int32_t height);
  // Releases the objects; the buffer and back-off stay.
  void free();
};

}  // namespace zemi::windows
