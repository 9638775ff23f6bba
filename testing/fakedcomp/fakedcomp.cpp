/*
 * Builds COM objects by hand from tables of function pointers, so that code driving a
 * DirectComposition or Direct3D 11 device runs against them while its calls are recorded. A call
 * goes through an object's table to a free function here, which follows the object's owner pointer
 * to a FakeDComp or FakeDevice and writes there what it was given. Visuals and clips carry a
 * number that leads to their record in the owner. A test can make named steps fail through the
 * owner's fail table. Objects hold raw pointers to their owner and its counter, so the owner must
 * outlive them.
 */
#include "testing/fakedcomp/fakedcomp.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace testing::fakedcomp {
namespace {

constexpr GUID kUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kDevice4 = {0x8992ab71, 0x02e6, 0x4b8d, {0xba, 0x48, 0xb0, 0x56, 0xdc, 0xda, 0x42, 0xc4}};

// Slots of the system's method tables that presentation calls.
enum : int {
  // Slots count from zero and IUnknown takes 0 to 2, so an interface's own methods start at 3.
  // Values repeat because they belong to different tables: kCommit, kSetRoot and kBeginDraw are
  // all 3.
  kCommit = 3,
  kCreateTarget = 6,
  kCreateVisual = 7,
  kCreateSurface = 8,
  kCreateRectangleClip = 24,
  kCheckState = 26,  // composition device
  kSetRoot = 3,      // target
  kSetTransformMatrix = 8,
  kSetClipObject = 13,
  kSetClipRect = 14,
  kSetContent = 15,
  kAddVisual = 16,
  kRemoveVisual = 17,
  kRemoveAllVisuals = 18,  // visual
  kSetLeft = 4,            // rectangle clip: the float setters are every second slot from here
  kSetBottomRightRadiusY = 26,
  kBeginDraw = 3,
  kEndDraw = 4,             // surface
  kUpdateSubresource = 48,  // immediate context
  kRegisterRemoved = 65,
  kUnregisterRemoved = 66,  // ID3D11Device4
};

// Callers pass the system's own structs by pointer or reference, so the field order and sizes of
// this and the next two must match D3D11_BOX, D2D_RECT_F and D2D_MATRIX_3X2_F.
struct box {
  UINT left, top, front, right, bottom, back;
};
struct rectF {
  float left, top, right, bottom;
};
struct matrix3x2 {
  float m[6];
};

// Fills slots of many different signatures; that works because it reads no arguments and never
// returns to the caller.
[[noreturn]] void unexpectedSlot() {
  std::fputs("fakedcomp: a method the stand-in does not have was called\n", stderr);
  std::abort();
}

}  // namespace

// One stand-in COM object: its table first, as the system lays objects out.
struct comObject {
  // Must stay the first member: a caller holding an IUnknown pointer reads the table address from
  // the object's first bytes.
  void* const* table;
  LONG refs = 1;
  // Counter in the owner, raised by make and lowered when the last reference goes, so a test can
  // spot leaked objects.
  int* live;
  // A FakeDComp or a FakeDevice. Nothing marks which, so a function must use dcompOf or deviceOf
  // according to the table it sits in.
  void* owner;
  bool device4 = false;  // answers for ID3D11Device4
  int number = 0;        // of a visual or clip
};

