// The controller: the web view's window-side half, with its bounds, zoom,
// focus and keys; and the options a controller can be made with.
#include "testing/webview2/controller.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "testing/webview2/calls.h"
#include "testing/webview2/completion.h"
#include "testing/webview2/objects.h"

namespace standin {
namespace {

// Keeps no window state of its own: bounds, zoom, visibility, parent and colour live in the View,
// which the composition controller shares. Calls pass through enter, or through answerNow in
// get_CoreWebView2, before they touch that state, so a call made to fail changes nothing.
class Controller final : public ICoreWebView2Controller2, public ViewObject {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2Controller, "ICoreWebView2Controller"},
                                      {&IID_ICoreWebView2Controller2, "ICoreWebView2Controller2"}};
  explicit Controller(View& view) : ViewObject("Controller", view) {}
  STANDIN_UNKNOWN(ICoreWebView2Controller2)

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override {
    if (HRESULT hr = enter("Controller.get_IsVisible"); FAILED(hr)) return hr;
    return putValue<BOOL>(view_.visible, out);
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // The BOOL is reduced to 0 or 1 before it becomes text, so a host that passes 2 produces the
    // same call text as one that passes TRUE.
    if (HRESULT hr = enter("Controller.put_IsVisible " + std::to_string(visible != FALSE)); FAILED(hr))
      return hr;
    view_.visible = visible != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
    if (HRESULT hr = enter("Controller.get_Bounds"); FAILED(hr)) return hr;
    return putValue(view_.bounds, out);
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (HRESULT hr = enter("Controller.put_Bounds " + describe(bounds)); FAILED(hr)) return hr;
    view_.bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override {
    if (HRESULT hr = enter("Controller.get_ZoomFactor"); FAILED(hr)) return hr;
    return putValue(view_.zoom, out);
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    if (HRESULT hr = enter("Controller.put_ZoomFactor " + describe(zoom)); FAILED(hr)) return hr;
    // The range check sits in setZoom, after enter, so a zoom of 0 still goes through enter before
    // it is refused.
    return setZoom(zoom);
  }
  STANDIN_EVENT("Controller", ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
    if (HRESULT hr = enter("Controller.SetBoundsAndZoomFactor " + describe(bounds) + " " + describe(zoom));
        FAILED(hr))
      return hr;
    // Checked here as well as in setZoom, because the bounds are stored first: without this line a
    // refused zoom would still move the view.
    if (!(zoom > 0)) return E_INVALIDARG;
    view_.bounds = bounds;
    return setZoom(zoom);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(std::int32_t reason) override {
    if (HRESULT hr = enter("Controller.MoveFocus " + std::to_string(reason)); FAILED(hr)) return hr;
    // Accepts the reasons 0, 1 and 2; a 3 or a -1 is refused and leaves no entry in the focus
    // list.
    if (reason < 0 || reason > 2) return E_INVALIDARG;
    // Appended rather than overwritten, so repeated moves stay visible in their order.
    view_.focus.push_back(std::to_string(reason));
    return S_OK;
  }
  STANDIN_EVENT("Controller", MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  STANDIN_EVENT("Controller", GotFocus, ICoreWebView2FocusChangedEventHandler)
  STANDIN_EVENT("Controller", LostFocus, ICoreWebView2FocusChangedEventHandler)
  STANDIN_EVENT("Controller", AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
    if (HRESULT hr = enter("Controller.get_ParentWindow"); FAILED(hr)) return hr;
    return putValue(view_.parent, out);
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    if (HRESULT hr = enter("Controller.put_ParentWindow"); FAILED(hr)) return hr;
    // A null parent is accepted and stored; only a handle that is not null has to name an existing
    // window.
    if (parent && !IsWindow(parent)) return E_INVALIDARG;
    view_.parent = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return enter("Controller.NotifyParentWindowPositionChanged");
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closing twice is harmless, as with the runtime.
    if (HRESULT hr = enter("Controller.Close", true); FAILED(hr)) return hr;
    // Set before the handlers and downloads are let go, so code that runs during those releases
    // already finds the view closed.
    view_.closed = true;
    dropHandlers(view_);
    // The loop variable is a reference to the pointer, so the exchange below empties the slot in
    // the list itself and a second Close finds nothing left to release.
    for (ICoreWebView2DownloadOperation*& download : view_.downloads) {
      if (download) std::exchange(download, nullptr)->Release();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    // Cleared before anything can return, so the early exits below leave the host a null pointer
    // and not an old value.
    if (out) *out = nullptr;
    // Whatever answer is present ends the call, a success code included; in that case the host
    // gets the code together with a null web view.
    if (std::optional<HRESULT> hr = answerNow("Controller.get_CoreWebView2")) return *hr;
    if (!out) return E_POINTER;
    *out = webViewOf(view_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
    if (HRESULT hr = enter("Controller.get_DefaultBackgroundColor"); FAILED(hr)) return hr;
    return putValue(view_.background, out);
  }
  // The alpha check follows enter and comes before the store: an alpha of 128 is refused and the
  // old colour stays, while 0 and 255 are taken with whatever red, green and blue come with them.
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    if (HRESULT hr = enter("Controller.put_DefaultBackgroundColor " + describe(color)); FAILED(hr)) return hr;
    // The runtime draws its background opaque or fully transparent only.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    view_.background = color;
    return S_OK;
  }

 private:
  // Shared by put_ZoomFactor and SetBoundsAndZoomFactor. The negated comparison refuses 0,
  // negative numbers and also NaN, which a plain zoom <= 0 would let through.
  HRESULT setZoom(double zoom) {
    if (!(zoom > 0)) return E_INVALIDARG;
    // Compared before the store. Going from 1 to 1.5 raises ZoomFactorChanged once; setting 1.5
    // again succeeds without an event.
    bool changed = zoom != view_.zoom;
    view_.zoom = zoom;
    if (changed) notifyLater("ZoomFactorChanged", view_.controller);
    return S_OK;
  }
};

// The page's automation provider as a composition controller hands it out:
// an object with nothing to it but its count.
class AutomationProvider final : public IUnknown, public Object {
 public:
  AutomationProvider() : Object("AutomationProvider") {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the plain IUnknown is answered; other interfaces get E_NOINTERFACE and the null already
    // stored in out.
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    addRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
};

// A controller without a window: it draws into the visual the host gives
// it, takes the mouse from the host and reports the cursor the page wants.
// It answers for the view's controller too, as the runtime's does.
class CompositionController final : public ICoreWebView2CompositionController3, public ViewObject {
 public:
  // The two controller IIDs are left out on purpose of this list: QueryInterface passes them to
  // the other object before the list is searched.
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2CompositionController, "ICoreWebView2CompositionController"},
      {&IID_ICoreWebView2CompositionController2, "ICoreWebView2CompositionController2"},
      {&IID_ICoreWebView2CompositionController3, "ICoreWebView2CompositionController3"}};
  explicit CompositionController(View& view) : ViewObject("CompositionController", view) {}

  // Asking for either controller interface returns the pointer of view_.controller, whose own
  // count then goes up. Releasing that pointer therefore lowers the controller's count and not
  // this object's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if ((iid == IID_ICoreWebView2Controller || iid == IID_ICoreWebView2Controller2) && view_.controller) {
      return view_.controller->QueryInterface(iid, out);
    }
    return queryLevels(*this, static_cast<ICoreWebView2CompositionController3*>(this), kLevels, iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_RootVisualTarget(IUnknown** out) override {
    if (out) *out = nullptr;
    return notImplemented("CompositionController.get_RootVisualTarget");
  }
  HRESULT STDMETHODCALLTYPE put_RootVisualTarget(IUnknown* target) override {
    // Room for the 16 hexadecimal digits of a 64-bit pointer and the terminating zero.
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(target)));
    if (HRESULT hr = enter(std::string("CompositionController.put_RootVisualTarget ") + (target ? text : "none"));
        FAILED(hr))
      return hr;
    // Only the address is kept, as text, and no reference is taken on the target. No target is
    // stored as an empty string, although the call text says "none".
    view_.rootVisual = target ? text : "";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendMouseInput(std::int32_t kind, std::int32_t keys, UINT32 data, POINT at) override {
    // One text serves both the call and the mouse list. Kind 512, keys 0, data 0 at (10, 20) gives
    // the fields 512, 0, 0 and 10,20 with tabs between them.
    const std::string input = std::to_string(kind) + "\t" + std::to_string(keys) + "\t" + std::to_string(data) + "\t" +
                              std::to_string(at.x) + "," + std::to_string(at.y);
    if (HRESULT hr = enter("CompositionController.SendMouseInput " + input); FAILED(hr)) return hr;
    view_.mouse.push_back(input);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendPointerInput(std::int32_t, ICoreWebView2PointerInfo*) override {
    return notImplemented("CompositionController.SendPointerInput");
  }
  HRESULT STDMETHODCALLTYPE get_Cursor(HCURSOR* out) override {
    if (HRESULT hr = enter("CompositionController.get_Cursor"); FAILED(hr)) return hr;
    // The cursor is held as hexadecimal text, so "10003" becomes the handle 0x10003. Without a
    // stored value the default "0" gives a null cursor, as does text that is not a number.
    const auto handle = static_cast<std::uintptr_t>(std::strtoull(view_.value("Cursor", "0").c_str(), nullptr, 16));
    return putValue(reinterpret_cast<HCURSOR>(handle), out);
  }
  HRESULT STDMETHODCALLTYPE get_SystemCursorId(UINT32* out) override {
    clearOut(out);
    return notImplemented("CompositionController.get_SystemCursorId");
  }
  STANDIN_EVENT("CompositionController", CursorChanged, ICoreWebView2CursorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_AutomationProvider(IUnknown** out) override {
    if (out) *out = nullptr;
    if (HRESULT hr = enter("CompositionController2.get_AutomationProvider"); FAILED(hr)) return hr;
    // Tested before the provider is created, since with nowhere to store the pointer nobody could
    // release it.
    if (!out) return E_POINTER;
    *out = new AutomationProvider;
    return S_OK;
  }
  // Drops reach the page through these; the page takes none.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD keys, POINT at, DWORD* effect) override {
    return drag("DragEnter", keys, at, effect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return enter("CompositionController3.DragLeave"); }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINT at, DWORD* effect) override {
    return drag("DragOver", keys, at, effect);
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD keys, POINT at, DWORD* effect) override {
    return drag("Drop", keys, at, effect);
  }

 protected:
  // Gives up the reference that madeFor left with this object. References a host obtained through
  // QueryInterface are counted separately and keep the controller alive beyond this point.
  void lastReleased() override {
    // The controller it answered for goes with it.
    if (view_.controller) view_.controller->Release();
  }

 private:
  // Common path of DragEnter, DragOver and Drop. The effect is set to 0, no drop, before enter can
  // fail, and a null effect is reported only after the call went through enter.
  HRESULT drag(const char* what, DWORD keys, POINT at, DWORD* effect) {
    if (effect) *effect = 0;
    const std::string call = std::string("CompositionController3.") + what + " " + std::to_string(keys) + " " +
                             std::to_string(at.x) + "," + std::to_string(at.y);
    if (HRESULT hr = enter(call); FAILED(hr)) return hr;
    return effect ? S_OK : E_POINTER;
  }
};

// Derives from Object and not ViewObject, because options are filled in before a view exists.
// Values are kept as text and copied out later by optionsOf.
class ControllerOptions final : public ICoreWebView2ControllerOptions2, public Object {
 public:
  static constexpr Level kLevels[] = {
      {&IID_ICoreWebView2ControllerOptions, "ICoreWebView2ControllerOptions"},
      {&IID_ICoreWebView2ControllerOptions2, "ICoreWebView2ControllerOptions2"}};
  ControllerOptions() : Object("ControllerOptions") {}
  STANDIN_UNKNOWN(ICoreWebView2ControllerOptions2)

  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* out) override {
    return putString(fields["ProfileName"], out);
  }
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override {
    return set("ProfileName", utf8(value));
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* out) override {
    // The flag is stored as "1" or "0" by put_IsInPrivateModeEnabled; text other than "1" reads as
    // FALSE.
    return putValue<BOOL>(fields["IsInPrivateModeEnabled"] == "1", out);
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override {
    return set("IsInPrivateModeEnabled", value ? "1" : "0");
  }
  HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* out) override {
    return putString(fields["ScriptLocale"], out);
  }
  HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR value) override {
    return set("ScriptLocale", utf8(value));
  }

  Fields fields;

 private:
  // Journals the value first, so a call on the wrong thread shows up too. The failure lookup uses
  // the name without the value, for example ControllerOptions.put_ProfileName, so it applies
  // whatever the value is. The field changes only after both checks.
  HRESULT set(const char* name, std::string value) {
    std::string call = std::string("ControllerOptions.put_") + name;
    journal(call + " " + value);
    if (!onOwnerThread(call.c_str())) return RPC_E_WRONG_THREAD;
    if (std::optional<HRESULT> hr = failingCall(call)) return *hr;
    fields[name] = std::move(value);
    return S_OK;
  }
};

}  // namespace

