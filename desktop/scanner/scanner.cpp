#include "desktop/scanner/scanner.h"

#include "base/ascii/ascii.h"
#include "base/crypto/crypto.h"
#include "base/filepath/filepath.h"
#include "base/fs/fs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace desktop::scanner {
namespace {

namespace filepath = base::filepath;
namespace fs = base::fs;

struct Kind {
  std::string_view ext;
  std::string_view type;
  std::string_view mime;
};

// Searched in this order: audio, video, image, documents.
constexpr std::array kKinds = {
    Kind{".mp3", "audio", "audio/mpeg"},
    Kind{".m4a", "audio", "audio/mp4"},
    Kind{".wav", "audio", "audio/wav"},
    Kind{".flac", "audio", "audio/flac"},
    Kind{".aac", "audio", "audio/aac"},
    Kind{".ogg", "audio", "audio/ogg"},
    Kind{".mp4", "video", "video/mp4"},
    Kind{".mkv", "video", "video/x-matroska"},
    Kind{".mov", "video", "video/quicktime"},
    Kind{".avi", "video", "video/x-msvideo"},
    Kind{".webm", "video", "video/webm"},
    Kind{".jpg", "image", "image/jpeg"},
    Kind{".jpeg", "image", "image/jpeg"},
    Kind{".png", "image", "image/png"},
    Kind{".gif", "image", "image/gif"},
    Kind{".webp", "image", "image/webp"},
    Kind{".svg", "image", "image/svg+xml"},
    Kind{".bmp", "image", "image/bmp"},
    Kind{".pdf", "file", "application/pdf"},
    Kind{".txt", "file", "text/plain"},
    Kind{".md", "file", "text/markdown"},
    Kind{".docx", "file", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    Kind{".doc", "file", "application/msword"},
    Kind{".xlsx", "file", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    Kind{".xls", "file", "application/vnd.ms-excel"},
    Kind{".zip", "file", "application/zip"},
    Kind{".epub", "file", "application/epub+zip"},
};
constexpr size_t kLongestExt = 5;  // ".docx", ".flac", ".jpeg", ...

// An extension of up to eight bytes as one number, so that the search
// compares numbers. Names hold no NUL bytes, so no two extensions share one.
constexpr uint64_t PackExt(std::string_view ext) {
  uint64_t packed = 0;
  for (size_t i = 0; i < ext.size(); ++i) packed |= uint64_t(static_cast<unsigned char>(ext[i])) << (8 * i);
  return packed;
}

constexpr auto kPackedExts = [] {
  std::array<uint64_t, kKinds.size()> packed{};
  for (size_t i = 0; i < kKinds.size(); ++i) packed[i] = PackExt(kKinds[i].ext);
  return packed;
}();

constexpr std::string_view kDefaultFolder = "默认目录";
constexpr int kProgressEvery = 15;

// Hidden entries, package caches and the recycle bin never belong in the
// library, whatever their kind. The names are matched as Windows matches
// them, without regard to case: it names the bin "$Recycle.Bin".
bool IsIgnoredName(std::string_view name) {
  return (!name.empty() && name.front() == '.') || base::ascii::EqualFold(name, "node_modules") ||
         base::ascii::EqualFold(name, "$RECYCLE.BIN");
}

// The folder name shown for the files directly inside `dir` (a cleaned path).
std::string FolderLabel(std::string_view dir) {
  std::string base = filepath::Base(dir);
  if (base.empty() || base == "." || base == "/") return std::string(kDefaultFolder);
  return base;
}

// Writes "res_" and 16 hexadecimal digits for the entry into `id`, using
// `scratch` for the digest input so that a walk reuses one buffer.
void WriteID(std::string& scratch, std::string& id, std::string_view path, int64_t size,
             int64_t mod_time_ns) {
  scratch.assign(path);
  scratch += ':';
  const fmt::format_int size_text(size);
  scratch.append(size_text.data(), size_text.size());
  scratch += ':';
  const fmt::format_int time_text(mod_time_ns);
  scratch.append(time_text.data(), time_text.size());
  const base::crypto::Md5Digest digest = base::crypto::Md5(scratch);
  static constexpr char kHex[] = "0123456789abcdef";
  char out[4 + 16] = {'r', 'e', 's', '_'};
  for (size_t i = 0; i < 8; ++i) {
    out[4 + 2 * i] = kHex[digest[i] >> 4];
    out[5 + 2 * i] = kHex[digest[i] & 0xf];
  }
  id.assign(out, sizeof out);
}

// The row of kKinds for an extension, or kKinds.size() when no table has it.
size_t KindOf(std::string_view ext) {
  if (ext.size() <= kLongestExt) {
    char lower[kLongestExt];
    for (size_t i = 0; i < ext.size(); ++i) lower[i] = base::ascii::ToLower(ext[i]);
    const uint64_t key = PackExt(std::string_view(lower, ext.size()));
    for (size_t i = 0; i < kKinds.size(); ++i) {
      if (kPackedExts[i] == key) return i;
    }
  }
  return kKinds.size();
}

// The type and MIME type of a row of kKinds; any other extension is a file.
std::pair<std::string_view, std::string_view> TypeOf(size_t kind) {
  if (kind < kKinds.size()) return {kKinds[kind].type, kKinds[kind].mime};
  return {"file", "application/octet-stream"};
}

// One scan. The walk notes each accepted file in a small record and the
// items are made once it is over, in a list of the right size: a library of
// many thousand files is then never moved while it grows, and its memory is
// taken once, at its size.
class Scan {
 public:
  Scan(const base::task::Context& ctx, uint64_t user_id, const std::string& device_id,
       const ProgressFn& progress)
      : ctx_(ctx), user_id_(user_id), device_id_(device_id), progress_(progress) {}

  void Run(const std::vector<std::string>& folders) {
    // A name may end in blanks: each entry is the folder as shared.
    for (const std::string& folder : folders) {
      if (ctx_.Done()) break;
      if (folder.empty() || !fs::IsDir(folder)) continue;
      ++started_;
      Report(filepath::Base(folder));
      Walk(filepath::Clean(folder));
    }
    Report("");
  }

  std::vector<ResourceItem> Take() {
    std::vector<ResourceItem> items;
    items.reserve(found_.size());
    std::string scratch;
    for (Found& f : found_) {
      const Folder& folder = folders_[f.folder];
      ResourceItem& item = items.emplace_back();
      item.Path = PathOf(folder, f.name);
      WriteID(scratch, item.ID, item.Path, f.size, f.mod_time_ns);
      item.UserID = user_id_;
      item.DeviceID = device_id_;
      item.Name = std::move(f.name);
      item.Folder = folder.label;
      const auto [type, mime] = TypeOf(f.kind);
      item.Type = type;
      item.Size = f.size;
      item.MimeType = mime;
    }
    return items;
  }

 private:
  struct Folder {
    std::string path;
    std::string label;  // shown for the files directly inside
  };
  // An accepted file.
  struct Found {
    std::string name;
    uint32_t folder = 0;  // in folders_
    uint32_t kind = 0;    // row of kKinds, or kKinds.size()
    int64_t size = 0;
    int64_t mod_time_ns = 0;
  };
  struct Frame {
    std::vector<fs::DirEntryInfo> entries;
    size_t next = 0;
    size_t path_size = 0;  // length of the folder's path in path_
    uint32_t folder = 0;   // in folders_
  };

  static std::string PathOf(const Folder& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.path.size() + 1 + name.size());
    path = folder.path;
    if (path.empty() || !filepath::IsSeparator(path.back())) path += filepath::Separator();
    path += name;
    return path;
  }

  void Report(const std::string& folder) {
    if (progress_) progress_(static_cast<int>(found_.size()), started_, folder);
  }

  uint32_t AddFolder(const std::string& dir) {
    folders_.push_back(Folder{dir, FolderLabel(dir)});
    return static_cast<uint32_t>(folders_.size() - 1);
  }

  // A file's path can be met twice only when one shared folder lies inside
  // another (or is listed twice). Only then are the paths indexed so far
  // looked up, so a scan of separate folders keeps no set at all.
  bool OverlapsEarlierRoot(const std::string& root) const {
    for (const std::string& earlier : roots_) {
      if (filepath::Contains(earlier, root, filepath::kHostStyle, false) ||
          filepath::Contains(root, earlier, filepath::kHostStyle, false)) {
        return true;
      }
    }
    return false;
  }

  void Walk(const std::string& root) {
    check_met_ = OverlapsEarlierRoot(root);
    roots_.push_back(root);
    if (check_met_) {
      for (; met_upto_ < found_.size(); ++met_upto_) {
        met_.insert(PathOf(folders_[found_[met_upto_].folder], found_[met_upto_].name));
      }
    }
    if (IsIgnoredName(filepath::Base(root))) return;

    auto listed = fs::ReadDirInfo(root);
    if (!listed.ok()) return;
    path_ = root;
    std::vector<Frame> stack;
    stack.push_back(Frame{std::move(listed.value()), 0, path_.size(), AddFolder(root)});

    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.entries.size()) {
        stack.pop_back();
        continue;
      }
      if (ctx_.Done()) return;
      fs::DirEntryInfo& entry = frame.entries[frame.next++];
      if (IsIgnoredName(entry.name)) continue;

      path_.resize(frame.path_size);
      if (path_.empty() || !filepath::IsSeparator(path_.back())) path_ += filepath::Separator();
      path_ += entry.name;

      if (entry.is_dir) {
        if (shouldSkipDir(entry.name)) continue;
        auto sub = fs::ReadDirInfo(path_);
        if (!sub.ok()) continue;  // a folder that cannot be listed is left out
        const uint32_t label = AddFolder(path_);
        // `frame` may dangle once the stack grows.
        stack.push_back(Frame{std::move(sub.value()), 0, path_.size(), label});
        continue;
      }
      AddFile(entry, stack.back().folder);
    }
  }

