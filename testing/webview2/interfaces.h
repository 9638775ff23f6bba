// The runtime's COM interfaces as this stand-in implements and calls them:
// IIDs, parents and methods in slot order. Written apart from the product's
// own declarations, so that each checks the other when the two meet.
#pragma once

#include <objbase.h>
#include <objidl.h>

#include <cstdint>

#include "testing/webview2/declarations.h"

namespace standin {

// Interfaces this stand-in only passes around or refuses: their methods are
// never called through these declarations.
struct ICoreWebView2PointerInfo : IUnknown {};
// Code here sees these types just as pointers, so an empty body on top of IUnknown is enough to
// pass one along or release it. Calling a further method on one would first need its slots
// declared in the runtime's order.
struct ICoreWebView2PrintSettings : IUnknown {};
struct ICoreWebView2NewBrowserVersionAvailableEventHandler : IUnknown {};
struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {};
struct ICoreWebView2ProcessInfosChangedEventHandler : IUnknown {};

// The caller implements this one and the loader reads it. Getters and setters alternate by
// property, and that order fixes the vtable: after IUnknown's slots 0 to 2,
// get_AdditionalBrowserArguments is slot 3 and get_Language slot 5. Swapping two lines would still
// compile, yet would call the wrong method on an object built elsewhere.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // The string getters hand over memory that the reader must release with CoTaskMemFree, as
  // describeOptions does in the loader. A setter takes a pointer the caller keeps.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// The host implements this and is called back once a controller is ready or has failed. Its one
// method sits in slot 3, right after IUnknown, like the Invoke of the other handlers here.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

// A controller that draws into a visual the host gives it and has no
// window of its own: the host passes it the mouse and asks for the cursor.
struct ICoreWebView2CursorChangedEventHandler;
// The handler is declared ahead because the two types name each other: add_CursorChanged takes the
// handler, and the handler's Invoke takes this controller. It derives from IUnknown and not from
// ICoreWebView2Controller, so a pointer to one cannot be cast to the other; a caller goes through
// QueryInterface.
struct ICoreWebView2CompositionController : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_RootVisualTarget(IUnknown** target) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RootVisualTarget(IUnknown* target) = 0;
  // Both enums are spelled as 32-bit integers, which keeps their size in the call without
  // declaring their values. POINT goes by value, so its eight bytes are part of the argument list
  // and must not become a pointer.
  virtual HRESULT STDMETHODCALLTYPE SendMouseInput(std::int32_t eventKind, std::int32_t virtualKeys, UINT32 mouseData,
                                                   POINT point) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendPointerInput(std::int32_t eventKind, ICoreWebView2PointerInfo* pointerInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cursor(HCURSOR* cursor) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SystemCursorId(UINT32* systemCursorId) = 0;
  // The token written here is what remove_CursorChanged later takes, by value, to find the
  // registration again.
  virtual HRESULT STDMETHODCALLTYPE add_CursorChanged(ICoreWebView2CursorChangedEventHandler* eventHandler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_CursorChanged(EventRegistrationToken token) = 0;
};
// A newer level derives from the one before, so its methods land after the inherited ones. The
// base fills slots 3 to 10 with its eight methods, which puts get_AutomationProvider in slot 11.
struct ICoreWebView2CompositionController2 : ICoreWebView2CompositionController {
  virtual HRESULT STDMETHODCALLTYPE get_AutomationProvider(IUnknown** value) = 0;
};
// Adds slots 12 to 15 in the order enter, leave, over, drop. DragLeave has no arguments, while the
// other three take the effect by pointer so that the callee can write its answer back into it.
struct ICoreWebView2CompositionController3 : ICoreWebView2CompositionController2 {
  virtual HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* dataObject, DWORD keyState, POINT point, DWORD* effect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
  virtual HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINT point, DWORD* effect) = 0;
  virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* dataObject, DWORD keyState, POINT point, DWORD* effect) = 0;
};
// Defined after the controller, whose full chain is known by then. The arguments parameter is
// plain IUnknown, so no type of its own is needed for it.
struct ICoreWebView2CursorChangedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2CompositionController* sender, IUnknown* args) = 0;
};

// Separate from the windowed controller's handler because the result has another type; the two
// also have different IIDs, so a handler written for one does not answer for the other.
struct ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2CompositionController* result) = 0;
};

// The root of a single chain that runs up to ICoreWebView2Environment10. Since the levels inherit
// in a line, one object with one vtable can serve them, and a pointer to the newest level is also
// valid as a pointer to an older one. Its own methods take slots 3 to 7; a method inserted here
// would shift the slots of the nine levels above.
struct ICoreWebView2Environment : IUnknown {
  // The returned HRESULT tells whether the creation was accepted; the controller itself arrives
  // through the handler's Invoke.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // The response comes back through the last parameter with a reference that the caller releases,
  // as COM asks of interface out-parameters.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// Slot 8. The parameter names Method and Headers differ in case from those above; names do not
// reach the binary interface, where just types and order count.
struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR Method, IStream* postData,
                                                             LPCWSTR Headers,
                                                             ICoreWebView2WebResourceRequest** value) = 0;
};

// Slots 9 and 10. The first completes through a handler, the second returns its object directly.
struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND ParentWindow, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo** value) = 0;
};

struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  virtual HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND hwnd, IUnknown** value) = 0;
};

// Slots 12 and 13, after GetAutomationProviderForWindow in slot 11. The add and remove methods
// stay next to each other, as with the other events.
struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* eventHandler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};

