/*
 * Counts a callback state's open handles, which decides who frees it, and picks where the text of
 * an error code comes from.
 */
#include "base/winhttp/winhttp.h"

#include "base/syserror/syserror.h"

namespace base::winhttp {

void CountOpen(CallbackState& state) {
  std::lock_guard lock(state.mu);
  ++state.open_handles;
}

// Decrements even when the state is not orphaned, since Orphan reads the count later.
bool CountClosing(CallbackState& state) { return --state.open_handles == 0 && state.orphaned; }

std::string ErrorText(DWORD code) {
  const bool own = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_BASE + 200;
  return syserror::Text(code, own ? GetModuleHandleW(L"winhttp.dll") : nullptr);
}

}  // namespace base::winhttp
