// The property operations of Window: each carries its step to the UI
// thread and hands it to the native window; argument checks and
// corrections run first, on the calling thread, so their errors come back
// without a trip to the UI thread.

#include "base/filepath/filepath.h"
#include "base/osinfo/osinfo.h"
#include "zemi/flyout.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <algorithm>
#include <cmath>

namespace zemi {
namespace {

platform::Rect toRect(const Rectangle& r) { return {r.X, r.Y, r.Width, r.Height}; }
Rectangle fromRect(const platform::Rect& r) { return {r.X, r.Y, r.Width, r.Height}; }

// std::clamp gives no dependable answer for a NaN, so callers deal with one first: SetOpacity
// returns early and SetProgressBar puts 0 in its place.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// The setters pass lambdas that capture their arguments and locals by reference. That works
// because onMain comes back only after the step has run. Without a native window the step is
// skipped silently, so a setter that stores its value inside the step leaves the stored field as
// it was.
void Window::run(const std::function<void(platform::Window&)>& step) {
  // Holds the window for the length of the step. shared_from_this throws unless a shared_ptr
  // already owns the window, so no operation may be called from the constructor.
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] {
    self->settleShow();
    // The local copy keeps the native window alive until step returns, even if the step leads to
    // native_ being reset.
    if (const std::shared_ptr<platform::Window> n = self->native_) step(*n);
  });
}

// The getters built on get answer a zero value once the native window is gone: false here, an
// empty Rectangle from Bounds, 0 from Opacity.
bool Window::IsVisible() {
  return get<bool>([](platform::Window& n) { return n.IsVisible(); });
}
void Window::Focus() {
  run([](platform::Window& n) { n.Focus(); });
}
void Window::Blur() {
  run([](platform::Window& n) { n.Blur(); });
}
bool Window::IsFocused() {
  return get<bool>([](platform::Window& n) { return n.IsFocused(); });
}
void Window::Minimize() {
  run([](platform::Window& n) { n.Minimize(); });
}
bool Window::IsMinimized() {
  return get<bool>([](platform::Window& n) { return n.IsMinimized(); });
}
void Window::Maximize() {
  run([](platform::Window& n) { n.Maximize(); });
}
void Window::Unmaximize() {
  run([](platform::Window& n) { n.Unmaximize(); });
}
void Window::ToggleMaximize() {
  // The state is read and changed within one step, so no other UI-thread work can come between.
  // Calling IsMaximized and then Maximize from another thread would take two trips and leave a
  // gap.
  run([](platform::Window& n) {
    if (n.IsMaximized()) {
      n.Unmaximize();
    } else {
      n.Maximize();
    }
  });
}
bool Window::IsMaximized() {
  return get<bool>([](platform::Window& n) { return n.IsMaximized(); });
}
void Window::Restore() {
  run([](platform::Window& n) { n.Restore(); });
}
void Window::SetFullScreen(bool on) {
  run([on](platform::Window& n) { n.SetFullScreen(on); });
}
void Window::ToggleFullScreen() {
  run([](platform::Window& n) { n.SetFullScreen(!n.IsFullScreen()); });
}
bool Window::IsFullScreen() {
  return get<bool>([](platform::Window& n) { return n.IsFullScreen(); });
}
void Window::Center() {
  run([](platform::Window& n) { n.Center(); });
}

void Window::SetTitle(const std::string& title) {
  run([&](platform::Window& n) {
    // Stored without the edited mark and before showTitle, which builds the native title from this
    // field.
    title_ = title;
    showTitle(n);
  });
}
std::string Window::Title() {
  // Going through get makes a destroyed window answer an empty title although title_ still holds
  // text. RepresentedFile and IsDocumentEdited read their fields without asking for a native
  // window, so they keep answering.
  return get<std::string>([this](platform::Window&) { return title_; });
}

void Window::SetRepresentedFile(const std::string& path) {
  // A relative path is joined to the working folder as it is at the time of the call: "notes.txt"
  // called from /music becomes /music/notes.txt. An empty path skips this and reaches the native
  // window empty.
  std::string resolved = path;
  if (!path.empty() && !base::filepath::IsAbs(path)) {
    // Unchanged when the working folder cannot be read.
    if (base::Result<std::string> wd = base::osinfo::WorkingDir(); wd.ok()) {
      resolved = base::filepath::Join({*wd, path});
    }
  }
  run([&](platform::Window& n) {
    representedFile_ = resolved;
    n.SetRepresentedFile(resolved);
  });
}
std::string Window::RepresentedFile() {
  const std::shared_ptr<Window> self = shared_from_this();
  return onMainValue<std::string>([&] { return self->representedFile_; });
}

