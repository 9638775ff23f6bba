#pragma once
// The connection between a window that shows native content and that
// content. The window makes one when it attaches its content and hands it
// over; the content fills in the members it answers (Changed, Event, the
// notices, Capture, ToggleDevTools, Detach) and calls the window's members
// whenever it likes.
//
// Thread rule: UI thread only, except Invalidate, which any thread may call.
// Every reader (the theme, locale, region and font members) asks afresh on
// each call, so content never keeps a stale value.

#include "base/result.h"
#include "zemi/i18n/region.h"
#include "zemi/internal/platform/interfaces.h"
#include "zemi/internal/platform/records.h"
#include "zemi/internal/platform/surface.h"
#include "zemi/transfer/transfer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zemi::surface {

// A snapshot of the content: Width × Height premultiplied RGBA pixels,
// 4 bytes each, rows of Width × 4 bytes from the top.
struct Snapshot {
  std::int64_t Width = 0, Height = 0;
  platform::Bytes Pixels;
};

struct Conn {
  // ---- Set by the window ----
  std::shared_ptr<platform::Surface> Surface;
  // The framework window, only to be compared (a hosted web view knows its
  // host by it).
  const void* Window = nullptr;
  std::shared_ptr<platform::Clipboard> Clipboard;
  std::function<void()> StartDrag;              // moves the window with the pointer
  std::function<void()> TitleBarDoubleClicked;  // the system's action for it
  std::function<void()> Escape;                 // the window's escape step
  std::function<base::Status(const transfer::Data& data, std::shared_ptr<const void> local,
                             const transfer::DragOptions& options, double x, double y)>
      StartDataDrag;
  std::function<void()> CancelDataDrag;
  std::function<bool()> IsDark;
  std::function<platform::Preferences()> Preferences;
  std::function<std::string()> Locale;
  std::function<i18n::Region()> Region;
  std::function<bool()> RightToLeft;
  std::function<std::string()> UIFont;
  std::function<platform::FontRendering()> FontRendering;
  // The native title bar's geometry when the window hides its own; zero
  // otherwise.
  std::function<platform::TitleBar()> TitleBar;
  std::function<bool()> Active;
  // Opens the address with the system's handler on a background task; the
  // completion, when given, runs later on the UI thread with the outcome.
  std::function<void(const std::string& address, std::function<void(base::Status)> done)> OpenURL;
  bool DevTools = false;
  // Redraw soon; requests coalesce until the UI thread runs. Any thread.
  std::function<void()> Invalidate;
  // ---- Set by the content ----
  // Called instead of requesting a frame when the content must redraw.
  std::function<void()> Changed;
  // ---- Set by the window ----
  std::function<void(std::function<void()> step)> Post;  // later, on the UI thread
  // The first frame is ready: the window's ready-to-show listeners fire,
  // once.
  std::function<void()> Ready;
  // Shows a menu the content built at (x, y); a click calls onSelect with
  // the clicked entry's ID.
  std::function<void(std::shared_ptr<platform::Menu> menu, double x, double y,
                     std::function<void(std::int64_t id)> onSelect)>
      PopupMenu;
  // Where the hosted web views are, the last on top.
  std::function<void(const std::vector<platform::WebViewPlacement>& placements)> PlaceWebViews;
  // ---- For fitting the window to its content; the framework neither
  //      fills nor reads them ----
  std::function<void(double width, double height)> ContentSize;
  std::function<std::pair<double, double>()> FitWidth;
  std::function<bool()> Fit;
  // ---- Set by the content ----
  std::function<bool(const platform::SurfaceEvent& event)> Event;  // true: handled
  std::function<void()> ThemeChanged, TitleBarChanged, ActiveChanged, LocaleChanged;
  std::function<Snapshot()> Capture;
  std::function<void()> ToggleDevTools;
  std::function<void()> Detach;  // the window closed
};

}  // namespace zemi::surface
