#include "desktop/sandbox/sandbox.h"

#include "base/fs/fs.h"
#include "base/log/log.h"
#include "testing/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace desktop::sandbox {
namespace {

namespace fp = base::filepath;
using testing_support::TempDir;

struct Case {
  std::string path;
  std::string want_path;   // the path to open when allowed
  std::string want_error;  // the refusal text when refused
};

void ExpectCases(const SandboxManager& sandbox, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    base::Result<std::string> got = sandbox.IsPathAllowed(c.path);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want_path) << c.path;
    } else {
      ASSERT_FALSE(got.ok()) << c.path << " allowed as " << *got;
      EXPECT_EQ(got.error().Text(), c.want_error) << c.path;
    }
  }
}

// A resolver of Windows paths that follows the given links (link → target)
// and records every path it is asked for.
std::function<base::Result<std::string>(const std::string&)> WindowsLinks(
    std::vector<std::string>& asked, std::vector<std::pair<std::string, std::string>> links) {
  return [&asked, links = std::move(links)](const std::string& path) -> base::Result<std::string> {
    asked.push_back(path);
    for (const auto& [from, to] : links) {
      if (fp::Contains(from, path, fp::Style::Windows, true)) return to + path.substr(from.size());
    }
    return path;
  };
}

// Lexical rules of Windows paths, checked on every build: no link is
// resolved, so only the text decides.
TEST(SandboxRules, WindowsPaths) {
  Options options;
  options.home = R"(C:\Users\me)";
  options.style = fp::Style::Windows;
  options.fold_case = true;
  options.resolve = [](const std::string& path) -> base::Result<std::string> { return path; };
  SandboxManager sandbox(options, {R"(D:\Music)", R"(E:\)", R"(\\nas\media)", R"(C:\Users\me)", ""});
  base::log::Capture log;

  const std::string outside = "安全隔离拦截: 文件 [{}] 不在授权的安全共享沙箱中";
  const auto out = [&](const char* name) { return fmt::format(fmt::runtime(outside), name); };
  ExpectCases(sandbox, {
      {"", "", "请求路径为空"},
      {R"(C:\Users\me\Hearthvault\audios\song.mp3)", R"(C:\Users\me\Hearthvault\audios\song.mp3)", ""},
      {R"(D:\Music)", R"(D:\Music)", ""},
      {R"(D:\Music\a.mp3)", R"(D:\Music\a.mp3)", ""},
      {"D:/Music//sub/./a.mp3", R"(D:\Music\sub\a.mp3)", ""},
      {R"(D:\Musical\a.mp3)", "", out("a.mp3")},
      {R"(D:\Music\..\Secret\x.txt)", "", out("x.txt")},
      {R"(D:\Music\..\..\..\Windows\win.ini)", "", out("win.ini")},
      {R"(d:\music\a.mp3)", R"(d:\music\a.mp3)", ""},  // the file system ignores case
      {R"(E:\photo.jpg)", R"(E:\photo.jpg)", ""},
      {R"(F:\photo.jpg)", "", out("photo.jpg")},
      {R"(\\nas\media\song.mp3)", R"(\\nas\media\song.mp3)", ""},
      {R"(\\nas\mediax\song.mp3)", "", out("song.mp3")},
      {R"(\\nas\media\..\..\other\x.mp3)", R"(\\nas\media\other\x.mp3)", ""},  // ".." stops at the share
      {R"(Music\a.mp3)", "", out("a.mp3")},  // relative paths never pass
      {std::string("D:\\Music\\a\0.mp3", 15), "", "检测到非法空字符注入，已拦截"},
      {R"(C:\Users\me\Documents\a.txt)", R"(C:\Users\me\Documents\a.txt)", ""},
      {R"(C:\Users\me\.ssh\id_rsa)", "", R"(安全策略阻止: 禁止访问系统核心目录 C:\Users\me\.ssh)"},
      {R"(c:\users\ME\.SSH\id_rsa)", "", R"(安全策略阻止: 禁止访问系统核心目录 C:\Users\me\.ssh)"},
      {R"(C:\Users\me\.configs\x)", "", R"(安全策略阻止: 禁止访问系统核心目录 C:\Users\me\.config)"},
      {R"(C:\Users\me\Documents\..\.gnupg\key)", "", R"(安全策略阻止: 禁止访问系统核心目录 C:\Users\me\.gnupg)"},
      {R"(C:\Users\me\.zsh_history)", "", R"(安全策略阻止: 禁止访问系统核心目录 C:\Users\me\.zsh_history)"},
  });
  const std::string text = log.Text();
  EXPECT_NE(text.find(R"(🚨 [安全警报] 拦截到试图访问系统敏感路径的请求: C:\Users\me\.ssh\id_rsa)"), std::string::npos);
  EXPECT_NE(text.find(R"(🚨 [隔离告警] 路径越界已被沙箱阻断: D:\Musical\a.mp3 (不在允许的沙箱目录内))"),
            std::string::npos);
}

