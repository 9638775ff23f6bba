// The core web view of a view and its settings: navigation calls are
// recorded, scripts and DevTools calls answered as the test says, events
// registered for the test to fire.
#include "testing/webview2/calls.h"
#include "testing/webview2/completion.h"
#include "testing/webview2/objects.h"
#include "testing/webview2/page.h"
#include "testing/webview2/profile.h"

namespace standin {
namespace {

// Plays a WebView2 core web view in memory for one View. A call first passes its text to enter,
// and a failure code from there ends it before the View changes. Settings, scripts, filters,
// posted messages and navigations live in that View, which these objects share by reference. Calls
// with a completion handler hold the handler, add a reference to the web view and hand a lambda to
// replyOrHold; the lambda invokes the handler, lets it go and releases the web view. webViewOf is
// the way in: it makes the web view on first use and hands out the same one afterwards.
constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Standin/120.0.2210.91";

// A BOOL property of the settings, recorded by name.
#define STANDIN_FLAG(Name, fallback)                                                                \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override {                                        \
    if (HRESULT hr = enter("Settings.get_" #Name); FAILED(hr)) return hr;                           \
    auto found = view_.settings.find(#Name);                                                        \
    return putValue<BOOL>(found == view_.settings.end() ? (fallback) : found->second == "1", out);  \
  }                                                                                                 \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                       \
    if (HRESULT hr = enter("Settings.put_" #Name " " + std::to_string(value != FALSE)); FAILED(hr)) \
      return hr;                                                                                    \
    view_.settings[#Name] = value ? "1" : "0";                                                      \
    return S_OK;                                                                                    \
  }

// Keeps no values of its own: the flags and the user agent are read from and written to
// view_.settings under the property's name. A missing key means the property was not set there, so
// the getter falls back to its default. Flags are stored as "1" or "0", and a getter takes any
// text other than "1" as false.
class Settings final : public ICoreWebView2Settings6, public ViewObject {
 public:
  // Interface ids with their names, oldest first. In WebView2 each version derives from the one
  // before it, so the single base class ICoreWebView2Settings6 covers every row.
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2Settings, "ICoreWebView2Settings"},
                                      {&IID_ICoreWebView2Settings2, "ICoreWebView2Settings2"},
                                      {&IID_ICoreWebView2Settings3, "ICoreWebView2Settings3"},
                                      {&IID_ICoreWebView2Settings4, "ICoreWebView2Settings4"},
                                      {&IID_ICoreWebView2Settings5, "ICoreWebView2Settings5"},
                                      {&IID_ICoreWebView2Settings6, "ICoreWebView2Settings6"}};
  explicit Settings(View& view) : ViewObject("Settings", view) {}
  STANDIN_UNKNOWN(ICoreWebView2Settings6)

  STANDIN_FLAG(IsScriptEnabled, true)
  STANDIN_FLAG(IsWebMessageEnabled, true)
  STANDIN_FLAG(AreDefaultScriptDialogsEnabled, true)
  STANDIN_FLAG(IsStatusBarEnabled, true)
  STANDIN_FLAG(AreDevToolsEnabled, true)
  STANDIN_FLAG(AreDefaultContextMenusEnabled, true)
  STANDIN_FLAG(AreHostObjectsAllowed, true)
  STANDIN_FLAG(IsZoomControlEnabled, true)
  STANDIN_FLAG(IsBuiltInErrorPageEnabled, true)
  STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled, true)
  STANDIN_FLAG(IsPasswordAutosaveEnabled, false)
  STANDIN_FLAG(IsGeneralAutofillEnabled, true)
  STANDIN_FLAG(IsPinchZoomEnabled, true)
  STANDIN_FLAG(IsSwipeNavigationEnabled, true)

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override {
    if (HRESULT hr = enter("Settings.get_UserAgent"); FAILED(hr)) return hr;
    auto found = view_.settings.find("UserAgent");
    // The test is for the key, not for its text: a user agent set to an empty string is handed
    // back empty and does not bring the default back.
    return putString(found == view_.settings.end() ? kUserAgent : found->second, out);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    if (HRESULT hr = enter("Settings.put_UserAgent " + utf8(value)); FAILED(hr)) return hr;
    if (!value) return E_INVALIDARG;
    view_.settings["UserAgent"] = utf8(value);
    return S_OK;
  }
};

// A URI the runtime would navigate to: a scheme, then something.
bool plausibleUri(const std::string& uri) {
  std::size_t colon = uri.find(':');
  // Refuses text without a colon, with nothing before it or nothing after it. For "about:" the
  // colon is at 5 and the size is 6, so 5 + 1 == 6 refuses it, while "about:blank" goes on to the
  // loop.
  if (colon == std::string::npos || colon == 0 || colon + 1 == uri.size()) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = uri[i];
    // Letters may stand anywhere in the scheme; digits, plus, minus and dot only after the first
    // character. So "a1:x" passes and "1a:x" fails at i == 0. A space or a slash before the colon
    // fails as well.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  // What follows the colon is not looked at, so "localhost:8080" passes with "localhost" taken as
  // the scheme.
  return true;
}

// The receiver of one DevTools-protocol event of a web view: its handlers
// hear of the event when a test fires "DevToolsProtocolEventReceived"
// with that EventName.
class DevToolsReceiver final : public ICoreWebView2DevToolsProtocolEventReceiver, public ViewObject {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2DevToolsProtocolEventReceiver, "ICoreWebView2DevToolsProtocolEventReceiver"}};
  // The name of the protocol event becomes part of the name that handlers are registered under,
  // which keeps the handlers of different protocol events of one view apart.
  DevToolsReceiver(View& view, std::string eventName)
      : ViewObject("DevToolsReceiver", view), handlers_("DevToolsProtocolEventReceived:" + eventName) {}
  STANDIN_UNKNOWN(ICoreWebView2DevToolsProtocolEventReceiver)

