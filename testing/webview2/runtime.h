// Shared state of the stand-in runtime: its settings, journal, faults and
// objects, and the one way its completions reach the caller later.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace standin {

// The version every query answers and every environment reports.
inline constexpr wchar_t kBrowserVersion[] = L"120.0.2210.91";

// What the next creation of a kind does: S_OK, or a failure now or later.
struct Outcome {
  HRESULT code = S_OK;
  bool later = true;
};

// A reference-counted object of the stand-in. Objects outlive their last
// reference until the next reset, so that a Release too many is recorded
// as a fault instead of touching freed memory.
class Object {
 public:
  explicit Object(const char* kind);
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ULONG addRef();
  ULONG release();
  long refs() const;
  const char* kind() const { return kind_; }
  // True on the thread that made the object; elsewhere records the fault.
  bool onOwnerThread(const char* call) const;

 private:
  const char* kind_;
  DWORD owner_;
  volatile long refs_ = 1;
};

void journal(const std::string& line);
void fault(const std::string& line);
// S_OK when the calling thread is in a single-threaded apartment; else the
// error the runtime gives, recorded as a fault.
HRESULT checkApartment(const char* call);

bool runtimeMissing();
int environmentLevel();
Outcome takeOutcome(const char* what);

// Handler references the stand-in holds until it has called them.
void handlerHeld();
void handlerReleased();

// Runs `task` on the calling thread once that thread dispatches its
// messages again: never inside the current call.
void postToThisThread(std::function<void()> task);

std::string utf8(LPCWSTR text);
// A copy the caller frees with CoTaskMemFree; null when empty.
LPWSTR taskString(std::wstring_view text);

}  // namespace standin