TEST(SandboxRules, PosixPathsKeepLetterCase) {
  Options options;
  options.home = "/home/me";
  options.style = fp::Style::Posix;
  options.resolve = [](const std::string& path) -> base::Result<std::string> { return path; };
  SandboxManager sandbox(options, {"/srv/Music", "/"});
  SandboxManager narrow(options, {"/srv/Music"});
  ExpectCases(narrow, {
      {"/srv/Music/a.mp3", "/srv/Music/a.mp3", ""},
      {"/srv/music/a.mp3", "", "安全隔离拦截: 文件 [a.mp3] 不在授权的安全共享沙箱中"},
      {"/home/me/Hearthvault/../Hearthvault/images/x.png", "/home/me/Hearthvault/images/x.png", ""},
  });
  // Sharing the whole disk still keeps the home's secrets out.
  ExpectCases(sandbox, {
      {"/etc/hosts", "/etc/hosts", ""},
      {"/home/me/.bash_history", "", "安全策略阻止: 禁止访问系统核心目录 /home/me/.bash_history"},
  });
}

TEST(SandboxRules, CategoryFolders) {
  Options options;
  options.home = R"(C:\Users\me)";
  options.style = fp::Style::Windows;
  SandboxManager sandbox(options, {});
  EXPECT_EQ(sandbox.SandboxRoot, R"(C:\Users\me\Hearthvault)");
  EXPECT_EQ(sandbox.GetCategoryDir("AUDIO"), R"(C:\Users\me\Hearthvault\audios)");
  EXPECT_EQ(sandbox.GetCategoryDir("video"), R"(C:\Users\me\Hearthvault\videos)");
  EXPECT_EQ(sandbox.GetCategoryDir("Image"), R"(C:\Users\me\Hearthvault\images)");
  EXPECT_EQ(sandbox.GetCategoryDir(""), R"(C:\Users\me\Hearthvault\documents)");
  EXPECT_EQ(sandbox.GetCategoryDir("pdf"), R"(C:\Users\me\Hearthvault\documents)");

}

// The roots and the blocked entries are resolved when they are set; a
// request resolves its own path, and a root again only where it lands
// where that root's link led, which may have been re-pointed since: never
// a root it lies in as the root is written, nor a share it has no part in.
TEST(SandboxRules, RootsAreResolvedAgainOnlyWhereTheirLinksMayHaveMoved) {
  std::vector<std::string> resolved;
  Options options;
  options.home = R"(C:\Users\me)";
  options.style = fp::Style::Windows;
  // The shared folder D:\Link leads to D:\Real; the home's .ssh is a link
  // into the shared folder D:\Music, and D:\Music\out leads out.
  options.resolve = WindowsLinks(resolved, {{R"(D:\Link)", R"(D:\Real)"},
                                            {R"(C:\Users\me\.ssh)", R"(D:\Music\dot\ssh)"},
                                            {R"(D:\Music\out)", R"(C:\Windows)"}});
  SandboxManager sandbox(options, {R"(D:\Music)"});
  sandbox.UpdateExtraShared({R"(D:\Music)", R"(\\offline\share)", R"(D:\Link)"});

  resolved.clear();
  ExpectCases(
      sandbox,
      {
          {R"(D:\Real\a.mp3)", R"(D:\Real\a.mp3)", ""},
          {R"(D:\Music\b.mp3)", R"(D:\Music\b.mp3)", ""},
          {R"(D:\Music\dot\ssh\id_rsa)", "", R"(安全策略阻止: 禁止访问系统核心目录 C:\Users\me\.ssh)"},
          {R"(D:\Music\out\x.ini)", "", "安全隔离拦截: 文件 [x.ini] 不在授权的安全共享沙箱中"},
      });
  EXPECT_EQ(resolved, (std::vector<std::string>{R"(D:\Real\a.mp3)", R"(D:\Link)", R"(D:\Music\b.mp3)",
                                                R"(D:\Music\out\x.ini)", R"(D:\Music)"}));
}

