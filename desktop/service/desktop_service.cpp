// The service's start-up, its state object, the scan-and-sync cycle and the
// library queries.

#include "desktop/service/desktop_service.h"

#include "base/filepath/filepath.h"
#include "base/json/json.h"
#include "base/log/log.h"
#include "base/task/task.h"
#include "desktop/service/service_text.h"
#include "desktop/tunnel/tunnel.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <utility>

namespace desktop::service {
namespace {

namespace fp = base::filepath;
using scanner::ResourceItem;

// Stands in for an empty folder name. The scan's playlist count and GetFolders both use it, so
// that they group items alike.
constexpr const char* kDefaultFolder = "默认目录";

// Matches the category rule of the library queries: empty and "all" take
// every item.
bool InCategory(const ResourceItem& item, const std::string& category) {
  return category.empty() || category == "all" || item.Type == category;
}

// The answer of a probe: a slot with room for one, so the probing task never
// waits for a caller that has given up.
struct ProbeSlot {
  // Stored before the event is set, so a waiter that saw the event reads the real answer and not
  // the initial false.
  std::atomic<bool> reachable{false};
  base::task::Event answered;  // set once `reachable` holds the answer
};

}  // namespace

ConfigAccess ConfigAccess::Process() {
  return ConfigAccess{
      [] { return config::Get(); },
      [](const config::Config& c) { return config::Save(c); },
      [](const std::function<void(config::Config&)>& change) { return config::Update(change); },
      [](std::string_view address) { return config::NormalizeServerURL(address); },
  };
}

ConfigAccess ConfigAccess::Of(config::Store& store) {
  // The functions keep only this pointer, so the store must outlive the returned object and its
  // copies.
  config::Store* s = &store;
  return ConfigAccess{
      [s] { return s->Get(); },
      [s](const config::Config& c) { return s->Save(c); },
      [s](const std::function<void(config::Config&)>& change) { return s->Update(change); },
      [s](std::string_view address) { return config::NormalizeServerURL(address, s->servers().default_url); },
  };
}

// False means the limit passed first, which a probe reports as a timeout. The folder's name is not
// needed for the wait.
bool WaitForProbe(const std::string&, const base::task::Event& answered, Duration limit) {
  return answered.WaitFor(limit);
}

base::Status ReadOneEntry(const std::string& folder) {
  // Only the first entry is read, so a huge folder answers as fast as a
  // small one.
  std::error_code ec;
  // Going through char8_t makes the path read as UTF-8; plain chars would be read in the system's
  // code page on Windows.
  const std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
  // An empty folder opens without an error and so counts as reachable.
  std::filesystem::directory_iterator it(path, ec);
  if (ec) return base::Error(fmt::format("open {}: {}", folder, ec.message()));
  return base::Ok();
}

// Init and spawn take weak and shared pointers to the service, so it has to be owned by a
// shared_ptr from the start.
std::shared_ptr<DesktopService> DesktopService::New(Options options) {
  return std::shared_ptr<DesktopService>(new DesktopService(std::move(options)));
}

DesktopService::DesktopService(Options options) : options_(std::move(options)) {}

// Counted tasks own a reference to the service, so none can still be running on it when this
// begins.
DesktopService::~DesktopService() {
  // The loop reads the sandbox and the files the service was given; a stop
  // ends it at once, even in a handshake, so it is waited for whole.
  if (tunnelClient_) {
    tunnelClient_->Stop();
    tunnelClient_->WaitStopped();
  }
  if (mediaServer_) mediaServer_->Stop();
}

void DesktopService::startLocalMediaServer() {
  auto server = std::make_unique<LocalMediaServer>();
  LocalMediaServer::Options media;
  media.port = options_.media_port;
  // The port and address are stored before serving starts, so every reader
  // sees them complete.
  base::Status started = server->Start(
      [this](int port, const std::string& base_url) {
        std::unique_lock lock(mu_);
        mediaPort_ = port;
        mediaBaseURL_ = base_url;
      },
      media);
  // A server that failed to start is dropped, and start-up goes on without it.
  if (started) mediaServer_ = std::move(server);
}

DesktopService::CountedTask::CountedTask(std::shared_ptr<DesktopService> service) : service_(std::move(service)) {
  std::lock_guard lock(service_->tasksMu_);
  ++service_->tasks_;
}

// The lock is released at the end of this body, before the service_ member lets go of its
// reference. That order matters because the reference may be the last one, and the mutex belongs
// to the service.
DesktopService::CountedTask::~CountedTask() {
  std::lock_guard lock(service_->tasksMu_);
  if (--service_->tasks_ == 0) service_->tasksIdle_.notify_all();
}

void DesktopService::spawn(std::function<void(DesktopService&)> work) {
  // Counted from here, so WaitIdle sees no gap before the task starts.
  auto counted = std::make_shared<CountedTask>(shared_from_this());
  base::task::Go([counted = std::move(counted), work = std::move(work)]() mutable {
    // Moved into a local so that the count falls when the work returns or throws, however long the
    // closure itself is kept.
    const std::shared_ptr<CountedTask> ends_with_the_work = std::move(counted);
    work(ends_with_the_work->service());
  });
}

// Returns false if work is still counted when the timeout passes. Work that spawns more work, such
// as a scan that starts a sync, adds the new task before its own ends, so the count does not touch
// zero in between.
bool DesktopService::WaitIdle(Duration timeout) const {
  std::unique_lock lock(tasksMu_);
  return tasksIdle_.wait_for(lock, timeout, [this] { return tasks_ == 0; });
}

std::shared_ptr<tunnel::TunnelClient> DesktopService::Tunnel() const { return tunnelClient_; }

void DesktopService::Init() {
  startLocalMediaServer();

  config::Config cfg = options_.config.get();
  base::log::Printf("🔧 读取配置: Token长度={}, ServerURL={}, UserID={}", cfg.Token.size(), cfg.ServerURL,
                    cfg.UserID);

  // The system's own entry wins over the stored setting, since it can be changed outside the
  // program. The configuration is written only when the two differ.
  if (const bool system = CheckAutoStartStatus(options_.autostart); system != cfg.AutoStart) {
    (void)options_.config.update([system](config::Config& c) { c.AutoStart = system; });
  }

  // The four category folders of the sandbox are always shared. No other
  // folder is added here: the user chooses what else to share.
  cfg = options_.config.get();
  // If the sandbox cannot be set up, sandbox_ stays empty and start-up continues with the folders
  // already configured.
  if (base::Result<std::shared_ptr<sandbox::SandboxManager>> box =
          sandbox::InitSandbox(cfg.SharedFolders, options_.sandbox)) {
    std::shared_ptr<sandbox::SandboxManager> sb = *box;
    std::vector<std::string> folders;
    (void)options_.config.update([&](config::Config& c) {
      for (const std::string* dir : {&sb->AudioDir, &sb->VideoDir, &sb->ImageDir, &sb->DocumentDir}) {
        // This runs at each start, so a folder already in the list must not be added twice.
        if (std::find(c.SharedFolders.begin(), c.SharedFolders.end(), *dir) == c.SharedFolders.end()) {
          c.SharedFolders.push_back(*dir);
        }
      }
      // Copied inside the change, so the sandbox gets the very list that was just edited.
      folders = c.SharedFolders;
    });
    sb->UpdateExtraShared(folders);
    std::unique_lock lock(mu_);
    sandbox_ = sb;
  }

  cfg = options_.config.get();
  // The service owns the tunnel, so callbacks holding a strong reference would form a cycle and
  // neither would ever be destroyed. Once the service is gone, lock() gives null and the event is
  // ignored.
  std::weak_ptr<DesktopService> weak = weak_from_this();
  // Captures the shared status object and not the service, and takes only that object's lock.
  // GetState holds mu_ while it calls into the tunnel, so taking mu_ here could deadlock.
  auto on_status = [status = tunnelStatus_](bool online, const std::string& text) {
    std::lock_guard lock(status->mu);
    status->online = online;
    status->message = text;
  };
  tunnelClient_ = tunnel::TunnelClient::NewTunnelClient(cfg.ServerURL, cfg.Token, cfg.DeviceID,
                                                        cfg.DeviceName, on_status, options_.tunnel);
  // The tunnel runs these on tasks of its own; they count as the service's
  // work while they run.
  tunnelClient_->SetOnConnected([weak] {
    if (std::shared_ptr<DesktopService> self = weak.lock()) {
      const CountedTask counted(self);
      self->onConnected();
    }
  });
  tunnelClient_->SetOnUploadComplete([weak](const std::string& path) {
    if (std::shared_ptr<DesktopService> self = weak.lock()) {
      const CountedTask counted(self);
      self->onUploadComplete(path);
    }
  });

  // The scan reads tunnelClient_ without a lock, so it is started only after that pointer is set.
  // It runs as a task so that Init does not wait for the disk.
  spawn([](DesktopService& s) { (void)s.ScanAndSync(); });
  tunnelClient_->Start();
}

// Sends the index already held when there is one, so a reconnect does not cost a new scan. An
// empty index may mean that nothing has been scanned yet, so that case scans first.
void DesktopService::onConnected() {
  base::log::Line("⚡ 隧道已连通，同步本地资源索引至服务端...");
  std::vector<ResourceItem> items;
  {
    std::unique_lock lock(mu_);
    if (scanning_) {
      // The running scan reports the index when it ends.
      syncAfterScan_ = true;
      return;
    }
    // Copied under the lock and sent after it is released.
    items = resources_;
  }
  if (!items.empty()) {
    syncResources(std::move(items));
  } else {
    (void)ScanAndSync();
  }
}

void DesktopService::onUploadComplete(const std::string& path) {
  base::log::Printf("📥 收到手机端上传新文件，立即刷新本地索引并同步至中继云: {}", path);
  (void)ScanAndSync();
}

void DesktopService::syncResources(std::vector<ResourceItem> items) {
  std::shared_ptr<tunnel::TunnelClient> tunnel = tunnelClient_;
  if (!tunnel) return;
  // Sending happens on a task so that callers do not wait for the network, and the task holds its
  // own reference to the tunnel. A failure is only logged; a later scan or connection sends the
  // index again.
  spawn([tunnel, items = std::move(items)](DesktopService&) {
    if (base::Status sent = tunnel->SyncResources(items); !sent) {
      base::log::Printf("⚠️ 上报资源索引失败: {}", sent.error());
    }
  });
}

void DesktopService::SetWindow(std::shared_ptr<MainWindow> win) {
  std::unique_lock lock(mu_);
  win_ = std::move(win);
}

bool DesktopService::ShouldForceQuit() const {
  std::shared_lock lock(mu_);
  return forceQuit_;
}

std::string DesktopService::MediaBaseURL() const {
  std::shared_lock lock(mu_);
  return mediaBaseURL_;
}

std::string DesktopService::GetState() const {
  // Lock order: the service's lock, then the configuration's (Get), then the
  // tunnel's (GetStats).
  std::shared_lock lock(mu_);
  const config::Config cfg = options_.config.get();
  tunnel::TunnelStats stats;
  if (tunnelClient_) stats = tunnelClient_->GetStats();

  base::json::Value folders = base::json::Value::array();
  for (const std::string& f : cfg.SharedFolders) folders.push_back(f);

  base::json::Value counts = base::json::Value::object();
  // Zeros go in first, so the page finds these keys even before the first scan has finished.
  for (const char* key : {"all", "audio", "video", "image", "file", "playlists"}) counts[key] = 0;
  for (const auto& [key, n] : counts_) counts[key] = n;

  base::json::Value v = base::json::Value::object();
  v["server_url"] = cfg.ServerURL;
  // The page only tells whether an account is signed in; the token itself
  // never leaves the native side.
  v["token"] = cfg.Token.empty() ? "" : "signed-in";
  v["user_id"] = cfg.UserID;
  v["username"] = cfg.Username;
  v["nickname"] = cfg.Nickname;
  v["device_id"] = cfg.DeviceID;
  v["device_name"] = cfg.DeviceName;
  v["shared_folders"] = std::move(folders);
  v["auto_start"] = cfg.AutoStart;
  v["keep_in_background"] = cfg.KeepInBackground;
  v["onboarding_done"] = cfg.OnboardingDone;
  {
    // Taken while mu_ is held. This order is sound because the status callback takes this lock
    // alone.
    std::lock_guard status_lock(tunnelStatus_->mu);
    v["is_online"] = tunnelStatus_->online;
    v["status_msg"] = tunnelStatus_->message;
  }
  v["tunnel_state"] = stats.State;
  v["last_ping_time"] = stats.LastPingTime;
  v["latency_ms"] = stats.LatencyMs;
  v["reconnect_count"] = stats.ReconnectCount;
  v["resource_count"] = resources_.size();
  v["scan_version"] = scanVersion_;
  v["counts"] = std::move(counts);
  v["last_sync_time"] = lastSyncTime_;
  v["scanning"] = scanning_;
  v["scanned_files"] = scannedFiles_;
  v["scanned_dirs"] = scannedDirs_;
  v["total_dirs"] = cfg.SharedFolders.size();
  v["current_scan_folder"] = currentScanFolder_;
  v["media_base_url"] = mediaBaseURL_;
  v["os"] = "windows";
  return base::json::Encode(v);
}

// Runs the scan on the caller's task. Ok is returned even when another scan was running and this
// request was only noted for a follow-up.
base::Status DesktopService::ScanAndSync() {
  {
    std::unique_lock lock(mu_);
    // Each explicit request gets a fresh allowance of one retry for folders that time out.
    tccRetryCount_ = 0;
  }
  scanAndSync(false);
  return base::Ok();
}

// Opening a folder can block for as long as the system likes, so it happens on a separate task
// while this one waits no longer than the limit. The task holds the slot, the probe and the path
// but nothing of the service, so it may finish after the service is gone.
DesktopService::ProbeResult DesktopService::probeFolderAccess(const std::string& path, Duration limit) const {
  auto slot = std::make_shared<ProbeSlot>();
  FolderProbe probe = options_.probe;
  base::task::Go([slot, probe, path] {
    slot->reachable = probe(path).ok();
    slot->answered.Set();
  });
  if (!options_.probe_wait(path, slot->answered, limit)) {
    return ProbeResult{false, true};  // the late answer is dropped
  }
  return ProbeResult{slot->reachable.load(), false};
}

// scanOnce returns true when requests came in while it ran. The scan that follows answers those
// requests and is no longer a retry, so the flag is dropped.
void DesktopService::scanAndSync(bool is_retry) {
  while (scanOnce(is_retry)) is_retry = false;
}

// Claims the scanning flag, probes and scans with the lock released, then stores the results in
// one locked step. The return value asks the caller for another round.
bool DesktopService::scanOnce(bool is_retry) {
  config::Config cfg;
  std::vector<std::string> folders;
  {
    // Lock order: the service's lock, then the configuration's.
    std::unique_lock lock(mu_);
    if (scanning_) {
      // One scan at a time. The running one read the folders before this
      // request (a folder just added, a file just uploaded), so one more
      // scan follows it, for every request that came meanwhile.
      rescanPending_ = true;
      return false;
    }
    cfg = options_.config.get();
    folders = cfg.SharedFolders;
    // Set under the same lock as the test above, so two callers cannot both start a scan.
    scanning_ = true;
    scannedFiles_ = 0;
    scannedDirs_ = 0;
    totalDirs_ = static_cast<int>(folders.size());
    currentScanFolder_.clear();
  }

  // Until the results are stored, any way out leaves the service idle again.
  bool stored = false;
  // Covers an exception on the way to the results. Without it scanning_ would stay true and each
  // later request would be put off for good.
  struct Reset {
    DesktopService* s;
    bool* stored;
    ~Reset() {
      if (*stored) return;
      std::unique_lock lock(s->mu_);
      s->scanning_ = false;
      s->currentScanFolder_.clear();
      s->syncAfterScan_ = false;
      s->rescanPending_ = false;
    }
  } reset{this, &stored};

  std::vector<std::string> reachable;
  bool had_timeout = false;
  // Each entry is taken as stored: a folder's name may end in blanks, and
  // trimmed it would name the folder holding it.
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    {
      // Locked only for this assignment: the probe below may wait for its full limit, and GetState
      // must be able to report progress meanwhile.
      std::unique_lock lock(mu_);
      currentScanFolder_ = fp::Base(folder);
    }
    const ProbeResult probe = probeFolderAccess(folder, options_.probe_limit);
    if (probe.reachable) {
      reachable.push_back(folder);
    } else if (probe.timed_out) {
      base::log::Printf(
          "⏱️ 目录访问超时（可能正在等待 macOS 授权弹窗），本轮跳过稍后重试: "
          "{}",
          folder);
      had_timeout = true;
    } else {
      base::log::Printf("⚠️ 目录不可访问，已跳过: {}", folder);
    }
  }

