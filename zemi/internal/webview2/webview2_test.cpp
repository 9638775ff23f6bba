// Finding the runtime on registries of the test's own: the machine's and the
// user's hives of this process point into a scratch key for each test, and
// runtimes are folders of a temporary folder.

#include "zemi/internal/webview2/webview2.h"

#include "base/osinfo/osinfo.h"
#include "testing/support/temp_dir.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemi::webview2 {
namespace {

using ::testing::HasSubstr;
using windows::u16;

// Written out in full and not built from the code's own table, so a changed path or channel id
// there fails these tests.
constexpr const char* kStable = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* kBeta = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const char* kFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// Points HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER of this process at two
// scratch keys for the test's life.
class privateHives {
 public:
  // The process id keeps test processes that run side by side apart. The tree is deleted first
  // because an earlier process with the same id may have left one behind.
  privateHives() : path_(L"Software\\TideboxTests\\webview2-" + std::to_wstring(::GetCurrentProcessId())) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    // The order matters: both scratch keys are made under the real user hive before either
    // override is set. Once HKEY_CURRENT_USER is redirected, the same path would resolve inside
    // the scratch key. The first step that fails stops the chain and leaves ok_ false.
    ok_ = create(HKEY_CURRENT_USER, path_ + L"\\machine", &machine_) &&
          create(HKEY_CURRENT_USER, path_ + L"\\user", &user_) &&
          ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_) == ERROR_SUCCESS &&
          ::RegOverridePredefKey(HKEY_CURRENT_USER, user_) == ERROR_SUCCESS;
  }
  // The overrides are lifted before the tree is deleted, as path_ is relative to the real user
  // hive and would not be found through the redirected one.
  ~privateHives() {
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    // Null when the constructor's chain stopped before this key was made.
    if (machine_) ::RegCloseKey(machine_);
    if (user_) ::RegCloseKey(user_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  bool ok() const { return ok_; }

  // Stores value with the given type, with or without a closing NUL, in
  // the 32-bit view as installers write it.
  void set(bool machine, const std::string& subkey, const std::string& name, const std::wstring& value,
           DWORD type = REG_SZ, bool withNul = true) {
    HKEY key = nullptr;
    // A failed assertion here leaves only this helper, not the test that called it; the test goes
    // on without the value.
    ASSERT_EQ(::RegCreateKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, u16(subkey).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size in bytes decides what is stored: "abc" gives 8 with the closing NUL and 6 without
    // it. The characters themselves are passed the same way in both cases.
    const DWORD bytes = static_cast<DWORD>((value.size() + (withNul ? 1 : 0)) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetValueExW(key, u16(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()), bytes),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  void set(bool machine, const std::string& subkey, const std::string& name, const std::string& value) {
    set(machine, subkey, name, u16(value));
  }

 private:
  // Leaves the key open for the caller, since the override needs an open handle; the destructor
  // closes it.
  static bool create(HKEY root, const std::wstring& path, HKEY* key) {
    return ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr) ==
           ERROR_SUCCESS;
  }

  std::wstring path_;
  HKEY machine_ = nullptr;
  HKEY user_ = nullptr;
  bool ok_ = false;
};

// Subkeys the code under test opened, and whether each in the 32-bit view
// (which a private hive does not tell apart).
std::vector<std::string> opened;
// Starts true and can only fall to false, so a single open without the 32-bit flag is remembered
// until SetUp resets it.
bool all32 = true;
LSTATUS WINAPI recordOpen(HKEY root, LPCWSTR subkey, DWORD options, REGSAM access, PHKEY key) {
  opened.push_back(windows::wstr(subkey));
  all32 = all32 && (access & KEY_WOW64_32KEY);
  // Passes on to the real function, so the code under test still reads the private hives while its
  // opens are recorded.
  return ::RegOpenKeyExW(root, subkey, options, access, key);
}

// Inside these tests the name Find means this fixture, which is why the function is called as
// webview2::Find.
class Find : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test reads or writes the
    // real hives when the overrides could not be set.
    ASSERT_TRUE(hives.ok());
    // A value inherited from the surrounding environment would make Find skip the registry that
    // these tests fill.
    base::osinfo::Unsetenv(kFolderVariable);
    opened.clear();
    all32 = true;
  }
  void TearDown() override { base::osinfo::Unsetenv(kFolderVariable); }

  // A complete runtime in `relative`; answers its folder.
  std::string runtimeAt(const std::string& relative) {
    // The content does not matter: ClientDLL asks only whether the two files exist.
    dir.WriteFile(relative + "/msedgewebview2.exe");
    dir.WriteFile(relative + "/EBWebView/x64/EmbeddedBrowserWebView.dll");
    return dir.Join(relative);
  }

  privateHives hives;
  testing_support::TempDir dir;
  // Declared after dir, whose folder it needs, because members are initialized in the order of
  // their declaration.
  const std::string program = dir.MakeDir("program");
};

TEST_F(Find, TakesTheNewerOfBothHivesWhicheverHoldsIt) {
  // The last folder name is the version that is compared; "a" and "b" only keep the two runtimes
  // apart.
  const std::string v120 = runtimeAt("a/120.0.1"), v121 = runtimeAt("b/121.0.0");
  // Both ways round, so that neither "the machine always wins" nor "the last one read wins" could
  // pass. The second turn overwrites the values of the first.
  for (bool machineHasNewer : {false, true}) {
    hives.set(true, kStable, "EBWebView", machineHasNewer ? v121 : v120);
    hives.set(false, kStable, "EBWebView", machineHasNewer ? v120 : v121);
    auto found = webview2::Find(program);
    ASSERT_TRUE(found.ok()) << found.error().Text();
    EXPECT_EQ(found->folder, v121) << "machine has the newer: " << machineHasNewer;
    EXPECT_FALSE(found->fixedVersion);
  }
}

TEST_F(Find, LeavesLaterChannelsUnreadOnceOneHasARuntime) {
  hives.set(true, kStable, "EBWebView", runtimeAt("stable/120.0.1"));
  // The beta is newer on purpose: 130 against 120 would win if versions were compared across
  // channels.
  hives.set(true, kBeta, "EBWebView", runtimeAt("beta/130.0.0"));
  windows::sysHook open(windows::sys::RegOpenKeyExW, recordOpen);

  auto found = webview2::Find(program);
  ASSERT_TRUE(found.ok()) << found.error().Text();
  EXPECT_EQ(found->folder, dir.Join("stable/120.0.1"));
  // Two opens of the stable key, one for each hive, and none for a later channel. The user's hive
  // is read even though the machine's already gave a runtime, as it might hold a newer one.
  EXPECT_EQ(opened, (std::vector<std::string>{kStable, kStable}));
  EXPECT_TRUE(all32);
}

TEST_F(Find, PassesOverABrokenFolderAndNamesItWhenNothingElseIsFound) {
  const std::string broken = dir.MakeDir("stable/119.0.0");
  dir.WriteFile("stable/119.0.0/msedgewebview2.exe");  // the library is missing
  // Registered for the user only, so the machine's hive has no registration and this folder is the
  // first broken one met.
  hives.set(false, kStable, "EBWebView", broken);

  auto missing = webview2::Find(program);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().Text(),
              HasSubstr("the WebView2 Runtime registered at " + broken + " is missing or incomplete; reinstall it from "));

  // The broken stable registration is still in place; a sound one in a later channel must win over
  // the error.
  hives.set(true, kBeta, "EBWebView", runtimeAt("beta/121.0.0"));
  auto found = webview2::Find(program);
  ASSERT_TRUE(found.ok()) << found.error().Text();
  EXPECT_EQ(found->folder, dir.Join("beta/121.0.0"));
}

