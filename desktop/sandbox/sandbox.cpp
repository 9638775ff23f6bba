#include "desktop/sandbox/sandbox.h"

#include "base/log/log.h"
#include "base/osinfo/osinfo.h"

#include <array>
#include <cctype>
#include <mutex>

namespace desktop::sandbox {

namespace fp = base::filepath;

namespace {

constexpr std::array<const char*, 5> kBlockedHomeEntries = {".ssh", ".gnupg", ".bash_history",
                                                            ".zsh_history", ".config"};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool HasPrefix(std::string_view text, std::string_view prefix, bool fold_case) {
  if (text.size() < prefix.size()) return false;
  if (!fold_case) return text.substr(0, prefix.size()) == prefix;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

std::string RootFor(const Options& options) {
  const std::string& home = *options.home;
  return fp::Join({home.empty() ? std::string_view(".") : std::string_view(home), "Hearthvault"}, options.style);
}

Options WithResolver(Options options) {
  if (!options.resolve) {
    options.resolve = [](const std::string& path) { return base::fs::ResolveExisting(path); };
  }
  return options;
}

// Names Windows will not hold as a file: the device names, with or without
// an extension and trailing spaces before it.
bool ReservedDeviceName(std::string_view name) {
  std::string stem = Lower(std::string(name.substr(0, name.find('.'))));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

bool UnusableName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return true;  // ".", ".." included
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == ':') return true;
  }
  return ReservedDeviceName(name);
}

std::mutex g_current_mu;
std::shared_ptr<SandboxManager> g_current;

}  // namespace

SandboxManager::SandboxManager(Options options, std::vector<std::string> shared)
    : SandboxRoot(RootFor(options)),
      AudioDir(fp::Join({SandboxRoot, "audios"}, options.style)),
      VideoDir(fp::Join({SandboxRoot, "videos"}, options.style)),
      ImageDir(fp::Join({SandboxRoot, "images"}, options.style)),
      DocumentDir(fp::Join({SandboxRoot, "documents"}, options.style)),
      options_(WithResolver(std::move(options))),
      extra_shared_(std::move(shared)) {
  const std::string& home = *options_.home;
  if (home.empty()) return;
  std::string resolved_home = home;
  if (fp::IsAbs(home, options_.style)) resolved_home = Resolve(fp::Clean(home, options_.style));
  for (const char* entry : kBlockedHomeEntries) {
    blocked_.push_back(fp::Join({home, entry}, options_.style));
    if (resolved_home != home) blocked_.push_back(fp::Join({resolved_home, entry}, options_.style));
  }
}

void SandboxManager::UpdateExtraShared(std::vector<std::string> shared) {
  std::unique_lock lock(mu_);
  extra_shared_ = std::move(shared);
}

std::vector<std::string> SandboxManager::ExtraShared() const {
  std::shared_lock lock(mu_);
  return extra_shared_;
}

const std::string& SandboxManager::GetCategoryDir(const std::string& category) const {
  const std::string lower = Lower(category);
  if (lower == "audio") return AudioDir;
  if (lower == "image") return ImageDir;
  if (lower == "video") return VideoDir;
  return DocumentDir;
}

bool SandboxManager::FoldCase() const {
  return options_.fold_case.value_or(options_.style == fp::Style::Windows);
}

std::optional<std::string> SandboxManager::BlockedEntry(const std::string& path) const {
  for (const std::string& entry : blocked_) {
    // A plain prefix test: a sibling such as ".configs" is blocked too.
    if (HasPrefix(path, entry, FoldCase())) return entry;
  }
  return std::nullopt;
}

// Where a cleaned path really lands, links in every component followed; a
// relative path is left as it is (no root is relative, so it never passes).
std::string SandboxManager::Resolve(const std::string& cleaned) const {
  if (!fp::IsAbs(cleaned, options_.style)) return cleaned;
  base::Result<std::string> resolved = options_.resolve(cleaned);
  return resolved ? fp::Clean(*resolved, options_.style) : cleaned;
}