  // The limit covers the scan alone; the time spent on probes above is not counted against it.
  auto [ctx, cancel] = base::task::WithTimeout(base::task::Context::Background(), options_.scan_limit);
  // The progress callback takes mu_, so the lock must not be held during this call.
  std::vector<ResourceItem> items = scanner::ScanFoldersWithContext(
      ctx, reachable, cfg.UserID, cfg.DeviceID, [this](int files, int dirs, const std::string& name) {
        std::unique_lock lock(mu_);
        scannedFiles_ = files;
        scannedDirs_ = dirs;
        currentScanFolder_ = name;
      });
  cancel();

  std::map<std::string, int64_t> counts{{"all", static_cast<int64_t>(items.size())},
                                        {"audio", 0},
                                        {"video", 0},
                                        {"image", 0},
                                        {"file", 0},
                                        {"playlists", 0}};
  // A playlist is a distinct pair of folder and type: one folder with three videos and two images
  // adds 5 to "all" and 2 to "playlists".
  std::set<std::pair<std::string, std::string>> playlists;
  for (const ResourceItem& item : items) {
    counts[item.Type] += 1;
    playlists.emplace(item.Folder.empty() ? kDefaultFolder : item.Folder, item.Type);
  }
  counts["playlists"] = static_cast<int64_t>(playlists.size());