// A shared folder's link re-pointed between two requests is seen by the
// second: what lies where it led is no longer let in, through a link in
// another shared folder too, and what lies where it leads now is, also for
// a category folder inside the sandbox's root.
TEST(SandboxRules, ARootsLinkRepointedIsSeenByTheNextRequest) {
  const std::string link = R"(D:\Link)", audios = R"(C:\Users\me\Hearthvault\audios)";
  const std::string to_old = R"(D:\Music\to-old)";  // a link in another shared folder
  std::map<std::string, std::string> leads_to = {
      {link, R"(D:\Old)"}, {audios, R"(E:\Audio)"}, {to_old, R"(D:\Old\sub)"}};
  Options options;
  options.home = R"(C:\Users\me)";
  options.style = fp::Style::Windows;
  options.resolve = [&](const std::string& path) -> base::Result<std::string> {
    for (const auto& [from, to] : leads_to) {
      if (fp::Contains(from, path, fp::Style::Windows, true)) return to + path.substr(from.size());
    }
    return path;
  };
  SandboxManager sandbox(options, {link, audios, R"(D:\Music)"});
  const std::string out = "安全隔离拦截: 文件 [a.mp3] 不在授权的安全共享沙箱中";
  ExpectCases(sandbox, {
                           {R"(D:\Link\a.mp3)", R"(D:\Old\a.mp3)", ""},
                           {R"(D:\Old\a.mp3)", R"(D:\Old\a.mp3)", ""},
                           {audios + R"(\a.mp3)", R"(E:\Audio\a.mp3)", ""},
                           {to_old + R"(\a.mp3)", R"(D:\Old\sub\a.mp3)", ""},
                       });
  leads_to[link] = R"(D:\New)";
  leads_to[audios] = R"(E:\Audio2)";
  ExpectCases(sandbox, {
                           {R"(D:\Link\a.mp3)", R"(D:\New\a.mp3)", ""},
                           {R"(D:\Old\a.mp3)", "", out},
                           {audios + R"(\a.mp3)", R"(E:\Audio2\a.mp3)", ""},
                           {R"(E:\Audio\a.mp3)", "", out},
                           {to_old + R"(\a.mp3)", "", out},
                       });
}

// Resolving a path opens it, and on Windows opening a share or a device
// path connects to it and signs in as the user: what the text already
// refuses must never reach the resolver. Links inside a root are still
// followed and refused where they lead out.
TEST(SandboxRules, RefusedTextNeverReachesTheResolver) {
  std::vector<std::string> asked;
  Options options;
  options.home = R"(C:\Users\me)";
  options.style = fp::Style::Windows;
  options.resolve = WindowsLinks(asked, {{R"(D:\Music\escape)", R"(C:\Windows)"},
                                         {R"(D:\Music\keys)", R"(C:\Users\me\.ssh)"},
                                         {R"(D:\Music\share)", R"(\\attacker.example\s)"},
                                         {R"(D:\Music\nas)", R"(\\nas\media\sub)"}});
  SandboxManager sandbox(options, {R"(D:\Music)", R"(\\nas\media)"});
  base::log::Capture log;
  asked.clear();

  const auto out = [](const char* name) { return fmt::format("安全隔离拦截: 文件 [{}] 不在授权的安全共享沙箱中", name); };
  ExpectCases(sandbox, {
      {R"(\\attacker.example\s\a.mp3)", "", out("a.mp3")},
      {"//attacker.example/s/a.jpg", "", out("a.jpg")},
      {R"(\\nas\mediax\a.mp3)", "", out("a.mp3")},
      {R"(\\.\pipe\tidebox)", "", out("tidebox")},
      {R"(\\.\D:\Music\a.mp3)", "", out("a.mp3")},
      {R"(\\?\D:\Music\a.mp3)", "", out("a.mp3")},
      {R"(\\?\UNC\attacker.example\s\a.mp3)", "", out("a.mp3")},
      {R"(\??\D:\Music\a.mp3)", "", out("a.mp3")},
      {R"(\\.\UNC\nas\media\a.mp3)", "", out("a.mp3")},
      {R"(D:\Music\COM1)", "", out("COM1")},
      {R"(D:\Music\sub\nul.mp3)", "", out("nul.mp3")},
      {R"(D:\Music\NUL:.mp3)", "", out("NUL:.mp3")},
      {R"(D:\Music\CONIN$\x)", "", out("x")},
      {R"(\\nas\media\lpt1.txt)", "", out("lpt1.txt")},
      {R"(D:\Music\..\Secret\x.txt)", "", out("x.txt")},
      {R"(F:\x.mp3)", "", out("x.mp3")},
      {R"(Music\a.mp3)", "", out("a.mp3")},
      {R"(C:\Users\me\.ssh\id_rsa)", "", R"(安全策略阻止: 禁止访问系统核心目录 C:\Users\me\.ssh)"},
  });
  EXPECT_EQ(asked, std::vector<std::string>{});

  // Inside a root the links are followed, and where they land decides.
  ExpectCases(sandbox, {
      {R"(D:\Music\escape\win.ini)", "", out("win.ini")},
      {R"(D:\Music\share\a.mp3)", "", out("a.mp3")},
      {R"(D:\Music\keys\id_rsa)", "", R"(安全策略阻止: 禁止访问系统核心目录 C:\Users\me\.ssh)"},
      {R"(D:\Music\nas\a.mp3)", R"(\\nas\media\sub\a.mp3)", ""},
      {R"(\\nas\media\b.mp3)", R"(\\nas\media\b.mp3)", ""},  // a shared share passes
  });
  // A link that leads out has the root it lies in asked again: the root may
  // have become a link since.
  EXPECT_EQ(asked, (std::vector<std::string>{
                       R"(D:\Music\escape\win.ini)", R"(D:\Music)", R"(D:\Music\share\a.mp3)", R"(D:\Music)",
                       R"(D:\Music\keys\id_rsa)", R"(D:\Music\nas\a.mp3)", R"(\\nas\media\b.mp3)"}));
  EXPECT_NE(log.Text().find(R"(路径越界已被沙箱阻断: C:\Windows\win.ini)"), std::string::npos);
}

