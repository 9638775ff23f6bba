#include "zemi/internal/windows/registrations.h"

#include "base/osinfo/osinfo.h"
#include "base/quote.h"
#include "base/syserror/syserror.h"
#include "zemi/internal/windows/private_registry.h"
#include "zemi/internal/windows/registry.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi::windows {
namespace {

using namespace std::string_literals;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Every test runs in a current-user registry of its own: HKEY_CURRENT_USER
// stands for a fresh key of the real one while the test runs, and the key
// goes afterwards, so nothing the test writes reaches the prefix's user.
class PrivateHKCU : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hkcu_.ok());
    exe_ = base::osinfo::ExecutablePath().value();
  }

  static bool keyExists(const std::string& path) {
    HKEY k = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, u16(path).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    ::RegCloseKey(k);
    return true;
  }
  static void setBinary(const std::string& path, const std::string& name, const std::string& bytes) {
    HKEY k = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, u16(path).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(k, u16(name).c_str(), 0, REG_BINARY,
                               reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    ::RegCloseKey(k);
  }
  std::string get(const std::string& path, const std::string& name) {
    return regGet(HKEY_CURRENT_USER, path, name).value_or("<missing>");
  }

  std::string exe_;

 private:
  privateRegistry hkcu_;
};

TEST_F(PrivateHKCU, ValuesRoundTripAndMissingOnesAreNoError) {
  ASSERT_TRUE(regSet(HKEY_CURRENT_USER, "Software\\A\\B", "v", "\xE4\xB8\xAD text").ok());  // parents made
  EXPECT_EQ(get("Software\\A\\B", "v"), "\xE4\xB8\xAD text");
  // REG_SZ keeps its terminating 0 unit: 2 × (units + 1) bytes.
  EXPECT_EQ(regGetBytes(HKEY_CURRENT_USER, "Software\\A\\B", "v")->size(), 2u * 7);
  ASSERT_TRUE(regSet(HKEY_CURRENT_USER, "Software\\A\\B", "", "").ok());
  EXPECT_EQ(regGetBytes(HKEY_CURRENT_USER, "Software\\A\\B", ""), "\0\0"s);

  // A value with a 0 unit inside reads up to it.
  setBinary("Software\\A", "nul", "a\0b\0\0\0c\0"s);
  EXPECT_EQ(get("Software\\A", "nul"), "ab");
  setBinary("Software\\A", "empty", "");
  EXPECT_EQ(regGetBytes(HKEY_CURRENT_USER, "Software\\A", "empty"), ""s);

  EXPECT_FALSE(regGet(HKEY_CURRENT_USER, "Software\\A", "none"));
  EXPECT_FALSE(regGet(HKEY_CURRENT_USER, "Software\\Nowhere", "v"));
  EXPECT_TRUE(regDeleteValue(HKEY_CURRENT_USER, "Software\\A", "none").ok());
  EXPECT_TRUE(regDeleteValue(HKEY_CURRENT_USER, "Software\\Nowhere", "v").ok());
  EXPECT_TRUE(regDeleteTree(HKEY_CURRENT_USER, "Software\\Nowhere").ok());

  EXPECT_TRUE(regDeleteValue(HKEY_CURRENT_USER, "Software\\A\\B", "v").ok());
  EXPECT_FALSE(regGet(HKEY_CURRENT_USER, "Software\\A\\B", "v"));
  EXPECT_TRUE(regDeleteTree(HKEY_CURRENT_USER, "Software\\A").ok());
  EXPECT_FALSE(keyExists("Software\\A"));
}

LONG WINAPI refuseCreate(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, SECURITY_ATTRIBUTES*, PHKEY, LPDWORD) {
  return ERROR_ACCESS_DENIED;
}
LONG WINAPI refuseSet(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }
LONG WINAPI refuseDelete(HKEY, LPCWSTR) { return ERROR_ACCESS_DENIED; }

