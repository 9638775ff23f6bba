// What every COM object of a view shares: reference counting, the
// interfaces it answers, and the checks at the start of every call.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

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
#define STANDIN_UNKNOWN(Top)                                                  \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { \
    return queryLevels(*this, static_cast<Top*>(this), kLevels, iid, out);    \
  }                                                                           \
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }              \
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

// add_ and remove_ of an event `Name` of a view's object of kind `Kind`:
// the handler is asked for its own interface and held until removed or
// until the view closes.
#define STANDIN_EVENT(Kind, Name, Handler)                                                         \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    if (HRESULT hr = enter(Kind ".add_" #Name); FAILED(hr)) return hr;                             \
    return addHandler(view_, #Name, IID_##Handler, handler, token);                                \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    if (HRESULT hr = enter(Kind ".remove_" #Name, true); FAILED(hr)) return hr;                    \
    return removeHandler(view_, #Name, token);                                                     \
  }

class ViewObject : public Object {
 public:
  ViewObject(const char* kind, View& view) : Object(kind), view_(view) {}

 protected:
  // Calls the handlers of an event without arguments once the thread
  // dispatches again; the object stays until then.
  void notifyLater(const char* event, IUnknown* sender) {
    View* view = &view_;
    addRef();
    postToThisThread([this, view, event, sender] {
      callHandlers(*view, event, sender, nullptr);
      release();
    });
  }

  // Journals the call ("Kind.Method", then its arguments after a space);
  // S_OK when it may go on, else what it returns: off the creating thread,
  // set to fail by the test, or on a closed view or one whose browser
  // process is gone.
  HRESULT enter(const std::string& call, bool evenClosed = false) {
    return answerNow(call, evenClosed).value_or(S_OK);
  }
  // The same for the calls a test may also set to succeed having done
  // nothing: none when the call may go on.
  std::optional<HRESULT> answerNow(const std::string& call, bool evenClosed = false) {
    journal(call);
    if (!onOwnerThread(call.c_str())) return RPC_E_WRONG_THREAD;
    if (std::optional<HRESULT> hr = failingCall(call.substr(0, call.find(' ')))) return hr;
    if ((view_.closed || view_.gone) && !evenClosed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return std::nullopt;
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

// A read-only list the runtime hands out (files, cookies, processes): it
// owns one reference to each item and answers `Out` for them.
template <class Interface, class Item, class Out>
class Collection final : public Interface, public Object {
 public:
  Collection(const char* kind, const Level& level, std::vector<Item*> items)
      : Object(kind), level_(level), items_(std::move(items)) {}
  ~Collection() override {
    for (Item* item : items_) item->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    const Level levels[] = {level_};
    return queryLevels(*this, static_cast<Interface*>(this), levels, iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  // The items go with the last reference, not at the next reset.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = release();
    if (left == 0) {
      for (Item* item : std::exchange(items_, {})) item->Release();
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
    return putValue(static_cast<UINT32>(items_.size()), out);
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, Out** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index >= items_.size()) return E_INVALIDARG;
    items_[index]->AddRef();
    *out = items_[index];
    return S_OK;
  }

 private:
  Level level_;
  std::vector<Item*> items_;
};

}  // namespace standin
