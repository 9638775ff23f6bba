// The control functions of the views, the held calls and the events.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "testing/webview2/body_reads.h"
#include "testing/webview2/calls.h"
#include "testing/webview2/control.h"
#include "testing/webview2/controller.h"
#include "testing/webview2/profile.h"
#include "testing/webview2/runtime.h"
#include "testing/webview2/view.h"

using namespace standin;

namespace {

// Returned in place of a length for an unknown name or number. A known value that is empty gives
// length 0, so a test can tell the two apart.
constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

std::string lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\n";
  return text;
}

// The settings that can be read by name. readView checks against this list because the view's own
// map may lack a setting, and a missing entry there reads as empty, not as unknown.
const std::set<std::string>& settingNames() {
  static const std::set<std::string> names = {"IsScriptEnabled",
                                              "IsWebMessageEnabled",
                                              "AreDefaultScriptDialogsEnabled",
                                              "IsStatusBarEnabled",
                                              "AreDevToolsEnabled",
                                              "AreDefaultContextMenusEnabled",
                                              "AreHostObjectsAllowed",
                                              "IsZoomControlEnabled",
                                              "IsBuiltInErrorPageEnabled",
                                              "UserAgent",
                                              "AreBrowserAcceleratorKeysEnabled",
                                              "IsPasswordAutosaveEnabled",
                                              "IsGeneralAutofillEnabled",
                                              "IsPinchZoomEnabled",
                                              "IsSwipeNavigationEnabled"};
  return names;
}

