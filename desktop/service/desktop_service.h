#pragma once
// DesktopService is the one object through which the page reaches the
// client: its state, the scan-and-sync cycle that keeps the resource index
// current, the library queries, and the actions on settings, shared folders,
// the tunnel, the window and the account. The program entry starts it with
// Init and binds it for the page as "DesktopService"; every method the page
// calls returns text ("ok" on success, otherwise a message for the user).
//
// Every call from the page runs on a task of its own, so all methods may run
// at once. Lock order: the service's lock, then the configuration's lock,
// then the tunnel's lock, never the other way round.

#include "base/result.h"
#include "base/task/task.h"
#include "desktop/config/config.h"
#include "desktop/sandbox/sandbox.h"
#include "desktop/scanner/scanner.h"
#include "desktop/service/autostart.h"
#include "desktop/service/media_server.h"
#include "desktop/tunnel/tunnel.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace desktop::service {

using Duration = std::chrono::nanoseconds;

// What the service needs of the main window and of the application. The
// program entry implements it over the framework; each operation is safe to
// call from any task.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Minimises the window on the UI thread and waits until it is done.
  virtual void Minimize() = 0;
  // Evaluates `script` in the window's page without a time limit, ignoring
  // its result; does nothing when the window shows no page.
  virtual void EvalInPage(const std::string& script) = 0;
  // Asks the application to quit; returns at once.
  virtual void QuitApplication() = 0;
  // Shows the system's folder dialog titled `title` (no owner, one choice,
  // folders only) and waits: the first chosen path, or empty when the user
  // cancelled or the dialog failed.
  virtual std::string ChooseFolder(const std::string& title) = 0;
};

// The reads and writes of the shared configuration record. By default the
// process-wide record; tests give a store of their own.
struct ConfigAccess {
  std::function<config::Config()> get;
  std::function<base::Status(const config::Config&)> save;
  std::function<base::Status(const std::function<void(config::Config&)>&)> update;
  std::function<std::string(std::string_view)> normalize;

  static ConfigAccess Process();
  static ConfigAccess Of(config::Store& store);
};

// Answers whether a shared folder can be read: opens it and reads at most one
// entry. No error for a readable folder, empty or not.
using FolderProbe = std::function<base::Status(const std::string& folder)>;
base::Status ReadOneEntry(const std::string& folder);

// Waits at most `limit` for the probe of `folder` to answer; true once it
// has. Tests replace it to say themselves when a probe has waited too long.
using ProbeWait =
    std::function<bool(const std::string& folder, const base::task::Event& answered, Duration limit)>;
bool WaitForProbe(const std::string& folder, const base::task::Event& answered, Duration limit);

struct Options {
  // Folder probes wait this long for their answer.
  Duration probe_limit = std::chrono::seconds(3);
  // A whole scan of the reachable folders.
  Duration scan_limit = std::chrono::seconds(45);
  // The one retry after a scan in which a probe timed out.
  Duration retry_delay = std::chrono::seconds(12);
  // The account requests, each for the whole exchange.
  Duration login_limit = std::chrono::seconds(10);
  Duration delete_limit = std::chrono::seconds(12);

  ConfigAccess config = ConfigAccess::Process();
  sandbox::Options sandbox;
  FolderProbe probe = ReadOneEntry;
  ProbeWait probe_wait = WaitForProbe;
  AutoStartEnv autostart = SystemAutoStartEnv();
  // Starts the file manager and does not wait.
  std::function<base::Status(const std::string& command, const std::vector<std::string>& args,
                             base::process::Quoting quoting)>
      start_command = StartSystemCommand;
  // The port the local media server tries first.
  uint16_t media_port = kMediaPort;
  // The tunnel client's waits and time limits.
  tunnel::Options tunnel;
};

class DesktopService : public std::enable_shared_from_this<DesktopService> {
 public:
  static std::shared_ptr<DesktopService> New(Options options = {});
  ~DesktopService();
  DesktopService(const DesktopService&) = delete;
  DesktopService& operator=(const DesktopService&) = delete;

  // Start-up: the local media server, the configuration, the auto-start
  // status, the sandbox, the tunnel, the first scan.
  void Init();
  void SetWindow(std::shared_ptr<MainWindow> win);
  bool ShouldForceQuit() const;
  std::string MediaBaseURL() const;

  // The state object the page polls, as JSON text.
  std::string GetState() const;
  // Scans the shared folders and reports the index. A scan already running
  // makes it return at once, and that scan is followed by one more. Never
  // fails.
  base::Status ScanAndSync();
  std::string GetResources(const std::string& category, const std::string& query,
                           const std::string& folder) const;
  std::string GetFolders(const std::string& category) const;
  std::string GetSandboxInfo() const;