  bool sync_requested = false;
  bool rescan = false;
  bool schedule_retry = false;
  const size_t item_count = items.size();
  // Copied now because items is moved into resources_ below, while the upload starts only after
  // the lock is released.
  std::vector<ResourceItem> to_sync = items;
  {
    std::unique_lock lock(mu_);
    resources_ = std::move(items);
    counts_ = std::move(counts);
    ++scanVersion_;
    scannedFiles_ = static_cast<int>(item_count);
    scannedDirs_ = static_cast<int>(reachable.size());
    lastSyncTime_ = base::log::LocalTimeOfDay();
    scanning_ = false;
    currentScanFolder_.clear();
    // Both request flags are taken and cleared in the same locked step that ends the scan. A
    // request before this point is seen here, and one after it finds scanning_ false and starts
    // its own scan, so none is lost.
    sync_requested = syncAfterScan_;
    syncAfterScan_ = false;
    rescan = rescanPending_;
    rescanPending_ = false;
    // From here Reset must do nothing, or it would wipe the flags of a scan that began after this
    // lock was released.
    stored = true;
    // One retry per request: the first scan with a timeout raises the count from 0 to 1, and
    // neither the retry nor a follow-up scan schedules another.
    if (had_timeout && !is_retry && tccRetryCount_ <= 0) {
      ++tccRetryCount_;
      schedule_retry = true;
    }
  }

