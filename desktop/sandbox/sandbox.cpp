#include "desktop/sandbox/sandbox.h"

#include "base/ascii/ascii.h"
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

std::string RootFor(const Options& options) {
  return fp::Join({*options.home, "Hearthvault"}, options.style);
}

Options WithResolver(Options options) {
  if (!options.resolve) {
    options.resolve = [](const std::string& path) { return base::fs::ResolveExisting(path); };
  }
  return options;
}

bool UnusableName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return true;  // ".", ".." included
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  // The characters a Windows file name cannot hold ("/" and "\" separate
  // elements and never reach here).
  if (name.find_first_of(R"(:?*<>|")") != std::string_view::npos) return true;
  // Names Windows will not hold as a file: a device would be opened.
  return fp::IsWindowsDeviceName(name);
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
      rules_(MakeRules(std::move(shared))) {}

// Resolves every root and blocked entry once, so requests only compare
// texts. Done outside the lock: a share that does not answer holds up the
// update, not the requests.
std::shared_ptr<const SandboxManager::Rules> SandboxManager::MakeRules(std::vector<std::string> shared) const {
  auto rules = std::make_shared<Rules>();
  const auto resolved = [&](std::string_view folder) {
    const std::string clean = fp::Clean(folder, options_.style);
    return Resolved{clean, Resolve(clean)};
  };
  const auto add_root = [&](const std::string& root) {
    // An empty or relative root would follow the working folder.
    if (!fp::IsAbs(root, options_.style)) return;
    Resolved folder = resolved(root);
    folder.on_local_disk = base::fs::OnLocalDisk(folder.real);
    if (folder.on_local_disk) {
      // A look that tells the volume on every system, as the handle of a
      // file opened below the root does.
      if (base::Result<base::fs::FileInfo> info = base::fs::Lstat(folder.real)) {
        folder.volume = info->volume;
      }
    }
    rules->roots.push_back(std::move(folder));
  };
  add_root(SandboxRoot);
  for (const std::string& root : shared) add_root(root);
  const std::string& home = *options_.home;
  if (fp::IsAbs(home, options_.style)) {
    // An entry that is itself a link is blocked where it leads, too.
    for (const char* entry : kBlockedHomeEntries) {
      rules->blocked.push_back(resolved(fp::Join({home, entry}, options_.style)));
    }
  }
  rules->shared = std::move(shared);
  return rules;
}

std::shared_ptr<const SandboxManager::Rules> SandboxManager::CurrentRules() const {
  std::shared_lock lock(mu_);
  return rules_;
}

void SandboxManager::UpdateExtraShared(std::vector<std::string> shared) {
  const uint64_t seq = ++next_seq_;
  std::shared_ptr<const Rules> rules = MakeRules(std::move(shared));
  std::unique_lock lock(mu_);
  if (seq < rules_seq_) return;  // a later update is already in place
  rules_seq_ = seq;
  rules_ = std::move(rules);
}

std::vector<std::string> SandboxManager::ExtraShared() const { return CurrentRules()->shared; }

const std::string& SandboxManager::GetCategoryDir(const std::string& category) const {
  const std::string lower = base::ascii::ToLower(category);
  if (lower == "audio") return AudioDir;
  if (lower == "image") return ImageDir;
  if (lower == "video") return VideoDir;
  return DocumentDir;
}

bool SandboxManager::FoldCase() const {
  return options_.fold_case.value_or(options_.style == fp::Style::Windows);
}

// The blocked entry, as written below the home folder, that `path` reaches.
const std::string* SandboxManager::BlockedEntry(const Rules& rules, const std::string& path) const {
  const auto starts_with = [&](std::string_view prefix) {
    return FoldCase() ? base::ascii::HasPrefixFold(path, prefix) : path.starts_with(prefix);
  };
  for (const Resolved& entry : rules.blocked) {
    // A plain prefix test: a sibling such as ".configs" is blocked too.
    if (starts_with(entry.clean) || starts_with(entry.real)) return &entry.clean;
  }
  return nullptr;
}

// Where a cleaned path really lands, links in every component followed; a
// relative path is left as it is (no root is relative, so it never passes).
std::string SandboxManager::Resolve(const std::string& cleaned) const {
  if (!fp::IsAbs(cleaned, options_.style)) return cleaned;
  base::Result<std::string> resolved = options_.resolve(cleaned);
  return resolved ? fp::Clean(*resolved, options_.style) : cleaned;
}

// Whether the text below a root names a device that Windows opens in place
// of a file (D:\Music\COM1, D:\Music\nul.mp3).
bool SandboxManager::NamesDevice(std::string_view below_root) const {
  if (options_.style != fp::Style::Windows) return false;
  size_t start = 0;
  while (start < below_root.size()) {
    size_t end = below_root.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = below_root.size();
    if (fp::IsWindowsDeviceName(below_root.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// Whether `path` lies in the folder `form` (a root as given or where its
// links led), compared as text, with no device named below it.
bool SandboxManager::Holds(const std::string& form, const std::string& path) const {
  return fp::Contains(form, path, options_.style, FoldCase()) &&
         !NamesDevice(std::string_view(path).substr(form.size()));
}

// Whether a cleaned path lies in a root, as the root was given or where its
// links led when it was set, compared as text. A share (\\host\share), a device namespace
// (\\?\, \\.\, \??\) or another drive passes only below a root of that
// very form, and a device name below a root never passes.
const SandboxManager::Resolved* SandboxManager::RootHolding(const Rules& rules, const std::string& path,
                                                            size_t* root_end) const {
  for (const Resolved& root : rules.roots) {
    for (const std::string* form : {&root.clean, &root.real}) {
      if (Holds(*form, path)) {
        if (root_end) *root_end = form->size();
        return &root;
      }
    }
  }
  return nullptr;
}

// Whether `target`, where the cleaned request really lands, lies in a root
// as the root is now. A root's link may have been re-pointed since it was
// set, or a folder have become a link, so only a root's own text is taken
// as it was: a final or resolved path holds no link, so a root's text
// within it is a real folder. Anything else is judged by where the roots
// that may hold it lead now, each resolved again: on workers, a root on a
// mapped drive thus costs each request that lands there one more look at
// that computer. `opened_through` (see StillLeadsThere) asks for a verdict
// that resolves nothing, for a thread that must not wait.
bool SandboxManager::LandsInRoot(const Rules& rules, const std::string& cleaned, const std::string& target,
                                 const Resolved* opened_through) const {
  for (const Resolved& root : rules.roots) {
    if (Holds(root.clean, target)) return true;
  }
  if (opened_through) return StillLeadsThere(*opened_through, cleaned, target);
  // Where a root's link led when it was set: it may lead there still.
  const auto led_there = [&](const Resolved& root) { return Holds(root.real, target); };
  for (const Resolved& root : rules.roots) {
    if (led_there(root) && Holds(Resolve(root.clean), target)) return true;
  }
  // Nowhere, as the roots were set: a root that was a link on this
  // computer, or one the request's text names, may lead there now. A link
  // to another computer that the request does not name is left alone: the
  // request has no part in it, and looking would connect to it.
  for (const Resolved& root : rules.roots) {
    const bool was_local_link = root.real != root.clean && root.on_local_disk;
    const bool named = Holds(root.clean, cleaned) || Holds(root.real, cleaned);
    if ((was_local_link || named) && !led_there(root) && Holds(Resolve(root.clean), target)) return true;
  }
  return false;
}

// An open that followed the root's text, with no link below the root (the
// caller looked, and no-follow opened the last name), lands where the root
// leads now followed by the rest of the text; landing so where the root led
// when it was set shows that it leads there still. A folder below the root
// made a link between that look and the open lands elsewhere, and fails.
bool SandboxManager::StillLeadsThere(const Resolved& root, const std::string& cleaned,
                                     const std::string& target) const {
  if (!Holds(root.clean, cleaned) || !Holds(root.real, target)) return false;
  const auto below = [&](const std::string& form, const std::string& path) {
    std::string_view rest = std::string_view(path).substr(form.size());
    while (!rest.empty() && fp::IsSeparator(rest.front(), options_.style)) rest.remove_prefix(1);
    return rest;
  };
  const std::string_view asked = below(root.clean, cleaned), landed = below(root.real, target);
  return FoldCase() ? base::ascii::EqualFold(asked, landed) : asked == landed;
}

base::Error SandboxManager::RefuseBlocked(const std::string& shown, const std::string& entry, bool quiet) const {
  if (!quiet) base::log::Printf("🚨 [安全警报] 拦截到试图访问系统敏感路径的请求: {}", shown);
  return base::Error(fmt::format("安全策略阻止: 禁止访问系统核心目录 {}", entry), base::ErrorKind::Permission);
}

base::Error SandboxManager::RefuseOutside(const std::string& shown, const std::string& cleaned, bool quiet) const {
  if (!quiet) base::log::Printf("🚨 [隔离告警] 路径越界已被沙箱阻断: {} (不在允许的沙箱目录内)", shown);
  return base::Error(fmt::format("安全隔离拦截: 文件 [{}] 不在授权的安全共享沙箱中", fp::Base(cleaned, options_.style)),
                     base::ErrorKind::Permission);
}

// What the text alone decides, before anything is opened: the cleaned
// request, or its refusal.
base::Result<std::string> SandboxManager::CheckText(const Rules& rules, const std::string& path,
                                                    const Resolved** root, size_t* root_end, bool quiet) const {
  if (path.empty()) return base::Error("请求路径为空", base::ErrorKind::Invalid);
  std::string cleaned = fp::Clean(path, options_.style);
  if (cleaned.find('\0') != std::string::npos) {
    return base::Error("检测到非法空字符注入，已拦截", base::ErrorKind::Invalid);
  }
  if (const std::string* entry = BlockedEntry(rules, cleaned)) return RefuseBlocked(cleaned, *entry, quiet);
  // The text decides first: resolving or opening a path touches it, and
  // touching a share or a device path makes Windows connect to it and sign
  // in as the user.
  const Resolved* holding = RootHolding(rules, cleaned, root_end);
  if (holding == nullptr) return RefuseOutside(cleaned, cleaned, quiet);
  if (root) *root = holding;
  return cleaned;
}

// Where the cleaned request really lands, links followed, must pass again:
// a link inside a shared folder may not lead outside it or to the home's
// secrets.
base::Result<std::string> SandboxManager::CheckTarget(const Rules& rules, const std::string& cleaned,
                                                      std::string target, bool quiet,
                                                      const Resolved* opened_through) const {
  if (const std::string* entry = BlockedEntry(rules, target)) return RefuseBlocked(target, *entry, quiet);
  if (!LandsInRoot(rules, cleaned, target, opened_through)) return RefuseOutside(target, cleaned, quiet);
  return target;
}

base::Result<std::string> SandboxManager::ResolveAndCheck(const Rules& rules, const std::string& cleaned) const {
  base::Result<std::string> resolved = options_.resolve(cleaned);
  if (!resolved) return base::Wrapf(resolved.error(), "无法解析符号链接: {}", resolved.error());
  return CheckTarget(rules, cleaned, fp::Clean(*resolved, options_.style));
}

// Where an open file lies, as the system says it in clean form; in the
// other style (lexical tests) it is cleaned in the sandbox's.
base::Result<std::string> SandboxManager::CheckFinalPath(const Rules& rules, const std::string& cleaned,
                                                         std::string real, bool quiet,
                                                         const Resolved* opened_through) const {
  if (options_.style != fp::kHostStyle) real = fp::Clean(real, options_.style);
  return CheckTarget(rules, cleaned, std::move(real), quiet, opened_through);
}

namespace {

// Whether a look at an entry below a root shows nothing that can lead away
// or wait: no link, junction, mount or other reparse point, no bytes kept
// elsewhere, and, where the look tells the volume, the root's.
bool PlainBelow(const base::fs::FileInfo& info, std::uint64_t root_volume) {
  return !info.is_reparse_point && !info.data_elsewhere && (info.volume == 0 || info.volume == root_volume);
}

}  // namespace

// Each folder between the root and the file, looked at one by one without
// following any: following a link, junction or mount on the way could wait
// on another computer, and so could a cloud folder not yet fetched.
bool SandboxManager::PlainFoldersBelow(const Resolved& root, const std::string& cleaned, size_t root_end) const {
  // Past the separator that follows the root (or its first name, when the
  // root ends in one), each separator ends a folder below the root.
  for (size_t at = root_end + 1; at < cleaned.size(); ++at) {
    if (!fp::IsSeparator(cleaned[at], options_.style)) continue;
    base::Result<base::fs::FileInfo> folder = base::fs::LstatAttributes(std::string_view(cleaned).substr(0, at));
    if (!folder || !folder->is_dir || !PlainBelow(*folder, root.volume)) return false;
  }
  return true;
}

std::optional<SandboxManager::LocalFile> SandboxManager::OpenLocal(const std::string& path) const {
  const std::shared_ptr<const Rules> rules = CurrentRules();
  const Resolved* root = nullptr;
  size_t root_end = 0;
  // A refusal is left to the worker too, which logs it: a log line here
  // could wait on whoever reads the log.
  base::Result<std::string> cleaned = CheckText(*rules, path, &root, &root_end, /*quiet=*/true);
  if (!cleaned || !root->on_local_disk || !PlainFoldersBelow(*root, *cleaned, root_end)) return std::nullopt;
  // A file missing or not to be opened so is judged where that may wait,
  // and answered as ever.
  base::Result<base::fs::File> file = base::fs::File::OpenNoFollow(*cleaned);
  if (!file) return std::nullopt;
  // The file itself, as the open handle describes it: a pipe, a device, a
  // link or a cloud file put there since the folders were looked at is
  // never read here.
  base::Result<base::fs::FileInfo> info = file->Stat();
  if (!info || !info->is_regular || !PlainBelow(*info, root->volume)) return std::nullopt;
  base::Result<std::string> real = file->FinalPath();
  if (!real) return std::nullopt;
  // Judged without resolving a root: one whose link may have moved is left
  // to the worker.
  base::Result<std::string> allowed =
      CheckFinalPath(*rules, *cleaned, std::move(*real), /*quiet=*/true, root);
  if (!allowed) return std::nullopt;
  return LocalFile{std::move(*allowed), std::move(*file), std::move(*info)};
}

base::Result<std::string> SandboxManager::IsPathAllowed(const std::string& path) const {
  const std::shared_ptr<const Rules> rules = CurrentRules();
  base::Result<std::string> cleaned = CheckText(*rules, path);
  if (!cleaned) return cleaned.error();
  return ResolveAndCheck(*rules, *cleaned);
}

base::Result<SandboxManager::AllowedFile> SandboxManager::OpenAllowed(const std::string& path) const {
  const std::shared_ptr<const Rules> rules = CurrentRules();
  base::Result<std::string> cleaned = CheckText(*rules, path);
  if (!cleaned) return cleaned.error();
  base::Result<base::fs::File> file = base::fs::File::Open(*cleaned);
  if (!file) {
    // Nothing was opened: the path is judged as IsPathAllowed would, so a
    // refusal still reads as one and not as a missing file.
    base::Result<std::string> allowed = ResolveAndCheck(*rules, *cleaned);
    if (!allowed) return allowed.error();
    return AllowedFile{std::move(*allowed), std::move(file)};
  }
  // The file itself says where it lies; where it cannot, its path is
  // resolved instead.
  base::Result<std::string> real = file->FinalPath();
  base::Result<std::string> allowed =
      real ? CheckFinalPath(*rules, *cleaned, std::move(*real)) : ResolveAndCheck(*rules, *cleaned);
  if (!allowed) return allowed.error();
  return AllowedFile{std::move(*allowed), std::move(file)};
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
  std::optional<base::Error> failed;  // the first failure other than a name in use
  for (int n = 0; n <= 9999; ++n) {
    const std::string candidate =
        n == 0 ? name : fmt::format("{}_{}{}", stem, n, ext);
    const std::string path = fp::Join({dir, candidate}, options_.style);
    base::Result<base::fs::File> file = base::fs::File::CreateExclusive(path);
    if (file) return CreatedFile{std::move(*file), path};
    if (file.error().Is(base::ErrorKind::Exist)) continue;
    // The name itself must be creatable; a numbered one that cannot be
    // made (one still being deleted, say) is taken like one in use.
    if (n == 0) return file.error();
    if (!failed) failed = file.error();
  }
  if (failed) return *failed;
  return base::Error(fmt::format("沙箱中已没有可用的文件名: {}", name), base::ErrorKind::Exist);
}

base::Result<std::shared_ptr<SandboxManager>> InitSandbox(std::vector<std::string> shared_folders,
                                                          Options options) {
  if (!options.home) {
    base::Result<std::string> home = base::osinfo::HomeDir();
    options.home = home ? *home : std::string();
  }
  if (!fp::IsAbs(*options.home, options.style)) {
    // Without a home folder the root would be relative and follow the
    // working folder; no sandbox is better than one that moves.
    return base::Error(fmt::format("无法确定沙箱根目录: 用户主目录未知或不是绝对路径 [{}]", *options.home),
                       base::ErrorKind::Invalid);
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
