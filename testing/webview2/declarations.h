// The runtime's COM interfaces of the controller, the web view and what
// they hand out, as the stand-in implements them: IIDs, parents and
// methods in slot order. A method the stand-in does not implement keeps
// its body here: it journals the call, clears its out-parameters and
// answers E_NOTIMPL. Handlers, which the caller implements, stay abstract.
#pragma once

#include <oaidl.h>
#include <objbase.h>
#include <objidl.h>

#include <cstdint>

namespace standin {

// The id that an add_ method hands out and the matching remove_ method takes back by value. Its 64
// bits are part of the binary interface, so the member must not shrink to an int.
struct EventRegistrationToken {
  std::int64_t value;
};

// Four bytes with alpha first: {255, 0, 0, 255} is opaque blue. A COLORREF holds red in its lowest
// byte and has no alpha, so the two must be converted member by member.
struct COREWEBVIEW2_COLOR {
  BYTE A, R, G, B;
};

// Two UINT32s and four BOOLs of four bytes, 24 bytes without padding. The host allocates the
// struct and get_PhysicalKeyStatus fills it, so both sides have to agree on this layout.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  UINT32 RepeatCount;
  UINT32 ScanCode;
  // BOOL is a 32-bit int. With the one-byte bool instead, this member and those after it would
  // move and the host would read the wrong flags.
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// Journals a call of a method the stand-in leaves out; E_NOTIMPL.
HRESULT notImplemented(const char* call);

// Writes a value-initialised T: null for strings and interface pointers, 0 for numbers, FALSE for
// a BOOL, zeros throughout for a RECT. A null out is skipped, so a method without an
// implementation can be called with one and still answers E_NOTIMPL.
template <class T>
void clearOut(T* out) {
  if (out) *out = T{};
}

// clang-format off
struct ICoreWebView2;
// The interfaces refer to one another in both directions, so their names come before the first
// definition. Pointers are all the method signatures need, which an incomplete type allows.
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs2;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2BasicAuthenticationRequestedEventArgs;
struct ICoreWebView2BasicAuthenticationRequestedEventHandler;
struct ICoreWebView2BasicAuthenticationResponse;
struct ICoreWebView2BrowserProcessExitedEventHandler;
struct ICoreWebView2BytesReceivedChangedEventHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2Certificate;
struct ICoreWebView2ClearBrowsingDataCompletedHandler;
struct ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler;
// Used below only as a pointer in the Invoke of its handler, for which the bare name is enough.
struct ICoreWebView2ClientCertificateRequestedEventArgs;
struct ICoreWebView2ClientCertificateRequestedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2ContextMenuItem;
struct ICoreWebView2ContextMenuItemCollection;
struct ICoreWebView2ContextMenuRequestedEventArgs;
struct ICoreWebView2ContextMenuTarget;
struct ICoreWebView2ContextMenuRequestedEventHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller2;
struct ICoreWebView2ControllerOptions;
struct ICoreWebView2ControllerOptions2;
struct ICoreWebView2Cookie;
struct ICoreWebView2CookieList;
struct ICoreWebView2CookieManager;
struct ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2DOMContentLoadedEventArgs;
struct ICoreWebView2DOMContentLoadedEventHandler;
struct ICoreWebView2Deferral;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2DownloadStartingEventHandler;
struct ICoreWebView2Environment;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2EstimatedEndTimeChangedEventHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2File;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2FrameCreatedEventArgs;
struct ICoreWebView2FrameCreatedEventHandler;
struct ICoreWebView2FrameInfo;
// Needed for the out-parameter of get_FrameInfosForFailedProcess; clearOut writes a null pointer
// there and does not need the type to be complete.
struct ICoreWebView2FrameInfoCollection;
struct ICoreWebView2GetCookiesCompletedHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler;
struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler;
struct ICoreWebView2IsMutedChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventArgs;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs2;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationStartingEventArgs2;
struct ICoreWebView2NavigationStartingEventArgs3;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs2;
struct ICoreWebView2NewWindowRequestedEventArgs3;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2ObjectCollectionView;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs2;
struct ICoreWebView2PermissionRequestedEventArgs3;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2PrintSettings;
struct ICoreWebView2PrintToPdfCompletedHandler;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs2;
struct ICoreWebView2ProcessFailedEventArgs3;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ProcessInfo;
struct ICoreWebView2ProcessInfoCollection;
struct ICoreWebView2ProcessInfosChangedEventHandler;
struct ICoreWebView2Profile;
struct ICoreWebView2Profile2;
struct ICoreWebView2ScriptDialogOpeningEventArgs;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2ServerCertificateErrorDetectedEventArgs;
struct ICoreWebView2ServerCertificateErrorDetectedEventHandler;
struct ICoreWebView2Settings;
struct ICoreWebView2Settings2;
struct ICoreWebView2Settings3;
struct ICoreWebView2Settings4;
struct ICoreWebView2Settings5;
struct ICoreWebView2Settings6;
struct ICoreWebView2SourceChangedEventArgs;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2StateChangedEventHandler;
struct ICoreWebView2StatusBarTextChangedEventHandler;
struct ICoreWebView2StringCollection;
struct ICoreWebView2TrySuspendCompletedHandler;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs2;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs2;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceResponseReceivedEventArgs;
struct ICoreWebView2WebResourceResponseReceivedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2ZoomFactorChangedEventHandler;
// The names are sorted as text, which puts _10 before _2. Inheritance below follows the numbers
// instead, from ICoreWebView2 through _2 up to _14.
struct ICoreWebView2_10;
struct ICoreWebView2_11;
struct ICoreWebView2_12;
struct ICoreWebView2_13;
struct ICoreWebView2_14;
struct ICoreWebView2_2;
struct ICoreWebView2_3;
struct ICoreWebView2_4;
struct ICoreWebView2_5;
struct ICoreWebView2_6;
struct ICoreWebView2_7;
struct ICoreWebView2_8;
struct ICoreWebView2_9;

// IUnknown takes slots 0 to 2 of the method table, so get_IsVisible is slot 3 and get_CoreWebView2
// slot 25. Callers find methods by slot, not by name: inserting, removing or swapping a line makes
// them call the wrong method. A virtual destructor would add a slot too, which is why there is
// none.
struct ICoreWebView2Controller : IUnknown {
  // The out-parameter is cleared before the failure is returned, so a host that ignores the
  // HRESULT reads FALSE and not stack contents. A class that overrides the method replaces this
  // body and keeps the slot.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) { clearOut(isVisible); return notImplemented("Controller.get_IsVisible"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) { return notImplemented("Controller.put_IsVisible"); }
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) { clearOut(bounds); return notImplemented("Controller.get_Bounds"); }
  // The rectangle comes by value, so there is no null case to handle; it holds edges, not a size.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) { return notImplemented("Controller.put_Bounds"); }
  // The cleared zoom is 0.0, a factor that put_ZoomFactor of the controller refuses, so it cannot
  // be stored back by accident.
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) { clearOut(zoomFactor); return notImplemented("Controller.get_ZoomFactor"); }
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) { return notImplemented("Controller.put_ZoomFactor"); }
  // The handler parameter has no name because it is not looked at: no reference is taken and
  // nothing will be invoked. The token comes back as 0.
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("Controller.add_ZoomFactorChanged"); }
  // Takes the token by value and does not compare it with anything, so the 0 left by a failed add_
  // gets the same E_NOTIMPL as other tokens.
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) { return notImplemented("Controller.remove_ZoomFactorChanged"); }
  // Takes both values in one call, so an implementation can refuse the pair as a whole instead of
  // applying half of it.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) { return notImplemented("Controller.SetBoundsAndZoomFactor"); }
  // The reason is an enumeration in the runtime's interface; int32_t has the same width and spares
  // this header the enum.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(std::int32_t) { return notImplemented("Controller.MoveFocus"); }
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("Controller.add_MoveFocusRequested"); }
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) { return notImplemented("Controller.remove_MoveFocusRequested"); }
  // GotFocus and LostFocus use one handler type. Its Invoke receives just the sender and an
  // IUnknown, so a host that registers the same object for both cannot tell from the arguments
  // which one fired.
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("Controller.add_GotFocus"); }
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) { return notImplemented("Controller.remove_GotFocus"); }
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("Controller.add_LostFocus"); }
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) { return notImplemented("Controller.remove_LostFocus"); }
  // The handler here gets typed arguments, since the host has to be able to answer whether it
  // handled the key.
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("Controller.add_AcceleratorKeyPressed"); }
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) { return notImplemented("Controller.remove_AcceleratorKeyPressed"); }
  // HWND is a handle of pointer size, so the cleared value is the null window.
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) { clearOut(parentWindow); return notImplemented("Controller.get_ParentWindow"); }
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) { return notImplemented("Controller.put_ParentWindow"); }
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() { return notImplemented("Controller.NotifyParentWindowPositionChanged"); }
  virtual HRESULT STDMETHODCALLTYPE Close() { return notImplemented("Controller.Close"); }
  // Leaves a null web view beside the error, so a host that skips the HRESULT meets a null pointer
  // at its first call and not a stale object.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) { clearOut(coreWebView2); return notImplemented("Controller.get_CoreWebView2"); }
};
inline constexpr GUID IID_ICoreWebView2Controller = {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};

// Adds slots 26 and 27 behind the 26 of its parent. A pointer to this interface is therefore also
// valid as an ICoreWebView2Controller, which lets one object serve both IIDs.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  // The journal name says Controller without the 2: the text names the object the host sees, not
  // the interface version the method came with.
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) { clearOut(value); return notImplemented("Controller.get_DefaultBackgroundColor"); }
  // The colour is four bytes passed by value, alpha included, so an implementation has to decide
  // what to do with partly transparent values.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR) { return notImplemented("Controller.put_DefaultBackgroundColor"); }
};
// A later interface has its own IID, so a host can ask whether it is supported; a refusal tells it
// to stay with the parent's methods.
inline constexpr GUID IID_ICoreWebView2Controller2 = {0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};

// Methods sit in slots 3 to 6. A host may implement this interface itself, which is why optionsOf
// in controller.cpp reads options through these getters.
struct ICoreWebView2ControllerOptions : IUnknown {
  // The string would be allocated with CoTaskMemAlloc and belong to the caller. Here it is null,
  // which CoTaskMemFree accepts, so the usual cleanup still works.
  virtual HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) { clearOut(value); return notImplemented("ControllerOptions.get_ProfileName"); }
  // The incoming string stays the caller's; an implementation that wants it later has to copy it,
  // as ControllerOptions does when it converts to UTF-8.
  virtual HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR) { return notImplemented("ControllerOptions.put_ProfileName"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) { clearOut(value); return notImplemented("ControllerOptions.get_IsInPrivateModeEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL) { return notImplemented("ControllerOptions.put_IsInPrivateModeEnabled"); }
};
inline constexpr GUID IID_ICoreWebView2ControllerOptions = {0x12AAE616, 0x8CCB, 0x44EC, {0xBC, 0xB3, 0xEB, 0x18, 0x31, 0x88, 0x16, 0x35}};

// Adds the locale in slots 7 and 8. optionsOf asks for it separately and carries on without it
// when an object knows only the first interface.
struct ICoreWebView2ControllerOptions2 : ICoreWebView2ControllerOptions {
  virtual HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* value) { clearOut(value); return notImplemented("ControllerOptions.get_ScriptLocale"); }
  virtual HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR) { return notImplemented("ControllerOptions.put_ScriptLocale"); }
};
inline constexpr GUID IID_ICoreWebView2ControllerOptions2 = {0x06C991D8, 0x9E7E, 0x11ED, {0xA8, 0xFC, 0x02, 0x42, 0xAC, 0x12, 0x00, 0x02}};

