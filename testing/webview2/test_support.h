// What the stand-in's tests share: the stand-in loaded as the host loads a
// loader (the copy beside the test program, its functions looked up by
// name), a message pump, and handlers written as a host writes them.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "testing/webview2/control.h"
#include "testing/webview2/interfaces.h"

namespace standin::test {

using CreateWithOptionsFn = HRESULT(__stdcall*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using CreateFn = HRESULT(__stdcall*)(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using InternalFn = HRESULT(__stdcall*)(BOOL, int, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFn = HRESULT(__stdcall*)(PCWSTR, LPWSTR*);
using VersionWithOptionsFn = HRESULT(__stdcall*)(PCWSTR, ICoreWebView2EnvironmentOptions*, LPWSTR*);
using CompareFn = HRESULT(__stdcall*)(PCWSTR, PCWSTR, int*);

// The tests expect this code from version queries and creations while the runtime is set as
// missing.
inline constexpr HRESULT kRuntimeMissing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
inline constexpr HRESULT kCreationFailed = static_cast<HRESULT>(0x8007139F);

// Gives a full path, so the copy in the program's folder is the one loaded, not one found by the
// search order. The cut keeps the last backslash: C:\t\a.exe and x.dll give C:\t\x.dll.
inline std::wstring besideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// A path in the temporary folder that carries this process's id, so copies
// of the program running at once never share a file.
inline std::wstring ownTempPath(const wchar_t* name) {
  // GetTempPathW ends its result with a backslash, so the process id can follow directly: id 4312
  // and "log.txt" make the file name 4312-log.txt.
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// The loader's functions as typed pointers, looked up while the object is constructed. `module`
// has to stay the first member: members are initialised in order of declaration, and each lookup
// below reads it.
struct Loader {
  HMODULE module = LoadLibraryW(besideThisProgram(L"WebView2Loader.dll").c_str());

  template <class Fn>
  Fn proc(const char* name) const {
    // A missing export marks the test as failed but does not stop the construction, so the pointer
    // stays null and must not be called. Without a module every lookup ends this way.
    FARPROC found = module ? GetProcAddress(module, name) : nullptr;
    if (!found) ADD_FAILURE() << "the loader exports no " << name;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(found));
  }

  // The entry points a host itself uses.
  CreateWithOptionsFn createWithOptions =
      proc<CreateWithOptionsFn>("CreateCoreWebView2EnvironmentWithOptions");
  CreateFn create = proc<CreateFn>("CreateCoreWebView2Environment");
  InternalFn internal = proc<InternalFn>("CreateWebViewEnvironmentWithOptionsInternal");
  VersionFn version = proc<VersionFn>("GetAvailableCoreWebView2BrowserVersionString");
  VersionWithOptionsFn versionWithOptions =
      proc<VersionWithOptionsFn>("GetAvailableCoreWebView2BrowserVersionStringWithOptions");
  CompareFn compare = proc<CompareFn>("CompareBrowserVersions");

  StandinResetFn reset = proc<StandinResetFn>("StandinReset");
  StandinSetRuntimeMissingFn setRuntimeMissing = proc<StandinSetRuntimeMissingFn>("StandinSetRuntimeMissing");
  StandinFailCreationFn failCreation = proc<StandinFailCreationFn>("StandinFailCreation");
  StandinSetEnvironmentLevelFn setEnvironmentLevel =
      proc<StandinSetEnvironmentLevelFn>("StandinSetEnvironmentLevel");
  StandinTextFn journalText = proc<StandinTextFn>("StandinJournal");
  StandinTextFn faultText = proc<StandinTextFn>("StandinFaults");
  StandinLiveObjectsFn liveObjects = proc<StandinLiveObjectsFn>("StandinLiveObjects");
  StandinSetInterfaceAbsentFn setAbsent = proc<StandinSetInterfaceAbsentFn>("StandinSetInterfaceAbsent");
  StandinFailCallFn failCall = proc<StandinFailCallFn>("StandinFailCall");
  StandinViewsFn views = proc<StandinViewsFn>("StandinViews");
  StandinReadFn readFn = proc<StandinReadFn>("StandinRead");
  StandinWriteFn write = proc<StandinWriteFn>("StandinWrite");
  StandinFireEventFn fireFn = proc<StandinFireEventFn>("StandinFireEvent");
  StandinEventResultFn eventResultFn = proc<StandinEventResultFn>("StandinEventResult");
  StandinRunNavigationFn runNavigation = proc<StandinRunNavigationFn>("StandinRunNavigation");
  StandinReadBodyFn readBodyFn = proc<StandinReadBodyFn>("StandinReadBody");
  StandinBodyStateFn bodyStateFn = proc<StandinBodyStateFn>("StandinBodyState");
  StandinSetAutoNavigationFn setAutoNavigation = proc<StandinSetAutoNavigationFn>("StandinSetAutoNavigation");
  StandinSetReplyFn setReply = proc<StandinSetReplyFn>("StandinSetReply");
  StandinHoldFn hold = proc<StandinHoldFn>("StandinHold");
  StandinTextFn pendingText = proc<StandinTextFn>("StandinPending");
  StandinAnswerFn answer = proc<StandinAnswerFn>("StandinAnswer");
  StandinSetCookiesFn setCookies = proc<StandinSetCookiesFn>("StandinSetCookies");
  StandinSetCookieWritesFn setCookieWrites = proc<StandinSetCookieWritesFn>("StandinSetCookieWrites");
  StandinSetProcessesFn setProcesses = proc<StandinSetProcessesFn>("StandinSetProcesses");

  // Asks for the length first, then for the text. The buffer is one byte longer because the copy
  // always ends in a NUL: 5 characters need 6 bytes, and the final resize to the returned 5 drops
  // the NUL again.
  static std::string read(StandinTextFn fn) {
    std::string text(fn(nullptr, 0) + 1, '\0');
    text.resize(fn(text.data(), text.size()));
    return text;
  }
  std::string journal() const { return read(journalText); }
  std::string faults() const { return read(faultText); }
  std::string pending() const { return read(pendingText); }

  // A value of a view; "(unknown)" where the stand-in knows no such name.
  std::string read(int view, const char* name) const {
    std::size_t size = readFn(view, name, nullptr, 0);
    // Has to be tested before 1 is added, since the largest size would wrap round to 0.
    if (size == static_cast<std::size_t>(-1)) return "(unknown)";
    std::string text(size + 1, '\0');
    text.resize(readFn(view, name, text.data(), text.size()));
    return text;
  }
  // Fires an event and returns what its handlers put, or "(failed)".
  std::string fire(int view, const char* event, const char* fields = "") const {
    int id = 0;
    // The id is used only when firing succeeded; it is the key under which the event's result is
    // read back.
    if (FAILED(fireFn(view, event, fields, &id))) return "(failed)";
    return eventResult(id);
  }
  // Reads the kept body of an event as StandinReadBody's `how` says.
  HRESULT readBody(int id, const char* how = "") const { return readBodyFn(id, how); }
  std::string bodyState(int id) const {
    // The same two calls as in the static read, with the event's id in front.
    std::size_t size = bodyStateFn(id, nullptr, 0);
    std::string text(size + 1, '\0');
    text.resize(bodyStateFn(id, text.data(), text.size()));
    return text;
  }
  std::string eventResult(int id) const {
    std::size_t size = eventResultFn(id, nullptr, 0);
    std::string text(size + 1, '\0');
    text.resize(eventResultFn(id, text.data(), text.size()));
    return text;
  }
};

// Made on first use and shared by all tests of the program. It is never deleted, so the DLL stays
// loaded and its state carries over from test to test unless it is reset.
inline const Loader& loader() {
  static const Loader* instance = new Loader;
  return *instance;
}

// Runs the thread's messages until `done`, or fails after ten seconds.
inline bool pumpUntil(const std::function<bool()>& done) {
  DWORD deadline = GetTickCount() + 10000;
  for (;;) {
    MSG message;
    // Empties the queue before `done` is asked, so even a condition that is true from the start
    // lets everything queued be dispatched once.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    DWORD now = GetTickCount();
    if (now >= deadline) return false;
    // Sleeps until input arrives or the remaining time is over, and the loop then looks again.
    // After 3 seconds of waiting, at most 7 more are allowed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
  }
}

// Dispatches what is queued now, to show that nothing more arrives.
inline void pumpQueued() {
  // Relies on the pump dispatching before it asks its condition. Messages posted by those it
  // dispatches are taken in the same pass.
  pumpUntil([] { return true; });
}

// Completion handlers as the host writes them: they answer IUnknown and
// their own interface only, and count their calls.
template <class Interface, class Result, const GUID& Iid>
class Handler : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // With `refuse_` set even IUnknown is denied, which is how a test plays a broken handler.
    if (refuse_ || (iid != IID_IUnknown && iid != Iid)) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  // Reaching zero deletes nothing: the tests keep handlers on the stack and read `refs`
  // afterwards.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT code, Result* result) override {
    ++calls;
    this->code = code;
    thread = GetCurrentThreadId();
    if (result) {
      // The result is only lent for the duration of the call, so keeping it takes a reference of
      // its own.
      result->AddRef();
      this->result = result;
    }
    return S_OK;
  }

  // Releases what Invoke kept. A test that releases `result` itself, or passes it on, must set it
  // to null first, or one reference is released twice.
  ~Handler() {
    if (result) result->Release();
  }
  void refuseEveryInterface() { refuse_ = true; }

  long refs = 1;
  int calls = 0;
  HRESULT code = S_OK;
  // The thread Invoke ran on, for tests that check where a completion arrives.
  DWORD thread = 0;
  Result* result = nullptr;

 private:
  bool refuse_ = false;
};

using EnvironmentHandler =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment,
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;
using ControllerHandler =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller,
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;

// Environment options as a host supplies them. Language and arguments come from the constructor,
// the other answers are fixed, and like the handlers it lives on the stack and only counts its
// references.
class Options : public ICoreWebView2EnvironmentOptions {
 public:
  Options(std::wstring language, std::wstring args)
      : language_(std::move(language)), args_(std::move(args)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_ICoreWebView2EnvironmentOptions) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy(args_, value);
  }
  // The setters accept a value and drop it; later reads still give what the constructor stored.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    // A fixed version, which the journal line of a creation shows as its target.
    return copy(L"86.0.616.0", value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

  long refs = 1;

 private:
  // Allocates with CoTaskMemAlloc, so the reader owns the copy and frees it. Empty text becomes an
  // allocated string holding only the NUL, not a null pointer.
  static HRESULT copy(const std::wstring& text, LPWSTR* value) {
    *value = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    wcscpy(*value, text.c_str());
    return S_OK;
  }
  std::wstring language_, args_;
};

inline std::wstring taken(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

// Runs `call` on a fresh thread and waits for it, so whatever the lambda refers to on the caller's
// stack stays alive. The caller dispatches no messages meanwhile: a call that waits for work on
// the caller's thread would never return.
inline HRESULT onThread(DWORD apartment, bool initialize, const std::function<HRESULT()>& call) {
  HRESULT result = E_FAIL;
  std::thread([&] {
    // Entering and leaving the apartment must happen on the same thread, around the call. Without
    // `initialize` the thread stays outside COM and `apartment` is ignored.
    if (initialize) CoInitializeEx(nullptr, apartment);
    result = call();
    if (initialize) CoUninitialize();
  }).join();
  return result;
}

class Standin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loader().module) << "no WebView2Loader.dll beside the test program";
    // Demands S_OK exactly: S_FALSE would mean that COM was already initialised on this thread,
    // for instance by a test that did not undo it.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    loader().reset();
  }
  void TearDown() override {
    // Comes before COM is left, so objects are dropped while the thread still has its apartment.
    loader().reset();
    CoUninitialize();
  }

