#pragma once
// Tests: stand-ins for system COM objects, written from the slot numbers
// the platform documents rather than from the declarations under test, so
// that a call through a wrong slot records as the wrong method. Each
// object counts its references, which must all come back.

#include "zemi/internal/windows/sys.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace zemi::windows::fakecom {

// What the stand-ins were asked, in order; a slot with no method of the
// test's records itself as "slot N".
inline std::vector<std::string>& calls() {
  static std::vector<std::string> recorded;
  return recorded;
}

struct object {
  const void* const* vtbl = nullptr;
  long refs = 1;  // the test's own
};

template <typename Fn>
Fn slotOf(void* o, int slot) {
  return reinterpret_cast<Fn>((*reinterpret_cast<void* const* const*>(o))[slot]);
}

inline HRESULT WINAPI queryNothing(object*, const GUID*, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}
inline ULONG WINAPI addRef(object* self) { return static_cast<ULONG>(++self->refs); }
inline ULONG WINAPI release(object* self) { return static_cast<ULONG>(--self->refs); }
template <int N>
HRESULT WINAPI unexpected(object*) {
  calls().push_back("slot " + std::to_string(N));
  return E_NOTIMPL;
}

template <size_t N, size_t... I>
std::array<const void*, N> tableOf(std::index_sequence<I...>) {
  std::array<const void*, N> t = {reinterpret_cast<const void*>(&unexpected<static_cast<int>(I)>)...};
  t[0] = reinterpret_cast<const void*>(&queryNothing);
  t[1] = reinterpret_cast<const void*>(&addRef);
  t[2] = reinterpret_cast<const void*>(&release);
  return t;
}
// A table of N slots with the given (slot, method) pairs in place.
template <size_t N, typename... Slots>
std::array<const void*, N> table(Slots... slots) {
  std::array<const void*, N> t = tableOf<N>(std::make_index_sequence<N>());
  if constexpr (sizeof...(Slots) > 0) {
    for (auto [slot, fn] : {slots...}) t[slot] = fn;
  }
  return t;
}
template <typename Fn>
std::pair<int, const void*> at(int slot, Fn fn) {
  return {slot, reinterpret_cast<const void*>(fn)};
}

}  // namespace zemi::windows::fakecom
