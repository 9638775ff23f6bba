#pragma once
// The application object, App(): what happens from the moment the program
// first touches it until the process ends. The first touch, the program
// entry's first act, runs the at-load steps (development variables, the
// login flag, the working folder and executable path, the UI thread pinned
// to the calling thread). Run starts the backend on the UI thread and blocks
// in its message loop; the ready notice runs the ready listeners and the
// WhenReady callbacks; a quit walks two vetoable events and the closing of
// every window, then stops the loop, with a forced stop 3 s later should the
// loop not return; the finish step runs once.
//
// Thread rule: Run and everything the backend calls run on the UI thread;
// WhenReady, IsReady, Name, ActivationPolicy, Menu, Quit, the setters, the
// On... subscriptions, Path and the recent documents may be called from any
// thread.

#include "base/result.h"
#include "base/task/task.h"
#include "zemi/events.h"
#include "zemi/internal/platform/interfaces.h"
#include "zemi/listeners.h"
#include "zemi/locale.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zemi {

class Menu;
class Window;
class WindowStateStore;

// The dock's menu (kept for platforms that have a dock).
struct Dock {
  std::shared_ptr<zemi::Menu> Menu() const;
  void SetMenu(std::shared_ptr<zemi::Menu> menu);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<zemi::Menu> menu_;
};

class Application {
 public:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Blocks until the application has finished. Errors: called off the UI
  // thread, called twice, or the backend's Init error unchanged. With
  // ZEMI_GENERATE set it writes the TypeScript client there and returns.
  base::Status Run();

  // Runs `fn` on the UI thread once the application is ready: queued until
  // then, posted afterwards (so never inside this call).
  void WhenReady(std::function<void()> fn);
  bool IsReady() const;

  // The name set, else the package's, else the executable's base name
  // without ".exe" in any case, else "Zemi".
  std::string Name();
  std::string ActivationPolicy() const;  // "regular" unless set
  std::shared_ptr<zemi::Menu> Menu() const;

  // Asks to quit: posts one quit task and returns at once.
  void Quit();
  // Quits, then starts the program again with `args` (the current
  // arguments when none are given).
  void Relaunch(std::optional<std::vector<std::string>> args = std::nullopt);

  void SetName(std::string name);
  void SetVersion(std::string version);
  void SetMenu(std::shared_ptr<zemi::Menu> menu);
  void SetActivationPolicy(std::string policy);
  void SetDMABUFRenderer(std::string renderer);

  // A named folder of the application (see appdata.h): "exe", "home",
  // "temp", "appData", "userData", "logs", "cache", "desktop", "documents",
  // "downloads", "music", "pictures", "videos", "resources". "userData",
  // "logs" and "cache" are made, with their parents, when missing.
  base::Result<std::string> Path(const std::string& name);

  // The recent documents, most recent first, read from the user-data folder
  // once; paths whose files are gone are left out (and kept in the file).
  std::vector<std::string> RecentDocuments();
  // Puts `path` first (once), keeps the ten most recent and saves the list.
  // The system's own recent list is left alone.
  base::Status AddRecentDocument(const std::string& path);
  // Empties the list and the system's; both errors, one per line. Only once
  // Run has started the backend.
  base::Status ClearRecentDocuments();

  Remover OnReady(std::function<void()> fn) { return onReady.add(std::move(fn)); }
  Remover OnWindowAllClosed(std::function<void()> fn) { return onWindowAllClosed.add(std::move(fn)); }
  Remover OnBeforeQuit(std::function<void(QuitEvent&)> fn) { return onBeforeQuit.add(std::move(fn)); }
  Remover OnWillQuit(std::function<void(QuitEvent&)> fn) { return onWillQuit.add(std::move(fn)); }
  Remover OnQuit(std::function<void()> fn) { return onQuit.add(std::move(fn)); }
  Remover OnActivate(std::function<void(bool)> fn) { return onActivate.add(std::move(fn)); }
  Remover OnDidBecomeActive(std::function<void()> fn) { return onDidBecomeActive.add(std::move(fn)); }
  Remover OnDidResignActive(std::function<void()> fn) { return onDidResignActive.add(std::move(fn)); }
  Remover OnOpenURL(std::function<void(const std::string&)> fn) { return onOpenURL.add(std::move(fn)); }
  Remover OnOpenFile(std::function<void(const std::string&)> fn) { return onOpenFile.add(std::move(fn)); }
  Remover OnWindowCreated(std::function<void(Window*)> fn) { return onWindowCreated.add(std::move(fn)); }
  Remover OnNotificationClick(std::function<void(const std::string&)> fn) {
    return onNotificationClick.add(std::move(fn));
  }

  // The locale (see locale.h). The readers take the current decision,
  // making it on the UI thread when there is none yet; the writers change
  // the choice or the declared languages and decide again on the UI thread
  // (before Run the choice stands: start-up does not read it afresh).
  std::string Locale();
  std::string ChosenLocale();
  void SetLocale(const std::string& locale);
  // The languages the application is written in: the declared ones, else
  // the registered catalogs', else "en".
  std::vector<std::string> Languages();
  void SetLanguages(const std::vector<std::string>& languages);
  std::vector<std::string> PreferredLanguages();
  i18n::Region Region();
  Remover OnLocaleChanged(std::function<void(const std::string&)> fn) { return onLocaleChanged.add(std::move(fn)); }

