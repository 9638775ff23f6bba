// Events a test fires on a view: their arguments are built from text
// fields, every handler of the event is called at once, and what handlers
// put on the arguments is kept in the event's record.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "testing/webview2/body_reads.h"
#include "testing/webview2/completion.h"
#include "testing/webview2/events.h"
#include "testing/webview2/objects.h"

namespace standin {
namespace {

// Arguments read their properties from the fields and write every put to
// the record of their event as well as back to the fields.
class Args : public Object {
 public:
  // The record is kept as a number and not as a pointer, so a put or a deferral looks it up at the
  // moment of use and copes with a record that is no longer found.
  Args(const char* kind, Fields fields, int record)
      : Object(kind), fields_(std::move(fields)), record_(record) {}

 protected:
  // A missing field reads as an empty string, which number() in turn reads as 0, so a test names
  // just the fields its case depends on. Getters that must tell missing from empty ask
  // fields_.count() themselves.
  std::string text(const std::string& name) const {
    auto found = fields_.find(name);
    return found == fields_.end() ? "" : found->second;
  }
  // Base 0 lets a field be decimal, hex or octal: "16" and "0x10" both give 16, but "010" gives 8.
  // Text that does not start with a number gives 0, so a flag written as "true" reads as FALSE;
  // flags have to be "1" or another nonzero number.
  long long number(const std::string& name) const { return std::strtoll(text(name).c_str(), nullptr, 0); }

  HRESULT string(const std::string& name, LPWSTR* out) { return putString(text(name), out); }
  // The comparison reduces the number to exactly TRUE or FALSE, so a field of "2" still reads as
  // 1.
  HRESULT flag(const std::string& name, BOOL* out) { return putValue<BOOL>(number(name) != 0, out); }
  template <class T>
  HRESULT integer(const std::string& name, T* out) {
    // The cast narrows from 64 bits without a range check. That lets a 32-bit property be written
    // in hex: "0xC0000001" read as an INT arrives as -1073741823.
    return putValue<T>(static_cast<T>(number(name)), out);
  }
  HRESULT put(const std::string& name, const std::string& value) {
    // Writing the field back makes a later getter return what was put, even when a different
    // handler of the same event reads it. The record below keeps the puts in order with repeats,
    // so a test can see "Cancel" set to 1 and then to 0.
    fields_[name] = value;
    if (EventRecord* record = eventRecord(record_)) record->puts.emplace_back(name, value);
    return S_OK;
  }
  // Stored as "1" or "0" whatever nonzero BOOL came in, because cancelled() and runNavigation
  // compare the recorded text with "1".
  HRESULT putFlag(const std::string& name, BOOL value) { return put(name, value ? "1" : "0"); }
  // Defined below the Deferral class, since it creates one and needs the complete type.
  HRESULT deferral(ICoreWebView2Deferral** out);

  Fields fields_;
  int record_;
};

// Property macros: a getter reads the field of its name, a setter puts it.
#define ARG_STRING(Name) \
  HRESULT STDMETHODCALLTYPE get_##Name(LPWSTR* out) override { return string(#Name, out); }
// `#Name` turns the property name into the field name, so ARG_FLAG(Cancel) defines get_Cancel
// reading the field "Cancel". A misspelt field in a test is therefore not an error; the property
// just reads as FALSE.
#define ARG_FLAG(Name) \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override { return flag(#Name, out); }
// Type has to match the interface's parameter exactly, or `override` rejects the getter at compile
// time.
#define ARG_NUMBER(Name, Type) \
  HRESULT STDMETHODCALLTYPE get_##Name(Type* out) override { return integer(#Name, out); }
// Used beside ARG_FLAG of the same name, this makes a property that reads back what was put;
// alone, it is write-only on the interface.
#define ARG_PUT_FLAG(Name) \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override { return putFlag(#Name, value); }
// The value is recorded in decimal, a form number() parses back to the same value, so a matching
// ARG_NUMBER getter round-trips.
#define ARG_PUT_NUMBER(Name, Type) \
  HRESULT STDMETHODCALLTYPE put_##Name(Type value) override { return put(#Name, std::to_string(value)); }
#define ARG_PUT_STRING(Name) \
  HRESULT STDMETHODCALLTYPE put_##Name(LPCWSTR value) override { return put(#Name, utf8(value)); }
// For arguments whose event can be deferred; the one-per-event rule is enforced in Args::deferral
// through the shared record, not in the arguments object.
#define ARG_DEFERRAL \
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }

// The handle a handler keeps to finish an event later. It carries just the record number, so it
// does not keep the arguments alive; a handler that uses them after returning needs its own
// reference to them.
class Deferral final : public ICoreWebView2Deferral, public Object {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2Deferral, "ICoreWebView2Deferral"}};
  explicit Deferral(int record) : Object("Deferral"), record_(record) {}
  STANDIN_UNKNOWN(ICoreWebView2Deferral)
  HRESULT STDMETHODCALLTYPE Complete() override {
    // The state in the record moves from "none" to "held" to "completed" and not back. A second
    // Complete finds "completed" and gets E_UNEXPECTED without another journal line.
    EventRecord* record = eventRecord(record_);
    if (!record || record->deferral != "held") return E_UNEXPECTED;
    record->deferral = "completed";
    journal("Deferral.Complete");
    return S_OK;
  }

 private:
  int record_;
};

HRESULT Args::deferral(ICoreWebView2Deferral** out) {
  if (!out) return E_POINTER;
  EventRecord* record = eventRecord(record_);
  // The test is against "none", so a second request is refused both while the first deferral is
  // held and after it was completed.
  if (!record || record->deferral != "none") return E_UNEXPECTED;  // one deferral an event
  record->deferral = "held";
  *out = new Deferral(record_);
  return S_OK;
}

// The fields under `prefix.`, without it: the part a sub-object reads.
Fields under(const Fields& fields, const std::string& prefix) {
  Fields part;
  for (const auto& [name, value] : fields) {
    // Matching at position 0 with the dot included keeps similar names apart: for the prefix
    // "Request", "Request.Uri" becomes "Uri", while "RequestedSourceKind" is left out. Just the
    // first level is removed, so "A.B.C" under "A" becomes "B.C".
    if (name.rfind(prefix + ".", 0) == 0) part[name.substr(prefix.size() + 1)] = value;
  }
  return part;
}

// Serves main-frame and frame navigations alike; makeArgs picks it for both event names. Cancel
// goes to the record like other puts, and runNavigation reads it there after the handlers have
// returned.
class NavigationStarting final : public ICoreWebView2NavigationStartingEventArgs3, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2NavigationStartingEventArgs, "ICoreWebView2NavigationStartingEventArgs"},
      {&IID_ICoreWebView2NavigationStartingEventArgs2, "ICoreWebView2NavigationStartingEventArgs2"},
      {&IID_ICoreWebView2NavigationStartingEventArgs3, "ICoreWebView2NavigationStartingEventArgs3"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2NavigationStartingEventArgs3)
  ARG_STRING(Uri)
  ARG_FLAG(IsUserInitiated)
  ARG_FLAG(IsRedirected)
  ARG_FLAG(Cancel)
  ARG_PUT_FLAG(Cancel)
  ARG_NUMBER(NavigationId, UINT64)
  ARG_STRING(AdditionalAllowedFrameAncestors)
  ARG_PUT_STRING(AdditionalAllowedFrameAncestors)
  ARG_NUMBER(NavigationKind, std::int32_t)
};