// The base of the web view chain, with 58 methods in slots 3 to 60. The versions below continue
// from slot 61, so one method added here would move the methods of all thirteen of them.
struct ICoreWebView2 : IUnknown {
  // T is a pointer to an interface that is only declared at this point; clearing it needs no more
  // than that, as it stores a null pointer.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) { clearOut(settings); return notImplemented("WebView.get_Settings"); }
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) { clearOut(uri); return notImplemented("WebView.get_Source"); }
  // Reports its failure through the HRESULT alone; the host gets no NavigationStarting or
  // NavigationCompleted event from this body.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) { return notImplemented("WebView.Navigate"); }
  // Takes the document's text and not an address, so the two Navigate methods have the same
  // signature and differ only by slot: swapping them would compile without a warning.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) { return notImplemented("WebView.NavigateToString"); }
  // Add and remove stand in neighbouring slots, add first. The order holds for the events in this
  // interface, and a swap would pass a handler pointer where a token is expected.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_NavigationStarting"); }
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) { return notImplemented("WebView.remove_NavigationStarting"); }
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_ContentLoading"); }
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) { return notImplemented("WebView.remove_ContentLoading"); }
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_SourceChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) { return notImplemented("WebView.remove_SourceChanged"); }
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_HistoryChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) { return notImplemented("WebView.remove_HistoryChanged"); }
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_NavigationCompleted"); }
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) { return notImplemented("WebView.remove_NavigationCompleted"); }
  // Frames have their own event but use the handler type of the main navigation, so a host may
  // register one object for both and gets the same kind of arguments.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_FrameNavigationStarting"); }
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) { return notImplemented("WebView.remove_FrameNavigationStarting"); }
  // Shares ICoreWebView2NavigationCompletedEventHandler with the main document's event, in the
  // same way as the starting pair above it.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_FrameNavigationCompleted"); }
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) { return notImplemented("WebView.remove_FrameNavigationCompleted"); }
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_ScriptDialogOpening"); }
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) { return notImplemented("WebView.remove_ScriptDialogOpening"); }
  // Without a registered handler the host has no say in a permission, so a host that depends on
  // deciding must treat the failure of this add_ as fatal.
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_PermissionRequested"); }
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) { return notImplemented("WebView.remove_PermissionRequested"); }
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_ProcessFailed"); }
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) { return notImplemented("WebView.remove_ProcessFailed"); }
  // Answers twice in a real implementation: the HRESULT says whether the request was accepted, the
  // handler receives the script's id later. This body gives the first answer only and does not
  // invoke the handler.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) { return notImplemented("WebView.AddScriptToExecuteOnDocumentCreated"); }
  // The argument is the id that the completed handler of the add method received, not the script's
  // text.
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) { return notImplemented("WebView.RemoveScriptToExecuteOnDocumentCreated"); }
  // A host that waits for the completed handler must look at this HRESULT first, because after
  // E_NOTIMPL no completion follows and the wait would not end.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) { return notImplemented("WebView.ExecuteScript"); }
  // The format is a 32-bit enumeration value. The stream is neither written to nor referenced
  // here, so the host's own reference stays the only one that matters.
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(std::int32_t, IStream*, ICoreWebView2CapturePreviewCompletedHandler*) { return notImplemented("WebView.CapturePreview"); }
  virtual HRESULT STDMETHODCALLTYPE Reload() { return notImplemented("WebView.Reload"); }
  // The text has to be JSON already, so a plain word needs its quotes; PostWebMessageAsString in
  // the next slot takes the word as it is. The signatures are equal, so the compiler does not
  // notice a mix-up.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) { return notImplemented("WebView.PostWebMessageAsJson"); }
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) { return notImplemented("WebView.PostWebMessageAsString"); }
  // Its handler's arguments mirror the two ways of posting: the message can be read as JSON or,
  // when it is a string, as plain text.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_WebMessageReceived"); }
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) { return notImplemented("WebView.remove_WebMessageReceived"); }
  // Method name and parameters are separate strings, the parameters as a JSON object. The handler
  // gets the result as JSON as well, through the type that the session variant in ICoreWebView2_11
  // uses too.
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) { return notImplemented("WebView.CallDevToolsProtocolMethod"); }
  // The id is unsigned here but INT32 in ICoreWebView2ProcessInfo, so comparing the two needs a
  // cast. The cleared value 0 is no browser process.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) { clearOut(value); return notImplemented("WebView.get_BrowserProcessId"); }
  // Both history getters clear to FALSE, which a host reads as nowhere to go and so leaves its
  // buttons disabled.
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) { clearOut(canGoBack); return notImplemented("WebView.get_CanGoBack"); }
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) { clearOut(canGoForward); return notImplemented("WebView.get_CanGoForward"); }
  virtual HRESULT STDMETHODCALLTYPE GoBack() { return notImplemented("WebView.GoBack"); }
  virtual HRESULT STDMETHODCALLTYPE GoForward() { return notImplemented("WebView.GoForward"); }
  // Hands out an object per protocol event name; events are then registered on that receiver and
  // not on the web view.
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver** receiver) { clearOut(receiver); return notImplemented("WebView.GetDevToolsProtocolEventReceiver"); }
  virtual HRESULT STDMETHODCALLTYPE Stop() { return notImplemented("WebView.Stop"); }
  // The arguments of this event let the host supply its own web view for the page's new window,
  // which is why they refer back to ICoreWebView2.
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_NewWindowRequested"); }
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) { return notImplemented("WebView.remove_NewWindowRequested"); }
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_DocumentTitleChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) { return notImplemented("WebView.remove_DocumentTitleChanged"); }
  // Clears to a null string and not an empty one, so a host has to test the pointer before it
  // measures or copies the title.
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) { clearOut(title); return notImplemented("WebView.get_DocumentTitle"); }
  // VARIANT comes from oaidl.h, the first include. The variant is passed by pointer and stays the
  // host's; this body neither copies nor clears it.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) { return notImplemented("WebView.AddHostObjectToScript"); }
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) { return notImplemented("WebView.RemoveHostObjectFromScript"); }
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() { return notImplemented("WebView.OpenDevToolsWindow"); }
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_ContainsFullScreenElementChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) { return notImplemented("WebView.remove_ContainsFullScreenElementChanged"); }
  // The event add_ContainsFullScreenElementChanged carries no value, so a host reads the new state
  // through this getter from inside its handler.
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) { clearOut(containsFullScreenElement); return notImplemented("WebView.get_ContainsFullScreenElement"); }
  // Registering alone is not enough in the runtime: requests are reported only when they match a
  // filter added with AddWebResourceRequestedFilter.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_WebResourceRequested"); }
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) { return notImplemented("WebView.remove_WebResourceRequested"); }
  // The URI pattern and the resource context together identify a filter; the remove method in the
  // next slot takes the same pair and no token.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, std::int32_t) { return notImplemented("WebView.AddWebResourceRequestedFilter"); }
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, std::int32_t) { return notImplemented("WebView.RemoveWebResourceRequestedFilter"); }
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_WindowCloseRequested"); }
  // Slot 60, the last one of the base interface. A method that seems to belong here goes into a
  // later version, as the slots after this one are already taken.
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) { return notImplemented("WebView.remove_WindowCloseRequested"); }
};
// The IID stands for the exact list of slots above it. A host that asks for this value calls into
// that list without further checks, so neither may change without the other.
inline constexpr GUID IID_ICoreWebView2 = {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};

// Continues the web view at slot 61 and ends at 67. Each later version derives from the one
// before, so an object that implements the last one has a single method table for the whole chain.
struct ICoreWebView2_2 : ICoreWebView2 {
  // The handler's arguments type is only declared in this header, which is enough to pass it
  // through by pointer.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_WebResourceResponseReceived"); }
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) { return notImplemented("WebView.remove_WebResourceResponseReceived"); }
  // Takes a prepared request instead of an address, for navigations that need their own method,
  // headers or content.
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) { return notImplemented("WebView.NavigateWithWebResourceRequest"); }
  // Belongs between ContentLoading and NavigationCompleted in the course of a navigation; its
  // arguments carry the id that connects the events.
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_DOMContentLoaded"); }
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) { return notImplemented("WebView.remove_DOMContentLoaded"); }
  // Cookies are not handled on the web view itself: the host gets a manager here and makes its
  // calls on that object.
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** cookieManager) { clearOut(cookieManager); return notImplemented("WebView.get_CookieManager"); }
  // A getter like this returns a counted reference in COM, which the host has to release; the null
  // stored here needs no release.
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) { clearOut(environment); return notImplemented("WebView.get_Environment"); }
};
// Answering this IID promises the methods up to slot 67, those of the base interface included.
inline constexpr GUID IID_ICoreWebView2_2 = {0x9E8F0CF8, 0xE670, 0x4B5E, {0xB2, 0xBC, 0x73, 0xE0, 0x61, 0xE3, 0x18, 0x4C}};

// Slots 68 to 72, for suspending a view and for serving local folders under a host name.
struct ICoreWebView2_3 : ICoreWebView2_2 {
  // The completed handler takes a BOOL beside the error code, so a host has two failures to tell
  // apart: the call went wrong, or it worked but the view was not suspended.
  virtual HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) { return notImplemented("WebView.TrySuspend"); }
  virtual HRESULT STDMETHODCALLTYPE Resume() { return notImplemented("WebView.Resume"); }
  // Clears to FALSE, the state of a view that is running.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) { clearOut(isSuspended); return notImplemented("WebView.get_IsSuspended"); }
  // The name comes first and the folder second, both as plain strings, so exchanging them
  // compiles; the last argument is the access kind as a 32-bit value.
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, std::int32_t) { return notImplemented("WebView.SetVirtualHostNameToFolderMapping"); }
  // Needs the host name alone, since one name has at most one folder at a time.
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) { return notImplemented("WebView.ClearVirtualHostNameToFolderMapping"); }
};
inline constexpr GUID IID_ICoreWebView2_3 = {0xA0D6DF20, 0x3B92, 0x416D, {0xAA, 0x0C, 0x43, 0x7A, 0x9C, 0x72, 0x78, 0x57}};

// Slots 73 to 76. The frame event and the download event have nothing to do with each other beyond
// arriving in the same version.
struct ICoreWebView2_4 : ICoreWebView2_3 {
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_FrameCreated"); }
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) { return notImplemented("WebView.remove_FrameCreated"); }
  // Its handler gets the download operation through the arguments, and progress is then followed
  // on that operation, not on the web view.
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_DownloadStarting"); }
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken) { return notImplemented("WebView.remove_DownloadStarting"); }
};
inline constexpr GUID IID_ICoreWebView2_4 = {0x20D02D59, 0x6DF2, 0x42DC, {0xBD, 0x06, 0xF9, 0x8A, 0x69, 0x4B, 0x13, 0x02}};

// Slots 77 and 78 with a single event; the handler's arguments are passed as a pointer to a type
// that is declared but not defined in this header.
struct ICoreWebView2_5 : ICoreWebView2_4 {
  virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(ICoreWebView2ClientCertificateRequestedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_ClientCertificateRequested"); }
  virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken) { return notImplemented("WebView.remove_ClientCertificateRequested"); }
};
inline constexpr GUID IID_ICoreWebView2_5 = {0xBEDB11B8, 0xD63C, 0x11EB, {0xB8, 0xBC, 0x02, 0x42, 0xAC, 0x13, 0x00, 0x03}};

// One method in slot 79. It keeps an interface of its own, because adding it to an older one would
// move what follows there.
struct ICoreWebView2_6 : ICoreWebView2_5 {
  virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() { return notImplemented("WebView.OpenTaskManagerWindow"); }
};
inline constexpr GUID IID_ICoreWebView2_6 = {0x499AADAC, 0xD92C, 0x4589, {0x8A, 0x75, 0x11, 0x1B, 0xFC, 0x16, 0x77, 0x95}};

// Slot 80. A host that finds no support for this interface has no printing to PDF, so the query
// doubles as a feature test.
struct ICoreWebView2_7 : ICoreWebView2_6 {
  // The settings may be described by an object of a type that is just declared here; the body does
  // not touch it. The handler reports an error code and a separate success flag.
  virtual HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfCompletedHandler*) { return notImplemented("WebView.PrintToPdf"); }
};
inline constexpr GUID IID_ICoreWebView2_7 = {0x79C24D83, 0x09A3, 0x45AE, {0x94, 0x18, 0x48, 0x7F, 0x32, 0xA5, 0x87, 0x40}};

// Slots 81 to 87: an event, a getter and a setter for muting, but only an event and a getter for
// playing audio, as a host can silence a page and not make it play.
struct ICoreWebView2_8 : ICoreWebView2_7 {
  virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_IsMutedChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken) { return notImplemented("WebView.remove_IsMutedChanged"); }
  // FALSE after clearing, so a failed call reads as not muted.
  virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) { clearOut(value); return notImplemented("WebView.get_IsMuted"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) { return notImplemented("WebView.put_IsMuted"); }
  // The muted state and the playing state have separate handler types, although both Invoke
  // methods have the same parameters; their IIDs tell them apart.
  virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_IsDocumentPlayingAudioChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken) { return notImplemented("WebView.remove_IsDocumentPlayingAudioChanged"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) { clearOut(value); return notImplemented("WebView.get_IsDocumentPlayingAudio"); }
};
inline constexpr GUID IID_ICoreWebView2_8 = {0xE9632730, 0x6E1E, 0x43AB, {0xB7, 0xB8, 0x7B, 0x2C, 0x9E, 0x62, 0xE0, 0x94}};

// Slots 88 to 96, all about the default download dialog: whether it is open, opening and closing
// it, and where it appears.
struct ICoreWebView2_9 : ICoreWebView2_8 {
  virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_IsDefaultDownloadDialogOpenChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken) { return notImplemented("WebView.remove_IsDefaultDownloadDialogOpenChanged"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) { clearOut(value); return notImplemented("WebView.get_IsDefaultDownloadDialogOpen"); }
  virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() { return notImplemented("WebView.OpenDefaultDownloadDialog"); }
  virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() { return notImplemented("WebView.CloseDefaultDownloadDialog"); }
  // The corner is an enumeration passed as int32_t. The cleared 0 is itself a value of that range,
  // so the HRESULT has to be checked to know whether it means anything.
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(std::int32_t* value) { clearOut(value); return notImplemented("WebView.get_DefaultDownloadDialogCornerAlignment"); }
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(std::int32_t) { return notImplemented("WebView.put_DefaultDownloadDialogCornerAlignment"); }
  // Clears to the point (0, 0). As with the corner, that is a possible margin and not a sign of
  // failure.
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* value) { clearOut(value); return notImplemented("WebView.get_DefaultDownloadDialogMargin"); }
  // POINT is two 32-bit LONGs passed by value, eight bytes in all; taking it by pointer instead
  // would break callers that pass the value itself.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) { return notImplemented("WebView.put_DefaultDownloadDialogMargin"); }
};
inline constexpr GUID IID_ICoreWebView2_9 = {0x4D7B2EAB, 0x9FDC, 0x468D, {0xB9, 0x98, 0xA9, 0x26, 0x0B, 0x5E, 0xD6, 0x51}};

