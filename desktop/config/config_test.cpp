/*
 * Runs the configuration store against real files in temporary folders and checks what it returns
 * together with what it leaves on disk, in the secret store and in the log. The fixture keeps one
 * path and one in-memory secret store, so a second Store opened over them plays a restart of the
 * program. A Store reads its file once, at its first Get or Update, so a test has to plant its
 * file before that call. Secret stores that fail on purpose drive the error paths, and captured
 * logs show which branch ran and that no token was printed. The last test leaves the fixture aside
 * and uses the process-wide store with the system's own secret store.
 */
#include "desktop/config/config.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/log/log.h"
#include "base/osinfo/osinfo.h"
#include "testing/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace desktop::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const Servers kServers{"https://relay.test", "198.51.100.7:8099", "203.0.113.9"};

// A failed read fails the test but still returns empty text, so the caller's comparison runs too.
std::string Read(const std::string& path) {
  base::Result<std::string> data = base::fs::ReadFile(path);
  EXPECT_TRUE(data.ok()) << path << ": " << (data.ok() ? "" : data.error().Text());
  return data.value_or("");
}

// "dev_pc_" and 8 lower-case hexadecimal digits.
bool IsDeviceID(const std::string& id) {
  // The length check leaves exactly 15 - 7 = 8 characters after the prefix, and the search then
  // starts at index 7. "dev_pc_0a1b2c3d" passes; "dev_pc_0A1B2C3D" is refused at index 8.
  if (id.size() != 15 || !id.starts_with("dev_pc_")) return false;
  return id.find_first_not_of("0123456789abcdef", 7) == std::string::npos;
}

// Repeats the rule by which the loader fills an empty device name, so the tests hold on machines
// with and without a host name. The fallback text must stay equal to the one in DefaultDeviceName.
std::string HostOrFallback() {
  base::Result<std::string> host = base::osinfo::Hostname();
  return host && !host->empty() ? *host : "My Mac PC";
}

// A secret store that cannot be read or written, like a locked or broken
// credential store.
class BrokenSecrets : public base::secrets::Store {
 public:
  // The kind matters: NotExist would mean "no token kept" and pass silently, while any other kind
  // makes the loader log a warning and remember that the token is unknown.
  base::Result<std::string> Get(std::string_view, std::string_view) override {
    return base::Error("credential store is locked", base::ErrorKind::Permission);
  }
  base::Status Set(std::string_view, std::string_view, std::string_view) override {
    return base::Error("credential store is locked", base::ErrorKind::Permission);
  }
  base::Status Delete(std::string_view, std::string_view) override {
    return base::Error("credential store is locked", base::ErrorKind::Permission);
  }
};

// A secret store whose reads fail while `locked` is set, over a store that
// keeps what it is given: a credential store that was locked for a moment.
class FlakySecrets : public base::secrets::Store {
 public:
  base::Result<std::string> Get(std::string_view service, std::string_view account) override {
    if (locked) return base::Error("credential store is locked", base::ErrorKind::Permission);
    return inner->Get(service, account);
  }
  // Writes and deletions go through even while `locked` is set. A deletion made by mistake after a
  // failed read therefore really loses the token, and the test can see it.
  base::Status Set(std::string_view service, std::string_view account, std::string_view secret) override {
    return inner->Set(service, account, secret);
  }
  base::Status Delete(std::string_view service, std::string_view account) override {
    return inner->Delete(service, account);
  }

  // Starts out locked so that a Store's first load meets the failure; the test clears it to play a
  // later start.
  bool locked = true;
  // Reachable from the test, which plants and inspects the token here without passing the lock.
  std::unique_ptr<base::secrets::Store> inner = base::secrets::NewMemoryStore();
};

class ConfigTest : public ::testing::Test {
 protected:
  // Each call gives a Store with nothing loaded yet. It keeps a reference to the secret store, so
  // it must not be used after `secrets_` has been replaced.
  std::unique_ptr<Store> Open(const Servers& servers = kServers) {
    return std::make_unique<Store>(path_, *secrets_, servers);
  }
  std::string StoredToken() {
    base::Result<std::string> token = secrets_->Get(kTokenService, kTokenAccount);
    return token.ok() ? *token : "<none>";
  }