  base::log::Printf("📂 本地扫描完成，共有 {} 个资源（{}/{} 个目录可访问）", item_count, reachable.size(),
                    folders.size());

  if (schedule_retry) {
    const Duration delay = options_.retry_delay;
    // The waiting task is counted, so WaitIdle also waits through the delay, and it keeps the
    // service alive until the retry ends.
    spawn([delay](DesktopService& s) {
      std::this_thread::sleep_for(delay);
      s.scanAndSync(true);
    });
  }

  // Read again because the account may have changed during the scan. Without a token nothing is
  // sent, but the results stay stored for local use.
  const config::Config now = options_.config.get();
  std::shared_ptr<tunnel::TunnelClient> tunnel = tunnelClient_;
  if (now.Token.empty() || !tunnel) return rescan;
  const bool online = tunnel->IsOnline();
  if (online) {
    syncResources(std::move(to_sync));
  } else if (sync_requested) {
    // Nothing is queued here; onConnected sends the stored index once the tunnel is up.
    base::log::Line("⏳ 隧道建立中，等待建立后自动同步...");
  }
  return rescan;
}

std::string DesktopService::GetResources(const std::string& category, const std::string& query,
                                         const std::string& folder) const {
  // Trimmed and lowered once, then searched for in each item's lowered name and path. A query of
  // blanks alone becomes empty and filters nothing.
  const std::string q = internal::ToLower(internal::TrimSpace(query));
  std::shared_lock lock(mu_);
  base::json::Value out = base::json::Value::array();
  for (const ResourceItem& item : resources_) {
    if (!InCategory(item, category)) continue;
    if (!folder.empty() && item.Folder != folder) continue;
    if (!q.empty() && internal::ToLower(item.Name).find(q) == std::string::npos &&
        internal::ToLower(item.Path).find(q) == std::string::npos) {
      continue;
    }
    out.push_back(scanner::ToJson(item));
  }
  // No match gives the JSON text null and not an empty array, so callers must expect both forms.
  if (out.empty()) return "null";
  return base::json::Encode(out);
}