void Window::SetDocumentEdited(bool edited) {
  run([&](platform::Window& n) {
    // Setting the same mark again ends here, before either native call. The comparison runs on the
    // UI thread, where the field is also written, so it needs no lock.
    if (edited == documentEdited_) return;
    documentEdited_ = edited;
    n.SetDocumentEdited(edited);
    showTitle(n);
  });
}
// The asterisk goes only into the text handed over, never into title_, so repeated calls cannot
// pile up marks and clearing the mark brings back the plain title.
void Window::showTitle(platform::Window& n) const { n.SetTitle(documentEdited_ ? "*" + title_ : title_); }

bool Window::IsDocumentEdited() {
  const std::shared_ptr<Window> self = shared_from_this();
  return onMainValue<bool>([&] { return self->documentEdited_; });
}

void Window::SetBounds(const Rectangle& bounds) {
  run([&](platform::Window& n) { n.SetBounds(toRect(bounds)); });
}
Rectangle Window::Bounds() {
  return get<Rectangle>([](platform::Window& n) { return fromRect(n.Bounds()); });
}
void Window::SetContentBounds(const Rectangle& bounds) {
  run([&](platform::Window& n) { n.SetContentBounds(toRect(bounds)); });
}
Rectangle Window::ContentBounds() {
  return get<Rectangle>([](platform::Window& n) { return fromRect(n.ContentBounds()); });
}
// A flyout takes the size through its placement.
void Window::SetSize(int64_t width, int64_t height) {
  run([&](platform::Window& n) {
    // When setFlyoutSize answers true it has dealt with the size, and the native bounds must not
    // be set as well.
    if (setFlyoutSize(*this, width, height)) return;
    // The origin is read in the same step that writes it back, so a move cannot slip in between. A
    // window at 50,60 sized 300 by 200 given SetSize(640, 480) ends up as {50, 60, 640, 480}.
    const platform::Rect b = n.Bounds();
    n.SetBounds({b.X, b.Y, width, height});
  });
}
std::pair<int64_t, int64_t> Window::Size() {
  // One read of the bounds supplies both numbers, so they belong to the same moment.
  const Rectangle b = Bounds();
  return {b.Width, b.Height};
}
void Window::SetContentSize(int64_t width, int64_t height) {
  run([&](platform::Window& n) {
    if (setFlyoutSize(*this, width, height)) return;
    // The content area has its own origin, which can differ from that of the frame, so Bounds
    // would not do here.
    const platform::Rect b = n.ContentBounds();
    n.SetContentBounds({b.X, b.Y, width, height});
  });
}
std::pair<int64_t, int64_t> Window::ContentSize() {
  const Rectangle b = ContentBounds();
  return {b.Width, b.Height};
}
void Window::SetPosition(int64_t x, int64_t y) {
  run([&](platform::Window& n) {
    const platform::Rect b = n.Bounds();
    n.SetBounds({x, y, b.Width, b.Height});
  });
}
std::pair<int64_t, int64_t> Window::Position() {
  const Rectangle b = Bounds();
  return {b.X, b.Y};
}
void Window::SetMinimumSize(int64_t width, int64_t height) {
  run([&](platform::Window& n) { n.SetMinimumSize({width, height}); });
}
void Window::SetMaximumSize(int64_t width, int64_t height) {
  run([&](platform::Window& n) { n.SetMaximumSize({width, height}); });
}

void Window::SetResizable(bool on) {
  run([on](platform::Window& n) { n.SetResizable(on); });
}
bool Window::IsResizable() {
  return get<bool>([](platform::Window& n) { return n.IsResizable(); });
}
void Window::SetMovable(bool on) {
  run([on](platform::Window& n) { n.SetMovable(on); });
}
bool Window::IsMovable() {
  return get<bool>([](platform::Window& n) { return n.IsMovable(); });
}
void Window::SetMinimizable(bool on) {
  run([on](platform::Window& n) { n.SetMinimizable(on); });
}
bool Window::IsMinimizable() {
  return get<bool>([](platform::Window& n) { return n.IsMinimizable(); });
}
void Window::SetMaximizable(bool on) {
  run([on](platform::Window& n) { n.SetMaximizable(on); });
}
bool Window::IsMaximizable() {
  return get<bool>([](platform::Window& n) { return n.IsMaximizable(); });
}
void Window::SetClosable(bool on) {
  run([on](platform::Window& n) { n.SetClosable(on); });
}
bool Window::IsClosable() {
  return get<bool>([](platform::Window& n) { return n.IsClosable(); });
}
void Window::SetAlwaysOnTop(bool on) {
  run([on](platform::Window& n) { n.SetAlwaysOnTop(on); });
}
bool Window::IsAlwaysOnTop() {
  return get<bool>([](platform::Window& n) { return n.IsAlwaysOnTop(); });
}

