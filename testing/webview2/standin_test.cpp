// The stand-in loaded as the host loads a loader: the copy beside this
// program, its functions looked up by name and called through the
// signatures the host uses.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "testing/webview2/control.h"
#include "testing/webview2/interfaces.h"

namespace standin {
namespace {

using CreateWithOptionsFn = HRESULT(__stdcall*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using CreateFn = HRESULT(__stdcall*)(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using InternalFn = HRESULT(__stdcall*)(BOOL, int, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFn = HRESULT(__stdcall*)(PCWSTR, LPWSTR*);
using VersionWithOptionsFn = HRESULT(__stdcall*)(PCWSTR, ICoreWebView2EnvironmentOptions*, LPWSTR*);
using CompareFn = HRESULT(__stdcall*)(PCWSTR, PCWSTR, int*);

constexpr HRESULT kRuntimeMissing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kCreationFailed = static_cast<HRESULT>(0x8007139F);

std::wstring besideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

struct Loader {
  HMODULE module = LoadLibraryW(besideThisProgram(L"WebView2Loader.dll").c_str());

  template <class Fn>
  Fn proc(const char* name) const {
    FARPROC found = module ? GetProcAddress(module, name) : nullptr;
    if (!found) ADD_FAILURE() << "the loader exports no " << name;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(found));
  }

  CreateWithOptionsFn createWithOptions = proc<CreateWithOptionsFn>("CreateCoreWebView2EnvironmentWithOptions");
  CreateFn create = proc<CreateFn>("CreateCoreWebView2Environment");
  InternalFn internal = proc<InternalFn>("CreateWebViewEnvironmentWithOptionsInternal");
  VersionFn version = proc<VersionFn>("GetAvailableCoreWebView2BrowserVersionString");
  VersionWithOptionsFn versionWithOptions =
      proc<VersionWithOptionsFn>("GetAvailableCoreWebView2BrowserVersionStringWithOptions");
  CompareFn compare = proc<CompareFn>("CompareBrowserVersions");

  StandinResetFn reset = proc<StandinResetFn>("StandinReset");
  StandinSetRuntimeMissingFn setRuntimeMissing = proc<StandinSetRuntimeMissingFn>("StandinSetRuntimeMissing");
  StandinFailCreationFn failCreation = proc<StandinFailCreationFn>("StandinFailCreation");
  StandinSetEnvironmentLevelFn setEnvironmentLevel = proc<StandinSetEnvironmentLevelFn>("StandinSetEnvironmentLevel");
  StandinTextFn journalText = proc<StandinTextFn>("StandinJournal");
  StandinTextFn faultText = proc<StandinTextFn>("StandinFaults");
  StandinLiveObjectsFn liveObjects = proc<StandinLiveObjectsFn>("StandinLiveObjects");

  static std::string read(StandinTextFn fn) {
    std::string text(fn(nullptr, 0) + 1, '\0');
    text.resize(fn(text.data(), text.size()));
    return text;
  }
  std::string journal() const { return read(journalText); }
  std::string faults() const { return read(faultText); }
};

const Loader& loader() {
  static const Loader* instance = new Loader;
  return *instance;
}

// Runs the thread's messages until `done`, or fails after ten seconds.
bool pumpUntil(const std::function<bool()>& done) {
  DWORD deadline = GetTickCount() + 10000;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    DWORD now = GetTickCount();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
  }
}

// Dispatches what is queued now, to show that nothing more arrives.
void pumpQueued() {
  pumpUntil([] { return true; });
}

// Completion handlers as the host writes them: they answer IUnknown and
// their own interface only, and count their calls.
template <class Interface, class Result, const GUID& Iid>
class Handler : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (refuse_ || (iid != IID_IUnknown && iid != Iid)) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT code, Result* result) override {
    ++calls;
    this->code = code;
    thread = GetCurrentThreadId();
    if (result) {
      result->AddRef();
      this->result = result;
    }
    return S_OK;
  }

  ~Handler() {
    if (result) result->Release();
  }
  void refuseEveryInterface() { refuse_ = true; }