std::string DesktopService::GetFolders(const std::string& category) const {
  struct FolderStat {
    std::string Folder;
    std::string Type;
    int64_t Count = 0;
    int64_t TotalSize = 0;
    std::string CoverPath;
  };
  std::vector<FolderStat> groups;
  {
    std::shared_lock lock(mu_);
    std::map<std::pair<std::string, std::string>, size_t> index;
    for (const ResourceItem& item : resources_) {
      if (!InCategory(item, category)) continue;
      const std::string folder = item.Folder.empty() ? kDefaultFolder : item.Folder;
      // The candidate index is the place a new group would take. If the pair is already known,
      // emplace keeps the old index and the item joins that group.
      auto [it, fresh] = index.emplace(std::make_pair(folder, item.Type), groups.size());
      // The group's cover path is that of its first item in scan order.
      if (fresh) groups.push_back(FolderStat{folder, item.Type, 0, 0, item.Path});
      FolderStat& g = groups[it->second];
      g.Count += 1;
      g.TotalSize += item.Size;
    }
  }
  if (groups.empty()) return "null";
  // The stable sort keeps groups of equal count in the order they were first met, so the list does
  // not shuffle between calls.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const FolderStat& a, const FolderStat& b) { return a.Count > b.Count; });
  base::json::Value out = base::json::Value::array();
  for (const FolderStat& g : groups) {
    base::json::Value v = base::json::Value::object();
    v["folder"] = g.Folder;
    v["type"] = g.Type;
    v["count"] = g.Count;
    v["total_size"] = g.TotalSize;
    if (!g.CoverPath.empty()) v["cover_path"] = g.CoverPath;
    out.push_back(std::move(v));
  }
  return base::json::Encode(out);
}

std::string DesktopService::GetSandboxInfo() const {
  std::shared_ptr<sandbox::SandboxManager> sb;
  {
    std::shared_lock lock(mu_);
    // The copied pointer keeps the sandbox alive after the lock is released.
    sb = sandbox_;
  }
  if (!sb) return "{}";
  base::json::Value v = base::json::Value::object();
  v["root"] = sb->SandboxRoot;
  v["audios"] = sb->AudioDir;
  v["videos"] = sb->VideoDir;
  v["images"] = sb->ImageDir;
  v["documents"] = sb->DocumentDir;
  v["extra_count"] = sb->ExtraShared().size();
  return base::json::Encode(v);
}

}  // namespace desktop::service