std::string describe(double value) {
  char text[32];
  // %g keeps six significant digits and drops trailing zeros: 1.0 becomes "1", 1.25 stays "1.25"
  // and 1.23456789 becomes "1.23457".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Prints the four edges, not a width and height: a view at (10, 20) sized 300 by 200 reads
// "10,20,310,220".
std::string describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Alpha comes first, so opaque red reads "255,255,0,0". The bytes are promoted to int and print as
// numbers, not characters.
std::string describe(const COREWEBVIEW2_COLOR& c) {
  return std::to_string(c.A) + "," + std::to_string(c.R) + "," + std::to_string(c.G) + "," +
         std::to_string(c.B);
}

// The pointer kept in the view and the one returned are the same, and no second reference is taken
// for the view's copy. Whoever receives the result owns the release.
ICoreWebView2Controller* newController(View& view) {
  view.controller = new Controller(view);
  return view.controller;
}

ICoreWebView2Controller* controllerSender(View& view) { return view.controller; }

ICoreWebView2ControllerOptions* newControllerOptions() { return new ControllerOptions; }

// Reads the options through their COM interface rather than by a cast to ControllerOptions, so an
// object the host implemented itself works as well. Null options give empty fields, and a getter
// that fails leaves its field out.
Fields optionsOf(ICoreWebView2ControllerOptions* given) {
  if (!given) return {};
  ICoreWebView2ControllerOptions* options = nullptr;
  if (FAILED(given->QueryInterface(IID_ICoreWebView2ControllerOptions, reinterpret_cast<void**>(&options))) ||
      !options) {
    fault("controller options refuse their own interface");
    return {};
  }
  Fields fields;
  LPWSTR text = nullptr;
  if (SUCCEEDED(options->get_ProfileName(&text))) fields["ProfileName"] = utf8(text ? text : L"");
  // The getter's string belongs to the caller; freeing null is allowed, so the failing case needs
  // no test.
  CoTaskMemFree(text);
  BOOL inPrivate = FALSE;
  if (SUCCEEDED(options->get_IsInPrivateModeEnabled(&inPrivate)))
    fields["IsInPrivateModeEnabled"] = inPrivate ? "1" : "0";
  // The second interface is optional: options that know only the first one lose nothing but the
  // script locale.
  ICoreWebView2ControllerOptions2* second = nullptr;
  if (SUCCEEDED(
          options->QueryInterface(IID_ICoreWebView2ControllerOptions2, reinterpret_cast<void**>(&second))) &&
      second) {
    // The pointer still holds the string freed above. Without the reset, a get_ScriptLocale that
    // fails without writing would lead to a second free of the same memory.
    text = nullptr;
    if (SUCCEEDED(second->get_ScriptLocale(&text))) fields["ScriptLocale"] = utf8(text ? text : L"");
    CoTaskMemFree(text);
    second->Release();
  }
  options->Release();
  return fields;
}

namespace {

// The controller of a new view as its creation hands it out: the
// controller, or a composition controller over it.
ICoreWebView2Controller* madeFor(View& view, ICoreWebView2Controller*) { return newController(view); }
// The second parameter is not used; its type picks the overload, which lets startCreation call
// madeFor with a typed null for either kind of controller.
ICoreWebView2CompositionController* madeFor(View& view, ICoreWebView2CompositionController*) {
  newController(view);  // the composition controller holds its one reference
  view.composition = new CompositionController(view);
  return view.composition;
}

// Checks that fail at once return their code and make no view. After that the view exists, the
// call answers S_OK, and success or failure reaches the handler later.
template <class Handler, class Made>
HRESULT startCreation(const char* call, const GUID& iid, ICoreWebView2Environment* environment, HWND parent,
                      ICoreWebView2ControllerOptions* options, Handler* given) {
  if (HRESULT hr = checkApartment(call); FAILED(hr)) return hr;
  if (!IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  HRESULT hr;
  auto* handler = holdHandler<Handler>(given, iid, call, &hr);
  if (!handler) return hr;
  Outcome outcome = takeOutcome("controller");
  // An immediate failure has to let go of the handler here, as no completion will follow to do it.
  if (FAILED(outcome.code) && !outcome.later) {
    letGo(handler);
    return outcome.code;
  }
  // Made before the reply arrives, so the view has its number while the creation is still held;
  // the controller itself is created only in the reply.
  View* view = newView(parent, optionsOf(options));
  view->environment = environment;
  if (FAILED(outcome.code)) {
    // A creation that fails later still uses up a view, which is closed because no controller will
    // belong to it.
    view->closed = true;
    completeLater(handler, outcome.code, static_cast<Made*>(nullptr), call);
    return S_OK;
  }
  // Copied into a string because the lambda can run after this function has returned, when the
  // caller's text may be gone.
  std::string what = call;
  replyOrHold("controller", view->number, "", [handler, view, what](HRESULT code, const char*) {
    journal(what +
            " completed: " + (SUCCEEDED(code) ? "controller " + std::to_string(view->number) : "failed"));
    Made* controller = SUCCEEDED(code) ? madeFor(*view, static_cast<Made*>(nullptr)) : nullptr;
    if (!controller) view->closed = true;
    handler->Invoke(code, controller);
    // The handler only borrows the controller during Invoke: a host that wants to keep it has to
    // add a reference there, otherwise this release is the last one.
    if (controller) controller->Release();
    letGo(handler);
  });
  return S_OK;
}

}  // namespace

HRESULT createController(const char* call, ICoreWebView2Environment* environment, HWND parent,
                         ICoreWebView2ControllerOptions* options,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* given) {
  // The two template types fix both the handler that is called and the madeFor overload, here the
  // one for a plain controller.
  return startCreation<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>(
      call, IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, environment, parent, options, given);
}

HRESULT createCompositionController(const char* call, ICoreWebView2Environment* environment, HWND parent,
                                    ICoreWebView2ControllerOptions* options,
                                    ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* given) {
  return startCreation<ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler,
                       ICoreWebView2CompositionController>(
      call, IID_ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler, environment, parent, options,
      given);
}

}  // namespace standin
