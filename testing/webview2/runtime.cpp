#include "testing/webview2/runtime.h"
#include "testing/webview2/body_reads.h"

#include <objbase.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "testing/webview2/calls.h"
#include "testing/webview2/control.h"
#include "testing/webview2/profile.h"
#include "testing/webview2/view.h"

namespace standin {
namespace {

// A configured failure and how many more calls it applies to. With count at 0 it is inactive,
// whatever code it carries.
struct Failure {
  HRESULT code = S_OK;
  int count = 0;
  bool later = false;
};

// The fields below the mutex are read and written only while it is held. The generation is kept
// outside as an atomic because the window procedure compares it without locking.
struct State {
  std::mutex mutex;
  bool missing = false;
  int level = 10;
  Failure environment;
  Failure controller;
  std::string journal;
  std::string faults;
  std::vector<Object*> objects;
  int heldHandlers = 0;
  std::map<std::string, Failure> calls;
  std::set<std::string> absent;
};

State& state() {
  static State* s = new State;  // never destroyed: objects may outlive the DLL's statics
  return *s;
}

constexpr UINT kRunTask = WM_APP + 1;

// Tasks posted before a reset belong to objects the reset forgot: they are
// dropped, not run.
std::atomic<unsigned> generation{0};

struct Task {
  unsigned generation;
  std::function<void()> run;
};

// Owns the Task that arrives in lparam and deletes it whether or not it ran. A task taken at
// generation 3 and dispatched after a reset made it 4 is deleted unrun.
LRESULT CALLBACK taskWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    auto* task = reinterpret_cast<Task*>(lparam);
    if (task->generation == generation.load()) task->run();
    delete task;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Looks the module up by the address of a function inside it, so the window class belongs to this
// DLL and not to the program that loaded it. The lookup leaves the module's reference count alone,
// so nothing has to be freed.
HINSTANCE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&taskWindowProc), &module);
  return module;
}

// One message-only window per thread that asked for later work.
HWND taskWindow() {
  // The class is registered once for the process, by the first thread to get here.
  static const wchar_t* className = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = taskWindowProc;
    windowClass.hInstance = thisModule();
    windowClass.lpszClassName = L"StandinRuntimeTasks";
    RegisterClassW(&windowClass);
    return L"StandinRuntimeTasks";
  }();
  // Windows delivers a window's messages on the thread that created it. Keeping one window per
  // thread is therefore what brings a task back to the right thread.
  thread_local HWND window =
      CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, thisModule(), nullptr);
  return window;
}

void appendLine(std::string& text, const std::string& line) {
  text += line;
  text += '\n';
}


}  // namespace

// Only the pointer to the kind is kept, so it must outlive the object, as a string literal does.
Object::Object(const char* kind) : kind_(kind), owner_(GetCurrentThreadId()) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.objects.push_back(this);
}

ULONG Object::addRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG Object::release() {
  long left = InterlockedDecrement(&refs_);
  // The count stays negative after a release too many, and the reset treats that like zero when it
  // picks what to delete.
  if (left < 0) {
    fault(std::string("reference count below 0: ") + kind_);
    return 0;
  }
  // Runs without the mutex held, so an override may release other objects, and those may record
  // faults.
  if (left == 0) lastReleased();
  return static_cast<ULONG>(left);
}

long Object::refs() const { return refs_; }

bool Object::onOwnerThread(const char* call) const {
  if (GetCurrentThreadId() == owner_) return true;
  fault(std::string("off-thread call: ") + call);
  return false;
}

void journal(const std::string& line) {
  State& s = state();
  // Held to the end of the function, so the lines in the file keep the order of the lines in
  // memory even with several threads writing.
  std::lock_guard lock(s.mutex);
  appendLine(s.journal, line);
  // A program run in its own process leaves its journal where its test
  // can read it.
  wchar_t path[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"STANDIN_JOURNAL", path, MAX_PATH);
  // The variable is unset, or its value does not fit the buffer: the line is then kept in memory
  // only.
  if (n == 0 || n >= MAX_PATH) return;
  // Opened for appending and closed again for each line, with sharing that lets a reader look
  // while the program still runs.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

void fault(const std::string& line) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  appendLine(s.faults, line);
}

HRESULT checkApartment(const char* call) {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  HRESULT hr = CoGetApartmentType(&type, &qualifier);
  if (FAILED(hr)) {
    fault(std::string("outside any apartment: ") + call);
    return CO_E_NOTINITIALIZED;
  }
  // COM reports the process's main single-threaded apartment as a type of its own, so both values
  // have to be accepted.
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) {
    fault(std::string("outside a single-threaded apartment: ") + call);
    return RPC_E_CHANGED_MODE;
  }
  return S_OK;
}

bool runtimeMissing() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.missing;
}

int environmentLevel() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.level;
}

// A name other than "controller" takes from the environment's failures. With a count of 2, two
// calls get the failure and the third gets the default Outcome, which is S_OK delivered later.
Outcome takeOutcome(const char* what) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Failure& failure = std::strcmp(what, "controller") == 0 ? s.controller : s.environment;
  if (failure.count <= 0) return {};
  --failure.count;
  return {failure.code, failure.later};
}

void handlerHeld() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.heldHandlers;
}

void handlerReleased() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  --s.heldHandlers;
}

