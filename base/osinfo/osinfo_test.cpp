/*
 * Checks the environment, folder, host name and argument queries against the state of the running
 * process, on Windows and on POSIX systems. A test that depends on a variable sets it with a
 * ScopedEnv, calls the query while that object lives, and lets the destructor put the old value
 * back, so scopes decide what each query sees. Paths pass between fs::path and the UTF-8 strings
 * of the API through PathOf and Utf8Of. The argument test starts this same program again as a
 * child and reads what it prints. Environment and working folder belong to the whole process, so
 * these tests rely on running one after another.
 */
#include "base/osinfo/osinfo.h"
#include "base/process/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include "base/utf/utf.h"
#else
#include <unistd.h>
#endif

namespace base::osinfo {
namespace {

namespace fs = std::filesystem;

// The char8_t string makes fs::path read the bytes as UTF-8. A plain char string would be taken in
// the native narrow encoding, which on Windows need not be UTF-8.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// u8string gives char8_t units in C++20, which do not convert to std::string, so they are copied
// one by one.
std::string Utf8Of(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A missing value removes the variable for the scope, which is not the same as setting it to the
  // empty text. The old value is read in the initializer list, before Apply changes anything.
  ScopedEnv(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), old_(Getenv(name_)) {
    Apply(value);
  }
  // A variable that was absent before is removed again. Nested objects undo their changes in
  // reverse order, so the outermost one restores the original.
  ~ScopedEnv() { Apply(old_); }

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      Setenv(name_, *value);
    } else {
      Unsetenv(name_);
    }
  }
  // Must stay declared before old_: members are initialized in the order of declaration, and old_
  // is read by this name.
  std::string name_;
  std::optional<std::string> old_;
};

// The process id keeps two test programs running at once from sharing a folder or a variable.
// Within one process the same stem gives the same name: "x" in process 42 is "x_42".
std::string UniqueName(std::string_view stem) {
#ifdef _WIN32
  const int pid = _getpid();
#else
  const int pid = getpid();
#endif
  return fmt::format("{}_{}", stem, pid);
}

#ifdef _WIN32
const char* const kHomeVariable = "USERPROFILE";
#else
const char* const kHomeVariable = "HOME";
#endif

TEST(HomeDir, FollowsTheVariable) {
  // The folder is not created, since HomeDir returns the variable's text without looking at the
  // disk.
  const std::string home = Utf8Of(fs::temp_directory_path() / PathOf("h\xC3\xB6me"));
  {
    ScopedEnv env(kHomeVariable, home);
    Result<std::string> got = HomeDir();
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, home);
  }
  // Missing and empty must fail alike, with a message that names the variable to set.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv env(kHomeVariable, value);
    Result<std::string> got = HomeDir();
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().Text().find(kHomeVariable), std::string::npos) << got.error().Text();
  }
}

TEST(ConfigAndCacheDir, FollowTheirVariablesAndFailWhenUnknown) {
  const std::string home = Utf8Of(fs::temp_directory_path() / PathOf("h\xC3\xB6me"));
  struct Case {
    const char* name;
    std::optional<std::string> config, cache;  // the variables' values
    std::string wantConfig, wantCache;         // "" for an error
  };
#ifdef _WIN32
  ScopedEnv homeEnv(kHomeVariable, home);  // never consulted here
  const char *configVariable = "APPDATA", *cacheVariable = "LOCALAPPDATA";
  const std::vector<Case> cases = {
      {"set", "C:\\roaming", "C:\\local", "C:\\roaming", "C:\\local"},
      {"unset", std::nullopt, std::nullopt, "", ""},
      {"empty", "", "", "", ""},
  };
#else
  const char *configVariable = "XDG_CONFIG_HOME", *cacheVariable = "XDG_CACHE_HOME";
  const std::vector<Case> cases = {
      {"set", "/x/config", "/x/cache", "/x/config", "/x/cache"},
      {"unset", std::nullopt, std::nullopt, home + "/.config", home + "/.cache"},
      {"empty", "", "", home + "/.config", home + "/.cache"},
      {"relative", "config", "cache", home + "/.config", home + "/.cache"},
  };
#endif
  // Outside Windows the cases differ between the two rounds. Without a home folder "set" still
  // succeeds, but "relative" must fail: its variable holds "config" while the expected text is
  // home + "/.config", so wantFolder is false.
  for (const bool withHome : {true, false}) {
    ScopedEnv homeVar(kHomeVariable, withHome ? std::optional<std::string>(home) : std::nullopt);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withHome ? " with a home folder" : " without one"));
      // Made anew for each case, so both variables are back to their old values before the next
      // case sets them.
      ScopedEnv config(configVariable, c.config), cache(cacheVariable, c.cache);
      const Result<std::string> gotConfig = ConfigDir(), gotCache = CacheDir();