TEST(SandboxFolders, RelativeRootIsRefused) {
  for (const std::string home : {"", "relative-home"}) {
    Options options;
    options.home = home;
    base::Result<std::shared_ptr<SandboxManager>> made = InitSandbox({}, options);
    ASSERT_FALSE(made.ok()) << "made a sandbox rooted at " << (*made)->SandboxRoot;
    EXPECT_EQ(made.error().Text(), "无法确定沙箱根目录: 用户主目录未知或不是绝对路径 [" + home + "]");
    EXPECT_FALSE(base::fs::Exists(fp::Join({home, "Hearthvault"})));
  }
  // Even a sandbox made by hand allows nothing relative to the working folder.
  Options options;
  options.home = "";
  options.resolve = [](const std::string& path) -> base::Result<std::string> { return path; };
  SandboxManager homeless(options, {"Music", ""});
  EXPECT_FALSE(homeless.IsPathAllowed(fp::Join({"Hearthvault", "audios", "a.mp3"})).ok());
  EXPECT_FALSE(homeless.IsPathAllowed(fp::Join({"Music", "a.mp3"})).ok());
}

TEST(SandboxRules, UploadNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"song.mp3", "song.mp3"},
      {"a/b/c.jpg", "c.jpg"},
      {R"(a\b\c.jpg)", "c.jpg"},
      {R"(C:\Users\x\evil.txt)", "evil.txt"},
      {"C:evil.txt", "evil.txt"},
      {"..\\..\\x.txt", "x.txt"},
      {"中文 歌.mp3", "中文 歌.mp3"},
      {"", "unnamed_file"},
      {".", "unnamed_file"},
      {"..", "unnamed_file"},
      {"/", "unnamed_file"},
      {"\\", "unnamed_file"},
      {"dir/", "unnamed_file"},
      {"C:", "unnamed_file"},
      {"CON", "unnamed_file"},
      {"con.txt", "unnamed_file"},
      {"Aux .log", "unnamed_file"},
      {"LPT9.log", "unnamed_file"},
      {"COM1", "unnamed_file"},
      {"COM0.txt", "COM0.txt"},
      {"CONOUT$", "unnamed_file"},
      {"conin$.txt", "unnamed_file"},
      {"COM\xC2\xB9.mp3", "unnamed_file"},
      {"lpt\xC2\xB3", "unnamed_file"},
      {"console.txt", "console.txt"},
      {"a:b.txt", "b.txt"},  // "a:" is a drive
      {"song:stream.mp3", "unnamed_file"},
      {"tab\there.txt", "unnamed_file"},
      {"song.mp3.", "unnamed_file"},
      {"song.mp3 ", "unnamed_file"},
      {"what?.mp3", "unnamed_file"},
      {"a*b.txt", "unnamed_file"},
      {"<tag>.txt", "unnamed_file"},
      {"a|b.txt", "unnamed_file"},
      {"\"quoted\".txt", "unnamed_file"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SandboxManager::UploadBaseName(in), want) << in;
}