base::Status Window::SetBackgroundColor(const std::string& color) {
  // Parsed before the trip, so a bad colour returns its error with background_ and the native
  // window untouched. A good colour returns Ok even when the native window is gone, though nothing
  // is stored then.
  base::Result<Background> pair = parseBackground(color);
  if (!pair.ok()) return pair.error();
  run([&](platform::Window& n) {
    // background_ must be assigned first, because backgroundColor() works out the one colour to
    // show from the stored value. With a dark system theme, "light-dark(#ffffff, #102030)" sends
    // #102030.
    background_ = *pair;
    n.SetBackgroundColor(*backgroundColor());
  });
  return base::Ok();
}

void Window::SetOpacity(double opacity) {
  // A NaN leaves the present opacity alone. Other values are pulled into range: -0.5 becomes 0 and
  // 2 becomes 1.
  if (std::isnan(opacity)) return;
  const double clamped = clamp01(opacity);
  run([clamped](platform::Window& n) { n.SetOpacity(clamped); });
}
double Window::Opacity() {
  return get<double>([](platform::Window& n) { return n.Opacity(); });
}
void Window::SetHasShadow(bool on) {
  run([on](platform::Window& n) { n.SetHasShadow(on); });
}
bool Window::HasShadow() {
  return get<bool>([](platform::Window& n) { return n.HasShadow(); });
}
void Window::SetIgnoreMouseEvents(bool ignore) {
  run([ignore](platform::Window& n) { n.SetIgnoreMouseEvents(ignore); });
}

void Window::SetInputRegion(const std::optional<std::vector<Rectangle>>& region) {
  std::optional<std::vector<platform::Rect>> kept;
  if (region) {
    // Made before the loop, so a region whose rectangles all drop out is still a given, empty
    // list. Only an absent argument stays nullopt, and the two mean different things to the native
    // window.
    kept.emplace();
    for (const Rectangle& r : *region) {
      if (r.Width > 0 && r.Height > 0) kept->push_back(toRect(r));
    }
  }
  run([&](platform::Window& n) {
    // Input regions are an optional interface of the native window. Where it is not implemented
    // the call does nothing.
    if (auto* regions = dynamic_cast<platform::InputRegionWindow*>(&n)) regions->SetInputRegion(kept);
  });
}

void Window::SetActiveAppearance(bool active) {
  run([&](platform::Window& n) {
    n.SetActiveAppearance(active);
    // Set before requestActiveUpdate, so the new value is already in place when the update is
    // asked for.
    keepActive_ = active;
    requestActiveUpdate();
  });
}

void Window::SetWindowButtonsTheme(const std::string& theme) {
  const std::string source = theme.empty() ? "system" : theme;
  run([&](platform::Window& n) { n.SetWindowButtonsTheme(source); });
}
void Window::SetContentProtection(bool on) {
  run([on](platform::Window& n) { n.SetContentProtection(on); });
}
// Native content redraws over the new material once windows carry it.
void Window::SetVibrancy(const std::string& material) {
  run([&](platform::Window& n) { n.SetVibrancy(material); });
}

base::Status Window::SetVibrancyTint(const std::string& tint) {
  // Empty text parses successfully to no colour, which is how a tint is removed. Unreadable text
  // returns an error and keeps the tint already set.
  base::Result<std::optional<Background>> pair = backgroundOption(tint);
  if (!pair.ok()) return pair.error();
  run([&](platform::Window& n) {
    vibrancyTint_ = *pair;
    n.SetVibrancyTint(vibrancyTintColor());
  });
  return base::Ok();
}

void Window::SetProgressBar(const ProgressBar& progress) {
  // Not a number counts as no progress.
  const double value = std::isnan(progress.Value) ? 0 : clamp01(progress.Value);
  std::string state = progress.State;
  // A value without a state implies "normal": {"", 7} is sent as normal with 1, while {"", 0}
  // keeps its empty state. A NaN fails the comparison, so it stays empty too. A state given by the
  // caller is kept, so {"paused", -1} is sent as paused with 0.
  if (state.empty() && progress.Value > 0) state = "normal";
  run([&](platform::Window& n) { n.SetProgressBar(state, value); });
}

void Window::FlashFrame(bool on) {
  run([on](platform::Window& n) { n.FlashFrame(on); });
}
void Window::SetSkipTaskbar(bool skip) {
  run([skip](platform::Window& n) { n.SetSkipTaskbar(skip); });
}
void Window::SetVisibleOnAllWorkspaces(bool on) {
  run([on](platform::Window& n) { n.SetVisibleOnAllWorkspaces(on); });
}
base::Status Window::SetIcon(const std::string& png) {
  // Stays Ok when there is no native window to refuse the image. Otherwise the step overwrites it
  // before run returns.
  base::Status err = base::Ok();
  run([&](platform::Window& n) { err = n.SetIcon(png); });
  return err;
}
void Window::SetAutoHideMenuBar(bool on) {
  run([on](platform::Window& n) { n.SetAutoHideMenu(on); });
}
platform::Handle Window::NativeHandle() {
  return get<platform::Handle>([](platform::Window& n) { return n.Handle(); });
}

}  // namespace zemi
