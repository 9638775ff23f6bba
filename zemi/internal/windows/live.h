#pragma once
// The COM objects the program implements, kept in tables of the live ones
// by address: a method called on an address that is not in its table
// answers without touching memory (a caller that released too often, or
// kept a pointer after the last release).
//
// Thread rule: UI thread only, like the objects.

#include "base/log/log.h"
#include "zemi/internal/windows/com.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zemi::windows {

// The objects of one kind that are alive, by address.
template <typename T>
class liveTable {
 public:
  explicit liveTable(const char* kind) : kind_(kind) {}

  T* add(std::unique_ptr<T> object) {
    T* p = object.get();
    objects_.emplace(p, std::move(object));
    return p;
  }
  bool has(const T* p) const {
    if (objects_.count(p)) return true;
    if (!reported_.exchange(true)) base::log::Printf("zemi: a call on a released {}", kind_);
    return false;
  }
  // Unlists the object; it is destroyed when the result goes.
  std::unique_ptr<T> take(const T* p) {
    auto it = objects_.find(p);
    if (it == objects_.end()) return nullptr;
    std::unique_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }
  std::size_t size() const { return objects_.size(); }
  std::vector<T*> all() const {
    std::vector<T*> out;
    for (const auto& [p, object] : objects_) out.push_back(object.get());
    return out;
  }

 private:
  const char* kind_;
  std::unordered_map<const T*, std::unique_ptr<T>> objects_;
  mutable std::atomic<bool> reported_{false};
};

template <typename T>
HRESULT queryLive(liveTable<T>& table, T* self, const GUID& own, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!table.has(self)) return E_UNEXPECTED;
  if (!sameGUID(iid, iidIUnknown) && !sameGUID(iid, own)) return E_NOINTERFACE;
  ++self->refs;
  *out = self;
  return S_OK;
}

template <typename T>
ULONG addRefLive(liveTable<T>& table, T* self) {
  if (!table.has(self)) return 0;
  return static_cast<ULONG>(++self->refs);
}

// At 0 the object leaves its table and `last` has it before it goes.
template <typename T, typename Last>
ULONG releaseLive(liveTable<T>& table, T* self, Last&& last) {
  if (!table.has(self)) return 0;
  if (--self->refs > 0) return static_cast<ULONG>(self->refs);
  last(table.take(self));
  return 0;
}
template <typename T>
ULONG releaseLive(liveTable<T>& table, T* self) {
  return releaseLive(table, self, [](std::unique_ptr<T>) {});
}

}  // namespace zemi::windows
