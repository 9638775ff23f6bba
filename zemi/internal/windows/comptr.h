#pragma once
// One reference to a COM object, released when the holder goes; and the
// text or flag a COM getter gives its caller. The web view's events hand
// out many short-lived objects, each of which must be released exactly
// once on every path.
//
// Thread rule: as the object's apartment allows (the web view's: the UI
// thread).

#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <string>
#include <utility>

namespace zemi::windows {

template <typename T>
class comPtr {
 public:
  comPtr() = default;
  explicit comPtr(T* p) : p_(p) {}  // takes over the caller's reference
  comPtr(const comPtr&) = delete;
  comPtr& operator=(const comPtr&) = delete;
  comPtr(comPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  comPtr& operator=(comPtr&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~comPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For a getter's out-parameter; drops what was held.
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// The interface iid of p, with a reference of its own; empty when p is
// null or lacks it.
template <typename T>
comPtr<T> queryAs(IUnknown* p, const GUID& iid) {
  return comPtr<T>(queryInterface<T>(p, iid));
}

// Runs fn with the interface iid of p when p has it; an interface the
// runtime lacks is skipped.
template <typename T, typename Fn>
void withInterface(IUnknown* p, const GUID& iid, Fn&& fn) {
  if (comPtr<T> q = queryAs<T>(p, iid)) fn(q.get());
}

// The text a getter such as get_Uri allocates; "" when it fails.
template <typename Get>
std::string comText(Get&& get) {
  LPWSTR p = nullptr;
  HRESULT hr = get(&p);
  if (failed(hr)) {
    if (p) sys::CoTaskMemFree(p);
    return "";
  }
  return takeWstr(p);
}

// The flag a getter such as get_IsSuccess gives; false when it fails.
template <typename Get>
bool comFlag(Get&& get) {
  BOOL value = FALSE;
  return !failed(get(&value)) && value;
}

}  // namespace zemi::windows
