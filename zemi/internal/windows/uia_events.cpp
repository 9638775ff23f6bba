/*
 * Forwards the provider's events to the system's UI Automation calls, ignoring their results.
 */
#include "zemi/internal/windows/uia.h"

#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

// Returned by reference so that tests can replace and restore the sink; it is never freed, so it
// outlasts static destruction.
uiaEventSink& uiaEvents() {
  static auto* sink = new uiaEventSink{
      [] { return sys::UiaClientsAreListening() != 0; },
      [](void* simple, int eventId) { sys::UiaRaiseAutomationEvent(simple, eventId); },
      [](void* simple, int propertyId, const VARIANT& before, const VARIANT& after) {
        sys::UiaRaiseAutomationPropertyChangedEvent(simple, propertyId, before, after);
      },
      [](void* simple, int changeType, const int* runtimeId, int length) {
        sys::UiaRaiseStructureChangedEvent(simple, changeType, const_cast<int*>(runtimeId), length);
      },
  };
  return *sink;
}

}  // namespace zemi::windows
