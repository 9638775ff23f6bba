#include "zemi/downloads.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "zemi/app.h"
#include "zemi/window.h"

#include <mutex>
#include <set>

namespace zemi {
namespace {

namespace fp = base::filepath;

constexpr char kFallbackName[] = "download";

bool refusedInName(unsigned char c) {
  return c < 0x20 || c == 0x7f ||
         std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// The names uniquePath took for downloads that have not ended, process
// wide: a download's end removes only a file on this list.
struct reservedNames {
  std::mutex mu;
  std::set<std::string> paths;
};

reservedNames& reserved() {
  static reservedNames* names = new reservedNames;  // never destroyed: tasks may end late
  return *names;
}

// Creates `candidate` empty: true when it is now ours, false when the name
// was taken (by a file, a folder or anything else).
base::Result<bool> takeName(const std::string& candidate) {
  base::Result<base::fs::File> made = base::fs::File::CreateExclusive(candidate);
  if (made.ok()) {
    (void)made->Close();
    return true;
  }
  // Windows answers a folder in the way with "access denied", not "exists".
  if (made.error().Is(base::ErrorKind::Exist) || base::fs::Lstat(candidate).ok()) return false;
  return made.error();
}

}  // namespace

Remover Page::OnWillDownload(std::function<void(DownloadEvent&)> fn) {
  return w_->onWillDownload.add(std::move(fn));
}
Remover Page::OnDownloadDone(std::function<void(const Download&)> fn) {
  return w_->onDownloadDone.add(std::move(fn));
}

std::string downloadName(std::string_view suggested) {
  std::string slashed(suggested);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  std::string name = fp::Base(fp::Clean("/" + slashed, fp::Style::Posix), fp::Style::Posix);
  if (name == "." || name == "/") name.clear();
  for (char& c : name) {
    if (refusedInName(static_cast<unsigned char>(c))) c = '_';
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return kFallbackName;
  if (fp::IsWindowsDeviceName(name)) name.insert(0, "_");
  return name;
}

base::Result<std::string> uniquePath(const std::string& path) {
  const std::string ext = fp::Ext(path);
  const std::string stem = path.substr(0, path.size() - ext.size());
  for (uint64_t n = 1;; ++n) {
    std::string candidate = n == 1 ? path : stem + " (" + std::to_string(n) + ")" + ext;
    base::Result<bool> taken = takeName(candidate);
    if (!taken.ok()) return taken.error();
    if (!*taken) continue;
    std::lock_guard lock(reserved().mu);
    reserved().paths.insert(candidate);
    return candidate;
  }
}

void downloadEnded(const std::string& path, bool succeeded) {
  {
    std::lock_guard lock(reserved().mu);
    if (reserved().paths.erase(path) == 0) return;
  }
  if (succeeded) return;
  // Still the empty file uniquePath made: nothing was moved over it.
  if (base::Result<base::fs::FileInfo> info = base::fs::Lstat(path); info.ok() && info->is_regular && info->size == 0) {
    (void)base::fs::Remove(path);
  }
}

std::string downloadStarted(Window& w, const std::string& url, const std::string& suggestedName) {
  if (w.untrusted() && w.onWillDownload.len() == 0) return "";
  DownloadEvent event;
  event.URL = url;
  event.SuggestedName = downloadName(suggestedName);
  std::string reservation;
  if (base::Result<std::string> folder = App().Path("downloads");
      folder.ok() && base::fs::MkdirAll(*folder).ok()) {
    if (base::Result<std::string> taken = uniquePath(fp::Join({*folder, event.SuggestedName})); taken.ok()) {
      reservation = event.Path = *taken;
    }
  }
  fire1(w.onWillDownload, event);
  std::string answer = event.DefaultPrevented() ? "" : event.Path;
  // Refused, or moved elsewhere by a listener: the name is free again.
  if (!reservation.empty() && answer != reservation) downloadEnded(reservation, false);
  return answer;
}

void downloadFinished(Window& w, const std::string& url, const std::string& path,
                      const base::Status& result) {
  Download done;
  done.URL = url;
  done.Path = path;
  if (!result.ok()) done.Err = result.error();
  fire1(w.onDownloadDone, done);
}

}  // namespace zemi
