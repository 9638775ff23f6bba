#include "zemi/internal/windows/languages.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using namespace std::string_literals;

// Wine takes the user's locale from the locale variables; the test's entries run this once
// under en_US and once under de_DE.
TEST(RealRegion, FollowsTheUsersLocale) {
  const char* lang = std::getenv("LANG");
  const std::string l = lang ? lang : "";
  const platform::Region r = region();
  if (l.rfind("en_US", 0) == 0) {
    EXPECT_EQ(r.Locale, "en-US");
    EXPECT_EQ(r.FirstWeekday, 0);  // Sunday
    EXPECT_EQ(r.HourCycle, 12);    // "h:mm:ss tt"
  } else if (l.rfind("de_DE", 0) == 0) {
    EXPECT_EQ(r.Locale, "de-DE");
    EXPECT_EQ(r.FirstWeekday, 1);  // Monday
    EXPECT_EQ(r.HourCycle, 24);    // "HH:mm:ss"
  } else {
    EXPECT_FALSE(r.Locale.empty());
    EXPECT_GE(r.FirstWeekday, 0);
    EXPECT_LE(r.FirstWeekday, 6);
  }
  EXPECT_FALSE(preferredLanguages().empty());
}

// What the hooked language procedures answer.
struct languageSystem {
  std::u16string preferred;  // the multi-string, or empty to fail
  LANGID defaultUI = 0;
  std::vector<std::u16string> set;  // each multi-string given to the process
};
languageSystem* system_ = nullptr;

BOOL WINAPI fakePreferred(DWORD flags, PULONG count, PZZWSTR buffer, PULONG size) {
  if (flags != MUI_LANGUAGE_NAME || system_->preferred.empty()) return FALSE;
  if (!buffer) {
    *size = static_cast<ULONG>(system_->preferred.size());
    return TRUE;
  }
  if (*size < system_->preferred.size()) return FALSE;
  std::copy(system_->preferred.begin(), system_->preferred.end(), reinterpret_cast<char16_t*>(buffer));
  *count = 2;
  return TRUE;
}
LANGID WINAPI fakeDefaultUI() { return system_->defaultUI; }
BOOL WINAPI fakeSetPreferred(DWORD flags, PCZZWSTR buffer, PULONG) {
  if (flags != MUI_LANGUAGE_NAME) return FALSE;
  std::u16string multi;
  const char16_t* p = reinterpret_cast<const char16_t*>(buffer);
  do {  // up to and with the empty name that ends the list
    const std::u16string name(p);
    multi += name;
    multi += u'\0';
    p += name.size() + 1;
    if (name.empty()) break;
  } while (true);
  system_->set.push_back(multi);
  return TRUE;
}

class HookedLanguages : public ::testing::Test {
 protected:
  void SetUp() override { system_ = &fake; }
  void TearDown() override { system_ = nullptr; }
  languageSystem fake;
  sysHook<decltype(sys::GetUserPreferredUILanguages)> preferred{sys::GetUserPreferredUILanguages,
                                                                &fakePreferred};
  sysHook<decltype(sys::GetUserDefaultUILanguage)> defaultUI{sys::GetUserDefaultUILanguage, &fakeDefaultUI};
  sysHook<decltype(sys::SetProcessPreferredUILanguages)> set{sys::SetProcessPreferredUILanguages,
                                                             &fakeSetPreferred};
};

TEST_F(HookedLanguages, PreferredListElseTheDefaultUILanguageElseNone) {
  fake.preferred = u"fr-FR\0\0de\0\0"s;
  EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"fr-FR", "de"}));

  fake.preferred.clear();
  fake.defaultUI = 0x0407;  // German (Germany), named by the real system
  EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"de-DE"}));

  fake.defaultUI = 0;
  EXPECT_TRUE(preferredLanguages().empty());
}

TEST_F(HookedLanguages, SetLanguagesTellsTheSystemOncePerChange) {
  Backend b;
  setLanguages(b, {"zh-CN", "en"});
  setLanguages(b, {"zh-CN", "en"});
  EXPECT_EQ(fake.set, (std::vector<std::u16string>{u"zh-CN\0en\0\0"s}));
  EXPECT_EQ(b.languages, (std::vector<std::string>{"zh-CN", "en"}));

  setLanguages(b, {"en", "zh-CN"});  // the order is part of the list
  setLanguages(b, {});
  setLanguages(b, {});
  EXPECT_EQ(fake.set, (std::vector<std::u16string>{u"zh-CN\0en\0\0"s, u"en\0zh-CN\0\0"s, u"\0"s}));
  EXPECT_TRUE(b.languages.empty());
}

}  // namespace
}  // namespace zemi::windows
