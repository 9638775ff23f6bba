/*
 * Carries the application from Run to its end. Run starts the backend, whose callbacks come in
 * through appHandler: Dispatch drains the posted tasks, Ready leads to handleReady, and the quit
 * callbacks enter the quit steps. A program's Quit is posted as quitTask, while the platform asks
 * through quitRequested; both need prepareQuit to agree. The end of a session goes through
 * endSession, which takes no veto. These roads meet in finish. Settings shared between threads sit
 * behind mu_, while the quit flags are touched on the UI thread without it.
 */
#include "zemi/app.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/log/log.h"
#include "base/osinfo/osinfo.h"
#include "base/process/process.h"
#include "zemi/launch.h"
#include "zemi/leftovers.h"
#include "zemi/process.h"

#include <thread>

namespace zemi {
namespace {

// The application's side of the backend's callbacks; every one arrives on
// the UI thread.
class appHandler final : public platform::AppHandler {
 public:
  void Activated(bool flag) override { fire1(App().onActivate, flag); }
  void DidBecomeActive() override { fire(App().onDidBecomeActive); }
  void DidResignActive() override { fire(App().onDidResignActive); }
  void Dispatch() override { proc().loop.drain(); }
  void DisplaysChanged() override { fire(proc().svc.onDisplaysChanged); }
  void HotkeyPressed(int64_t id) override { shortcutPressed(id); }
  void LocaleChanged() override {
    proc().loop.post([] { callHook(proc().hook.updateLocale); });
  }
  void MediaCommand(platform::MediaCommand command, platform::Duration position) override {
    mediaCommand(command, position);
  }
  void MenuItemClicked(int64_t id) override { callHook(proc().hook.menuItemClicked, id); }
  void NetworkChanged(const platform::NetworkStatus& status) override {
    networkChanged(status.Online, status.Metered);
  }
  void NotificationClicked(const std::string& id) override { notificationClicked(id); }
  void OpenFiles(const std::vector<std::string>& paths) override {
    for (const std::string& path : paths) fire1(App().onOpenFile, path);
  }
  void OpenURLs(const std::vector<std::string>& urls) override {
    for (const std::string& url : urls) fire1(App().onOpenURL, url);
  }
  void PowerEvent(const std::string& name) override { powerEvent(name); }
  bool QuitRequested() override { return App().quitRequested(); }
  void Ready() override { App().handleReady(); }
  // After an ordinary quit endSession returns at once, so the quit listeners aren't told twice,
  // and finish does its work only on the first call.
  void Terminating() override {
    App().endSession();
    App().finish();
  }
  void ThemeChanged() override {
    process& p = proc();
    callHook(p.hook.reapplyBackgrounds);
    callHook(p.hook.themeToNativeContent);
    p.svc.theme.changed();
    callHook(p.hook.preferencesToPages);
  }
};

// Gives null for a null menu or when no snapshot hook is set; Run then leaves the dock alone,
// while handleReady hands the null on to the backend.
std::shared_ptr<platform::Menu> platformMenu(const std::shared_ptr<Menu>& menu) {
  const auto& snapshot = proc().hook.menuSnapshot;
  if (!menu || !snapshot) return nullptr;
  return snapshot(menu);
}

}  // namespace

std::shared_ptr<Menu> Dock::Menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

void Dock::SetMenu(std::shared_ptr<zemi::Menu> menu) {
  std::lock_guard lock(mu_);
  menu_ = std::move(menu);
}

Application::Application() = default;

base::Status Application::Run() {
  process& p = proc();
  // Comes before the thread check and before running_ is set, so generating the client works from
  // any thread and starts no backend. An empty variable counts as unset.
  if (const std::optional<std::string> target = base::osinfo::Getenv("ZEMI_GENERATE");
      target && !target->empty()) {
    if (!p.hook.writeClient) return base::Ok();
    return p.hook.writeClient(*target);
  }
  if (!isMainThread()) return base::Error("zemi: App.Run must be called from the main thread");
  {
    std::lock_guard lock(mu_);
    // running_ is never cleared, so a second call fails even after the first has returned or its
    // Init has failed.
    if (running_) return base::Error("zemi: App.Run called twice");
    running_ = true;
  }
  if (!p.executablePath.empty()) {
    base::task::Go([folder = base::filepath::Dir(p.executablePath)] { removeLeftovers(folder); });
  }
  // The options are gathered once here; a later SetName, SetActivationPolicy or SetDMABUFRenderer
  // changes only the stored field.
  const platform::AppOptions options{Name(), ActivationPolicy(), dmabuf_};
  if (base::Status init = backend().Init(std::make_shared<appHandler>(), options); !init.ok()) return init;
  initialized_ = true;
  p.svc.theme.apply();
  callHook(p.hook.startLocale);
  if (std::shared_ptr<platform::Menu> dock = platformMenu(Dock.Menu())) backend().App()->SetDockMenu(dock);
  backend().Signal();  // tasks posted before Init have waited for this
  base::Status result = backend().Run();
  finish();
  return result;
}

void Application::WhenReady(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    // The check and the push share one lock with handleReady's swap, so a callback is either in
    // the swapped list or posted below, never lost between them.
    if (!ready_) {
      whenReady_.push_back(std::move(fn));
      return;
    }
  }
  proc().loop.post(std::move(fn));
}