// The rest runs on the real file system of the build.
class SandboxFiles : public ::testing::Test {
 protected:
  SandboxFiles() {
    home_ = temp_.MakeDir("home");
    shared_ = temp_.MakeDir("home/share");
    other_ = temp_.MakeDir("home/other-share");
    outside_ = temp_.MakeDir("outside");
    temp_.WriteFile("outside/secret.txt", "secret");
    temp_.WriteFile("home/.ssh/id_rsa", "key");
    temp_.WriteFile("home/other-share/song.mp3", "song");
    Options options;
    options.home = home_;
    auto made = InitSandbox({shared_, other_}, options);
    if (!made) ADD_FAILURE() << made.error().Text();
    sandbox_ = made ? *made : nullptr;
  }

  // Makes a link; false (with the reason kept) where the system will not let
  // us, and the test is then skipped.
  bool Link(const std::string& target, const std::string& link) {
    base::Status made = base::fs::Symlink(target, link);
    if (!made) {
      no_links_ = "cannot create links here: " + made.error().Text();
      return false;
    }
    // Some systems (Wine) report a link as made without making it.
    base::Result<base::fs::FileInfo> info = base::fs::Lstat(link);
    if (!info || !info->is_symlink) {
      no_links_ = "this system reports links as made but makes none";
      return false;
    }
    return true;
  }

  TempDir temp_;
  std::string home_, shared_, other_, outside_;
  std::shared_ptr<SandboxManager> sandbox_;
  std::string no_links_;
};

TEST_F(SandboxFiles, InitCreatesFoldersAndPublishesTheSandbox) {
  ASSERT_NE(sandbox_, nullptr);
  EXPECT_EQ(Current(), sandbox_);
  for (const std::string* dir : {&sandbox_->SandboxRoot, &sandbox_->AudioDir, &sandbox_->VideoDir,
                                 &sandbox_->ImageDir, &sandbox_->DocumentDir}) {
    EXPECT_TRUE(base::fs::IsDir(*dir)) << *dir;
  }
  EXPECT_EQ(sandbox_->SandboxRoot, fp::Join({home_, "Hearthvault"}));
  EXPECT_TRUE(sandbox_->IsPathAllowed(fp::Join({shared_, "not-yet-there.mp3"})).ok());
}

TEST_F(SandboxFiles, InitLogsItsFoldersAndReportsAFolderItCannotMake) {
  base::log::Capture log;
  const std::string blocked_home = temp_.WriteFile("file-not-folder", "x");
  Options options;
  options.home = blocked_home;
  auto made = InitSandbox({}, options);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().Text().rfind("创建沙箱隔离文件夹失败 [" + fp::Join({blocked_home, "Hearthvault"}) + "]: ", 0),
            0u)
      << made.error().Text();
  EXPECT_EQ(Current(), sandbox_);  // the earlier sandbox stays

  options.home = temp_.MakeDir("second-home");
  ASSERT_TRUE(InitSandbox({}, options).ok());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 5u);
  const std::string root = fp::Join({*options.home, "Hearthvault"});
  EXPECT_EQ(lines[0], "🛡️ PC 隔离沙箱环境初始化成功: 根目录=" + root);
  EXPECT_EQ(lines[1], "   ├─ 🎵 音频目录: " + fp::Join({root, "audios"}));
  EXPECT_EQ(lines[4], "   └─ 📁 文档目录: " + fp::Join({root, "documents"}));
}

// Both ways of asking: the path alone, and the open file with it (whose
// path must be the same answer).
std::vector<base::Result<std::string>> AskBothWays(const SandboxManager& sandbox, const std::string& path) {
  base::Result<SandboxManager::AllowedFile> opened = sandbox.OpenAllowed(path);
  return {sandbox.IsPathAllowed(path), opened ? base::Result<std::string>(opened->path) : opened.error()};
}

TEST_F(SandboxFiles, LinkLeavingASharedFolderIsRefused) {
  if (!Link(outside_, fp::Join({shared_, "escape"}))) GTEST_SKIP() << no_links_;
  if (!Link(fp::Join({outside_, "secret.txt"}), fp::Join({shared_, "secret-link.txt"}))) GTEST_SKIP() << no_links_;
  for (const char* name : {"escape", "secret-link.txt"}) {
    const std::string requested =
        fp::Join({shared_, name, std::string(name) == "escape" ? "secret.txt" : ""});
    for (const base::Result<std::string>& got : AskBothWays(*sandbox_, requested)) {
      ASSERT_FALSE(got.ok()) << requested << " allowed as " << *got;
      EXPECT_EQ(got.error().Text(), "安全隔离拦截: 文件 [" + fp::Base(requested) + "] 不在授权的安全共享沙箱中");
    }
  }
}

