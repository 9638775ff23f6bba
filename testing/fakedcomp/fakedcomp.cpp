#include "testing/fakedcomp/fakedcomp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace testing::fakedcomp {
namespace {

constexpr GUID kUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kDevice4 = {0x8992ab71, 0x02e6, 0x4b8d, {0xba, 0x48, 0xb0, 0x56, 0xdc, 0xda, 0x42, 0xc4}};

// Slots of the system's method tables that presentation calls.
enum : int {
  kCommit = 3,
  kCreateTarget = 6,
  kCreateVisual = 7,
  kCreateSurface = 8,
  kCheckState = 26,  // composition device
  kSetRoot = 3,      // target
  kSetContent = 15,  // visual
  kBeginDraw = 3,
  kEndDraw = 4,             // surface
  kUpdateSubresource = 48,  // immediate context
  kRegisterRemoved = 65,
  kUnregisterRemoved = 66,  // ID3D11Device4
};

struct box {
  UINT left, top, front, right, bottom, back;
};

[[noreturn]] void unexpectedSlot() {
  std::fputs("fakedcomp: a method the stand-in does not have was called\n", stderr);
  std::abort();
}

}  // namespace

// One stand-in COM object: its table first, as the system lays objects out.
struct comObject {
  void* const* table;
  LONG refs = 1;
  int* live;
  void* owner;
  bool device4 = false;  // answers for ID3D11Device4
};