TEST_F(PrivateHKCU, FailuresNameTheKeyTheValueAndTheSystemError) {
  const std::string denied = base::syserror::Text(ERROR_ACCESS_DENIED);
  {
    sysHook create(sys::RegCreateKeyExW, &refuseCreate);
    base::Status st = regSet(HKEY_CURRENT_USER, "Software\\K", "v", "x");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Text(), "zemi: cannot create registry key Software\\K: " + denied);
    ASSERT_NE(st.error().Cause(), nullptr);
    EXPECT_EQ(st.error().Cause()->Code(), ERROR_ACCESS_DENIED);
  }
  {
    sysHook set(sys::RegSetValueExW, &refuseSet);
    base::Status st = regSet(HKEY_CURRENT_USER, "Software\\K", "v", "x");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Text(), "zemi: cannot write registry value Software\\K\\v: " + denied);
  }
  {
    sysHook del(sys::RegDeleteValueW, &refuseDelete);
    base::Status st = regDeleteValue(HKEY_CURRENT_USER, "Software\\K", "v");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Text(), "zemi: cannot delete registry value Software\\K\\v: " + denied);
  }
  {
    sysHook del(sys::RegDeleteTreeW, &refuseDelete);
    base::Status st = regDeleteTree(HKEY_CURRENT_USER, "Software\\K");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Text(), "zemi: cannot delete registry key Software\\K: " + denied);
  }
}

TEST_F(PrivateHKCU, URLSchemeRegistersFourValuesAndMatchesWithoutCase) {
  const std::string key = "Software\\Classes\\tidebox-test";
  for (int i = 0; i < 2; ++i) {  // the second time leaves the same values
    ASSERT_TRUE(registerURLScheme("tidebox-test", "Tidebox Test").ok());
    EXPECT_EQ(get(key, ""), "URL:Tidebox Test");
    EXPECT_EQ(get(key, "URL Protocol"), "");
    EXPECT_EQ(get(key + "\\DefaultIcon", ""), "\"" + exe_ + "\",0");
    EXPECT_EQ(get(key + "\\shell\\open\\command", ""), "\"" + exe_ + "\" \"%1\"");
  }
  EXPECT_TRUE(isURLSchemeRegistered("tidebox-test"));
  EXPECT_FALSE(isURLSchemeRegistered("tidebox-other"));

  // The system's paths are case-blind: a command that differs only in case
  // still opens this program.
  std::string upper = "\"" + exe_ + "\" \"%1\"";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(regSet(HKEY_CURRENT_USER, key + "\\shell\\open\\command", "", upper).ok());
  EXPECT_TRUE(isURLSchemeRegistered("tidebox-test"));

  ASSERT_TRUE(unregisterURLScheme("tidebox-test").ok());
  EXPECT_FALSE(keyExists(key));
  EXPECT_FALSE(isURLSchemeRegistered("tidebox-test"));
  EXPECT_TRUE(unregisterURLScheme("tidebox-test").ok());  // nothing left to remove
}

TEST_F(PrivateHKCU, AnotherProgramsSchemeIsLeftAlone) {
  const std::string key = "Software\\Classes\\foreign";
  ASSERT_TRUE(
      regSet(HKEY_CURRENT_USER, key + "\\shell\\open\\command", "", "\"C:\\Other\\other.exe\" \"%1\"").ok());
  EXPECT_FALSE(isURLSchemeRegistered("foreign"));
  EXPECT_TRUE(unregisterURLScheme("foreign").ok());
  EXPECT_EQ(get(key + "\\shell\\open\\command", ""), "\"C:\\Other\\other.exe\" \"%1\"");
}