  // The entry at path_, which is not a real folder.
  void AddFile(fs::DirEntryInfo& entry, uint32_t folder) {
    const size_t dot = entry.name.rfind('.');
    if (dot == std::string::npos) return;
    if (check_met_ && met_.count(path_) != 0) return;

    // A link to a file is indexed with its target's size and time (the
    // listing read them); a link to a folder is not entered, so links never
    // make the walk go round.
    if (!entry.info_ok || !entry.is_regular) return;

    Found& f = found_.emplace_back();
    f.kind = static_cast<uint32_t>(KindOf(std::string_view(entry.name).substr(dot)));
    f.name = std::move(entry.name);
    f.folder = folder;
    f.size = entry.size;
    f.mod_time_ns = entry.mod_time_ns;

    if (progress_ && found_.size() % kProgressEvery == 0) Report(folders_[folder].label);
  }

  const base::task::Context& ctx_;
  const uint64_t user_id_;
  const std::string& device_id_;
  const ProgressFn& progress_;

  std::vector<Found> found_;
  std::vector<Folder> folders_;  // one per folder listed
  int started_ = 0;
  std::vector<std::string> roots_;
  std::unordered_set<std::string> met_;
  size_t met_upto_ = 0;
  bool check_met_ = false;
  std::string path_;
};

}  // namespace