#ifdef _WIN32
      // The home folder plays no part here, so the expected text alone decides.
      const bool wantFolder = !c.wantConfig.empty();
#else
      // Only a variable that is set wins over a missing home folder.
      const bool wantFolder = withHome || (c.config && c.wantConfig == *c.config);
#endif
      if (wantFolder) {
        ASSERT_TRUE(gotConfig.ok()) << gotConfig.error().Text();
        ASSERT_TRUE(gotCache.ok()) << gotCache.error().Text();
        EXPECT_EQ(*gotConfig, c.wantConfig);
        EXPECT_EQ(*gotCache, c.wantCache);
      } else {
        // The streamed value is only evaluated when the assertion fails, which is when there is a
        // value to print.
        ASSERT_FALSE(gotConfig.ok()) << *gotConfig;
        ASSERT_FALSE(gotCache.ok()) << *gotCache;
        EXPECT_NE(gotConfig.error().Text().find(configVariable), std::string::npos) << gotConfig.error().Text();
        EXPECT_NE(gotCache.error().Text().find(cacheVariable), std::string::npos) << gotCache.error().Text();
      }
    }
  }
}

TEST(ExecutablePath, NamesThisTestProgram) {
  Result<std::string> path = ExecutablePath();
  ASSERT_TRUE(path.ok()) << path.error().Text();
  const fs::path p = PathOf(*path);
  EXPECT_TRUE(p.is_absolute()) << *path;
  // The stem leaves out ".exe", so one name fits all systems. It ties the test to the name the
  // program is built under.
  EXPECT_EQ(p.stem(), "base_osinfo_test") << *path;
  EXPECT_TRUE(fs::is_regular_file(p)) << *path;
}

TEST(WorkingDir, FollowsChangesWithNonAsciiNames) {
  const fs::path before = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / PathOf(UniqueName("osinfo-\xE6\xB5\x8B\xE8\xAF\x95"));
  fs::create_directories(dir);
  fs::current_path(dir);
  Result<std::string> got = WorkingDir();
  // Goes back before the first assertion, because a failing ASSERT returns at once and would leave
  // later tests in the temporary folder.
  fs::current_path(before);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  // The temporary folder may be reached through a link, which the reported working folder has
  // resolved, so both sides are made canonical. That needs the folder to exist, hence the removal
  // afterwards.
  EXPECT_EQ(fs::canonical(PathOf(*got)), fs::canonical(dir)) << *got;
  fs::remove(dir);
  EXPECT_EQ(WorkingDir().value(), Utf8Of(before));
}

TEST(Hostname, IsANonEmptyName) {
  Result<std::string> name = Hostname();
  ASSERT_TRUE(name.ok()) << name.error().Text();
  EXPECT_FALSE(name->empty());
  EXPECT_EQ(name->find('\0'), std::string::npos);
}

TEST(TempDir, FollowsTheVariableWithoutTrailingSeparator) {
#ifdef _WIN32
  // GetTempPathW reads TMP first and adds a backslash that must not stay.
  const std::string dir = "C:\\t\xC3\xA9mp\\sub";
  ScopedEnv env("TMP", dir);
  EXPECT_EQ(TempDir(), dir);
  // Remembers the value set by env above, and is destroyed first, so the original comes back last.
  // The root is three characters long and keeps its backslash.
  ScopedEnv root("TMP", "C:\\");
  EXPECT_EQ(TempDir(), "C:\\");
#else
  {
    ScopedEnv env("TMPDIR", "/var/t\xC3\xA9mp");
    EXPECT_EQ(TempDir(), "/var/t\xC3\xA9mp");
  }
  ScopedEnv env("TMPDIR", std::nullopt);
  EXPECT_EQ(TempDir(), "/tmp");
#endif
}