// Slots 97 and 98. The handler may answer through a deferral, so credentials can come from a
// dialog that outlives the event.
struct ICoreWebView2_10 : ICoreWebView2_9 {
  virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(ICoreWebView2BasicAuthenticationRequestedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_BasicAuthenticationRequested"); }
  virtual HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken) { return notImplemented("WebView.remove_BasicAuthenticationRequested"); }
};
inline constexpr GUID IID_ICoreWebView2_10 = {0xB1690564, 0x6F5A, 0x4983, {0x8E, 0x48, 0x31, 0xD1, 0x14, 0x3F, 0xEC, 0xDB}};

// Slots 99 to 101. The session method and the context menu are unrelated, but both are found by
// asking for this one version.
struct ICoreWebView2_11 : ICoreWebView2_10 {
  // The session id comes before the method name, followed by the parameters: three strings in a
  // row, whose order the compiler cannot check.
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) { return notImplemented("WebView.CallDevToolsProtocolMethodForSession"); }
  virtual HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_ContextMenuRequested"); }
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken) { return notImplemented("WebView.remove_ContextMenuRequested"); }
};
inline constexpr GUID IID_ICoreWebView2_11 = {0x0BE78E56, 0xC193, 0x4051, {0xB9, 0x43, 0x23, 0xB4, 0x60, 0xC0, 0x8B, 0xDB}};

// Slots 102 to 104. The event gives no text, so a handler reads it with get_StatusBarText in the
// same interface.
struct ICoreWebView2_12 : ICoreWebView2_11 {
  virtual HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_StatusBarTextChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken) { return notImplemented("WebView.remove_StatusBarTextChanged"); }
  virtual HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) { clearOut(value); return notImplemented("WebView.get_StatusBarText"); }
};
inline constexpr GUID IID_ICoreWebView2_12 = {0x35D69927, 0xBCFA, 0x4566, {0x93, 0x49, 0x6B, 0x3E, 0x0D, 0x15, 0x4C, 0xAC}};

// A single getter in slot 105. Theme, download folder and clearing of browsing data are reached
// through the profile it returns.
struct ICoreWebView2_13 : ICoreWebView2_12 {
  // The result is typed as the first profile interface; a host that needs ClearBrowsingData has to
  // query it for ICoreWebView2Profile2.
  virtual HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) { clearOut(value); return notImplemented("WebView.get_Profile"); }
};
inline constexpr GUID IID_ICoreWebView2_13 = {0xF75F09A8, 0x667E, 0x4983, {0x88, 0xD6, 0xC8, 0x77, 0x3F, 0x31, 0x5E, 0x84}};

// Slots 106 to 108, the end of the chain. A later version would derive from this one and begin at
// 109.
struct ICoreWebView2_14 : ICoreWebView2_13 {
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(ICoreWebView2ServerCertificateErrorDetectedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("WebView.add_ServerCertificateErrorDetected"); }
  virtual HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken) { return notImplemented("WebView.remove_ServerCertificateErrorDetected"); }
  // The handler receives an error code and no result, as there is nothing to return once the
  // remembered decisions are gone.
  virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*) { return notImplemented("WebView.ClearServerCertificateErrorActions"); }
};
// The newest web view IID declared here. A class that implements it has to answer the thirteen
// IIDs before it as well, since hosts usually ask for the lowest version with the method they
// need.
inline constexpr GUID IID_ICoreWebView2_14 = {0x6DAA4F10, 0x4A90, 0x4753, {0x88, 0x98, 0x77, 0xC5, 0xDF, 0x53, 0x41, 0x65}};

// Nine switches as getter and setter pairs in slots 3 to 20. The five versions below append
// further settings to the same object.
struct ICoreWebView2Settings : IUnknown {
  // Clears to FALSE, which says scripts are off. The value is a product of the failed call and not
  // of a setting, so it should not be shown or saved.
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) { clearOut(isScriptEnabled); return notImplemented("Settings.get_IsScriptEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) { return notImplemented("Settings.put_IsScriptEnabled"); }
  // Governs the messages between page and host. A host that relies on WebMessageReceived needs it
  // on, along with scripts.
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) { clearOut(isWebMessageEnabled); return notImplemented("Settings.get_IsWebMessageEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) { return notImplemented("Settings.put_IsWebMessageEnabled"); }
  // With the default dialogs off, the runtime raises ScriptDialogOpening instead, so this switch
  // decides whether that event is worth registering.
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) { clearOut(areDefaultScriptDialogsEnabled); return notImplemented("Settings.get_AreDefaultScriptDialogsEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) { return notImplemented("Settings.put_AreDefaultScriptDialogsEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) { clearOut(isStatusBarEnabled); return notImplemented("Settings.get_IsStatusBarEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) { return notImplemented("Settings.put_IsStatusBarEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) { clearOut(areDevToolsEnabled); return notImplemented("Settings.get_AreDevToolsEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) { return notImplemented("Settings.put_AreDevToolsEnabled"); }
  // The parameter is just called enabled here and allowed in the next pair; the names have no
  // effect on callers, unlike the order of the methods.
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) { clearOut(enabled); return notImplemented("Settings.get_AreDefaultContextMenusEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) { return notImplemented("Settings.put_AreDefaultContextMenusEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) { clearOut(allowed); return notImplemented("Settings.get_AreHostObjectsAllowed"); }
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) { return notImplemented("Settings.put_AreHostObjectsAllowed"); }
  // Concerns zooming by the user. A host can still set the factor through the controller, which is
  // a different object.
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) { clearOut(enabled); return notImplemented("Settings.get_IsZoomControlEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) { return notImplemented("Settings.put_IsZoomControlEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) { clearOut(enabled); return notImplemented("Settings.get_IsBuiltInErrorPageEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) { return notImplemented("Settings.put_IsBuiltInErrorPageEnabled"); }
};
inline constexpr GUID IID_ICoreWebView2Settings = {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};

// Slots 21 and 22, and the first setting that is a string and not a BOOL, so a host has memory to
// free after a successful get.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) { clearOut(value); return notImplemented("Settings.get_UserAgent"); }
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) { return notImplemented("Settings.put_UserAgent"); }
};
inline constexpr GUID IID_ICoreWebView2Settings2 = {0xEE9A0F68, 0xF46C, 0x4E32, {0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A}};

// Slots 23 and 24. The switch covers the browser's own shortcuts as a group; for a single key
// press there is a separate flag in the second version of the accelerator arguments.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) { clearOut(value); return notImplemented("Settings.get_AreBrowserAcceleratorKeysEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) { return notImplemented("Settings.put_AreBrowserAcceleratorKeysEnabled"); }
};
inline constexpr GUID IID_ICoreWebView2Settings3 = {0xFDB5AB74, 0xAF33, 0x4854, {0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA}};

// Slots 25 to 28. Passwords and general form data are two switches, so turning one off leaves the
// other as it was.
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) { clearOut(value); return notImplemented("Settings.get_IsPasswordAutosaveEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL) { return notImplemented("Settings.put_IsPasswordAutosaveEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) { clearOut(value); return notImplemented("Settings.get_IsGeneralAutofillEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL) { return notImplemented("Settings.put_IsGeneralAutofillEnabled"); }
};
inline constexpr GUID IID_ICoreWebView2Settings4 = {0xCB56846C, 0x4168, 0x4D53, {0xB0, 0x4F, 0x03, 0xB6, 0xD6, 0x79, 0x6F, 0xF2}};

// Slots 29 and 30. Pinch zoom is separate from IsZoomControlEnabled in the first version: one
// scales the picture on a touch device, the other changes the zoom factor.
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) { clearOut(value); return notImplemented("Settings.get_IsPinchZoomEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL) { return notImplemented("Settings.put_IsPinchZoomEnabled"); }
};
inline constexpr GUID IID_ICoreWebView2Settings5 = {0x183E7052, 0x1D03, 0x43A0, {0xAB, 0x99, 0x98, 0xE0, 0x43, 0xB6, 0x6B, 0x39}};

// Slots 31 and 32, the end of the settings chain. A class deriving from this one inherits the
// refusing bodies for whichever settings it does not override.
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) { clearOut(value); return notImplemented("Settings.get_IsSwipeNavigationEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL) { return notImplemented("Settings.put_IsSwipeNavigationEnabled"); }
};
// A host obtains settings as ICoreWebView2Settings and queries that pointer for this IID; it
// cannot simply cast, because an object may support fewer versions.
inline constexpr GUID IID_ICoreWebView2Settings6 = {0x11CB3ACD, 0x9BC8, 0x43B8, {0x83, 0xBF, 0xF4, 0x07, 0x53, 0x71, 0x4F, 0x87}};

// Seven methods in slots 3 to 9. Name, private mode and path have getters only: they are fixed
// when the profile is made, the first two through the controller options.
struct ICoreWebView2Profile : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) { clearOut(value); return notImplemented("Profile.get_ProfileName"); }
  // Reads FALSE after the failure, so a host that must know whether data is kept on disk cannot go
  // by the value alone.
  virtual HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) { clearOut(value); return notImplemented("Profile.get_IsInPrivateModeEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* value) { clearOut(value); return notImplemented("Profile.get_ProfilePath"); }
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadFolderPath(LPWSTR* value) { clearOut(value); return notImplemented("Profile.get_DefaultDownloadFolderPath"); }
  // The folder string is borrowed for the length of the call. An implementation that stores it
  // needs a copy.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadFolderPath(LPCWSTR) { return notImplemented("Profile.put_DefaultDownloadFolderPath"); }
  // The scheme is a 32-bit enumeration value, and the cleared 0 lies inside its range, so success
  // has to be read from the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(std::int32_t* value) { clearOut(value); return notImplemented("Profile.get_PreferredColorScheme"); }
  virtual HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(std::int32_t) { return notImplemented("Profile.put_PreferredColorScheme"); }
};
inline constexpr GUID IID_ICoreWebView2Profile = {0x79110AD3, 0xCD5D, 0x4373, {0x8B, 0xC3, 0xC6, 0x06, 0x58, 0xF1, 0x7A, 0x5F}};

// Slots 10 to 12. The three ways of clearing share one handler type, which gets an error code and
// does not say which of them finished.
struct ICoreWebView2Profile2 : ICoreWebView2Profile {
  // The kinds are bit flags combined in one 32-bit value, so several sorts of data can go in a
  // single call.
  virtual HRESULT STDMETHODCALLTYPE ClearBrowsingData(std::int32_t, ICoreWebView2ClearBrowsingDataCompletedHandler*) { return notImplemented("Profile.ClearBrowsingData"); }
  // The two doubles are the start and the end of the range, in this order. Both have the same
  // type, so a reversed pair compiles.
  virtual HRESULT STDMETHODCALLTYPE ClearBrowsingDataInTimeRange(std::int32_t, double, double, ICoreWebView2ClearBrowsingDataCompletedHandler*) { return notImplemented("Profile.ClearBrowsingDataInTimeRange"); }
  // Has no kinds argument: it stands for everything, and no flag value has to be invented for
  // that.
  virtual HRESULT STDMETHODCALLTYPE ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler*) { return notImplemented("Profile.ClearBrowsingDataAll"); }
};
inline constexpr GUID IID_ICoreWebView2Profile2 = {0xFA740D4B, 0x5EAE, 0x4344, {0xA8, 0xAD, 0x74, 0xBE, 0x31, 0x92, 0x53, 0x97}};

// Eight methods in slots 3 to 10. A new cookie does not reach the browser when it is created: the
// host makes the object, changes it, and then hands it to AddOrUpdateCookie.
struct ICoreWebView2CookieManager : IUnknown {
  // Four strings in the order name, value, domain, path, followed by the new cookie. The strings
  // have one type, so their order is the host's responsibility.
  virtual HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2Cookie** cookie) { clearOut(cookie); return notImplemented("CookieManager.CreateCookie"); }
  // Makes an independent object, so later changes to the copy leave the original alone.
  virtual HRESULT STDMETHODCALLTYPE CopyCookie(ICoreWebView2Cookie*, ICoreWebView2Cookie** cookie) { clearOut(cookie); return notImplemented("CookieManager.CopyCookie"); }
  // The list arrives through the handler. After the E_NOTIMPL of this body no handler call
  // follows, so a host must not wait for one.
  virtual HRESULT STDMETHODCALLTYPE GetCookies(LPCWSTR, ICoreWebView2GetCookiesCompletedHandler*) { return notImplemented("CookieManager.GetCookies"); }
  virtual HRESULT STDMETHODCALLTYPE AddOrUpdateCookie(ICoreWebView2Cookie*) { return notImplemented("CookieManager.AddOrUpdateCookie"); }
  virtual HRESULT STDMETHODCALLTYPE DeleteCookie(ICoreWebView2Cookie*) { return notImplemented("CookieManager.DeleteCookie"); }
  // The first string is the cookie's name and the second a URI. The method below takes a domain
  // and a path in place of the URI and so needs three strings.
  virtual HRESULT STDMETHODCALLTYPE DeleteCookies(LPCWSTR, LPCWSTR) { return notImplemented("CookieManager.DeleteCookies"); }
  virtual HRESULT STDMETHODCALLTYPE DeleteCookiesWithDomainAndPath(LPCWSTR, LPCWSTR, LPCWSTR) { return notImplemented("CookieManager.DeleteCookiesWithDomainAndPath"); }
  // Takes no handler and gives no sign of completion beyond its HRESULT, unlike the clearing
  // methods of the profile.
  virtual HRESULT STDMETHODCALLTYPE DeleteAllCookies() { return notImplemented("CookieManager.DeleteAllCookies"); }
};
inline constexpr GUID IID_ICoreWebView2CookieManager = {0x177CD9E7, 0xB6F5, 0x451A, {0x94, 0xA0, 0x5D, 0x7A, 0x3A, 0x4C, 0x41, 0x41}};

// Fourteen methods in slots 3 to 16. Name, domain and path cannot be set: together they identify
// the cookie, and a change to one of them would make it a different cookie.
struct ICoreWebView2Cookie : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) { clearOut(name); return notImplemented("Cookie.get_Name"); }
  virtual HRESULT STDMETHODCALLTYPE get_Value(LPWSTR* value) { clearOut(value); return notImplemented("Cookie.get_Value"); }
  virtual HRESULT STDMETHODCALLTYPE put_Value(LPCWSTR) { return notImplemented("Cookie.put_Value"); }
  virtual HRESULT STDMETHODCALLTYPE get_Domain(LPWSTR* domain) { clearOut(domain); return notImplemented("Cookie.get_Domain"); }
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) { clearOut(path); return notImplemented("Cookie.get_Path"); }
  // A floating-point time, so the cleared 0.0 is a real moment, the epoch, and not an absent one.
  // A host that ignores the error would take the cookie for long expired.
  virtual HRESULT STDMETHODCALLTYPE get_Expires(double* expires) { clearOut(expires); return notImplemented("Cookie.get_Expires"); }
  virtual HRESULT STDMETHODCALLTYPE put_Expires(double) { return notImplemented("Cookie.put_Expires"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsHttpOnly(BOOL* isHttpOnly) { clearOut(isHttpOnly); return notImplemented("Cookie.get_IsHttpOnly"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsHttpOnly(BOOL) { return notImplemented("Cookie.put_IsHttpOnly"); }
  // An enumeration in 32 bits whose 0 is a valid member; the cleared value is no proof that the
  // cookie has that policy.
  virtual HRESULT STDMETHODCALLTYPE get_SameSite(std::int32_t* sameSite) { clearOut(sameSite); return notImplemented("Cookie.get_SameSite"); }
  virtual HRESULT STDMETHODCALLTYPE put_SameSite(std::int32_t) { return notImplemented("Cookie.put_SameSite"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsSecure(BOOL* isSecure) { clearOut(isSecure); return notImplemented("Cookie.get_IsSecure"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsSecure(BOOL) { return notImplemented("Cookie.put_IsSecure"); }
  // Has no setter, since being a session cookie follows from the expiry and is not stored
  // separately.
  virtual HRESULT STDMETHODCALLTYPE get_IsSession(BOOL* isSession) { clearOut(isSession); return notImplemented("Cookie.get_IsSession"); }
};
inline constexpr GUID IID_ICoreWebView2Cookie = {0xAD26D6BE, 0x1486, 0x43E6, {0xBF, 0x87, 0xA2, 0x03, 0x40, 0x06, 0xCA, 0x21}};

// The usual pair for lists in this interface family: a count and a getter by index. The count
// clears to 0, so a loop over a list that fails does not run at all.
struct ICoreWebView2CookieList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) { clearOut(value); return notImplemented("CookieList.get_Count"); }
  // A real list hands out a counted reference per call, so a host that walks the list has to
  // release each cookie it gets.
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32, ICoreWebView2Cookie** value) { clearOut(value); return notImplemented("CookieList.GetValueAtIndex"); }
};
inline constexpr GUID IID_ICoreWebView2CookieList = {0xF7F6F714, 0x5D2A, 0x43C6, {0x95, 0x03, 0x34, 0x6E, 0xCE, 0x02, 0xD1, 0x86}};

// Two getters in slots 3 and 4. The object is a snapshot of one process; the id may be of no use
// once that process has ended.
struct ICoreWebView2ProcessInfo : IUnknown {
  // The id is signed here while get_BrowserProcessId uses UINT32. Both are 32 bits wide, so the
  // bits compare equal after a cast.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessId(INT32* value) { clearOut(value); return notImplemented("ProcessInfo.get_ProcessId"); }
  virtual HRESULT STDMETHODCALLTYPE get_Kind(std::int32_t* kind) { clearOut(kind); return notImplemented("ProcessInfo.get_Kind"); }
};
inline constexpr GUID IID_ICoreWebView2ProcessInfo = {0x84FA7612, 0x3F3D, 0x4FBF, {0x88, 0x9D, 0xFA, 0xD0, 0x00, 0x49, 0x2D, 0x72}};

// Has the same shape as the cookie list, count first and item second, but its own IID and item
// type, so the two cannot stand in for each other.
struct ICoreWebView2ProcessInfoCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) { clearOut(value); return notImplemented("ProcessInfoCollection.get_Count"); }
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32, ICoreWebView2ProcessInfo** value) { clearOut(value); return notImplemented("ProcessInfoCollection.GetValueAtIndex"); }
};
inline constexpr GUID IID_ICoreWebView2ProcessInfoCollection = {0x402B99CD, 0xA0CC, 0x4FA5, {0xB7, 0xA5, 0x51, 0xD8, 0x6A, 0x1D, 0x23, 0x39}};

// Six methods in slots 3 to 8. The arguments are an exchange in both directions: the host reads
// the key from them and writes back through put_Handled.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(std::int32_t* keyEventKind) { clearOut(keyEventKind); return notImplemented("AcceleratorKeyPressedEventArgs.get_KeyEventKind"); }
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) { clearOut(virtualKey); return notImplemented("AcceleratorKeyPressedEventArgs.get_VirtualKey"); }
  // INT is 32 bits, while LPARAM has 64 in a 64-bit process. The key data of a Windows key message
  // fits in the lower 32, so nothing is lost.
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) { clearOut(lParam); return notImplemented("AcceleratorKeyPressedEventArgs.get_KeyEventLParam"); }
  // The same information as the packed lParam, unpacked into members, so a host does not have to
  // shift and mask bits.
  virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) { clearOut(physicalKeyStatus); return notImplemented("AcceleratorKeyPressedEventArgs.get_PhysicalKeyStatus"); }
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) { clearOut(handled); return notImplemented("AcceleratorKeyPressedEventArgs.get_Handled"); }
  // The answer has to be given before the handler returns, as these arguments offer no deferral.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) { return notImplemented("AcceleratorKeyPressedEventArgs.put_Handled"); }
};
inline constexpr GUID IID_ICoreWebView2AcceleratorKeyPressedEventArgs = {0x9F760F8A, 0xFB79, 0x42BE, {0x99, 0x90, 0x7B, 0x56, 0x90, 0x0F, 0xA9, 0xC7}};

