/*
 * Provides a WebView2 environment object for tests to use in place of the browser's own. Apart
 * from the three IUnknown methods, calls through the interface go first to enter, which journals
 * the name and may stop the call with an error. Calls that pass then hand over to the controller
 * creators, build a small object, return a string, or answer E_NOTIMPL. QueryInterface decides
 * which interface versions a client can see, from the level and the absent names that the test
 * settings report.
 */
#include "testing/webview2/environment.h"

#include "testing/webview2/controller.h"
#include "testing/webview2/events.h"
#include "testing/webview2/profile.h"
#include "testing/webview2/runtime.h"

namespace standin {
namespace {

// Order matters: index i holds version i + 1, and answers() builds the interface name from that
// index. The table has ten entries, so environmentLevel() must not exceed 10, or the loop there
// would read past the end.
const GUID* const kLevels[] = {
    &IID_ICoreWebView2Environment,  &IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
    &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
    &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8, &IID_ICoreWebView2Environment9,
    &IID_ICoreWebView2Environment10,
};

// Implementing the newest interface covers the older ones too, since each version derives from the
// one before it. The full vtable is therefore present even when the level hides the later versions
// from QueryInterface.
class Environment final : public ICoreWebView2Environment10, public Object {
 public:
  explicit Environment(std::wstring folder) : Object("Environment"), folder_(std::move(folder)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered whatever the level. One pointer serves all versions because they form a
    // single inheritance chain, which also keeps the object's COM identity the same for each
    // query.
    if (iid == IID_IUnknown || answers(iid)) {
      *out = static_cast<ICoreWebView2Environment10*>(this);
      // The caller receives its own reference and must Release it.
      addRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // The same name goes to enter and to the creator, so keep the two strings identical when
    // editing. The nullptr below stands for no controller options; parent and handler are passed
    // on unchecked.
    if (HRESULT hr = enter("Environment.CreateCoreWebView2Controller"); FAILED(hr)) return hr;
    return createController("Environment.CreateCoreWebView2Controller", this, parent, nullptr, handler);
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    // Cleared before enter, so a call refused there still leaves null in the caller's pointer. A
    // null out is reported only after enter, so such a call is journaled too, and a wrong thread
    // takes precedence over E_POINTER.
    if (out) *out = nullptr;
    if (HRESULT hr = enter("Environment.CreateWebResourceResponse"); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    *out = newResponse(content, status, reason, headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    return getString("Environment.get_BrowserVersionString", kBrowserVersion, out);
  }
  // The handler is not kept and the token is not written, so a caller must not use the token after
  // this returns.
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                           EventRegistrationToken*) override {
    return notYet("Environment.add_NewBrowserVersionAvailable");
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return notYet("Environment.remove_NewBrowserVersionAvailable");
  }
  // The prefix in the call name is the interface version that introduced the method, here the
  // second.
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest** out) override {
    return notYet("Environment2.CreateWebResourceRequest", out);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND parent, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) override {
    if (HRESULT hr = enter("Environment3.CreateCoreWebView2CompositionController"); FAILED(hr)) return hr;
    return createCompositionController("Environment3.CreateCoreWebView2CompositionController", this, parent,
                                       nullptr, handler);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo** out) override {
    return notYet("Environment3.CreateCoreWebView2PointerInfo", out);
  }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown** out) override {
    return notYet("Environment4.GetAutomationProviderForWindow", out);
  }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler*,
                                                     EventRegistrationToken*) override {
    return notYet("Environment5.add_BrowserProcessExited");
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) override {
    return notYet("Environment5.remove_BrowserProcessExited");
  }
  HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings** out) override {
    return notYet("Environment6.CreatePrintSettings", out);
  }
  HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* out) override {
    return getString("Environment7.get_UserDataFolder", folder_, out);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler*,
                                                    EventRegistrationToken*) override {
    return notYet("Environment8.add_ProcessInfosChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessInfosChanged(EventRegistrationToken) override {
    return notYet("Environment8.remove_ProcessInfosChanged");
  }
  HRESULT STDMETHODCALLTYPE GetProcessInfos(ICoreWebView2ProcessInfoCollection** out) override {
    if (out) *out = nullptr;
    if (HRESULT hr = enter("Environment8.GetProcessInfos"); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    *out = newProcessInfos();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR, IStream*, std::int32_t,
                                                  ICoreWebView2ContextMenuItem** out) override {
    return notYet("Environment9.CreateContextMenuItem", out);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
    if (out) *out = nullptr;
    if (HRESULT hr = enter("Environment10.CreateCoreWebView2ControllerOptions"); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    *out = newControllerOptions();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (HRESULT hr = enter("Environment10.CreateCoreWebView2ControllerWithOptions"); FAILED(hr)) return hr;
    return createController("Environment10.CreateCoreWebView2ControllerWithOptions", this, parent, options, handler);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) override {
    if (HRESULT hr = enter("Environment10.CreateCoreWebView2CompositionControllerWithOptions"); FAILED(hr))
      return hr;
    return createCompositionController("Environment10.CreateCoreWebView2CompositionControllerWithOptions", this,
                                       parent, options, handler);
  }

 private:
  // Offers versions 1 up to the level, minus those the test marks absent. With level 3, index 2
  // matches version 3 and checks "ICoreWebView2Environment3", while version 4 is never reached and
  // gives false. Index 0 adds no suffix, as the first interface has no number. With level 0 only
  // IUnknown is left.
  static bool answers(REFIID iid) {
    int level = environmentLevel();
    for (int i = 0; i < level; ++i) {
      if (iid != *kLevels[i]) continue;
      std::string name = "ICoreWebView2Environment" + (i ? std::to_string(i + 1) : std::string());
      return !interfaceAbsent(name.c_str());
    }
    return false;
  }

  // Journals the call; S_OK when it may go on, else what it returns: off
  // the creating thread, or set to fail by the test.
  HRESULT enter(const char* call) {
    // Journaled first, so calls refused below are recorded as well.
    journal(call);
    if (!onOwnerThread(call)) return RPC_E_WRONG_THREAD;
    // Callers test the result with FAILED, so a success code set here would let the call carry on.
    return failingCall(call).value_or(S_OK);
  }

  // WebView2 callers free returned strings with CoTaskMemFree, so value goes through taskString
  // rather than being handed out directly.
  HRESULT getString(const char* call, std::wstring_view value, LPWSTR* out) {
    if (HRESULT hr = enter(call); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    *out = taskString(value);
    return S_OK;
  }

  // Methods this stand-in does not implement yet answer E_NOTIMPL and
  // clear their out-pointer, so a caller never reads garbage.
  template <class T = void>
  HRESULT notYet(const char* call, T** out = nullptr) {
    // An error from enter wins over E_NOTIMPL, so a test can choose a different failure for these
    // methods. T defaults to void so that methods without an out-pointer can pass just the name.
    if (HRESULT hr = enter(call); FAILED(hr)) return hr;
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  // Set once by the constructor and reported unchanged by get_UserDataFolder; nothing here opens
  // or creates the folder.
  std::wstring folder_;
};

}  // namespace

// The concrete class is hidden in the unnamed namespace, so this is the way to obtain one from
// outside. The folder is taken by value and moved along, which avoids a second copy.
ICoreWebView2Environment* newEnvironment(std::wstring userDataFolder) {
  return new Environment(std::move(userDataFolder));
}

}  // namespace standin
