/*
 * Turns the program's window and page options into the values the backend takes.
 * Window::platformOptions copies them across, fills in defaults, corrects numbers that are out of
 * range and finally lets a panel override what was asked. Colours are kept as a light and dark
 * pair and resolved to one when needed, so updateBackgrounds can have the windows choose again by
 * the current theme.
 */
#include "zemi/options.h"

#include "zemi/app.h"
#include "zemi/process.h"
#include "zemi/schemes.h"
#include "zemi/trust.h"
#include "zemi/webview.h"
#include "zemi/window.h"
#include "zemi/window_bridge.h"

#include <algorithm>
#include <cmath>

namespace zemi {

// Empty text succeeds with no value, meaning no colour was asked for; text that parseBackground
// rejects gives its error.
base::Result<std::optional<Background>> backgroundOption(const std::string& text) {
  if (text.empty()) return std::optional<Background>();
  base::Result<Background> pair = parseBackground(text);
  if (!pair.ok()) return pair.error();
  return std::optional<Background>(*pair);
}

platform::Color themeColorOf(const Background& pair) {
  // The theme is looked up just when the two colours differ.
  if (pair.Light != pair.Dark && backend().Theme()->IsDark()) return pair.Dark;
  return pair.Light;
}

// Centres a w by h box over `bounds`, then shifts it into the work area. With an area from 0 to
// 1000, bounds at X 900 of width 200 and w 400, cx is 800 and the limit 600, so X is 600. The max
// comes last, so a box larger than the area keeps its left and top edges inside.
platform::Point overFlyout(const platform::Rect& bounds, int64_t w, int64_t h) {
  const platform::Rect area = platform::WorkAreaFor(bounds, backend().Screen()->Displays());
  const int64_t cx = bounds.X + (bounds.Width - w) / 2;
  const int64_t cy = bounds.Y + (bounds.Height - h) / 2;
  if (area.Width < 1 || area.Height < 1) return {cx, cy};
  return {std::max(area.X, std::min(cx, area.X + area.Width - w)),
          std::max(area.Y, std::min(cy, area.Y + area.Height - h))};
}

void updateBackgrounds() {
  for (const std::shared_ptr<Window>& w : pageWindows()) w->reapplyBackgrounds();
}

namespace {

bool differs(const std::optional<Background>& pair) { return pair && pair->Light != pair->Dark; }

// A factor the page can use: not a number, 0 and below give 1.
double positiveOr1(double v) { return std::isnan(v) || v <= 0 ? 1 : v; }

bool devToolsFrom(int64_t option) {
  // 0 leaves the choice to isProduction; of the other values 1 turns the tools on and the rest
  // turn them off.
  if (option == 0) return !isProduction();
  return option == 1;
}

std::string trimSpace(const std::string& s) {
  const char* space = " \t\r\n\v\f";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

void Window::reapplyBackgrounds() {
  if (!native_) return;
  // A pair with equal halves looks the same in either theme and is not sent again. A true result
  // also means the pair is set, which the dereference relies on.
  if (differs(background_)) native_->SetBackgroundColor(*backgroundColor());
  if (differs(vibrancyTint_)) native_->SetVibrancyTint(vibrancyTintColor());
}

std::optional<platform::Color> Window::backgroundColor() const {
  if (!background_) return std::nullopt;
  return themeColorOf(*background_);
}

std::optional<platform::Color> Window::vibrancyTintColor() const {
  if (!vibrancyTint_) return std::nullopt;
  return themeColorOf(*vibrancyTint_);
}

std::shared_ptr<platform::WindowOptions> Window::platformOptions(const WindowOptions& o) {
  auto out = std::make_shared<platform::WindowOptions>();
  platform::WindowOptions& c = *out;
  const PageOptions& page = o.Page;
  c.Title = o.Title;
  c.X = o.X;
  c.Y = o.Y;
  c.Width = o.Width == 0 ? 800 : o.Width;
  c.Height = o.Height == 0 ? 600 : o.Height;
  // A position of 0, 0 counts as none given.
  c.Center = o.X == 0 && o.Y == 0;
  c.UseContentSize = o.UseContentSize;
  c.MinSize = {o.MinWidth, o.MinHeight};
  c.MaxSize = {o.MaxWidth, o.MaxHeight};
  c.Resizable = !o.DisableResize;
  c.Movable = !o.DisableMove;
  c.Minimizable = !o.DisableMinimize;
  c.Maximizable = !o.DisableMaximize;
  c.Closable = !o.DisableClose;
  c.Focusable = true;
  c.Fullscreenable = !o.DisableFullScreen;
  c.AlwaysOnTop = o.AlwaysOnTop;
  c.FullScreen = o.FullScreen;
  c.Maximized = o.Maximized;
  c.SkipTaskbar = o.SkipTaskbar;
  c.AutoHideMenu = o.AutoHideMenuBar;
  c.HasShadow = !o.DisableShadow;
  c.Frameless = o.Frameless;
  c.Transparent = o.Transparent;
  c.TitleBarStyle = o.TitleBarStyle;
  c.TitleBarHeight = std::max<int64_t>(o.TitleBarHeight, 0);
  c.HideWindowButtons = o.HideWindowButtons;
  c.TrafficLightPosition = o.TrafficLightPosition;
  c.Vibrancy = o.Vibrancy;
  c.VibrancyTint = vibrancyTintColor();
  c.CornerRadius = std::max<int64_t>(o.CornerRadius, 0);
  c.Opacity = o.Opacity;
  // A parent that has no native window is left out.
  if (o.Parent && o.Parent->native_) c.Parent = o.Parent->native_;
  c.Modal = o.Modal;
  c.Panel = o.Panel;

  preload_ = page.PreloadScript;
  preloadAllFrames_ = page.PreloadAllFrames;
  userScripts_ = firstPageScripts(*this, o);
  c.UserScripts = userScripts_;
  c.Schemes = protocolModule().schemes();
  c.DevTools = devToolsFrom(page.DevTools);
  c.UserAgent = page.UserAgent;
  c.UserAgentSuffix = trimSpace(page.UserAgentSuffix);
  c.Zoom = page.ZoomFactor;
  c.TabFocusesLinks = !page.SafariTabFocus;
  c.NoBackgroundThrottling = page.BackgroundThrottling == 1;
  c.Autoplay = page.Autoplay == 1;
  c.PictureInPicture = page.PictureInPicture;
  c.SwipeNavigation = page.SwipeNavigation;
  c.PinchZoom = page.PinchZoom;
  c.ScrollToContainer = false;

  // Placed after the plain copies so that a panel's rules win over the options.
  if (o.Panel) {
    c.Minimizable = false;
    c.Maximizable = false;
    c.Fullscreenable = false;
    c.AlwaysOnTop = true;
    c.SkipTaskbar = true;
  }
  if (c.Title.empty()) c.Title = App().Name();
  // Not a number counts as out of range too.
  if (!(c.Opacity > 0 && c.Opacity <= 1)) c.Opacity = 1;
  c.Zoom = positiveOr1(c.Zoom);
  return out;
}

}  // namespace zemi
