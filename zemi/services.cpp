/*
 * Carries dialog, shell and clipboard calls to the platform backend on the UI thread through the
 * process's loop and brings their results back; a stopped loop gives an error instead of an
 * endless wait. Notices run the other way: a handler copies what it needs from the shared
 * `services` state under that state's mutex, then calls out with the mutex released. Clipboard
 * state and the theme cache have no lock and belong to the UI thread. Sessions count their pages
 * to decide when a data store opens and closes, and cookie calls go through a table of functions
 * that may be absent.
 */
#include "zemi/services.h"

#include "base/json/json.h"
#include "zemi/color.h"
#include "zemi/process.h"

#include <fmt/format.h>
#include <cmath>

namespace zemi {
namespace {

// Leaves `Parent` out, since a window is turned into its native one later, on the UI thread. Files
// and directories exclude each other: `Directory` true gives OpenFiles false and OpenDirectories
// true.
platform::OpenDialogOptions platformOptions(const OpenDialogOptions& o) {
  platform::OpenDialogOptions out;
  out.Title = o.Title;
  out.DefaultPath = o.DefaultPath;
  out.ButtonLabel = o.ButtonLabel;
  out.Message = o.Message;
  for (const FileFilter& f : o.Filters) out.Filters.push_back({f.Name, f.Extensions, f.MIMETypes});
  out.OpenFiles = !o.Directory;
  out.OpenDirectories = o.Directory;
  out.Multiple = o.Multiple;
  out.ShowHiddenFiles = o.ShowHiddenFiles;
  out.CreateDirectories = o.CreateDirectories;
  out.TreatPackagesAsDirectories = o.TreatPackagesAsDirectories;
  return out;
}

}  // namespace

const char kNoSessionError[] =
    "zemi: cookies: a CookiesModule of no session; use zemi.Cookies or Session.Cookies";

// ---- Dialogs and the shell -------------------------------------------------

base::Result<std::vector<std::string>> DialogModule::Open(const OpenDialogOptions& options) const {
  requireStarted("Dialog.Open");
  using outcome = base::Result<std::vector<std::string>>;
  // The queue and the options are shared with the posted closure and the dialog's callback, so
  // they live as long as the last holder needs them.
  auto result = std::make_shared<resultQueue<outcome>>(1);
  auto platformOpts = std::make_shared<platform::OpenDialogOptions>(platformOptions(options));
  Window* parent = options.Parent;
  // The dialog is posted even when the caller is already on the UI thread; the native owner is
  // looked up there, and stays null without a parent or a hook.
  const bool posted = proc().loop.post([result, platformOpts, parent] {
    const auto& nativeOf = proc().hook.nativeWindow;
    std::shared_ptr<platform::Window> owner = parent && nativeOf ? nativeOf(parent) : nullptr;
    backend().Dialogs()->ShowOpenDialog(owner, platformOpts,
                                        [result](outcome chosen) { deliver(*result, std::move(chosen)); });
  });
  // A refused closure will never deliver, so awaiting the queue here would never end.
  if (!posted) return base::Error(kLoopStopped);
  return await(*result);
}

base::Status ShellModule::OpenExternal(const std::string& url) const {
  requireStarted("Shell.OpenExternal");
  return onMainResult<base::Status>([&] { return backend().Shell()->OpenExternal(url); });
}

// ---- Clipboard -----------------------------------------------------------------

namespace {

// Counts nesting so that releases wait for the outermost operation. With one step inside another
// the depth goes 1, 2, 1, 0, and only the last drop to 0 hands the releases on, also when the
// operation failed.
base::Status clipboardOperation(const std::function<base::Status()>& operation) {
  services& s = proc().svc;
  ++s.clipboardDepth;
  base::Status err = operation();
  if (--s.clipboardDepth == 0) {
    std::vector<task> releases;
    // Swapped out first: a release run directly below may start another clipboard operation, which
    // must not change the list being walked.
    releases.swap(s.clipboardReleases);
    for (task& release : releases) {
      // A loop that refuses the task would lose the release, so it runs here instead; it is passed
      // without a move to keep it callable.
      if (!proc().loop.post(release)) release();
    }
  }
  return err;
}

}  // namespace

base::Status clipboardStep(const std::function<base::Status()>& operation) {
  return onMainResult<base::Status>([&]() -> base::Status {
    // Tested inside the closure because the flag belongs to the UI thread.
    if (proc().svc.clipboardClosed) return base::Error(kLoopStopped);
    return clipboardOperation(operation);
  });
}

void clipboardRelease(task release) {
  services& s = proc().svc;
  if (s.clipboardDepth > 0) {
    s.clipboardReleases.push_back(std::move(release));
  } else if (!proc().loop.post(release)) {
    release();
  }
}

base::Status ClipboardModule::Flush() const {
  requireStarted("Clipboard.Flush");
  return clipboardStep([]() -> base::Status {
    // Refuses to flush while a lazy representation is being produced, so the provider cannot
    // re-enter the backend's clipboard.
    if (proc().svc.clipboardRendering) return base::Error("zemi: clipboard access from a clipboard provider");
    return backend().Clipboard()->Flush();
  });
}

// ---- Theme -----------------------------------------------------------------------

std::string ThemePreferences::MarshalJSON() const {
  base::json::Value v = base::json::Value::object();
  if (Accent.A == 0) {
    v["accent"] = nullptr;
  } else {
    std::string hex = fmt::format("#{:02x}{:02x}{:02x}", Accent.R, Accent.G, Accent.B);
    // Alpha is written only when it is neither 0 nor 255: 12 ab ef with alpha 128 gives
    // "#12abef80", with 255 just "#12abef".
    if (Accent.A != 255) hex += fmt::format("{:02x}", Accent.A);
    v["accent"] = hex;
  }
  v["reduceMotion"] = ReduceMotion;
  v["reduceTransparency"] = ReduceTransparency;
  v["highContrast"] = HighContrast;
  v["textScale"] = TextScale;
  return base::json::Encode(v);
}

base::Status ThemePreferences::UnmarshalJSON(std::string_view text) {
  base::Result<base::json::Value> parsed = base::json::Parse(text);
  if (!parsed.ok()) return parsed.error();
  // Decoded into a separate value that replaces `*this` only at the end, so a failure leaves the
  // object as it was and a missing key falls back to its default.
  ThemePreferences decoded;
  decoded.TextScale = 0;
  std::optional<std::string> accent;
  base::json::ObjectDecoder decoder;
  decoder.Field("accent", [&](const base::json::Value& v) {
    if (!v.is_string()) return false;
    accent = v.get<std::string>();
    return true;
  });
  decoder.Field("reduceMotion", &decoded.ReduceMotion);
  decoder.Field("reduceTransparency", &decoded.ReduceTransparency);
  decoder.Field("highContrast", &decoded.HighContrast);
  decoder.Field("textScale", [&](const base::json::Value& v) {
    if (!v.is_number()) return false;
    decoded.TextScale = v.get<double>();
    return true;
  });
  if (base::Status s = decoder.Decode(*parsed); !s.ok()) return s;
  // Parsed after the decoder is done, because a field function can only answer true or false and
  // the colour error's own text would be lost.
  if (accent) {
    base::Result<platform::Color> color = parseColor(*accent);
    if (!color.ok()) return color.error();
    decoded.Accent = *color;
  }
  *this = decoded;
  return base::Ok();
}

ThemePreferences ThemeModule::preferences() {
  if (!cached_) {
    const platform::Preferences p = backend().Theme()->Preferences();
    cache_.Accent = p.Accent;
    cache_.ReduceMotion = p.ReduceMotion;
    cache_.ReduceTransparency = p.ReduceTransparency;
    cache_.HighContrast = p.HighContrast;
    // NaN cannot travel in JSON; an unknown scale is the normal one.
    cache_.TextScale = std::isfinite(p.TextScale) && p.TextScale > 0 ? p.TextScale : 1;
    cached_ = true;
  }
  return cache_;
}

void ThemeModule::apply() {
  // Takes a copy through Source(), so `mu_` is not held during the backend call.
  const std::string source = Source();
  if (!source.empty()) backend().Theme()->SetSource(source);
}

void ThemeModule::changed() {
  // Must come before the listeners fire; one that calls preferences() would otherwise get the old
  // values.
  cached_ = false;
  fire(onChange);
}

void ThemeModule::SetSource(std::string source) {
  std::lock_guard lock(mu_);
  source_ = std::move(source);
}

std::string ThemeModule::Source() const {
  std::lock_guard lock(mu_);
  return source_;
}

// ---- Cookies and sessions ------------------------------------------------------------

base::Result<std::vector<Cookie>> CookiesModule::List(const CookieFilter& filter) {
  // A missing table and a table without this one function give the same error; the other cookie
  // calls follow the same rule.
  if (!table || !table->list) return base::Error(kNoSessionError);
  return table->list(*this, filter);
}

base::Status CookiesModule::Set(const Cookie& cookie) {
  if (!table || !table->set) return base::Error(kNoSessionError);
  return table->set(*this, cookie);
}

base::Status CookiesModule::Delete(const Cookie& cookie) {
  if (!table || !table->remove) return base::Error(kNoSessionError);
  return table->remove(*this, cookie);
}

base::Status CookiesModule::Clear() {
  if (!table || !table->clear) return base::Error(kNoSessionError);
  return table->clear(*this);
}

// The cookies module keeps this object's address, so a Session must stay where it was built.
Session::Session(std::string name, bool ephemeral) : name_(std::move(name)), ephemeral_(ephemeral) {
  Cookies.session = this;
}

base::Status Session::ClearData(platform::SiteData kinds) {
  if (!Cookies.table || !Cookies.table->clearSiteData) return base::Error(kNoSessionError);
  return Cookies.table->clearSiteData(*this, kinds);
}

// A null store is a success here, given for the default session and when no opener is installed. A
// failed open stores nothing, so the next attach tries again.
base::Result<std::shared_ptr<platform::DataStore>> Session::dataStore() {
  if (isDefault()) return std::shared_ptr<platform::DataStore>();
  if (store_) return store_;
  std::function<base::Result<std::shared_ptr<platform::DataStore>>(Session&)> opener;
  {
    services& s = proc().svc;
    std::lock_guard lock(s.sessionsMu);
    // Copied so that the opener runs without `sessionsMu` held.
    opener = s.dataStoreOpener;
  }
  if (!opener) return std::shared_ptr<platform::DataStore>();
  base::Result<std::shared_ptr<platform::DataStore>> opened = opener(*this);
  if (!opened.ok()) return opened.error();
  store_ = *opened;
  return store_;
}

base::Result<std::shared_ptr<platform::DataStore>> Session::attach() {
  base::Result<std::shared_ptr<platform::DataStore>> store = dataStore();
  // Only pages that really got a store are counted, which keeps detach from closing on behalf of
  // the others.
  if (store.ok() && *store) ++pages_;
  return store;
}

// Two pages on an ephemeral session count 2, 1, 0, and the store closes at 0; a later attach opens
// a new one. A named session that is not ephemeral keeps its store at 0.
void Session::detach() {
  if (isDefault() || pages_ == 0) return;
  if (--pages_ == 0 && ephemeral_ && store_) {
    store_->Close();
    store_.reset();
  }
}

CookiesModule& Cookies() { return proc().svc.defaultSession->Cookies; }

// ---- Notices ----------------------------------------------------------------------------

void shortcutPressed(int64_t id) {
  services& s = proc().svc;
  std::function<void()> callback;
  {
    std::lock_guard lock(s.shortcutsMu);
    // An unknown id leaves the callback empty and the press is ignored.
    if (auto it = s.shortcuts.find(id); it != s.shortcuts.end()) callback = it->second;
  }
  if (callback) callback();
}

void notificationClicked(const std::string& id) {
  services& s = proc().svc;
  // Shared ownership keeps the notification alive while its listeners run, even if one of them
  // removes it from the map.
  std::shared_ptr<Notification> live;
  {
    std::lock_guard lock(s.notificationsMu);
    if (auto it = s.notifications.find(id); it != s.notifications.end()) live = it->second;
  }
  if (live) fire(live->onClick);
  fire1(App().onNotificationClick, id);
}

void networkChanged(bool online, bool metered) {
  services& s = proc().svc;
  const NetworkStatus now{online, metered};
  {
    std::lock_guard lock(s.networkMu);
    // The status starts as offline and unmetered, so a first report of just that fires nothing.
    if (s.network == now) return;
    s.network = now;
  }
  fire1(s.onNetworkChange, now);
}

void powerEvent(const std::string& name) {
  services& s = proc().svc;
  if (name == "suspend") fire(s.onSuspend);
  if (name == "resume") fire(s.onResume);
  if (name == "lock-screen") fire(s.onLockScreen);
  if (name == "unlock-screen") fire(s.onUnlockScreen);
}

void mediaCommand(platform::MediaCommand command, platform::Duration position) {
  const auto& hook = proc().svc.mediaCommandHook;
  if (hook) hook(command, position);
}

// ---- File watches -----------------------------------------------------------------------

void FileWatcher::stop(std::optional<base::Error> err, bool discard) {
  std::vector<std::shared_ptr<resultQueue<fileWatchResult>>> waiters;
  {
    std::lock_guard lock(mu_);
    // Comes before the `stopped_` test so that a second stop can still discard a batch the first
    // one left.
    if (discard) batch_.clear();
    if (stopped_) return;
    stopped_ = true;
    err_ = err;
    waiters.swap(waiters_);
  }
  // Waiters are answered before the cancel function runs, both outside `mu_`, as cancelling may
  // call back into the watcher. Only the first stop gets this far.
  for (const auto& waiter : waiters) deliver(*waiter, fileWatchResult{{}, std::nullopt, err});
  if (cancel_) cancel_();
}

void FileWatcher::addWaiter(std::shared_ptr<resultQueue<fileWatchResult>> waiter) {
  std::optional<base::Error> err;
  {
    // Under one lock the waiter either joins the list that stop() will empty or sees the stop and
    // is answered below, so none is left hanging.
    std::lock_guard lock(mu_);
    if (!stopped_) {
      waiters_.push_back(std::move(waiter));
      return;
    }
    err = err_;
  }
  deliver(*waiter, fileWatchResult{{}, std::nullopt, err});
}

void FileWatcher::queueEvent(FileEvent event) {
  std::lock_guard lock(mu_);
  if (!stopped_) batch_.push_back(std::move(event));
}

size_t FileWatcher::pending() const {
  std::lock_guard lock(mu_);
  return batch_.size();
}

void stopFileWatches() {
  services& s = proc().svc;
  std::vector<std::shared_ptr<FileWatcher>> live;
  {
    std::lock_guard lock(s.watchesMu);
    s.watchesClosing = true;
    // Copies the owners so the watches lock is free again before any watcher's own lock is taken.
    live.assign(s.watches.begin(), s.watches.end());
  }
  // All watches are told to stop before the first wait, so their workers wind down side by side.
  // Each wait lasts until that worker has called finished().
  for (const auto& w : live) w->stop(std::nullopt, true);
  for (const auto& w : live) w->waitDone();
}

}  // namespace zemi
