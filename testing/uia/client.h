// A UI Automation client for tests of a provider: it holds the references
// a provider hands out, across as many snapshots as the test likes, gives
// each back exactly once, and keeps a ledger of what it holds, object by
// object. A provider whose count falls below 0, or below the references the
// client still holds (a pointer handed out without its reference), that
// leaves an out-parameter unset or hands out an array of the wrong kind
// shows up in `faults`; a test that ends with `holding` above 0 has leaked.
// Also the recorder of the provider's events.
//
// Thread rule: the provider's thread (a provider of ours: the UI thread).
#pragma once

#include "testing/uia/interfaces.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace uiaclient {

class client;

// One reference the client holds on an interface of a provider.
template <class I>
class held {
 public:
  held() = default;
  held(const held&) = delete;
  held& operator=(const held&) = delete;
  held(held&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), p_(std::exchange(o.p_, nullptr)) {}
  held& operator=(held&& o) noexcept {
    std::swap(owner_, o.owner_);
    std::swap(p_, o.p_);
    return *this;
  }
  ~held() { reset(); }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives the reference back.
  void reset();

 private:
  friend class client;
  held(client* owner, I* p) : owner_(owner), p_(p) {}
  client* owner_ = nullptr;
  I* p_ = nullptr;
};

// The elements (or text ranges) of a SAFEARRAY a provider handed out;
// `present` false for a null array.
template <class I>
struct heldArray {
  bool present = false;
  std::vector<held<I>> items;
  std::size_t size() const { return items.size(); }
};

// An out-parameter that takes over what the call stored. It starts as a
// marker no provider stores, so a method that fails to set its output
// first shows up as a fault rather than as a stray pointer.
template <class Out>
class outParam;
template <class Out>
struct outKind;

class client {
 public:
  client() = default;
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // Takes over one reference a provider handed out; null gives nothing.
  template <class I>
  held<I> take(I* p) {
    if (p) noteTaken(p);
    return held<I>(this, p);
  }
  // QueryInterface of p for I: the answer, and the reference it gave.
  template <class I>
  std::pair<HRESULT, held<I>> query(IUnknown* p) {
    auto [hr, out] = rawQuery(p, I::id);
    return {hr, take(static_cast<I*>(out))};
  }
  HRESULT queryIID(IUnknown* p, const GUID& iid, held<IUnknown>& out);
  // The provider object behind an interface pointer: its IUnknown pointer,
  // asked for and given back at once.
  IUnknown* identity(IUnknown* p);

  // For a method's out-parameter: `grid->GetItem(0, 1, c.out(cell))`.
  template <class I>
  outParam<held<I>> out(held<I>& h);
  template <class I>
  outParam<heldArray<I>> out(heldArray<I>& a);

  // Takes over a SAFEARRAY of interface pointers (VT_UNKNOWN, one
  // dimension, from 0), which the client destroys.
  template <class I>
  heldArray<I> takeArray(SAFEARRAY* a) {
    heldArray<I> result;
    for (IUnknown* u : unknowns(a, result.present)) result.items.push_back(take(static_cast<I*>(u)));
    return result;
  }
  // Takes over a SAFEARRAY of VT_I4 or VT_R8; null gives an empty list.
  std::vector<int> ints(SAFEARRAY* a);
  std::vector<double> doubles(SAFEARRAY* a);
  // Takes over a BSTR: its text as UTF-8.
  static std::string text(BSTR s);

  // References held now, in all and on one object (by its identity).
  int holding() const { return held_; }
  int holding(IUnknown* identity) const;
  // What the object's count was after the client's last Release of it; -1
  // before the first. 0 once the client let go of an object whose provider
  // had already dropped it.
  std::int32_t lastCount(IUnknown* identity) const;
  const std::vector<std::string>& faults() const { return faults_; }
  void fault(std::string what) { faults_.push_back(std::move(what)); }

  static inline void* const marker = reinterpret_cast<void*>(std::uintptr_t{0xBADC0DE0});

 private:
  template <class I>
  friend class held;
  // QueryInterface, with its output checked: the answer and what it stored.
  std::pair<HRESULT, void*> rawQuery(IUnknown* p, const GUID& iid);
  void noteTaken(IUnknown* p);
  void giveBack(IUnknown* p);
  IUnknown* identityOf(IUnknown* p);
  // Each element of the array with one reference of its own (or null).
  std::vector<IUnknown*> unknowns(SAFEARRAY* a, bool& present);

  struct object {
    int held = 0;
    std::int32_t lastCount = -1;
  };
  int held_ = 0;
  std::map<IUnknown*, object> objects_;
  std::vector<std::string> faults_;
};

template <class I>
void held<I>::reset() {
  if (p_) owner_->giveBack(std::exchange(p_, nullptr));
}

// What a method stores for each kind of out-parameter, and how the client
// takes it over.
template <class I>
struct outKind<held<I>> {
  using raw = I;
  static held<I> adopt(client& c, void* p) { return c.take(static_cast<I*>(p)); }
};
template <class I>
struct outKind<heldArray<I>> {
  using raw = SAFEARRAY;
  static heldArray<I> adopt(client& c, void* p) { return c.takeArray<I>(static_cast<SAFEARRAY*>(p)); }
};

template <class Out>
class outParam {
 public:
  outParam(client& c, Out& o) : c_(c), o_(o) { o_ = Out{}; }
  ~outParam() {
    if (raw_ == client::marker) {
      c_.fault("a method left its output unset");
      raw_ = nullptr;
    }
    o_ = outKind<Out>::adopt(c_, raw_);
  }
  using rawOut = typename outKind<Out>::raw**;
  operator rawOut() { return reinterpret_cast<rawOut>(&raw_); }

 private:
  client& c_;
  Out& o_;
  void* raw_ = client::marker;
};

template <class I>
outParam<held<I>> client::out(held<I>& h) {
  return outParam<held<I>>(*this, h);
}
template <class I>
outParam<heldArray<I>> client::out(heldArray<I>& a) {
  return outParam<heldArray<I>>(*this, a);
}

// A VARIANT that clears itself; copies are deep.
class variant {
 public:
  variant();
  explicit variant(const VARIANT& v);
  variant(const variant& o) : variant(o.v_) {}
  variant& operator=(const variant& o);
  ~variant();
  // For an out-parameter; clears what was held.
  VARIANT* put();
  const VARIANT& get() const { return v_; }
  VARTYPE type() const { return v_.vt; }
  // The text of a VT_BSTR, else empty.
  std::string text() const;

 private:
  VARIANT v_;
};

// ---- events --------------------------------------------------------------

// One event a provider raised.
struct event {
  enum kindOf { automation, property, structure } kind = automation;
  void* provider = nullptr;  // the IRawElementProviderSimple it was raised on
  int id = 0;                // the event id, the property id or the structure change type
  std::vector<int> runtimeId;  // structure events
  variant before, after;       // property events
};

// Stands for the system's side of the provider's events: it listens, or
// not, and records every event in the order raised. A test installs its
// calls as the provider's events sink.
class recorder {
 public:
  bool listening = true;
  std::vector<event> events;

  bool clientsListening() const { return listening; }
  void automationEvent(void* provider, int eventId);
  void propertyChanged(void* provider, int propertyId, const VARIANT& before, const VARIANT& after);
  void structureChanged(void* provider, int changeType, const int* runtimeId, int length);
  // The events of one kind, in order.
  std::vector<const event*> of(event::kindOf kind) const;
};

}  // namespace uiaclient
