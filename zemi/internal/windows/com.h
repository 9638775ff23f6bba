#pragma once
// COM for the backend: interface ids parsed from their text at compile
// time, result codes and the backend's error text for them, reference
// counting, the generic callback object `handler` that serves as the
// completion or event handler of every asynchronous COM call, stream
// reading, in-memory streams, the DPI of a window and the common-controls
// library.
//
// Interfaces are called through their declarations (the system headers',
// or our own in slot order where those lack them).
//
// Thread rule: any thread; COM objects follow their apartment's rules
// (the backend's live on the UI thread).

#include "base/error.h"
#include "base/result.h"

#include "zemi/internal/windows/sys.h"
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zemi::windows {

namespace detail {
constexpr std::uint32_t hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  return 0;
}
constexpr std::uint32_t hexField(std::string_view text, size_t at, size_t digits) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < digits; ++i) v = (v << 4) + hexDigit(text[at + i]);
  return v;
}
}  // namespace detail

// "00000000-0000-0000-C000-000000000046" as a GUID; for constant,
// well-formed texts (8-4-4-4-12 hexadecimal digits, either case).
constexpr GUID guid(std::string_view text) {
  GUID g{};
  g.Data1 = detail::hexField(text, 0, 8);
  g.Data2 = static_cast<std::uint16_t>(detail::hexField(text, 9, 4));
  g.Data3 = static_cast<std::uint16_t>(detail::hexField(text, 14, 4));
  g.Data4[0] = static_cast<std::uint8_t>(detail::hexField(text, 19, 2));
  g.Data4[1] = static_cast<std::uint8_t>(detail::hexField(text, 21, 2));
  for (size_t i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(detail::hexField(text, 24 + 2 * i, 2));
  return g;
}

constexpr bool sameGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

inline constexpr GUID iidIUnknown = guid("00000000-0000-0000-C000-000000000046");

constexpr bool failed(HRESULT hr) { return hr < 0; }

// "zemi: <operation> failed (HRESULT 0x800401d0)".
base::Error hresultError(std::string_view operation, HRESULT hr);

// An in-process object of the class, as the interface, with the caller's
// reference; the system's answer as the error of "CoCreateInstance".
base::Result<void*> coCreate(const GUID& clsid, const GUID& iid);

// AddRef or Release when p is not null.
void addRef(IUnknown* p);
void release(IUnknown* p);
template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The interface `iid` of p, with a reference of the caller's; null when p
// is null or does not have it.
void* queryInterface(IUnknown* p, const GUID& iid);
template <typename T>
T* queryInterface(IUnknown* p, const GUID& iid) {
  return static_cast<T*>(queryInterface(p, iid));
}

// The backend's COM callback object: QueryInterface, AddRef, Release and
// Invoke(this, a, b), where Invoke calls `fn` with its two arguments. It
// answers for IUnknown and its own interface id. A registry under one lock
// keeps it alive for as long as its count is above 0, whoever holds it.
struct handler;
using handlerFunc = std::function<void(std::uintptr_t, std::uintptr_t)>;
// A completion handler's first argument as its result code, which travels
// in the low half of the register.
inline HRESULT handlerResult(std::uintptr_t a) { return static_cast<HRESULT>(static_cast<std::uint32_t>(a)); }

// A handler with one reference, the caller's.
handler* newHandler(const GUID& iid, handlerFunc fn);
// Adds delta to the count under the lock; a handler that reaches 0 leaves
// the registry and is destroyed. Answers the new count, 0 for a handler
// that is not (or no longer) registered.
long handlerRef(handler* h, long delta);
// The handler as the interface pointer a COM method takes.
template <typename T>
T* as(handler* h) {
  return reinterpret_cast<T*>(h);
}
// How many handlers are alive (tests).
size_t liveHandlers();

// Makes a handler for fn, calls body with it (the COM call that keeps its
// own reference when it needs one) and releases the caller's reference,
// also when body throws; answers what body answers.
template <typename Body>
auto withHandler(const GUID& iid, handlerFunc fn, Body&& body) {
  handler* h = newHandler(iid, std::move(fn));
  struct releaser {
    handler* h;
    ~releaser() { handlerRef(h, -1); }
  } guard{h};
  return body(h);
}

// The rest of the stream, in reads of up to 64 KiB; stops at a failure, an
// empty read, S_FALSE or a count beyond the buffer, and keeps what came
// before.
std::string readStream(ISequentialStream* stream);
// A stream over a copy of data, with the caller's reference; null when the
// system cannot make one.
IStream* memStream(std::string_view data);

// The DPI of the window, else the system's, else 96.
int dpiOf(HWND hwnd);

// A procedure of the common-controls library (version 6 once the
// activation context is active); null when missing.
void* commonControl(const char* name);

}  // namespace zemi::windows