  long refs = 1;
  int calls = 0;
  HRESULT code = S_OK;
  DWORD thread = 0;
  Result* result = nullptr;

 private:
  bool refuse_ = false;
};

using EnvironmentHandler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   ICoreWebView2Environment,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;
using ControllerHandler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;

class Options : public ICoreWebView2EnvironmentOptions {
 public:
  Options(std::wstring language, std::wstring args) : language_(std::move(language)), args_(std::move(args)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_ICoreWebView2EnvironmentOptions) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy(args_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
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
  static HRESULT copy(const std::wstring& text, LPWSTR* value) {
    *value = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    wcscpy(*value, text.c_str());
    return S_OK;
  }
  std::wstring language_, args_;
};

std::wstring taken(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

HRESULT onThread(DWORD apartment, bool initialize, const std::function<HRESULT()>& call) {
  HRESULT result = E_FAIL;
  std::thread([&] {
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
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    loader().reset();
  }
  void TearDown() override {
    loader().reset();
    CoUninitialize();
  }

  // A made environment, its handler already let go of.
  ICoreWebView2Environment* makeEnvironment() {
    EnvironmentHandler handler;
    EXPECT_EQ(loader().createWithOptions(nullptr, L"C:\\data", nullptr, &handler), S_OK);
    EXPECT_TRUE(pumpUntil([&] { return handler.calls == 1; }));
    ICoreWebView2Environment* environment = handler.result;
    handler.result = nullptr;
    return environment;
  }

  const Loader& ld = loader();
};

TEST_F(Standin, AnswersItsVersionAndComparesVersions) {
  LPWSTR version = nullptr;
  ASSERT_EQ(ld.version(nullptr, &version), S_OK);
  EXPECT_EQ(taken(version), L"120.0.2210.91");
  Options options(L"en", L"");
  ASSERT_EQ(ld.versionWithOptions(nullptr, &options, &version), S_OK);
  EXPECT_EQ(taken(version), L"120.0.2210.91");
  EXPECT_EQ(options.refs, 1);

  struct Case {
    const wchar_t *a, *b;
    HRESULT hr;
    int result;
  };
  for (const Case& c : {Case{L"120.0.1", L"121.0.0", S_OK, -1}, Case{L"121", L"121.0.0.0", S_OK, 0},
                        Case{L"121.0.10", L"121.0.9", S_OK, 1}, Case{L"121.x", L"121", E_INVALIDARG, 0},
                        Case{L"", L"1", E_INVALIDARG, 0}, Case{L"1..2", L"1", E_INVALIDARG, 0}}) {
    int result = 0;
    EXPECT_EQ(ld.compare(c.a, c.b, &result), c.hr) << static_cast<const void*>(c.a);
    if (c.hr == S_OK) {
      EXPECT_EQ(result, c.result);
    }
  }
}

TEST_F(Standin, EnvironmentCompletesLaterOnTheCallingThread) {
  EnvironmentHandler handler;
  Options options(L"en-GB", L"--disable-renderer-backgrounding");
  ASSERT_EQ(ld.createWithOptions(nullptr, L"C:\\users\\me\\App\\WebView2", &options, &handler), S_OK);
  EXPECT_EQ(handler.calls, 0) << "completed inside the call";
  EXPECT_EQ(options.refs, 1) << "options read and let go of";

  ASSERT_TRUE(pumpUntil([&] { return handler.calls == 1; }));
  EXPECT_EQ(handler.code, S_OK);
  EXPECT_EQ(handler.thread, GetCurrentThreadId());
  ASSERT_NE(handler.result, nullptr);
  EXPECT_EQ(handler.refs, 1) << "the stand-in let go of the handler";

  ICoreWebView2Environment10* latest = nullptr;
  ASSERT_EQ(handler.result->QueryInterface(IID_ICoreWebView2Environment10, reinterpret_cast<void**>(&latest)), S_OK);
  LPWSTR text = nullptr;
  ASSERT_EQ(latest->get_BrowserVersionString(&text), S_OK);
  EXPECT_EQ(taken(text), L"120.0.2210.91");
  ASSERT_EQ(latest->get_UserDataFolder(&text), S_OK);
  EXPECT_EQ(taken(text), L"C:\\users\\me\\App\\WebView2");
  void* other = &other;
  EXPECT_EQ(latest->QueryInterface(IID_ICoreWebView2EnvironmentOptions, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  EXPECT_EQ(ld.liveObjects(), 1);
  latest->Release();
  handler.result->Release();
  handler.result = nullptr;
  EXPECT_EQ(ld.liveObjects(), 0);
  EXPECT_EQ(ld.faults(), "");
  std::string journal = ld.journal();
  EXPECT_NE(journal.find("CreateCoreWebView2EnvironmentWithOptions browserFolder=(null) "
                         "userDataFolder=C:\\users\\me\\App\\WebView2 language=en-GB "
                         "args=--disable-renderer-backgrounding target=86.0.616.0"),
            std::string::npos)
      << journal;
}

TEST_F(Standin, EveryEntryCreatesAnEnvironment) {
  EnvironmentHandler plain, internal;
  ASSERT_EQ(ld.create(&plain), S_OK);
  ASSERT_EQ(ld.internal(TRUE, 0, L"C:\\data", nullptr, &internal), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return plain.calls == 1 && internal.calls == 1; }));
  EXPECT_NE(plain.result, nullptr);
  EXPECT_NE(internal.result, nullptr);
  EXPECT_NE(ld.journal().find("CreateWebViewEnvironmentWithOptionsInternal first=1 fixed=0 "
                              "userDataFolder=C:\\data options=none"),
            std::string::npos)
      << ld.journal();
}

TEST_F(Standin, AnswersOnlyTheEnvironmentLevelsSet) {
  ASSERT_EQ(ld.setEnvironmentLevel(9), S_OK);
  ICoreWebView2Environment* environment = makeEnvironment();
  ASSERT_NE(environment, nullptr);
  void* asked = &asked;
  EXPECT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment10, &asked), E_NOINTERFACE);
  EXPECT_EQ(asked, nullptr);
  ASSERT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment9, &asked), S_OK);
  static_cast<IUnknown*>(asked)->Release();
  environment->Release();
  EXPECT_EQ(ld.setEnvironmentLevel(11), E_INVALIDARG);
  EXPECT_EQ(ld.liveObjects(), 0);
}