namespace {
// Once posted, the Task belongs to the window procedure. If posting fails it is deleted here, and
// the fault is the only trace of a completion that will not arrive.
void postTo(HWND window, unsigned taken, std::function<void()> task) {
  auto* owned = new Task{taken, std::move(task)};
  if (!PostMessageW(window, kRunTask, 0, reinterpret_cast<LPARAM>(owned))) {
    fault("could not post a completion to the calling thread");
    delete owned;
  }
}
}  // namespace

void postToThisThread(std::function<void()> task) { postTo(taskWindow(), generation.load(), std::move(task)); }

Poster posterForThisThread() {
  // Window and generation are both fixed here, on the thread that is to run the task. Asking for
  // the window inside the returned function would give the worker thread's own, and a generation
  // read there would let work begun before a reset slip through.
  HWND window = taskWindow();
  unsigned taken = generation.load();
  return [window, taken](std::function<void()> task) { postTo(window, taken, std::move(task)); };
}

// "hello" with a capacity of 4 writes "hel" and a NUL and returns 5, which tells the caller that
// text was cut. A null buffer or zero capacity only asks for the length.
std::size_t copyOut(const std::string& text, char* buffer, std::size_t capacity) {
  if (buffer && capacity > 0) {
    std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

std::optional<HRESULT> failingCall(const std::string& call) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.calls.find(call);
  // A used-up entry stays in the map with count 0 and is treated like a missing one.
  if (found == s.calls.end() || found->second.count <= 0) return std::nullopt;
  --found->second.count;
  return found->second.code;
}

void setFailingCall(const std::string& call, HRESULT code, int count) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // A count of zero or less withdraws the failure instead of storing it.
  if (count <= 0) {
    s.calls.erase(call);
  } else {
    s.calls[call] = {code, count, false};
  }
}

bool interfaceAbsent(const char* name) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.absent.count(name) != 0;
}

void setInterfaceAbsent(const std::string& name, bool absent) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (absent) {
    s.absent.insert(name);
  } else {
    s.absent.erase(name);
  }
}

bool answersLevel(const Level* levels, std::size_t count, REFIID iid) {
  for (std::size_t i = 0; i < count; ++i) {
    if (iid == *levels[i].iid) return !interfaceAbsent(levels[i].name);
  }
  return false;
}

HRESULT notImplemented(const char* call) {
  journal(std::string(call) + " (not implemented)");
  return E_NOTIMPL;
}

std::wstring wide(std::string_view text) {
  // MultiByteToWideChar fails on a length of 0, so empty text is answered before the call.
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string utf8(LPCWSTR text) {
  if (!text) return "(null)";
  // With -1 as length the size includes the closing NUL. "hé" gives 4: one byte, two bytes and the
  // NUL, of which the string keeps 3. A size of 1 is empty text and 0 a failed conversion; both
  // return an empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Null also comes back when the allocation fails, so a caller cannot tell that from empty text.
LPWSTR taskString(std::wstring_view text) {
  if (text.empty()) return nullptr;
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
  out[text.size()] = L'\0';
  return out;
}

}  // namespace standin

using namespace standin;

extern "C" {

__declspec(dllexport) void __stdcall StandinReset() {
  // Raised first, so tasks still queued are void before the objects they refer to are dropped.
  ++generation;
  resetBodies();
  resetViews();
  resetCalls();
  resetProfiles();
  State& s = state();
  // Taken only after the four resets above: one of them reaching journal or fault with the mutex
  // held would deadlock.
  std::lock_guard lock(s.mutex);
  for (Object* object : s.objects) {
    // Destructors run under the mutex here and must not lock it themselves.
    if (object->refs() <= 0) delete object;  // objects still held are left to their holders
  }
  s.objects.clear();
  s.missing = false;
  s.level = 10;
  s.environment = {};
  s.controller = {};
  s.journal.clear();
  s.faults.clear();
  s.heldHandlers = 0;
  s.calls.clear();
  s.absent.clear();
}

__declspec(dllexport) void __stdcall StandinSetRuntimeMissing(BOOL missing) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.missing = missing != FALSE;
}

__declspec(dllexport) HRESULT __stdcall StandinFailCreation(const char* what, HRESULT code, int count, BOOL later) {
  // A success code is refused as a failure to configure. A count of 0 is accepted and switches the
  // failure off.
  if (!what || !FAILED(code) || count < 0) return E_INVALIDARG;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Failure* failure = std::strcmp(what, "environment") == 0  ? &s.environment
                     : std::strcmp(what, "controller") == 0 ? &s.controller
                                                            : nullptr;
  if (!failure) return E_INVALIDARG;
  *failure = {code, count, later != FALSE};
  return S_OK;
}

__declspec(dllexport) HRESULT __stdcall StandinSetEnvironmentLevel(int level) {
  if (level < 1 || level > 10) return E_INVALIDARG;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.level = level;
  return S_OK;
}

__declspec(dllexport) std::size_t __stdcall StandinJournal(char* buffer, std::size_t capacity) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return copyOut(s.journal, buffer, capacity);
}

__declspec(dllexport) std::size_t __stdcall StandinFaults(char* buffer, std::size_t capacity) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return copyOut(s.faults, buffer, capacity);
}

__declspec(dllexport) int __stdcall StandinLiveObjects() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  int live = s.heldHandlers;
  // Counts objects, not references: one held three times adds 1. Handlers not yet let go of are
  // added on top.
  for (const Object* object : s.objects) {
    if (object->refs() > 0) ++live;
  }
  return live;
}
}