TEST_F(SandboxFiles, LinkIntoTheHomeSecretsIsRefused) {
  if (!Link(fp::Join({home_, ".ssh"}), fp::Join({shared_, "keys"}))) GTEST_SKIP() << no_links_;
  for (const base::Result<std::string>& got : AskBothWays(*sandbox_, fp::Join({shared_, "keys", "id_rsa"}))) {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), "安全策略阻止: 禁止访问系统核心目录 " + fp::Join({home_, ".ssh"}));
  }
}

TEST_F(SandboxFiles, ChainOfLinksIntoAnotherSharedFolderGivesTheTarget) {
  if (!Link(other_, fp::Join({shared_, "second"}))) GTEST_SKIP() << no_links_;
  if (!Link(fp::Join({shared_, "second"}), fp::Join({shared_, "first"}))) GTEST_SKIP() << no_links_;
  for (const base::Result<std::string>& got : AskBothWays(*sandbox_, fp::Join({shared_, "first", "song.mp3"}))) {
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, fp::Join({other_, "song.mp3"}));
  }
}

// On the disk, each way of asking: a shared folder that is a link,
// re-pointed between two requests, is read where it leads now, also through
// a link in another shared folder, and where it led is let in no more,
// named directly or through a link back.
TEST_F(SandboxFiles, ASharedLinkRepointedIsSeenByTheNextRequest) {
  const std::string old_target = temp_.MakeDir("disk/old");
  const std::string new_target = temp_.MakeDir("disk/new");
  const std::string via = temp_.MakeDir("home/via");
  temp_.WriteFile("disk/old/song.mp3", "old");
  temp_.WriteFile("disk/new/song.mp3", "new");
  const std::string link = fp::Join({home_, "linked"});
  if (!Link(old_target, link)) GTEST_SKIP() << no_links_;
  if (!Link(fp::Join({old_target, "song.mp3"}), fp::Join({new_target, "back.mp3"})))
    GTEST_SKIP() << no_links_;
  if (!Link(link, fp::Join({via, "to-link"}))) GTEST_SKIP() << no_links_;
  Options options;
  options.home = home_;
  int resolved = 0;
  options.resolve = [&resolved](const std::string& path) {
    ++resolved;
    return base::fs::ResolveExisting(path);
  };
  SandboxManager sandbox(options, {link, via});
  // What each way answers: the path to read and its bytes, "refused", or,
  // for the I/O thread's way, "left to a worker" (refused ones included).
  const auto answers = [&](const std::string& path) {
    const auto bytes = [](base::fs::File& file) {
      char got[8] = {};
      base::Result<size_t> n = file.ReadAt(got, sizeof got, 0);
      return n ? std::string(got, *n) : n.error().Text();
    };
    std::vector<std::string> out;
    base::Result<std::string> allowed = sandbox.IsPathAllowed(path);
    out.push_back(allowed ? *allowed : "refused");
    base::Result<SandboxManager::AllowedFile> opened = sandbox.OpenAllowed(path);
    out.push_back(!opened         ? "refused"
                  : !opened->file ? opened->file.error().Text()
                                  : opened->path + " " + bytes(*opened->file));
    const int resolved_before = resolved;
    std::optional<SandboxManager::LocalFile> local = sandbox.OpenLocal(path);
    out.push_back(local ? local->path + " " + bytes(local->file) : "left to a worker");
    EXPECT_EQ(resolved, resolved_before) << "the I/O thread's way resolved " << path;
    return out;
  };
  using Answers = std::vector<std::string>;
  const std::string through_link = fp::Join({link, "song.mp3"}),
                    through_via = fp::Join({via, "to-link", "song.mp3"});
  const std::string old_song = fp::Join({old_target, "song.mp3"}),
                    new_song = fp::Join({new_target, "song.mp3"});
  EXPECT_EQ(answers(through_link), (Answers{old_song, old_song + " old", old_song + " old"}));
  EXPECT_EQ(answers(through_via), (Answers{old_song, old_song + " old", "left to a worker"}));

  ASSERT_TRUE(base::fs::Remove(link).ok());
  ASSERT_TRUE(Link(new_target, link)) << no_links_;
  // The I/O thread resolves no root: where a link moved, a worker judges.
  EXPECT_EQ(answers(through_link), (Answers{new_song, new_song + " new", "left to a worker"}));
  EXPECT_EQ(answers(through_via), (Answers{new_song, new_song + " new", "left to a worker"}));
  for (const std::string& gone : {old_song, fp::Join({link, "back.mp3"})}) {
    EXPECT_EQ(answers(gone), (Answers{"refused", "refused", "left to a worker"})) << gone;
  }
}