TEST_F(Standin, MissingRuntimeFailsAtOnce) {
  ld.setRuntimeMissing(TRUE);
  wchar_t sentinel[] = L"x";
  LPWSTR version = sentinel;
  EXPECT_EQ(ld.version(nullptr, &version), kRuntimeMissing);
  EXPECT_EQ(version, nullptr);
  EnvironmentHandler handler;
  EXPECT_EQ(ld.createWithOptions(nullptr, L"C:\\data", nullptr, &handler), kRuntimeMissing);
  pumpQueued();
  EXPECT_EQ(handler.calls, 0);
  EXPECT_EQ(handler.refs, 1);
  EXPECT_EQ(ld.liveObjects(), 0);
}

TEST_F(Standin, CreationFailsAsConfigured) {
  // Two failures returned at once, then a creation that succeeds.
  ASSERT_EQ(ld.failCreation("environment", kCreationFailed, 2, FALSE), S_OK);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EnvironmentHandler handler;
    EXPECT_EQ(ld.createWithOptions(nullptr, L"C:\\data", nullptr, &handler), kCreationFailed);
    EXPECT_EQ(handler.refs, 1);
  }
  ICoreWebView2Environment* environment = makeEnvironment();
  ASSERT_NE(environment, nullptr);
  environment->Release();

  // A failure that arrives through the completion.
  ASSERT_EQ(ld.failCreation("environment", E_ACCESSDENIED, 1, TRUE), S_OK);
  EnvironmentHandler handler;
  ASSERT_EQ(ld.createWithOptions(nullptr, L"C:\\data", nullptr, &handler), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return handler.calls == 1; }));
  EXPECT_EQ(handler.code, E_ACCESSDENIED);
  EXPECT_EQ(handler.result, nullptr);
  EXPECT_EQ(handler.refs, 1);
  EXPECT_EQ(ld.liveObjects(), 0);

  EXPECT_EQ(ld.failCreation("window", kCreationFailed, 1, FALSE), E_INVALIDARG);
  EXPECT_EQ(ld.failCreation("environment", S_OK, 1, FALSE), E_INVALIDARG);
}

