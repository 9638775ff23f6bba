/*
 * Connects a window to content that draws itself. attachContent builds a connection whose closures
 * lead back to the window, then hands it to the content; from there requests come in through those
 * closures and surface events go out through Event. Redraws, menus and callbacks pass through the
 * main loop's queue, so they run later and first check that the window still exists. Events the
 * content declines fall back to file drops on the window. Snapshots are read on the main thread
 * and then encoded as PNG.
 */
#include "zemi/content.h"

#include "zemi/datadrag.h"
#include "zemi/flyout.h"

#include "base/png/png.h"
#include "base/task/task.h"
#include "zemi/app.h"
#include "zemi/locale.h"
#include "zemi/mainloop.h"
#include "zemi/menu.h"
#include "zemi/process.h"
#include "zemi/services.h"
#include "zemi/window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace zemi {
namespace {

using platform::SurfaceEventKind;

// Runs `step` with the window while its native window is still there.
template <typename F>
void whileOpen(const std::weak_ptr<Window>& weak, F&& step) {
  // The locked pointer keeps the window alive until `step` returns, even if the step closes it.
  const std::shared_ptr<Window> w = weak.lock();
  if (w && w->native()) step(*w);
}

// Toward zero; what is not a number is 0.
int64_t truncatedCoordinate(double v) {
  if (!std::isfinite(v)) return 0;
  // The clamp stays below the int64_t limit of about 9.22e18, since converting a larger double is
  // undefined. Infinities have already become 0.
  return static_cast<int64_t>(std::trunc(std::clamp(v, -9.0e18, 9.0e18)));
}

// The nearest integer, halves away from zero; what is not a number is 0.
int64_t roundedCoordinate(double v) {
  if (!std::isfinite(v)) return 0;
  constexpr double limit = 9.0e18;
  return std::llround(std::clamp(v, -limit, limit));
}

// Can be null, so callers test it and fall back to default values.
std::shared_ptr<platform::Theme> theme() { return backend().Theme(); }

// A premultiplied channel back to its straight value.
unsigned char unpremultiplied(unsigned char channel, unsigned char alpha) {
  if (alpha == 0) return 0;
  // Adding half of alpha rounds to the nearest value. Channel 128 at alpha 128 gives (32640 + 64)
  // / 128 = 255. A channel above its alpha would pass 255, hence the cap below.
  const unsigned value = (unsigned{channel} * 255u + alpha / 2u) / alpha;
  return static_cast<unsigned char>(std::min(value, 255u));
}

base::Result<platform::Bytes> encodeSnapshot(const surface::Snapshot& snap) {
  if (snap.Width == 0 || snap.Height == 0) return base::Error("zemi: the window's content has no size");
  constexpr int64_t maxSide = std::numeric_limits<uint32_t>::max();
  // The order matters: zero was refused above and negatives are refused first, so the division by
  // Height is valid. Dividing instead of multiplying finds an overflow without causing one.
  if (snap.Width < 0 || snap.Height < 0 || snap.Width > maxSide || snap.Height > maxSide ||
      snap.Width > std::numeric_limits<int64_t>::max() / 4 / snap.Height) {
    return base::Error(fmt::format("zemi: the window's content has an invalid size {} x {}", snap.Width,
                                   snap.Height));
  }
  const uint64_t needed = static_cast<uint64_t>(snap.Width) * static_cast<uint64_t>(snap.Height) * 4u;
  // A longer buffer is accepted; just the first `needed` bytes are copied.
  if (snap.Pixels.size() < needed) {
    return base::Error(fmt::format("zemi: the window's content gave {} bytes of pixels for {} x {}",
                                   snap.Pixels.size(), snap.Width, snap.Height));
  }
  base::png::Image image;
  image.Width = static_cast<uint32_t>(snap.Width);
  image.Height = static_cast<uint32_t>(snap.Height);
  image.Pixels.assign(snap.Pixels.data(), needed);
  for (size_t i = 0; i < image.Pixels.size(); i += 4) {
    const auto alpha = static_cast<unsigned char>(image.Pixels[i + 3]);
    // Opaque pixels are the same in both forms. Otherwise the three colour channels change and
    // alpha stays.
    if (alpha == 255) continue;
    for (size_t c = 0; c < 3; ++c) {
      image.Pixels[i + c] = static_cast<char>(unpremultiplied(static_cast<unsigned char>(image.Pixels[i + c]), alpha));
    }
  }
  base::Result<std::string> png = base::png::Encode(image);
  if (!png.ok()) return png.error();
  return platform::Bytes(png->begin(), png->end());
}

MenuItemType itemType(platform::MenuItemType type) {
  switch (type) {
    case platform::MenuItemType::Separator: return "separator";
    case platform::MenuItemType::Submenu: return "submenu";
    case platform::MenuItemType::Checkbox: return "checkbox";
    case platform::MenuItemType::Radio: return "radio";
    default: return "normal";
  }
}

bool offersFiles(const platform::DataDragEvent& drag) {
  const std::vector<transfer::Format>& formats = drag.Offer.Formats;
  return drag.HasFiles || std::find(formats.begin(), formats.end(), transfer::kFileList) != formats.end();
}

// Every open window's connection that has the notice.
void notifyContent(std::function<void()> surface::Conn::*notice) {
  for (const std::shared_ptr<Window>& w : Windows()) {
    // A separate reference keeps the connection alive while its notice runs, even if the notice
    // closes the window.
    const std::shared_ptr<surface::Conn> c = w->conn();
    if (c && (*c).*notice) ((*c).*notice)();
  }
}

}  // namespace

