#pragma once
// No C++ exception may cross a frame of the system (a window procedure, a
// COM callback): one that reaches it is a fault of the program, which is
// logged and stops the program.
//
// Thread rule: any thread.

#include <exception>
#include <string_view>

namespace zemi::windows {

[[noreturn]] void abortOnException(std::string_view where, std::exception_ptr e);

template <typename Fn>
auto guardSystemFrame(std::string_view where, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    abortOnException(where, std::current_exception());
  }
}

}  // namespace zemi::windows
