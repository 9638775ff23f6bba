/*
 * Glues the backend to COM: error text for result codes, object creation, null-tolerant reference
 * counting, callback objects, stream copies and DPI lookup. A callback object starts in newHandler
 * with one reference and is entered in a registry. From then on its table functions route each
 * count change through handlerRef, which locks, adjusts the count and drops the entry at zero.
 * Invoke brackets the user's function with its own reference and runs it with the lock free, so
 * that function may itself add or release references.
 */
#include "zemi/internal/windows/com.h"

#include "base/log/log.h"
#include "zemi/internal/windows/guard.h"
#include "zemi/internal/windows/pure/system.h"
#include "zemi/internal/windows/syscalls.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace zemi::windows {

base::Error hresultError(std::string_view operation, HRESULT hr) {
  // HRESULT is signed, so a failure is negative; the cast passes on its 32 bits, and 0x800401D0 is
  // printed as those digits.
  return base::Error(pure::hresultText(operation, static_cast<std::uint32_t>(hr)));
}

base::Result<void*> coCreate(const GUID& clsid, const GUID& iid) {
  void* made = nullptr;
  HRESULT hr = sys::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &made);
  // A success code with a null pointer also counts as a failure, reported as E_NOINTERFACE, so an
  // ok result holds a usable pointer.
  if (failed(hr) || !made) return hresultError("CoCreateInstance", failed(hr) ? hr : E_NOINTERFACE);
  return made;
}

void addRef(IUnknown* p) {
  if (p) p->AddRef();
}

void release(IUnknown* p) {
  if (p) p->Release();
}

void* queryInterface(IUnknown* p, const GUID& iid) {
  if (!p) return nullptr;
  void* out = nullptr;
  if (failed(p->QueryInterface(iid, &out))) return nullptr;
  return out;
}

// ---- handler ------------------------------------------------------------------

struct handler {
  // Must stay the first field: a COM caller finds the function table through the first word of the
  // object, and as<T>() hands out this struct's address unchanged.
  const void* const* vtbl;
  long refs;
  GUID iid;
  handlerFunc fn;
};

namespace {

// The registry keeps every handler with a count above 0; the lock also
// guards every count. It is never held while a handler's function runs.
std::mutex handlerMu;
std::unordered_map<handler*, std::unique_ptr<handler>>& handlers() {
  static auto* table = new std::unordered_map<handler*, std::unique_ptr<handler>>;  // outlives every caller
  return *table;
}

HRESULT STDMETHODCALLTYPE handlerQueryInterface(handler* self, const GUID* iid, void** out) {
  if (!out) return E_POINTER;
  // A null iid skips both comparisons and ends in E_NOINTERFACE with *out cleared.
  if (iid && (sameGUID(*iid, iidIUnknown) || sameGUID(*iid, self->iid))) {
    if (handlerRef(self, +1) > 0) {
      *out = self;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE handlerAddRef(handler* self) { return static_cast<ULONG>(handlerRef(self, +1)); }
ULONG STDMETHODCALLTYPE handlerRelease(handler* self) { return static_cast<ULONG>(handlerRef(self, -1)); }

HRESULT STDMETHODCALLTYPE handlerInvoke(handler* self, std::uintptr_t a, std::uintptr_t b) {
  // The reference taken here keeps the function alive should it release
  // the last other one.
  if (handlerRef(self, +1) == 0) return S_OK;
  guardSystemFrame("a COM callback", [&] {
    if (self->fn) self->fn(a, b);
  });
  // May destroy the handler, so self must not be touched after this.
  handlerRef(self, -1);
  return S_OK;
}

// The slot order is the binary contract: the three IUnknown methods first, then Invoke as the
// fourth.
const void* const handlerTable[4] = {
    reinterpret_cast<const void*>(&handlerQueryInterface),
    reinterpret_cast<const void*>(&handlerAddRef),
    reinterpret_cast<const void*>(&handlerRelease),
    reinterpret_cast<const void*>(&handlerInvoke),
};

}  // namespace

handler* newHandler(const GUID& iid, handlerFunc fn) {
  auto h = std::make_unique<handler>(handler{handlerTable, 1, iid, std::move(fn)});
  handler* p = h.get();
  std::lock_guard lock(handlerMu);
  handlers().emplace(p, std::move(h));
  return p;
}

long handlerRef(handler* h, long delta) {
  std::unique_ptr<handler> dead;  // destroyed after unlocking: its function may hold COM objects
  long refs = 0;
  {
    std::lock_guard lock(handlerMu);
    // The search uses only the address; h is read after it is found, so a pointer to a destroyed
    // handler answers 0 without being dereferenced.
    auto it = handlers().find(h);
    if (it == handlers().end()) return 0;
    refs = (h->refs += delta);
    if (refs <= 0) {
      dead = std::move(it->second);
      handlers().erase(it);
      refs = 0;
    }
  }
  return refs;
}

size_t liveHandlers() {
  std::lock_guard lock(handlerMu);
  return handlers().size();
}

// ---- streams ------------------------------------------------------------------

std::string readStream(ISequentialStream* stream) {
  std::string out;
  if (!stream) return out;
  constexpr ULONG kBuffer = 65536;
  std::string buf(kBuffer, '\0');
  for (;;) {
    ULONG n = 0;
    HRESULT hr = stream->Read(buf.data(), kBuffer, &n);
    if (n > kBuffer) break;  // a stream that claims more than it was given room for
    out.append(buf.data(), n);
    // Tested after the append, so bytes that arrive together with S_FALSE or a failure code are
    // kept.
    if (failed(hr) || n == 0 || hr == S_FALSE) break;
  }
  return out;
}

IStream* memStream(std::string_view data) {
  const BYTE* bytes = data.empty() ? nullptr : reinterpret_cast<const BYTE*>(data.data());
  return sys::SHCreateMemStream(bytes, static_cast<UINT>(data.size()));
}

// ---- DPI and common controls --------------------------------------------------

int dpiOf(HWND hwnd) {
  if (hwnd && sys::GetDpiForWindow.exists()) {
    // An answer of 0 means the window's DPI is unknown and falls through to the system's value.
    if (UINT dpi = sys::GetDpiForWindow(hwnd)) return static_cast<int>(dpi);
  }
  if (sys::GetDpiForSystem.exists()) {
    if (UINT dpi = sys::GetDpiForSystem()) return static_cast<int>(dpi);
  }
  return 96;
}

void* commonControl(const char* name) { return lookupProcedure(dll::comctl32, name); }

}  // namespace zemi::windows
