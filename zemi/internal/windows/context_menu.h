#pragma once
// The web view's context menu, shown as the framework's: a right-click
// on a page hands the web view's own items to the window's handler as
// platform MenuItem records with what was clicked; an answer with a menu
// is shown as a native popup from the backend's queue, once the web view's
// event has returned, and a picked item of the web view's own goes back to
// the web view to run. A request's deferral is completed exactly once, and
// every item, the arguments and the deferral are let go of, on every path.
//
// Thread rule: UI thread only; no locks.

#include "zemi/internal/platform/platform.h"
#include "zemi/internal/windows/webview2.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zemi::windows {

struct window;

// The web view's own items of one request, in reading order (an item's
// children follow it); an item's place counted from 1 is the Native
// number of its record.
struct contextNatives {
  std::vector<ICoreWebView2ContextMenuItem*> items;  // one reference each
  std::vector<std::string> labels;                   // raw, with their "&" marks

  contextNatives() = default;
  contextNatives(const contextNatives&) = delete;
  contextNatives& operator=(const contextNatives&) = delete;
  ~contextNatives() { release(); }

  // The records of every readable item of `collection`, submenus included.
  std::vector<std::shared_ptr<platform::MenuItem>> describe(
      ICoreWebView2ContextMenuItemCollection* collection);
  void release();
};

// Empty until a window's handler first says it handles context menus;
// then the request's handling (contextMenuRequested of the window).
extern std::function<void(window&, ICoreWebView2ContextMenuRequestedEventArgs*)> contextMenuHook;

}  // namespace zemi::windows
