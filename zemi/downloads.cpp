#include "zemi/downloads.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "zemi/app.h"
#include "zemi/window.h"

namespace zemi {
namespace {

namespace fp = base::filepath;

constexpr char kFallbackName[] = "download";

bool refusedInName(unsigned char c) {
  return c < 0x20 || c == 0x7f ||
         std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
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

std::string uniquePath(const std::string& path) {
  if (!base::fs::Lstat(path).ok()) return path;
  const std::string ext = fp::Ext(path);
  const std::string stem = path.substr(0, path.size() - ext.size());
  for (uint64_t n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!base::fs::Lstat(candidate).ok()) return candidate;
  }
}

std::string downloadStarted(Window& w, const std::string& url, const std::string& suggestedName) {
  if (w.untrusted() && w.onWillDownload.len() == 0) return "";
  DownloadEvent event;
  event.URL = url;
  event.SuggestedName = downloadName(suggestedName);
  if (base::Result<std::string> folder = App().Path("downloads");
      folder.ok() && base::fs::MkdirAll(*folder).ok()) {
    event.Path = uniquePath(fp::Join({*folder, event.SuggestedName}));
  }
  fire1(w.onWillDownload, event);
  if (event.DefaultPrevented()) return "";
  return event.Path;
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