// In a navigation played by runNavigation, IsErrorPage is set when the navigation ends with a
// nonzero error status, and NavigationId is the id its NavigationStarting carried.
class ContentLoading final : public ICoreWebView2ContentLoadingEventArgs, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2ContentLoadingEventArgs, "ICoreWebView2ContentLoadingEventArgs"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2ContentLoadingEventArgs)
  ARG_FLAG(IsErrorPage)
  ARG_NUMBER(NavigationId, UINT64)
};

// The new address is not part of these arguments. Handlers ask the view for it, which is why
// runNavigation updates the reported Source before it fires this event.
class SourceChanged final : public ICoreWebView2SourceChangedEventArgs, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2SourceChangedEventArgs, "ICoreWebView2SourceChangedEventArgs"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2SourceChangedEventArgs)
  ARG_FLAG(IsNewDocument)
};

// IsSuccess is not worked out from the other fields. Fired without it, the event reports a
// failure, even if HttpStatusCode is "200".
class NavigationCompleted final : public ICoreWebView2NavigationCompletedEventArgs2, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2NavigationCompletedEventArgs, "ICoreWebView2NavigationCompletedEventArgs"},
      {&IID_ICoreWebView2NavigationCompletedEventArgs2, "ICoreWebView2NavigationCompletedEventArgs2"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2NavigationCompletedEventArgs2)
  ARG_FLAG(IsSuccess)
  ARG_NUMBER(WebErrorStatus, std::int32_t)
  ARG_NUMBER(NavigationId, UINT64)
  ARG_NUMBER(HttpStatusCode, int)
};

// Fired by runNavigation just for navigations that succeed, with the same NavigationId as the
// events around it.
class DOMContentLoaded final : public ICoreWebView2DOMContentLoadedEventArgs, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2DOMContentLoadedEventArgs, "ICoreWebView2DOMContentLoadedEventArgs"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2DOMContentLoadedEventArgs)
  ARG_NUMBER(NavigationId, UINT64)
};

// Derives from Object and not Args because it has one fixed value and nothing to put, so it needs
// neither fields nor a record.
class File final : public ICoreWebView2File, public Object {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2File, "ICoreWebView2File"}};
  explicit File(std::string path) : Object("File"), path_(std::move(path)) {}
  STANDIN_UNKNOWN(ICoreWebView2File)
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* out) override { return putString(path_, out); }

 private:
  std::string path_;
};

using Files = Collection<ICoreWebView2ObjectCollectionView, File, IUnknown>;

// A message is given either as "WebMessageAsString", from which the JSON form is derived, or as
// "WebMessageAsJson" for a value that is not a string. The files posted with it come in beside the
// fields because they are a list.
class WebMessageReceived final : public ICoreWebView2WebMessageReceivedEventArgs2, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2WebMessageReceivedEventArgs, "ICoreWebView2WebMessageReceivedEventArgs"},
      {&IID_ICoreWebView2WebMessageReceivedEventArgs2, "ICoreWebView2WebMessageReceivedEventArgs2"}};
  WebMessageReceived(Fields fields, int record, std::vector<std::string> files)
      : Args("WebMessageReceivedEventArgs", std::move(fields), record), files_(std::move(files)) {}
  STANDIN_UNKNOWN(ICoreWebView2WebMessageReceivedEventArgs2)
  ARG_STRING(Source)
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    // The string field wins if both are present, which keeps the two getters consistent: the
    // string `a"b` is returned by TryGetWebMessageAsString as is, and here as the JSON text
    // `"a\"b"`. An empty string field still counts as a string and gives `""`.
    if (fields_.count("WebMessageAsString")) return putString(quoted(text("WebMessageAsString")), out);
    return string("WebMessageAsJson", out);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    // The out pointer is cleared before the type check, so a caller that frees the string after a
    // failure frees null.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!fields_.count("WebMessageAsString")) return E_INVALIDARG;  // the message is not a string
    return string("WebMessageAsString", out);
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** out) override {
    if (!out) return E_POINTER;
    std::vector<File*> files;
    // File objects are made anew for each call, so two calls return different objects for the same
    // paths. With no files the result is an empty collection, not null.
    for (const std::string& path : files_) files.push_back(new File(path));
    *out = new Files("ObjectCollectionView",
                     {&IID_ICoreWebView2ObjectCollectionView, "ICoreWebView2ObjectCollectionView"},
                     std::move(files));
    return S_OK;
  }

 private:
  static std::string quoted(const std::string& text) {
    std::string json = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') {
        json += '\\';
        json += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        wsprintfA(escaped, "\\u%04x", c);
        json += escaped;
      } else {
        json += c;
      }
    }
    return json + "\"";
  }
  std::vector<std::string> files_;
};

// Reads the parent's fields with "WindowFeatures." removed. HasPosition and HasSize are separate
// fields and do not follow from Left or Width, so a test giving "WindowFeatures.Width" sets
// "WindowFeatures.HasSize" too if the host checks it.
class WindowFeatures final : public ICoreWebView2WindowFeatures, public Args {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2WindowFeatures, "ICoreWebView2WindowFeatures"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2WindowFeatures)
  ARG_FLAG(HasPosition)
  ARG_FLAG(HasSize)
  ARG_NUMBER(Left, UINT32)
  ARG_NUMBER(Top, UINT32)
  ARG_NUMBER(Height, UINT32)
  ARG_NUMBER(Width, UINT32)
  ARG_FLAG(ShouldDisplayMenuBar)
  ARG_FLAG(ShouldDisplayStatus)
  ARG_FLAG(ShouldDisplayToolbar)
  ARG_FLAG(ShouldDisplayScrollBars)
};

// The one event here where the handler hands back another web view. The arguments hold a reference
// to it from put_NewWindow until it is replaced or they are released for the last time.
class NewWindowRequested final : public ICoreWebView2NewWindowRequestedEventArgs2, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2NewWindowRequestedEventArgs, "ICoreWebView2NewWindowRequestedEventArgs"},
      {&IID_ICoreWebView2NewWindowRequestedEventArgs2, "ICoreWebView2NewWindowRequestedEventArgs2"}};
  using Args::Args;
  // Drops the reference taken in put_NewWindow. The check is needed because a handler may finish
  // without setting a window.
  void lastReleased() override {
    if (window_) window_->Release();
    window_ = nullptr;
  }
  STANDIN_UNKNOWN(ICoreWebView2NewWindowRequestedEventArgs2)
  ARG_STRING(Uri)
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    // The view behind the pointer is looked up first, since its number is what the record can show
    // as text. Null is accepted and clears the window, recorded as "none"; a foreign pointer is
    // refused before anything changes.
    View* adopted = viewOfWebView(window);
    if (window && !adopted) return E_INVALIDARG;  // not a web view of this runtime
    // The new window gains its reference before the old one loses its own, so putting the same
    // window twice cannot destroy it in between.
    if (window) window->AddRef();
    if (window_) window_->Release();
    window_ = window;
    return put("NewWindow", adopted ? std::to_string(adopted->number) : "none");
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override {
    if (!out) return E_POINTER;
    // No window set is not a failure: the caller gets S_OK and null.
    if (window_) window_->AddRef();
    *out = window_;
    return S_OK;
  }
  // Handled and NewWindow are independent puts. A handler that blocks a popup leaves just Handled
  // in the record, and one that adopts it leaves NewWindow as well.
  ARG_PUT_FLAG(Handled)
  ARG_FLAG(Handled)
  ARG_FLAG(IsUserInitiated)
  ARG_DEFERRAL
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** out) override {
    if (!out) return E_POINTER;
    *out = new WindowFeatures("WindowFeatures", under(fields_, "WindowFeatures"), record_);
    return S_OK;
  }
  ARG_STRING(Name)

 private:
  ICoreWebView2* window_ = nullptr;
};