  // Declared before `path_`, which is built from it: members are initialised in the order of their
  // declaration.
  testing_support::TempDir dir_;
  const std::string path_ = dir_.Join("desktop_config.json");
  std::unique_ptr<base::secrets::Store> secrets_ = base::secrets::NewMemoryStore();
};

TEST_F(ConfigTest, SavedFileMatchesGoldenTextAndReadsBack) {
  Config c;
  c.ServerURL = "https://relay.test:8443";
  c.Token = "tok-3f9a-secret";
  c.UserID = 18446744073709551615u;  // the whole unsigned range survives
  c.Username = "xiaoming";
  c.Nickname = "小明 🎵";
  c.DeviceID = "dev_pc_0a1b2c3d";
  c.DeviceName = "STUDY-PC";
  // These need escaping in JSON: each backslash is doubled and each quote gets one, so D:\"live"
  // sets becomes D:\\\"live\" sets in the file.
  c.SharedFolders = {R"(C:\Users\李\Music)", R"(D:\"live" sets)"};
  c.AutoStart = true;
  c.KeepInBackground = false;
  c.OnboardingDone = true;

  base::log::Capture log;
  // Save on a fresh Store takes the record as given and loads nothing, so no default or generated
  // value can mix into the expected text.
  ASSERT_TRUE(Open()->Save(c).ok());

  // The literal ends right after the closing brace, so this also fails if a final line feed is
  // ever added.
  EXPECT_EQ(Read(path_), R"({
  "server_url": "https://relay.test:8443",
  "token": "",
  "user_id": 18446744073709551615,
  "username": "xiaoming",
  "nickname": "小明 🎵",
  "device_id": "dev_pc_0a1b2c3d",
  "device_name": "STUDY-PC",
  "shared_folders": [
    "C:\\Users\\李\\Music",
    "D:\\\"live\" sets"
  ],
  "auto_start": true,
  "keep_in_background": false,
  "onboarding_done": true
})");
  EXPECT_EQ(StoredToken(), c.Token);
  // Full equality holds although the file's token is empty, because loading puts the token back
  // from the secret store.
  EXPECT_EQ(Open()->Get(), c);
  EXPECT_THAT(log.Text(), Not(HasSubstr(c.Token)));

  // Every key is written even when empty; an emptied list stays a list.
  c = Config{};
  EXPECT_EQ(Encode(c), R"({
  "server_url": "",
  "token": "",
  "user_id": 0,
  "username": "",
  "nickname": "",
  "device_id": "",
  "device_name": "",
  "shared_folders": [],
  "auto_start": false,
  "keep_in_background": true,
  "onboarding_done": false
})");
}

TEST(ConfigPath, FirstRunCreatesTheHomeFolderAndTheFileAtFirstSave) {
  testing_support::TempDir dir;
  const std::string home = dir.MakeDir("home");
  // With no program folder and no file in the working folder or the home folder, no candidate
  // matches and the choice falls through to the home folder.
  const std::string path = ChooseConfigPath(std::nullopt, dir.MakeDir("work"), home);
  EXPECT_EQ(path, dir.Join("home/.hearthvault/desktop_config.json"));
  // The folder comes from choosing the path, not from saving.
  EXPECT_TRUE(base::fs::IsDir(dir.Join("home/.hearthvault")));

  auto secrets = base::secrets::NewMemoryStore();
  Store store(path, *secrets, kServers);
  base::log::Capture log;
  const Config c = store.Get();
  EXPECT_EQ(c.ServerURL, kServers.default_url);
  EXPECT_TRUE(IsDeviceID(c.DeviceID)) << c.DeviceID;
  EXPECT_EQ(c.DeviceName, HostOrFallback());
  EXPECT_TRUE(c.KeepInBackground);
  EXPECT_TRUE(c.SharedFolders.empty());
  // Exactly one line: a secret store without a token answers NotExist, which is not worth a
  // warning.
  EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("⚠️ 读取配置文件失败 path=" + path + ": ")));
  EXPECT_FALSE(base::fs::Exists(path)) << "loading writes nothing";

  // The device id was made up during loading and reaches the disk only through this save. Without
  // it, the next start would make another one.
  ASSERT_TRUE(store.Save(c).ok());
  EXPECT_THAT(Read(path), HasSubstr("\"device_id\": \"" + c.DeviceID + "\""));
}

