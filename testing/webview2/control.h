// The control surface of the stand-in runtime: plain C functions a test
// looks up with GetProcAddress, next to the loader functions, to configure
// what the runtime does and to read back what it saw.
//
// Usage. A test resets the stand-in, sets what the runtime should do
// (levels, absent interfaces, failing calls, held calls), then lets the
// host create its environment and controllers as it would with the real
// runtime, pumping messages: completions and events the runtime starts
// itself always arrive later, on the creating thread. Every controller made
// since the reset, windowed or composition-hosted (through Environment3
// and Environment10), is a "view", numbered 0, 1, 2 in the order its creation
// was asked for (StandinViews counts them); the web view, settings and
// profile of a controller share its number. A test fires an event on a view
// with StandinFireEvent: the stand-in builds the event's arguments from
// "Name=value" fields, calls every handler the host registered for that
// event at once, inside the call, and keeps what the handlers put on the
// arguments for StandinEventResult. Calls that complete later
// (ExecuteScript, CallDevToolsProtocolMethod, AddScriptToExecuteOnDocument-
// Created, CapturePreview, PrintToPdf, GetCookies, creations) get a standing
// reply (StandinSetReply) or, once StandinHold is on for them, wait in
// StandinPending until the test answers one by its id with StandinAnswer.
// What the host set (bounds, zoom, settings, scripts, filters, navigations)
// reads back with StandinRead.
//
// Text conventions: all text is UTF-8. Lists are one item a line; the
// fields of an item are separated by tabs; in values a backslash, tab and
// line break are written "\\", "\t" and "\n". Functions that return text
// copy at most `capacity` bytes with a closing NUL and return the full
// length without it (the StandinTextFn shape), or (std::size_t)-1 when the
// name or number asked for is unknown.
//
// A program in its own process, beyond the reach of these functions, is
// driven by two environment variables instead: STANDIN_PAGE_MESSAGES, the
// file of the messages its page posts (page.h says how), and
// STANDIN_JOURNAL, a file the journal is appended to as it goes.
#pragma once

#include <windows.h>

#include <cstddef>

