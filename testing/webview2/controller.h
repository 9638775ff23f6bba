#pragma once

#include <string>

#include "testing/webview2/interfaces.h"

namespace standin {

// Starts making a controller in `parent`: the view is numbered now, the
// controller reaches `handler` later (or when the test answers the held
// creation).
HRESULT createController(const char* call, ICoreWebView2Environment* environment, HWND parent,
                         ICoreWebView2ControllerOptions* options,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
// The same for a controller that draws into a visual of the host's.
HRESULT createCompositionController(const char* call, ICoreWebView2Environment* environment, HWND parent,
                                    ICoreWebView2ControllerOptions* options,
                                    ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler);
// New controller options with one reference.
ICoreWebView2ControllerOptions* newControllerOptions();

std::string describe(double value);
std::string describe(const RECT& bounds);
std::string describe(const COREWEBVIEW2_COLOR& color);

}  // namespace standin