// State, Handled and SavesInProfile can be given by the test as starting values and then
// overwritten by the handler; the record holds just what the handler put, so an untouched default
// can be told from an explicit choice.
class PermissionRequested final : public ICoreWebView2PermissionRequestedEventArgs3, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2PermissionRequestedEventArgs, "ICoreWebView2PermissionRequestedEventArgs"},
      {&IID_ICoreWebView2PermissionRequestedEventArgs2, "ICoreWebView2PermissionRequestedEventArgs2"},
      {&IID_ICoreWebView2PermissionRequestedEventArgs3, "ICoreWebView2PermissionRequestedEventArgs3"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2PermissionRequestedEventArgs3)
  ARG_STRING(Uri)
  ARG_NUMBER(PermissionKind, std::int32_t)
  ARG_FLAG(IsUserInitiated)
  ARG_NUMBER(State, std::int32_t)
  ARG_PUT_NUMBER(State, std::int32_t)
  ARG_DEFERRAL
  ARG_FLAG(Handled)
  ARG_PUT_FLAG(Handled)
  ARG_FLAG(SavesInProfile)
  ARG_PUT_FLAG(SavesInProfile)
};

// Outlives the event that announced it: the view keeps it in downloads and changeDownload moves it
// on. Its record stays that of the DownloadStarting event, so a Cancel made much later still
// appears there as "DownloadOperation.Cancel". That name differs from the arguments' own "Cancel",
// so the two ways of stopping a download can be told apart.
class DownloadOperation final : public ICoreWebView2DownloadOperation, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2DownloadOperation, "ICoreWebView2DownloadOperation"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2DownloadOperation)
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* given,
                                             EventRegistrationToken* token) override {
    // Checked before the handler is taken, so a call without a token leaves no registration that
    // nobody could remove.
    if (!token) return E_POINTER;
    HRESULT hr;
    auto* handler = holdHandler<ICoreWebView2StateChangedEventHandler>(
        given, IID_ICoreWebView2StateChangedEventHandler, "add_StateChanged", &hr);
    // holdHandler reports its reason through hr when it gives back no handler; the token is then
    // left as it was and no number is used up.
    if (!handler) return hr;
    // Tokens count up from 1 and are not reused, so a stale token cannot remove a later handler,
    // and 0 can stand for no registration.
    token->value = nextToken_++;
    handlers_.push_back({token->value, handler});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->token != token.value) continue;
      IUnknown* handler = it->handler;
      // Erased before the handler is let go of: releasing it can run the host's destructor, and a
      // call back into this object then finds the list already consistent. The break is needed as
      // well, because erase has invalidated the iterator.
      handlers_.erase(it);
      letGo(static_cast<ICoreWebView2StateChangedEventHandler*>(handler));
      break;
    }
    // An unknown or already removed token is accepted without effect, so removing twice is not an
    // error.
    return S_OK;
  }
  ARG_STRING(Uri)
  ARG_STRING(ContentDisposition)
  ARG_STRING(MimeType)
  ARG_NUMBER(TotalBytesToReceive, INT64)
  ARG_NUMBER(BytesReceived, INT64)
  ARG_STRING(ResultFilePath)
  ARG_NUMBER(State, std::int32_t)
  ARG_NUMBER(InterruptReason, std::int32_t)
  HRESULT STDMETHODCALLTYPE Cancel() override { return put("DownloadOperation.Cancel", "1"); }

  void lastReleased() override {
    // The list is emptied before the handlers are released, so code run by a release does not meet
    // entries that are already gone.
    for (Registration& registration : std::exchange(handlers_, {})) {
      letGo(static_cast<ICoreWebView2StateChangedEventHandler*>(registration.handler));
    }
  }

  // Where the runtime writes it, as the host chose when it started.
  void saveTo(const std::string& path) { fields_["ResultFilePath"] = path; }

  // The download moves on: its fields change and the bytes it has received
  // so far ("Body") are in its file, then its StateChanged handlers are
  // called with it as the sender.
  int changeState(Fields fields) {
    if (auto body = fields.find("Body"); body != fields.end()) {
      // Written ahead of the other changes, so handlers told of the new state find the bytes in
      // place. It also means the body goes to the path held before this call, not to a
      // ResultFilePath among the same fields.
      writeBody(body->second);
      // Removed so that file content is not stored as if it were a property of the download.
      fields.erase(body);
    }
    for (const auto& [name, value] : fields) fields_[name] = value;
    // Handlers are called from a copy of the list with a reference held on each, because a handler
    // may remove itself or another one while it runs. One removed during the round is still called
    // in it; one added has to wait for the next change.
    std::vector<Registration> list = handlers_;
    for (Registration& registration : list) registration.handler->AddRef();
    for (Registration& registration : list) {
      // The second argument is null because this event has no arguments; handlers read the new
      // State from the sender.
      static_cast<ICoreWebView2StateChangedEventHandler*>(registration.handler)->Invoke(this, nullptr);
    }
    for (Registration& registration : list) registration.handler->Release();
    // The number of handlers called, which changeDownload stores in the event's record.
    return static_cast<int>(list.size());
  }

 private:
  void writeBody(const std::string& body) {
    // CREATE_ALWAYS replaces an earlier file, so a test passes the whole content so far each time,
    // not the piece that was added. After "ab", a further step passes "abcd". An empty body leaves
    // an empty file.
    HANDLE file = CreateFileW(wide(text("ResultFilePath")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // A file that cannot be created is reported as a fault, and the state change then goes on to
      // its handlers.
      fault("a download could not write its file: " + text("ResultFilePath"));
      return;
    }
    DWORD written = 0;
    WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
    CloseHandle(file);
  }

  std::vector<Registration> handlers_;
  std::int64_t nextToken_ = 1;
};

class DownloadStarting final : public ICoreWebView2DownloadStartingEventArgs, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2DownloadStartingEventArgs, "ICoreWebView2DownloadStartingEventArgs"}};
  // The fields are copied into the base and not moved, because the initializer after it still
  // reads them for the operation. The operation starts with one reference, which belongs to these
  // arguments; the one added in the body belongs to the view.
  DownloadStarting(Fields fields, int record, View& view)
      : Args("DownloadStartingEventArgs", fields, record),
        operation_(new DownloadOperation("DownloadOperation", under(fields, "DownloadOperation"), record)) {
    // The runtime holds a download until it completes or is interrupted.
    operation_->AddRef();
    // Its position in this list is the number a later "DownloadStateChanged" uses to select it.
    // Being added at construction, it is already the last entry when the handlers run, and
    // fireEvent relies on that if they cancel.
    view.downloads.push_back(operation_);
  }
  // Gives up the arguments' reference alone; a download that was not cancelled lives on through
  // the view's.
  void lastReleased() override { std::exchange(operation_, nullptr)->Release(); }
  STANDIN_UNKNOWN(ICoreWebView2DownloadStartingEventArgs)
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    if (!out) return E_POINTER;
    // The caller gets a reference of its own to the same object on each call, so handlers
    // registered on it are there when the state changes later.
    operation_->AddRef();
    *out = operation_;
    return S_OK;
  }
  ARG_FLAG(Cancel)
  ARG_PUT_FLAG(Cancel)
  ARG_STRING(ResultFilePath)
  // A path the runtime cannot save to is refused; a test says when.
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    // Asked before anything is touched, so a refused path changes neither the arguments nor the
    // operation and leaves nothing in the record.
    if (std::optional<HRESULT> hr = failingCall("DownloadStartingEventArgs.put_ResultFilePath")) return *hr;
    // The arguments and the operation keep separate ResultFilePath fields, the latter given as
    // "DownloadOperation.ResultFilePath". This copies the host's choice across, and writeBody
    // saves there. saveTo does not record it, so one put leaves one entry.
    operation_->saveTo(utf8(value));
    return put("ResultFilePath", utf8(value));
  }
  ARG_FLAG(Handled)
  ARG_PUT_FLAG(Handled)
  ARG_DEFERRAL

 private:
  DownloadOperation* operation_;
};