  zemi::Dock Dock;

  // ---- The framework's own side ----------------------------------------

  listeners<> onReady, onWindowAllClosed, onQuit, onDidBecomeActive, onDidResignActive;
  listeners<QuitEvent&> onBeforeQuit, onWillQuit;
  listeners<bool> onActivate;
  listeners<const std::string&> onOpenURL, onOpenFile, onNotificationClick;
  listeners<Window*> onWindowCreated;
  listeners<const std::string&> onLocaleChanged;
  listeners<const i18n::Region&> onRegionChanged;
  // Fired once, when the application becomes ready; window creation on
  // other threads waits on it.
  base::task::Event readyCh;

  // The window layer reports the last closed window (UI thread).
  void lastWindowClosed();
  // The steps of a quit before the loop stops: before-quit, closing every
  // window, will-quit, clipboard flush; false when vetoed (UI thread).
  bool prepareQuit();
  void stopLoop();
  void loopStopping();
  void forceStop();
  bool quitRequested();
  void endSession();
  void finish();
  void handleReady();
  void quitTask();

  // The package information, asked of the backend once, at load on the UI
  // thread; any thread reads it afterwards.
  std::optional<platform::PackageInfo> packageInfo();

  bool initialized() const { return initialized_.load(); }

  // A folder that replaces the default of Path (nothing in the product sets
  // one).
  void setPath(const std::string& name, std::string folder);
  // The folder Path answers, not created.
  base::Result<std::string> folderOf(const std::string& name);

  // An optional document workflow: its default document kind (0 for none),
  // the hook that runs a document role in a window and the hook that opens
  // a document. Nothing in the product registers one.
  struct documentWorkflow {
    int kind = 0;
    std::function<void(const std::string& role, Window* window)> role;
    std::function<void(const std::string& path)> open;
  };
  documentWorkflow documents() const;

  // Where window states are kept: the store set, else the state file
  // (windowstate_file.cpp). Tests set their own.
  std::shared_ptr<WindowStateStore> windowStateStore();
  void setStateStore(std::shared_ptr<WindowStateStore> store);
  void registerDocuments(documentWorkflow workflow);

  // The locale decision, made when there is none (UI thread, waited for
  // from others; none once the loop has closed).
  shownLocaleRef shownLocale();
  // The source the localisation package is given: the decision, or before
  // Run on another thread a provisional answer from ZEMI_LOCALE alone.
  std::string currentLocale();
  // The tag menus label their roles in, never waiting for the UI thread
  // (menus are built under their lock, which the UI thread takes to
  // relabel them at start): the decision when one is stored, made now on
  // the UI thread, else the provisional answer, which the relabelling that
  // follows the first decision replaces.
  std::string labelLocale();
  // UI thread: the first decision and what follows it, at start.
  void startLocale();
  // UI thread, from the main loop: the system's languages or region changed.
  void localeChangedFromSystem();
  // UI thread: decides again; only a system change (or a program's change
  // once running) tells pages, menus and listeners.
  shownLocaleRef updateLocale(bool fromSystem);

 private:
  void relaunchNow();
  // Caller holds recentMu_.
  void loadRecent();
  base::Status saveRecent();
  bool running() const;
  void loadLocale();
  // ZEMI_LOCALE alone: nothing is decided or stored.
  std::string provisionalLocale();

  mutable std::mutex mu_;  // guards the fields up to menuSet_; never held while callbacks run
  std::string name_;
  std::string policy_;
  bool running_ = false;
  bool ready_ = false;
  std::vector<std::function<void()>> whenReady_;
  std::shared_ptr<zemi::Menu> menu_;
  bool menuSet_ = false;

  std::string version_;
  std::string dmabuf_;
  std::once_flag finished_;
  std::once_flag packageOnce_;
  std::optional<platform::PackageInfo> package_;
  // UI-thread state of the quit road.
  bool quitting_ = false;
  bool stopping_ = false;
  std::atomic<bool> ended_{false};
  bool relaunch_ = false;
  std::optional<std::vector<std::string>> relaunchArgs_;
  std::atomic<bool> initialized_{false};
  std::map<std::string, std::string> paths_;  // guarded by mu_
  std::shared_ptr<WindowStateStore> stateStore_;  // guarded by mu_; none: the state file

  // Lock order: recentMu_, then mu_ (finding the file reads the folder
  // overrides).
  std::mutex recentMu_;  // guards the two below
  bool recentLoaded_ = false;
  std::vector<std::string> recent_;

  mutable std::mutex documentsMu_;  // guards documents_
  documentWorkflow documents_;

  localeState locale_;
  std::atomic<shownLocaleRef> shown_;  // none until the first decision
};

// The application. The first call runs the at-load steps.
Application& App();

// The program's arguments as the program sees them: the program path first,
// the login flag removed.
std::vector<std::string> Args();

}  // namespace zemi