namespace {

using vtable = std::vector<void*>;

HRESULT WINAPI queryInterface(comObject* self, REFIID iid, void** out) {
  if (std::memcmp(&iid, &kUnknown, sizeof(GUID)) == 0 ||
      (self->device4 && std::memcmp(&iid, &kDevice4, sizeof(GUID)) == 0)) {
    // A successful query hands out a new reference, which the caller must release.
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
    // The counter is reached through the object, so it has to be lowered before the delete.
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
  // The size must be at least 3 and greater than every filled slot, as the writes below are not
  // range checked. The tables here pass their highest slot plus one.
  vtable t(static_cast<std::size_t>(slots), slotFn(&unexpectedSlot));
  t[0] = slotFn(&queryInterface), t[1] = slotFn(&addRef), t[2] = slotFn(&release);
  for (const auto& [slot, f] : filled) t[static_cast<std::size_t>(slot)] = f;
  return t;
}

FakeDComp& dcompOf(comObject* self) { return *static_cast<FakeDComp*>(self->owner); }
FakeDevice& deviceOf(comObject* self) { return *static_cast<FakeDevice*>(self->owner); }

// Looks a step up by name and returns the planned result, or S_OK if there is none. The entry is
// not consumed, so the step keeps failing until the test removes it.
HRESULT failure(FakeDComp& f, const char* step) {
  auto it = f.fail.find(step);
  return it == f.fail.end() ? S_OK : it->second;
}

// The new object starts with one reference, owned by the caller. It keeps only the address of the
// table's data, so the table must outlive it unchanged; the function-local statics below ensure
// that.
comObject* make(const vtable& table, int* live, void* owner) {
  ++*live;
  auto* o = new comObject{table.data(), 1, live, owner};
  return o;
}

// Declared early because the create functions need these tables, while the tables need functions
// defined further down.
const vtable& targetTable();
const vtable& visualTable();
const vtable& surfaceTable();
const vtable& clipTable();

// Null maps to 0. The pointer must come from make, since it is read as a comObject without a
// check.
int numberOfObject(const void* p) { return p ? static_cast<const comObject*>(p)->number : 0; }

HRESULT WINAPI commit(comObject* self) {
  FakeDComp& f = dcompOf(self);
  // Counted before the planned failure is looked up, so failed commits are included.
  ++f.commits;
  return failure(f, "Commit");
}
HRESULT WINAPI createTarget(comObject* self, HWND hwnd, BOOL topmost, void** out) {
  FakeDComp& f = dcompOf(self);
  *out = nullptr;
  // A planned failure returns before anything is recorded or counted, leaving the out pointer
  // null. The other create functions follow the same order.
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
  comObject* v = make(visualTable(), &f.live, &f);
  // The counter is raised first, so from a zero start the first visual is number 1 and 0 stays
  // free to mean null.
  v->number = f.visualsMade;
  // The subscript is there for its side effect: the visual has a record even if no setter is ever
  // called on it.
  f.visuals[v->number];
  *out = v;
  return S_OK;
}
HRESULT WINAPI createRectangleClip(comObject* self, void** out) {
  FakeDComp& f = dcompOf(self);
  *out = nullptr;
  if (HRESULT hr = failure(f, "CreateRectangleClip"); FAILED(hr)) return hr;
  ++f.clipsMade;
  comObject* c = make(clipTable(), &f.live, &f);
  // Clips are numbered apart from visuals, so visual 1 and clip 1 can exist together.
  c->number = f.clipsMade;
  f.clips[c->number];
  *out = c;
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
// The call itself succeeds even for a lost device; the loss is reported through the out value
// alone.
HRESULT WINAPI checkState(comObject* self, BOOL* valid) {
  *valid = dcompOf(self).lost ? FALSE : TRUE;
  return S_OK;
}
HRESULT WINAPI setRoot(comObject* self, IUnknown* root) {
  FakeDComp& f = dcompOf(self);
  if (HRESULT hr = failure(f, "SetRoot"); FAILED(hr)) return hr;
  // Kept apart from the number so that setting a null root, which stores 0, differs from never
  // setting one.
  f.rooted = true;
  f.root = numberOfObject(root);
  return S_OK;
}
FakeDComp::visual& visualOf(comObject* self) { return dcompOf(self).visuals[self->number]; }
HRESULT WINAPI setTransformMatrix(comObject* self, const matrix3x2& m) {
  FakeDComp::visual& v = visualOf(self);
  v.transformed = true;
  std::memcpy(v.transform, m.m, sizeof v.transform);
  return S_OK;
}
HRESULT WINAPI setClipObject(comObject* self, IUnknown* clip) {
  visualOf(self).clip = numberOfObject(clip);
  return S_OK;
}
HRESULT WINAPI setClipRect(comObject* self, const rectF& r) {
  FakeDComp::visual& v = visualOf(self);
  // Stored separately from the clip object's number; neither setter clears what the other
  // recorded.
  v.rectClipped = true;
  v.rect[0] = r.left, v.rect[1] = r.top, v.rect[2] = r.right, v.rect[3] = r.bottom;
  return S_OK;
}
// Keeps child numbers in list order. With children 1, 2, 3 and reference 2, adding 4 gives 1, 2,
// 4, 3 when above is true and 1, 4, 2, 3 when false. With a null reference it goes to the end or
// the front. A repeated child or an unknown reference returns E_INVALIDARG and leaves the list
// unchanged.
HRESULT WINAPI addVisual(comObject* self, IUnknown* child, BOOL above, IUnknown* reference) {
  FakeDComp& f = dcompOf(self);
  if (HRESULT hr = failure(f, "AddVisual"); FAILED(hr)) return hr;
  std::vector<int>& children = visualOf(self).children;
  const int n = numberOfObject(child), ref = numberOfObject(reference);
  for (int c : children) {
    if (c == n) return E_INVALIDARG;  // a visual has one parent
  }
  auto at = children.end();
  if (ref == 0) {
    at = above ? children.end() : children.begin();
  } else {
    at = std::find(children.begin(), children.end(), ref);
    if (at == children.end()) return E_INVALIDARG;
    // Insertion happens before the iterator, so going above the reference means stepping one past
    // it.
    if (above) ++at;
  }
  children.insert(at, n);
  return S_OK;
}
HRESULT WINAPI removeVisual(comObject* self, IUnknown* child) {
  std::vector<int>& children = visualOf(self).children;
  auto at = std::find(children.begin(), children.end(), numberOfObject(child));
  if (at == children.end()) return E_INVALIDARG;
  children.erase(at);
  return S_OK;
}
HRESULT WINAPI removeAllVisuals(comObject* self) {
  // Counts calls, including those on a visual that has no children.
  ++dcompOf(self).removeAlls;
  visualOf(self).children.clear();
  return S_OK;
}
// The twelve float setters of a rectangle clip, in slot order.
template <int Index>
HRESULT WINAPI setClipValue(comObject* self, float value) {
  FakeDComp::rectangleClip& c = dcompOf(self).clips[self->number];
  // The order here must match the slot order in clipTable, because Index is the only link between
  // a slot and its field.
  float* fields[12] = {&c.left, &c.top, &c.right, &c.bottom, &c.radii[0], &c.radii[1],
                       &c.radii[2], &c.radii[3], &c.radii[4], &c.radii[5], &c.radii[6], &c.radii[7]};
  *fields[Index] = value;
  return S_OK;
}
// Only the fact that content was set is kept; the pointer is ignored.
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
  // The caller releases the texture it receives, so it gets a reference of its own. Without a
  // texture the call still succeeds and yields null.
  if (f.texture) f.texture->AddRef();
  *out = f.texture;
  *offset = f.offset;
  return S_OK;
}
HRESULT WINAPI endDraw(comObject* self) {
  FakeDComp& f = dcompOf(self);
  // Rises even when the step is set to fail, whereas beginDraws counts successful calls only.
  ++f.endDraws;
  return failure(f, "EndDraw");
}

const vtable& deviceTable() {
  static const vtable t = tableWith(kCheckState + 1, {{kCommit, slotFn(&commit)},
                                                      {kCreateTarget, slotFn(&createTarget)},
                                                      {kCreateVisual, slotFn(&createVisual)},
                                                      {kCreateSurface, slotFn(&createSurface)},
                                                      {kCreateRectangleClip, slotFn(&createRectangleClip)},
                                                      {kCheckState, slotFn(&checkState)}});
  return t;
}
const vtable& targetTable() {
  static const vtable t = tableWith(kSetRoot + 1, {{kSetRoot, slotFn(&setRoot)}});
  return t;
}
const vtable& visualTable() {
  static const vtable t = tableWith(kRemoveAllVisuals + 1, {{kSetTransformMatrix, slotFn(&setTransformMatrix)},
                                                            {kSetClipObject, slotFn(&setClipObject)},
                                                            {kSetClipRect, slotFn(&setClipRect)},
                                                            {kSetContent, slotFn(&setContent)},
                                                            {kAddVisual, slotFn(&addVisual)},
                                                            {kRemoveVisual, slotFn(&removeVisual)},
                                                            {kRemoveAllVisuals, slotFn(&removeAllVisuals)}});
  return t;
}
const vtable& clipTable() {
  static const vtable t = [] {
    vtable c = tableWith(kSetBottomRightRadiusY + 1, {});
    const void* setters[12] = {
        slotFn(&setClipValue<0>), slotFn(&setClipValue<1>), slotFn(&setClipValue<2>),  slotFn(&setClipValue<3>),
        slotFn(&setClipValue<4>), slotFn(&setClipValue<5>), slotFn(&setClipValue<6>),  slotFn(&setClipValue<7>),
        slotFn(&setClipValue<8>), slotFn(&setClipValue<9>), slotFn(&setClipValue<10>), slotFn(&setClipValue<11>)};
    // Index 0 lands in slot 4, index 1 in slot 6 and index 11 in slot 26, which is
    // kSetBottomRightRadiusY. The odd slots between them keep the entry that ends the program.
    for (int i = 0; i < 12; ++i) c[static_cast<std::size_t>(kSetLeft + 2 * i)] = const_cast<void*>(setters[i]);
    return c;
  }();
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
  // The event is only stored, so signalling a removal is left to the test.
  d.removalEvent = event;
  *cookie = d.cookie = 7;
  return S_OK;
}
void WINAPI unregisterRemoved(comObject* self, DWORD cookie) {
  FakeDevice& d = deviceOf(self);
  // Overwritten on each call: true only if the latest cookie equals the one registerRemoved gave
  // out.
  d.unregistered = cookie == d.cookie;
}
void WINAPI updateSubresource(comObject* self, IUnknown* resource, UINT subresource, const box* b,
                              const void* data, UINT rowPitch, UINT depthPitch) {
  // With no box the edges stay zero and the flag is false, which tells a whole-resource update
  // from a box at the origin.
  FakeDevice::update u{resource, subresource, b != nullptr, 0, 0, 0, 0, 0, 0, rowPitch, depthPitch, {}};
  if (b)
    u.left = b->left, u.top = b->top, u.front = b->front, u.right = b->right, u.bottom = b->bottom,
    u.back = b->back;
  // Copies the first row as 32-bit pixels, since the caller's memory need not last beyond the
  // call. The data starts at the box's own corner, so left 10 and right 14 copy four pixels from
  // its start. The comparison also keeps the unsigned subtraction from wrapping.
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

// The device is counted in deviceRefs_ rather than live, so live covers only the objects created
// through it. make raises the counter at once, so deviceRefs_ must be initialised before device_.
FakeDComp::FakeDComp() : device_(make(deviceTable(), &deviceRefs_, this)) {}
FakeDComp::~FakeDComp() {
  // The fake owns one reference to the texture a test assigns, besides those given out by
  // beginDraw.
  if (texture) texture->Release();
  release(device_);
}
int FakeDComp::numberOf(const void* object) const { return numberOfObject(object); }

IUnknown* FakeDComp::Device() {
  // Each call adds a reference for the caller to release; the fake's own goes in the destructor.
  addRef(device_);
  return reinterpret_cast<IUnknown*>(device_);
}

FakeDevice::FakeDevice(bool removalEvents)
    : device_(make(d3dTable(), &live, this)), context_(make(contextTable(), &live, this)) {
  // Decides whether queryInterface offers ID3D11Device4, and with it the way to the removal slots.
  device_->device4 = removalEvents;
}
FakeDevice::~FakeDevice() {
  // Both objects count in live, a member that still exists while the destructor body runs.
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