// Slots 9 and 10. A handler receives the first version and has to query for this one, as the type
// in the handler's Invoke does not change.
struct ICoreWebView2AcceleratorKeyPressedEventArgs2 : ICoreWebView2AcceleratorKeyPressedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* value) { clearOut(value); return notImplemented("AcceleratorKeyPressedEventArgs.get_IsBrowserAcceleratorKeyEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL) { return notImplemented("AcceleratorKeyPressedEventArgs.put_IsBrowserAcceleratorKeyEnabled"); }
};
inline constexpr GUID IID_ICoreWebView2AcceleratorKeyPressedEventArgs2 = {0x03B2C8C8, 0x7799, 0x4E34, {0xBD, 0x66, 0xED, 0x26, 0xAA, 0x85, 0xF2, 0xBF}};

// Six methods in slots 3 to 8. The host either fills in the object from get_Response or sets
// Cancel.
struct ICoreWebView2BasicAuthenticationRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) { clearOut(value); return notImplemented("BasicAuthenticationRequestedEventArgs.get_Uri"); }
  virtual HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* challenge) { clearOut(challenge); return notImplemented("BasicAuthenticationRequestedEventArgs.get_Challenge"); }
  // Returns an object to be filled and not a copy of an answer: user name and password are written
  // into it, and there is no put_Response.
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2BasicAuthenticationResponse** response) { clearOut(response); return notImplemented("BasicAuthenticationRequestedEventArgs.get_Response"); }
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) { clearOut(cancel); return notImplemented("BasicAuthenticationRequestedEventArgs.get_Cancel"); }
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) { return notImplemented("BasicAuthenticationRequestedEventArgs.put_Cancel"); }
  // A deferral lets the host answer after the handler has returned. The null left here must be
  // tested before Complete is called on it.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) { clearOut(deferral); return notImplemented("BasicAuthenticationRequestedEventArgs.GetDeferral"); }
};
inline constexpr GUID IID_ICoreWebView2BasicAuthenticationRequestedEventArgs = {0xEF05516F, 0xD897, 0x4F9E, {0xB6, 0x72, 0xD8, 0xE2, 0x30, 0x7A, 0x3F, 0xB0}};

// Four methods in slots 3 to 6. The getters are there too, so several handlers of one event can
// see what an earlier one filled in.
struct ICoreWebView2BasicAuthenticationResponse : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_UserName(LPWSTR* userName) { clearOut(userName); return notImplemented("BasicAuthenticationResponse.get_UserName"); }
  virtual HRESULT STDMETHODCALLTYPE put_UserName(LPCWSTR) { return notImplemented("BasicAuthenticationResponse.put_UserName"); }
  // In a real implementation the caller receives its own copy and has to free it, which applies to
  // a password as to other strings.
  virtual HRESULT STDMETHODCALLTYPE get_Password(LPWSTR* password) { clearOut(password); return notImplemented("BasicAuthenticationResponse.get_Password"); }
  virtual HRESULT STDMETHODCALLTYPE put_Password(LPCWSTR) { return notImplemented("BasicAuthenticationResponse.put_Password"); }
};
inline constexpr GUID IID_ICoreWebView2BasicAuthenticationResponse = {0x07023F7D, 0x2D77, 0x4D67, {0x90, 0x40, 0x6E, 0x7D, 0x42, 0x8C, 0x6A, 0x40}};

// Eight read-only methods in slots 3 to 10. The type describes a server's certificate in the
// certificate error event below.
struct ICoreWebView2Certificate : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Subject(LPWSTR* value) { clearOut(value); return notImplemented("Certificate.get_Subject"); }
  virtual HRESULT STDMETHODCALLTYPE get_Issuer(LPWSTR* value) { clearOut(value); return notImplemented("Certificate.get_Issuer"); }
  // Times are doubles in both certificate getters, as they are for a cookie's expiry. Cleared,
  // both ends of the validity are 0.0, an empty period.
  virtual HRESULT STDMETHODCALLTYPE get_ValidFrom(double* value) { clearOut(value); return notImplemented("Certificate.get_ValidFrom"); }
  virtual HRESULT STDMETHODCALLTYPE get_ValidTo(double* value) { clearOut(value); return notImplemented("Certificate.get_ValidTo"); }
  virtual HRESULT STDMETHODCALLTYPE get_DerEncodedSerialNumber(LPWSTR* value) { clearOut(value); return notImplemented("Certificate.get_DerEncodedSerialNumber"); }
  virtual HRESULT STDMETHODCALLTYPE get_DisplayName(LPWSTR* value) { clearOut(value); return notImplemented("Certificate.get_DisplayName"); }
  // A method and not a get_ property by its name, but it has the same form: one allocated string
  // that the caller frees.
  virtual HRESULT STDMETHODCALLTYPE ToPemEncoding(LPWSTR* pemEncodedData) { clearOut(pemEncodedData); return notImplemented("Certificate.ToPemEncoding"); }
  // A chain has several entries, so it comes as a collection and not as one joined string; the
  // collection type is only declared in this header.
  virtual HRESULT STDMETHODCALLTYPE get_PemEncodedIssuerCertificateChain(ICoreWebView2StringCollection** value) { clearOut(value); return notImplemented("Certificate.get_PemEncodedIssuerCertificateChain"); }
};
inline constexpr GUID IID_ICoreWebView2Certificate = {0xC5FB2FCE, 0x1CAC, 0x4AEE, {0x9C, 0x79, 0x5E, 0xD0, 0x36, 0x2E, 0xAA, 0xE0}};

// Slots 3 and 4. The navigation id is what allows a host to match this event with the start and
// the end of the same navigation.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) { clearOut(value); return notImplemented("ContentLoadingEventArgs.get_IsErrorPage"); }
  // An unsigned 64-bit number, as in the other navigation arguments. Storing it in 32 bits would
  // cut it and could make two navigations look alike.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) { clearOut(value); return notImplemented("ContentLoadingEventArgs.get_NavigationId"); }
};
inline constexpr GUID IID_ICoreWebView2ContentLoadingEventArgs = {0x0C8A1275, 0x9B6B, 0x4901, {0x87, 0xAD, 0x70, 0xDF, 0x25, 0xBA, 0xFA, 0x6E}};

// Holds nothing but the id, so this event says that the document is parsed and nothing about
// whether the navigation succeeds.
struct ICoreWebView2DOMContentLoadedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) { clearOut(value); return notImplemented("DOMContentLoadedEventArgs.get_NavigationId"); }
};
inline constexpr GUID IID_ICoreWebView2DOMContentLoadedEventArgs = {0x16B1E21A, 0xC503, 0x44F2, {0x84, 0xC9, 0x70, 0xAB, 0xA5, 0x03, 0x12, 0x83}};

