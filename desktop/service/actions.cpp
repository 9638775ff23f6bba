// The service's actions on settings, the window, the tunnel and the shared
// folders.

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/json/json.h"
#include "base/log/log.h"
#include "desktop/service/desktop_service.h"
#include "desktop/service/service_text.h"
#include "desktop/tunnel/tunnel.h"

#include <algorithm>

namespace desktop::service {
namespace {

namespace fp = base::filepath;

bool Contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The folder that a dropped or chosen path stands for: a folder is itself, a
// file its parent. None when the path cannot be looked up. The path is taken
// exactly as the system gave it: a folder's name may end in blanks or be
// nothing else, and trimmed it would name a larger folder than the one chosen.
std::optional<std::string> FolderOf(const std::string& path) {
  base::Result<base::fs::FileInfo> info = base::fs::Stat(path);
  if (!info) return std::nullopt;
  if (info->is_dir) return path;
  return fp::Dir(path);
}

// Only an absolute path on a local drive reaches the file manager, so text
// from the page can never turn into one of its switches.
bool IsLocalAbsolute(const std::string& path) {
  if (!fp::IsAbs(path)) return false;
  if constexpr (fp::kHostStyle == fp::Style::Windows) {
    // A drive letter; UNC and device paths ("\\host\share", "\\?\") are not local drives.
    const std::string volume = fp::VolumeName(path);
    return volume.size() == 2 && volume[1] == ':';
  }
  return true;
}

}  // namespace

std::string DesktopService::SetAutoStart(bool enabled) {
  if (base::Status applied = ApplyAutoStart(enabled, options_.autostart); !applied) {
    base::log::Printf("⚠️ 设置开机自启失败: {}", applied.error());
    return fmt::format("Failed to configure auto-start: {}", applied.error());
  }
  (void)options_.config.update([enabled](config::Config& c) { c.AutoStart = enabled; });
  return "ok";
}

std::string DesktopService::SetKeepInBackground(bool enabled) {
  (void)options_.config.update([enabled](config::Config& c) { c.KeepInBackground = enabled; });
  return "ok";
}

std::string DesktopService::DismissOnboarding() {
  (void)options_.config.update([](config::Config& c) { c.OnboardingDone = true; });
  return "ok";
}

std::string DesktopService::MinimizeWindow() {
  std::shared_ptr<MainWindow> win;
  {
    std::shared_lock lock(mu_);
    win = win_;
  }
  // Not under the lock: minimising waits for the UI thread, whose close
  // listener reads the service too.
  if (win) win->Minimize();
  return "ok";
}

// The window is minimised, not hidden, so the user always finds it again.
std::string DesktopService::HideWindow() { return MinimizeWindow(); }

std::string DesktopService::QuitApp() {
  std::shared_ptr<MainWindow> win;
  {
    std::unique_lock lock(mu_);
    forceQuit_ = true;
    win = win_;
  }
  if (tunnelClient_) tunnelClient_->Stop();
  if (win) win->QuitApplication();
  return "ok";
}

std::string DesktopService::ReconnectTunnel() {
  if (tunnelClient_) tunnelClient_->ReconnectNow();
  return "ok";
}

std::string DesktopService::PickFolder() {
  std::shared_ptr<MainWindow> win;
  {
    std::shared_lock lock(mu_);
    win = win_;
  }
  if (!win) return "";
  return win->ChooseFolder("Choose Folder to Share");
}

void DesktopService::sharedFoldersChanged(const std::vector<std::string>& folders) {
  std::shared_ptr<sandbox::SandboxManager> sb;
  {
    std::unique_lock lock(mu_);
    sb = sandbox_;
    tccRetryCount_ = 0;
  }
  if (sb) sb->UpdateExtraShared(folders);
  spawn([](DesktopService& s) { (void)s.ScanAndSync(); });
}

std::string DesktopService::AddSharedFolder(const std::string& path) {
  if (path.empty()) return "Folder path is empty";
  std::optional<std::string> folder = FolderOf(path);
  if (!folder) return "Selected path does not exist or cannot be accessed";

  bool already = false;
  std::vector<std::string> folders;
  // The check and the append happen in one step, so two concurrent adds of
  // the same folder cannot both succeed.
  (void)options_.config.update([&](config::Config& c) {
    if (Contains(c.SharedFolders, *folder)) {
      already = true;
      return;
    }
    c.SharedFolders.push_back(*folder);
    folders = c.SharedFolders;
  });
  if (already) return "Folder is already in your shared list";
  sharedFoldersChanged(folders);
  return "ok";
}

std::string DesktopService::AddDroppedPaths(const std::vector<std::string>& paths) {
  // Look the paths up before taking the configuration's lock.
  std::vector<std::string> dropped;
  for (const std::string& p : paths) {
    if (p.empty()) continue;
    if (std::optional<std::string> folder = FolderOf(p)) dropped.push_back(*folder);
  }

  int added = 0;
  int existed = 0;
  base::json::Value names = nullptr;
  std::vector<std::string> folders;
  auto apply = [&](config::Config& c) {
    added = 0;
    existed = 0;
    names = nullptr;
    for (const std::string& folder : dropped) {
      if (Contains(c.SharedFolders, folder)) {
        ++existed;
        continue;
      }
      c.SharedFolders.push_back(folder);
      if (names.is_null()) names = base::json::Value::array();
      names.push_back(fp::Base(folder));
      ++added;
    }
    folders = c.SharedFolders;
  };
  // Nothing is written unless a folder is new.
  config::Config probe = options_.config.get();
  apply(probe);
  if (added > 0) {
    (void)options_.config.update(apply);
    if (added > 0) sharedFoldersChanged(folders);
  }

  base::json::Value result = base::json::Value::object();
  result["added"] = added;
  result["existed"] = existed;
  result["names"] = names;
  return base::json::Encode(result);
}

void DesktopService::HandleNativeFileDrop(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  const std::string result = AddDroppedPaths(paths);
  std::shared_ptr<MainWindow> win;
  {
    std::shared_lock lock(mu_);
    win = win_;
  }
  if (win)
    win->EvalInPage(
        fmt::format("if(window.onNativeFileDropResult){{window.onNativeFileDropResult({});}}", result));
}

std::string DesktopService::RemoveSharedFolder(const std::string& path) {
  std::vector<std::string> folders;
  (void)options_.config.update([&](config::Config& c) {
    std::erase(c.SharedFolders, path);
    folders = c.SharedFolders;
  });
  sharedFoldersChanged(folders);
  return "ok";
}

std::string DesktopService::RevealInFinder(const std::string& path) {
  if (path.empty()) return "Path is empty";
  if (!IsLocalAbsolute(path)) return "Path must be an absolute local path";
  // Explorer reads its command line by rules of its own and splits it at
  // commas outside quotes: the path always travels in quotes. It takes no
  // escaped quote, so one in the path would end the quoting and let the
  // rest pass as Explorer's own switches.
  if (path.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string::npos) {
    return "Path must not hold a double quote, line break or NUL";
  }
  if (base::fs::IsDir(path)) {
    (void)options_.start_command("explorer", {path}, base::process::Quoting{0});
  } else {
    (void)options_.start_command("explorer", {"/select,", path}, base::process::Quoting{1});
  }
  return "ok";
}

}  // namespace desktop::service
