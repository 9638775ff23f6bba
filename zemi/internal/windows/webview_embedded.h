#pragma once
// Web views hosted in a surface window's native content. The surface
// window gets one composition layer; every hosted web view gets a clip
// visual in its root and a web visual under that, which the runtime's
// composition controller draws into. Such a controller has no window of its
// own: the surface forwards the mouse and cursor to it, and focus moves
// between the content and the page by explicit calls. The web views
// themselves are `window` records with `host` set (window.h).
//
// Thread rule: UI thread only.

#include "base/result.h"
#include "zemi/internal/windows/sys.h"

#include <dcomp.h>

#include <functional>
#include <memory>

namespace zemi::windows {

struct window;

// The composition layer of one surface window.
struct webLayer {
  webLayer() = default;
  webLayer(const webLayer&) = delete;
  webLayer& operator=(const webLayer&) = delete;
  ~webLayer() { free(); }

  IDCompositionDevice* dcomp = nullptr;
  IDCompositionTarget* target = nullptr;
  IDCompositionVisual* root = nullptr;  // the clip visuals of the web views are its children

  void free();
};

// A layer over the window; the error names the call that failed.
base::Result<std::unique_ptr<webLayer>> newWebLayer(HWND surfaceWindow);

// Moves a visual to (x, y) px of its parent.
void translate(IDCompositionVisual* visual, float x, float y);

// Run by set-up for every hosted web view (webview_host.cpp): a no-op
// until the first hosted web view sets it to forwardUnhandledKeys.
extern std::function<void(window&)> unhandledKeysHook;

}  // namespace zemi::windows