  // A made environment, its handler already let go of.
  ICoreWebView2Environment* makeEnvironment() {
    EnvironmentHandler handler;
    // Failures are noted with EXPECT because ASSERT cannot leave a function that returns a value.
    // The caller may therefore get null and has to check.
    EXPECT_EQ(loader().createWithOptions(nullptr, L"C:\\data", nullptr, &handler), S_OK);
    EXPECT_TRUE(pumpUntil([&] { return handler.calls == 1; }));
    // The handler's reference passes to the caller, who releases it. Clearing the handler's
    // pointer keeps its destructor from doing so.
    ICoreWebView2Environment* environment = handler.result;
    handler.result = nullptr;
    return environment;
  }

  const Loader& ld = loader();
};

// A handler as a host writes one: strict about its interfaces, counting
// its calls, its behaviour given as a function.
template <class Interface, const GUID& Iid, class... Args>
class Callback : public Interface {
 public:
  // Without a body the callback only counts, enough for a test that merely asks whether it was
  // called.
  explicit Callback(std::function<void(Args...)> body = [](Args...) {}) : body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != Iid) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // Counted before the body runs, so a body that reads `calls` sees 1 during the first call.
    ++calls;
    body_(args...);
    return S_OK;
  }

  // As with Handler, the count is there to be read and frees nothing at zero. The callback must
  // stay alive while something may still call it.
  long refs = 1;
  int calls = 0;

 private:
  std::function<void(Args...)> body_;
};