  HRESULT STDMETHODCALLTYPE add_DevToolsProtocolEventReceived(ICoreWebView2DevToolsProtocolEventReceivedEventHandler* h,
                                                              EventRegistrationToken* token) override {
    if (HRESULT hr = enter("DevToolsReceiver.add_DevToolsProtocolEventReceived"); FAILED(hr)) return hr;
    return addHandler(view_, handlers_.c_str(), IID_ICoreWebView2DevToolsProtocolEventReceivedEventHandler, h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DevToolsProtocolEventReceived(EventRegistrationToken token) override {
    if (HRESULT hr = enter("DevToolsReceiver.remove_DevToolsProtocolEventReceived", true); FAILED(hr)) return hr;
    return removeHandler(view_, handlers_.c_str(), token);
  }

 private:
  // The full registration name: for the event "Page.loadEventFired" it is
  // "DevToolsProtocolEventReceived:Page.loadEventFired". Adding and removing must both use this
  // text, or a token would be looked up under another name than it was registered under.
  std::string handlers_;
};

// Answers getters from the values reported for the View and writes what it is asked to do into the
// View's lists. Lambdas that outlive a call capture a bare this pointer, so each such call pairs
// an addRef before handing the lambda over with a release as the lambda's last step.
class WebView final : public ICoreWebView2_14, public ViewObject {
 public:
  // The rows run up to the version this class derives from. Each version derives from the one
  // before it, so one pointer serves them all; a newer base class needs its own row here.
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2, "ICoreWebView2"},       {&IID_ICoreWebView2_2, "ICoreWebView2_2"},
      {&IID_ICoreWebView2_3, "ICoreWebView2_3"},   {&IID_ICoreWebView2_4, "ICoreWebView2_4"},
      {&IID_ICoreWebView2_5, "ICoreWebView2_5"},   {&IID_ICoreWebView2_6, "ICoreWebView2_6"},
      {&IID_ICoreWebView2_7, "ICoreWebView2_7"},   {&IID_ICoreWebView2_8, "ICoreWebView2_8"},
      {&IID_ICoreWebView2_9, "ICoreWebView2_9"},   {&IID_ICoreWebView2_10, "ICoreWebView2_10"},
      {&IID_ICoreWebView2_11, "ICoreWebView2_11"}, {&IID_ICoreWebView2_12, "ICoreWebView2_12"},
      {&IID_ICoreWebView2_13, "ICoreWebView2_13"}, {&IID_ICoreWebView2_14, "ICoreWebView2_14"}};
  explicit WebView(View& view) : ViewObject("WebView", view) {}
  STANDIN_UNKNOWN(ICoreWebView2_14)

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    // Cleared before enter, so that a caller whose call is made to fail finds null and not
    // whatever the variable held before.
    if (out) *out = nullptr;
    if (HRESULT hr = enter("WebView.get_Settings"); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    // One settings object serves the whole view. The first caller takes the reference the new
    // object comes with and later callers get an added one, so either way the caller has one
    // reference to release.
    if (!view_.settingsObject) {
      view_.settingsObject = new Settings(view_);
    } else {
      view_.settingsObject->AddRef();
    }
    *out = view_.settingsObject;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return reported("Source", out); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    std::string target = uri ? utf8(uri) : "";
    if (HRESULT hr = enter("WebView.Navigate " + target); FAILED(hr)) return hr;
    // A null uri has become an empty string by now; it has no colon and is refused here, after the
    // call has been entered but before a navigation is recorded.
    if (!plausibleUri(target)) return E_INVALIDARG;
    return navigation("Navigate", target, target);
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (HRESULT hr = enter("WebView.NavigateToString"); FAILED(hr)) return hr;
    if (!html) return E_INVALIDARG;
    // The HTML is the argument that gets recorded, while the page navigated to is "about:blank".
    // Whatever follows the call sees only that target, not the HTML.
    return navigation("NavigateToString", utf8(html), "about:blank");
  }
  STANDIN_EVENT("WebView", NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  STANDIN_EVENT("WebView", ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  STANDIN_EVENT("WebView", SourceChanged, ICoreWebView2SourceChangedEventHandler)
  STANDIN_EVENT("WebView", HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  STANDIN_EVENT("WebView", NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  STANDIN_EVENT("WebView", FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  STANDIN_EVENT("WebView", FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  STANDIN_EVENT("WebView", ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  STANDIN_EVENT("WebView", PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  STANDIN_EVENT("WebView", ProcessFailed, ICoreWebView2ProcessFailedEventHandler)

  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* given) override {
    std::string text = script ? utf8(script) : "";
    if (HRESULT hr = enter("WebView.AddScriptToExecuteOnDocumentCreated " + text); FAILED(hr)) return hr;
    if (!script) return E_INVALIDARG;
    // The handler is optional in this call. Without one holdHandler is not called and hr stays
    // S_OK, so a null handler pointer alone does not mean failure; the check below has to look at
    // hr.
    HRESULT hr = S_OK;
    auto* handler = given ? holdHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                given, IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                "AddScriptToExecuteOnDocumentCreated", &hr)
                          : nullptr;
    if (FAILED(hr)) return hr;
    View* view = &view_;
    // A copy, because the caller's buffer need only last until this method returns and the answer
    // may come later.
    std::wstring source = script;
    addRef();  // the web view stays until the answer
    replyOrHold("AddScriptToExecuteOnDocumentCreated", view_.number, escape(text),
                [this, view, handler, source](HRESULT code, const char* result) {
                  std::wstring id;
                  if (SUCCEEDED(code)) {
                    // A result given with the answer becomes the id as it stands and leaves the
                    // counter alone. Otherwise the counter supplies it: with nextScriptId at 7 the
                    // id is "7" and the next one will be "8".
                    id = result ? wide(result) : std::to_wstring(view->nextScriptId++);
                    // Only a successful answer adds the script, so until then there is no id to
                    // remove it by.
                    view->scripts.emplace_back(id, source);
                  }
                  if (handler) {
                    // On failure the handler gets a null id. On success the pointer belongs to the
                    // local string and lasts only for the length of Invoke.
                    handler->Invoke(code, SUCCEEDED(code) ? id.c_str() : nullptr);
                    letGo(handler);
                  }
                  // Last, because this may be the final reference to the web view; nothing after
                  // it may touch this.
                  release();
                });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    if (HRESULT hr = enter("WebView.RemoveScriptToExecuteOnDocumentCreated " + utf8(id)); FAILED(hr))
      return hr;
    if (!id) return E_INVALIDARG;
    auto& scripts = view_.scripts;
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
      // Compares the text of the ids, not the pointers. The loop must stop after the erase, which
      // makes the iterator invalid. An id that is not found changes nothing and still ends in
      // S_OK.
      if (it->first == id) {
        scripts.erase(it);
        break;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* given) override {
    std::string text = script ? utf8(script) : "";
    if (HRESULT hr = enter("WebView.ExecuteScript " + text); FAILED(hr)) return hr;
    if (!script) return E_INVALIDARG;
    // The fallback is the JSON text null, which the handler receives when the answer succeeds
    // without a result of its own.
    return answerWithJson("ExecuteScript", escape(text), "null", given,
                          IID_ICoreWebView2ExecuteScriptCompletedHandler);
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(std::int32_t format, IStream* stream,
                                           ICoreWebView2CapturePreviewCompletedHandler* given) override {
    if (HRESULT hr = enter("WebView.CapturePreview " + std::to_string(format)); FAILED(hr)) return hr;
    // Format 0 is PNG and 1 is JPEG; the lambda below relies on there being no other value.
    if (!stream || format < 0 || format > 1) return E_INVALIDARG;
    HRESULT hr;
    // Unlike in AddScriptToExecuteOnDocumentCreated, given is passed on even when it is null. No
    // handler back means the call ends with the code holdHandler left in hr, before any reference
    // is taken.
    auto* handler = holdHandler<ICoreWebView2CapturePreviewCompletedHandler>(
        given, IID_ICoreWebView2CapturePreviewCompletedHandler, "CapturePreview", &hr);
    if (!handler) return hr;
    // Keeps the caller's stream alive until the answer, since the caller may release its own
    // reference as soon as this method returns. The lambda gives this one back.
    stream->AddRef();
    addRef();
    replyOrHold("CapturePreview", view_.number, format ? "jpeg" : "png",
                [this, stream, handler, format](HRESULT code, const char*) {
                  // The image is written before the handler is invoked, so the handler can read
                  // it. The stream's position then stands behind the image. A failed answer leaves
                  // the stream untouched.
                  if (SUCCEEDED(code)) writeImage(stream, format);
                  stream->Release();
                  handler->Invoke(code);
                  letGo(handler);
                  release();
                });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (HRESULT hr = enter("WebView.Reload"); FAILED(hr)) return hr;
    // The record has an empty argument, and the target is the Source value at the time of the
    // call, not at the time the navigation runs.
    return navigation("Reload", "", view_.value("Source"));
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override { return post("json", json); }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override { return post("string", text); }
  STANDIN_EVENT("WebView", WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* given) override {
    return devTools("", method, parameters, given);
  }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR name, ICoreWebView2DevToolsProtocolEventReceiver** out) override {
    if (out) *out = nullptr;
    if (HRESULT hr = enter("WebView.GetDevToolsProtocolEventReceiver " + utf8(name ? name : L"")); FAILED(hr))
      return hr;
    // Past this check each call makes a new receiver, even for a name asked for before. Two
    // receivers of one name register their handlers under the same text.
    if (!out || !name) return E_POINTER;
    *out = new DevToolsReceiver(view_, utf8(name));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* out) override {
    if (HRESULT hr = enter("WebView.get_BrowserProcessId"); FAILED(hr)) return hr;
    // The default is 4242. A test that sets BrowserProcessId must give it as decimal digits, since
    // std::stoul throws on text that does not start with a number.
    return putValue<UINT32>(static_cast<UINT32>(std::stoul(view_.value("BrowserProcessId", "4242"))), out);
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* out) override { return flag("CanGoBack", out); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* out) override { return flag("CanGoForward", out); }
  HRESULT STDMETHODCALLTYPE GoBack() override {
    if (HRESULT hr = enter("WebView.GoBack"); FAILED(hr)) return hr;
    // No list of visited pages is kept here, so the target is the current Source, as for Reload.
    // The record tells the calls apart. CanGoBack is not consulted: the call is recorded whatever
    // it reports.
    return navigation("GoBack", "", view_.value("Source"));
  }
  HRESULT STDMETHODCALLTYPE GoForward() override {
    if (HRESULT hr = enter("WebView.GoForward"); FAILED(hr)) return hr;
    return navigation("GoForward", "", view_.value("Source"));
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    if (HRESULT hr = enter("WebView.Stop"); FAILED(hr)) return hr;
    // Written in the form navigation uses, name then tab then an empty argument, but without
    // calling it, because no page load may follow a stop.
    view_.navigations.push_back("Stop\t");
    return S_OK;
  }
  STANDIN_EVENT("WebView", NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  STANDIN_EVENT("WebView", DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override { return reported("DocumentTitle", out); }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return enter("WebView.OpenDevToolsWindow"); }
  STANDIN_EVENT("WebView", ContainsFullScreenElementChanged,
                ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* out) override {
    return flag("ContainsFullScreenElement", out);
  }
  STANDIN_EVENT("WebView", WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, std::int32_t context) override {
    // Uri and context make one entry: "*" with context 0 becomes "*", a tab and "0".
    // RemoveWebResourceRequestedFilter must build the same text, as it finds entries by comparing
    // it whole.
    std::string filter = utf8(uri) + "\t" + std::to_string(context);
    if (HRESULT hr = enter("WebView.AddWebResourceRequestedFilter " + filter); FAILED(hr)) return hr;
    if (!uri || context < 0 || context > 16) return E_INVALIDARG;
    // Duplicates are kept, so a filter added twice has to be removed twice.
    view_.filters.push_back(filter);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, std::int32_t context) override {
    std::string filter = utf8(uri) + "\t" + std::to_string(context);
    if (HRESULT hr = enter("WebView.RemoveWebResourceRequestedFilter " + filter); FAILED(hr)) return hr;
    // Takes out the first equal entry only. The same uri with another context is a different entry
    // and stays.
    for (auto it = view_.filters.begin(); it != view_.filters.end(); ++it) {
      if (*it == filter) {
        view_.filters.erase(it);
        return S_OK;
      }
    }
    // In contrast to removing an unknown script, removing an unknown filter is an error the caller
    // sees: 0x80070490.
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  STANDIN_EVENT("WebView", WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

  // ICoreWebView2_2
  STANDIN_EVENT("WebView", WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
  STANDIN_EVENT("WebView", DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** out) override {
    if (out) *out = nullptr;
    if (HRESULT hr = enter("WebView.get_CookieManager"); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    *out = newCookieManager(view_);
    // A null from newCookieManager is reported as E_NOTIMPL, so S_OK always comes with an object.
    return *out ? S_OK : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** out) override {
    if (out) *out = nullptr;
    if (HRESULT hr = enter("WebView.get_Environment"); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    if (!view_.environment) return E_UNEXPECTED;
    // The View keeps its own pointer to the environment, so the caller needs a reference of its
    // own to release.
    view_.environment->AddRef();
    *out = view_.environment;
    return S_OK;
  }
  // ICoreWebView2_4
  STANDIN_EVENT("WebView", FrameCreated, ICoreWebView2FrameCreatedEventHandler)
  STANDIN_EVENT("WebView", DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
  // ICoreWebView2_5
  STANDIN_EVENT("WebView", ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler)
  // ICoreWebView2_7
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR path, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler* given) override {
    if (HRESULT hr = enter("WebView.PrintToPdf " + utf8(path)); FAILED(hr)) return hr;
    if (!path || !*path) return E_INVALIDARG;
    HRESULT hr;
    auto* handler = holdHandler<ICoreWebView2PrintToPdfCompletedHandler>(
        given, IID_ICoreWebView2PrintToPdfCompletedHandler, "PrintToPdf", &hr);
    if (!handler) return hr;
    // The answer may come after the caller's path buffer is gone, so the lambda carries a copy.
    std::wstring file = path;
    addRef();
    replyOrHold("PrintToPdf", view_.number, escape(utf8(path)),
                [this, handler, file](HRESULT code, const char* result) {
                  // Read from left to right: a failed code or the result "0" stops before
                  // writePdf, so no file appears. A null result counts as consent. This lets a
                  // test report a print that ended without an error and yet did not print.
                  bool printed = SUCCEEDED(code) && (!result || std::string(result) != "0") && writePdf(file);
                  // A file that could not be written changes only the flag: the handler then gets
                  // the successful code together with FALSE.
                  handler->Invoke(code, printed ? TRUE : FALSE);
                  letGo(handler);
                  release();
                });
    return S_OK;
  }
  // ICoreWebView2_8
  STANDIN_EVENT("WebView", IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* out) override { return flag("IsMuted", out); }
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL muted) override {
    if (HRESULT hr = enter("WebView.put_IsMuted " + std::to_string(muted != FALSE)); FAILED(hr)) return hr;
    std::string value = muted ? "1" : "0";
    // Setting the value it already has raises no event. A view that was never muted counts as "0",
    // so a first call with FALSE ends here too.
    if (view_.value("IsMuted", "0") == value) return S_OK;
    // Stored before the event is queued, so a handler that asks get_IsMuted reads the new value.
    view_.reported["IsMuted"] = value;
    notifyLater("IsMutedChanged", view_.webView);
    return S_OK;
  }
  STANDIN_EVENT("WebView", IsDocumentPlayingAudioChanged,
                ICoreWebView2IsDocumentPlayingAudioChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* out) override {
    return flag("IsDocumentPlayingAudio", out);
  }
  // ICoreWebView2_9
  STANDIN_EVENT("WebView", IsDefaultDownloadDialogOpenChanged,
                ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler)
  // ICoreWebView2_10
  STANDIN_EVENT("WebView", BasicAuthenticationRequested,
                ICoreWebView2BasicAuthenticationRequestedEventHandler)
  // ICoreWebView2_11
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR session, LPCWSTR method, LPCWSTR parameters,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* given) override {
    // A null or empty session gives the same record as CallDevToolsProtocolMethod; both calls are
    // entered under that one name.
    return devTools(session ? utf8(session) : "", method, parameters, given);
  }
  STANDIN_EVENT("WebView", ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
  // ICoreWebView2_12
  STANDIN_EVENT("WebView", StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* out) override { return reported("StatusBarText", out); }
  // ICoreWebView2_13
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override {
    if (out) *out = nullptr;
    if (HRESULT hr = enter("WebView.get_Profile"); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    *out = profileOf(view_);
    // As with the cookie manager, a null object turns into E_NOTIMPL.
    return *out ? S_OK : E_NOTIMPL;
  }
  // ICoreWebView2_14
  STANDIN_EVENT("WebView", ServerCertificateErrorDetected,
                ICoreWebView2ServerCertificateErrorDetectedEventHandler)
  HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(
      ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler* given) override {
    if (HRESULT hr = enter("WebView.ClearServerCertificateErrorActions"); FAILED(hr)) return hr;
    return codeLater(given, IID_ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler,
                     "ClearServerCertificateErrorActions", S_OK);
  }

 private:
  // The name serves twice: as the end of the recorded call, as in "WebView.get_Source", and as the
  // key of the value. The two cannot differ, so a new getter must use the property's exact name.
  HRESULT reported(const char* name, LPWSTR* out) {
    if (HRESULT hr = enter(std::string("WebView.get_") + name); FAILED(hr)) return hr;
    return putString(view_.value(name), out);
  }
  // Only the text "1" is TRUE. A value that was not set defaults to "0", and a word such as "true"
  // also reads as FALSE.
  HRESULT flag(const char* name, BOOL* out) {
    if (HRESULT hr = enter(std::string("WebView.get_") + name); FAILED(hr)) return hr;
    return putValue<BOOL>(view_.value(name, "0") == "1", out);
  }

  // Records a navigation call; with automatic navigation on, the whole
  // navigation to `target` follows later.
  HRESULT navigation(const char* call, const std::string& argument, const std::string& target) {
    // Recorded before anything else happens, so the list keeps the order of the calls, not the
    // order in which pages load.
    view_.navigations.push_back(std::string(call) + "\t" + escape(argument));
    // Page mode takes precedence over automatic navigation. With neither on, the record is all
    // that happens, and events are left for the test to fire.
    if (pageMode()) {
      loadPage(view_, target);
    } else if (autoNavigation()) {
      View* view = &view_;
      // The posted task runs after this call has returned, so it needs the web view kept alive. It
      // also takes its own copy of target, which is only a reference to the caller's string.
      addRef();
      postToThisThread([this, view, target] {
        // The view may be closed between the call and the task; then no events are run, but the
        // release below still has to happen.
        if (!view->closed) runNavigation(*view, target, 0, {});
        release();
      });
    }
    return S_OK;
  }

  HRESULT post(const char* kind, LPCWSTR message) {
    // The first letter of kind picks the method name: "json" gives PostWebMessageAsJson, anything
    // else PostWebMessageAsString. A further kind would need its own case here.
    if (HRESULT hr = enter(std::string("WebView.PostWebMessageAs") + (kind[0] == 'j' ? "Json" : "String"));
        FAILED(hr))
      return hr;
    if (!message) return E_INVALIDARG;
    // The kind goes in front of the message, so a test can tell the JSON text of a string from the
    // string itself. A null message has been entered but leaves no entry.
    view_.posted.push_back(std::string(kind) + "\t" + escape(utf8(message)));
    return S_OK;
  }

  HRESULT devTools(const std::string& session, LPCWSTR method, LPCWSTR parameters,
                   ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* given) {
    // Null parameters are recorded as empty text, so the tab after the method is there in either
    // case.
    std::string argument = utf8(method) + "\t" + escape(parameters ? utf8(parameters) : "");
    // The session makes a third column only when there is one. Method "A" with parameters "{}"
    // gives "A", tab, "{}", and session "s" adds a tab and "s". The same text goes to enter and to
    // answerWithJson.
    if (!session.empty()) argument += "\t" + session;
    if (HRESULT hr = enter("WebView.CallDevToolsProtocolMethod " + argument); FAILED(hr)) return hr;
    if (!method || !*method) return E_INVALIDARG;
    return answerWithJson("CallDevToolsProtocolMethod", argument, "{}", given,
                          IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler);
  }

  // ExecuteScript and DevTools calls: both handlers are Invoke(code, json).
  template <class Handler>
  HRESULT answerWithJson(const char* call, const std::string& argument, const char* fallback, Handler* given,
                         const GUID& iid) {
    HRESULT hr;
    // A handler is required here. When none comes back the call ends with the code in hr, before
    // the web view's reference is taken, so there is nothing to undo.
    auto* handler = holdHandler<Handler>(given, iid, call, &hr);
    if (!handler) return hr;
    addRef();
    std::string orElse = fallback;
    replyOrHold(call, view_.number, argument, [this, handler, orElse](HRESULT code, const char* result) {
      // A given result is passed on whatever the code. Without one, success gives the fallback,
      // "{}" for a DevTools call and null for a script, and failure gives the JSON text null. The
      // handler thus never receives a null pointer.
      std::wstring json = result ? wide(result) : SUCCEEDED(code) ? wide(orElse) : L"null";
      handler->Invoke(code, json.c_str());
      letGo(handler);
      release();
    });
    return S_OK;
  }

  static void writeImage(IStream* stream, std::int32_t format) {
    // A transparent 1x1 PNG; for JPEG only its first markers, enough for a
    // caller to tell the format.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
        0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00,
        0x01, 0x7A, 0x5E, 0xAB, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    static const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    ULONG written = 0;
    // Takes 0 as PNG and everything else as JPEG, which holds because CapturePreview lets only 0
    // and 1 through.
    if (format == 0) {
      stream->Write(png, sizeof png, &written);
    } else {
      stream->Write(jpeg, sizeof jpeg, &written);
    }
  }

  static bool writePdf(const std::wstring& path) {
    // An existing file is replaced. Missing folders are not created, so a path into one gives
    // false and the print handler hears FALSE.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    static const char pdf[] = "%PDF-1.4\n%%EOF\n";
    DWORD written = 0;
    // One less than the array's size, to leave out the terminating null: the array has 16 bytes
    // and 15 are written.
    BOOL ok = WriteFile(file, pdf, sizeof pdf - 1, &written, nullptr);
    // Closed before the handler is invoked. The file was opened without sharing, so a handler
    // could not open it while this handle was still there.
    CloseHandle(file);
    // A short write counts as a failure too, even when WriteFile itself reports success.
    return ok && written == sizeof pdf - 1;
  }
};

}  // namespace

// Gives the caller one reference to the view's only web view, making it on the first call. The new
// object's own reference goes to that first caller; later callers get an added one, and each must
// release theirs.
ICoreWebView2* webViewOf(View& view) {
  if (!view.webView) {
    view.webView = new WebView(view);
  } else {
    view.webView->AddRef();
  }
  return view.webView;
}

}  // namespace standin
