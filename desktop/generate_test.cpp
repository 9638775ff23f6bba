// The client's generate run: with ZEMI_GENERATE set, start-up writes the
// page's TypeScript client of the desktop service and opens nothing. On
// Linux the client is type-checked by the TypeScript compiler against a
// small declaration of the runtime module it imports.

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/osinfo/osinfo.h"
#include "base/process/process.h"
#include "desktop/service/service_test_env.h"
#include "desktop/startup.h"
#include "testing/support/temp_dir.h"
#include "zemi/window_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Just what the generated client uses of the runtime module.
constexpr char kRuntimeDeclaration[] =
    "export declare function call(name: string, ...args: unknown[]): Promise<any>;\n"
    "export interface Channel<T> { readonly id: number; send?(value: T): void }\n"
    "export declare function event<T>(name: string): { on(listener: (value: T) => void): () => void };\n"
    "export interface ThemePreferences { textScale: number }\n";

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class GenerateRunTest : public zemi::WindowFixture {
 protected:
  service::testenv::Env env;
  testing_support::TempDir dir;
};

TEST_F(GenerateRunTest, WritesTheClientOfTheDesktopService) {
  const std::string path = dir.Join("web/src/client.ts");
  zemi::ScopedEnv generate("ZEMI_GENERATE", path);
  std::shared_ptr<service::DesktopService> started;
  StartOptions o;
  o.service = env.MakeOptions();
  o.service.media_port = 0;
  o.started = [&](const std::shared_ptr<service::DesktopService>& s) { started = s; };
  EXPECT_EQ(Start(std::move(o)), 0);
  ASSERT_TRUE(started);
  EXPECT_TRUE(started->WaitIdle(std::chrono::seconds(20)));
  EXPECT_FALSE(backend->initialized());
  EXPECT_TRUE(backend->windows.empty());

  base::Result<std::string> client = base::fs::ReadFile(path);
  ASSERT_TRUE(client.ok()) << client.error().Text();
  EXPECT_THAT(*client, HasSubstr("import { call } from \"zemi-runtime\";\n"));
  EXPECT_THAT(*client, HasSubstr("export const DesktopService = {\n"));
  EXPECT_EQ(occurrences(*client, "    return call(\"DesktopService."), 20u);
  EXPECT_THAT(*client, HasSubstr("  login(username: string, password: string, server: string): Promise<string> {\n"
                                 "    return call(\"DesktopService.Login\", username, password, server);\n"));
  EXPECT_THAT(*client, HasSubstr("  addDroppedPaths(paths: string[]): Promise<string> {\n"));
  EXPECT_THAT(*client, HasSubstr("  /** The state object the page polls, as JSON text. */\n"
                                 "  getState(): Promise<string> {\n"));
  EXPECT_THAT(*client, HasSubstr("  scanAndSync(): Promise<void> {\n"));
  EXPECT_THAT(*client, Not(HasSubstr("events")));
  EXPECT_THAT(*client, Not(HasSubstr("zemi:window")));

  // A second generate run finds the same text and keeps the file.
  base::Result<base::fs::FileInfo> first = base::fs::Stat(path);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(zemi::App().Run().ok());
  base::Result<base::fs::FileInfo> second = base::fs::Stat(path);
  ASSERT_TRUE(second.ok());
  // Windows' Stat reads no file number; the time still tells a rewrite.
  EXPECT_TRUE(first->volume == 0 || base::fs::SameFile(*first, *second));
  EXPECT_EQ(first->mod_time_ns, second->mod_time_ns);

#ifndef _WIN32
  // The module resolves as a package beside the client.
  dir.WriteFile("web/src/node_modules/zemi-runtime/index.d.ts", kRuntimeDeclaration);
  const std::string tsc = "/usr/bin/tsc";
  ASSERT_TRUE(base::fs::Exists(tsc)) << "the TypeScript compiler is missing: run scripts/setup";
  base::process::Options run;
  run.capture_output = true;
  run.timeout = std::chrono::seconds(120);
  base::Result<base::process::Exit> checked =
      base::process::Run(tsc, {"--noEmit", "--strict", "--target", "es2020", "--moduleResolution", "node", path}, run);
  ASSERT_TRUE(checked.ok()) << checked.error().Text();
  EXPECT_TRUE(checked->Success()) << checked->out << checked->err;
#endif
}

#ifdef _WIN32
// The product itself, on a temporary profile: two generate runs write the
// client once and leave it as it is.
TEST(GenerateRunProgram, TideboxExeWritesTheClientOnce) {
  testing_support::TempDir profile;
  const std::string exe =
      base::filepath::Join({base::filepath::Dir(*base::osinfo::ExecutablePath()), "with-standin", "tidebox.exe"});
  const std::string path = profile.Join("web\\client.ts");
  std::vector<std::unique_ptr<zemi::ScopedEnv>> vars;  // each puts its variable back
  for (const char* name : {"USERPROFILE", "APPDATA", "LOCALAPPDATA"}) {
    vars.push_back(std::make_unique<zemi::ScopedEnv>(name, profile.Path()));
  }
  vars.push_back(std::make_unique<zemi::ScopedEnv>("ZEMI_GENERATE", path));
  const base::process::Options run{.timeout = std::chrono::seconds(90), .capture_output = true};

  base::Result<base::process::Exit> first = base::process::Run(exe, {}, run);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_EQ(first->code, 0) << first->err;
  base::Result<std::string> client = base::fs::ReadFile(path);
  ASSERT_TRUE(client.ok()) << client.error().Text();
  EXPECT_EQ(occurrences(*client, "    return call(\"DesktopService."), 20u);
  base::Result<base::fs::FileInfo> written = base::fs::Stat(path);
  ASSERT_TRUE(written.ok());

  base::Result<base::process::Exit> second = base::process::Run(exe, {}, run);
  ASSERT_TRUE(second.ok()) << second.error().Text();
  EXPECT_EQ(second->code, 0) << second->err;
  base::Result<base::fs::FileInfo> kept = base::fs::Stat(path);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(written->mod_time_ns, kept->mod_time_ns);
  EXPECT_EQ(base::fs::ReadFile(path).value_or(""), *client);
}
#endif

}  // namespace
}  // namespace desktop
