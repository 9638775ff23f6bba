/*
 * Puts finished pixel frames on windows through DirectComposition and recovers when the GPU device
 * goes away. A compositor's show asks the Backend for the shared device set, which is created on
 * demand, and draw copies the frame into a composition surface and commits it. A failed draw
 * either costs that one window its objects or, when the set reports itself lost, makes
 * loseComposition drop everything. Both ways end in composeLater, whose timer is meant to lead to
 * recompose, where windows without objects are asked to paint again.
 */
#include "zemi/internal/windows/composition.h"

#include "zemi/internal/windows/caption.h"

#include "base/log/log.h"
#include "zemi/internal/gpu/d3d11/device/device.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"

#include <d3d11_4.h>

#include <cstring>
#include <thread>

namespace zemi::windows {
namespace {

constexpr DXGI_FORMAT kBGRA = DXGI_FORMAT_B8G8R8A8_UNORM;                  // 87
constexpr DXGI_ALPHA_MODE kPremultiplied = DXGI_ALPHA_MODE_PREMULTIPLIED;  // 1

}  // namespace

// ---- the device set ---------------------------------------------------------

base::Result<std::unique_ptr<composition>> newComposition() {
  auto made = gpu::d3d11::device::New();
  if (!made.ok()) return made.error();
  auto set = std::make_unique<composition>();
  // From here the set owns the references, so each early return below releases them through its
  // destructor.
  set->d3d = made->device, set->ctx = made->context, set->software = made->software;
  if (!sys::DCompositionCreateDevice.exists()) {
    return base::Error("zemi: DCompositionCreateDevice is missing from dcomp.dll");
  }
  IUnknown* dxgi = static_cast<IUnknown*>(queryInterface(set->d3d, kIID_IDXGIDevice));
  if (!dxgi) return hresultError("querying the DXGI device", E_NOINTERFACE);
  void* dcomp = nullptr;
  const HRESULT hr = sys::DCompositionCreateDevice(dxgi, kIID_IDCompositionDevice, &dcomp);
  // Only needed for the call above, so it is released before the result is looked at, on success
  // and failure alike.
  dxgi->Release();
  if (FAILED(hr)) return hresultError("DCompositionCreateDevice", hr);
  set->dcomp = static_cast<IDCompositionDevice*>(dcomp);
  return set;
}

void composition::watch(HWND app) {
  auto* d4 = static_cast<ID3D11Device4*>(queryInterface(d3d, kIID_ID3D11Device4));
  if (!d4) return;  // removal then shows only as failed draws
  // An auto-reset event that starts unsignalled; a single waiting task consumes the signal.
  HANDLE event = sys::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event && SUCCEEDED(d4->RegisterDeviceRemovedEvent(event, &cookie))) {
    removed = event;
    // The task owns the handle until it has posted; deviceRemoved closes it.
    std::thread([event, app] {
      sys::WaitForSingleObject(event, INFINITE);
      // With the backend gone nobody reads the message: the handle is closed here.
      if (!sys::PostMessageW(app, wmDeviceRemoved, reinterpret_cast<WPARAM>(event), 0)) sys::CloseHandle(event);
    }).detach();
  } else if (event) {
    sys::CloseHandle(event);
  }
  d4->Release();
}

bool composition::lost() {
  BOOL valid = FALSE;
  // valid starts as FALSE, and a missing device or a failed query counts as lost too.
  return !dcomp || FAILED(dcomp->CheckDeviceState(&valid)) || !valid;
}

void composition::free() {
  // Has to come before the releases below, because unregistering goes through d3d.
  if (removed) {
    if (auto* d4 = static_cast<ID3D11Device4*>(queryInterface(d3d, kIID_ID3D11Device4))) {
      d4->UnregisterDeviceRemoved(cookie);
      d4->Release();
    }
    sys::SetEvent(removed);  // ends the waiting task; its message only closes the handle
    removed = nullptr;
  }
  release(dcomp);
  release(ctx);
  release(d3d);
}

// ---- the backend's part -----------------------------------------------------

