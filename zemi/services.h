#pragma once
// The small system services the framework offers over the platform
// contract: native dialogs, the shell, the clipboard, the system theme,
// cookies and browsing sessions, and the dispatch of shortcut, notification,
// network, power and media notices, plus the stopping of file watches.
// Operations that touch the platform hop to the UI thread and wait (any
// thread may call them); notices arrive on the UI thread through the
// application's handler.

#include "base/result.h"
#include "base/task/task.h"
#include "zemi/internal/platform/interfaces.h"
#include "zemi/listeners.h"
#include "zemi/mainloop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zemi {

class Window;

// ---- Dialogs and the shell -------------------------------------------------

struct FileFilter {
  std::string Name;
  std::vector<std::string> Extensions;  // without dots
  std::vector<std::string> MIMETypes;
};

struct OpenDialogOptions {
  Window* Parent = nullptr;  // optional
  std::string Title, DefaultPath, ButtonLabel, Message;
  std::vector<FileFilter> Filters;
  bool Directory = false, Multiple = false, ShowHiddenFiles = false, CreateDirectories = false,
       TreatPackagesAsDirectories = false;
};

struct DialogModule {
  // The chosen paths; none and no error when cancelled. A caller on the UI
  // thread keeps the loop running while the dialog is up.
  base::Result<std::vector<std::string>> Open(const OpenDialogOptions& options) const;
};
inline constexpr DialogModule Dialog{};

struct ShellModule {
  // Opens the address with the program the system associates with it.
  base::Status OpenExternal(const std::string& url) const;
};
inline constexpr ShellModule Shell{};

struct ClipboardModule {
  // Makes content offered with delayed rendering survive the program.
  base::Status Flush() const;
};
inline constexpr ClipboardModule Clipboard{};

// Runs a clipboard operation on the UI thread: "zemi: the event loop has
// stopped" once the clipboard is closed or the queue refuses it. Releases
// asked for inside run after the outermost operation has ended.
base::Status clipboardStep(const std::function<base::Status()>& operation);
// Asks for a clipboard release (a function the platform calls when the
// clipboard no longer holds our data); UI thread.
void clipboardRelease(task release);

// ---- Theme -----------------------------------------------------------------

struct ThemePreferences {
  platform::Color Accent;  // alpha 0: none known
  bool ReduceMotion = false, ReduceTransparency = false, HighContrast = false;
  double TextScale = 0;

  // {"accent":"#rrggbb[aa]" or null,"reduceMotion":...,"reduceTransparency":
  // ...,"highContrast":...,"textScale":...}
  std::string MarshalJSON() const;
  base::Status UnmarshalJSON(std::string_view text);
  bool operator==(const ThemePreferences&) const = default;
};

// UI thread, except Source/SetSource and the subscription.
class ThemeModule {
 public:
  // The system's preferences, asked once until the theme next changes; a
  // text scale that is not a positive number becomes 1.
  ThemePreferences preferences();
  // Hands the theme source, when one was chosen, to the backend (at Run).
  void apply();
  // The theme changed: drops the cache and fires the listeners.
  void changed();

  void SetSource(std::string source);
  std::string Source() const;
  Remover OnChange(std::function<void()> fn) { return onChange.add(std::move(fn)); }

  listeners<> onChange;

 private:
  mutable std::mutex mu_;  // guards source_
  std::string source_;
  bool cached_ = false;  // the cache is the UI thread's, unlocked
  ThemePreferences cache_;
};

// ---- Cookies and sessions ----------------------------------------------------

struct Cookie {
  std::string Name, Value, Domain, Path;
  platform::Instant Expires{};
  bool Secure = false, HTTPOnly = false;
  std::string SameSite;
};
struct CookieFilter {
  std::string URL, Name, Domain, Path;
};

class CookiesModule;
class Session;

// The operations behind the cookies of a session, installed by an
// extension; none in this product.
struct cookieTable {
  std::function<base::Result<std::vector<Cookie>>(CookiesModule&, const CookieFilter&)> list;
  std::function<base::Status(CookiesModule&, const Cookie&)> set;
  std::function<base::Status(CookiesModule&, const Cookie&)> remove;
  std::function<base::Status(CookiesModule&)> clear;
  std::function<base::Status(Session&, platform::SiteData)> clearSiteData;
};