// ---- The connection ----------------------------------------------------------------------

std::shared_ptr<surface::Conn> Window::makeConn() {
  auto c = std::make_shared<surface::Conn>();
  // The content may keep the connection after the window is gone, and the window holds the
  // connection. A strong pointer in these closures would therefore form a cycle and keep both
  // alive.
  const std::weak_ptr<Window> weak = weak_from_this();
  c->Window = this;
  c->Clipboard = backend().Clipboard();
  c->StartDrag = [weak] { whileOpen(weak, [](Window& w) { w.native()->StartDrag(); }); };
  c->TitleBarDoubleClicked = [weak] { whileOpen(weak, [](Window& w) { w.native()->TitleBarDoubleClicked(); }); };
  c->Escape = [weak] { whileOpen(weak, [](Window& w) { escape(w); }); };
  c->StartDataDrag = [weak](const transfer::Data& data, std::shared_ptr<const void> local,
                            const transfer::DragOptions& options, double x, double y) -> base::Status {
    // Needs the window object but does not check for a native window here; a window that is gone
    // is reported as an error rather than ignored.
    const std::shared_ptr<Window> w = weak.lock();
    if (!w) return base::Error(kWindowDestroyed);
    return startDataDrag(*w, data, std::move(local), options, x, y);
  };
  c->CancelDataDrag = [weak] {
    if (const std::shared_ptr<Window> w = weak.lock()) cancelDataDrag(*w);
  };
  // These getters ask again on each call, so after a theme or locale change the content reads
  // current values without a new connection.
  c->IsDark = [] { return theme() && theme()->IsDark(); };
  c->Preferences = [] { return theme() ? theme()->Preferences() : platform::Preferences{}; };
  c->Locale = [] { return App().Locale(); };
  c->Region = [] { return App().Region(); };
  c->RightToLeft = [] { return appRightToLeft(); };
  c->UIFont = [] { return theme() ? theme()->UIFont() : std::string(); };
  c->FontRendering = [] { return theme() ? theme()->FontRendering() : platform::FontRendering{}; };
  c->TitleBar = [weak] {
    // Stays at its defaults when the window is gone or its title bar is not hidden.
    platform::TitleBar bar{};
    whileOpen(weak, [&](Window& w) {
      if (w.hiddenTitleBar()) bar = w.native()->TitleBar();
    });
    return bar;
  };
  c->Active = [weak] {
    const std::shared_ptr<Window> w = weak.lock();
    return w && w->active;
  };
  c->OpenURL = [weak](const std::string& address, std::function<void(base::Status)> done) {
    // The address is opened in a task, so the caller doesn't wait for it. The result returns
    // through the main loop, and `done` is dropped if the native window has gone by then.
    base::task::Go([weak, address, done = std::move(done)] {
      base::Status opened = Shell.OpenExternal(address);
      if (!done) return;
      proc().loop.post([weak, done, opened] { whileOpen(weak, [&](Window&) { done(opened); }); });
    });
  };
  c->DevTools = devTools_;
  c->Invalidate = [weak] {
    if (const std::shared_ptr<Window> w = weak.lock()) w->Invalidate();
  };
  c->Post = [weak](std::function<void()> step) {
    // The window is checked when the step's turn comes, not when it is posted, so steps still
    // queued at closing are dropped.
    proc().loop.post([weak, step = std::move(step)] { whileOpen(weak, [&](Window&) { step(); }); });
  };
  c->Ready = [weak] {
    const std::shared_ptr<Window> w = weak.lock();
    if (!w || w->readyShow_) return;
    // Set before the handlers run, so a handler that causes another Ready can't fire them twice.
    w->readyShow_ = true;
    fire(w->onReadyToShow);
  };
  c->PopupMenu = [weak](std::shared_ptr<platform::Menu> menu, double x, double y,
                        std::function<void(int64_t)> onSelect) {
    if (!menu) return;
    const platform::Point at{roundedCoordinate(x), roundedCoordinate(y)};
    // The entries are converted now, while the popup itself waits in the queue; entries the
    // content adds or relabels in between don't show.
    std::shared_ptr<Menu> built = NewMenu(contentMenu(menu, onSelect));
    const bool rightToLeft = menu->RightToLeft;
    proc().loop.post([weak, built, at, rightToLeft] {
      whileOpen(weak, [&](Window& w) {
        // The window takes a reference because the one held by this posted step goes away with the
        // step.
        w.shownContentMenu_ = built;
        std::shared_ptr<platform::Menu> shown = snapshot(built);
        // contentMenu converts the entries alone, so the menu's direction is carried over
        // separately.
        shown->RightToLeft = rightToLeft;
        backend().PopupMenu(shown, w.native(), at);
      });
    });
  };
  c->PlaceWebViews = [weak](const std::vector<platform::WebViewPlacement>& placements) {
    whileOpen(weak, [&](Window& w) { w.placeWebViews(placements); });
  };
  return c;
}

