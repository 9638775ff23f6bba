// Completion handlers as the runtime treats them: asked for their own
// interface, held, and called later on the thread that started the work.
#pragma once

#include <string>

#include "testing/webview2/interfaces.h"
#include "testing/webview2/runtime.h"

namespace standin {

// The handler's own interface with one reference held by the stand-in;
// null (and the error in `hr`) for a null or refusing handler.
template <class Handler>
Handler* holdHandler(IUnknown* given, const GUID& iid, const char* call, HRESULT* hr) {
  if (!given) {
    *hr = E_POINTER;
    return nullptr;
  }
  void* asked = nullptr;
  if (FAILED(given->QueryInterface(iid, &asked)) || !asked) {
    fault(std::string("handler refuses its own interface: ") + call);
    *hr = E_NOINTERFACE;
    return nullptr;
  }
  handlerHeld();
  *hr = S_OK;
  return static_cast<Handler*>(asked);
}

// Gives back the stand-in's reference to a held handler.
template <class Handler>
void letGo(Handler* handler) {
  handler->Release();
  handlerReleased();
}

// Calls the held handler with (code, result) once the calling thread
// dispatches messages, then lets go of both. `result` carries one reference
// of the stand-in, or is null.
template <class Handler, class Result>
void completeLater(Handler* handler, HRESULT code, Result* result, std::string what) {
  postToThisThread([handler, code, result, what] {
    journal(what + " completed: 0x" + [code] {
      char hex[9];
      wsprintfA(hex, "%08lX", static_cast<unsigned long>(code));
      return std::string(hex);
    }());
    handler->Invoke(code, result);
    if (result) result->Release();
    letGo(handler);
  });
}

// Holds a handler whose Invoke takes the code alone and calls it with
// `code` once the thread dispatches again; the error when it cannot be held.
template <class Handler>
HRESULT codeLater(Handler* given, const GUID& iid, const char* call, HRESULT code) {
  HRESULT hr;
  Handler* handler = holdHandler<Handler>(given, iid, call, &hr);
  if (!handler) return hr;
  postToThisThread([handler, code] {
    handler->Invoke(code);
    letGo(handler);
  });
  return S_OK;
}

}  // namespace standin
