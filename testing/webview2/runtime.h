// Shared state of the stand-in runtime: its settings, journal, faults and
// objects, and the one way its completions reach the caller later.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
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

 protected:
  // Runs when the last reference goes: an object lets go here of the
  // objects it holds, so that they are not counted live until the reset.
  virtual void lastReleased() {}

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
// The same, for work that finishes on another thread: the poster, taken
// here, runs its task on this thread whichever thread calls it.
using Poster = std::function<void(std::function<void()>)>;
Poster posterForThisThread();

// The code a call set by StandinFailCall returns now (one use taken), none
// when it goes on as usual.
std::optional<HRESULT> failingCall(const std::string& call);
// True while a test has made the named interface absent.
bool interfaceAbsent(const char* name);
void setFailingCall(const std::string& call, HRESULT code, int count);
void setInterfaceAbsent(const std::string& name, bool absent);

// An interface of an object and the name its absence is set by.
struct Level {
  const GUID* iid;
  const char* name;
};
// True when `iid` is one of `levels` and not made absent.
bool answersLevel(const Level* levels, std::size_t count, REFIID iid);

// Copies at most `capacity` bytes of `text` with a closing NUL; returns
// the full length, as the control functions that return text do.
std::size_t copyOut(const std::string& text, char* buffer, std::size_t capacity);

std::string utf8(LPCWSTR text);
std::wstring wide(std::string_view text);
// A copy the caller frees with CoTaskMemFree; null when empty.
LPWSTR taskString(std::wstring_view text);

}  // namespace standin