// A scheme name is a key name: "" or one with a backslash would register
// or delete some other key of Software\Classes, even the whole of it.
TEST_F(PrivateHKCU, AnInvalidSchemeTouchesNoKey) {
  ASSERT_TRUE(registerURLScheme("mine", "Mine").ok());
  for (const std::string& scheme : {""s, "..\\mine"s, "mine\\shell"s, "1mine"s, "my scheme"s}) {
    base::Status st = registerURLScheme(scheme, "X");
    ASSERT_FALSE(st.ok()) << scheme;
    EXPECT_EQ(st.error().Text(), "zemi: invalid URL scheme " + base::Quote(scheme));
    st = unregisterURLScheme(scheme);
    ASSERT_FALSE(st.ok()) << scheme;
    EXPECT_EQ(st.error().Text(), "zemi: invalid URL scheme " + base::Quote(scheme));
    EXPECT_FALSE(isURLSchemeRegistered(scheme));
  }
  EXPECT_EQ(get("Software\\Classes\\mine", ""), "URL:Mine");
  EXPECT_FALSE(keyExists("Software\\Classes\\1mine"));
  EXPECT_FALSE(keyExists("Software\\Classes\\my scheme"));
  EXPECT_FALSE(regGet(HKEY_CURRENT_USER, "Software\\Classes", ""));
}

TEST_F(PrivateHKCU, OpenAtLoginFollowsTheRunValueAndTheUsersSwitch) {
  EXPECT_TRUE(setOpenAtLogin(false, "Tidebox", {}).ok());  // nothing registered yet
  EXPECT_FALSE(openAtLogin("Tidebox", {}));

  ASSERT_TRUE(setOpenAtLogin(true, "Tidebox", {}).ok());
  EXPECT_EQ(get(kRun, "Tidebox"), "\"" + exe_ + "\" ");
  struct Case {
    const char* name;
    std::optional<std::string> approved;
    bool want;
  } cases[] = {
      {"no switch", std::nullopt, true},
      {"empty switch", ""s, true},
      {"enabled", "\x02\0\0\0\0\0\0\0\0\0\0\0"s, true},
      {"disabled by the user", "\x03\0\0\0\0\0\0\0\0\0\0\0"s, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(regDeleteValue(HKEY_CURRENT_USER, kApproved, "Tidebox").ok());
    if (c.approved) setBinary(kApproved, "Tidebox", *c.approved);
    EXPECT_EQ(openAtLogin("Tidebox", {}), c.want) << c.name;
  }

  // Enabling again lifts the user's switch-off.
  ASSERT_TRUE(setOpenAtLogin(true, "Tidebox", {"--zemi-opened-at-login", "C:\\My Files"}).ok());
  EXPECT_FALSE(regGetBytes(HKEY_CURRENT_USER, kApproved, "Tidebox"));
  EXPECT_EQ(get(kRun, "Tidebox"), "\"" + exe_ + "\" --zemi-opened-at-login \"C:\\My Files\"");
  EXPECT_TRUE(openAtLogin("Tidebox", {"--zemi-opened-at-login", "C:\\My Files"}));
  EXPECT_FALSE(openAtLogin("Tidebox", {}));  // other arguments
  EXPECT_FALSE(openAtLogin("Other", {"--zemi-opened-at-login", "C:\\My Files"}));

  // Paths compare without case.
  std::string upper = get(kRun, "Tidebox");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(regSet(HKEY_CURRENT_USER, kRun, "Tidebox", upper).ok());
  EXPECT_TRUE(openAtLogin("Tidebox", {"--zemi-opened-at-login", "c:\\my files"}));

  setBinary(kApproved, "Tidebox", "\x03"s);
  ASSERT_TRUE(setOpenAtLogin(false, "Tidebox", {}).ok());
  EXPECT_FALSE(regGet(HKEY_CURRENT_USER, kRun, "Tidebox"));
  EXPECT_FALSE(regGetBytes(HKEY_CURRENT_USER, kApproved, "Tidebox"));
  EXPECT_FALSE(openAtLogin("Tidebox", {}));
}

}  // namespace
}  // namespace zemi::windows
