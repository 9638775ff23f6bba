// Our declarations of the web view interfaces against the runtime's ABI:
// every method reaches its slot, every id reads back as its text, and the
// arguments whose passing differs from a plain integer arrive as the
// runtime expects them.

#include "zemi/internal/windows/webview2.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace zemi::windows {
namespace {

// An object whose every slot records its own number; called through any
// declared interface, it says which slot the call reached. Slots take only
// the object: on x64 the caller owns the arguments, so the rest are
// ignored safely.
constexpr int kSlots = 160;

struct slotRecorder {
  const void* const* vtbl;
  int reached = -1;
};

template <int K>
HRESULT STDMETHODCALLTYPE recordSlot(slotRecorder* self) {
  self->reached = K;
  return S_OK;
}

template <int... K>
constexpr std::array<const void*, sizeof...(K)> slotTable(std::integer_sequence<int, K...>) {
  return {reinterpret_cast<const void*>(&recordSlot<K>)...};
}

const std::array<const void*, kSlots> kRecorderTable = slotTable(std::make_integer_sequence<int, kSlots>());

// p, hidden from the optimiser: it must not follow a call through a table
// it can see into a function of another signature, as it would inline it
// with the declared signature's arguments instead of the ABI's.
template <typename T>
T* opaque(T* p) {
  asm volatile("" : "+r"(p));
  return p;
}

// Calls m on p with every argument zero (null pointers, empty values).
template <typename I, typename... A>
void callWithZeros(I* p, HRESULT (STDMETHODCALLTYPE I::*m)(A...)) {
  (p->*m)(A{}...);
}

template <typename I, typename M>
int slotReached(M m) {
  slotRecorder rec{kRecorderTable.data()};
  callWithZeros(opaque(reinterpret_cast<I*>(&rec)), m);
  return rec.reached;
}

TEST(WebViewDeclarations, EveryMethodReachesItsSlot) {
  int checked = 0;
#define CHECK_SLOT(slot, method, params)                                  \
  static_assert((slot) < kSlots);                                         \
  EXPECT_EQ(slotReached<I>(&I::method), slot) << iface << "::" #method; \
  ++checked;
#define CHECK_INTERFACE(name, parent, iid) \
  {                                        \
    using I [[maybe_unused]] = name;       \
    const char* iface = #name;             \
    ZEMI_WEBVIEW2_METHODS_##name(CHECK_SLOT) \
    (void)iface;                           \
  }
  ZEMI_WEBVIEW2_INTERFACES(CHECK_INTERFACE)
#undef CHECK_INTERFACE
#undef CHECK_SLOT
  EXPECT_GT(checked, 0);
}

std::string iidText(const GUID& g) {
  char text[37];
  std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

TEST(WebViewDeclarations, EveryIdReadsBackAndIsItsOwn) {
  std::set<std::string> seen;
#define CHECK_IID(name, parent, iid)                                      \
  EXPECT_EQ(iidText(IID_##name), iid) << #name;                           \
  EXPECT_TRUE(seen.insert(iidText(IID_##name)).second) << #name " repeats an id"; \
  static_assert(std::is_base_of_v<parent, name>);
  ZEMI_WEBVIEW2_INTERFACES(CHECK_IID)
#undef CHECK_IID
  EXPECT_EQ(seen.count(iidText(iidIUnknown)), 0u);
}

// The controller as the runtime sees it, with the ABI of its own side:
// a rectangle comes as a pointer to the caller's copy, a double in its
// floating-point register, a colour and a token as the raw bytes of one
// integer register.
struct abiController {
  const void* const* vtbl;
  RECT bounds{};
  double zoom = 0;
  RECT pairBounds{};
  double pairZoom = 0;
  std::uint32_t colour = 0;
  std::int64_t token = 0;
};

HRESULT STDMETHODCALLTYPE abiPutBounds(abiController* self, const RECT* r) {
  self->bounds = *r;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE abiPutZoom(abiController* self, double z) {
  self->zoom = z;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE abiSetBoundsAndZoom(abiController* self, const RECT* r, double z) {
  self->pairBounds = *r;
  self->pairZoom = z;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE abiRemove(abiController* self, std::int64_t token) {
  self->token = token;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE abiPutColour(abiController* self, std::uint32_t raw) {
  self->colour = raw;
  return S_OK;
}

TEST(WebViewDeclarations, RectDoubleColourAndTokenArriveIntact) {
  std::array<const void*, 28> table{};
  table[6] = reinterpret_cast<const void*>(&abiPutBounds);
  table[8] = reinterpret_cast<const void*>(&abiPutZoom);
  table[10] = reinterpret_cast<const void*>(&abiRemove);
  table[11] = reinterpret_cast<const void*>(&abiSetBoundsAndZoom);
  table[27] = reinterpret_cast<const void*>(&abiPutColour);
  abiController fake{table.data()};
  auto* controller = opaque(reinterpret_cast<ICoreWebView2Controller2*>(&fake));

  ASSERT_EQ(controller->put_Bounds(RECT{-10, 20, 1930, 1100}), S_OK);
  ASSERT_EQ(controller->put_ZoomFactor(1.25), S_OK);
  ASSERT_EQ(controller->SetBoundsAndZoomFactor(RECT{1, 2, 3, 4}, 0.75), S_OK);
  ASSERT_EQ(controller->remove_ZoomFactorChanged(EventRegistrationToken{0x0123456789ABCDEF}), S_OK);
  ASSERT_EQ(controller->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0x11, 0x22, 0x33, 0x44}), S_OK);

  EXPECT_EQ(fake.bounds.left, -10);
  EXPECT_EQ(fake.bounds.top, 20);
  EXPECT_EQ(fake.bounds.right, 1930);
  EXPECT_EQ(fake.bounds.bottom, 1100);
  EXPECT_EQ(fake.zoom, 1.25);
  EXPECT_EQ(fake.pairBounds.left, 1);
  EXPECT_EQ(fake.pairBounds.bottom, 4);
  EXPECT_EQ(fake.pairZoom, 0.75);
  EXPECT_EQ(fake.token, 0x0123456789ABCDEF);
  // A, R, G, B from the lowest byte up.
  EXPECT_EQ(fake.colour, 0x44332211u);
}

}  // namespace
}  // namespace zemi::windows
