#pragma once
// Native drawing surfaces: the child window of class "ZemiSurface" that
// covers a surface window's client area and shows the framework's pixels,
// through GDI while the parent has a redirection bitmap and through the
// system compositor when it has none. The parent stays cloaked until the
// content has drawn its first frame, so a half-drawn window never shows.
//
// The surface belongs to its window (window.h) and lives as long as it; the
// backend's `surfaces` table finds it by its child window until that is
// destroyed.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/platform.h"
#include "zemi/internal/windows/droptarget.h"
#include "zemi/internal/windows/surface_input.h"
#include "zemi/internal/windows/sys.h"

#include <memory>
#include <vector>

namespace zemi::windows {

class Backend;
struct window;
struct compositor;
struct webLayer;
struct oleDragSource;
struct uiaTree;

// The child's timer that reveals a cloaked parent at the latest.
inline constexpr UINT_PTR revealTimer = 3;
inline constexpr const wchar_t* kSurfaceClass = L"ZemiSurface";

struct surface : platform::Surface, platform::SurfaceExtras {
  explicit surface(window& win);
  ~surface() override;

  window& w;
  HWND hwnd = nullptr;
  HDC paintDC = nullptr;  // while WM_PAINT runs
  bool now = false;       // the frame being drawn was asked for at once
  SurfaceInput input;     // pointer, keys, characters, cursor and text input
  std::unique_ptr<compositor> comp;  // made on the first composed frame
  bool gdiFailed = false;            // a frame that drew nothing was logged
  bool pixels = false;               // a frame went through GDI
  bool drawn = false;                // the content reported its first frame
  bool cloaked = false;              // the parent is cloaked
  bool hiddenFrame = false;          // a frame for the hidden parent is queued
  platform::Color bg;
  HBRUSH bgBrush = nullptr;  // an opaque background's brush
  dropTarget* drops = nullptr;         // registered for the child's drops
  oleDragSource* dragging = nullptr;   // the drop source of a drag of this surface in progress
  // Tests: stands for the hosted web views that take drops at a point of
  // the surface (DIP); empty: the surface's own web views answer.
  std::function<std::optional<dropPage>(double x, double y)> dropPageAt;

  // ---- hosted web views (webview_embedded.cpp)
  std::unique_ptr<webLayer> layer;                 // made by the first NewWebView
  std::vector<platform::WebViewPlacement> placed;  // the last placements, in the order given
  std::vector<window*> stacked;                    // hosted web views in z-order, bottom first
  window* webHover = nullptr;                      // the web view under the pointer
  window* captured = nullptr;                      // the one the mouse went to while input.webCapture
  window* webCapture() const { return input.webCapture ? captured : nullptr; }
  // The hosted web view under a point (DIP of the client area), or none.
  window* webViewAt(double x, double y);
  // A mouse message for a hosted web view; false leaves it to the content.
  bool forwardMouse(UINT msg, WPARAM wParam, LPARAM lParam);
  void mouseLeft();
  // WM_SETCURSOR over a hosted web view: true when its cursor was set.
  bool webCursor();
  // Places every hosted web view again and commits.
  void replaceWebViews();
  std::unique_ptr<uiaTree> access;  // UI Automation's elements, made on its first request (uia_tree.h)

  void fit();
  void cloak();
  void uncloak();
  void reveal();
  void drawHidden();
  void fillUncovered();
  void fillUnder();
  // The presentation messages of the child; handled false leaves the
  // message to DefWindowProcW.
  LRESULT message(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  // Hands an event to the window's handler; its answer.
  bool send(const platform::SurfaceEvent& event);
  // A screen point in device-independent units of the surface.
  std::pair<double, double> screenDIP(POINTL point) const;

  // ---- platform::Surface
  void CancelDataDrag() override;
  platform::SurfaceNative Native() override;
  base::Result<std::shared_ptr<platform::WebView>> NewWebView(
      std::shared_ptr<platform::WindowOptions> options,
      std::shared_ptr<platform::WindowHandler> handler) override;
  void PlaceWebViews(const std::vector<platform::WebViewPlacement>& placements) override;
  void PresentPixels(const platform::Bytes& data, std::int64_t stride, std::int64_t width,
                     std::int64_t height) override;
  double RefreshRate() override;
  void RequestFrame() override;
  void SetCursor(platform::Cursor c) override;
  void SetDropFormats(const std::vector<transfer::Format>& formats) override;
  void SetTextInput(const platform::TextInputState& state) override;
  platform::SurfaceSize Size() override;
  void StartDataDrag(const platform::DragRequest& request) override;
  void UpdateAccessibility(std::shared_ptr<platform::AccessTree> tree) override;

  // ---- platform::SurfaceExtras
  void AwaitRefresh() override;
  void FirstFrame() override;
  void FrameNow() override;
  void FramesAtOnce() override;
  bool Occluded() override;
  void SetBackground(const platform::Color& color) override;
  bool ShowsMaterial() override;
  // Puts the snap overlay of a hidden title bar's caption over the
  // maximize button the content draws (DIP of the client area).
  void SetMaximizeButton(double x, double y, double width, double height) override;

 private:
  // The cursor is on the snap overlay of the window's caption.
  bool overSnapOverlay() const;
  bool composed() const;  // frames go through the compositor
  void presentComposed(const std::uint8_t* data, std::int64_t stride, std::int32_t width,
                       std::int32_t height);
  void presentGDI(const std::uint8_t* data, std::int64_t stride, std::int32_t width, std::int32_t height);
  void redrawNow();
};

// Registers the child's class once per process.
bool registerSurfaceClass();
// The surface of a new surface window: its child made, in the backend's
// table, the parent cloaked; null when the child cannot be made.
std::unique_ptr<surface> newSurface(window& w);
// A message of a child in the backend's `surfaces` table.
LRESULT surfaceMessage(surface& s, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace zemi::windows