namespace {

using vtable = std::vector<void*>;

HRESULT WINAPI queryInterface(comObject* self, REFIID iid, void** out) {
  if (std::memcmp(&iid, &kUnknown, sizeof(GUID)) == 0 ||
      (self->device4 && std::memcmp(&iid, &kDevice4, sizeof(GUID)) == 0)) {
    ++self->refs;
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG WINAPI addRef(comObject* self) { return static_cast<ULONG>(++self->refs); }
ULONG WINAPI release(comObject* self) {
  const LONG left = --self->refs;
  if (left == 0) {
    --*self->live;
    delete self;
  }
  return static_cast<ULONG>(left);
}

template <typename F>
void* slotFn(F f) {
  return reinterpret_cast<void*>(f);
}

// A table of `slots` entries: IUnknown's three, then the given ones; every
// other slot ends the program.
vtable tableWith(int slots, std::initializer_list<std::pair<int, void*>> filled) {
  vtable t(static_cast<std::size_t>(slots), slotFn(&unexpectedSlot));
  t[0] = slotFn(&queryInterface), t[1] = slotFn(&addRef), t[2] = slotFn(&release);
  for (const auto& [slot, f] : filled) t[static_cast<std::size_t>(slot)] = f;
  return t;
}

FakeDComp& dcompOf(comObject* self) { return *static_cast<FakeDComp*>(self->owner); }
FakeDevice& deviceOf(comObject* self) { return *static_cast<FakeDevice*>(self->owner); }

HRESULT failure(FakeDComp& f, const char* step) {
  auto it = f.fail.find(step);
  return it == f.fail.end() ? S_OK : it->second;
}

comObject* make(const vtable& table, int* live, void* owner) {
  ++*live;
  auto* o = new comObject{table.data(), 1, live, owner};
  return o;
}

const vtable& targetTable();
const vtable& visualTable();
const vtable& surfaceTable();

HRESULT WINAPI commit(comObject* self) {
  FakeDComp& f = dcompOf(self);
  ++f.commits;
  return failure(f, "Commit");
}
HRESULT WINAPI createTarget(comObject* self, HWND hwnd, BOOL topmost, void** out) {
  FakeDComp& f = dcompOf(self);
  *out = nullptr;
  if (HRESULT hr = failure(f, "CreateTargetForHwnd"); FAILED(hr)) return hr;
  f.targetWindow = hwnd, f.topmost = topmost;
  ++f.targetsMade;
  *out = make(targetTable(), &f.live, &f);
  return S_OK;
}
HRESULT WINAPI createVisual(comObject* self, void** out) {
  FakeDComp& f = dcompOf(self);
  *out = nullptr;
  if (HRESULT hr = failure(f, "CreateVisual"); FAILED(hr)) return hr;
  ++f.visualsMade;
  *out = make(visualTable(), &f.live, &f);
  return S_OK;
}
HRESULT WINAPI createSurface(comObject* self, UINT width, UINT height, int format, int alpha, void** out) {
  FakeDComp& f = dcompOf(self);
  *out = nullptr;
  if (HRESULT hr = failure(f, "CreateSurface"); FAILED(hr)) return hr;
  f.surfaceWidth = width, f.surfaceHeight = height, f.format = format, f.alphaMode = alpha;
  ++f.surfacesMade;
  *out = make(surfaceTable(), &f.live, &f);
  return S_OK;
}
HRESULT WINAPI checkState(comObject* self, BOOL* valid) {
  *valid = dcompOf(self).lost ? FALSE : TRUE;
  return S_OK;
}
HRESULT WINAPI setRoot(comObject* self, IUnknown*) {
  FakeDComp& f = dcompOf(self);
  if (HRESULT hr = failure(f, "SetRoot"); FAILED(hr)) return hr;
  f.rooted = true;
  return S_OK;
}
HRESULT WINAPI setContent(comObject* self, IUnknown*) {
  FakeDComp& f = dcompOf(self);
  if (HRESULT hr = failure(f, "SetContent"); FAILED(hr)) return hr;
  f.contentSet = true;
  return S_OK;
}
HRESULT WINAPI beginDraw(comObject* self, const RECT*, REFIID, void** out, POINT* offset) {
  FakeDComp& f = dcompOf(self);
  *out = nullptr;
  if (HRESULT hr = failure(f, "BeginDraw"); FAILED(hr)) return hr;
  ++f.beginDraws;
  if (f.texture) f.texture->AddRef();
  *out = f.texture;
  *offset = f.offset;
  return S_OK;
}
HRESULT WINAPI endDraw(comObject* self) {
  FakeDComp& f = dcompOf(self);
  ++f.endDraws;
  return failure(f, "EndDraw");
}

const vtable& deviceTable() {
  static const vtable t = tableWith(kCheckState + 1, {{kCommit, slotFn(&commit)},
                                                      {kCreateTarget, slotFn(&createTarget)},
                                                      {kCreateVisual, slotFn(&createVisual)},
                                                      {kCreateSurface, slotFn(&createSurface)},
                                                      {kCheckState, slotFn(&checkState)}});
  return t;
}
const vtable& targetTable() {
  static const vtable t = tableWith(kSetRoot + 1, {{kSetRoot, slotFn(&setRoot)}});
  return t;
}
const vtable& visualTable() {
  static const vtable t = tableWith(kSetContent + 1, {{kSetContent, slotFn(&setContent)}});
  return t;
}
const vtable& surfaceTable() {
  static const vtable t =
      tableWith(kEndDraw + 1, {{kBeginDraw, slotFn(&beginDraw)}, {kEndDraw, slotFn(&endDraw)}});
  return t;
}

// ---- the drawing device ----------------------------------------------------------

HRESULT WINAPI registerRemoved(comObject* self, HANDLE event, DWORD* cookie) {
  FakeDevice& d = deviceOf(self);
  d.removalEvent = event;
  *cookie = d.cookie = 7;
  return S_OK;
}
void WINAPI unregisterRemoved(comObject* self, DWORD cookie) {
  FakeDevice& d = deviceOf(self);
  d.unregistered = cookie == d.cookie;
}
void WINAPI updateSubresource(comObject* self, IUnknown* resource, UINT subresource, const box* b,
                              const void* data, UINT rowPitch, UINT depthPitch) {
  FakeDevice::update u{resource, subresource, b != nullptr, 0, 0, 0, 0, 0, 0, rowPitch, depthPitch, {}};
  if (b)
    u.left = b->left, u.top = b->top, u.front = b->front, u.right = b->right, u.bottom = b->bottom,
    u.back = b->back;
  if (b && data && b->right > b->left) {
    const auto* px = static_cast<const std::uint32_t*>(data);
    u.firstRow.assign(px, px + (b->right - b->left));
  }
  deviceOf(self).updates.push_back(std::move(u));
}

const vtable& d3dTable() {
  static const vtable t = tableWith(
      kUnregisterRemoved + 1,
      {{kRegisterRemoved, slotFn(&registerRemoved)}, {kUnregisterRemoved, slotFn(&unregisterRemoved)}});
  return t;
}
const vtable& contextTable() {
  static const vtable t =
      tableWith(kUpdateSubresource + 1, {{kUpdateSubresource, slotFn(&updateSubresource)}});
  return t;
}

}  // namespace

FakeDComp::FakeDComp() : device_(make(deviceTable(), &deviceRefs_, this)) {}
FakeDComp::~FakeDComp() {
  if (texture) texture->Release();
  release(device_);
}
IUnknown* FakeDComp::Device() {
  addRef(device_);
  return reinterpret_cast<IUnknown*>(device_);
}

FakeDevice::FakeDevice(bool removalEvents)
    : device_(make(d3dTable(), &live, this)), context_(make(contextTable(), &live, this)) {
  device_->device4 = removalEvents;
}
FakeDevice::~FakeDevice() {
  release(context_);
  release(device_);
}
IUnknown* FakeDevice::Device() {
  addRef(device_);
  return reinterpret_cast<IUnknown*>(device_);
}
IUnknown* FakeDevice::Context() {
  addRef(context_);
  return reinterpret_cast<IUnknown*>(context_);
}

}  // namespace testing::fakedcomp
