// What every COM object of a view shares: reference counting, the
// interfaces it answers, and the checks at the start of every call.
#pragma once

#include <string>

#include "testing/webview2/runtime.h"
#include "testing/webview2/view.h"

namespace standin {

template <std::size_t N>
HRESULT queryLevels(Object& self, IUnknown* top, const Level (&levels)[N], REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && !answersLevel(levels, N, iid)) return E_NOINTERFACE;
  self.addRef();
  *out = top;
  return S_OK;
}

// IUnknown of a class whose interfaces are `kLevels`, newest first-derived `Top`.
#define STANDIN_UNKNOWN(Top)                                                       \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {      \
    return queryLevels(*this, static_cast<Top*>(this), kLevels, iid, out);         \
  }                                                                                \
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }                   \
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

class ViewObject : public Object {
 public:
  ViewObject(const char* kind, View& view) : Object(kind), view_(view) {}

 protected:
  // Journals the call ("Kind.Method", then its arguments after a space);
  // S_OK when it may go on, else what it returns: off the creating thread,
  // set to fail by the test, or on a closed view.
  HRESULT enter(const std::string& call, bool evenClosed = false) {
    journal(call);
    if (!onOwnerThread(call.c_str())) return RPC_E_WRONG_THREAD;
    if (HRESULT hr = failingCall(call.substr(0, call.find(' '))); FAILED(hr)) return hr;
    if (view_.closed && !evenClosed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return S_OK;
  }

  View& view_;
};

// A string out-parameter filled from UTF-8 text.
inline HRESULT putString(const std::string& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  std::wstring value = wide(text);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  value.copy(*out, value.size());
  (*out)[value.size()] = L'\0';
  return S_OK;
}

template <class T>
HRESULT putValue(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace standin
