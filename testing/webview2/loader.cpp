// The loader's exported functions, and the runtime's own entry that a copy
// of this library answers when it plays an installed runtime.
#include <string>
#include <vector>

#include "testing/webview2/calls.h"
#include "testing/webview2/completion.h"
#include "testing/webview2/environment.h"
#include "testing/webview2/runtime.h"
#include "testing/webview2/view.h"

using namespace standin;

namespace {

// As a number this is 0x80070002. Creating an environment and asking for a version both return it,
// so a host sees the same answer on either path.
constexpr HRESULT kRuntimeMissing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The options' strings as the journal shows them; the options object is
// the caller's, so it is asked for its interface first, as the runtime does.
std::string describeOptions(ICoreWebView2EnvironmentOptions* given) {
  // Options may be left out; the journal then says so, which keeps that case apart from options
  // whose strings are empty.
  if (!given) return " options=none";
  ICoreWebView2EnvironmentOptions* options = nullptr;
  // A successful query adds a reference, given back by the Release at the end. The pointer is
  // tested as well as the result, since an object could report success and leave it null, and the
  // getters below would then be called through null.
  if (FAILED(given->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&options))) ||
      !options) {
    fault("environment options refuse their own interface");
    return " options=refused";
  }
  std::string text;
  // Takes the getter as a pointer to member, so the three properties share one way of reading,
  // printing and freeing.
  auto field = [&](const char* name, HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR value = nullptr;
    HRESULT hr = (options->*get)(&value);
    // A failed getter prints "(failed)", while a null string prints nothing after the equals sign:
    // a null language gives " language=", the same as an empty one.
    text += std::string(" ") + name + "=" + (FAILED(hr) ? std::string("(failed)") : value ? utf8(value) : "");
    CoTaskMemFree(value);
  };
  field("language", &ICoreWebView2EnvironmentOptions::get_Language);
  field("args", &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
  field("target", &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
  options->Release();
  return text;
}

// The common path behind the three exported ways to create an environment. The call is journaled
// first, so refused calls show up too. The apartment and missing-runtime checks come before the
// handler is held and thus have nothing to let go.
HRESULT createEnvironment(std::string call, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* given) {
  call += " userDataFolder=" + utf8(userDataFolder) + describeOptions(options);
  journal(call);
  if (HRESULT hr = checkApartment(call.c_str()); FAILED(hr)) return hr;
  if (runtimeMissing()) return kRuntimeMissing;
  HRESULT hr;
  // On null the reason is in hr. From here on the handler is held, so a way out must either let it
  // go or pass it on to the delayed completion.
  auto* handler = holdHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      given, IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, call.c_str(), &hr);
  if (!handler) return hr;
  Outcome outcome = takeOutcome("environment");
  // A failure can be told in two ways. Without `later` it is the return value and the handler is
  // not called; with `later` this returns S_OK and the error reaches the handler's Invoke.
  if (FAILED(outcome.code) && !outcome.later) {
    letGo(handler);
    return outcome.code;
  }
  if (FAILED(outcome.code)) {
    // The cast gives the null result its interface type, which a bare nullptr would not carry.
    completeLater(handler, outcome.code, static_cast<ICoreWebView2Environment*>(nullptr), "environment");
    return S_OK;
  }
  // The environment is made when the creation completes: later, or when
  // the test answers a held creation.
  std::wstring folder = userDataFolder ? userDataFolder : L"";
  // The work may run after this function has returned, so it captures its own copy of the folder;
  // the caller's pointer need not live that long.
  replyOrHold("environment", -1, escape(utf8(folder.c_str())), [handler, folder](HRESULT code, const char*) {
    ICoreWebView2Environment* environment = SUCCEEDED(code) ? newEnvironment(folder) : nullptr;
    journal(std::string("environment completed: ") + (environment ? "made" : "failed"));
    handler->Invoke(code, environment);
    // Drops the reference from creation. If the handler took none of its own during Invoke,
    // nothing here keeps the environment.
    if (environment) environment->Release();
    letGo(handler);
  });
  return S_OK;
}