// The open file answers for itself: it is read from the handle that was
// checked, and a missing or unreadable one keeps the open's error.
TEST_F(SandboxFiles, OpenAllowedServesTheFileItChecked) {
  const std::string song = fp::Join({other_, "song.mp3"});
  base::Result<SandboxManager::AllowedFile> opened = sandbox_->OpenAllowed(song);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(opened->path, song);
  ASSERT_TRUE(opened->file.ok()) << opened->file.error().Text();
  char bytes[8] = {};
  base::Result<size_t> n = opened->file->ReadAt(bytes, sizeof bytes, 0);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(bytes, *n), "song");

  base::Result<SandboxManager::AllowedFile> missing = sandbox_->OpenAllowed(fp::Join({shared_, "later.mp3"}));
  ASSERT_TRUE(missing.ok()) << missing.error().Text();
  ASSERT_FALSE(missing->file.ok());
  EXPECT_TRUE(missing->file.error().Is(base::ErrorKind::NotExist)) << missing->file.error().Text();

  base::Result<SandboxManager::AllowedFile> outside = sandbox_->OpenAllowed(fp::Join({outside_, "secret.txt"}));
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().Text(), "安全隔离拦截: 文件 [secret.txt] 不在授权的安全共享沙箱中");
}

// Where the open file lies decides, not a second reading of its path: a
// resolver that sees no link does not let a link out of a root through.
TEST_F(SandboxFiles, OpenAllowedJudgesWhereTheOpenFileLies) {
  if (!Link(fp::Join({outside_, "secret.txt"}), fp::Join({shared_, "secret-link.txt"}))) GTEST_SKIP() << no_links_;
  Options options;
  options.home = home_;
  options.resolve = [](const std::string& path) -> base::Result<std::string> { return path; };
  SandboxManager blind(options, {shared_});
  ASSERT_TRUE(blind.IsPathAllowed(fp::Join({shared_, "secret-link.txt"})).ok());  // the path alone passes
  base::Result<SandboxManager::AllowedFile> opened = blind.OpenAllowed(fp::Join({shared_, "secret-link.txt"}));
  ASSERT_FALSE(opened.ok()) << "served " << opened->path;
  EXPECT_EQ(opened.error().Text(), "安全隔离拦截: 文件 [secret-link.txt] 不在授权的安全共享沙箱中");
}