extern "C" {

// Forgets every setting, journal line, fault, view, held call and object;
// objects a test still holds stay valid but are no longer counted, and
// work queued for later before the reset never runs.
typedef void(__stdcall* StandinResetFn)();

// The runtime is absent: the version query and environment creation fail
// with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), at once.
typedef void(__stdcall* StandinSetRuntimeMissingFn)(BOOL missing);

// The next `count` attempts to create `what` ("environment" or
// "controller") fail with `code`: returned at once when `later` is FALSE,
// else through the completion handler.
typedef HRESULT(__stdcall* StandinFailCreationFn)(const char* what, HRESULT code, int count, BOOL later);

// The newest environment interface answered, 1 to 10 (10 by default).
typedef HRESULT(__stdcall* StandinSetEnvironmentLevelFn)(int level);

// StandinJournal and StandinFaults: the journal (one call per line) and the faults seen (reference counts
// below 0, calls off the creating thread, calls outside a single-threaded
// apartment, handlers refusing their own interface), as UTF-8 text.
typedef std::size_t(__stdcall* StandinTextFn)(char* buffer, std::size_t capacity);

// Objects of the stand-in whose reference count is above 0, handlers the
// stand-in holds included. Work queued for later (a completion, a zoom or
// mute change to report) holds its objects until it runs: a test
// dispatches its messages before it counts.
typedef int(__stdcall* StandinLiveObjectsFn)();

// StandinSetInterfaceAbsent: QueryInterface for the named interface (as
// the runtime names it, e.g. "ICoreWebView2_13", "ICoreWebView2Settings4",
// "ICoreWebView2Controller2") answers E_NOINTERFACE while `absent` is TRUE.
// Levels above it stay answerable: a test makes a run of levels absent by
// naming each. E_INVALIDARG for a name not of the runtime's interfaces.
typedef HRESULT(__stdcall* StandinSetInterfaceAbsentFn)(const char* interfaceName, BOOL absent);

// StandinFailCall: the next `count` calls of `call` ("Kind.Method" as the
// journal writes it, e.g. "Controller.get_CoreWebView2", "WebView.Navigate",
// "Settings.put_IsScriptEnabled"; of event arguments only
// "DownloadStartingEventArgs.put_ResultFilePath",
// "ContextMenuRequestedEventArgs.get_MenuItems" and
// "ContextMenuRequestedEventArgs.get_ContextMenuTarget") return `code` at once,
// having done nothing but the journal line. A count of 0 clears it. `code`
// is a failure, but for "Controller.get_CoreWebView2", which a success code
// makes answer with no web view (a runtime breaking its word).
typedef HRESULT(__stdcall* StandinFailCallFn)(const char* call, HRESULT code, int count);

// Controllers made since the reset, closed ones included.
typedef int(__stdcall* StandinViewsFn)();

// StandinRead: a value of view `view` as text (StandinTextFn shape).
// Names: "ParentWindow" (hex), "Bounds" ("left,top,right,bottom"),
// "IsVisible", "ZoomFactor", "DefaultBackgroundColor" ("A,R,G,B"),
// "Closed", "Gone" (its browser process exited), "Options.<property>" (the controller options it was made
// with), "Settings.<property>" (the last value put; empty while none was),
// "Source", "DocumentTitle", "IsMuted", "Scripts" (lines "id\tscript"),
// "Filters" (lines "uri\tcontext"), "Navigations" (lines "call\targument"
// for Navigate, NavigateToString, Reload, GoBack, GoForward, Stop),
// "Posted" (lines "json|string\tmessage" of PostWebMessageAs*),
// "Handlers.<event>" (handlers registered now; a DevTools receiver's are
// "Handlers.DevToolsProtocolEventReceived:<event name>"), "Focus" (reasons
// given to MoveFocus, a line each), "RootVisualTarget" (the visual a
// composition controller was given, hex; empty for none), "Mouse" (its
// SendMouseInput calls, a line each "kind\tkeys\tdata\tx,y"), "Profile.DefaultDownloadFolderPath" and
// "Profile.PreferredColorScheme" (last put). View -1 is the runtime as a whole:
// "Cookies.<profile>" (lines as StandinSetCookies takes them).
typedef std::size_t(__stdcall* StandinReadFn)(int view, const char* name, char* buffer, std::size_t capacity);

// StandinWrite: sets what the runtime reports for view `view`: "Source",
// "DocumentTitle", "CanGoBack", "CanGoForward", "BrowserProcessId",
// "IsDocumentPlayingAudio", "IsMuted", "StatusBarText", "ContainsFullScreenElement",
// "ProfileName", "Cursor" (the handle, hex, a composition controller's
// get_Cursor answers). It fires no event (StandinFireEvent does that).
typedef HRESULT(__stdcall* StandinWriteFn)(int view, const char* name, const char* value);

// StandinFireEvent: fires `event` (the name its add_ method carries:
// "NavigationStarting", "ContentLoading", "SourceChanged", "HistoryChanged",
// "NavigationCompleted", "DOMContentLoaded", "DocumentTitleChanged",
// "WebMessageReceived", "NewWindowRequested", "PermissionRequested",
// "DownloadStarting", "IsMutedChanged", "IsDocumentPlayingAudioChanged",
// "WindowCloseRequested", "ProcessFailed", "BasicAuthenticationRequested",
// "ServerCertificateErrorDetected", "WebResourceRequested",
// "ContainsFullScreenElementChanged", "StatusBarTextChanged",
// "FrameNavigationStarting", "FrameNavigationCompleted",
// "ContextMenuRequested" (a right-click: its items in "Items", a line
// each, "name\tlabel\tkind\tcommandId\tshortcut\tenabled\tchecked",
// each ">" in front making the item a child of the last one a level up,
// enabled 1 when left empty; "Target.Kind", "Target.IsEditable",
// "Target.PageUri" and the like what was clicked; "Location.X" and
// "Location.Y"; its puts are "Handled" and "SelectedCommandId"; a test
// fails its item list or target with StandinFailCall), and on the
// controller "AcceleratorKeyPressed", "GotFocus", "LostFocus",
// "MoveFocusRequested", "ZoomFactorChanged", on the composition controller
// "CursorChanged", and "DevToolsProtocolEventReceived" for the receivers
// of the field "EventName", whose arguments answer the field
// "ParameterObjectAsJson") on view `view`, calling every
// registered handler now. `fields` are "Name=value" lines named as the
// arguments' properties (e.g. "Uri=https://a/\nIsUserInitiated=1"); a
// property not given reads as 0 or empty. Special fields: "File=path"
// (repeatable) adds a dropped file to a web message's additional objects;
// "WebMessageAsString=text" makes a string message (its JSON is the quoted
// text), "WebMessageAsJson=json" one that is not, and a web message
// without "Source" comes from the view's current address; "Request.Uri",
// "Request.Method", "Request.Headers" ("Name: value" lines, so "\n"
// between them in the field) build a resource request;
// "ServerCertificate.Pem" the certificate's PEM; "DownloadOperation.Uri"
// and the like its download; "WindowFeatures.HasSize", ".Width" and the
// like a new window's features. The stand-in's own event
// "DownloadStateChanged" moves a download of the view on: its fields
// ("State", "InterruptReason", "BytesReceived") are written to the
// download numbered by "Download" (from 0, in the order they started;
// the latest when not given), "Body" (the bytes received so far) to the
// file the host put as the starting event's ResultFilePath, then its
// StateChanged handlers are called;
// one interrupted (State 1) or completed (2) is let go of and moves no
// more, as are one cancelled as it starts and the downloads of a closed
// view.
// A ProcessFailed with the stand-in's field "ProcessGone=1" leaves every
// view gone first: their calls, but for Close and the remove_ methods,
// fail with HRESULT_FROM_WIN32(ERROR_INVALID_STATE) from then on.
// For DocumentTitleChanged, IsMutedChanged, IsDocumentPlayingAudioChanged
// and StatusBarTextChanged the field of the same name (DocumentTitle,
// IsMuted...) is written first. `eventId` receives the number
// StandinEventResult reads it by. Fields the event's arguments do not read
// are ignored. E_INVALIDARG for an unknown view or event;
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE) when the host has not yet got
// the object the event comes from (the web view, for its events).
typedef HRESULT(__stdcall* StandinFireEventFn)(int view, const char* event, const char* fields, int* eventId);

