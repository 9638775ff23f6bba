/*
 * Turns the program's start at sign-in on or off and reports whether it is set. ApplyAutoStart and
 * CheckAutoStartStatus try the registry through `reg` first and use a script in the Startup folder
 * as the second place. They get the command runner, APPDATA and the executable's path from an
 * AutoStartEnv, so a test can replace them. The system's own version runs commands by full path.
 */
#include "desktop/service/autostart.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/osinfo/osinfo.h"
#include "base/process/process.h"

#include <fmt/format.h>

namespace desktop::service {
namespace fp = base::filepath;

base::Result<std::string> SystemCommandPath(const std::string& command) {
  base::Result<std::string> system = base::process::SystemDirectory();
  if (!system) return base::Wrapf(system.error(), "{}: {}", command, system.error());
  // With a system folder of C:\Windows\System32, "explorer" gives C:\Windows\explorer.exe, while
  // "reg" gives C:\Windows\System32\reg.exe.
  if (command == "explorer") return fp::Join({fp::Dir(*system), "explorer.exe"});
  return fp::Join({*system, command + ".exe"});
}

base::Status RunSystemCommand(const std::string& command, const std::vector<std::string>& args) {
  base::Result<std::string> program = SystemCommandPath(command);
  if (!program) return program.error();
  base::Result<base::process::Exit> exit = base::process::Run(*program, args);
  if (!exit) return exit.error();
  // A command that ran but exited with another code than 0 becomes an error here; one that could
  // not run has already returned above.
  return exit->Check();
}

base::Status StartSystemCommand(const std::string& command, const std::vector<std::string>& args,
                                base::process::Quoting quoting) {
  base::Result<std::string> program = SystemCommandPath(command);
  if (!program) return program.error();
  return base::process::Start(*program, args, quoting);
}

std::string getExecutablePath() {
  base::Result<std::string> exe = base::osinfo::ExecutablePath();
  if (!exe || exe->empty()) return "";
  base::Result<std::string> resolved = base::fs::EvalSymlinks(*exe);
  if (resolved && !resolved->empty()) return *resolved;
  return *exe;
}

const AutoStartEnv& SystemAutoStartEnv() {
  static const AutoStartEnv env{
      RunSystemCommand,
      [] { return base::osinfo::Getenv("APPDATA"); },
      getExecutablePath,
  };
  return env;
}

std::string StartupScript(std::string_view exe) {
  // The empty quotes are the window title. Without them, start would take the quoted path as the
  // title and not run it.
  return fmt::format("@echo off\r\nstart \"\" \"{}\"\r\n", exe);
}

std::string StartupScriptPath(std::string_view appdata) {
  return fp::Join({appdata, "Microsoft", "Windows", "Start Menu", "Programs", "Startup", kStartupScriptName});
}

std::vector<std::string> RegAddArgs(std::string_view exe) {
  // The stored value carries its own quotes, so a path with blanks stays one program name. /f
  // overwrites an existing value without asking.
  return {"add", std::string(kRunKey),       "/v", std::string(kRunValue), "/t", "REG_SZ",
          "/d",  fmt::format("\"{}\"", exe), "/f"};
}

std::vector<std::string> RegDeleteArgs() {
  return {"delete", std::string(kRunKey), "/v", std::string(kRunValue), "/f"};
}

std::vector<std::string> RegQueryArgs() {
  return {"query", std::string(kRunKey), "/v", std::string(kRunValue)};
}

base::Status ApplyAutoStart(bool enabled, const AutoStartEnv& env) {
  const std::string exe = env.executable ? env.executable() : "";
  if (exe.empty()) return base::Error("无法获取当前程序可执行路径");

  // The Startup folder is known only through APPDATA.
  std::optional<std::string> script;
  if (env.appdata) {
    if (std::optional<std::string> appdata = env.appdata(); appdata && !appdata->empty()) {
      script = StartupScriptPath(*appdata);
    }
  }

  if (enabled) {
    base::Status added = env.run("reg", RegAddArgs(exe));
    if (added) return base::Ok();
    if (!script) return added;
    (void)base::fs::MkdirAll(fp::Dir(*script));
    // A folder that could not be made shows up as the error of this write.
    return base::fs::WriteFileAtomic(*script, StartupScript(exe));
  }

  (void)env.run("reg", RegDeleteArgs());
  // Either place may hold the entry, so both are cleared. Failures are ignored because an entry
  // that is already gone is no error.
  if (script) (void)base::fs::Remove(*script);
  return base::Ok();
}

bool CheckAutoStartStatus(const AutoStartEnv& env) {
  // Only the presence of the value counts; the path stored in it is not compared with the running
  // program.
  if (env.run("reg", RegQueryArgs())) return true;
  if (!env.appdata) return false;
  std::optional<std::string> appdata = env.appdata();
  if (!appdata || appdata->empty()) return false;
  return base::fs::Exists(StartupScriptPath(*appdata));
}

}  // namespace desktop::service