// What the media server may read on the thread that reads its requests:
// regular files in a root on this computer's disks, nothing that a refusal
// or a blocking open would follow.
TEST_F(SandboxFiles, OpenLocalOpensOnlyRegularFilesInALocalRoot) {
  const auto quick = [this](const std::string& path) { return sandbox_->OpenLocal(path).has_value(); };
  temp_.WriteFile("home/share/song.mp3", "song");
  temp_.WriteFile("home/share/Artist/Album/song.mp3", "song");
  struct Case {
    std::string path;
    bool quick;
  };
  const std::vector<Case> cases = {
      {fp::Join({other_, "song.mp3"}), true},
      {fp::Join({shared_, "song.mp3"}), true},
      {fp::Join({shared_, "Artist", "Album", "song.mp3"}), true},
      {fp::Join({shared_, "Artist", "missing", "song.mp3"}), false},
      {fp::Join({shared_, "..", "share", "song.mp3"}), true},
      {fp::Join({shared_, "missing.mp3"}), false},
      {shared_, false},  // a folder
      {fp::Join({outside_, "secret.txt"}), false},
      {fp::Join({home_, ".ssh", "id_rsa"}), false},
      {"", false},
      {fp::Join({shared_, std::string("song.mp3\0", 9)}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(quick(c.path), c.quick) << c.path;
  // What it opened is the file, as IsPathAllowed names it.
  std::optional<SandboxManager::LocalFile> song = sandbox_->OpenLocal(fp::Join({shared_, "song.mp3"}));
  ASSERT_TRUE(song.has_value());
  EXPECT_EQ(song->path, fp::Join({shared_, "song.mp3"}));
  EXPECT_EQ(song->info.size, 4);
  char bytes[8] = {};
  ASSERT_EQ(song->file.ReadAt(bytes, sizeof bytes, 0).value(), 4u);
  EXPECT_EQ(std::string(bytes, 4), "song");
  {
    // A refusal is left to OpenAllowed, which logs it; here nothing is
    // written, as a log line could wait on its reader.
    base::log::Capture log;
    EXPECT_FALSE(quick(fp::Join({outside_, "secret.txt"})));
    EXPECT_FALSE(quick(fp::Join({home_, ".ssh", "id_rsa"})));
    EXPECT_EQ(log.Text(), "");
  }
#ifndef _WIN32
  // A pipe blocks its opener until a writer comes, as a hung share does;
  // so does a link to one.
  const std::string pipe = fp::Join({shared_, "pipe.mp3"});
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(quick(pipe));
  if (Link(pipe, fp::Join({shared_, "pipe-link.mp3"}))) {
    EXPECT_FALSE(quick(fp::Join({shared_, "pipe-link.mp3"})));
  }
  // Links are left to a worker, wherever they lead: a folder below a root
  // can lead to another disk (here the system's memory disk, standing in
  // for a share on another computer, which can hang).
  if (Link(fp::Join({shared_, "song.mp3"}), fp::Join({shared_, "song-link.mp3"}))) {
    EXPECT_FALSE(quick(fp::Join({shared_, "song-link.mp3"})));
  }
  if (Link(fp::Join({shared_, "Artist"}), fp::Join({shared_, "artist-link"}))) {
    EXPECT_FALSE(quick(fp::Join({shared_, "artist-link", "Album", "song.mp3"})));
  }
  base::Result<base::fs::FileInfo> memory_disk = base::fs::Stat("/dev/shm");
  base::Result<base::fs::FileInfo> share_disk = base::fs::Stat(shared_);
  if (memory_disk && share_disk && memory_disk->volume != share_disk->volume) {
    const std::string away = fp::Join({"/dev/shm", "tidebox-sandbox-" + std::to_string(::getpid())});
    ASSERT_TRUE(base::fs::MkdirAll(away).ok());
    ASSERT_TRUE(base::fs::WriteFile(fp::Join({away, "song.mp3"}), "song").ok());
    if (Link(away, fp::Join({shared_, "nas"}))) {
      EXPECT_FALSE(quick(fp::Join({shared_, "nas", "song.mp3"})));
    }
    (void)base::fs::RemoveAll(away);
  }
#endif

  // A root whose disk could not be told when it was set (not there yet, a
  // share that did not answer) is never taken for a local one.
  const std::string later = fp::Join({temp_.Path(), "later"});
  sandbox_->UpdateExtraShared({later});
  temp_.WriteFile("later/song.mp3", "song");
  ASSERT_TRUE(sandbox_->IsPathAllowed(fp::Join({later, "song.mp3"})).ok());
  EXPECT_FALSE(quick(fp::Join({later, "song.mp3"})));
}

TEST_F(SandboxFiles, UploadsNeverOverwrite) {
  struct Upload {
    std::string category, name, want;
  };
  const Upload uploads[] = {
      {"document", "a.txt", "a.txt"},     {"document", "a.txt", "a_1.txt"},
      {"", "a.txt", "a_2.txt"},           {"audio", "song.mp3", "song.mp3"},
      {"audio", "x/y/song.mp3", "song_1.mp3"}, {"document", "archive.tar.gz", "archive.tar.gz"},
      {"document", "archive.tar.gz", "archive.tar_1.gz"}, {"document", ".profile", ".profile"},
      {"document", ".profile", "_1.profile"}, {"image", "CON.jpg", "unnamed_file"},
      {"image", "NUL", "unnamed_file_1"}, {"document", "conout$.txt", "unnamed_file"},
  };
  for (const Upload& u : uploads) {
    auto created = sandbox_->SafeCreateSandboxFile(u.category, u.name);
    ASSERT_TRUE(created.ok()) << u.name << ": " << created.error().Text();
    EXPECT_EQ(created->path, fp::Join({sandbox_->GetCategoryDir(u.category), u.want}));
    ASSERT_TRUE(created->file.Write("new:" + u.want).ok());
  }
  // The first file keeps what was written to it.
  base::Result<std::string> first = base::fs::ReadFile(fp::Join({sandbox_->DocumentDir, "a.txt"}));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "new:a.txt");
}

}  // namespace
}  // namespace desktop::sandbox