TEST_F(Find, SaysTheRuntimeIsNotInstalledWhenNothingIsRegistered) {
  // The private hives start out empty, so this holds even on a computer that has the runtime
  // installed.
  auto found = webview2::Find(program);
  ASSERT_FALSE(found.ok());
  EXPECT_THAT(found.error().Text(), HasSubstr("the Microsoft Edge WebView2 Runtime is not installed; get it from https://"));
}

TEST_F(Find, TheFolderVariableNamesAFixedRuntimeBeforeTheRegistry) {
  // A usable registration stands ready throughout, so the test shows the variable winning over it,
  // and later that a bad variable does not fall back to it.
  hives.set(true, kStable, "EBWebView", runtimeAt("stable/121.0.0"));
  const std::string fixed = runtimeAt("fixed");
  base::osinfo::Setenv(kFolderVariable, fixed);
  auto found = webview2::Find(program);
  ASSERT_TRUE(found.ok()) << found.error().Text();
  EXPECT_EQ(found->folder, fixed);
  EXPECT_TRUE(found->fixedVersion);

  const std::string empty = dir.MakeDir("empty");
  base::osinfo::Setenv(kFolderVariable, empty);
  auto none = webview2::Find(program);
  ASSERT_FALSE(none.ok());
  // The whole text is compared, as it names the variable, the folder and both files that the user
  // has to look for.
  EXPECT_EQ(none.error().Text(), "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=" + empty +
                                     " holds no WebView2 Runtime: no msedgewebview2.exe, or no "
                                     "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

// The current folder of this process, changed for one test.
struct currentFolder {
  // Keeps the old folder, so that the destructor can restore it before the next test runs.
  explicit currentFolder(const std::string& path) {
    ::GetCurrentDirectoryW(MAX_PATH, old);
    EXPECT_TRUE(::SetCurrentDirectoryW(u16(path).c_str()));
  }
  ~currentFolder() { ::SetCurrentDirectoryW(old); }
  wchar_t old[MAX_PATH] = {};
};

TEST_F(Find, ARelativeFolderVariableNamesAFolderOfTheProgramsOwn) {
  // Each runtime exists in one place only: "fixed" under the program's folder and "elsewhere"
  // under the current one. Whichever folder a relative name is joined to therefore shows in the
  // result.
  runtimeAt("program/fixed");
  runtimeAt("current/elsewhere");
  // Declared after the fixture's temporary folder, so the process has left that folder again
  // before it is torn down.
  currentFolder cwd(dir.Join("current"));
  base::osinfo::Setenv(kFolderVariable, "fixed");
  auto found = webview2::Find(program);
  ASSERT_TRUE(found.ok()) << found.error().Text();
  EXPECT_EQ(found->folder, program + "\\fixed");
  EXPECT_TRUE(found->fixedVersion);

  // One that only the current folder holds is not taken from there.
  base::osinfo::Setenv(kFolderVariable, "elsewhere");
  auto none = webview2::Find(program);
  ASSERT_FALSE(none.ok());
  // The error shows the joined path and not the bare "elsewhere", so it tells where the search
  // took place.
  EXPECT_EQ(none.error().Text(), "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=" + program +
                                     "\\elsewhere holds no WebView2 Runtime: no msedgewebview2.exe, or no "
                                     "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  // The variable still says "elsewhere", which does exist under the current folder, yet without a
  // program folder it is refused before any file is looked up.
  auto unknown = webview2::Find("");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().Text(),
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=elsewhere is relative, and the program's folder is unknown");
}

TEST(ClientDLL, NeedsBothTheBrowserAndTheLibrary) {
  testing_support::TempDir dir;
  dir.WriteFile("browser-only/msedgewebview2.exe");
  dir.WriteFile("library-only/EBWebView/x64/EmbeddedBrowserWebView.dll");
  dir.WriteFile("both/msedgewebview2.exe");
  dir.WriteFile("both/EBWebView/x64/EmbeddedBrowserWebView.dll");
  EXPECT_EQ(ClientDLL(dir.Join("browser-only")), "");
  EXPECT_EQ(ClientDLL(dir.Join("library-only")), "");
  EXPECT_EQ(ClientDLL(dir.Join("missing")), "");
  // The answer is the library's path and not the folder, with backslashes from the Windows style
  // join.
  EXPECT_EQ(ClientDLL(dir.Join("both")), dir.Join("both") + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(ParseVersion, EveryPartMustBeADecimalNumber) {
  // The failing names cover an empty part at the start, middle and end, letters, signs, a space
  // and a number too large. Valid parts before the bad one must not leak out: "1.2a" gives {} and
  // not {1}. Leading zeros are allowed, so "007.1" is {7, 1}.
  const struct {
    const char* name;
    std::vector<std::uint64_t> want;
  } cases[] = {
      {"121.0.2277.83", {121, 0, 2277, 83}},
      {"120", {120}},
      {"007.1", {7, 1}},
      {"", {}},
      {"1..2", {}},
      {"1.2.", {}},
      {".1", {}},
      {"1.2a", {}},
      {"-1.2", {}},
      {"+1", {}},
      {"1. 2", {}},
      {"99999999999999999999.1", {}},  // beyond 64 bits
      {"EBWebView", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseVersion(c.name), c.want) << '"' << c.name << '"';
}

TEST(RegString, ReadsTheTextUpToItsFirstNulWhateverItsType) {
  // RegString uses no fixture, so the hives are made here and checked before anything is written.
  privateHives hives;
  ASSERT_TRUE(hives.ok());
  const std::string key = "SOFTWARE\\TideboxTests";
  hives.set(true, key, "plain", L"C:\\Runtime\\121.0.0");
  // Stored as 6 bytes with no NUL, which tests the extra unit that regString adds to its buffer.
  hives.set(true, key, "unterminated", L"abc", REG_SZ, false);
  // The variable must come back as written, as the value is read and not expanded.
  hives.set(true, key, "expand", L"%ProgramFiles%\\x", REG_EXPAND_SZ);
  // The length is given because the literal holds a NUL: 5 units for "first", 1 for the NUL and 6
  // for "second" make 12. Without it the string would end after "first" and the case would prove
  // nothing.
  hives.set(true, key, "two", std::wstring(L"first\0second", 12));
  // With no text and no NUL the value exists but has 0 bytes, which is the branch where regString
  // skips the second query.
  hives.set(true, key, "empty", L"", REG_SZ, false);
  hives.set(false, key, "user", L"only the user's");

  EXPECT_EQ(regString(true, key, "plain"), "C:\\Runtime\\121.0.0");
  EXPECT_EQ(regString(true, key, "unterminated"), "abc");
  EXPECT_EQ(regString(true, key, "expand"), "%ProgramFiles%\\x");
  EXPECT_EQ(regString(true, key, "two"), "first");
  EXPECT_EQ(regString(true, key, "empty"), "");
  EXPECT_EQ(regString(true, key, "absent"), "");
  // Here the key itself is absent, so the open fails; the line above fails at the value.
  EXPECT_EQ(regString(true, key + "\\absent", "plain"), "");
  // The same key and name in the two hives: the machine's must not answer with what only the
  // user's holds.
  EXPECT_EQ(regString(true, key, "user"), "");
  EXPECT_EQ(regString(false, key, "user"), "only the user's");
}

}  // namespace
}  // namespace zemi::webview2