using ScriptAdded =
    Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptDone = Callback<ICoreWebView2ExecuteScriptCompletedHandler,
                            IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using DevToolsDone = Callback<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
                              IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR>;
using CaptureDone = Callback<ICoreWebView2CapturePreviewCompletedHandler,
                             IID_ICoreWebView2CapturePreviewCompletedHandler, HRESULT>;
using PdfDone = Callback<ICoreWebView2PrintToPdfCompletedHandler, IID_ICoreWebView2PrintToPdfCompletedHandler,
                         HRESULT, BOOL>;
using NavigationStarting =
    Callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
             ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted =
    Callback<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler,
             ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using ContentLoading =
    Callback<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
             ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using TitleChanged = Callback<ICoreWebView2DocumentTitleChangedEventHandler,
                              IID_ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>;
using KeyPressed = Callback<ICoreWebView2AcceleratorKeyPressedEventHandler,
                            IID_ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                            ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using ZoomChanged =
    Callback<ICoreWebView2ZoomFactorChangedEventHandler, IID_ICoreWebView2ZoomFactorChangedEventHandler,
             ICoreWebView2Controller*, IUnknown*>;

// Adds a parent window and an environment to the fixture, and keeps the references its helpers
// obtain so that a test need not release them.
class Views : public Standin {
 protected:
  void SetUp() override {
    Standin::SetUp();
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    environment = makeEnvironment();
    ASSERT_NE(environment, nullptr);
  }
  void TearDown() override {
    // Views and controllers go first, then the environment and the window, and last the base's
    // reset. That reset deletes only objects without references, so these have to be given up
    // before it.
    for (IUnknown* object : owned) object->Release();
    if (environment) environment->Release();
    DestroyWindow(window);
    Standin::TearDown();
  }