// The field "ProcessGone" has no getter here. It is an instruction to fireEvent, which marks the
// views as gone before the handlers are called; without it, the event reports a failure the
// browser survives.
class ProcessFailed final : public ICoreWebView2ProcessFailedEventArgs3, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2ProcessFailedEventArgs, "ICoreWebView2ProcessFailedEventArgs"},
      {&IID_ICoreWebView2ProcessFailedEventArgs2, "ICoreWebView2ProcessFailedEventArgs2"},
      {&IID_ICoreWebView2ProcessFailedEventArgs3, "ICoreWebView2ProcessFailedEventArgs3"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2ProcessFailedEventArgs3)
  ARG_NUMBER(ProcessFailedKind, std::int32_t)
  ARG_NUMBER(Reason, std::int32_t)
  ARG_NUMBER(ExitCode, int)
  ARG_STRING(ProcessDescription)
  ARG_STRING(FailureSourceModulePath)
};

// The field names carry "Response." because the object writes to the record of its event, where a
// test looks for "Response.UserName" and "Response.Password". It starts without fields, so both
// read as empty until the host puts them.
class BasicAuthenticationResponse final : public ICoreWebView2BasicAuthenticationResponse, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2BasicAuthenticationResponse, "ICoreWebView2BasicAuthenticationResponse"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2BasicAuthenticationResponse)
  HRESULT STDMETHODCALLTYPE get_UserName(LPWSTR* out) override { return string("Response.UserName", out); }
  HRESULT STDMETHODCALLTYPE put_UserName(LPCWSTR value) override {
    return put("Response.UserName", utf8(value));
  }
  HRESULT STDMETHODCALLTYPE get_Password(LPWSTR* out) override { return string("Response.Password", out); }
  HRESULT STDMETHODCALLTYPE put_Password(LPCWSTR value) override {
    return put("Response.Password", utf8(value));
  }
};

// Holds one response for its whole life. What one handler puts on it is seen by the next, and a
// host can fill it in after taking a deferral.
class BasicAuthenticationRequested final : public ICoreWebView2BasicAuthenticationRequestedEventArgs,
                                           public Args {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2BasicAuthenticationRequestedEventArgs,
                                       "ICoreWebView2BasicAuthenticationRequestedEventArgs"}};
  BasicAuthenticationRequested(Fields fields, int record)
      : Args("BasicAuthenticationRequestedEventArgs", fields, record),
        response_(new BasicAuthenticationResponse("BasicAuthenticationResponse", {}, record)) {}
  // The pointer is cleared before the release, so it does not dangle while the response is being
  // destroyed; a host that kept its own reference can still use the response.
  void lastReleased() override { std::exchange(response_, nullptr)->Release(); }
  STANDIN_UNKNOWN(ICoreWebView2BasicAuthenticationRequestedEventArgs)
  ARG_STRING(Uri)
  ARG_STRING(Challenge)
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2BasicAuthenticationResponse** out) override {
    if (!out) return E_POINTER;
    response_->AddRef();
    *out = response_;
    return S_OK;
  }
  ARG_FLAG(Cancel)
  ARG_PUT_FLAG(Cancel)
  ARG_DEFERRAL

 private:
  BasicAuthenticationResponse* response_;
};

// Reads the fields under "ServerCertificate.", so a test writes "ServerCertificate.Subject" and so
// on. The PEM text comes from "ServerCertificate.Pem" as given and is not checked against the
// other fields.
class Certificate final : public ICoreWebView2Certificate, public Args {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2Certificate, "ICoreWebView2Certificate"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2Certificate)
  ARG_STRING(Subject)
  ARG_STRING(Issuer)
  ARG_STRING(DisplayName)
  ARG_STRING(DerEncodedSerialNumber)
  HRESULT STDMETHODCALLTYPE ToPemEncoding(LPWSTR* out) override { return string("Pem", out); }
};

// The certificate is built with the arguments and shared by the handlers. Action may start from a
// value of the test's; what the host decides is the Action put in the record.
class ServerCertificateErrorDetected final : public ICoreWebView2ServerCertificateErrorDetectedEventArgs,
                                             public Args {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs,
                                       "ICoreWebView2ServerCertificateErrorDetectedEventArgs"}};
  ServerCertificateErrorDetected(Fields fields, int record)
      : Args("ServerCertificateErrorDetectedEventArgs", fields, record),
        certificate_(new Certificate("Certificate", under(fields, "ServerCertificate"), record)) {}
  void lastReleased() override { std::exchange(certificate_, nullptr)->Release(); }
  STANDIN_UNKNOWN(ICoreWebView2ServerCertificateErrorDetectedEventArgs)
  ARG_NUMBER(ErrorStatus, std::int32_t)
  ARG_STRING(RequestUri)
  HRESULT STDMETHODCALLTYPE get_ServerCertificate(ICoreWebView2Certificate** out) override {
    // The certificate exists from the constructor to the last release, so a getter called on live
    // arguments needs no null check for it.
    if (!out) return E_POINTER;
    certificate_->AddRef();
    *out = certificate_;
    return S_OK;
  }
  ARG_NUMBER(Action, std::int32_t)
  ARG_PUT_NUMBER(Action, std::int32_t)
  ARG_DEFERRAL

 private:
  Certificate* certificate_;
};

// A request's headers one by one, names as written, in their order.
class HeadersIterator final : public ICoreWebView2HttpHeadersCollectionIterator, public Object {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2HttpHeadersCollectionIterator, "ICoreWebView2HttpHeadersCollectionIterator"}};
  // Owns its list, so it stays valid when the headers object it came from is released while the
  // host is still iterating.
  explicit HeadersIterator(std::vector<std::pair<std::string, std::string>> headers)
      : Object("HttpHeadersCollectionIterator"), headers_(std::move(headers)) {}
  STANDIN_UNKNOWN(ICoreWebView2HttpHeadersCollectionIterator)
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (!name || !value) return E_POINTER;
    *name = *value = nullptr;
    if (at_ >= headers_.size()) return E_INVALIDARG;
    if (HRESULT hr = putString(headers_[at_].first, name); FAILED(hr)) return hr;
    return putString(headers_[at_].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* out) override {
    return putValue<BOOL>(at_ < headers_.size(), out);
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* out) override {
    // The position stops at the size, so calling again at the end is harmless. With two headers it
    // goes 0, 1, 2 and the calls return TRUE, then FALSE; a third stays at 2 and returns FALSE.
    if (at_ < headers_.size()) ++at_;
    return putValue<BOOL>(at_ < headers_.size(), out);
  }

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
  std::size_t at_ = 0;
};

