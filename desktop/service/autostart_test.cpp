// The auto-start entry: the `reg` argument vectors and the Startup-script
// fallback with a recording runner, and the real `reg` where there is one.

#include "desktop/service/autostart.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/process/process.h"
#include "desktop/service/service_test_env.h"
#include "testing/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop::service {
namespace {

using testenv::Commands;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The space in the path makes quoting matter: unquoted, a command line would break it off after
// "C:\Program".
constexpr const char* kExe = "C:\\Program Files\\Tidebox\\tidebox.exe";

// The callbacks made by Env() capture this fixture and read its members when they are called, so a
// test may change reg.result, with_appdata or exe between calls. The fixture must outlive each
// environment it hands out.
struct Fixture {
  testing_support::TempDir appdata;
  Commands reg;
  bool with_appdata = true;
  std::string exe = kExe;

  AutoStartEnv Env() {
    AutoStartEnv env;
    env.run = [this](const std::string& c, const std::vector<std::string>& a) { return reg.Record(c, a); };
    env.appdata = [this] { return with_appdata ? std::optional<std::string>(appdata.Path()) : std::nullopt; };
    env.executable = [this] { return exe; };
    return env;
  }
  std::string Script() const { return StartupScriptPath(appdata.Path()); }
};

TEST(AutoStart, ArgumentVectors) {
  // The quotes around the path are part of the value's data, not just shell quoting. /f makes reg
  // overwrite an existing value without asking, since nobody could answer a prompt.
  EXPECT_THAT(RegAddArgs(kExe), ElementsAre("add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                            "/v", "Hearthvault", "/t", "REG_SZ", "/d",
                                            "\"C:\\Program Files\\Tidebox\\tidebox.exe\"", "/f"));
  EXPECT_THAT(RegDeleteArgs(),
              ElementsAre("delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v",
                          "Hearthvault", "/f"));
  EXPECT_THAT(RegQueryArgs(), ElementsAre("query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                          "/v", "Hearthvault"));
  // The empty "" is the window title: start takes its first quoted argument as the title and would
  // otherwise swallow the path.
  EXPECT_EQ(StartupScript(kExe), "@echo off\r\nstart \"\" \"C:\\Program Files\\Tidebox\\tidebox.exe\"\r\n");
  EXPECT_EQ(StartupScriptPath("C:\\Users\\ann\\AppData\\Roaming"),
            base::filepath::Join({"C:\\Users\\ann\\AppData\\Roaming", "Microsoft", "Windows", "Start Menu",
                                  "Programs", "Startup", "Hearthvault.cmd"}));
}

TEST(AutoStart, EnableThroughReg) {
  Fixture f;
  // The recorder reports failure unless told otherwise, so success has to be set for the path
  // where reg works.
  f.reg.result = base::Ok();
  ASSERT_TRUE(ApplyAutoStart(true, f.Env()).ok());
  auto calls = f.reg.Calls();
  // Enabling takes one add and no query beforehand.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, "reg");
  EXPECT_EQ(calls[0].args, RegAddArgs(kExe));
  EXPECT_FALSE(base::fs::Exists(f.Script()));  // reg worked: no script
  EXPECT_TRUE(CheckAutoStartStatus(f.Env()));
  // The status check asks reg again rather than remembering what was applied, so its query is the
  // last call recorded.
  EXPECT_EQ(f.reg.Calls().back().args, RegQueryArgs());
}

// The recorder's result is left at its failing default, so each reg call here fails and the
// Startup script alone carries the state.
TEST(AutoStart, ScriptFallbackWhenRegFails) {
  Fixture f;
  ASSERT_TRUE(ApplyAutoStart(true, f.Env()).ok());
  base::Result<std::string> script = base::fs::ReadFile(f.Script());
  ASSERT_TRUE(script.ok()) << script.error().Text();
  EXPECT_EQ(*script, "@echo off\r\nstart \"\" \"C:\\Program Files\\Tidebox\\tidebox.exe\"\r\n");
  // reg query fails too, the script says on.
  EXPECT_TRUE(CheckAutoStartStatus(f.Env()));

  // Disabling ignores reg's failure and removes the script.
  ASSERT_TRUE(ApplyAutoStart(false, f.Env()).ok());
  EXPECT_FALSE(base::fs::Exists(f.Script()));
  EXPECT_EQ(f.reg.Calls().back().args, RegDeleteArgs());
  // With the script gone and reg still failing, neither source reports an entry.
  EXPECT_FALSE(CheckAutoStartStatus(f.Env()));
}

// With neither reg nor an app data folder there is no place for the entry, so enabling fails,
// while disabling still succeeds because there is nothing left to remove.
TEST(AutoStart, Failures) {
  Fixture f;
  f.with_appdata = false;
  base::Status failed = ApplyAutoStart(true, f.Env());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "exit status 1");  // reg's own error
  EXPECT_FALSE(CheckAutoStartStatus(f.Env()));
  EXPECT_TRUE(ApplyAutoStart(false, f.Env()).ok());

  // An empty executable path must stop enabling with its own error and without a script, although
  // the app data folder is available again.
  f.exe.clear();
  f.with_appdata = true;
  failed = ApplyAutoStart(true, f.Env());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "无法获取当前程序可执行路径");
  EXPECT_FALSE(base::fs::Exists(f.Script()));
}

TEST(AutoStart, ExecutablePathIsAbsolute) {
  const std::string exe = getExecutablePath();
  EXPECT_TRUE(base::filepath::IsAbs(exe)) << exe;
  EXPECT_TRUE(base::fs::Exists(exe)) << exe;
}

TEST(AutoStart, SystemCommandsByFullPath) {
  if (!base::process::SystemDirectory().ok()) {
    // Without a system folder the lookup has to fail rather than hand back the bare command name.
    EXPECT_FALSE(SystemCommandPath("reg").ok());
    GTEST_SKIP() << "no system folder on this system";
  }
  for (const char* command : {"reg", "explorer"}) {
    base::Result<std::string> path = SystemCommandPath(command);
    ASSERT_TRUE(path.ok());
    EXPECT_TRUE(base::filepath::IsAbs(*path)) << *path;
    EXPECT_TRUE(base::fs::Exists(*path)) << *path;
  }
}

// This test works on the current user's real Run key, so its last step takes the entry out again.
TEST(AutoStart, RealRegRoundTrip) {
  if (!base::process::SystemDirectory().ok()) GTEST_SKIP() << "no system folder with reg on this system";
  AutoStartEnv env;  // the real runner, no Startup folder
  // Without an app data folder the script fallback cannot hide a failing reg, so success here
  // means that reg itself did the work.
  env.appdata = [] { return std::optional<std::string>(); };
  env.executable = [] { return std::string(kExe); };

  ASSERT_TRUE(ApplyAutoStart(true, env).ok());
  EXPECT_TRUE(CheckAutoStartStatus(env));
  // The quotes reach the registry as part of the data.
  base::Result<std::string> system = base::process::SystemDirectory();
  base::process::Options capture;
  // The query's output is examined below, so it has to be captured.
  capture.capture_output = true;
  base::Result<base::process::Exit> query =
      base::process::Run(base::filepath::Join({*system, "reg.exe"}), RegQueryArgs(), capture);
  ASSERT_TRUE(query.ok());
  EXPECT_TRUE(query->Success());
  EXPECT_THAT(query->out, HasSubstr("\"C:\\Program Files\\Tidebox\\tidebox.exe\""));

  ASSERT_TRUE(ApplyAutoStart(false, env).ok());
  EXPECT_FALSE(CheckAutoStartStatus(env));
}

}  // namespace
}  // namespace desktop::service