TEST(ConfigPath, FirstExistingCandidateWins) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // below the temporary folder
    std::vector<std::string> dirs;
    bool with_exe = true;
    bool with_home = true;
    std::string want;
  };
  // The rows go down the order of preference. In the third, folders take the file's name in two
  // earlier places: they exist, but the loop passes over them because they are not files. The last
  // two leave every candidate missing and reach the fallbacks with and without a home folder.
  const Case cases[] = {
      {"beside the program",
       {"exe/desktop_config.json", "work/desktop_config.json"},
       {},
       true,
       true,
       "exe/desktop_config.json"},
      {"program folder unknown",
       {"exe/desktop_config.json", "work/desktop_config.json"},
       {},
       false,
       true,
       "work/desktop_config.json"},
      {"a folder of that name does not count",
       {"work/Hearthvault/desktop/desktop_config.json"},
       {"exe/desktop_config.json", "work/desktop_config.json"},
       true,
       true,
       "work/Hearthvault/desktop/desktop_config.json"},
      {"in the home folder",
       {"home/.hearthvault/desktop_config.json"},
       {},
       true,
       true,
       "home/.hearthvault/desktop_config.json"},
      {"nothing anywhere", {}, {}, true, true, "home/.hearthvault/desktop_config.json"},
      {"no home folder", {}, {}, true, false, "work/desktop_config.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that a file from one row cannot win in the next.
    testing_support::TempDir dir;
    dir.MakeDir("exe");
    dir.MakeDir("work");
    dir.MakeDir("home");
    // The content does not matter, since choosing a path only asks whether the file exists and is
    // not a folder.
    for (const std::string& f : c.files) dir.WriteFile(f, "{}");
    for (const std::string& d : c.dirs) dir.MakeDir(d);
    // The three folders exist in every case; an unknown one is played by passing no value, not by
    // leaving it out on disk.
    EXPECT_EQ(ChooseConfigPath(c.with_exe ? std::optional(dir.Join("exe")) : std::nullopt, dir.Join("work"),
                               c.with_home ? std::optional(dir.Join("home")) : std::nullopt),
              dir.Join(c.want));
  }
}