  // A controller made and completed, as a host gets it.
  ICoreWebView2Controller* makeController() {
    ControllerHandler handler;
    EXPECT_EQ(environment->CreateCoreWebView2Controller(window, &handler), S_OK);
    // Asserts for each controller made this way that creation never completes inside the call.
    EXPECT_EQ(handler.calls, 0) << "completed inside the call";
    EXPECT_TRUE(pumpUntil([&] { return handler.calls == 1; }));
    EXPECT_EQ(handler.code, S_OK);
    ICoreWebView2Controller* controller = handler.result;
    handler.result = nullptr;
    // The reference now belongs to `owned`. The pointer returned is borrowed: a test that releases
    // it without adding a reference takes away the one TearDown releases.
    if (controller) owned.push_back(controller);
    return controller;
  }

  // The web view of a new controller, at the level `iid` names.
  template <class Interface = ICoreWebView2_14>
  Interface* makeWebView(const GUID& iid = IID_ICoreWebView2_14) {
    ICoreWebView2Controller* controller = makeController();
    ICoreWebView2* core = nullptr;
    if (!controller || FAILED(controller->get_CoreWebView2(&core))) return nullptr;
    Interface* level = nullptr;
    // A level that is refused leaves `level` null, and the caller gets null. The controller stays
    // in `owned` either way.
    core->QueryInterface(iid, reinterpret_cast<void**>(&level));
    // This reference served only the query; the one on `level` keeps the web view for the test.
    core->Release();
    if (level) owned.push_back(level);
    return level;
  }

  HWND window = nullptr;
  ICoreWebView2Environment* environment = nullptr;
  // One reference for each entry, released in the order added, so a controller goes before the web
  // view taken from it.
  std::vector<IUnknown*> owned;
};

}  // namespace standin::test
