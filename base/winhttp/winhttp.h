#pragma once
// What the WinHTTP clients share. In asynchronous mode WinHTTP reports on
// its own threads through one status callback, and may still call back
// after the client has closed its handles, until it has announced the
// closing of each one. The state the callback uses therefore outlives the
// client: the client orphans it, and the last announcement frees it.

#ifdef _WIN32

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace base::winhttp {

// The part of a client's callback state that keeps it alive. A client's
// state derives from it; everything in it is guarded by `mu`.
struct CallbackState {
  std::mutex mu;
  std::condition_variable cv;
  int open_handles = 0;   // handles whose closing WinHTTP has not announced
  bool orphaned = false;  // the client is gone
};

// The context value that hands `state` to the callbacks, which cast it
// back to the same type.
template <typename State>
DWORD_PTR Context(State* state) {
  return reinterpret_cast<DWORD_PTR>(state);
}

// Counts a handle open that got `state` as its context when it was made.
void CountOpen(CallbackState& state);

// Counts `handle` open and gives it `state` as the context of its callbacks.
template <typename State>
void Track(HINTERNET handle, State* state) {
  DWORD_PTR context = Context(state);
  WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  CountOpen(*state);
}

// For WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, with `state.mu` held: counts
// the handle closed. True when the state must now be freed: the caller
// releases the lock and deletes it, and touches it no more.
bool CountClosing(CallbackState& state);

// The client's part once it has closed all its handles: frees `state` now
// when WinHTTP has announced every closing, else leaves that to the last
// announcement.
template <typename State>
void Orphan(State* state) {
  std::unique_lock lock(state->mu);
  state->orphaned = true;
  const bool free_now = state->open_handles <= 0;
  lock.unlock();
  if (free_now) delete state;
}

// The text of a WinHTTP or system error code: WinHTTP's own errors are
// described by its library, the rest by the system.
std::string ErrorText(DWORD code);

}  // namespace base::winhttp

#endif