// One method in slot 3. While a deferral is open the runtime waits for the host's decision, so
// forgetting Complete leaves the request hanging.
struct ICoreWebView2Deferral : IUnknown {
  // The decision is taken from the event arguments at this moment, so they have to be filled in
  // before the call.
  virtual HRESULT STDMETHODCALLTYPE Complete() { return notImplemented("Deferral.Complete"); }
};
inline constexpr GUID IID_ICoreWebView2Deferral = {0xC10E7F7B, 0xB585, 0x46F0, {0xA6, 0x23, 0x8B, 0xEF, 0xBF, 0x3E, 0x4E, 0xE0}};

// The web view's context menu: its items, the list they come in, what
// was clicked, and the request's arguments.
struct ICoreWebView2ContextMenuItem : IUnknown {
  // The name identifies a command independently of the language; the label in the next slot is the
  // text the user sees.
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) { clearOut(value); return notImplemented("ContextMenuItem.get_Name"); }
  virtual HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) { clearOut(value); return notImplemented("ContextMenuItem.get_Label"); }
  // The id goes back to the runtime through put_SelectedCommandId when the host draws the menu
  // itself. The cleared 0 should not be sent back as a choice.
  virtual HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) { clearOut(value); return notImplemented("ContextMenuItem.get_CommandId"); }
  virtual HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* value) { clearOut(value); return notImplemented("ContextMenuItem.get_ShortcutKeyDescription"); }
  // The icon comes as a stream, so a reader has to take care of the read position if it needs the
  // image twice.
  virtual HRESULT STDMETHODCALLTYPE get_Icon(IStream** value) { clearOut(value); return notImplemented("ContextMenuItem.get_Icon"); }
  virtual HRESULT STDMETHODCALLTYPE get_Kind(INT32* value) { clearOut(value); return notImplemented("ContextMenuItem.get_Kind"); }
  // For the enabled and the checked state the setter comes before the getter, the reverse of the
  // settings. This is slot order, so it must not be tidied.
  virtual HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL) { return notImplemented("ContextMenuItem.put_IsEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) { clearOut(value); return notImplemented("ContextMenuItem.get_IsEnabled"); }
  virtual HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL) { return notImplemented("ContextMenuItem.put_IsChecked"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* value) { clearOut(value); return notImplemented("ContextMenuItem.get_IsChecked"); }
  // Submenus are collections of the same item type, so a menu forms a tree and code that draws it
  // has to recurse.
  virtual HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** value) { clearOut(value); return notImplemented("ContextMenuItem.get_Children"); }
  // The handler is typed as a plain IUnknown here. An interface pointer is the same size whatever
  // its type, so the slot fits callers that pass the specific handler.
  virtual HRESULT STDMETHODCALLTYPE add_CustomItemSelected(IUnknown*, EventRegistrationToken* token) { clearOut(token); return notImplemented("ContextMenuItem.add_CustomItemSelected"); }
  virtual HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken) { return notImplemented("ContextMenuItem.remove_CustomItemSelected"); }
};
inline constexpr GUID IID_ICoreWebView2ContextMenuItem = {0x7AED49E3, 0xA93F, 0x497A, {0x81, 0x1C, 0x74, 0x9C, 0x6B, 0x6B, 0x6C, 0x65}};

// Slots 3 to 6. Unlike the cookie list it can be changed, which is how a host adds its own entries
// or drops existing ones.
struct ICoreWebView2ContextMenuItemCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) { clearOut(value); return notImplemented("ContextMenuItemCollection.get_Count"); }
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32, ICoreWebView2ContextMenuItem** value) { clearOut(value); return notImplemented("ContextMenuItemCollection.GetValueAtIndex"); }
  // The items behind the removed one move up by one index. A host that removes several should walk
  // from the end, or it skips the item that moved into the gap.
  virtual HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32) { return notImplemented("ContextMenuItemCollection.RemoveValueAtIndex"); }
  // Inserting at the current count appends; other positions push the later items back by one.
  virtual HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32, ICoreWebView2ContextMenuItem*) { return notImplemented("ContextMenuItemCollection.InsertValueAtIndex"); }
};
inline constexpr GUID IID_ICoreWebView2ContextMenuItemCollection = {0xF562A2F5, 0xC415, 0x45CF, {0xB9, 0x09, 0xD4, 0xB7, 0xC1, 0xE2, 0x76, 0xD3}};

// Thirteen getters in slots 3 to 15 describing what was clicked. Optional texts come in pairs, a
// Has flag and the text itself.
struct ICoreWebView2ContextMenuTarget : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Kind(INT32* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_Kind"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_IsEditable"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_IsRequestedForMainFrame"); }
  // Page and frame have separate addresses; they are the same when the click was in the main
  // document.
  virtual HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_PageUri"); }
  virtual HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_FrameUri"); }
  // To be asked before get_LinkUri: the flag says whether there is a link at all, so a host need
  // not guess from an empty text. The same rule holds for the link text, source and selection.
  virtual HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_HasLinkUri"); }
  virtual HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_LinkUri"); }
  virtual HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_HasLinkText"); }
  virtual HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_LinkText"); }
  virtual HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_HasSourceUri"); }
  virtual HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_SourceUri"); }
  virtual HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_HasSelection"); }
  virtual HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* value) { clearOut(value); return notImplemented("ContextMenuTarget.get_SelectionText"); }
};
inline constexpr GUID IID_ICoreWebView2ContextMenuTarget = {0xB8611D99, 0xEED6, 0x4F3F, {0x90, 0x2C, 0xA1, 0x98, 0x50, 0x2A, 0xD4, 0x72}};

// Eight methods in slots 3 to 10. A host can edit the items and let the runtime show the menu, or
// mark the event handled and report the chosen command itself.
struct ICoreWebView2ContextMenuRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) { clearOut(value); return notImplemented("ContextMenuRequestedEventArgs.get_MenuItems"); }
  virtual HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) { clearOut(value); return notImplemented("ContextMenuRequestedEventArgs.get_ContextMenuTarget"); }
  // Cleared to (0, 0), a possible place for a menu, so the error code decides whether it can be
  // used.
  virtual HRESULT STDMETHODCALLTYPE get_Location(POINT* value) { clearOut(value); return notImplemented("ContextMenuRequestedEventArgs.get_Location"); }
  // The setter precedes its getter, and the same goes for Handled two slots further on. Swapping
  // either pair would pass a number where a pointer is expected.
  virtual HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32) { return notImplemented("ContextMenuRequestedEventArgs.put_SelectedCommandId"); }
  virtual HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) { clearOut(value); return notImplemented("ContextMenuRequestedEventArgs.get_SelectedCommandId"); }
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) { return notImplemented("ContextMenuRequestedEventArgs.put_Handled"); }
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) { clearOut(value); return notImplemented("ContextMenuRequestedEventArgs.get_Handled"); }
  // A menu drawn by the host stays open after the handler returns; the deferral keeps the request
  // alive until the user has chosen.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) { clearOut(value); return notImplemented("ContextMenuRequestedEventArgs.GetDeferral"); }
};
inline constexpr GUID IID_ICoreWebView2ContextMenuRequestedEventArgs = {0xA1D309EE, 0xC03F, 0x11EB, {0x85, 0x29, 0x02, 0x42, 0xAC, 0x13, 0x00, 0x03}};

// Nineteen methods in slots 3 to 21. The operation outlives the event that introduced it: the view
// holds references in its downloads list and Controller::Close releases them.
struct ICoreWebView2DownloadOperation : IUnknown {
  // Events are registered on the operation and not on the web view, so their handlers receive the
  // operation as the sender.
  virtual HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("DownloadOperation.add_BytesReceivedChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) { return notImplemented("DownloadOperation.remove_BytesReceivedChanged"); }
  virtual HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("DownloadOperation.add_EstimatedEndTimeChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) { return notImplemented("DownloadOperation.remove_EstimatedEndTimeChanged"); }
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("DownloadOperation.add_StateChanged"); }
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) { return notImplemented("DownloadOperation.remove_StateChanged"); }
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) { clearOut(uri); return notImplemented("DownloadOperation.get_Uri"); }
  virtual HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* contentDisposition) { clearOut(contentDisposition); return notImplemented("DownloadOperation.get_ContentDisposition"); }
  virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mimeType) { clearOut(mimeType); return notImplemented("DownloadOperation.get_MimeType"); }
  // Signed 64-bit counts, so downloads beyond 4294967295 bytes fit. With both this and the
  // received count cleared to 0, a progress calculation has to avoid dividing by zero.
  virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* totalBytesToReceive) { clearOut(totalBytesToReceive); return notImplemented("DownloadOperation.get_TotalBytesToReceive"); }
  virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* bytesReceived) { clearOut(bytesReceived); return notImplemented("DownloadOperation.get_BytesReceived"); }
  // An estimated time arrives as text, while cookies and certificates use doubles, so it has to be
  // parsed before it can be compared.
  virtual HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* estimatedEndTime) { clearOut(estimatedEndTime); return notImplemented("DownloadOperation.get_EstimatedEndTime"); }
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) { clearOut(resultFilePath); return notImplemented("DownloadOperation.get_ResultFilePath"); }
  // State and interrupt reason belong together: the reason has a meaning only when the state says
  // the download was interrupted. Both clear to 0.
  virtual HRESULT STDMETHODCALLTYPE get_State(std::int32_t* downloadState) { clearOut(downloadState); return notImplemented("DownloadOperation.get_State"); }
  virtual HRESULT STDMETHODCALLTYPE get_InterruptReason(std::int32_t* interruptReason) { clearOut(interruptReason); return notImplemented("DownloadOperation.get_InterruptReason"); }
  // Cancel, Pause and Resume take no arguments and have equal signatures, so nothing but their
  // order keeps them apart for a caller that works by slot.
  virtual HRESULT STDMETHODCALLTYPE Cancel() { return notImplemented("DownloadOperation.Cancel"); }
  virtual HRESULT STDMETHODCALLTYPE Pause() { return notImplemented("DownloadOperation.Pause"); }
  virtual HRESULT STDMETHODCALLTYPE Resume() { return notImplemented("DownloadOperation.Resume"); }
  // To be asked before Resume, as not every interrupted download can be continued.
  virtual HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* canResume) { clearOut(canResume); return notImplemented("DownloadOperation.get_CanResume"); }
};
inline constexpr GUID IID_ICoreWebView2DownloadOperation = {0x3D6B6CF2, 0xAFE1, 0x44C7, {0xA9, 0x95, 0xC6, 0x51, 0x17, 0x71, 0x43, 0x36}};

// Eight methods in slots 3 to 10. This is the host's chance to refuse a download or move its file
// before data is written.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  // The operation can be kept beyond the event with a reference of its own; the arguments
  // themselves are meant for the handler and its deferral.
  virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** downloadOperation) { clearOut(downloadOperation); return notImplemented("DownloadStartingEventArgs.get_DownloadOperation"); }
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) { clearOut(cancel); return notImplemented("DownloadStartingEventArgs.get_Cancel"); }
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) { return notImplemented("DownloadStartingEventArgs.put_Cancel"); }
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) { clearOut(resultFilePath); return notImplemented("DownloadStartingEventArgs.get_ResultFilePath"); }
  // A path set here shows up in the operation's get_ResultFilePath; the operation itself has no
  // setter, so the choice is possible only during this event.
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR) { return notImplemented("DownloadStartingEventArgs.put_ResultFilePath"); }
  // Handled and Cancel are independent: handled hides the default dialog and lets the download go
  // on, cancel stops it.
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) { clearOut(handled); return notImplemented("DownloadStartingEventArgs.get_Handled"); }
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) { return notImplemented("DownloadStartingEventArgs.put_Handled"); }
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) { clearOut(deferral); return notImplemented("DownloadStartingEventArgs.GetDeferral"); }
};
inline constexpr GUID IID_ICoreWebView2DownloadStartingEventArgs = {0xE99BBE21, 0x43E9, 0x4544, {0xA7, 0x32, 0x28, 0x27, 0x64, 0xEA, 0xFA, 0x60}};

// One getter in slot 3. Such objects travel with a web message and are found in the collection
// from get_AdditionalObjects, where each has to be queried for this interface.
struct ICoreWebView2File : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) { clearOut(value); return notImplemented("File.get_Path"); }
};
inline constexpr GUID IID_ICoreWebView2File = {0xF2C19559, 0x6BC1, 0x4583, {0xA7, 0x57, 0x90, 0x02, 0x1B, 0xE9, 0xAF, 0xEC}};

// Name and source as they were when the information was gathered; there is no event here that
// would report later changes.
struct ICoreWebView2FrameInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) { clearOut(value); return notImplemented("FrameInfo.get_Name"); }
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) { clearOut(value); return notImplemented("FrameInfo.get_Source"); }
};
inline constexpr GUID IID_ICoreWebView2FrameInfo = {0xDA86B8A1, 0xBDF3, 0x4F11, {0x99, 0x55, 0x52, 0x8C, 0xEF, 0xA5, 0x97, 0x27}};