TEST_F(ConfigTest, ForgivingLoadsNeverRewriteTheFile) {
  struct Case {
    const char* name;
    std::string text;
    // Selects which of the two outcomes the second log line must report.
    bool decode_error;
    std::function<void(const Config&)> check;
  };
  const Case cases[] = {
      {"only an empty server address", R"({"server_url": ""})", false,
       [](const Config& c) {
         // The default address is set before decoding and then overwritten by the empty text, so
         // the loader has to fill it in a second time afterwards.
         EXPECT_EQ(c.ServerURL, kServers.default_url);
         EXPECT_TRUE(c.KeepInBackground);
         EXPECT_TRUE(c.SharedFolders.empty());
       }},
      {"keys in any case, unknown keys ignored",
       R"({"SERVER_URL": "https://a.test", "User_ID": 7, "Shared_Folders": ["x", "y"],
           "theme": {"dark": true}, "Keep_In_Background": false, "DEVICE_id": "dev_pc_12345678",
           "device_name": "Den"})",
       false,
       [](const Config& c) {
         EXPECT_EQ(c.ServerURL, "https://a.test");
         EXPECT_EQ(c.UserID, 7u);
         EXPECT_THAT(c.SharedFolders, ElementsAre("x", "y"));
         EXPECT_FALSE(c.KeepInBackground);
         EXPECT_EQ(c.DeviceID, "dev_pc_12345678");
         EXPECT_EQ(c.DeviceName, "Den");
       }},
      {"null keeps the defaults",
       R"({"shared_folders": null, "keep_in_background": null, "device_id": null, "user_id": null})", false,
       [](const Config& c) {
         EXPECT_TRUE(c.SharedFolders.empty());
         // This switch is on by default, so the check tells "null leaves the field alone" from
         // "null means false".
         EXPECT_TRUE(c.KeepInBackground);
         EXPECT_TRUE(IsDeviceID(c.DeviceID));
         EXPECT_EQ(c.UserID, 0u);
       }},
      {"a wrong type costs only its own key",
       R"({"user_id": "seven", "username": "amy", "auto_start": "yes", "shared_folders": ["a"]})", true,
       [](const Config& c) {
         EXPECT_EQ(c.UserID, 0u);
         // This key comes after the bad one in the text, which shows that decoding did not stop
         // there.
         EXPECT_EQ(c.Username, "amy");
         EXPECT_FALSE(c.AutoStart);
         EXPECT_THAT(c.SharedFolders, ElementsAre("a"));
       }},
      {"not JSON at all", "server_url = https://a.test\n", true,
       [](const Config& c) {
         Config defaults;
         defaults.ServerURL = kServers.default_url;
         // The id is random and the name depends on the machine, so both are copied from the
         // result before the whole-record comparison and checked separately below.
         defaults.DeviceID = c.DeviceID;
         defaults.DeviceName = c.DeviceName;
         EXPECT_EQ(c, defaults);
         EXPECT_TRUE(IsDeviceID(c.DeviceID));
         EXPECT_EQ(c.DeviceName, HostOrFallback());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.WriteFile("desktop_config.json", c.text);
    base::log::Capture log;
    c.check(Open()->Get());
    // Defaults, a new device id and a device name may have been filled in by now, and still none
    // of them is written back.
    EXPECT_EQ(Read(path_), c.text);
    const std::vector<std::string> lines = log.Lines();
    // Stops here on a mismatch because the next lines index into the list.
    ASSERT_EQ(lines.size(), 2u) << log.Text();
    EXPECT_EQ(lines[0], fmt::format("📄 读取配置文件成功 path={}, size={} 字节", path_, c.text.size()));
    EXPECT_THAT(lines[1], StartsWith(c.decode_error ? "❌ 解析配置文件失败: " : "✅ 配置反序列化成功: "));
  }
}

TEST_F(ConfigTest, PlainTextTokenMovesToTheSecretStore) {
  const std::string token = "legacy-token-7c1e";
  dir_.WriteFile("desktop_config.json",
                 R"({"server_url": "https://relay.test", "token": "legacy-token-7c1e", "user_id": 42})");
  base::log::Capture log;

  auto store = Open();
  Config c = store->Get();
  // The secret store is still empty and answers NotExist, so the token from the file stays in the
  // record.
  EXPECT_EQ(c.Token, token) << "the user stays signed in";
  EXPECT_EQ(c.UserID, 42u);
  // The log gives the token's length, 17, in place of its text.
  EXPECT_THAT(log.Lines(),
              ElementsAre(StartsWith("📄 读取配置文件成功"), "✅ 配置反序列化成功: UserID=42, TokenLen=17"));

  ASSERT_TRUE(store->Save(c).ok());
  EXPECT_THAT(Read(path_), HasSubstr("\"token\": \"\","));
  EXPECT_THAT(Read(path_), Not(HasSubstr(token)));
  EXPECT_EQ(StoredToken(), token);

  // The secret store wins over whatever a file says.
  dir_.WriteFile("desktop_config.json", R"({"token": "stale-token"})");
  EXPECT_EQ(Open()->Get().Token, token);

  // Signing out removes the stored token.
  ASSERT_TRUE(store->Update([](Config& c) { c.Token.clear(); }).ok());
  EXPECT_EQ(StoredToken(), "<none>");
  // The update also rewrote the file from the record in memory, with an empty token. That is why
  // the stale token planted above does not come back here.
  EXPECT_EQ(Open()->Get().Token, "");

  EXPECT_THAT(log.Text(), Not(HasSubstr(token)));
  EXPECT_THAT(log.Text(), Not(HasSubstr("stale-token")));
}

TEST_F(ConfigTest, BrokenSecretStoreKeepsTheFileTokenAndReportsTheSave) {
  dir_.WriteFile("desktop_config.json", R"({"token": "file-token-91ab", "user_id": 3})");
  BrokenSecrets broken;
  Store store(path_, broken, kServers);
  base::log::Capture log;

  Config c = store.Get();
  EXPECT_EQ(c.Token, "file-token-91ab");
  EXPECT_THAT(
      log.Lines(),
      ElementsAre(
          StartsWith("📄 "), StartsWith("✅ "),
          "⚠️ 读取凭据存储失败，沿用配置文件中的令牌: credential store is locked"));

  // The other settings still reach the file; the token never does.
  c.SharedFolders.push_back("/music");
  // The token is not empty, so saving tries to store it and fails. The file is written all the
  // same, and only then is the token's error returned.
  base::Status saved = store.Save(c);
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error().Text(), HasSubstr("store account token"));
  // Wrapping adds text to the error but must keep its kind, so that callers can still tell the
  // cause.
  EXPECT_TRUE(saved.error().Is(base::ErrorKind::Permission));
  EXPECT_THAT(Read(path_), HasSubstr("\"/music\""));
  EXPECT_THAT(Read(path_), Not(HasSubstr("file-token-91ab")));
  EXPECT_THAT(log.Text(), Not(HasSubstr("file-token-91ab")));
}