bool Application::IsReady() const {
  std::lock_guard lock(mu_);
  return ready_;
}

std::string Application::Name() {
  std::string set;
  {
    // The lock covers just the copy, as packageInfo below may call into the backend.
    std::lock_guard lock(mu_);
    set = name_;
  }
  if (!set.empty()) return set;
  return nameFrom("", packageInfo(), proc().executablePath);
}

std::string Application::ActivationPolicy() const {
  std::lock_guard lock(mu_);
  return policy_.empty() ? "regular" : policy_;
}

std::shared_ptr<Menu> Application::Menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

std::optional<platform::PackageInfo> Application::packageInfo() {
  // The backend's answer wins; the build's own values serve only when it has none and the build
  // names an identifier. The result is fixed after the first call, which is why it can be read
  // without mu_.
  std::call_once(packageOnce_, [this] {
    process& p = proc();
    std::optional<platform::PackageInfo> found = backend().App()->Package();
    if (found) {
      package_ = found;
    } else if (!p.build.packageIdentifier.empty()) {
      package_ =
          platform::PackageInfo{p.build.packageName, p.build.packageVersion, p.build.packageIdentifier};
    }
  });
  return package_;
}

void Application::Quit() {
  proc().loop.post([] { App().quitTask(); });
}

void Application::Relaunch(std::optional<std::vector<std::string>> args) {
  // The relaunch fields are written inside the task because they belong to the UI thread and have
  // no lock.
  proc().loop.post([args = std::move(args)]() mutable {
    Application& app = App();
    app.relaunch_ = true;
    app.relaunchArgs_ = std::move(args);
    app.quitTask();
  });
}

void Application::SetName(std::string name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}

void Application::SetVersion(std::string version) {
  std::lock_guard lock(mu_);
  version_ = std::move(version);
}

void Application::SetMenu(std::shared_ptr<zemi::Menu> menu) {
  std::lock_guard lock(mu_);
  menu_ = std::move(menu);
  // Records that a menu was chosen, even a null one: SetMenu(nullptr) keeps the default menu from
  // being put in.
  menuSet_ = true;
}

void Application::SetActivationPolicy(std::string policy) {
  std::lock_guard lock(mu_);
  policy_ = std::move(policy);
}

void Application::SetDMABUFRenderer(std::string renderer) {
  std::lock_guard lock(mu_);
  dmabuf_ = std::move(renderer);
}

void Application::handleReady() {
  process& p = proc();
  bool menuSet = false;
  {
    std::lock_guard lock(mu_);
    menuSet = menuSet_;
  }
  std::shared_ptr<zemi::Menu> fallback;
  // The hook runs without mu_, so it may call back into the application.
  if (!menuSet && p.hook.defaultMenu) fallback = p.hook.defaultMenu();
  std::vector<std::function<void()>> queued;
  std::shared_ptr<zemi::Menu> menu;
  {
    std::lock_guard lock(mu_);
    ready_ = true;
    queued.swap(whenReady_);
    // Checked again because another thread may have called SetMenu while the default was being
    // built; the program's choice wins.
    if (!menuSet_) menu_ = fallback;
    menu = menu_;
  }
  readyCh.Set();
  backend().SetApplicationMenu(platformMenu(menu));
  fire(onReady);
  // Runs on the swapped list without the lock. ready_ is already true, so a WhenReady made from
  // one of these callbacks is posted and doesn't grow the list being walked.
  for (const auto& fn : queued) fn();
  p.loop.post(launchArgs);
}

void Application::quitTask() {
  // Once the loop is stopping, a further quit only asks the backend again and fires no events.
  if (stopping_) {
    backend().Quit();
  } else if (prepareQuit()) {
    stopLoop();
  }
}

void Application::lastWindowClosed() {
  // Windows closed as part of a quit must not raise the event or start a second quit. Otherwise a
  // listener takes over the decision, and only without one does the application quit by itself.
  if (quitting_) return;
  if (onWindowAllClosed.len() > 0) {
    fire(onWindowAllClosed);
    return;
  }
  Quit();
}