// A value of a view as StandinRead names it; false for an unknown name.
bool readView(const View& view, const std::string& name, std::string* out) {
  if (name == "ParentWindow") {
    char text[32];
    // Hexadecimal without a 0x prefix, so a null parent reads as "0". A 64-bit handle needs at
    // most 16 digits and the NUL, which fits the buffer.
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(view.parent)));
    *out = text;
  } else if (name == "Bounds") {
    *out = describe(view.bounds);
  } else if (name == "IsVisible") {
    *out = view.visible ? "1" : "0";
  } else if (name == "ZoomFactor") {
    *out = describe(view.zoom);
  } else if (name == "DefaultBackgroundColor") {
    *out = describe(view.background);
  } else if (name == "Closed") {
    *out = view.closed ? "1" : "0";
  } else if (name == "Gone") {
    *out = view.gone ? "1" : "0";
  } else if (name.rfind("Options.", 0) == 0) {
    // The 8 skips "Options.". A property that is not in the map still counts as known and reads as
    // empty.
    auto found = view.options.find(name.substr(8));
    *out = found == view.options.end() ? "" : found->second;
  } else if (name.rfind("Settings.", 0) == 0) {
    // The 9 skips "Settings.". "Settings.UserAgent" looks up "UserAgent" and reads as empty while
    // the map has no value for it, but a name outside settingNames is refused.
    if (!settingNames().count(name.substr(9))) return false;
    auto found = view.settings.find(name.substr(9));
    *out = found == view.settings.end() ? "" : found->second;
  } else if (name == "Scripts") {
    // The loop below only appends, so whatever the caller's string held must go first. Ids and
    // scripts are escaped so that a tab or line break inside a script cannot be taken for a
    // separator.
    out->clear();
    for (const auto& [id, script] : view.scripts)
      *out += escape(utf8(id.c_str())) + "\t" + escape(utf8(script.c_str())) + "\n";
  } else if (name == "Filters") {
    *out = lines(view.filters);
  } else if (name == "Navigations") {
    *out = lines(view.navigations);
  } else if (name == "Posted") {
    *out = lines(view.posted);
  } else if (name == "Focus") {
    *out = lines(view.focus);
  } else if (name == "RootVisualTarget") {
    *out = view.rootVisual;
  } else if (name == "Mouse") {
    *out = lines(view.mouse);
  } else if (name.rfind("Handlers.", 0) == 0) {
    // An event without an entry counts 0 handlers, so a misspelt event name also reads as "0" and
    // not as unknown.
    auto found = view.handlers.find(name.substr(9));
    *out = std::to_string(found == view.handlers.end() ? 0 : found->second.size());
  } else if (name == "Source" || name == "DocumentTitle" || name == "IsMuted" || name == "CanGoBack" ||
             name == "CanGoForward" || name == "BrowserProcessId" || name == "IsDocumentPlayingAudio" ||
             name == "StatusBarText" || name == "ContainsFullScreenElement" || name == "ProfileName" ||
             name == "Profile.DefaultDownloadFolderPath" || name == "Profile.PreferredColorScheme") {
    *out = view.value(name);
  } else {
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT __stdcall StandinSetInterfaceAbsent(const char* name, BOOL absent) {
  // The 13 characters compared are the whole prefix, so "ICoreWebView2Settings4" passes and
  // "IUnknown" does not. The rest of the name is not checked here.
  if (!name || std::strncmp(name, "ICoreWebView2", 13) != 0) return E_INVALIDARG;
  setInterfaceAbsent(name, absent != FALSE);
  return S_OK;
}

__declspec(dllexport) HRESULT __stdcall StandinFailCall(const char* call, HRESULT code, int count) {
  // Calls that may also be set to succeed with nothing done.
  static const std::set<std::string> emptySuccess = {"Controller.get_CoreWebView2"};
  // The dot is what marks a "Kind.Method" name. A well-formed name that matches no call is not
  // refused here.
  if (!call || !std::strchr(call, '.') || count < 0) return E_INVALIDARG;
  // A success code is allowed only for the calls in emptySuccess. "WebView.Navigate" with S_OK and
  // count 1 is refused, but with count 0 any code passes, since that only clears the setting.
  if (count > 0 && !FAILED(code) && !emptySuccess.count(call)) return E_INVALIDARG;
  setFailingCall(call, code, count);
  return S_OK;
}

__declspec(dllexport) int __stdcall StandinViews() { return viewCount(); }

__declspec(dllexport) std::size_t
    __stdcall StandinRead(int number, const char* name, char* buffer, std::size_t capacity) {
  if (!name) return kUnknown;
  std::string value;
  // View -1 stands for the runtime as a whole, which answers only to "Cookies." names. What
  // follows those 8 characters is the profile.
  if (number == -1) {
    if (std::strncmp(name, "Cookies.", 8) != 0) return kUnknown;
    value = cookieLines(name + 8);
  } else {
    View* view = viewAt(number);
    if (!view || !readView(*view, name, &value)) return kUnknown;
  }
  // The result is the full length even when the buffer was too small, so a caller sees a cut text
  // by a length that is not below its capacity.
  return copyOut(value, buffer, capacity);
}

__declspec(dllexport) HRESULT __stdcall StandinWrite(int number, const char* name, const char* value) {
  // A narrower list than the names StandinRead takes: what the host itself sets, such as bounds or
  // settings, cannot be written here. "Cursor" is the other way round, writable but unknown to
  // readView.
  static const std::set<std::string> writable = {
      "Source",       "DocumentTitle",    "CanGoBack",
      "CanGoForward", "BrowserProcessId", "IsDocumentPlayingAudio",
      "IsMuted",      "StatusBarText",    "ContainsFullScreenElement",
      "ProfileName",  "Cursor"};
  View* view = viewAt(number);
  if (!view || !name || !value || !writable.count(name)) return E_INVALIDARG;
  // Changes only what the view reports from now on. No handler is called, so a test that wants the
  // host to notice fires the matching event as well.
  view->reported[name] = value;
  return S_OK;
}

__declspec(dllexport) HRESULT
    __stdcall StandinFireEvent(int number, const char* event, const char* fields, int* eventId) {
  View* view = viewAt(number);
  if (!view || !event) return E_INVALIDARG;
  // Dropped files travel apart from the named fields, because "File" may be given several times.
  // parseFields collects them here.
  std::vector<std::string> files;
  Fields parsed = parseFields(fields, &files);
  return fireEvent(*view, event, std::move(parsed), std::move(files), eventId);
}

__declspec(dllexport) std::size_t
    __stdcall StandinEventResult(int eventId, char* buffer, std::size_t capacity) {
  // Looked up by the number StandinFireEvent gave out, not by view.
  EventRecord* record = eventRecord(eventId);
  if (!record) return kUnknown;
  std::string text;
  // Values are escaped to keep one put on one line: a value of two lines comes out as a single
  // line with "\n" written in it. The Deferral and Handlers lines follow even when nothing was
  // put.
  for (const auto& [name, value] : record->puts) text += name + "=" + escape(value) + "\n";
  text += "Deferral=" + record->deferral + "\n";
  text += "Handlers=" + std::to_string(record->handlers) + "\n";
  return copyOut(text, buffer, capacity);
}

__declspec(dllexport) HRESULT __stdcall StandinReadBody(int eventId, const char* how) {
  // Null is taken as no options at all, which leaves every default of the reading in force.
  return readBody(eventId, how ? how : "");
}

__declspec(dllexport) std::size_t __stdcall StandinBodyState(int eventId, char* buffer, std::size_t capacity) {
  // Unlike StandinEventResult, an event without a kept body is not reported as kUnknown here; its
  // state is simply empty text.
  return copyOut(bodyState(eventId), buffer, capacity);
}

__declspec(dllexport) HRESULT
    __stdcall StandinRunNavigation(int number, const char* uri, int webErrorStatus, const char* fields) {
  View* view = viewAt(number);
  // 0 is a valid status and means the navigation succeeds; only negative numbers are refused.
  if (!view || !uri || webErrorStatus < 0) return E_INVALIDARG;
  // No file list is passed, since a navigation carries no dropped files.
  return runNavigation(*view, uri, webErrorStatus, parseFields(fields, nullptr));
}

__declspec(dllexport) void __stdcall StandinSetAutoNavigation(BOOL on) { setAutoNavigation(on != FALSE); }

__declspec(dllexport) HRESULT __stdcall StandinSetReply(const char* call, HRESULT code, const char* result) {
  // A null call is caught here because setReply takes a std::string, which must not be built from
  // null. A null result is passed on and restores the call's default.
  return call ? setReply(call, code, result) : E_INVALIDARG;
}

__declspec(dllexport) HRESULT __stdcall StandinHold(const char* call, BOOL hold) {
  // Any nonzero BOOL counts as on. Turning a hold off lets later calls through but leaves those
  // already waiting to StandinAnswer.
  return call ? setHeld(call, hold != FALSE) : E_INVALIDARG;
}

__declspec(dllexport) std::size_t __stdcall StandinPending(char* buffer, std::size_t capacity) {
  return copyOut(pendingText(), buffer, capacity);
}

__declspec(dllexport) HRESULT __stdcall StandinAnswer(int id, HRESULT code, const char* result) {
  // The handler runs before this returns, so whatever it does, further held calls included, has
  // happened by the time the test goes on.
  return answerHeld(id, code, result);
}

__declspec(dllexport) HRESULT __stdcall StandinSetCookies(const char* profile, const char* text) {
  // Both texts are required: to leave a profile without cookies a test passes an empty list, not
  // null.
  return profile && text ? setCookies(profile, text) : E_INVALIDARG;
}

__declspec(dllexport) HRESULT __stdcall StandinSetCookieWrites(int hiddenReads, BOOL ignoreDeletes,
                                                               BOOL keepDomainCase) {
  // The range of hiddenReads is left to setCookieWrites, whose error comes back unchanged.
  return setCookieWrites(hiddenReads, ignoreDeletes != FALSE, keepDomainCase != FALSE);
}

__declspec(dllexport) HRESULT __stdcall StandinSetProcesses(const char* text) {
  return text ? setProcesses(text) : E_INVALIDARG;
}
}