// "Name: value" lines, as a request carries its headers.
class RequestHeaders final : public ICoreWebView2HttpRequestHeaders, public Object {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2HttpRequestHeaders, "ICoreWebView2HttpRequestHeaders"}};
  // Parses the text once into two forms: a map for lookup without regard to case, and a list with
  // the original spelling for the iterator. A name that occurs twice keeps its last value in the
  // map and both entries in the list.
  explicit RequestHeaders(const std::string& lines) : Object("HttpRequestHeaders") {
    std::size_t start = 0;
    while (start < lines.size()) {
      std::size_t end = lines.find('\n', start);
      // The last line may lack its line feed; treating the end of the text as the end of the line
      // keeps that header.
      if (end == std::string::npos) end = lines.size();
      std::string line = lines.substr(start, end - start);
      // The first colon splits the line, so later ones stay in the value: "Host: localhost:8080"
      // gives "Host" and "localhost:8080". A line without a colon is ignored.
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        // Spaces after the colon are skipped, however many. If nothing follows them the header is
        // kept with an empty value, which is different from not having it.
        std::size_t value = line.find_first_not_of(' ', colon + 1);
        const std::string text = value == std::string::npos ? "" : line.substr(value);
        headers_[lower(line.substr(0, colon))] = text;
        listed_.emplace_back(line.substr(0, colon), text);
      }
      start = end + 1;
    }
  }
  STANDIN_UNKNOWN(ICoreWebView2HttpRequestHeaders)
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The name is folded the same way as the keys were, so "content-type" finds "Content-Type". A
    // lookup without this step would miss a name that has capitals.
    auto found = headers_.find(lower(utf8(name)));
    // An absent header is a failure here, with a null result; Contains answers the same question
    // without an error.
    if (found == headers_.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return putString(found->second, out);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* out) override {
    return putValue<BOOL>(headers_.count(lower(utf8(name))) != 0, out);
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    headers_[lower(utf8(name))] = utf8(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    headers_.erase(lower(utf8(name)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    if (!out) return E_POINTER;
    *out = new HeadersIterator(listed_);
    return S_OK;
  }

 private:
  static std::string lower(std::string text) {
    // Changes A to Z and leaves other bytes alone, so the result does not depend on the locale and
    // UTF-8 sequences stay intact.
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  }
  std::map<std::string, std::string> headers_;
  std::vector<std::pair<std::string, std::string>> listed_;  // as written, in order
};

// The part of a WebResourceRequested event under "Request.": "Request.Uri", "Request.Method",
// "Request.Headers" and the body fields. It shares the event's record number, so a put made on it
// is listed with those made on the arguments.
class Request final : public ICoreWebView2WebResourceRequest, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2WebResourceRequest, "ICoreWebView2WebResourceRequest"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2WebResourceRequest)
  ARG_STRING(Uri)
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR value) override { return put("Request.Uri", utf8(value)); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    // Falls back to GET when the field is missing, so plain requests need not name a method. A
    // field that is present but empty is returned empty.
    return putString(fields_.count("Method") ? text("Method") : "GET", out);
  }
  // The body: the text of Content, else ContentSize bytes of the
  // stand-in's pattern; none without either.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Content is checked first and wins over ContentSize. An empty Content still yields a stream,
    // one with no bytes, whereas leaving out both fields yields null with S_OK, which a host has
    // to handle.
    if (fields_.count("Content")) {
      *out = newContentStream(text("Content"));
    } else if (fields_.count("ContentSize")) {
      std::string bytes(static_cast<std::size_t>(number("ContentSize")), '\0');
      // The letters a to w repeat every 23 bytes: byte 0 is 'a', byte 22 is 'w' and byte 23 is 'a'
      // again. As 23 shares no factor with power-of-two buffer sizes, a chunk that is lost or
      // repeated shows up as a break in the pattern.
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
      *out = newContentStream(std::move(bytes));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    if (!out) return E_POINTER;
    *out = new RequestHeaders(text("Headers"));
    return S_OK;
  }
};

// Carries the request to the host and takes its response. put_Response turns the response into
// text for the record at once, so a test can check it after the arguments are gone; the field
// "ReadBody" decides when the body is read.
class WebResourceRequested final : public ICoreWebView2WebResourceRequestedEventArgs2, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2WebResourceRequestedEventArgs, "ICoreWebView2WebResourceRequestedEventArgs"},
      {&IID_ICoreWebView2WebResourceRequestedEventArgs2, "ICoreWebView2WebResourceRequestedEventArgs2"}};
  WebResourceRequested(Fields fields, int record)
      : Args("WebResourceRequestedEventArgs", fields, record),
        request_(new Request("WebResourceRequest", under(fields, "Request"), record)) {}
  void lastReleased() override {
    // The request is there from construction, but the response just if the host set one, hence the
    // check on the second release alone.
    std::exchange(request_, nullptr)->Release();
    if (response_) std::exchange(response_, nullptr)->Release();
  }
  STANDIN_UNKNOWN(ICoreWebView2WebResourceRequestedEventArgs2)
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    if (!out) return E_POINTER;
    request_->AddRef();
    *out = request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    // Until a response is put, this returns null with S_OK.
    if (response_) response_->AddRef();
    *out = response_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Null is refused, so a response once set can be replaced but not taken back.
    if (!response) return E_INVALIDARG;
    // Referenced before the previous one is released, which keeps the object alive when the same
    // response is put again.
    response->AddRef();
    if (response_) response_->Release();
    response_ = response;
    // With "ReadBody" set to "later", describeResponse is told not to read the body, so the host's
    // stream is still unread when it is kept below. Any other value, or no field, has it read
    // during this call.
    const bool later = text("ReadBody") == "later";
    for (auto& [name, value] : describeResponse(response, !later)) put("Response." + name, value);
    if (later) {
      // The runtime keeps the body and reads it when the test says.
      IStream* content = nullptr;
      response->get_Content(&content);
      keepBody(record_, content);
      // Drops the reference that get_Content returned to this method. A response without a body
      // leaves the pointer null, which is passed to keepBody as it is.
      if (content) content->Release();
    }
    return S_OK;
  }
  ARG_DEFERRAL
  ARG_NUMBER(ResourceContext, std::int32_t)
  ARG_NUMBER(RequestedSourceKind, std::int32_t)

 private:
  Request* request_;
  ICoreWebView2WebResourceResponse* response_ = nullptr;
};

// A key press reported by the controller. KeyEventLParam and the parts of the physical key status
// are separate fields and are not derived from one another, so a test sets whichever ones the host
// reads.
class AcceleratorKeyPressed final : public ICoreWebView2AcceleratorKeyPressedEventArgs2, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs, "ICoreWebView2AcceleratorKeyPressedEventArgs"},
      {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs2, "ICoreWebView2AcceleratorKeyPressedEventArgs2"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2AcceleratorKeyPressedEventArgs2)
  ARG_NUMBER(KeyEventKind, std::int32_t)
  ARG_NUMBER(VirtualKey, UINT)
  ARG_NUMBER(KeyEventLParam, INT)
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* out) override {
    if (!out) return E_POINTER;
    *out = {static_cast<UINT32>(number("RepeatCount")),
            static_cast<UINT32>(number("ScanCode")),
            number("IsExtendedKey") != 0,
            number("IsMenuKeyDown") != 0,
            number("WasKeyDown") != 0,
            number("IsKeyReleased") != 0};
    return S_OK;
  }
  ARG_FLAG(Handled)
  ARG_PUT_FLAG(Handled)
  HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* out) override {
    // A missing field means enabled, unlike plain flags, which read as FALSE when missing. After a
    // handler puts FALSE the field is "0" and this returns FALSE.
    return putValue<BOOL>(
        !fields_.count("IsBrowserAcceleratorKeyEnabled") || number("IsBrowserAcceleratorKeyEnabled"), out);
  }
  ARG_PUT_FLAG(IsBrowserAcceleratorKeyEnabled)
};

