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
#include <type_traits>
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

// The interfaces the stand-in runtime never serves nor calls, so nothing
// else would notice a method of theirs in the wrong slot: their ids,
// parents and the slots of the methods we declare (the leading part of
// each interface), as the published tables give them, written out here
// rather than read from the table our declarations are generated from.
struct publishedInterface {
  const char* name;
  const char* iid;
  std::string (*ourIID)();
  int (*ourMethods)();  // how many methods we declare for it
};
struct publishedSlot {
  const char* iface;
  const char* method;
  int slot;
  int (*reached)();
};

#define PUBLISHED_INTERFACE(name, parent, iid)                                                      \
  publishedInterface{#name, iid, [] { return iidText(IID_##name); }, [] {                          \
    static_assert(std::is_base_of_v<parent, name>, #name " derives from " #parent);                 \
    int n = 0;                                                                                      \
    ZEMI_WEBVIEW2_METHODS_##name(COUNT_METHOD) return n;                                            \
  }}
#define COUNT_METHOD(slot, method, params) ++n;
#define PUBLISHED_SLOT(name, method, slot) \
  publishedSlot{#name, #method, slot, [] { return slotReached<name>(&name::method); }}

TEST(WebViewDeclarations, InterfacesTheStandInNeverTouchesMatchThePublishedSlots) {
  const publishedInterface interfaces[] = {
      PUBLISHED_INTERFACE(ICoreWebView2BrowserProcessExitedEventArgs, IUnknown, "1F00663F-AF8C-4782-9CDD-DD01C52E34CB"),
      PUBLISHED_INTERFACE(ICoreWebView2ClientCertificate, IUnknown, "E7188076-BCC3-11EB-8529-0242AC130003"),
      PUBLISHED_INTERFACE(ICoreWebView2ClientCertificateCollection, IUnknown, "EF5674D2-BCC3-11EB-8529-0242AC130003"),
      PUBLISHED_INTERFACE(ICoreWebView2ClientCertificateRequestedEventArgs, IUnknown, "BC59DB28-BCC3-11EB-8529-0242AC130003"),
      PUBLISHED_INTERFACE(ICoreWebView2FrameCreatedEventArgs, IUnknown, "4D6E7B5E-9BAA-11EB-A8B3-0242AC130003"),
      PUBLISHED_INTERFACE(ICoreWebView2ScriptDialogOpeningEventArgs, IUnknown, "7390BB70-ABE0-4843-9529-F143B31B03D6"),
      PUBLISHED_INTERFACE(ICoreWebView2StringCollection, IUnknown, "F41F3F8A-BCC3-11EB-8529-0242AC130003"),
      PUBLISHED_INTERFACE(ICoreWebView2WebResourceResponseReceivedEventArgs, IUnknown, "D1DB483D-6796-4B8B-80FC-13712BB716F4"),
      PUBLISHED_INTERFACE(ICoreWebView2WebResourceResponseView, IUnknown, "79701053-7759-4162-8F7D-F1B3F084928D"),
      PUBLISHED_INTERFACE(ICoreWebView2BytesReceivedChangedEventHandler, IUnknown, "828E8AB6-D94C-4264-9CEF-5217170D6251"),
      PUBLISHED_INTERFACE(ICoreWebView2EstimatedEndTimeChangedEventHandler, IUnknown, "28F0D425-93FE-4E63-9F8D-2AEEC6D3BA1E"),
      PUBLISHED_INTERFACE(ICoreWebView2TrySuspendCompletedHandler, IUnknown, "00F206A7-9D17-4605-91F6-4E8E4DE192E3"),
      PUBLISHED_INTERFACE(ICoreWebView2HttpResponseHeaders, IUnknown, "03C5FF5A-9B45-4A88-881C-89A9F328619C"),
  };
  const publishedSlot slots[] = {
      PUBLISHED_SLOT(ICoreWebView2BrowserProcessExitedEventArgs, get_BrowserProcessExitKind, 3),
      PUBLISHED_SLOT(ICoreWebView2BrowserProcessExitedEventArgs, get_BrowserProcessId, 4),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificate, get_Subject, 3),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificate, get_Issuer, 4),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificate, get_ValidFrom, 5),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificate, get_ValidTo, 6),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificate, get_DerEncodedSerialNumber, 7),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificate, get_DisplayName, 8),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificate, ToPemEncoding, 9),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificate, get_PemEncodedIssuerCertificateChain, 10),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificate, get_Kind, 11),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateCollection, get_Count, 3),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateCollection, GetValueAtIndex, 4),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, get_Host, 3),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, get_Port, 4),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, get_IsProxy, 5),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, get_AllowedCertificateAuthorities, 6),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, get_MutuallyTrustedCertificates, 7),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, get_SelectedCertificate, 8),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, put_SelectedCertificate, 9),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, get_Cancel, 10),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, put_Cancel, 11),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, get_Handled, 12),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, put_Handled, 13),
      PUBLISHED_SLOT(ICoreWebView2ClientCertificateRequestedEventArgs, GetDeferral, 14),
      PUBLISHED_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Uri, 3),
      PUBLISHED_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Kind, 4),
      PUBLISHED_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Message, 5),
      PUBLISHED_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, Accept, 6),
      PUBLISHED_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_DefaultText, 7),
      PUBLISHED_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_ResultText, 8),
      PUBLISHED_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, put_ResultText, 9),
      PUBLISHED_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, GetDeferral, 10),
      PUBLISHED_SLOT(ICoreWebView2StringCollection, get_Count, 3),
      PUBLISHED_SLOT(ICoreWebView2StringCollection, GetValueAtIndex, 4),
      PUBLISHED_SLOT(ICoreWebView2WebResourceResponseReceivedEventArgs, get_Request, 3),
      PUBLISHED_SLOT(ICoreWebView2WebResourceResponseReceivedEventArgs, get_Response, 4),
      PUBLISHED_SLOT(ICoreWebView2WebResourceResponseView, get_Headers, 3),
      PUBLISHED_SLOT(ICoreWebView2BytesReceivedChangedEventHandler, Invoke, 3),
      PUBLISHED_SLOT(ICoreWebView2EstimatedEndTimeChangedEventHandler, Invoke, 3),
      PUBLISHED_SLOT(ICoreWebView2TrySuspendCompletedHandler, Invoke, 3),
      PUBLISHED_SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader, 3),
      PUBLISHED_SLOT(ICoreWebView2HttpResponseHeaders, Contains, 4),
      PUBLISHED_SLOT(ICoreWebView2HttpResponseHeaders, GetHeader, 5),
      PUBLISHED_SLOT(ICoreWebView2HttpResponseHeaders, GetHeaders, 6),
      PUBLISHED_SLOT(ICoreWebView2HttpResponseHeaders, GetIterator, 7),
  };
  for (const publishedInterface& i : interfaces) {
    EXPECT_EQ(i.ourIID(), i.iid) << i.name;
    int published = 0;
    for (const publishedSlot& s : slots) published += std::string(s.iface) == i.name;
    EXPECT_EQ(i.ourMethods(), published) << i.name << ": methods declared against methods published";
  }
  for (const publishedSlot& s : slots) EXPECT_EQ(s.reached(), s.slot) << s.iface << "::" << s.method;
}
#undef PUBLISHED_SLOT
#undef COUNT_METHOD
#undef PUBLISHED_INTERFACE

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