// Slots 3 to 5. Reading goes in a fixed circle: ask get_HasCurrentHeader, read the header, then
// MoveNext.
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  // Two strings are handed out together, so both are cleared, each with its own null test. After a
  // success the caller has two allocations to free.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) { clearOut(name); clearOut(value); return notImplemented("HttpHeadersCollectionIterator.GetCurrentHeader"); }
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) { clearOut(hasCurrent); return notImplemented("HttpHeadersCollectionIterator.get_HasCurrentHeader"); }
  // FALSE ends the usual loop, so a host that ignores the error code stops instead of turning
  // forever.
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) { clearOut(hasNext); return notImplemented("HttpHeadersCollectionIterator.MoveNext"); }
};
inline constexpr GUID IID_ICoreWebView2HttpHeadersCollectionIterator = {0x0702FC30, 0xF43B, 0x47BB, {0xAB, 0x52, 0xA4, 0x2C, 0xB5, 0x52, 0xAD, 0x9F}};

// Slots 3 to 8. Request headers can be replaced and removed, response headers in the next
// interface only added to.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR* value) { clearOut(value); return notImplemented("HttpRequestHeaders.GetHeader"); }
  // Gives an iterator because one name may occur several times; GetHeader in the slot before it
  // returns a single string.
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator** value) { clearOut(value); return notImplemented("HttpRequestHeaders.GetHeaders"); }
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL* value) { clearOut(value); return notImplemented("HttpRequestHeaders.Contains"); }
  // Name first, then value, both as plain strings. Setting replaces an existing header, in
  // contrast to AppendHeader for responses.
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) { return notImplemented("HttpRequestHeaders.SetHeader"); }
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) { return notImplemented("HttpRequestHeaders.RemoveHeader"); }
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) { clearOut(value); return notImplemented("HttpRequestHeaders.GetIterator"); }
};
inline constexpr GUID IID_ICoreWebView2HttpRequestHeaders = {0xE86CAC0E, 0x5523, 0x465C, {0xB5, 0x36, 0x8F, 0xB9, 0xFC, 0x8C, 0x8C, 0x60}};

// Slots 3 to 7, in another order than the request headers: AppendHeader leads and Contains stands
// before GetHeader. Code written for one table cannot be used with the other.
struct ICoreWebView2HttpResponseHeaders : IUnknown {
  // Adding keeps earlier headers with the same name, which responses need, for example for several
  // Set-Cookie lines.
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR, LPCWSTR) { return notImplemented("HttpResponseHeaders.AppendHeader"); }
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL* value) { clearOut(value); return notImplemented("HttpResponseHeaders.Contains"); }
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR* value) { clearOut(value); return notImplemented("HttpResponseHeaders.GetHeader"); }
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator** value) { clearOut(value); return notImplemented("HttpResponseHeaders.GetHeaders"); }
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) { clearOut(value); return notImplemented("HttpResponseHeaders.GetIterator"); }
};
inline constexpr GUID IID_ICoreWebView2HttpResponseHeaders = {0x03C5FF5A, 0x9B45, 0x4A88, {0x88, 0x1C, 0x89, 0xA9, 0xF3, 0x28, 0x61, 0x9C}};

// Slots 3 to 5. The page wants to give up focus; the host reads the direction, moves focus to its
// own control and marks the event handled.
struct ICoreWebView2MoveFocusRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Reason(std::int32_t* reason) { clearOut(reason); return notImplemented("MoveFocusRequestedEventArgs.get_Reason"); }
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) { clearOut(value); return notImplemented("MoveFocusRequestedEventArgs.get_Handled"); }
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) { return notImplemented("MoveFocusRequestedEventArgs.put_Handled"); }
};
inline constexpr GUID IID_ICoreWebView2MoveFocusRequestedEventArgs = {0x2D6AA13B, 0x3839, 0x4A15, {0x92, 0xFC, 0xD8, 0x8B, 0x3C, 0x0D, 0x9C, 0x9D}};

// Slots 3 to 5. Success and error status are separate, so a host need not know which status value
// stands for no error.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) { clearOut(isSuccess); return notImplemented("NavigationCompletedEventArgs.get_IsSuccess"); }
  // The 32-bit status clears to 0. Together with the cleared success flag this reads as a failure
  // of unknown kind.
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(std::int32_t* webErrorStatus) { clearOut(webErrorStatus); return notImplemented("NavigationCompletedEventArgs.get_WebErrorStatus"); }
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) { clearOut(navigationId); return notImplemented("NavigationCompletedEventArgs.get_NavigationId"); }
};
inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventArgs = {0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};

// Adds the HTTP status in slot 6. The first version knows only network errors, so a page that
// arrives with a 404 needs this one to be recognised by its number.
struct ICoreWebView2NavigationCompletedEventArgs2 : ICoreWebView2NavigationCompletedEventArgs {
  // A plain int, which is 32 bits on Windows. The value 0 is no HTTP status, so here the cleared
  // result can be told from a real one.
  virtual HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) { clearOut(value); return notImplemented("NavigationCompletedEventArgs.get_HttpStatusCode"); }
};
inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventArgs2 = {0xFDF8B738, 0xEE1E, 0x4DB2, {0xA3, 0x29, 0x8D, 0x7D, 0x7B, 0x74, 0xD7, 0x92}};

// Seven methods in slots 3 to 9. The handler runs before the request goes out, which is what makes
// Cancel effective.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) { clearOut(uri); return notImplemented("NavigationStartingEventArgs.get_Uri"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) { clearOut(isUserInitiated); return notImplemented("NavigationStartingEventArgs.get_IsUserInitiated"); }
  // A redirect raises the event again for the same navigation, so a host that counts navigations
  // should look at this flag or at the id.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) { clearOut(isRedirected); return notImplemented("NavigationStartingEventArgs.get_IsRedirected"); }
  // The headers are a live object, so changes made through it affect the request that is about to
  // be sent.
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) { clearOut(requestHeaders); return notImplemented("NavigationStartingEventArgs.get_RequestHeaders"); }
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) { clearOut(cancel); return notImplemented("NavigationStartingEventArgs.get_Cancel"); }
  // There is no deferral in these arguments: the decision has to be made before the handler
  // returns and cannot wait for a dialog that runs on.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) { return notImplemented("NavigationStartingEventArgs.put_Cancel"); }
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) { clearOut(navigationId); return notImplemented("NavigationStartingEventArgs.get_NavigationId"); }
};
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventArgs = {0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};

// Slots 10 and 11. The value widens which pages may embed the document in a frame, so it matters
// for navigations in frames.
struct ICoreWebView2NavigationStartingEventArgs2 : ICoreWebView2NavigationStartingEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalAllowedFrameAncestors(LPWSTR* value) { clearOut(value); return notImplemented("NavigationStartingEventArgs.get_AdditionalAllowedFrameAncestors"); }
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalAllowedFrameAncestors(LPCWSTR) { return notImplemented("NavigationStartingEventArgs.put_AdditionalAllowedFrameAncestors"); }
};
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventArgs2 = {0x9086BE93, 0x91AA, 0x472D, {0xA7, 0xE0, 0x57, 0x9F, 0x2B, 0xA0, 0x06, 0xAD}};

// One getter in slot 12 that tells a reload, a history move and a new document apart. Reaching it
// takes a query from the first version, which is the type the handler gets.
struct ICoreWebView2NavigationStartingEventArgs3 : ICoreWebView2NavigationStartingEventArgs2 {
  virtual HRESULT STDMETHODCALLTYPE get_NavigationKind(std::int32_t* value) { clearOut(value); return notImplemented("NavigationStartingEventArgs.get_NavigationKind"); }
};
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventArgs3 = {0xDDFFE494, 0x4942, 0x4BD2, {0xAB, 0x73, 0x35, 0xB8, 0xFF, 0x40, 0xE1, 0x9F}};

// Eight methods in slots 3 to 10. The host can provide a web view, mark the request handled to
// open nothing, or leave it to the runtime.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) { clearOut(uri); return notImplemented("NewWindowRequestedEventArgs.get_Uri"); }
  // Slot 4, ahead of its getter. The web view is passed as a borrowed pointer, so an
  // implementation that keeps it has to take a reference.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) { return notImplemented("NewWindowRequestedEventArgs.put_NewWindow"); }
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) { clearOut(newWindow); return notImplemented("NewWindowRequestedEventArgs.get_NewWindow"); }
  // Again the setter stands first. Both Handled and NewWindow follow this order in the table,
  // whereas Cancel in the navigation arguments has its getter first.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) { return notImplemented("NewWindowRequestedEventArgs.put_Handled"); }
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) { clearOut(handled); return notImplemented("NewWindowRequestedEventArgs.get_Handled"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) { clearOut(isUserInitiated); return notImplemented("NewWindowRequestedEventArgs.get_IsUserInitiated"); }
  // Creating a controller completes later, so a host that wants to supply a new web view cannot do
  // so within the handler and needs the deferral.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) { clearOut(deferral); return notImplemented("NewWindowRequestedEventArgs.GetDeferral"); }
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) { clearOut(value); return notImplemented("NewWindowRequestedEventArgs.get_WindowFeatures"); }
};
inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventArgs = {0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};

// Slot 11 adds the name the page gave the window, which lets a host reuse an existing window for
// the same name.
struct ICoreWebView2NewWindowRequestedEventArgs2 : ICoreWebView2NewWindowRequestedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) { clearOut(value); return notImplemented("NewWindowRequestedEventArgs.get_Name"); }
};
inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventArgs2 = {0xBBC7BAED, 0x74C6, 0x4C92, {0xB6, 0x3A, 0x7F, 0x5A, 0xEA, 0xE0, 0x3D, 0xE3}};

// Slot 12 adds the frame the request came from; the address in the first version is that of the
// new window and not of its origin.
struct ICoreWebView2NewWindowRequestedEventArgs3 : ICoreWebView2NewWindowRequestedEventArgs2 {
  virtual HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) { clearOut(value); return notImplemented("NewWindowRequestedEventArgs.get_OriginalSourceFrameInfo"); }
};
inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventArgs3 = {0x842BED3C, 0x6AD6, 0x4DD9, {0xB9, 0x38, 0x28, 0xC9, 0x66, 0x67, 0xAD, 0x66}};

// A read-only list whose items are typed as IUnknown, so it can hold objects of different kinds
// and the host has to query each for what it expects.
struct ICoreWebView2ObjectCollectionView : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) { clearOut(value); return notImplemented("ObjectCollectionView.get_Count"); }
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32, IUnknown** value) { clearOut(value); return notImplemented("ObjectCollectionView.GetValueAtIndex"); }
};
inline constexpr GUID IID_ICoreWebView2ObjectCollectionView = {0x0F36FD87, 0x4F69, 0x4415, {0x98, 0xDA, 0x88, 0x8F, 0x89, 0xFB, 0x9A, 0x33}};

// Six methods in slots 3 to 8. Address and kind form the question, put_State is the answer.
struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) { clearOut(uri); return notImplemented("PermissionRequestedEventArgs.get_Uri"); }
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(std::int32_t* permissionKind) { clearOut(permissionKind); return notImplemented("PermissionRequestedEventArgs.get_PermissionKind"); }
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) { clearOut(isUserInitiated); return notImplemented("PermissionRequestedEventArgs.get_IsUserInitiated"); }
  // The state clears to 0, the first value of its enumeration, so a host that reads it back after
  // a failure learns nothing about the decision.
  virtual HRESULT STDMETHODCALLTYPE get_State(std::int32_t* state) { clearOut(state); return notImplemented("PermissionRequestedEventArgs.get_State"); }
  virtual HRESULT STDMETHODCALLTYPE put_State(std::int32_t) { return notImplemented("PermissionRequestedEventArgs.put_State"); }
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) { clearOut(deferral); return notImplemented("PermissionRequestedEventArgs.GetDeferral"); }
};
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventArgs = {0x973AE2EF, 0xFF18, 0x4894, {0x8F, 0xB2, 0x3C, 0x75, 0x8F, 0x04, 0x68, 0x10}};

// Slots 9 and 10. Marking the request handled keeps it from further handlers; it does not replace
// put_State, which still carries the decision.
struct ICoreWebView2PermissionRequestedEventArgs2 : ICoreWebView2PermissionRequestedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) { clearOut(value); return notImplemented("PermissionRequestedEventArgs.get_Handled"); }
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) { return notImplemented("PermissionRequestedEventArgs.put_Handled"); }
};
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventArgs2 = {0x74D7127F, 0x9DE6, 0x4200, {0x87, 0x34, 0x42, 0xD6, 0xFB, 0x4F, 0xF7, 0x41}};

// Slots 11 and 12 decide whether the answer is remembered, so a host with its own permission store
// can turn that off.
struct ICoreWebView2PermissionRequestedEventArgs3 : ICoreWebView2PermissionRequestedEventArgs2 {
  virtual HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) { clearOut(value); return notImplemented("PermissionRequestedEventArgs.get_SavesInProfile"); }
  virtual HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL) { return notImplemented("PermissionRequestedEventArgs.put_SavesInProfile"); }
};
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventArgs3 = {0xE61670BC, 0x3DCE, 0x4177, {0x86, 0xD2, 0xC6, 0x29, 0xAE, 0x3C, 0xB6, 0xAC}};

// A single getter in slot 3. The kind says which process ended and so what the host has to do,
// from reloading the page to making a new web view.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(std::int32_t* value) { clearOut(value); return notImplemented("ProcessFailedEventArgs.get_ProcessFailedKind"); }
};
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventArgs = {0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}};

