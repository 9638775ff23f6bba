// The controller: the web view's window-side half, with its bounds, zoom,
// focus and keys; and the options a controller can be made with.
#include "testing/webview2/controller.h"

#include <cstdio>
#include <utility>

#include "testing/webview2/calls.h"
#include "testing/webview2/completion.h"
#include "testing/webview2/objects.h"

namespace standin {
namespace {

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
    return setZoom(zoom);
  }
  STANDIN_EVENT("Controller", ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
    if (HRESULT hr = enter("Controller.SetBoundsAndZoomFactor " + describe(bounds) + " " + describe(zoom));
        FAILED(hr))
      return hr;
    if (!(zoom > 0)) return E_INVALIDARG;
    view_.bounds = bounds;
    return setZoom(zoom);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(std::int32_t reason) override {
    if (HRESULT hr = enter("Controller.MoveFocus " + std::to_string(reason)); FAILED(hr)) return hr;
    if (reason < 0 || reason > 2) return E_INVALIDARG;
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
    view_.closed = true;
    dropHandlers(view_);
    for (ICoreWebView2DownloadOperation*& download : view_.downloads) {
      if (download) std::exchange(download, nullptr)->Release();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (out) *out = nullptr;
    if (std::optional<HRESULT> hr = answerNow("Controller.get_CoreWebView2")) return *hr;
    if (!out) return E_POINTER;
    *out = webViewOf(view_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
    if (HRESULT hr = enter("Controller.get_DefaultBackgroundColor"); FAILED(hr)) return hr;
    return putValue(view_.background, out);
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    if (HRESULT hr = enter("Controller.put_DefaultBackgroundColor " + describe(color)); FAILED(hr)) return hr;
    // The runtime draws its background opaque or fully transparent only.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    view_.background = color;
    return S_OK;
  }

 private:
  HRESULT setZoom(double zoom) {
    if (!(zoom > 0)) return E_INVALIDARG;
    bool changed = zoom != view_.zoom;
    view_.zoom = zoom;
    if (changed) notifyLater("ZoomFactorChanged", view_.controller);
    return S_OK;
  }
};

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
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::string describe(const COREWEBVIEW2_COLOR& c) {
  return std::to_string(c.A) + "," + std::to_string(c.R) + "," + std::to_string(c.G) + "," +
         std::to_string(c.B);
}

ICoreWebView2Controller* newController(View& view) {
  view.controller = new Controller(view);
  return view.controller;
}

ICoreWebView2Controller* controllerSender(View& view) { return view.controller; }

ICoreWebView2ControllerOptions* newControllerOptions() { return new ControllerOptions; }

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
  CoTaskMemFree(text);
  BOOL inPrivate = FALSE;
  if (SUCCEEDED(options->get_IsInPrivateModeEnabled(&inPrivate)))
    fields["IsInPrivateModeEnabled"] = inPrivate ? "1" : "0";
  ICoreWebView2ControllerOptions2* second = nullptr;
  if (SUCCEEDED(
          options->QueryInterface(IID_ICoreWebView2ControllerOptions2, reinterpret_cast<void**>(&second))) &&
      second) {
    text = nullptr;
    if (SUCCEEDED(second->get_ScriptLocale(&text))) fields["ScriptLocale"] = utf8(text ? text : L"");
    CoTaskMemFree(text);
    second->Release();
  }
  options->Release();
  return fields;
}

HRESULT createController(const char* call, ICoreWebView2Environment* environment, HWND parent,
                         ICoreWebView2ControllerOptions* options,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* given) {
  if (HRESULT hr = checkApartment(call); FAILED(hr)) return hr;
  if (!IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  HRESULT hr;
  auto* handler = holdHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      given, IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, call, &hr);
  if (!handler) return hr;
  Outcome outcome = takeOutcome("controller");
  if (FAILED(outcome.code) && !outcome.later) {
    letGo(handler);
    return outcome.code;
  }
  View* view = newView(parent, optionsOf(options));
  view->environment = environment;
  if (FAILED(outcome.code)) {
    view->closed = true;
    completeLater(handler, outcome.code, static_cast<ICoreWebView2Controller*>(nullptr), call);
    return S_OK;
  }
  std::string what = call;
  replyOrHold("controller", view->number, "", [handler, view, what](HRESULT code, const char*) {
    journal(what +
            " completed: " + (SUCCEEDED(code) ? "controller " + std::to_string(view->number) : "failed"));
    ICoreWebView2Controller* controller = SUCCEEDED(code) ? newController(*view) : nullptr;
    if (!controller) view->closed = true;
    handler->Invoke(code, controller);
    if (controller) controller->Release();
    letGo(handler);
  });
  return S_OK;
}

}  // namespace standin
