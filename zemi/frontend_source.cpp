/*
 * Answers front-end names from a folder on disk. Both kind and serve pass the name through resolve
 * first, so a name found to lie outside the root looks the same as a missing one.
 * currentFrontendSource chooses the folder anew at each call, and the shared pointer it returns
 * keeps that source alive while a request uses it.
 */
#include "zemi/frontend_source.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/osinfo/osinfo.h"
#include "base/result.h"
#include "zemi/trust.h"

namespace zemi {
namespace {

namespace fp = base::filepath;
namespace fs = base::fs;
namespace http = base::httpserver;

// Windows file names ignore case, so containment is compared the same way there.
constexpr bool kFoldCase = fp::kHostStyle == fp::Style::Windows;

class folderSource final : public frontendSource {
 public:
  explicit folderSource(std::string folder) : root_(fp::Clean(folder)) {}

  Kind kind(std::string_view name) const override {
    base::Result<std::string> path = resolve(name);
    if (!path.ok()) return Kind::Missing;
    base::Result<fs::FileInfo> info = fs::Stat(*path);
    if (!info.ok()) return Kind::Missing;
    return info->is_dir ? Kind::Folder : Kind::File;
  }

  void serve(const http::Request& request, http::Response& response, std::string_view name) const override {
    base::Result<std::string> path = resolve(name);
    if (!path.ok()) {
      http::Error(response, "404 page not found", 404);
      return;
    }
    http::ServeFile(request, response, *path);
  }

 private:
  // The file's path below the folder; NotExist when it lies outside, by
  // its name or through a link.
  base::Result<std::string> resolve(std::string_view name) const {
    const std::string path = fp::Join({root_, fp::FromSlash(name)});
    // Judged by spelling alone: "../secret.txt" joins to a path beside the root and stops here,
    // before the disk is asked.
    if (!fp::Contains(root_, path, fp::kHostStyle, kFoldCase)) return outside(name);
    // A file that is not there yet leads nowhere; the server answers it.
    base::Result<std::string> real = fs::EvalSymlinks(path);
    if (!real.ok()) return path;
    // The root may itself be reached through a link, so both sides are resolved; a real path
    // compared with an unresolved root would then seem to lie outside.
    base::Result<std::string> realRoot = fs::EvalSymlinks(root_);
    if (!realRoot.ok() || !fp::Contains(*realRoot, *real, fp::kHostStyle, kFoldCase)) return outside(name);
    return path;
  }

  static base::Error outside(std::string_view name) {
    return base::Error(fmt::format("{} lies outside the front-end folder", name), base::ErrorKind::NotExist);
  }

  std::string root_;
};

}  // namespace

std::shared_ptr<const frontendSource> folderFrontendSource(std::string folder) {
  return std::make_shared<folderSource>(std::move(folder));
}

std::shared_ptr<const frontendSource> currentFrontendSource() {
  if (isProduction()) return nullptr;
  std::optional<std::string> folder = base::osinfo::Getenv("ZEMI_FRONTEND_DIST");
  if (!folder || folder->empty()) return nullptr;
  return folderFrontendSource(std::move(*folder));
}

}  // namespace zemi
