#pragma once
// What a program asks of a new window (WindowOptions) and of its page
// (PageOptions), and the helpers that turn the colour options into the
// light/dark pairs a window keeps. The translation into the platform's
// window options is platformOptions of Window (window.h), which corrects
// every out-of-range value instead of failing.
//
// The records are plain values; any thread may build them.

#include "base/result.h"
#include "zemi/color.h"
#include "zemi/internal/platform/interfaces.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zemi {

class Content;
class Session;
class Window;

// A compiled set of content rules; only the content-rules hook reads it.
struct ContentRules {
  std::string id;
  std::shared_ptr<platform::ContentRules> list;
  std::string ID() const { return id; }
};

struct PageOptions {
  std::string PreloadScript;  // runs at document start
  bool PreloadAllFrames = false;
  // Origins ("scheme://host[:port]") whose pages may call bound methods;
  // "*" trusts every page.
  std::vector<std::string> TrustedOrigins;
  int64_t DevTools = 0;  // 0 default (on outside production), 1 on, other values off
  double ZoomFactor = 0;  // 0 (or any value not above 0) means 1
  std::string UserAgent;
  bool SafariTabFocus = false;  // Tab skips links
  bool PictureInPicture = false, SwipeNavigation = false, PinchZoom = false;
  std::string UserAgentSuffix;
  std::vector<zemi::ContentRules> ContentRules;
  zemi::Session* Session = nullptr;  // none: the default session
  bool Untrusted = false;  // the page may never call bound methods
  int64_t BackgroundThrottling = 0;  // 1 turns throttling off
  int64_t Autoplay = 0;  // 1 allows media to play without a gesture
  std::string SessionState;  // a page session blob to restore
};

struct WindowOptions {
  std::string Title;  // empty: the application's name
  std::string URL;    // loaded after creation
  int64_t Width = 0, Height = 0;  // 0: 800 × 600
  bool UseContentSize = false;
  int64_t X = 0, Y = 0;  // both 0: centred
  int64_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  bool FitContent = false;
  bool Hidden = false;
  bool Frameless = false;
  // "hidden" and "hiddenInset" mean the page draws the title bar.
  std::string TitleBarStyle;
  std::optional<platform::Point> TrafficLightPosition;
  int64_t TitleBarHeight = 0;
  bool HideWindowButtons = false;
  bool DisableResize = false, DisableMove = false, DisableMinimize = false, DisableMaximize = false,
       DisableClose = false, DisableFullScreen = false, DisableShadow = false;
  bool AlwaysOnTop = false, FullScreen = false, Maximized = false, SkipTaskbar = false,
       AutoHideMenuBar = false, Transparent = false;
  std::string BackgroundColor;  // a colour or light-dark(LIGHT, DARK); empty: none
  std::string Vibrancy;
  std::string VibrancyTint;  // as BackgroundColor
  int64_t CornerRadius = 0;
  double Opacity = 0;  // not in (0, 1]: 1
  std::shared_ptr<zemi::Window> Parent;
  bool Modal = false;
  bool Panel = false;
  PageOptions Page;
  std::string StateKey;  // empty: the window's state is not kept
  // Native content shown instead of a web page (content.h); URL and the
  // page's session are then not used.
  std::shared_ptr<zemi::Content> Content;
};

// A colour option as a light/dark pair: none for empty text, else the
// colour parser's pair or its error ("zemi: invalid color %q"). Any thread.
base::Result<std::optional<Background>> backgroundOption(const std::string& text);

// The colour of a pair for the current theme: the dark one when the two
// differ and the system is dark. UI thread.
platform::Color themeColorOf(const Background& pair);

// Where a child window of w × h opens over a flyout with `bounds`: centred
// on it, then moved into the work area of the displays. UI thread.
platform::Point overFlyout(const platform::Rect& bounds, int64_t w, int64_t h);

// Re-applies every window's background and vibrancy tint whose light and
// dark colours differ; the system theme changed. UI thread.
void updateBackgrounds();

}  // namespace zemi