void Window::attachContent(const std::shared_ptr<zemi::Content>& content) {
  std::shared_ptr<platform::Surface> s = native_->Surface();
  if (!s) fatal(fmt::format("zemi: the backend {} created no surface for the window's Content", backend().Name()));
  std::shared_ptr<surface::Conn> c = makeConn();
  c->Surface = std::move(s);
  // The window stores the connection before the content sees it, so calls made from inside
  // AttachContent already find conn_ set. The fit hook also gets its turn first.
  conn_ = c;
  contentObject_ = content;
  if (fit && fit->native) fit->native(*this, c);
  content->AttachContent(std::move(c));
}

// Works through submenus by recursion, passing the same onSelect down, so an entry at any depth
// reports its own ID. A null menu gives an empty list and null entries are skipped.
std::vector<std::shared_ptr<MenuItem>> contentMenu(const std::shared_ptr<platform::Menu>& menu,
                                                   const std::function<void(int64_t)>& onSelect) {
  std::vector<std::shared_ptr<MenuItem>> out;
  if (!menu) return out;
  out.reserve(menu->Items.size());
  for (const std::shared_ptr<platform::MenuItem>& from : menu->Items) {
    if (!from) continue;
    auto item = std::make_shared<MenuItem>();
    item->Label = from->Label;
    item->Accelerator = from->Accelerator;
    // The two structures store opposite flags, so both are negated.
    item->Disabled = !from->Enabled;
    item->Hidden = !from->Visible;
    item->Checked = from->Checked;
    if (from->Icon) item->Icon = std::make_shared<MenuIcon>(from->Icon);
    item->Type = itemType(from->Type);
    if (from->Type == platform::MenuItemType::Submenu) item->Submenu = contentMenu(from->Submenu, onSelect);
    item->Click = [onSelect, id = from->ID](MenuItem&, const std::shared_ptr<Window>&) {
      if (onSelect) onSelect(id);
    };
    out.push_back(std::move(item));
  }
  return out;
}

// ---- Redrawing -------------------------------------------------------------------------------

void Window::Invalidate() {
  // Many calls from any number of threads collapse into one queued change: the first flips
  // invalidating_ from false to true and posts, the others see true and return.
  if (!content_) return;
  bool idle = false;
  if (!invalidating_.compare_exchange_strong(idle, true)) return;  // one is on its way
  proc().loop.post([weak = weak_from_this()] {
    const std::shared_ptr<Window> w = weak.lock();
    if (!w) return;
    // Cleared before the content is told, so an Invalidate made during the change queues another
    // one instead of being lost.
    w->invalidating_ = false;
    w->contentChanged();
  });
}

void Window::Update(std::function<void()> step) {
  proc().loop.post([weak = weak_from_this(), step = std::move(step)] {
    // The step runs even if the window has gone. It comes before contentChanged, so the content
    // redraws from the new state. Unlike Invalidate, calls are not merged.
    if (step) step();
    if (const std::shared_ptr<Window> w = weak.lock()) w->contentChanged();
  });
}

void Window::contentChanged() {
  if (!conn_ || !native_) return;
  // Content with a Changed callback decides for itself what to redraw; otherwise the surface is
  // asked for a frame.
  if (conn_->Changed) {
    conn_->Changed();
  } else if (conn_->Surface) {
    conn_->Surface->RequestFrame();
  }
}