pure::clockTime Backend::now() { return hooks.clock ? hooks.clock() : std::chrono::steady_clock::now(); }

struct composition* Backend::composition() {
  if (comp) return comp.get();
  const pure::clockTime t = now();
  // Within the back-off the answer is null at once, so frequent paints do not try to create a
  // device each time.
  if (t < compRetry) return nullptr;
  auto made = hooks.newComposition ? hooks.newComposition() : newComposition();
  if (!made.ok()) {
    base::log::Printf("zemi: no DirectComposition: {}", made.error().Text());
    // Uses the count before it is raised: the first failure waits retryDelay(0), the second
    // retryDelay(1).
    compRetry = t + pure::retryDelay(compFails);
    ++compFails;
    return nullptr;
  }
  if ((*made)->software) base::log::Line("zemi: DirectComposition draws with WARP, without the GPU");
  (*made)->watch(appHwnd);
  comp = std::move(*made);
  return comp.get();
}

void Backend::deviceRemoved(HANDLE event) {
  // A message from a set that has since been replaced does not match and only has its handle
  // closed. The close comes last because dropping the current set signals this same handle once
  // more.
  if (comp && comp->removed == event) {
    loseComposition(base::Error("the GPU device was removed"));
  }
  sys::CloseHandle(event);
}

void Backend::loseComposition(const base::Error& err) {
  base::log::Printf("zemi: DirectComposition failed, starting over: {}", err.Text());
  // The compositors let go before the set is destroyed. Their cleared dev is also what recompose
  // looks for, and it keeps a new set that lands at the old address from being taken for the old
  // one.
  for (auto& [hwnd, s] : surfaces) {
    if (s->comp) s->comp->free();
  }
  for (auto& [hwnd, bar] : captions) {
    if (hwnd == bar->buttons && bar->comp) bar->comp->free();
  }
  comp.reset();
  const pure::clockTime t = now();
  // The first loss after a good frame retries at once; with compFails at 2 the wait is
  // retryDelay(1). A successful draw sets the count back to 0.
  compRetry = compFails == 0 ? t : t + pure::retryDelay(compFails - 1);
  ++compFails;
  composeLater(compRetry);
}

void Backend::composeLater(pure::clockTime at) {
  // One timer serves all waiters and the earliest time wins; recompose arms it again for those
  // whose time has not come.
  if (composeAt && *composeAt <= at) return;
  composeAt = at;
  sys::SetTimer(appHwnd, recomposeTimer, pure::timerMillis(now(), at), nullptr);
}

void Backend::recompose() {
  sys::KillTimer(appHwnd, recomposeTimer);
  // Cleared before the loops, or composeLater would see the expired time as an earlier appointment
  // and arm nothing.
  composeAt.reset();
  const pure::clockTime t = now();
  // Repainting may add or drop surfaces: take the lost ones first.
  std::vector<surface*> lost;
  for (auto& [hwnd, s] : surfaces) {
    if (s->comp && !s->comp->dev) lost.push_back(s);
  }
  for (surface* s : lost) {
    if (t < s->comp->retry) {
      composeLater(s->comp->retry);
    } else {
      s->RequestFrame();
    }
  }
  // Shared ownership keeps each bar alive even if painting one removes another from captions.
  std::vector<std::shared_ptr<captionBar>> bars;
  for (auto& [hwnd, bar] : captions) {
    // A bar is listed under its snap overlay too: it repaints once.
    if (hwnd == bar->buttons && bar->comp && !bar->comp->dev) bars.push_back(bar);
  }
  for (const std::shared_ptr<captionBar>& bar : bars) {
    if (t < bar->comp->retry) {
      composeLater(bar->comp->retry);
    } else {
      bar->paint();
    }
  }
}

// ---- a window content's compositor -----------------------------------------