bool Application::prepareQuit() {
  if (quitting_) return false;
  QuitEvent before;
  fire1(onBeforeQuit, before);
  if (before.DefaultPrevented()) return false;
  // Set before the windows close, so lastWindowClosed keeps quiet and a nested quit gets false.
  // Each veto below clears it again, or no later quit could begin.
  quitting_ = true;
  process& p = proc();
  if (p.hook.closeWindowsForQuit && !p.hook.closeWindowsForQuit()) {
    quitting_ = false;
    return false;
  }
  QuitEvent will;
  fire1(onWillQuit, will);
  // The windows' closing has already been agreed to here; a veto keeps the application running but
  // reopens nothing.
  if (will.DefaultPrevented()) {
    quitting_ = false;
    return false;
  }
  (void)Clipboard.Flush();  // what the clipboard offers outlives the process
  p.loopStopped = true;
  return true;
}

void Application::stopLoop() {
  // Goes first so that stopping_ is set if the backend's Quit leads to QuitRequested, which then
  // answers true without walking the events again.
  loopStopping();
  backend().Quit();
}

void Application::loopStopping() {
  stopping_ = true;
  const std::shared_ptr<process> p = procShared();
  const std::chrono::nanoseconds delay = p->forceStopDelay;
  // A delay of zero or less turns the forced stop off.
  if (delay <= std::chrono::nanoseconds::zero()) return;
  // Should the loop not return (a nested wait keeps stepping it), the forced
  // stop ends the process. The timer only posts.
  base::task::Go([weak = std::weak_ptr<process>(p), delay] {
    std::this_thread::sleep_for(delay);
    // The weak pointer lets the process object go while the thread sleeps; if it has gone, nothing
    // is posted.
    if (const std::shared_ptr<process> alive = weak.lock()) alive->loop.post([] { App().forceStop(); });
  });
}

void Application::forceStop() {
  // The timer is never cancelled, so it can fire after a normal finish; ended_ makes that a no-op.
  if (ended_) return;
  finish();
  proc().exitProcess(0);
}

bool Application::quitRequested() {
  if (stopping_) return true;
  if (!prepareQuit()) return false;
  loopStopping();  // the platform is quitting already
  return true;
}

void Application::endSession() {
  if (quitting_ || stopping_ || ended_) return;
  // Both flags go up before the listeners run, so a quit they ask for can't walk the events again.
  // DefaultPrevented isn't read here: SessionEnding tells listeners that the end is certain.
  quitting_ = true;
  stopping_ = true;
  process& p = proc();
  QuitEvent before;
  before.SessionEnding = true;
  fire1(onBeforeQuit, before);
  callHook(p.hook.endSessionWindows);
  QuitEvent will;
  will.SessionEnding = true;
  fire1(onWillQuit, will);
  (void)Clipboard.Flush();
  p.loopStopped = true;
}

void Application::finish() {
  // Reached from Run, Terminating and forceStop, whichever comes first. Window states are saved
  // before the quit listeners run, and the relaunch follows them because it may end the process.
  std::call_once(finished_, [this] {
    process& p = proc();
    ended_ = true;
    p.loopStopped = true;
    stopFileWatches();
    p.svc.clipboardClosed = true;
    if (std::shared_ptr<platform::Clipboard> clipboard = backend().Clipboard()) clipboard->Close();
    callHook(p.hook.saveWindowStates);
    fire(onQuit);
    if (relaunch_) relaunchNow();
    p.loop.shutdown();
  });
}

void Application::relaunchNow() {
  process& p = proc();
  std::vector<std::string> args;
  if (relaunchArgs_) {
    args = *relaunchArgs_;
  } else if (!p.args.empty()) {
    // The first argument is the program path and is skipped: {"app", "-v"} passes on {"-v"}. An
    // empty list given to Relaunch is different from none and starts the program without
    // arguments.
    args.assign(p.args.begin() + 1, p.args.end());
  }
  if (p.devMarker) {
    if (relaunchArgs_ && !p.devRelaunchFile.empty()) {
      std::string content;
      // Each argument ends in a zero byte, so spaces need no quoting: {"a", "b c"} becomes six
      // bytes. A failed write is only logged and the restart goes ahead.
      for (const std::string& arg : args) {
        content += arg;
        content += '\0';
      }
      if (base::Status written = base::fs::WriteFilePrivate(p.devRelaunchFile, content); !written.ok()) {
        base::log::Printf("zemi: cannot pass Relaunch's arguments to zemi dev: {}", written.error().Text());
      }
    } else if (relaunchArgs_) {
      base::log::Line("zemi: this zemi dev cannot pass Relaunch's arguments to the build; update it");
    }
    p.exitProcess(75);  // the development tool starts the program again
    return;
  }
  (void)base::process::Start(p.executablePath, args);  // a failure to start is ignored
}

}  // namespace zemi
