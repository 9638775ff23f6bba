/*
 * Keeps a test client's books on COM references and reports providers that break the rules of
 * reference counting or QueryInterface. noteTaken and giveBack record each reference under the
 * object's identity in objects_ and in the total held_. The array and string helpers turn what a
 * provider returned into C++ values and free the original. The recorder keeps events in order of
 * arrival, with copies of their values, for a test to pick out by kind.
 */
#include "testing/uia/client.h"

#include <oleauto.h>
#include <windows.h>

#include <string>

namespace uiaclient {

namespace {

std::string utf8(const wchar_t* s, int length) {
  if (length <= 0) return {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, s, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace

// The identity without a fault of its own: the client holds p, so asking
// is safe, and an object that refuses IUnknown counts as itself.
IUnknown* client::identityOf(IUnknown* p) {
  void* u = nullptr;
  if (FAILED(p->QueryInterface(iidUnknown, &u)) || !u) return p;
  // Released at once because the pointer serves only as a map key: references taken through
  // different interfaces of one object then share an entry.
  static_cast<IUnknown*>(u)->Release();
  return static_cast<IUnknown*>(u);
}

void client::noteTaken(IUnknown* p) {
  ++held_;
  ++objects_[identityOf(p)].held;
}

void client::giveBack(IUnknown* p) {
  // Looked up before Release, since the last Release may destroy p and it could no longer be asked
  // for its identity.
  object& o = objects_[identityOf(p)];
  // A count is a 32-bit signed value behind the ULONG of the interface.
  auto left = static_cast<std::int32_t>(p->Release());
  --held_;
  --o.held;
  o.lastCount = left;
  // With 3 held and one given back, o.held is 2: an answer of 1 is a fault, while 2 or more passes
  // because others may hold references too.
  if (left < 0) {
    fault("Release answered a count below 0: " + std::to_string(left));
  } else if (left < o.held) {
    fault("Release answered " + std::to_string(left) + " while the client still holds " + std::to_string(o.held) +
          " references");
  }
}

int client::holding(IUnknown* identity) const {
  auto it = objects_.find(identity);
  return it == objects_.end() ? 0 : it->second.held;
}

// An identity without an entry gives -1, which a faulty Release can also leave behind.
std::int32_t client::lastCount(IUnknown* identity) const {
  auto it = objects_.find(identity);
  return it == objects_.end() ? -1 : it->second.lastCount;
}

std::pair<HRESULT, void*> client::rawQuery(IUnknown* p, const GUID& iid) {
  // The marker shows whether the provider wrote the output at all; it is swapped for null below so
  // that nobody uses it as an interface.
  void* out = marker;
  HRESULT hr = p->QueryInterface(iid, &out);
  if (out == marker) {
    fault("QueryInterface left its output unset");
    out = nullptr;
  }
  if (FAILED(hr) && out) fault("QueryInterface failed and still answered a pointer");
  return {hr, out};
}

HRESULT client::queryIID(IUnknown* p, const GUID& iid, held<IUnknown>& out) {
  auto [hr, raw] = rawQuery(p, iid);
  out = take(static_cast<IUnknown*>(raw));
  return hr;
}

IUnknown* client::identity(IUnknown* p) {
  held<IUnknown> unknown;
  if (FAILED(queryIID(p, iidUnknown, unknown))) fault("an object refused IUnknown");
  return unknown.get();  // given back here; the pointer stays a valid name
}

namespace {

// Every element of a one-dimensional array from 0 of type `want`, each
// read into a T (an interface pointer read so counts a reference of its
// own); then the array is destroyed. Anything else is a fault.
template <class T>
std::vector<T> elementsOf(client& c, SAFEARRAY* a, VARTYPE want) {
  std::vector<T> out;
  if (!a) return out;
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(a, &vt);
  LONG low = 0, high = -1;
  // The type must match before any read: SafeArrayGetElement writes an element of the array's own
  // size, and a double would overrun an int. An empty array has upper bound -1, so the loop adds
  // nothing and no fault is raised.
  if (vt != want || SafeArrayGetDim(a) != 1 || FAILED(SafeArrayGetLBound(a, 1, &low)) ||
      FAILED(SafeArrayGetUBound(a, 1, &high)) || low != 0) {
    c.fault("an array is not one-dimensional from 0 of type " + std::to_string(want) + " (type " +
            std::to_string(vt) + ")");
  } else {
    for (LONG i = low; i <= high; ++i) {
      T v{};
      if (FAILED(SafeArrayGetElement(a, &i, &v))) c.fault("an array element could not be read");
      out.push_back(v);
    }
  }
  SafeArrayDestroy(a);
  return out;
}

}  // namespace

// A null array and an empty one both give an empty vector; present tells them apart. The array's
// own references go with it, but those behind the returned pointers remain to be given back.
std::vector<IUnknown*> client::unknowns(SAFEARRAY* a, bool& present) {
  present = a != nullptr;
  return elementsOf<IUnknown*>(*this, a, VT_UNKNOWN);
}

std::vector<int> client::ints(SAFEARRAY* a) { return elementsOf<int>(*this, a, VT_I4); }
std::vector<double> client::doubles(SAFEARRAY* a) { return elementsOf<double>(*this, a, VT_R8); }

// Takes over the string and frees it, unlike variant::text, which leaves it with the variant.
std::string client::text(BSTR s) {
  if (!s) return {};
  std::string out = utf8(s, static_cast<int>(SysStringLen(s)));
  SysFreeString(s);
  return out;
}

variant::variant() { VariantInit(&v_); }
variant::variant(const VARIANT& v) {
  // VariantCopy clears its target first, so the target must already be a valid VARIANT.
  VariantInit(&v_);
  VariantCopy(&v_, const_cast<VARIANT*>(&v));
}
variant& variant::operator=(const variant& o) {
  if (this != &o) VariantCopy(&v_, const_cast<VARIANT*>(&o.v_));
  return *this;
}
variant::~variant() { VariantClear(&v_); }
// Clears the old value first, because a callee filling an output overwrites it without freeing it.
VARIANT* variant::put() {
  VariantClear(&v_);
  return &v_;
}
std::string variant::text() const {
  if (v_.vt != VT_BSTR || !v_.bstrVal) return {};
  return utf8(v_.bstrVal, static_cast<int>(SysStringLen(v_.bstrVal)));
}

void recorder::automationEvent(void* provider, int eventId) {
  event e;
  e.kind = event::automation;
  e.provider = provider;
  e.id = eventId;
  events.push_back(std::move(e));
}

void recorder::propertyChanged(void* provider, int propertyId, const VARIANT& before, const VARIANT& after) {
  event e;
  e.kind = event::property;
  e.provider = provider;
  e.id = propertyId;
  // Copied because the caller may clear its own values after the call.
  e.before = variant(before);
  e.after = variant(after);
  events.push_back(std::move(e));
}

void recorder::structureChanged(void* provider, int changeType, const int* runtimeId, int length) {
  event e;
  e.kind = event::structure;
  e.provider = provider;
  e.id = changeType;
  if (runtimeId && length > 0) e.runtimeId.assign(runtimeId, runtimeId + length);
  events.push_back(std::move(e));
}

// The pointers lead into events, so use them before another event is recorded, which may move the
// elements.
std::vector<const event*> recorder::of(event::kindOf kind) const {
  std::vector<const event*> out;
  for (const event& e : events) {
    if (e.kind == kind) out.push_back(&e);
  }
  return out;
}

}  // namespace uiaclient