// Slots 4 to 7 add why and how the process ended. A host that gets only the first version must
// manage with the kind.
struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_Reason(std::int32_t* reason) { clearOut(reason); return notImplemented("ProcessFailedEventArgs.get_Reason"); }
  // A signed int. Windows exit codes such as 0xC0000005 come out negative, so they are better
  // printed in hexadecimal.
  virtual HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) { clearOut(exitCode); return notImplemented("ProcessFailedEventArgs.get_ExitCode"); }
  virtual HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* processDescription) { clearOut(processDescription); return notImplemented("ProcessFailedEventArgs.get_ProcessDescription"); }
  // The frames affected come as a collection; for kinds that do not concern frames a host should
  // be prepared for an empty or absent one.
  virtual HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) { clearOut(frames); return notImplemented("ProcessFailedEventArgs.get_FrameInfosForFailedProcess"); }
};
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventArgs2 = {0x4DAB9422, 0x46FA, 0x4C3E, {0xA5, 0xD2, 0x41, 0xD2, 0x07, 0x1D, 0x36, 0x80}};

// Slot 8 adds a path to the module at fault, for diagnosis; it says nothing about how to recover.
struct ICoreWebView2ProcessFailedEventArgs3 : ICoreWebView2ProcessFailedEventArgs2 {
  virtual HRESULT STDMETHODCALLTYPE get_FailureSourceModulePath(LPWSTR* value) { clearOut(value); return notImplemented("ProcessFailedEventArgs.get_FailureSourceModulePath"); }
};
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventArgs3 = {0xAB667428, 0x094D, 0x5FD1, {0xB4, 0x80, 0x8B, 0x4C, 0x0F, 0xDB, 0xDF, 0x2F}};

// Six methods in slots 3 to 8. The host inspects the certificate and chooses an action, at once or
// through the deferral.
struct ICoreWebView2ServerCertificateErrorDetectedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ErrorStatus(std::int32_t* value) { clearOut(value); return notImplemented("ServerCertificateErrorDetectedEventArgs.get_ErrorStatus"); }
  virtual HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* value) { clearOut(value); return notImplemented("ServerCertificateErrorDetectedEventArgs.get_RequestUri"); }
  virtual HRESULT STDMETHODCALLTYPE get_ServerCertificate(ICoreWebView2Certificate** value) { clearOut(value); return notImplemented("ServerCertificateErrorDetectedEventArgs.get_ServerCertificate"); }
  // The action clears to 0, which is also a possible choice, so it must not be taken for the
  // host's decision when the call failed.
  virtual HRESULT STDMETHODCALLTYPE get_Action(std::int32_t* value) { clearOut(value); return notImplemented("ServerCertificateErrorDetectedEventArgs.get_Action"); }
  virtual HRESULT STDMETHODCALLTYPE put_Action(std::int32_t) { return notImplemented("ServerCertificateErrorDetectedEventArgs.put_Action"); }
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) { clearOut(deferral); return notImplemented("ServerCertificateErrorDetectedEventArgs.GetDeferral"); }
};
inline constexpr GUID IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs = {0x012193ED, 0x7C13, 0x48FF, {0x96, 0x9D, 0xA8, 0x4C, 0x1F, 0x43, 0x2A, 0x14}};

// One flag in slot 3. It separates a new document from a move inside the same one, such as a
// changed fragment; the address itself is read from the web view.
struct ICoreWebView2SourceChangedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) { clearOut(value); return notImplemented("SourceChangedEventArgs.get_IsNewDocument"); }
};
inline constexpr GUID IID_ICoreWebView2SourceChangedEventArgs = {0x31E0E545, 0x1DBA, 0x4266, {0x89, 0x14, 0xF6, 0x38, 0x48, 0xA1, 0xF7, 0xD7}};

// Slots 3 to 5. The source matters as much as the message: a host should check which page is
// speaking before it acts on the text.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) { clearOut(value); return notImplemented("WebMessageReceivedEventArgs.get_Source"); }
  // Works for each kind of message: a string abc arrives with quotes around it, an object as its
  // JSON text.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) { clearOut(value); return notImplemented("WebMessageReceivedEventArgs.get_WebMessageAsJson"); }
  // Meant for messages that are strings. For other messages a failure is the normal answer, so a
  // host can try this first and fall back to the JSON.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) { clearOut(value); return notImplemented("WebMessageReceivedEventArgs.TryGetWebMessageAsString"); }
};
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventArgs = {0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};

// Slot 6 adds objects sent along with the message, which do not fit into JSON.
struct ICoreWebView2WebMessageReceivedEventArgs2 : ICoreWebView2WebMessageReceivedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) { clearOut(value); return notImplemented("WebMessageReceivedEventArgs.get_AdditionalObjects"); }
};
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventArgs2 = {0x06FC7AB7, 0xC90C, 0x4297, {0x93, 0x89, 0x33, 0xCA, 0x01, 0xCF, 0x6D, 0x5E}};

// Seven methods in slots 3 to 9. The headers have no setter: the host changes the object it gets
// and does not replace it.
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) { clearOut(uri); return notImplemented("WebResourceRequest.get_Uri"); }
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) { return notImplemented("WebResourceRequest.put_Uri"); }
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) { clearOut(method); return notImplemented("WebResourceRequest.get_Method"); }
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) { return notImplemented("WebResourceRequest.put_Method"); }
  // A request without a body has no stream, so null is a normal result here and has to be expected
  // even when the call succeeds.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) { clearOut(content); return notImplemented("WebResourceRequest.get_Content"); }
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) { return notImplemented("WebResourceRequest.put_Content"); }
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) { clearOut(headers); return notImplemented("WebResourceRequest.get_Headers"); }
};
inline constexpr GUID IID_ICoreWebView2WebResourceRequest = {0x97055CD4, 0x512C, 0x4264, {0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5}};

// Five methods in slots 3 to 7. Setting a response answers the request without the network;
// leaving it null lets the request go on.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) { clearOut(request); return notImplemented("WebResourceRequestedEventArgs.get_Request"); }
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) { clearOut(response); return notImplemented("WebResourceRequestedEventArgs.get_Response"); }
  // The response is borrowed for the call, so an implementation that delivers it later needs a
  // reference of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse*) { return notImplemented("WebResourceRequestedEventArgs.put_Response"); }
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) { clearOut(deferral); return notImplemented("WebResourceRequestedEventArgs.GetDeferral"); }
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(std::int32_t* context) { clearOut(context); return notImplemented("WebResourceRequestedEventArgs.get_ResourceContext"); }
};
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventArgs = {0x453E667F, 0x12C7, 0x49D4, {0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A}};

// Slot 8 says what kind of source asked, for instance a document or a worker, which the resource
// context of the first version does not tell.
struct ICoreWebView2WebResourceRequestedEventArgs2 : ICoreWebView2WebResourceRequestedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(std::int32_t* value) { clearOut(value); return notImplemented("WebResourceRequestedEventArgs.get_RequestedSourceKind"); }
};
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventArgs2 = {0x9C562C24, 0xB219, 0x4D7F, {0x92, 0xF6, 0xB1, 0x87, 0xFB, 0xBA, 0xDD, 0x56}};

// Seven methods in slots 3 to 9. As with a request, content, status and reason can be set, while
// headers are changed through the object from get_Headers.
struct ICoreWebView2WebResourceResponse : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) { clearOut(content); return notImplemented("WebResourceResponse.get_Content"); }
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) { return notImplemented("WebResourceResponse.put_Content"); }
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) { clearOut(headers); return notImplemented("WebResourceResponse.get_Headers"); }
  // Cleared to 0, which is not an HTTP status, so it cannot be confused with a real response.
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) { clearOut(statusCode); return notImplemented("WebResourceResponse.get_StatusCode"); }
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int) { return notImplemented("WebResourceResponse.put_StatusCode"); }
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) { clearOut(reasonPhrase); return notImplemented("WebResourceResponse.get_ReasonPhrase"); }
  // The phrase is separate from the number, so a host that changes the status should change the
  // phrase with it.
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) { return notImplemented("WebResourceResponse.put_ReasonPhrase"); }
};
inline constexpr GUID IID_ICoreWebView2WebResourceResponse = {0xAAFCC94F, 0xFA27, 0x48FD, {0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9}};

// Ten getters in slots 3 to 12 for the features a page asked for with its new window.
struct ICoreWebView2WindowFeatures : IUnknown {
  // Position and size are optional, each with its own flag. Left 0 together with a FALSE flag
  // means no position was requested, not the left edge of the screen.
  virtual HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) { clearOut(value); return notImplemented("WindowFeatures.get_HasPosition"); }
  virtual HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) { clearOut(value); return notImplemented("WindowFeatures.get_HasSize"); }
  virtual HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) { clearOut(value); return notImplemented("WindowFeatures.get_Left"); }
  virtual HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) { clearOut(value); return notImplemented("WindowFeatures.get_Top"); }
  // Height comes before width. Both are UINT32 getters, so a caller that assumes the usual order
  // gets a window with its sides exchanged and no error.
  virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) { clearOut(value); return notImplemented("WindowFeatures.get_Height"); }
  virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) { clearOut(value); return notImplemented("WindowFeatures.get_Width"); }
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* value) { clearOut(value); return notImplemented("WindowFeatures.get_ShouldDisplayMenuBar"); }
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* value) { clearOut(value); return notImplemented("WindowFeatures.get_ShouldDisplayStatus"); }
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* value) { clearOut(value); return notImplemented("WindowFeatures.get_ShouldDisplayToolbar"); }
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* value) { clearOut(value); return notImplemented("WindowFeatures.get_ShouldDisplayScrollBars"); }
};
inline constexpr GUID IID_ICoreWebView2WindowFeatures = {0x5EAF559F, 0xB46E, 0x4397, {0x88, 0x60, 0xE4, 0x22, 0xF2, 0x87, 0xFF, 0x1E}};

