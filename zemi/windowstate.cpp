#include "zemi/windowstate.h"

#include "zemi/app.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <algorithm>
#include <limits>

namespace zemi {

std::shared_ptr<windowStateMemory> newWindowStates() { return std::make_shared<windowStateMemory>(); }

namespace {

windowStateMemory& states() { return *proc().windowStates; }

// The display the framework centres on: the one marked primary, else the
// first; none without displays.
std::optional<platform::Display> primaryDisplay(const std::vector<platform::Display>& displays) {
  for (const platform::Display& d : displays) {
    if (d.Primary) return d;
  }
  if (displays.empty()) return std::nullopt;
  return displays.front();
}

bool sameScaleEverywhere(const std::vector<platform::Display>& displays) {
  return std::all_of(displays.begin(), displays.end(), [&](const platform::Display& d) {
    return d.ScaleFactor == displays.front().ScaleFactor;
  });
}

// Whether enough of the saved rectangle lies in the work area to be
// grabbed there: 100 units across (or the whole width) and 50 down.
bool holds(const platform::Rect& area, const WindowState& s) {
  return spanOverlap(s.X, s.Width, area.X, area.Width) >= std::min<int64_t>(s.Width, 100) &&
         spanOverlap(s.Y, s.Height, area.Y, area.Height) >= std::min<int64_t>(s.Height, 50);
}

}  // namespace

// ---- Arithmetic -------------------------------------------------------------------------

int64_t spanOverlap(int64_t start, int64_t length, int64_t areaStart, int64_t areaLength) {
  int64_t end = 0, areaEnd = 0;
  if (__builtin_add_overflow(start, length, &end) ||
      __builtin_add_overflow(areaStart, areaLength, &areaEnd)) {
    return std::numeric_limits<int64_t>::min();
  }
  int64_t overlap = 0;
  if (__builtin_sub_overflow(std::min(end, areaEnd), std::max(start, areaStart), &overlap)) {
    return std::numeric_limits<int64_t>::min();  // only far apart spans get here
  }
  return overlap;
}

int64_t centredStart(int64_t areaStart, int64_t areaLength, int64_t length) {
  __extension__ using wide = __int128;
  const wide start = (wide(areaLength) - wide(length)) / 2 + wide(areaStart);
  return int64_t(
      std::clamp<wide>(start, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

// ---- Loading and writing ------------------------------------------------------------------

void loadWindowStates() {
  windowStateMemory& s = states();
  if (s.loaded) return;
  s.loaded = true;
  base::Result<std::optional<windowStateMap>> loaded = App().windowStateStore()->LoadWindowStates();
  // A file that cannot be read or understood starts an empty map: the
  // windows open with their own options.
  if (loaded.ok() && *loaded) s.map = std::move(**loaded);
}

void saveWindowStates() {
  windowStateMemory& s = states();
  if (!s.changed) return;
  const windowStateMap copy = s.map;
  s.changed = !App().windowStateStore()->SaveWindowStates(copy).ok();
}

// ---- Restoring at creation --------------------------------------------------------------

void restoreWindowState(const std::string& key, const std::shared_ptr<platform::WindowOptions>& options) {
  loadWindowStates();
  const windowStateMap& map = states().map;
  const auto it = map.find(key);
  if (it == map.end() || it->second.Width <= 0 || it->second.Height <= 0) return;
  restoreWindowStateFrom(it->second, options);
}

void restoreWindowStateFrom(const WindowState& state,
                            const std::shared_ptr<platform::WindowOptions>& options) {
  platform::WindowOptions& o = *options;
  o.UseContentSize = false;
  o.Maximized = state.Maximized;
  o.FullScreen = state.FullScreen;
  o.Width = state.Width;
  o.Height = state.Height;

  platform::Backend& b = backend();
  auto* extension = dynamic_cast<platform::WindowStateBackend*>(&b);
  if (extension && extension->RestoreWindowState(
                       options, {state.PixelX, state.PixelY, state.PixelWidth, state.PixelHeight})) {
    return;  // the backend placed it by its pixels
  }

  const std::shared_ptr<platform::Screen> screen = b.Screen();
  const std::vector<platform::Display> displays =
      screen ? screen->Displays() : std::vector<platform::Display>{};
  const bool onADisplay = std::any_of(displays.begin(), displays.end(),
                                      [&](const platform::Display& d) { return holds(d.WorkArea, state); });
  // With pixels the backend refused, or displays of mixed scale, the units
  // no longer say where the window was: centre it instead.
  if (onADisplay && (!extension || (state.PixelWidth <= 0 && sameScaleEverywhere(displays)))) {
    o.X = state.X;
    o.Y = state.Y;
    o.Center = false;
    return;
  }
  if (const std::optional<platform::Display> primary = primaryDisplay(displays)) {
    o.Width = std::min(state.Width, primary->WorkArea.Width);
    o.Height = std::min(state.Height, primary->WorkArea.Height);
  }
  o.Center = true;
}

// ---- Capturing ----------------------------------------------------------------------------

WindowState captureWindowState(platform::Window& native, const WindowState& previous) {
  WindowState next = previous;
  next.Maximized = native.IsMaximized();
  next.FullScreen = native.IsFullScreen();
  if (next.Maximized || next.FullScreen || native.IsMinimized()) return next;

  const platform::Rect bounds = native.Bounds();
  platform::Rect pixels;
  if (auto* extension = dynamic_cast<platform::WindowStateWindow*>(&native)) {
    pixels = extension->WindowStateBounds();
    if (pixels.Width < 1 || pixels.Height < 1) return next;
  }
  if (bounds.Width <= 0 || bounds.Height <= 0) return next;  // never over a good state
  next.X = bounds.X;
  next.Y = bounds.Y;
  next.Width = bounds.Width;
  next.Height = bounds.Height;
  next.PixelX = pixels.X;
  next.PixelY = pixels.Y;
  next.PixelWidth = pixels.Width;
  next.PixelHeight = pixels.Height;
  return next;
}

// ---- The window's side --------------------------------------------------------------------

void Window::initState(const platform::WindowOptions& options) {
  loadWindowStates();
  windowStateMemory& s = states();
  if (s.map.contains(stateKey_) || (!options.Maximized && !options.FullScreen)) {
    captureState();
    return;
  }
  // Opening maximized or full screen, the native window cannot tell its
  // normal bounds: the options are what a restore goes back to.
  WindowState state;
  state.X = options.X;
  state.Y = options.Y;
  state.Width = options.Width;
  state.Height = options.Height;
  state.Maximized = options.Maximized;
  state.FullScreen = options.FullScreen;
  if (options.Center) {
    const std::shared_ptr<platform::Screen> screen = backend().Screen();
    if (const auto primary = primaryDisplay(screen ? screen->Displays() : std::vector<platform::Display>{})) {
      const platform::Rect& area = primary->WorkArea;
      state.X = centredStart(area.X, area.Width, state.Width);
      state.Y = centredStart(area.Y, area.Height, state.Height);
    }
  }
  s.map[stateKey_] = state;
  s.changed = true;
}

void Window::stateChanged() {
  if (stateKey_.empty()) return;
  windowStateMemory& s = states();
  if (!stateTimer_) {
    // The timer's thread only posts: the capture itself runs on the UI
    // thread, and only while this is still the window's timer.
    auto timer = std::make_shared<std::weak_ptr<oneShotTimer>>();
    std::weak_ptr<process> holder = procShared();
    stateTimer_ = s.newTimer([holder, timer, weak = weak_from_this()] {
      const std::shared_ptr<process> p = holder.lock();
      if (!p) return;
      p->loop.post([timer, weak] {
        const std::shared_ptr<Window> w = weak.lock();
        if (w && w->stateTimer_ && w->stateTimer_ == timer->lock()) w->captureState();
      });
    });
    *timer = stateTimer_;
  }
  stateTimer_->arm(s.quiet);
}

void Window::captureState() {
  if (stateKey_.empty() || !native_) return;
  loadWindowStates();
  windowStateMemory& s = states();
  const auto it = s.map.find(stateKey_);
  const WindowState previous = it == s.map.end() ? WindowState{} : it->second;
  const WindowState next = captureWindowState(*native_, previous);
  if (next.Width <= 0 || next.Height <= 0) return;
  if (it != s.map.end() && it->second == next) return;
  s.map[stateKey_] = next;
  s.changed = true;
}

void Window::closeState() {
  if (const std::shared_ptr<oneShotTimer> timer = std::exchange(stateTimer_, nullptr)) timer->stop();
  captureState();
  saveWindowStates();
}

}  // namespace zemi