  std::string SetAutoStart(bool enabled);
  std::string SetKeepInBackground(bool enabled);
  std::string DismissOnboarding();
  std::string MinimizeWindow();
  std::string HideWindow();
  std::string QuitApp();
  std::string ReconnectTunnel();
  std::string PickFolder();
  std::string AddSharedFolder(const std::string& path);
  std::string AddDroppedPaths(const std::vector<std::string>& paths);
  void HandleNativeFileDrop(const std::vector<std::string>& paths);
  std::string RemoveSharedFolder(const std::string& path);
  std::string RevealInFinder(const std::string& path);
  std::string Login(const std::string& username, const std::string& password, const std::string& server);
  std::string Register(const std::string& username, const std::string& password, const std::string& nickname,
                       const std::string& server);
  std::string Logout();
  std::string DeleteAccount(const std::string& password);

  // For tests and shutdown: waits until no task that the service started
  // (scans, retries, index reports, callbacks) runs any more; true when
  // idle within `timeout`.
  bool WaitIdle(Duration timeout) const;
  // The tunnel, once Init made it.
  std::shared_ptr<tunnel::TunnelClient> Tunnel() const;

 private:
  explicit DesktopService(Options options);

  struct ProbeResult {
    bool reachable = false;
    bool timed_out = false;
  };
  ProbeResult probeFolderAccess(const std::string& path, Duration limit) const;
  // The scan cycle, again while requests came during it.
  void scanAndSync(bool is_retry);
  // One scan cycle; true when a request came while it ran.
  bool scanOnce(bool is_retry);
  void onConnected();
  void onUploadComplete(const std::string& path);
  void startLocalMediaServer();
  void syncResources(std::vector<scanner::ResourceItem> items);
  // Runs `work` on a task of its own, counted for WaitIdle.
  void spawn(std::function<void(DesktopService&)> work);
  // Counts one task of the service for WaitIdle for as long as it lives, so
  // the count ends however the task does, an exception included. It keeps
  // the service alive until then.
  class CountedTask {
   public:
    explicit CountedTask(std::shared_ptr<DesktopService> service);
    ~CountedTask();
    CountedTask(const CountedTask&) = delete;
    CountedTask& operator=(const CountedTask&) = delete;
    DesktopService& service() const { return *service_; }

   private:
    const std::shared_ptr<DesktopService> service_;
  };
  // After a change of the shared folders: the sandbox's list, a fresh retry
  // budget and a new scan.
  void sharedFoldersChanged(const std::vector<std::string>& folders);
  std::string signIn(const std::string& server, const std::string& token, uint64_t user_id,
                     const std::string& username, const std::string& nickname);
  void clearAccount(const std::string& server);

  const Options options_;

  // Guards every field below except tunnelClient_ (set once by Init, before
  // any page call) and the task counter. Lock order: mu_, then the
  // configuration's lock, then the tunnel's; the tunnel's status callback
  // runs after the tunnel released its own lock.
  mutable std::shared_mutex mu_;
  std::shared_ptr<MainWindow> win_;
  bool forceQuit_ = false;
  std::vector<scanner::ResourceItem> resources_;
  std::map<std::string, int64_t> counts_;
  int64_t scanVersion_ = 0;
  bool syncAfterScan_ = false;
  bool rescanPending_ = false;  // a scan was asked for while one ran
  int tccRetryCount_ = 0;
  std::string lastSyncTime_;
  // What the tunnel last reported. Its loop writes here through a hold of
  // its own, never through the service: a callback that held the service
  // could make the loop's own thread the one that destroys it, where the
  // wait for the loop cannot wait.
  struct TunnelStatus {
    std::mutex mu;
    bool online = false;
    std::string message;
  };
  const std::shared_ptr<TunnelStatus> tunnelStatus_ = std::make_shared<TunnelStatus>();
  bool scanning_ = false;
  int scannedFiles_ = 0;
  int scannedDirs_ = 0;
  int totalDirs_ = 0;
  std::string currentScanFolder_;
  int mediaPort_ = 0;
  std::string mediaBaseURL_;

  std::shared_ptr<tunnel::TunnelClient> tunnelClient_;
  std::shared_ptr<sandbox::SandboxManager> sandbox_;  // set by Init, read under mu_
  std::unique_ptr<LocalMediaServer> mediaServer_;     // serves for the life of the service

  mutable std::mutex tasksMu_;
  mutable std::condition_variable tasksIdle_;
  int tasks_ = 0;
};

}  // namespace desktop::service
