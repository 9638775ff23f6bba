#pragma once
// Registering a window's handlers on the runtime's event sources: each
// handler passes (sender, arguments) to a method of the window while the
// window is open. Registrations last as long as the web view, so their
// tokens are never read.
//
// Thread rule: UI thread only.

#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/window.h"

#include <memory>
#include <utility>

namespace zemi::windows {

template <typename Source, typename Handler>
void listenEvent(Source* source, HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                 const GUID& iid, handlerFunc fn, EventRegistrationToken& token) {
  withHandler(iid, std::move(fn), [&](handler* h) { return (source->*add)(as<Handler>(h), &token); });
}

template <typename Sender, typename Args>
handlerFunc toWindow(const std::weak_ptr<window>& self, void (window::*method)(Sender*, Args*)) {
  return [self, method](std::uintptr_t sender, std::uintptr_t args) {
    if (auto w = self.lock(); w && !w->closed) {
      ((*w).*method)(reinterpret_cast<Sender*>(sender), reinterpret_cast<Args*>(args));
    }
  };
}
template <typename Sender>
handlerFunc toWindow(const std::weak_ptr<window>& self, void (window::*method)(Sender*)) {
  return [self, method](std::uintptr_t sender, std::uintptr_t) {
    if (auto w = self.lock(); w && !w->closed) ((*w).*method)(reinterpret_cast<Sender*>(sender));
  };
}

}  // namespace zemi::windows