TEST(Env, RoundTripsNonAsciiNamesAndValues) {
  const std::string name = UniqueName("TIDEBOX_\xC3\x9F_TEST");
  const std::string value = "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xB5";
  EXPECT_EQ(Getenv(name), std::nullopt);

  Setenv(name, value);
  EXPECT_EQ(Getenv(name), value);
#ifdef _WIN32
  // The C runtime's copy follows, so code that reads it sees the same value.
  const wchar_t* crt = _wgetenv(utf::Widen(name).c_str());
  ASSERT_NE(crt, nullptr);
  EXPECT_EQ(utf::Narrow(crt), value);
#else
  // Code that calls getenv directly must see the stored value too, not only callers of Getenv.
  ASSERT_NE(std::getenv(name.c_str()), nullptr);
  EXPECT_EQ(std::string(std::getenv(name.c_str())), value);
#endif

  // An empty value is present, unlike a removed one.
  Setenv(name, "");
  EXPECT_EQ(Getenv(name), std::string());

  Unsetenv(name);
  EXPECT_EQ(Getenv(name), std::nullopt);
#ifdef _WIN32
  EXPECT_EQ(_wgetenv(utf::Widen(name).c_str()), nullptr);
#else
  EXPECT_EQ(std::getenv(name.c_str()), nullptr);
#endif
}

}  // namespace
}  // namespace base::osinfo

namespace base::osinfo {
namespace {

// Backslashes are special only before a quote: three and a quote give one backslash and a literal
// quote, while the two in "c\\" give one and let the quote close. A doubled quote inside quotes
// gives one quote. Blanks at the end add no argument, "" adds an empty one, and an unclosed quote
// runs to the end of the line.
TEST(SplitWindowsCommandLine, FollowsTheRuntimeRules) {
  const struct {
    std::string line;
    std::vector<std::string> want;
  } cases[] = {
      {R"(C:\p\a.exe x y)", {R"(C:\p\a.exe)", "x", "y"}},
      {R"("C:\Program Files\a.exe" "b c"  d)", {R"(C:\Program Files\a.exe)", "b c", "d"}},
      // The program path takes backslashes before a quote literally.
      {R"("C:\dir\\" x)", {R"(C:\dir\\)", "x"}},
      {R"(a.exe a\\\"b "c\\" d\e)", {"a.exe", R"(a\"b)", R"(c\)", R"(d\e)"}},
      {R"(a.exe "x""y" "")", {"a.exe", R"(x"y)", ""}},
      {"a.exe \t ", {"a.exe"}},
      {"a.exe \"open", {"a.exe", "open"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.line), c.want) << c.line;
}

TEST(Args, AreThisProgramsArgumentsInUtf8) {
  // The test program itself is started with non-ASCII arguments and prints
  // what it sees.
  if (const std::optional<std::string> child = Getenv("TIDEBOX_ARGS_CHILD"); child && *child == "1") {
    // The brackets show where each argument ends, so one that was split at a blank would be
    // noticed.
    for (const std::string& arg : Args()) fmt::print("[{}]", arg);
    return;
  }
  const Result<std::string> self = ExecutablePath();
  ASSERT_TRUE(self.ok());
  // Blanks and quotes make the argument pass through the escaping on Windows, where it travels as
  // part of one command line.
  const std::string odd = "\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \"q\"";
  // Must be set before Run, since the child inherits it. Without it the child would take the
  // parent's path and start a child of its own.
  ScopedEnv child("TIDEBOX_ARGS_CHILD", "1");
  const std::vector<std::string> args = {"--gtest_filter=Args.AreThisProgramsArgumentsInUtf8", odd, "plain"};
  const Result<process::Exit> run =
      process::Run(*self, args, {.timeout = std::chrono::seconds(60), .capture_output = true});
  ASSERT_TRUE(run.ok()) << run.error().Text();
  // The leading bracket closes the program's path, which is not compared. A search is used because
  // the test framework prints its own lines around the text.
  EXPECT_NE(run->out.find("][--gtest_filter=Args.AreThisProgramsArgumentsInUtf8][" + odd + "][plain]"),
            std::string::npos)
      << run->out;
}

}  // namespace
}  // namespace base::osinfo