TEST_F(ConfigTest, UnreadableSecretStoreKeepsTheStoredTokenUntilTheAccountChanges) {
  dir_.WriteFile("desktop_config.json", R"({"user_id": 7, "username": "mei"})");
  FlakySecrets secrets;
  ASSERT_TRUE(secrets.inner->Set(kTokenService, kTokenAccount, "stored-token-5d2f").ok());
  // Looks behind the lock, so it works while the store under test cannot read.
  const auto stored = [&] {
    base::Result<std::string> token = secrets.inner->Get(kTokenService, kTokenAccount);
    return token.ok() ? *token : "<none>";
  };
  base::log::Capture log;

  Store store(path_, secrets, kServers);
  // Besides giving an empty token, this load remembers user 7 as the account whose token is
  // unknown.
  EXPECT_EQ(store.Get().Token, "");
  EXPECT_THAT(log.Text(), HasSubstr("⚠️ 读取凭据存储失败，沿用配置文件中的令牌: credential store is locked"));

  // Saving other settings leaves the token the store could not show.
  ASSERT_TRUE(store.Update([](Config& c) { c.SharedFolders.push_back("/music"); }).ok());
  // The record has an empty token and still belongs to user 7, the remembered account, so the
  // write skips the deletion and reports success.
  EXPECT_EQ(stored(), "stored-token-5d2f");
  secrets.locked = false;
  // A new Store is needed to see the token: the first one has its record already and does not ask
  // the secret store again.
  EXPECT_EQ(Store(path_, secrets, kServers).Get().Token, "stored-token-5d2f") << "signed in at the next start";

  // Signing out still removes it, and signing in again stores the new one.
  ASSERT_TRUE(store.Update([](Config& c) { c.UserID = 0; }).ok());
  // User 0 is no longer the remembered 7, so the empty token now means signed out and the stored
  // one is deleted. That success also clears the remembered account.
  EXPECT_EQ(stored(), "<none>");
  ASSERT_TRUE(store.Update([](Config& c) {
                     c.UserID = 7;
                     c.Token = "new-token-81c0";
                   }).ok());
  EXPECT_EQ(stored(), "new-token-81c0");
  // "token-" occurs in both secrets of this test, so one search covers them.
  EXPECT_THAT(log.Text(), Not(HasSubstr("token-")));
}