void compositor::show(const std::uint32_t* pixels, std::size_t count, std::int32_t width,
                      std::int32_t height) {
  // Dividing avoids an overflowing width × height, and the width is known to be positive by then.
  // For 3 × 2, a count of 6 gives 2 and passes, while 5 gives 1 and is refused.
  if (width <= 0 || height <= 0 || count / static_cast<std::size_t>(width) < static_cast<std::size_t>(height))
    return;
  struct composition* set = b.composition();
  if (!set) {
    b.composeLater(b.compRetry);
    return;
  }
  base::Status st = draw(*set, pixels, width, height);
  if (st.ok()) {
    b.compFails = 0;
    fails = 0;
    return;
  }
  // Done before asking whether the set is lost: either way dev becomes null, which marks this
  // window for recompose.
  free();
  if (set->lost()) {
    b.loseComposition(st.error());
    return;
  }
  base::log::Printf("zemi: cannot show a window's pixels through DirectComposition: {}", st.error().Text());
  retry = b.now() + pure::retryDelay(fails);
  ++fails;
  b.composeLater(retry);
}

base::Status compositor::draw(composition& set, const std::uint32_t* pixels, std::int32_t width,
                              std::int32_t height) {
  // First frame, or objects that belong to another set: target and visual are built anew. dev is
  // set only after the visual is the target's root, so it never marks a half-built chain as
  // usable.
  if (dev != &set) {
    free();
    if (HRESULT hr = set.dcomp->CreateTargetForHwnd(hwnd, TRUE, &target); FAILED(hr)) {
      return hresultError("IDCompositionDevice::CreateTargetForHwnd", hr);
    }
    if (HRESULT hr = set.dcomp->CreateVisual(&visual); FAILED(hr)) {
      return hresultError("IDCompositionDevice::CreateVisual", hr);
    }
    if (HRESULT hr = target->SetRoot(visual); FAILED(hr))
      return hresultError("IDCompositionTarget::SetRoot", hr);
    dev = &set;
  }
  // The surface has a fixed size, so a resize replaces it and attaches the new one to the same
  // visual.
  if (!surface || w != width || h != height) {
    release(surface);
    if (HRESULT hr = set.dcomp->CreateSurface(width, height, kBGRA, kPremultiplied, &surface); FAILED(hr)) {
      return hresultError("IDCompositionDevice::CreateSurface", hr);
    }
    w = width, h = height;
    if (HRESULT hr = visual->SetContent(surface); FAILED(hr)) {
      return hresultError("IDCompositionVisual::SetContent", hr);
    }
  }
  void* texture = nullptr;
  POINT offset{};
  if (HRESULT hr = surface->BeginDraw(nullptr, kIID_ID3D11Texture2D, &texture, &offset); FAILED(hr)) {
    return hresultError("IDCompositionSurface::BeginDraw", hr);
  }
  // The texture may be larger than this surface, and drawing has to start at the offset handed
  // back. With offset (8, 16) and a 100 × 50 frame the box runs from (8, 16) to (108, 66).
  const D3D11_BOX box{static_cast<UINT>(offset.x),         static_cast<UINT>(offset.y),          0,
                      static_cast<UINT>(offset.x + width), static_cast<UINT>(offset.y + height), 1};
  auto* tex = static_cast<ID3D11Resource*>(texture);
  // Rows are tightly packed at 4 bytes a pixel, so a width of 100 gives a pitch of 400 bytes.
  set.ctx->UpdateSubresource(tex, 0, &box, pixels, static_cast<UINT>(width) * 4, 0);
  tex->Release();
  if (HRESULT hr = surface->EndDraw(); FAILED(hr)) return hresultError("IDCompositionSurface::EndDraw", hr);
  // Changes to the target, visual and surface are batched by the device and take effect only with
  // this call.
  if (HRESULT hr = set.dcomp->Commit(); FAILED(hr)) return hresultError("IDCompositionDevice::Commit", hr);
  return {};
}

void compositor::free() {
  release(surface);
  release(visual);
  release(target);
  dev = nullptr;
  // The zeroed size goes with the released surface, so the next draw creates a new one whatever
  // the frame's size.
  w = h = 0;
}

}  // namespace zemi::windows