// ---- Capture -----------------------------------------------------------------------------------

base::Result<platform::Bytes> captureContent(Window& window) {
  std::optional<surface::Snapshot> snap;
  // `snap` is filled by reference, so this relies on onMain returning after the step has run.
  // Encoding then happens on the calling thread.
  onMain([&] {
    const std::shared_ptr<surface::Conn> c = window.conn();
    if (c && c->Capture) snap = c->Capture();
  });
  // Also the answer for an open window whose content has no Capture.
  if (!snap) return base::Error(kWindowDestroyed);
  return encodeSnapshot(*snap);
}

// ---- Surface events ------------------------------------------------------------------------------

bool Window::surfaceEvent(const platform::SurfaceEvent& event) {
  if (event.Kind != SurfaceEventKind::Frame) return deliverSurfaceEvent(event);
  // No first showing happens in the middle of a frame.
  const bool wasFraming = std::exchange(framing_, true);
  const bool handled = deliverSurfaceEvent(event);
  // Puts back the earlier value rather than false, so a frame nested in another leaves the outer
  // one marked.
  framing_ = wasFraming;
  return handled;
}

transfer::Operation fileDropOperation(const transfer::Offer& offer) {
  // An offer of copy and move gives copy; an offer of move alone gives none, and the drop is
  // refused.
  if (!(offer.Operations & transfer::kOperationCopy)) return transfer::kOperationNone;
  return transfer::kOperationCopy;  // also when move is suggested: files are never moved
}

bool Window::deliverSurfaceEvent(const platform::SurfaceEvent& event) {
  // A local reference keeps the connection alive if the handler closes the window.
  const std::shared_ptr<surface::Conn> c = conn_;
  if (!c || !c->Event) return false;
  // A drag this process started carries its own data and local value.
  if (event.Drag) resolveDataDrag(*event.Drag);
  if (c->Event(event)) return true;

  if (const std::shared_ptr<platform::DataDragEvent>& drag = event.Drag) {
    const bool over = event.Kind == SurfaceEventKind::DataDragOver;
    if ((over || event.Kind == SurfaceEventKind::DataDrop) && offersFiles(*drag)) {
      // Set before the file event goes out, and taken back to none below if nobody accepts that
      // event.
      drag->Operation = fileDropOperation(drag->Offer);
      if (drag->Operation == transfer::kOperationNone) return false;
      platform::SurfaceEvent files;
      files.Kind = over ? SurfaceEventKind::FilesDragOver : SurfaceEventKind::FilesDrop;
      files.X = event.X;
      files.Y = event.Y;
      if (!over) {
        files.Files = event.Files;
        // Paths in the event win over those in the drag's data. A drop that yields no paths is
        // refused; a drag still hovering carries none and needs none.
        if (files.Files.empty()) {
          if (base::Result<std::vector<std::string>> paths = drag->Data.Files(); paths.ok()) files.Files = *paths;
        }
        if (files.Files.empty()) {
          drag->Operation = transfer::kOperationNone;
          return false;
        }
      }
      drag->Formats = {transfer::kFileList};
      // Goes through this method again, so the content can take the file event before the window's
      // listeners do. `files` has no Drag, so the recursion ends there.
      if (deliverSurfaceEvent(files)) return true;
      drag->Operation = transfer::kOperationNone;
    } else if (event.Kind == SurfaceEventKind::DataDragLeave) {
      platform::SurfaceEvent leave;
      leave.Kind = SurfaceEventKind::FilesDragLeave;
      // The answer is ignored: a leave has nothing to accept, and the switch below returns false
      // for it.
      c->Event(leave);
    } else {
      drag->Operation = transfer::kOperationNone;
    }
  }

  switch (event.Kind) {
    case SurfaceEventKind::FilesDragOver:
      // Hovering files are welcome only while somebody listens for the drop.
      return onFileDrop.len() > 0;
    case SurfaceEventKind::FilesDrop: {
      if (onFileDrop.len() == 0) return false;
      FileDropEvent drop;
      drop.Paths = event.Files;
      drop.X = truncatedCoordinate(event.X);
      drop.Y = truncatedCoordinate(event.Y);
      fire1(onFileDrop, drop);
      return true;
    }
    default:
      return false;
  }
}

// ---- Notices -------------------------------------------------------------------------------------

void contentLocaleChanged() { notifyContent(&surface::Conn::LocaleChanged); }
void contentThemeChanged() { notifyContent(&surface::Conn::ThemeChanged); }

}  // namespace zemi