// From here on the host implements the interfaces, so Invoke is pure virtual: a handler class
// without it does not compile. Invoke takes slot 3, behind the methods of IUnknown.
struct ICoreWebView2ZoomFactorChangedEventHandler : IUnknown {
  // The sender is borrowed and the arguments carry nothing, hence the plain IUnknown. The new
  // factor is read from the sender with get_ZoomFactor.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};
// The IID of a handler is asked for in the other direction: the implementation can query the
// host's object for it before keeping it.
inline constexpr GUID IID_ICoreWebView2ZoomFactorChangedEventHandler = {0xB52D71D6, 0xC4DF, 0x4543, {0xA9, 0x0C, 0x64, 0xA3, 0xE6, 0x0F, 0x38, 0xCB}};

// The sender is the controller, because focus is a matter of the window side; the page itself does
// not appear in the arguments.
struct ICoreWebView2MoveFocusRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, ICoreWebView2MoveFocusRequestedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2MoveFocusRequestedEventHandler = {0x69035451, 0x6DC7, 0x4CB8, {0x9B, 0xCE, 0xB2, 0xBD, 0x70, 0xAD, 0x28, 0x9F}};

// One type for gaining and losing focus. A host that must tell them apart registers two objects or
// gives each its own state.
struct ICoreWebView2FocusChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2FocusChangedEventHandler = {0x05EA24BD, 0x6452, 0x4926, {0x90, 0x14, 0x4B, 0x82, 0xB4, 0x98, 0x13, 0x5D}};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  // The arguments are typed as the first version, so IsBrowserAcceleratorKeyEnabled needs a query
  // on the pointer received here.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {0xB29C7E28, 0xFA79, 0x41A8, {0x8E, 0x44, 0x65, 0x81, 0x1C, 0x76, 0xDC, 0xB2}};

// Serves the main document and frames alike, depending on the add_ method it was registered with.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventHandler = {0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};

// Comes after NavigationStarting and before the page's own scripts run, so a host can still
// prepare for them.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2ContentLoadingEventHandler = {0x364471E7, 0xF2BE, 0x4910, {0xBD, 0xBA, 0xD7, 0x20, 0x77, 0xD5, 0x1C, 0x4B}};

struct ICoreWebView2SourceChangedEventHandler : IUnknown {
  // The address is not among the arguments; a handler reads it from the sender with get_Source.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2SourceChangedEventHandler = {0x3C067F9F, 0x5388, 0x4772, {0x8B, 0x48, 0x79, 0xF7, 0xEF, 0x1A, 0xB3, 0x7C}};

// Its arguments are empty: the handler asks the sender for CanGoBack and CanGoForward and updates
// its buttons.
struct ICoreWebView2HistoryChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2HistoryChangedEventHandler = {0xC79A420C, 0xEFD9, 0x4058, {0x92, 0x95, 0x3E, 0x8B, 0x4B, 0xCA, 0xB6, 0x45}};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  // Called for failed navigations too, so a handler has to look at get_IsSuccess before it treats
  // the page as loaded.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventHandler = {0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};

struct ICoreWebView2ScriptDialogOpeningEventHandler : IUnknown {
  // The arguments type is only declared here, which suffices for a pointer in a signature.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2ScriptDialogOpeningEventHandler = {0xEF381BF9, 0xAFA8, 0x4E37, {0x91, 0xC4, 0x8A, 0xC4, 0x85, 0x24, 0xBD, 0xFB}};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  // A host that cannot decide at once has to take the deferral inside this call; after it returns
  // the chance is gone.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventHandler = {0x15E1C6A3, 0xC72A, 0x4DF3, {0x91, 0xD7, 0xD0, 0x97, 0xFB, 0xEC, 0x6B, 0xFD}};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  // The sender may be the very view whose process ended, so a handler should expect calls on it to
  // fail.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventHandler = {0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};

// Completion handlers differ from event handlers: they are passed with one call and get an error
// code instead of a sender.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // The result is the new script's id, borrowed for the call. A host that wants to remove the
  // script later must copy the text.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};
inline constexpr GUID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // The result is JSON and not plain text, so a script that yields the string abc gives abc within
  // quotes, and one without a value gives null as a word.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};
inline constexpr GUID IID_ICoreWebView2ExecuteScriptCompletedHandler = {0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};

struct ICoreWebView2CapturePreviewCompletedHandler : IUnknown {
  // Nothing but an error code: the picture is in the stream the host passed to CapturePreview.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode) = 0;
};
inline constexpr GUID IID_ICoreWebView2CapturePreviewCompletedHandler = {0x697E05E9, 0x3D8F, 0x45FA, {0x96, 0xF4, 0x8F, 0xFE, 0x1E, 0xDE, 0xDA, 0xF5}};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  // The message belongs to the arguments and not to the sender, so it has to be read before the
  // handler returns unless the host keeps a reference to them.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventHandler = {0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};

struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : IUnknown {
  // The same parameters as for a script result, but another IID, so one object can serve both only
  // if it implements both interfaces.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};
inline constexpr GUID IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler = {0x5C4889F0, 0x5EF6, 0x4C5A, {0x95, 0x2C, 0xD8, 0xF1, 0xB9, 0x2D, 0x05, 0x74}};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  // The sender is the view whose page asked for the window, and not the new one.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventHandler = {0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};

struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
  // As the title is not passed along, a handler reads it with get_DocumentTitle and sees the
  // current one, even if it changed again meanwhile.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2DocumentTitleChangedEventHandler = {0xF5F2B923, 0x953E, 0x4042, {0x9F, 0x95, 0xF3, 0xA1, 0x18, 0xE1, 0xAF, 0xD4}};

struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
  // Fires for entering and leaving full screen alike; ContainsFullScreenElement on the sender
  // gives the direction.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler = {0xE45D98B1, 0xAFEF, 0x45BE, {0x8B, 0xAF, 0x6C, 0x77, 0x28, 0x86, 0x7F, 0x73}};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  // Runs for requests that match a filter, which can be many per page, so slow work belongs behind
  // the deferral.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventHandler = {0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  // The page asks to be closed and nothing has been closed yet: the host decides and calls Close
  // on the controller.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2WindowCloseRequestedEventHandler = {0x5C19E9E0, 0x092F, 0x486B, {0xAF, 0xFA, 0xCA, 0x82, 0x31, 0x91, 0x30, 0x39}};

// Reports a response that has arrived, whereas WebResourceRequested comes before the request and
// can replace it.
struct ICoreWebView2WebResourceResponseReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceResponseReceivedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2WebResourceResponseReceivedEventHandler = {0x7DE9898A, 0x24F5, 0x40C3, {0xA2, 0xDE, 0xD4, 0xF4, 0x58, 0xE6, 0x98, 0x28}};

struct ICoreWebView2DOMContentLoadedEventHandler : IUnknown {
  // The id in the arguments has to be compared with the latest navigation if a host wants to
  // ignore pages that were left in the meantime.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DOMContentLoadedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2DOMContentLoadedEventHandler = {0x4BAC7E9C, 0x199E, 0x49ED, {0x87, 0xED, 0x24, 0x93, 0x03, 0xAC, 0xF0, 0x19}};

struct ICoreWebView2TrySuspendCompletedHandler : IUnknown {
  // The flag is to be read only when the error code is a success; a view that stayed active is not
  // an error.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, BOOL result) = 0;
};
inline constexpr GUID IID_ICoreWebView2TrySuspendCompletedHandler = {0x00F206A7, 0x9D17, 0x4605, {0x91, 0xF6, 0x4E, 0x8E, 0x4D, 0xE1, 0x92, 0xE3}};

struct ICoreWebView2FrameCreatedEventHandler : IUnknown {
  // The sender is the web view and the new frame comes through the arguments, whose type needs
  // only a declaration here.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2FrameCreatedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2FrameCreatedEventHandler = {0x38059770, 0x9BAA, 0x11EB, {0xA8, 0xB3, 0x02, 0x42, 0xAC, 0x13, 0x00, 0x03}};

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  // A handler that wants to follow the download registers on the operation at this point, before
  // progress events can be missed.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2DownloadStartingEventHandler = {0xEFEDC989, 0xC396, 0x41CA, {0x83, 0xF7, 0x07, 0xF8, 0x45, 0xA5, 0x57, 0x24}};

struct ICoreWebView2ClientCertificateRequestedEventHandler : IUnknown {
  // Passes the arguments as a pointer to a declared type, like the frame event; a class that
  // overrides Invoke needs the same parameter type or the method stays abstract.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ClientCertificateRequestedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2ClientCertificateRequestedEventHandler = {0xD7175BA2, 0xBCC3, 0x11EB, {0x85, 0x29, 0x02, 0x42, 0xAC, 0x13, 0x00, 0x03}};

struct ICoreWebView2PrintToPdfCompletedHandler : IUnknown {
  // Has the same signature as the suspend handler. The flag tells whether the file was written,
  // the code whether the request itself ran.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, BOOL result) = 0;
};
inline constexpr GUID IID_ICoreWebView2PrintToPdfCompletedHandler = {0xCCF1EF04, 0xFD8E, 0x4D5F, {0xB2, 0xDE, 0x09, 0x83, 0xE4, 0x1B, 0x8C, 0x36}};

struct ICoreWebView2IsMutedChangedEventHandler : IUnknown {
  // The sender's get_IsMuted gives the new state, so a handler for this event need not remember
  // the old one.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2IsMutedChangedEventHandler = {0x57D90347, 0xCD0E, 0x4952, {0xA4, 0xA2, 0x74, 0x83, 0xA2, 0x75, 0x6F, 0x08}};

struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler : IUnknown {
  // Concerns sound the page plays, whether or not it is muted, so it has to be read together with
  // get_IsMuted to know if something can be heard.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2IsDocumentPlayingAudioChangedEventHandler = {0x5DEF109A, 0x2F4B, 0x49FA, {0xB7, 0xF6, 0x11, 0xC3, 0x9E, 0x51, 0x33, 0x28}};

struct ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler : IUnknown {
  // Raised for opening and for closing, so the handler reads get_IsDefaultDownloadDialogOpen from
  // the sender.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler = {0x3117DA26, 0xAE13, 0x438D, {0xBD, 0x46, 0xED, 0xBE, 0xB2, 0xC4, 0xCE, 0x81}};

struct ICoreWebView2BasicAuthenticationRequestedEventHandler : IUnknown {
  // The credentials go into the response object of the arguments; returning a failure code from
  // Invoke is not the way to refuse, Cancel is.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2BasicAuthenticationRequestedEventHandler = {0x58B4D6C2, 0x18D4, 0x497E, {0xB3, 0x9B, 0x9A, 0x96, 0x53, 0x3F, 0xA2, 0x78}};

struct ICoreWebView2ContextMenuRequestedEventHandler : IUnknown {
  // The items and the target are reached through the arguments; the sender is merely the view that
  // was clicked.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContextMenuRequestedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2ContextMenuRequestedEventHandler = {0x04D3FE1D, 0xAB87, 0x42FB, {0xA8, 0x98, 0xDA, 0x24, 0x1D, 0x35, 0xB6, 0x3C}};

struct ICoreWebView2StatusBarTextChangedEventHandler : IUnknown {
  // The text is empty when nothing is shown, so a handler has to treat an empty string as a signal
  // to clear its own status line.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2StatusBarTextChangedEventHandler = {0xA5E3B0D0, 0x10DF, 0x4156, {0xBF, 0xAD, 0x3B, 0x43, 0x86, 0x7A, 0xCA, 0xC6}};

struct ICoreWebView2ServerCertificateErrorDetectedEventHandler : IUnknown {
  // Without a decision in this call or through a deferral, the runtime falls back on its default
  // handling of the certificate.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler = {0x969B3A26, 0xD85E, 0x4795, {0x81, 0x99, 0xFE, 0xF5, 0x73, 0x44, 0xDA, 0x22}};

struct ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler : IUnknown {
  // Tells only that the clearing is done; until it arrives, earlier decisions may still apply.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode) = 0;
};
inline constexpr GUID IID_ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler = {0x3B40AAC6, 0xACFE, 0x4FFD, {0x82, 0x11, 0xF6, 0x07, 0xB9, 0x6E, 0x2D, 0x5B}};

struct ICoreWebView2ClearBrowsingDataCompletedHandler : IUnknown {
  // Used by all three clearing methods of ICoreWebView2Profile2. A host that runs several at once
  // needs one handler object per call to tell the completions apart.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode) = 0;
};
inline constexpr GUID IID_ICoreWebView2ClearBrowsingDataCompletedHandler = {0xE9710A06, 0x1D1D, 0x49B2, {0x82, 0x34, 0x22, 0x6F, 0x35, 0x84, 0x6A, 0xE5}};

struct ICoreWebView2GetCookiesCompletedHandler : IUnknown {
  // The list is borrowed during the call and may be null when the error code is a failure, so the
  // code comes first and a kept list needs its own reference.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2CookieList* result) = 0;
};
inline constexpr GUID IID_ICoreWebView2GetCookiesCompletedHandler = {0x5A4F5069, 0x5C15, 0x47C3, {0x86, 0x46, 0xF4, 0xDE, 0x1C, 0x11, 0x66, 0x70}};

// The sender of this handler and the two after it is the download operation, so one object can
// serve several downloads and still know which one it is about.
struct ICoreWebView2BytesReceivedChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2BytesReceivedChangedEventHandler = {0x828E8AB6, 0xD94C, 0x4264, {0x9C, 0xEF, 0x52, 0x17, 0x17, 0x0D, 0x62, 0x51}};

struct ICoreWebView2EstimatedEndTimeChangedEventHandler : IUnknown {
  // The estimate is not passed; the handler reads it from the sender as text.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2EstimatedEndTimeChangedEventHandler = {0x28F0D425, 0x93FE, 0x4E63, {0x9F, 0x8D, 0x2A, 0xEE, 0xC6, 0xD3, 0xBA, 0x1E}};

struct ICoreWebView2StateChangedEventHandler : IUnknown {
  // The state and, after an interruption, the reason are read from the sender. A finished download
  // is reported here and has no event of its own.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2StateChangedEventHandler = {0x81336594, 0x7EDE, 0x4BA9, {0xBF, 0x71, 0xAC, 0xF0, 0xA9, 0x5B, 0x58, 0xDD}};

// Its name differs from the receiver's by one ending; these are the arguments of a single protocol
// event, with one getter in slot 3.
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs : IUnknown {
  // The parameters come as one JSON object in text form, to be freed by the caller like other
  // strings handed out here.
  virtual HRESULT STDMETHODCALLTYPE get_ParameterObjectAsJson(LPWSTR* value) { clearOut(value); return notImplemented("DevToolsProtocolEventReceivedEventArgs.get_ParameterObjectAsJson"); }
};
inline constexpr GUID IID_ICoreWebView2DevToolsProtocolEventReceivedEventArgs = {0x653C2959, 0xBB3A, 0x4377, {0x86, 0x32, 0xB5, 0x8A, 0xDA, 0x4E, 0x66, 0xC4}};

struct ICoreWebView2DevToolsProtocolEventReceivedEventHandler : IUnknown {
  // The sender is the web view and not the receiver, so a handler used for several protocol events
  // cannot see from it which event arrived.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) = 0;
};
inline constexpr GUID IID_ICoreWebView2DevToolsProtocolEventReceivedEventHandler = {0xE2FDA4BE, 0x5456, 0x406C, {0xA2, 0x61, 0x3D, 0x45, 0x21, 0x38, 0x36, 0x2C}};

// Slots 3 and 4. The receiver is tied to one event name when it is obtained from the web view, so
// neither method takes a name.
struct ICoreWebView2DevToolsProtocolEventReceiver : IUnknown {
  // This body keeps no reference to the handler, so a host that registers and drops its own
  // reference loses the handler at once.
  virtual HRESULT STDMETHODCALLTYPE add_DevToolsProtocolEventReceived(ICoreWebView2DevToolsProtocolEventReceivedEventHandler*, EventRegistrationToken* token) { clearOut(token); return notImplemented("DevToolsProtocolEventReceiver.add_DevToolsProtocolEventReceived"); }
  // Registration and removal have to go through a receiver for the same event, because a token is
  // only meaningful where it was issued.
  virtual HRESULT STDMETHODCALLTYPE remove_DevToolsProtocolEventReceived(EventRegistrationToken) { return notImplemented("DevToolsProtocolEventReceiver.remove_DevToolsProtocolEventReceived"); }
};
inline constexpr GUID IID_ICoreWebView2DevToolsProtocolEventReceiver = {0xB32CA51A, 0x8371, 0x45E9, {0x93, 0x17, 0xAF, 0x02, 0x1D, 0x08, 0x03, 0x67}};

// clang-format on

}  // namespace standin