base::Result<std::string> SandboxManager::IsPathAllowed(const std::string& path) const {
  if (path.empty()) return base::Error("请求路径为空", base::ErrorKind::Invalid);
  const std::string cleaned = fp::Clean(path, options_.style);
  if (cleaned.find('\0') != std::string::npos) {
    return base::Error("检测到非法空字符注入，已拦截", base::ErrorKind::Invalid);
  }
  const auto refuse_blocked = [&](const std::string& shown, const std::string& entry) {
    base::log::Printf("🚨 [安全警报] 拦截到试图访问系统敏感路径的请求: {}", shown);
    return base::Error(fmt::format("安全策略阻止: 禁止访问系统核心目录 {}", entry), base::ErrorKind::Permission);
  };
  if (auto entry = BlockedEntry(cleaned)) return refuse_blocked(cleaned, *entry);

  // Follow links in every component, so that a link inside a shared folder
  // cannot lead outside it, and test the blocked entries again where it lands.
  std::string target = cleaned;
  if (fp::IsAbs(cleaned, options_.style)) {
    base::Result<std::string> resolved = options_.resolve(cleaned);
    if (!resolved) return base::Wrapf(resolved.error(), "无法解析符号链接: {}", resolved.error());
    target = fp::Clean(*resolved, options_.style);
    if (auto entry = BlockedEntry(target)) return refuse_blocked(target, *entry);
  }

  std::vector<std::string> roots;
  {
    std::shared_lock lock(mu_);
    roots.reserve(extra_shared_.size() + 1);
    roots.push_back(SandboxRoot);
    roots.insert(roots.end(), extra_shared_.begin(), extra_shared_.end());
  }
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    const std::string clean_root = fp::Clean(root, options_.style);
    // The root is compared where it really lands too: a shared folder may
    // itself be reached through a link.
    if (fp::Contains(clean_root, target, options_.style, FoldCase()) ||
        fp::Contains(Resolve(clean_root), target, options_.style, FoldCase())) {
      return target;
    }
  }
  base::log::Printf("🚨 [隔离告警] 路径越界已被沙箱阻断: {} (不在允许的沙箱目录内)", target);
  return base::Error(fmt::format("安全隔离拦截: 文件 [{}] 不在授权的安全共享沙箱中", fp::Base(cleaned, options_.style)),
                     base::ErrorKind::Permission);
}

std::string SandboxManager::UploadBaseName(const std::string& file_name) {
  std::string_view name = file_name;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    name.remove_prefix(2);  // a leading drive
  }
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (UnusableName(name)) return "unnamed_file";
  return std::string(name);
}

base::Result<SandboxManager::CreatedFile> SandboxManager::SafeCreateSandboxFile(
    const std::string& category, const std::string& file_name) const {
  const std::string name = UploadBaseName(file_name);
  const std::string& dir = GetCategoryDir(category);

  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);

  // Exclusive creation both finds a free name and keeps an existing file
  // from ever being opened for writing, even when two uploads race.
  for (int n = 0; n <= 9999; ++n) {
    const std::string candidate =
        n == 0 ? name : fmt::format("{}_{}{}", stem, n, ext);
    const std::string path = fp::Join({dir, candidate}, options_.style);
    base::Result<base::fs::File> file = base::fs::File::CreateExclusive(path);
    if (file) return CreatedFile{std::move(*file), path};
    if (!file.error().Is(base::ErrorKind::Exist)) return file.error();
  }
  return base::Error(fmt::format("沙箱中已没有可用的文件名: {}", name), base::ErrorKind::Exist);
}

base::Result<std::shared_ptr<SandboxManager>> InitSandbox(std::vector<std::string> shared_folders,
                                                          Options options) {
  if (!options.home) {
    base::Result<std::string> home = base::osinfo::HomeDir();
    options.home = home ? *home : std::string();
  }
  auto sandbox = std::make_shared<SandboxManager>(std::move(options), std::move(shared_folders));
  for (const std::string* dir : {&sandbox->SandboxRoot, &sandbox->AudioDir, &sandbox->VideoDir,
                                 &sandbox->ImageDir, &sandbox->DocumentDir}) {
    if (base::Status made = base::fs::MkdirAll(*dir); !made) {
      return base::Wrapf(made.error(), "创建沙箱隔离文件夹失败 [{}]: {}", *dir, made.error());
    }
  }
  {
    std::lock_guard lock(g_current_mu);
    g_current = sandbox;
  }
  base::log::Printf("🛡️ PC 隔离沙箱环境初始化成功: 根目录={}", sandbox->SandboxRoot);
  base::log::Printf("   ├─ 🎵 音频目录: {}", sandbox->AudioDir);
  base::log::Printf("   ├─ 🎬 视频目录: {}", sandbox->VideoDir);
  base::log::Printf("   ├─ 🖼️ 照片目录: {}", sandbox->ImageDir);
  base::log::Printf("   └─ 📁 文档目录: {}", sandbox->DocumentDir);
  return sandbox;
}

std::shared_ptr<SandboxManager> Current() {
  std::lock_guard lock(g_current_mu);
  return g_current;
}

}  // namespace desktop::sandbox
