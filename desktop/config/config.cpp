#include "desktop/config/config.h"

#include "base/ascii/ascii.h"
#include "base/crypto/crypto.h"
#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/json/json.h"
#include "base/log/log.h"
#include "base/osinfo/osinfo.h"

#include <cstdlib>
#include <utility>

namespace desktop::config {
namespace {

// The port the second retired server answered on besides the bare host.
constexpr std::string_view kRetiredHttpPort = ":8099";

// Blanks off both ends, then every trailing "/".
std::string_view TrimAddress(std::string_view address) {
  address = base::ascii::TrimBlanks(address);
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return address;
}

bool Known(const std::optional<std::string>& folder) { return folder.has_value() && !folder->empty(); }

base::Status Decode(std::string_view text, Config& c) {
  base::Result<base::json::Value> value = base::json::Parse(text);
  if (!value) return value.error();
  // Decoding goes on past a member of the wrong type, so one bad key does
  // not cost the user the rest of the settings.
  return base::json::ObjectDecoder()
      .Field("server_url", &c.ServerURL)
      .Field("token", &c.Token)
      .Field("user_id", &c.UserID)
      .Field("username", &c.Username)
      .Field("nickname", &c.Nickname)
      .Field("device_id", &c.DeviceID)
      .Field("device_name", &c.DeviceName)
      .Field("shared_folders", &c.SharedFolders)
      .Field("auto_start", &c.AutoStart)
      .Field("keep_in_background", &c.KeepInBackground)
      .Field("onboarding_done", &c.OnboardingDone)
      .Decode(*value);
}

std::string NewDeviceID() {
  base::Result<std::string> uuid = base::crypto::NewUUIDv4();
  if (!uuid) {
    // Without a random source there is no identity to register with the
    // relay server; nothing sensible can go on.
    base::log::Printf("config: make device id: {}", uuid.error());
    std::abort();
  }
  return "dev_pc_" + uuid->substr(0, 8);
}

std::string DefaultDeviceName() {
  base::Result<std::string> host = base::osinfo::Hostname();
  if (host && !host->empty()) return *host;
  return "My Mac PC";
}

}  // namespace

std::string Encode(const Config& c) {
  base::json::Value v = base::json::Value::object();
  v["server_url"] = c.ServerURL;
  v["token"] = "";  // the token lives in the secret store
  v["user_id"] = c.UserID;
  v["username"] = c.Username;
  v["nickname"] = c.Nickname;
  v["device_id"] = c.DeviceID;
  v["device_name"] = c.DeviceName;
  base::json::Value folders = base::json::Value::array();
  for (const std::string& folder : c.SharedFolders) folders.push_back(folder);
  v["shared_folders"] = std::move(folders);
  v["auto_start"] = c.AutoStart;
  v["keep_in_background"] = c.KeepInBackground;
  v["onboarding_done"] = c.OnboardingDone;
  return base::json::EncodeIndent(v, 2);
}

std::string NormalizeServerURL(std::string_view address, std::string_view default_url) {
  std::string_view trimmed = TrimAddress(address);
  return std::string(trimmed.empty() ? default_url : trimmed);
}

std::string ChooseConfigPath(const std::optional<std::string>& exe_dir,
                             const std::optional<std::string>& work_dir,
                             const std::optional<std::string>& home) {
  namespace fp = base::filepath;
  // An unknown working folder leaves the names relative, which is the
  // working folder all the same.
  const std::string wd = work_dir.value_or("");
  std::vector<std::string> candidates;
  if (Known(exe_dir)) candidates.push_back(fp::Join({*exe_dir, kFileName}));
  candidates.push_back(fp::Join({wd, kFileName}));
  candidates.push_back(fp::Join({wd, "Hearthvault", "desktop", kFileName}));
  if (Known(home)) candidates.push_back(fp::Join({*home, ".hearthvault", kFileName}));

  for (const std::string& candidate : candidates) {
    base::Result<base::fs::FileInfo> info = base::fs::Stat(candidate);
    if (info && !info->is_dir) return candidate;
  }
  if (Known(home)) {
    const std::string folder = fp::Join({*home, ".hearthvault"});
    (void)base::fs::MkdirAll(folder);  // the first Save reports what is wrong
    return fp::Join({folder, kFileName});
  }
  return fp::Join({wd, kFileName});
}

Store::Store(std::string path, base::secrets::Store& secrets, Servers servers)
    : path_(std::move(path)), secrets_(secrets), servers_(std::move(servers)) {}

Config Store::Get() {
  std::lock_guard lock(mu_);
  LoadLocked();
  return *record_;
}

base::Status Store::Save(const Config& config) {
  std::lock_guard lock(mu_);
  record_ = config;
  return WriteLocked(*record_);
}

base::Status Store::Update(const std::function<void(Config&)>& change) {
  std::lock_guard lock(mu_);
  LoadLocked();
  Config next = *record_;
  change(next);
  record_ = std::move(next);
  return WriteLocked(*record_);
}

void Store::LoadLocked() {
  if (record_) return;
  record_.emplace();
  Config& c = *record_;
  c.ServerURL = servers_.default_url;

  base::Result<std::string> data = base::fs::ReadFile(path_);
  if (!data) {
    base::log::Printf("⚠️ 读取配置文件失败 path={}: {}", path_, data.error());
  } else {
    base::log::Printf("📄 读取配置文件成功 path={}, size={} 字节", path_, data->size());
    if (base::Status decoded = Decode(*data, c); !decoded) {
      base::log::Printf("❌ 解析配置文件失败: {}", decoded.error());
    } else {
      base::log::Printf("✅ 配置反序列化成功: UserID={}, TokenLen={}", c.UserID, c.Token.size());
    }
  }

  // The secret store wins; a token from a file written before the token
  // moved stays in the record and moves to the store at the next Save.
  base::Result<std::string> stored = secrets_.Get(kTokenService, kTokenAccount);
  if (stored) {
    if (!stored->empty()) c.Token = std::move(*stored);
  } else if (!stored.error().Is(base::ErrorKind::NotExist)) {
    base::log::Printf("⚠️ 读取凭据存储失败，沿用配置文件中的令牌: {}", stored.error());
    unread_token_of_ = c.UserID;
  }

  if (c.ServerURL.empty()) c.ServerURL = servers_.default_url;

  if (!servers_.retired.empty() && c.ServerURL.find(servers_.retired) != std::string::npos) {
    base::log::Printf("🔁 检测到旧的远程服务器地址 {}，已切换为本地服务端 {}", c.ServerURL,
                      servers_.default_url);
    c.ServerURL = servers_.default_url;
    c.Token.clear();
    c.UserID = 0;
    c.Username.clear();
    c.Nickname.clear();
    (void)WriteLocked(c);  // the corrected address is used anyway and saved again later
  }

  if (!servers_.retired_http_host.empty()) {
    const std::string bare = "http://" + servers_.retired_http_host;
    const std::string_view trimmed = TrimAddress(c.ServerURL);
    if (trimmed == bare || trimmed == bare + std::string(kRetiredHttpPort)) {
      base::log::Printf("🔁 自动将默认服务器升级至 HTTPS 域名: {}", servers_.default_url);
      c.ServerURL = servers_.default_url;
      (void)WriteLocked(c);
    }
  }

  // Not written here: the desktop service saves once its start-up is done.
  if (c.DeviceID.empty()) c.DeviceID = NewDeviceID();
  if (c.DeviceName.empty()) c.DeviceName = DefaultDeviceName();
}

base::Status Store::WriteLocked(const Config& c) {
  const std::string text = Encode(c);

  base::Status token = StoreTokenLocked(c);

  // The rest of the settings are written even when the token could not be
  // kept, so shared folders and the device id are not lost with it.
  // Replacing through a flushed temporary sibling means a crash mid-write
  // leaves the old file or the new one, never a torn one.
  if (base::Status written = base::fs::WriteFileAtomic(path_, text); !written) return written;
  if (!token) return base::Wrapf(token.error(), "store account token: {}", token.error());
  return base::Ok();
}

base::Status Store::StoreTokenLocked(const Config& c) {
  if (c.Token.empty() && unread_token_of_ == c.UserID) {
    // The store could not be read at start-up (and said so in the log):
    // whatever it holds is kept, or one bad moment of the store would sign
    // the user out for good.
    return base::Ok();
  }
  base::Status stored = c.Token.empty() ? secrets_.Delete(kTokenService, kTokenAccount)
                                        : secrets_.Set(kTokenService, kTokenAccount, c.Token);
  if (stored) unread_token_of_.reset();
  return stored;
}

}  // namespace desktop::config