// Sent by the controller when the page gives up focus. Handled put to TRUE ends up in the record
// like the puts of other events.
class MoveFocusRequested final : public ICoreWebView2MoveFocusRequestedEventArgs, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2MoveFocusRequestedEventArgs, "ICoreWebView2MoveFocusRequestedEventArgs"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2MoveFocusRequestedEventArgs)
  ARG_NUMBER(Reason, std::int32_t)
  ARG_FLAG(Handled)
  ARG_PUT_FLAG(Handled)
};

// A DevTools-protocol event the page raised, for the receivers of its name.
class DevToolsProtocolEventReceived final : public ICoreWebView2DevToolsProtocolEventReceivedEventArgs, public Args {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2DevToolsProtocolEventReceivedEventArgs,
                                       "ICoreWebView2DevToolsProtocolEventReceivedEventArgs"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2DevToolsProtocolEventReceivedEventArgs)
  HRESULT STDMETHODCALLTYPE get_ParameterObjectAsJson(LPWSTR* out) override {
    // Written before the failure check, so the journal shows the attempt to read the parameters
    // even when the call is made to fail.
    journal("DevToolsProtocolEventReceivedEventArgs.get_ParameterObjectAsJson");
    if (std::optional<HRESULT> hr = failingCall("DevToolsProtocolEventReceivedEventArgs.get_ParameterObjectAsJson")) {
      if (out) *out = nullptr;
      return *hr;
    }
    return string("ParameterObjectAsJson", out);
  }
};

// One of the web view's own context-menu items. A test describes the
// items in the field "Items", a line each:
// "name\tlabel\tkind\tcommandId\tshortcut\tenabled\tchecked", each ">" in
// front making the item a child of the last item one level up; enabled
// reads as 1 when left empty.
class ContextMenuItem final : public ICoreWebView2ContextMenuItem, public Object {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2ContextMenuItem, "ICoreWebView2ContextMenuItem"}};
  explicit ContextMenuItem(std::vector<std::string> parts)
      : Object("ContextMenuItem"), parts_(std::move(parts)) {
    // Brings the list to exactly seven parts: missing ones become empty and surplus ones are
    // dropped. The getters index it without checks because of this, and a line may stop early, as
    // in "copy\tCopy".
    parts_.resize(7);
  }
  STANDIN_UNKNOWN(ICoreWebView2ContextMenuItem)
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return putString(parts_[0], out); }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* out) override { return putString(parts_[1], out); }
  HRESULT STDMETHODCALLTYPE get_Kind(INT32* out) override { return putValue<INT32>(number(2), out); }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* out) override { return putValue<INT32>(number(3), out); }
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* out) override {
    return putString(parts_[4], out);
  }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* out) override {
    // Empty means enabled, so a short line describes a usable item and "0" is needed to disable
    // it. IsChecked has no such exception: empty is unchecked.
    return putValue<BOOL>(parts_[5].empty() || number(5) != 0, out);
  }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* out) override { return putValue<BOOL>(number(6) != 0, out); }
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** out) override;

  std::vector<ContextMenuItem*> children;  // one reference each

 private:
  INT32 number(std::size_t part) const {
    // Base 0 as in Args::number, so a command id can be written in hex; an empty part gives 0.
    return static_cast<INT32>(std::strtol(parts_[part].c_str(), nullptr, 0));
  }
  void lastReleased() override {
    // Releasing a child may release its own children in turn, so dropping the top item frees a
    // whole submenu unless the host still holds some of it.
    for (ContextMenuItem* child : std::exchange(children, {})) child->Release();
  }
  std::vector<std::string> parts_;
};

using ContextMenuItems = Collection<ICoreWebView2ContextMenuItemCollection, ICoreWebView2ContextMenuItem,
                                    ICoreWebView2ContextMenuItem>;
constexpr Level kContextMenuItemsLevel = {&IID_ICoreWebView2ContextMenuItemCollection,
                                          "ICoreWebView2ContextMenuItemCollection"};

ICoreWebView2ContextMenuItemCollection* newContextMenuItems(const std::vector<ContextMenuItem*>& items) {
  std::vector<ICoreWebView2ContextMenuItem*> held;
  for (ContextMenuItem* item : items) {
    // The collection gets a reference of its own to each item, as the caller keeps those in
    // `items`. Collection and menu can then be released in either order.
    item->AddRef();
    held.push_back(item);
  }
  return new ContextMenuItems("ContextMenuItemCollection", kContextMenuItemsLevel, std::move(held));
}

// Defined here because it needs the collection type, which in turn needs the item class. An item
// without children gives an empty collection.
HRESULT ContextMenuItem::get_Children(ICoreWebView2ContextMenuItemCollection** out) {
  if (!out) return E_POINTER;
  *out = newContextMenuItems(children);
  return S_OK;
}

// The items of the field "Items", top level first, one reference each.
std::vector<ContextMenuItem*> contextMenuItems(const std::string& text) {
  std::vector<ContextMenuItem*> top;
  // Borrowed pointers: an item's single reference belongs to `top` or to its parent's children, so
  // nothing is released when this list shrinks.
  std::vector<ContextMenuItem*> chain;  // the last item at each depth
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::size_t depth = 0;
    while (depth < line.size() && line[depth] == '>') ++depth;
    std::vector<std::string> parts;
    // Splits at tabs and keeps empty parts, since a part's meaning is its position: "a\t\t2" gives
    // "a", "" and "2". The loop adds the rest of the line before it stops, so there is at least
    // one part even for an empty line.
    for (std::size_t from = depth;;) {
      std::size_t tab = line.find('\t', from);
      parts.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    auto* item = new ContextMenuItem(std::move(parts));
    // A line that skips a level is attached as deep as possible: ">>x" directly after the
    // top-level item "a" becomes a child of "a". With no item before it, it becomes a top-level
    // item.
    depth = std::min(depth, chain.size());
    // Cuts the chain back to the new item's ancestors. For the lines "a", ">b", ">c", "d" the
    // chain is [a], [a, b], [a, c], [d]: at ">c" it shrinks to [a], so c becomes a sibling of b,
    // and at "d" it is emptied.
    chain.resize(depth);
    (depth == 0 ? top : chain.back()->children).push_back(item);
    chain.push_back(item);
  }
  return top;
}

// What was clicked: the fields under "Target." ("Kind", "IsEditable",
// "IsRequestedForMainFrame", "PageUri", "FrameUri", "HasLinkUri",
// "LinkUri" and so on).
class ContextMenuTarget final : public ICoreWebView2ContextMenuTarget, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2ContextMenuTarget, "ICoreWebView2ContextMenuTarget"}};
  using Args::Args;
  STANDIN_UNKNOWN(ICoreWebView2ContextMenuTarget)
  ARG_NUMBER(Kind, INT32)
  ARG_FLAG(IsEditable)
  ARG_FLAG(IsRequestedForMainFrame)
  ARG_STRING(PageUri)
  ARG_STRING(FrameUri)
  ARG_FLAG(HasLinkUri)
  ARG_STRING(LinkUri)
  ARG_FLAG(HasLinkText)
  ARG_STRING(LinkText)
  ARG_FLAG(HasSourceUri)
  ARG_STRING(SourceUri)
  ARG_FLAG(HasSelection)
  ARG_STRING(SelectionText)
};