// StandinEventResult: what the handlers put on event `eventId`'s
// arguments, as "Name=value" lines in the order put ("Cancel=1",
// "Handled=1", "NewWindow=<view>", "State=1", "Response.StatusCode=200",
// "Response.UserName=...", "Action=1"), then "Deferral=none|held|completed"
// and "Handlers=<count called>".
typedef std::size_t(__stdcall* StandinEventResultFn)(int eventId, char* buffer, std::size_t capacity);

// Resource requests: WebResourceRequested reads Request.Uri,
// Request.Method (GET when left out), Request.Headers ("Name: value"
// lines, listed by GetIterator in that order, names as written),
// Request.Content (the body's text) or Request.ContentSize (that many
// bytes, byte i being 'a' + i % 23) and ResourceContext. Each read of the
// content journals "ContentStream.Read <count asked>" and must come on the
// creating thread. With the field ReadBody=later, put_Response records
// the head (StatusCode, ReasonPhrase, Headers) but not the content: the
// runtime keeps the body stream (after asking its Stat and a Seek of 0
// from the current position) until StandinReadBody reads or lets go of it.

// StandinReadBody: reads the body kept for event `eventId`, as `how`
// says, in "Name=value" lines: Chunk (the size of each read, 65536 by
// default), Bytes (how many to read now; all the rest when left out, 0
// for none: a pause), Thread=worker (a worker of the stand-in reads and
// this call returns at once, and a WM_NULL is posted to the calling
// thread when it has done; else the calling thread reads before it
// returns), Keep=1 (keep the bytes for StandinBodyState), Release=1 (let
// go of the stream after reading). Reading stops at the first read that
// is not S_OK or gives nothing. Later calls go on where the last stopped.
// E_INVALIDARG when no body is kept for the event or a worker still reads.
typedef HRESULT(__stdcall* StandinReadBodyFn)(int eventId, const char* how);

// StandinBodyState: the reading of event `eventId`'s body as lines:
// Reading (1 while a worker reads), Count (bytes read), Reads, Largest
// (the most one read gave), Result (the last read's code as 0x%08x), Sum
// (FNV-1a 64 of every byte read, 16 hexadecimal digits), Stat (its code,
// then ":size" when it succeeded), Seek (the same with the position),
// Released (1 once let go of), Content (what Keep kept, escaped). Empty
// when no body is kept for the event.
typedef std::size_t(__stdcall* StandinBodyStateFn)(int eventId, char* buffer, std::size_t capacity);