TEST_F(ConfigTest, RetiredServersAreReplacedOnLoad) {
  // Passing "{}" as an argument leaves a literal placeholder in the text, which the loop later
  // fills with each stored address.
  const std::string first =
      fmt::format("🔁 检测到旧的远程服务器地址 {}，已切换为本地服务端 {}", "{}", kServers.default_url);
  const std::string second = "🔁 自动将默认服务器升级至 HTTPS 域名: " + kServers.default_url;
  const Servers none{kServers.default_url, "", ""};
  struct Case {
    std::string stored;
    Servers servers;
    bool replaced;
    bool signed_out;
    std::string log;  // "{}" stands for the stored address
  };
  const Case cases[] = {
      {"http://198.51.100.7:8099", kServers, true, true, first},
      {"https://proxy.test/198.51.100.7:8099/api", kServers, true, true, first},
      {"http://203.0.113.9", kServers, true, false, second},
      {"http://203.0.113.9:8099/", kServers, true, false, second},
      {"  http://203.0.113.9// ", kServers, true, false, second},
      {"http://203.0.113.9:8080", kServers, false, false, ""},
      {"https://203.0.113.9", kServers, false, false, ""},
      {"http://203.0.113.90", kServers, false, false, ""},
      // No retired servers configured: nothing matches, not even the bare scheme.
      {"http://", none, false, false, ""},
      {"http://:8099", none, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Renewed for each case, since a sign-out deletes the token that the next case needs.
    secrets_ = base::secrets::NewMemoryStore();
    ASSERT_TRUE(secrets_->Set(kTokenService, kTokenAccount, "tok-5d2e").ok());
    Config before;
    before.ServerURL = c.stored;
    before.UserID = 9;
    before.Username = "amy";
    before.Nickname = "Amy";
    // A fixed id shows that signing out drops the account but keeps the computer's identity.
    before.DeviceID = "dev_pc_00c0ffee";
    before.DeviceName = "Den";
    const std::string text = Encode(before);
    dir_.WriteFile("desktop_config.json", text);

    base::log::Capture log;
    const Config got = Open(c.servers)->Get();
    EXPECT_EQ(got.ServerURL, c.replaced ? kServers.default_url : c.stored);
    // The planted file has an empty token, so a value here can only have come from the secret
    // store.
    EXPECT_EQ(got.Token, c.signed_out ? "" : "tok-5d2e");
    EXPECT_EQ(got.UserID, c.signed_out ? 0u : 9u);
    EXPECT_EQ(got.Username, c.signed_out ? "" : "amy");
    EXPECT_EQ(got.Nickname, c.signed_out ? "" : "Amy");
    EXPECT_EQ(got.DeviceID, "dev_pc_00c0ffee");
    EXPECT_EQ(StoredToken(), c.signed_out ? "<none>" : "tok-5d2e");
    if (c.replaced) {
      // The loader writes the corrected record before it fills in a missing device id or name. The
      // texts agree because the planted file already has both.
      EXPECT_EQ(Read(path_), Encode(got)) << "the corrected address is written at once";
      // The file was read, it was decoded, and the address was switched; the last of these is
      // checked next.
      ASSERT_EQ(log.Lines().size(), 3u) << log.Text();
      // The pattern is chosen at run time, so it must be marked for the formatting library, which
      // otherwise checks it while compiling. The second message has no placeholder and ignores the
      // argument.
      EXPECT_EQ(log.Lines()[2], fmt::format(fmt::runtime(c.log), c.stored));
    } else {
      EXPECT_EQ(Read(path_), text);
      EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
    }
    EXPECT_THAT(log.Text(), Not(HasSubstr("tok-5d2e")));
  }
}

TEST(NormalizeServerURL, TrimsBlanksAndTrailingSlashes) {
  struct Case {
    std::string in, want;
  };
  // Blanks go first, then the slashes at the end: " /// " becomes "///", then nothing, and gives
  // the default. Slashes inside the address stay.
  const Case cases[] = {
      {"  https://a.test//  ", "https://a.test"},
      {"\thttps://a.test:8443/\r\n", "https://a.test:8443"},
      {"https://a.test/api/", "https://a.test/api"},
      {"https://a.test", "https://a.test"},
      {"   ", "https://default.test"},
      {"", "https://default.test"},
      {" /// ", "https://default.test"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeServerURL(c.in, "https://default.test"), c.want) << '"' << c.in << '"';
  }
  // The one-argument form takes its default from the build settings, so the expected value is read
  // from there as well.
  EXPECT_EQ(NormalizeServerURL(" / "), BuildServers().default_url);
  EXPECT_THAT(BuildServers().default_url, StartsWith("https://"));
}

TEST_F(ConfigTest, GetHandsOutSnapshotsOfOneSharedRecord) {
  auto store = Open();
  Config c = store->Get();
  c.Nickname = "changed by a caller";
  EXPECT_EQ(store->Get().Nickname, "") << "a caller's copy is not the shared record";

  dir_.WriteFile("desktop_config.json", R"({"nickname": "edited on disk"})");
  // The first Get already filled the record, so this one returns before touching the disk.
  EXPECT_EQ(store->Get().Nickname, "") << "the file is read once";

  // Replaces the whole record and overwrites the edit made on disk.
  ASSERT_TRUE(store->Save(c).ok());
  EXPECT_EQ(store->Get(), c);
}

TEST_F(ConfigTest, ConcurrentUpdatesLoseNoChange) {
  auto store = Open();
  // 8 threads with 25 updates each make 200 changes, and each one writes the file.
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Neither the append nor the increment is atomic; both rely on Update holding its lock
        // from reading the record to writing it.
        const base::Status updated = store->Update([&](Config& c) {
          c.SharedFolders.push_back(fmt::format("t{}-{}", t, i));
          ++c.UserID;
        });
        // There is no token, so each write deletes a secret that is not there, and this must count
        // as success.
        EXPECT_TRUE(updated.ok());
      }
    });
  }
  // All threads must end before the result is read, and destroying one that was not joined would
  // end the program.
  for (std::thread& t : threads) t.join();

  const Config got = store->Get();
  EXPECT_EQ(got.UserID, uint64_t{kThreads * kEach});
  ASSERT_EQ(got.SharedFolders.size(), size_t{kThreads * kEach});
  for (int t = 0; t < kThreads; ++t) {  // each task's changes in its own order
    int next = 0;
    for (const std::string& f : got.SharedFolders) {
      // The dash belongs to the prefix: without it "t1" would also match "t10" once there were
      // more threads.
      if (f.starts_with(fmt::format("t{}-", t))) {
        EXPECT_EQ(f, fmt::format("t{}-{}", t, next++));
      }
    }
    // Catches lost entries at the end of a thread's run, which the comparison above cannot notice.
    EXPECT_EQ(next, kEach);
  }
  EXPECT_EQ(Open()->Get(), got) << "the file holds the last change";
}