TEST_F(Standin, RefusesCallersOutsideASingleThreadedApartment) {
  EnvironmentHandler handler;
  auto create = [&] { return ld.createWithOptions(nullptr, L"C:\\data", nullptr, &handler); };
  EXPECT_EQ(onThread(COINIT_APARTMENTTHREADED, false, create), CO_E_NOTINITIALIZED);
  EXPECT_EQ(onThread(COINIT_MULTITHREADED, true, create), RPC_E_CHANGED_MODE);
  EXPECT_EQ(handler.refs, 1);
  std::string faults = ld.faults();
  EXPECT_NE(faults.find("outside any apartment"), std::string::npos) << faults;
  EXPECT_NE(faults.find("outside a single-threaded apartment"), std::string::npos) << faults;
}

TEST_F(Standin, FlagsOffThreadCallsAndReleasesBelowZero) {
  ICoreWebView2Environment* environment = makeEnvironment();
  ASSERT_NE(environment, nullptr);
  LPWSTR version = nullptr;
  EXPECT_EQ(onThread(COINIT_APARTMENTTHREADED, true, [&] { return environment->get_BrowserVersionString(&version); }),
            RPC_E_WRONG_THREAD);
  EXPECT_EQ(version, nullptr);
  EXPECT_NE(ld.faults().find("off-thread call: Environment.get_BrowserVersionString"), std::string::npos)
      << ld.faults();

  EXPECT_EQ(environment->Release(), 0u);
  EXPECT_EQ(ld.liveObjects(), 0);
  environment->Release();  // one too many: recorded, not freed twice
  EXPECT_NE(ld.faults().find("reference count below 0: Environment"), std::string::npos) << ld.faults();
}

TEST_F(Standin, ControllerCreationCompletesLaterOrFailsAsConfigured) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ICoreWebView2Environment* environment = makeEnvironment();
  ASSERT_NE(environment, nullptr);

  // Controllers come later: until then a creation completes with E_NOTIMPL.
  ControllerHandler pending;
  ASSERT_EQ(environment->CreateCoreWebView2Controller(window, &pending), S_OK);
  EXPECT_EQ(pending.calls, 0);
  ASSERT_TRUE(pumpUntil([&] { return pending.calls == 1; }));
  EXPECT_EQ(pending.code, E_NOTIMPL);
  EXPECT_EQ(pending.thread, GetCurrentThreadId());

  ASSERT_EQ(ld.failCreation("controller", kCreationFailed, 1, TRUE), S_OK);
  ControllerHandler failing;
  ASSERT_EQ(environment->CreateCoreWebView2Controller(window, &failing), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return failing.calls == 1; }));
  EXPECT_EQ(failing.code, kCreationFailed);
  EXPECT_EQ(failing.result, nullptr);

  ASSERT_EQ(ld.failCreation("controller", E_ABORT, 1, FALSE), S_OK);
  ControllerHandler atOnce, refusing, orphan;
  EXPECT_EQ(environment->CreateCoreWebView2Controller(window, &atOnce), E_ABORT);
  refusing.refuseEveryInterface();
  EXPECT_EQ(environment->CreateCoreWebView2Controller(window, &refusing), E_NOINTERFACE);
  EXPECT_EQ(environment->CreateCoreWebView2Controller(nullptr, &orphan), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
  pumpQueued();
  EXPECT_EQ(atOnce.calls + refusing.calls + orphan.calls, 0);
  for (const ControllerHandler* h : {&pending, &failing, &atOnce, &refusing, &orphan}) {
    EXPECT_EQ(h->refs, 1);
  }

  environment->Release();
  EXPECT_EQ(ld.liveObjects(), 0);
  EXPECT_NE(ld.faults().find("handler refuses its own interface"), std::string::npos);
  DestroyWindow(window);
}

}  // namespace
}  // namespace standin