// StandinRunNavigation: a whole navigation of view `view` to `uri`, fired
// now: NavigationStarting (with `fields`); unless a handler cancels it,
// SourceChanged, ContentLoading, HistoryChanged, then NavigationCompleted
// with IsSuccess when `webErrorStatus` is 0 (and DOMContentLoaded), else
// failed with that status; a cancelled one completes failed with
// OPERATION_CANCELED (14). The view's Source becomes `uri` once committed.
typedef HRESULT(__stdcall* StandinRunNavigationFn)(int view, const char* uri, int webErrorStatus,
                                                   const char* fields);

// StandinSetAutoNavigation: while on, Navigate, NavigateToString
// ("about:blank"), Reload, GoBack and GoForward each run a successful
// StandinRunNavigation later, on the creating thread. Off by default.
typedef void(__stdcall* StandinSetAutoNavigationFn)(BOOL on);

// StandinSetReply: the standing answer of `call` ("ExecuteScript",
// "CallDevToolsProtocolMethod", "AddScriptToExecuteOnDocumentCreated",
// "CapturePreview", "PrintToPdf", "GetCookies") while it is not held:
// `code`, and `result` in place of the default one: the JSON of a script
// or DevTools call ("null" and "{}" by default), the id of an added script
// (a new number), "0" for a PDF not printed, cookie lines as
// StandinSetCookies takes them for GetCookies (the profile's cookies). A
// capture writes a 1x1 PNG (or the first bytes of a JPEG) to the stream.
typedef HRESULT(__stdcall* StandinSetReplyFn)(const char* call, HRESULT code, const char* result);

// StandinHold: while on, calls of `call` (the names of StandinSetReply,
// and "controller" and "environment" for creations) wait in StandinPending
// instead of completing.
typedef HRESULT(__stdcall* StandinHoldFn)(const char* call, BOOL hold);

// StandinPending: the held calls, a line each: "id\tcall\tview\targument",
// view -1 for an environment. The argument is the script (escaped),
// "method\tparameters" of a DevTools call (then "\tsession" for one of a
// session), the cookie URI, the PDF's path, "png" or "jpeg" of a capture,
// the user-data folder of an environment, empty for a controller. Same
// shape as StandinTextFn.

// StandinAnswer: completes held call `id` now, inside this call: its
// handler gets `code` and `result` (as StandinSetReply takes it; for an
// added script null gives a new id). E_INVALIDARG for an id not held.
typedef HRESULT(__stdcall* StandinAnswerFn)(int id, HRESULT code, const char* result);

// StandinSetCookies: the cookies of profile `profile` ("" the default),
// replacing earlier ones, a line each:
// "name\tvalue\tdomain\tpath\texpires\thttpOnly\tsecure\tsession[\tsameSite]"
// (expires in seconds since 1970, -1 for none; flags 0 or 1; sameSite the
// runtime's kind number, any number, 1 (lax) when left out). StandinRead
// gives all nine fields.
typedef HRESULT(__stdcall* StandinSetCookiesFn)(const char* profile, const char* lines);

// StandinSetCookieWrites: how the cookie manager's writes reach its
// profile. A cookie given to AddOrUpdateCookie is missed by the next
// `hiddenReads` listings of the profile and shown from the one after (0:
// at once, the default; -1: never). With `ignoreDeletes`,
// DeleteCookiesWithDomainAndPath and DeleteAllCookies succeed having
// removed nothing. A written cookie's domain is stored lower-cased, as the
// runtime keeps host names, unless `keepDomainCase`; deletes match domains
// case-blind. CreateCookie makes a session cookie (expires -1), lax, not
// secure, not HTTP-only; put_Expires -1 makes it a session one again. The
// cookie's properties are not journaled, but StandinFailCall fails them by
// "Cookie.<method>". Reset restores the defaults. E_INVALIDARG for
// `hiddenReads` below -1.
typedef HRESULT(__stdcall* StandinSetCookieWritesFn)(int hiddenReads, BOOL ignoreDeletes, BOOL keepDomainCase);

// StandinSetProcesses: what GetProcessInfos lists, a line each
// "processId\tkind" (kind as the runtime's process-kind number).
typedef HRESULT(__stdcall* StandinSetProcessesFn)(const char* lines);
}
