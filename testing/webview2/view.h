// A view: what the stand-in keeps of one controller and its web view, from
// the creation call to the reset. The COM objects point into it; the test
// reads and drives it through the control functions. Views are used on
// the thread that created them, the test's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/webview2/interfaces.h"

namespace standin {

class Object;

// Text fields given to an event or read back from it: "Name" -> value.
using Fields = std::map<std::string, std::string>;

// What handlers did to one fired event's arguments.
struct EventRecord {
  std::vector<std::pair<std::string, std::string>> puts;
  std::string deferral = "none";
  int handlers = 0;
};

struct Registration {
  std::int64_t token;
  IUnknown* handler;  // the handler's own interface, one reference held
};

struct View {
  int number = 0;
  HWND parent = nullptr;
  RECT bounds{};
  bool visible = true;
  double zoom = 1.0;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  bool closed = false;
  bool gone = false;  // its browser process exited: calls fail from then on
  Fields options;     // the controller options it was made with
  Fields settings;    // every settings put, by property name
  Fields reported;    // what the runtime reports: Source, DocumentTitle...
  std::vector<std::pair<std::wstring, std::wstring>> scripts;  // id, script
  std::vector<std::string> filters, navigations, posted, focus;
  // A composition controller's: the visual it draws into (hex, empty for
  // none) and the mouse input given, a line each "kind\tkeys\tdata\tx,y".
  std::string rootVisual;
  std::vector<std::string> mouse;
  std::map<std::string, std::vector<Registration>> handlers;
  std::uint64_t nextNavigationId = 1;
  int nextScriptId = 1;

  // Objects of the view, not owned: they live until the reset.
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2CompositionController* composition = nullptr;  // for a composition-hosted view
  ICoreWebView2* webView = nullptr;
  ICoreWebView2Settings* settingsObject = nullptr;
  ICoreWebView2Profile* profile = nullptr;
  ICoreWebView2Environment* environment = nullptr;  // the one that made it
  // Downloads in the order they started, each with a reference of the
  // stand-in until it finishes (then null).
  std::vector<ICoreWebView2DownloadOperation*> downloads;

  std::string value(const std::string& name, const std::string& fallback = "") const;
};

// A new view, numbered in order.
View* newView(HWND parent, Fields options);
// The view numbered `number`; null when there is none.
View* viewAt(int number);
int viewCount();
// Every view of the runtime, in order.
std::vector<View*> allViews();
// The view whose web view is `webView`; null for anything else.
View* viewOfWebView(const void* webView);
// Forgets the views: their objects are about to go.
void resetViews();

// Registers `given` for `event` after asking it for `iid`; the token comes
// from one counter for all views.
HRESULT addHandler(View& view, const char* event, const GUID& iid, IUnknown* given,
                   EventRegistrationToken* token);
HRESULT removeHandler(View& view, const char* event, EventRegistrationToken token);
// Lets go of every handler of the view, as closing it does.
void dropHandlers(View& view);

// Calls every handler of `event` with (sender, args) now; returns how many
// were called.
int callHandlers(View& view, const std::string& event, IUnknown* sender, IUnknown* args);

// The controller as its handlers see it.
ICoreWebView2Controller* controllerSender(View& view);

// A new record for a fired event, and the record of a number.
int newEventRecord();
EventRecord* eventRecord(int id);

// Fires `event` with `fields` on `view`; the event's record number in `id`.
HRESULT fireEvent(View& view, const std::string& event, Fields fields, std::vector<std::string> files,
                  int* id);
// A navigation from start to completion, fired now.
HRESULT runNavigation(View& view, const std::string& uri, int webErrorStatus, Fields fields);
bool autoNavigation();
void setAutoNavigation(bool on);

// The web view object of a view, made on first use, one reference added.
ICoreWebView2* webViewOf(View& view);
// The view's controller, with one reference.
ICoreWebView2Controller* newController(View& view);

// Text helpers of the control functions.
std::string escape(const std::string& text);
std::string unescape(const std::string& text);
// "Name=value" lines; repeated File lines go to `files`.
Fields parseFields(const char* text, std::vector<std::string>* files);

}  // namespace standin