struct ICoreWebView2Environment6 : ICoreWebView2Environment5 {
  virtual HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings** value) = 0;
};

struct ICoreWebView2Environment7 : ICoreWebView2Environment6 {
  virtual HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* value) = 0;
};

// Slots 16 to 18, after CreatePrintSettings in 14 and get_UserDataFolder in 15.
struct ICoreWebView2Environment8 : ICoreWebView2Environment7 {
  virtual HRESULT STDMETHODCALLTYPE add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessInfosChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProcessInfos(ICoreWebView2ProcessInfoCollection** value) = 0;
};

struct ICoreWebView2Environment9 : ICoreWebView2Environment8 {
  // COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND travels as a 32-bit enum.
  virtual HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR Label, IStream* iconStream, std::int32_t Kind,
                                                          ICoreWebView2ContextMenuItem** value) = 0;
};

// Slots 20 to 22, the end of the chain. The two creating methods repeat the older ones with
// options placed between the window and the handler, and they reuse the same handler types, so a
// host can share its completion code between both forms.
struct ICoreWebView2Environment10 : ICoreWebView2Environment9 {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND ParentWindow, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionControllerWithOptions(
      HWND ParentWindow, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
};

// The loader calls Invoke with a null result when creation failed, so a host checks errorCode
// before it touches the pointer. On success the loader drops its own reference as soon as Invoke
// returns; a host that wants to keep the environment must AddRef it inside the call.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

// {B96D755E-0319-4E92-A296-23436F46A1FC} and on: IIDs of the fact table.
inline constexpr GUID IID_ICoreWebView2Environment = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
// Each level has an IID of its own, unrelated to that of its parent. C++ inheritance therefore
// does not make QueryInterface answer older levels; the object has to compare against the IID of
// every level it supports. The constants are inline, so including this header in several sources
// still gives one definition.
inline constexpr GUID IID_ICoreWebView2Environment2 = {0x41F3632B, 0x5EF4, 0x404F, {0xAD, 0x82, 0x2D, 0x60, 0x6C, 0x5A, 0x9A, 0x21}};
inline constexpr GUID IID_ICoreWebView2CompositionController = {0x3DF9B733, 0xB9AE, 0x4A15, {0x86, 0xB4, 0xEB, 0x9E, 0xE9, 0x82, 0x64, 0x69}};
inline constexpr GUID IID_ICoreWebView2CompositionController2 = {0x0B6A3D24, 0x49CB, 0x4806, {0xBA, 0x20, 0xB5, 0xE0, 0x73, 0x4A, 0x7B, 0x26}};
inline constexpr GUID IID_ICoreWebView2CompositionController3 = {0x9570570E, 0x4D76, 0x4361, {0x9E, 0xE1, 0xF0, 0x4D, 0x0D, 0xBD, 0xFB, 0x1E}};
inline constexpr GUID IID_ICoreWebView2CursorChangedEventHandler = {0x9DA43CCC, 0x26E1, 0x4DAD, {0xB5, 0x6C, 0xD8, 0x96, 0x1C, 0x94, 0xC5, 0x71}};
inline constexpr GUID IID_ICoreWebView2Environment3 = {0x80A22AE3, 0xBE7C, 0x4CE2, {0xAF, 0xE1, 0x5A, 0x50, 0x05, 0x6C, 0xDE, 0xEB}};
inline constexpr GUID IID_ICoreWebView2Environment4 = {0x20944379, 0x6DCF, 0x41D6, {0xA0, 0xA0, 0xAB, 0xC0, 0xFC, 0x50, 0xDE, 0x0D}};
inline constexpr GUID IID_ICoreWebView2Environment5 = {0x319E423D, 0xE0D7, 0x4B8D, {0x92, 0x54, 0xAE, 0x94, 0x75, 0xDE, 0x9B, 0x17}};
inline constexpr GUID IID_ICoreWebView2Environment6 = {0xE59EE362, 0xACBD, 0x4857, {0x9A, 0x8E, 0xD3, 0x64, 0x4D, 0x94, 0x59, 0xA9}};
inline constexpr GUID IID_ICoreWebView2Environment7 = {0x43C22296, 0x3BBD, 0x43A4, {0x9C, 0x00, 0x5C, 0x0D, 0xF6, 0xDD, 0x29, 0xA2}};
inline constexpr GUID IID_ICoreWebView2Environment8 = {0xD6EB91DD, 0xC3D2, 0x45E5, {0xBD, 0x29, 0x6D, 0xC2, 0xBC, 0x4D, 0xE9, 0xCF}};
inline constexpr GUID IID_ICoreWebView2Environment9 = {0xF06F41BF, 0x4B5A, 0x49D8, {0xB9, 0xF6, 0xFA, 0x16, 0xCD, 0x29, 0xF2, 0x74}};
inline constexpr GUID IID_ICoreWebView2Environment10 = {0xEE0EB9DF, 0x6F12, 0x46CE, {0xB5, 0x3F, 0x3F, 0x47, 0xB9, 0xC9, 0x28, 0xE0}};
// The loader asks the caller's options object for this IID before it reads a property.
inline constexpr GUID IID_ICoreWebView2EnvironmentOptions = {0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
// Handlers have IIDs too: the loader passes this one along when it takes hold of the caller's
// handler.
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler = {
    0x02FAB84B, 0x1428, 0x4FB7, {0xAD, 0x45, 0x1B, 0x2E, 0x64, 0x73, 0x61, 0x84}};

}  // namespace standin
