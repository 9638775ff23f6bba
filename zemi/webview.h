#pragma once
// Web views hosted inside a window's native content. Each one is a window
// of its own (a Window whose host is set) without a top-level native
// window: its platform window is a webViewNative, which hands the page's
// operations to the platform web view the host's surface made and every
// other operation to the host's native window. The content places the
// views (Conn.PlaceWebViews); the host's close destroys them first.
//
// Thread rule: NewWebView, Focus and Destroy may be called from any thread
// and carry their work to the UI thread; Page, Window and IsDestroyed read
// fixed or atomic state. SurfaceWebView belongs to the UI thread.

#include "base/result.h"
#include "zemi/internal/platform/interfaces.h"
#include "zemi/options.h"
#include "zemi/surface/conn.h"

#include <memory>
#include <string>
#include <vector>

namespace zemi {

class Page;
class Window;

struct WebViewOptions {
  std::string URL;
  PageOptions Page;
  std::string BackgroundColor;  // as WindowOptions.BackgroundColor
  bool Transparent = false;
  bool ScrollToContainer = false;
};

class WebView {
 public:
  explicit WebView(std::shared_ptr<zemi::Window> window) : w_(std::move(window)) {}
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  zemi::Page* Page();
  // The host window.
  std::shared_ptr<zemi::Window> Window() const;
  void Focus();
  base::Status SetBackgroundColor(const std::string& color);
  base::Result<platform::Bytes> CapturePage();
  void Destroy();
  bool IsDestroyed() const;

  // The platform web view for the content of the connection to place; none
  // for a destroyed view or a view of another window (which is logged once).
  std::shared_ptr<platform::WebView> SurfaceWebView(const surface::Conn& conn);

  // The web view's own window.
  const std::shared_ptr<zemi::Window>& window() const { return w_; }

 private:
  std::shared_ptr<zemi::Window> w_;
};

// The open windows followed, window by window, by their hosted web views:
// every window that shows a page.
std::vector<std::shared_ptr<Window>> pageWindows();

// Where a hosted web view's page sits in its host: the rectangle of its
// latest placement and the surface units per page unit on each axis.
struct webViewFrame {
  platform::RectF frame;
  double scaleX = 1, scaleY = 1;
};
// The frame of the hosted web view's window; none for another window. UI
// thread.
std::optional<webViewFrame> hostedFrame(const Window& w);

}  // namespace zemi