std::pair<std::string_view, std::string_view> getResourceType(std::string_view ext) {
  return TypeOf(KindOf(ext));
}

std::string generateID(std::string_view path, int64_t size, int64_t mod_time_ns) {
  std::string scratch;
  std::string id;
  WriteID(scratch, id, path, size, mod_time_ns);
  return id;
}

bool shouldSkipDir(std::string_view name) {
  if (name == "Library" || name == ".Trash" || name == "__MACOSX") return true;
  static constexpr std::string_view kBundles[] = {
      ".app", ".photoslibrary", ".framework", ".xcodeproj", ".xcworkspace", ".bundle", ".kext", ".plugin"};
  return std::any_of(std::begin(kBundles), std::end(kBundles),
                     [&](std::string_view suffix) { return base::ascii::HasSuffixFold(name, suffix); });
}

std::vector<ResourceItem> ScanFoldersWithContext(const base::task::Context& ctx,
                                                 const std::vector<std::string>& folders, uint64_t user_id,
                                                 const std::string& device_id, const ProgressFn& progress) {
  Scan scan(ctx, user_id, device_id, progress);
  scan.Run(folders);
  return scan.Take();
}

base::json::Value ToJson(const ResourceItem& item) {
  base::json::Value v = base::json::Value::object();
  v["id"] = item.ID;
  v["user_id"] = item.UserID;
  v["device_id"] = item.DeviceID;
  v["name"] = item.Name;
  v["folder"] = item.Folder;
  v["type"] = item.Type;
  v["path"] = item.Path;
  v["size"] = item.Size;
  v["mime_type"] = item.MimeType;
  if (item.Duration != 0) v["duration"] = item.Duration;
  if (!item.Thumbnail.empty()) v["thumbnail"] = item.Thumbnail;
  return v;
}

base::json::Value ToJson(const std::vector<ResourceItem>& items) {
  base::json::Value array = base::json::Value::array();
  for (const ResourceItem& item : items) array.push_back(ToJson(item));
  return array;
}

std::string EncodeItems(const std::vector<ResourceItem>& items) { return base::json::Encode(ToJson(items)); }

base::Result<ResourceItem> ItemFromJson(const base::json::Value& value) {
  ResourceItem item;
  base::json::ObjectDecoder decoder;
  decoder.Field("id", &item.ID)
      .Field("user_id", &item.UserID)
      .Field("device_id", &item.DeviceID)
      .Field("name", &item.Name)
      .Field("folder", &item.Folder)
      .Field("type", &item.Type)
      .Field("path", &item.Path)
      .Field("size", &item.Size)
      .Field("mime_type", &item.MimeType)
      .Field("duration", &item.Duration)
      .Field("thumbnail", &item.Thumbnail);
  if (base::Status st = decoder.Decode(value); !st.ok()) {
    return base::Error::Wrap(fmt::format("resource item: {}", st.error()), st.error());
  }
  return item;
}

base::Result<std::vector<ResourceItem>> ItemsFromJson(const base::json::Value& value) {
  std::vector<ResourceItem> items;
  if (value.is_null()) return items;
  if (!value.is_array()) return base::Error("resource index: not a JSON array", base::ErrorKind::Invalid);
  items.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    auto item = ItemFromJson(value[i]);
    if (!item.ok()) {
      return base::Error::Wrap(fmt::format("resource index: item {}: {}", i, item.error()), item.error());
    }
    items.push_back(std::move(item.value()));
  }
  return items;
}

base::Result<std::vector<ResourceItem>> DecodeItems(std::string_view text) {
  auto value = base::json::Parse(text);
  if (!value.ok()) return base::Error::Wrap(fmt::format("resource index: {}", value.error()), value.error());
  return ItemsFromJson(*value);
}

}  // namespace desktop::scanner