// A right-click: "Items", "Target.*", "Location.X" and "Location.Y" (in
// pixels of the web view). A test makes get_MenuItems or
// get_ContextMenuTarget fail with StandinFailCall.
class ContextMenuRequested final : public ICoreWebView2ContextMenuRequestedEventArgs, public Args {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2ContextMenuRequestedEventArgs, "ICoreWebView2ContextMenuRequestedEventArgs"}};
  // The items are parsed once here, which is possible because the base already holds the fields
  // when `text` is called. Repeated get_MenuItems calls thus return new collections of the same
  // item objects.
  ContextMenuRequested(const Fields& fields, int record)
      : Args("ContextMenuRequestedEventArgs", fields, record), items_(contextMenuItems(text("Items"))) {}
  STANDIN_UNKNOWN(ICoreWebView2ContextMenuRequestedEventArgs)
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
    // Cleared before the failure check, so a call that is made to fail leaves null with the caller
    // and not an old pointer.
    if (out) *out = nullptr;
    if (std::optional<HRESULT> hr = failingCall("ContextMenuRequestedEventArgs.get_MenuItems")) return *hr;
    if (!out) return E_POINTER;
    *out = newContextMenuItems(items_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** out) override {
    if (out) *out = nullptr;
    if (std::optional<HRESULT> hr = failingCall("ContextMenuRequestedEventArgs.get_ContextMenuTarget"))
      return *hr;
    if (!out) return E_POINTER;
    *out = new ContextMenuTarget("ContextMenuTarget", under(fields_, "Target"), record_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Location(POINT* out) override {
    if (!out) return E_POINTER;
    *out = {static_cast<LONG>(number("Location.X")), static_cast<LONG>(number("Location.Y"))};
    return S_OK;
  }
  // The host's choice from the menu. It is recorded as a plain number and is not checked against
  // the command ids of the items.
  ARG_PUT_NUMBER(SelectedCommandId, INT32)
  ARG_NUMBER(SelectedCommandId, INT32)
  ARG_PUT_FLAG(Handled)
  ARG_FLAG(Handled)
  ARG_DEFERRAL

 private:
  void lastReleased() override {
    for (ContextMenuItem* item : std::exchange(items_, {})) item->Release();
  }
  std::vector<ContextMenuItem*> items_;  // one reference each
};

// The arguments of `event`, one reference; null for events without any.
// `known` is false for an event the stand-in cannot fire.
IUnknown* makeArgs(View& view, const std::string& event, const Fields& fields,
                   const std::vector<std::string>& files, int record, bool* known) {
  *known = true;
  // Each case converts to the event's own interface first. The classes have more than one base, so
  // this fixes which part of the object the returned pointer addresses: the one a handler expects
  // as its arguments.
  if (event == "NavigationStarting" || event == "FrameNavigationStarting")
    return static_cast<ICoreWebView2NavigationStartingEventArgs3*>(
        new NavigationStarting("NavigationStartingEventArgs", fields, record));
  if (event == "ContentLoading")
    return static_cast<ICoreWebView2ContentLoadingEventArgs*>(
        new ContentLoading("ContentLoadingEventArgs", fields, record));
  if (event == "SourceChanged")
    return static_cast<ICoreWebView2SourceChangedEventArgs*>(
        new SourceChanged("SourceChangedEventArgs", fields, record));
  if (event == "NavigationCompleted" || event == "FrameNavigationCompleted")
    return static_cast<ICoreWebView2NavigationCompletedEventArgs2*>(
        new NavigationCompleted("NavigationCompletedEventArgs", fields, record));
  if (event == "DOMContentLoaded")
    return static_cast<ICoreWebView2DOMContentLoadedEventArgs*>(
        new DOMContentLoaded("DOMContentLoadedEventArgs", fields, record));
  if (event == "WebMessageReceived")
    return static_cast<ICoreWebView2WebMessageReceivedEventArgs2*>(
        new WebMessageReceived(fields, record, files));
  if (event == "NewWindowRequested")
    return static_cast<ICoreWebView2NewWindowRequestedEventArgs2*>(
        new NewWindowRequested("NewWindowRequestedEventArgs", fields, record));
  if (event == "PermissionRequested")
    return static_cast<ICoreWebView2PermissionRequestedEventArgs3*>(
        new PermissionRequested("PermissionRequestedEventArgs", fields, record));
  if (event == "DownloadStarting")
    return static_cast<ICoreWebView2DownloadStartingEventArgs*>(new DownloadStarting(fields, record, view));
  if (event == "ProcessFailed")
    return static_cast<ICoreWebView2ProcessFailedEventArgs3*>(
        new ProcessFailed("ProcessFailedEventArgs", fields, record));
  if (event == "BasicAuthenticationRequested")
    return static_cast<ICoreWebView2BasicAuthenticationRequestedEventArgs*>(
        new BasicAuthenticationRequested(fields, record));
  if (event == "ServerCertificateErrorDetected")
    return static_cast<ICoreWebView2ServerCertificateErrorDetectedEventArgs*>(
        new ServerCertificateErrorDetected(fields, record));
  if (event == "WebResourceRequested")
    return static_cast<ICoreWebView2WebResourceRequestedEventArgs2*>(
        new WebResourceRequested(fields, record));
  if (event == "AcceleratorKeyPressed")
    return static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs2*>(
        new AcceleratorKeyPressed("AcceleratorKeyPressedEventArgs", fields, record));
  if (event == "ContextMenuRequested")
    return static_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(new ContextMenuRequested(fields, record));
  if (event == "MoveFocusRequested")
    return static_cast<ICoreWebView2MoveFocusRequestedEventArgs*>(
        new MoveFocusRequested("MoveFocusRequestedEventArgs", fields, record));
  if (event == "DevToolsProtocolEventReceived")
    return static_cast<ICoreWebView2DevToolsProtocolEventReceivedEventArgs*>(
        new DevToolsProtocolEventReceived("DevToolsProtocolEventReceivedEventArgs", fields, record));
  // Listed by name so that an event without arguments can be told from a misspelt one: both return
  // null, but `known` is true just for the former. A new event without arguments has to be added
  // here or fireEvent refuses it.
  static const std::set<std::string> withoutArgs = {"HistoryChanged",
                                                    "DocumentTitleChanged",
                                                    "IsMutedChanged",
                                                    "IsDocumentPlayingAudioChanged",
                                                    "WindowCloseRequested",
                                                    "ContainsFullScreenElementChanged",
                                                    "StatusBarTextChanged",
                                                    "GotFocus",
                                                    "LostFocus",
                                                    "ZoomFactorChanged",
                                                    "CursorChanged"};
  *known = withoutArgs.count(event) != 0;
  return nullptr;
}

// The events whose sender is the controller and not the web view. The choice also decides whether
// the event can fire at all, since fireEvent fails when the view lacks the chosen sender.
bool onController(const std::string& event) {
  return event == "AcceleratorKeyPressed" || event == "GotFocus" || event == "LostFocus" ||
         event == "MoveFocusRequested" || event == "ZoomFactorChanged";
}

// The last put wins, as a property would: Cancel set to 1 and then to 0 is not cancelled. Setting
// it on the arguments and calling Cancel on the operation count alike, and no such put means
// false.
bool cancelled(const EventRecord& record) {
  bool cancel = false;
  for (const auto& [name, value] : record.puts) {
    if (name == "Cancel" || name == "DownloadOperation.Cancel") cancel = value == "1";
  }
  return cancel;
}

// A state change of one of the view's downloads: the one numbered by the
// field "Download" (from 0, in the order they started), else the latest.
HRESULT changeDownload(View& view, Fields fields, int* id) {
  if (view.downloads.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // Signed arithmetic, so that a negative number in the field is caught by the range check below
  // and does not wrap to a large index.
  long long index = static_cast<long long>(view.downloads.size()) - 1;
  if (fields.count("Download")) index = std::strtoll(fields["Download"].c_str(), nullptr, 10);
  if (index < 0 || index >= static_cast<long long>(view.downloads.size())) return E_INVALIDARG;
  // It selects the download and is not a property of it, so it must not be merged into the
  // operation's fields.
  fields.erase("Download");
  // A reference to the slot and not a copy, because the slot is set to null when the download
  // ends. Slots are not removed, so the numbers of other downloads stay the same.
  ICoreWebView2DownloadOperation*& held = view.downloads[static_cast<std::size_t>(index)];
  if (!held) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // finished before
  int record = newEventRecord();
  if (id) *id = record;
  journal("fire DownloadStateChanged on view " + std::to_string(view.number));
  // This record receives the handler count. Puts made on the operation go to the record of its
  // DownloadStarting event instead.
  eventRecord(record)->handlers = static_cast<DownloadOperation*>(held)->changeState(fields);
  // Interrupted (1) or completed (2): the runtime lets go of it.
  long long state = std::strtoll(fields["State"].c_str(), nullptr, 0);
  // Decided by the State in this call's fields, so a progress step without it keeps the download.
  // Clearing the slot makes a later change of the same download fail with ERROR_INVALID_STATE.
  if (state == 1 || state == 2) std::exchange(held, nullptr)->Release();
  return S_OK;
}

}  // namespace

// Fires one event synchronously: the record is made first, the arguments are built around its
// number, the handlers run, and their count is stored. `id` may be null and is written before the
// handlers run, but not for an unknown event. S_OK means the event was fired, even if no handler
// was registered.
HRESULT fireEvent(View& view, const std::string& event, Fields fields, std::vector<std::string> files,
                  int* id) {
  // A state change is written before its event, as the runtime reports it.
  for (const char* name :
       {"DocumentTitle", "IsMuted", "IsDocumentPlayingAudio", "StatusBarText", "ContainsFullScreenElement"}) {
    // The field is named after the property and the event adds "Changed": for "IsMutedChanged" the
    // field "IsMuted" is copied to the view, so a handler that asks the view gets the new value.
    // Without the field the old value stays.
    if (event == std::string(name) + "Changed" && fields.count(name)) view.reported[name] = fields[name];
  }
  if (event == "DownloadStateChanged") return changeDownload(view, fields, id);
  // A page's message comes from the document it shows unless the test says
  // otherwise: the runtime's Source is the address of the posting page.
  if (event == "WebMessageReceived" && !fields.count("Source")) fields["Source"] = view.value("Source");
  // Made before the arguments, because they and their sub-objects take its number when they are
  // constructed.
  int record = newEventRecord();
  bool known = false;
  IUnknown* args = makeArgs(view, event, fields, files, record, &known);
  if (!known) return E_INVALIDARG;
  if (id) *id = record;
  journal("fire " + event + " on view " + std::to_string(view.number));
  // The sender is the object the host registered on. The controller and the composition object may
  // be missing on a view, which the check below turns into an error.
  IUnknown* sender = onController(event)         ? static_cast<IUnknown*>(view.controller)
                     : event == "CursorChanged" ? static_cast<IUnknown*>(view.composition)
                                                : view.webView;
  // DevTools-protocol events go to the receivers of their own name.
  const std::string handlers =
      event == "DevToolsProtocolEventReceived" ? event + ":" + fields["EventName"] : event;
  if (!sender) {
    // The arguments were built before the sender was known to be missing, so their reference has
    // to be given back on this path too.
    if (args) args->Release();
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // the view has no such object yet
  }
  // The browser process is shared by every view: when the test says it
  // is gone, all of them are before the handlers hear of it.
  if (event == "ProcessFailed" && fields["ProcessGone"] == "1") {
    for (View* each : allViews()) each->gone = true;
  }
  int called = callHandlers(view, handlers, sender, args);
  // Looked up after the handlers have run and not held across them, since a handler may itself
  // cause further events and records.
  EventRecord* done = eventRecord(record);
  done->handlers = called;
  if (event == "DownloadStarting" && cancelled(*done)) {
    // A download cancelled as it starts is let go of at once.
    ICoreWebView2DownloadOperation*& held = view.downloads.back();
    if (held) std::exchange(held, nullptr)->Release();
  }
  // Gives up the creator's reference. Arguments that a handler kept for a deferral live on, and
  // their later puts still reach the record by its number.
  if (args) args->Release();
  return S_OK;
}

// Plays a whole navigation in the order a host sees it: NavigationStarting, SourceChanged,
// ContentLoading, HistoryChanged, DOMContentLoaded on success, then NavigationCompleted. One id
// ties them together. Extra fields go to NavigationStarting alone, where Uri and NavigationId are
// overwritten.
HRESULT runNavigation(View& view, const std::string& uri, int webErrorStatus, Fields fields) {
  std::string id = std::to_string(view.nextNavigationId++);
  fields["Uri"] = uri;
  fields["NavigationId"] = id;
  int started = 0;
  // If the first event cannot be fired, the navigation ends here and the view's Source is
  // unchanged. Failures of the events in the middle are not passed on; the final result is that of
  // NavigationCompleted.
  if (HRESULT hr = fireEvent(view, "NavigationStarting", fields, {}, &started); FAILED(hr)) return hr;
  bool cancelled = false;
  for (auto& [name, value] : eventRecord(started)->puts) {
    // The last Cancel wins, so a handler can withdraw an earlier one. This is decided as soon as
    // the handlers return; a put made after that has no effect on the navigation.
    if (name == "Cancel") cancelled = value == "1";
  }
  Fields completed = {{"NavigationId", id}};
  if (cancelled) {
    completed["IsSuccess"] = "0";
    completed["WebErrorStatus"] = "14";
    // A cancelled navigation goes straight to completion: Source keeps the old address and the
    // events in between are left out. HttpStatusCode is not set, so it reads as 0.
    return fireEvent(view, "NavigationCompleted", completed, {}, nullptr);
  }
  // Set before SourceChanged so that a handler asking the view for its address gets the new one.
  // It is set for a failing navigation too, as an error page shows under the address that was
  // asked for.
  view.reported["Source"] = uri;
  fireEvent(view, "SourceChanged", {{"IsNewDocument", "1"}}, {}, nullptr);
  fireEvent(view, "ContentLoading", {{"NavigationId", id}, {"IsErrorPage", webErrorStatus ? "1" : "0"}}, {},
            nullptr);
  fireEvent(view, "HistoryChanged", {}, {}, nullptr);
  // Nonzero status 6, for example, gives IsErrorPage 1, no DOMContentLoaded, IsSuccess 0 and
  // HttpStatusCode 0; status 0 gives IsErrorPage 0, DOMContentLoaded, IsSuccess 1 and
  // HttpStatusCode 200.
  if (webErrorStatus == 0) fireEvent(view, "DOMContentLoaded", {{"NavigationId", id}}, {}, nullptr);
  completed["IsSuccess"] = webErrorStatus == 0 ? "1" : "0";
  completed["WebErrorStatus"] = std::to_string(webErrorStatus);
  completed["HttpStatusCode"] = webErrorStatus == 0 ? "200" : "0";
  return fireEvent(view, "NavigationCompleted", completed, {}, nullptr);
}

}  // namespace standin