// "120.0.2210.91" as its numbers; false for anything else.
bool parseVersion(PCWSTR text, std::vector<unsigned long>& parts) {
  if (!text || !*text) return false;
  parts.clear();
  unsigned long value = 0;
  bool digits = false;
  // The terminating zero goes through the loop as well, since it closes the last part just as a
  // dot closes the others. "120.0" pushes 120 at the dot and 0 at the end. `digits` demands a
  // digit before each close, so ".1", "120..1" and "120." are refused, as is "120 beta" at the
  // space.
  for (PCWSTR p = text;; ++p) {
    if (*p >= L'0' && *p <= L'9') {
      value = value * 10 + static_cast<unsigned long>(*p - L'0');
      digits = true;
    } else if ((*p == L'.' || *p == L'\0') && digits) {
      parts.push_back(value);
      value = 0;
      digits = false;
      if (*p == L'\0') return true;
    } else {
      return false;
    }
  }
}

// The out-pointer is cleared before the runtime check, so a caller that ignores the error finds
// null and not an old value.
HRESULT versionString(const char* call, LPWSTR* versionInfo) {
  journal(call);
  if (!versionInfo) return E_POINTER;
  *versionInfo = nullptr;
  if (runtimeMissing()) return kRuntimeMissing;
  *versionInfo = taskString(kBrowserVersion);
  return *versionInfo ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

extern "C" {

// The browser folder goes into the journal text and has no effect on the environment made.
__declspec(dllexport) HRESULT __stdcall CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  return createEnvironment("CreateCoreWebView2EnvironmentWithOptions browserFolder=" + utf8(browserExecutableFolder),
                           userDataFolder, environmentOptions, environmentCreatedHandler);
}

__declspec(dllexport) HRESULT __stdcall CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  return createEnvironment("CreateCoreWebView2Environment", nullptr, nullptr, environmentCreatedHandler);
}

__declspec(dllexport) HRESULT __stdcall GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder,
                                                                                    LPWSTR* versionInfo) {
  // The joined text is a temporary that lives until the whole call expression ends, so its c_str()
  // stays valid throughout versionString.
  return versionString(("GetAvailableCoreWebView2BrowserVersionString browserFolder=" + utf8(browserExecutableFolder))
                           .c_str(),
                       versionInfo);
}

__declspec(dllexport) HRESULT __stdcall GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR browserExecutableFolder, ICoreWebView2EnvironmentOptions* environmentOptions, LPWSTR* versionInfo) {
  return versionString(("GetAvailableCoreWebView2BrowserVersionStringWithOptions browserFolder=" +
                        utf8(browserExecutableFolder) + describeOptions(environmentOptions))
                           .c_str(),
                       versionInfo);
}

__declspec(dllexport) HRESULT __stdcall CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
  if (!result) return E_POINTER;
  std::vector<unsigned long> a, b;
  // Null, empty or malformed text on either side ends here, with *result left as it was.
  if (!parseVersion(version1, a) || !parseVersion(version2, b)) return E_INVALIDARG;
  // A missing part counts as 0: "120" equals "120.0.0.0".
  for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
    unsigned long x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    // The first differing part decides, compared as a number: for 120.0.2210.91 against
    // 120.0.2210.133, 91 is below 133 and gives -1, where comparing text would put "9" after "1".
    if (x != y) {
      *result = x < y ? -1 : 1;
      return S_OK;
    }
  }
  *result = 0;
  return S_OK;
}

// The installed runtime's entry: (1, fixed-version flag, user-data folder,
// options, handler).
__declspec(dllexport) HRESULT __stdcall CreateWebViewEnvironmentWithOptionsInternal(
    BOOL checkRunningInstance, int runtimeType, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  // Both leading arguments are printed as plain numbers and change nothing else; the rest follows
  // the same path as the public functions.
  return createEnvironment("CreateWebViewEnvironmentWithOptionsInternal first=" +
                               std::to_string(checkRunningInstance) + " fixed=" + std::to_string(runtimeType),
                           userDataFolder, environmentOptions, environmentCreatedHandler);
}
}