class CookiesModule {
 public:
  base::Result<std::vector<Cookie>> List(const CookieFilter& filter);
  base::Status Set(const Cookie& cookie);
  base::Status Delete(const Cookie& cookie);
  base::Status Clear();

  Session* session = nullptr;
  const cookieTable* table = nullptr;  // none: the module belongs to no session
};

// A browsing session: the default one (no name, kept on disk) or a named
// one, possibly ephemeral, whose data store opens with its first page.
class Session {
 public:
  Session(std::string name, bool ephemeral);
  std::string Name() const { return name_; }
  bool IsEphemeral() const { return ephemeral_; }
  base::Status ClearData(platform::SiteData kinds);

  // A page starts or stops using the session (window and web view creation
  // and teardown, UI thread). attach gives the data store, none for the
  // default session.
  base::Result<std::shared_ptr<platform::DataStore>> attach();
  void detach();

  CookiesModule Cookies;

 private:
  base::Result<std::shared_ptr<platform::DataStore>> dataStore();
  bool isDefault() const { return name_.empty() && !ephemeral_; }

  std::string name_;
  bool ephemeral_;
  std::shared_ptr<platform::DataStore> store_;
  int pages_ = 0;
};

extern const char kNoSessionError[];

// ---- Notices -----------------------------------------------------------------

class Notification {
 public:
  Remover OnClick(std::function<void()> fn) { return onClick.add(std::move(fn)); }
  listeners<> onClick;
};

struct NetworkStatus {
  bool Online = false, Metered = false;
  bool operator==(const NetworkStatus&) const = default;
};

struct FileEvent {
  std::string Op, Path, OldPath;
  bool IsDir = false;
};

// One batch handed to a waiter of a file watch.
struct fileWatchResult {
  std::vector<FileEvent> events;
  std::optional<std::string> vanished;  // a watched target that went
  std::optional<base::Error> err;       // none with no events: end of stream
};

// A live file watch. Its worker ends by calling finished().
class FileWatcher {
 public:
  explicit FileWatcher(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  // Ends the watch: every waiter gets an empty result with `err`, the
  // pending batch is dropped when `discard` is set. Later calls only drop.
  void stop(std::optional<base::Error> err, bool discard);
  void addWaiter(std::shared_ptr<resultQueue<fileWatchResult>> waiter);
  void queueEvent(FileEvent event);
  void finished() { done_.Set(); }
  void waitDone() const { done_.Wait(); }
  size_t pending() const;

 private:
  mutable std::mutex mu_;  // taken after the watches lock, never with it
  std::vector<FileEvent> batch_;
  std::vector<std::shared_ptr<resultQueue<fileWatchResult>>> waiters_;
  bool stopped_ = false;
  std::optional<base::Error> err_;
  base::task::Event done_;
  std::function<void()> cancel_;
};

// The services' process-wide state.
struct services {
  ThemeModule theme;

  // Clipboard state (UI thread only).
  int clipboardDepth = 0;
  std::vector<task> clipboardReleases;
  bool clipboardRendering = false;  // a lazy representation is being produced
  bool clipboardClosed = false;

  std::mutex sessionsMu;  // guards the opener
  std::function<base::Result<std::shared_ptr<platform::DataStore>>(Session&)> dataStoreOpener;
  std::unique_ptr<Session> defaultSession = std::make_unique<Session>("", false);

  std::mutex shortcutsMu;
  std::map<int64_t, std::function<void()>> shortcuts;

  std::mutex notificationsMu;
  std::map<std::string, std::shared_ptr<Notification>> notifications;

  std::mutex networkMu;
  NetworkStatus network;
  listeners<const NetworkStatus&> onNetworkChange;

  listeners<> onSuspend, onResume, onLockScreen, onUnlockScreen;
  listeners<> onDisplaysChanged;

  std::function<void(platform::MediaCommand, platform::Duration)> mediaCommandHook;

  std::mutex watchesMu;  // taken before a watcher's own lock, never with it
  bool watchesClosing = false;
  std::set<std::shared_ptr<FileWatcher>> watches;
};

// The default session's cookies.
CookiesModule& Cookies();

// Dispatch of the backend's notices (UI thread).
void shortcutPressed(int64_t id);
void notificationClicked(const std::string& id);
void networkChanged(bool online, bool metered);
void powerEvent(const std::string& name);
void mediaCommand(platform::MediaCommand command, platform::Duration position);
void stopFileWatches();

}  // namespace zemi