TEST_F(ConfigTest, SaveReplacesTheFileRatherThanRewritingIt) {
  auto store = Open();
  Config c = store->Get();
  ASSERT_TRUE(store->Save(c).ok());
  const std::string old_text = Read(path_);

  // A second name for the old file still shows it whole after the save: the
  // new text went to a new file renamed over the old name.
  std::error_code ec;
  // This form reports failure through `ec` instead of throwing, so a file system without hard
  // links skips the test.
  std::filesystem::create_hard_link(path_, dir_.Join("old-link"), ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  c.SharedFolders = {"/music"};
  ASSERT_TRUE(store->Save(c).ok());
  EXPECT_EQ(Read(dir_.Join("old-link")), old_text);
  EXPECT_EQ(Read(path_), Encode(c));

  base::Result<std::vector<base::fs::DirEntry>> entries = base::fs::ReadDir(dir_.Path());
  ASSERT_TRUE(entries.ok());
  // The two are the configuration file and the link.
  EXPECT_EQ(entries->size(), 2u) << "no temporary file is left behind";
}

TEST_F(ConfigTest, FailedSaveReportsItsErrorAndKeepsWhatIsThere) {
  // The configuration's name is taken by a folder.
  dir_.WriteFile("desktop_config.json/keep.txt", "kept");
  auto store = Open();
  // Reading a folder as a file fails, which loading treats like a missing file: the result is the
  // defaults.
  Config c = store->Get();
  c.SharedFolders = {"/music"};
  EXPECT_FALSE(store->Save(c).ok());
  EXPECT_EQ(Read(dir_.Join("desktop_config.json/keep.txt")), "kept");
  // Save replaces the record before it writes, so the failed write does not undo the change.
  EXPECT_EQ(store->Get(), c) << "the record stays shared for this run";
  base::Result<std::vector<base::fs::DirEntry>> entries = base::fs::ReadDir(dir_.Path());
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries->size(), 1u) << "no temporary file is left behind";
}

TEST_F(ConfigTest, FailedSaveBeforeTheReplacementKeepsTheOldFile) {
  // A name so long that the file fits the folder but its temporary sibling
  // does not: creating the sibling fails for every user, administrators too.
  const std::string name = std::string(240, 'c') + ".json";
  // The name has 240 + 5 = 245 characters, just under the 255 that common file systems allow. The
  // temporary sibling's longer name has to go past that limit.
  const std::string path = dir_.Join(name);
  Store store(path, *secrets_, kServers);
  Config c = store.Get();
  const std::string old_text = Encode(c);
  // Planted directly, since Save is the very call that cannot succeed here. It comes after the
  // load, so the record is not read from it.
  if (!base::fs::WriteFile(path, old_text).ok()) GTEST_SKIP() << "paths this long are refused here";

  c.SharedFolders = {"/music"};
  EXPECT_FALSE(store.Save(c).ok());
  EXPECT_EQ(Read(path), old_text);
  base::Result<std::vector<base::fs::DirEntry>> entries = base::fs::ReadDir(dir_.Path());
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries->size(), 1u) << "nothing but the old file";
}

// The package-level functions over the real folders and the system's secret
// store: the home folder and the working folder are pointed at a temporary
// folder for the length of the test.
TEST(ProcessStore, LivesInTheHomeFolderAndKeepsTheTokenInTheSystemStore) {
  testing_support::TempDir dir;
  const std::string home = dir.MakeDir("home");
  const std::string work = dir.MakeDir("work");
  base::Result<std::string> exe = base::osinfo::ExecutablePath();
  ASSERT_TRUE(exe.ok());
  // The program's own folder is the first candidate and cannot be redirected, so a file there
  // would win over the temporary home folder.
  if (base::fs::Exists(base::filepath::Join({base::filepath::Dir(*exe), kFileName}))) {
    GTEST_SKIP() << "a configuration file lies beside the test program";
  }
  struct Restore {  // the home and working folders as they were, whatever happens
#ifdef _WIN32
    const char* const var = "USERPROFILE";
#else
    const char* const var = "HOME";
#endif
    // An optional keeps "not set" apart from "set to empty", so the destructor can remove the
    // variable again instead of leaving an empty one.
    const std::optional<std::string> home = base::osinfo::Getenv(var);
    const std::filesystem::path work = std::filesystem::current_path();
    ~Restore() {
      // `restore` is declared after `dir` and so destroyed first: the process leaves the temporary
      // folder before that folder's own clean-up.
      std::filesystem::current_path(work);
      if (home) {
        base::osinfo::Setenv(var, *home);
      } else {
        base::osinfo::Unsetenv(var);
      }
    }
  } restore;
  // Both redirections must come before the first package-level call, because the process-wide
  // store chooses its file at that moment.
  base::osinfo::Setenv(restore.var, home);
  std::filesystem::current_path(work);

  const std::string path = dir.Join("home/.hearthvault/desktop_config.json");
  const std::string token = "process-token-e4b7";
  base::log::Capture log;
  const Config first = Get();
  EXPECT_TRUE(IsDeviceID(first.DeviceID));
  EXPECT_EQ(first.ServerURL, BuildServers().default_url);
  EXPECT_TRUE(base::fs::IsDir(dir.Join("home/.hearthvault")));

  const base::Status updated = Update([&](Config& c) {
    c.Token = token;
    c.SharedFolders.push_back(work);
  });
  EXPECT_TRUE(updated.ok());
  EXPECT_THAT(Read(path), HasSubstr("\"token\": \"\","));
  // The first Get made this id without writing it; the update saved it along with its own changes.
  EXPECT_THAT(Read(path), HasSubstr("\"device_id\": \"" + first.DeviceID + "\""));
  base::Result<std::string> stored = base::secrets::System().Get(kTokenService, kTokenAccount);
  ASSERT_TRUE(stored.ok()) << stored.error().Text();
  EXPECT_EQ(*stored, token);

  Config signed_out = Get();
  EXPECT_EQ(signed_out.Token, token);
  signed_out.Token.clear();
  // Saving an empty token deletes the stored one, which also removes this test's entry from the
  // real system store.
  EXPECT_TRUE(Save(signed_out).ok());
  stored = base::secrets::System().Get(kTokenService, kTokenAccount);
  // Any other error, such as a locked store, would not prove that the token is gone.
  EXPECT_TRUE(!stored.ok() && stored.error().Is(base::ErrorKind::NotExist));
  EXPECT_THAT(log.Text(), Not(HasSubstr(token)));
}

}  // namespace
}  // namespace desktop::config
