#include "zemi/internal/schemehost/schemehost.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi::schemehost {
namespace {

bool appOnly(const std::string& s) { return s == "app"; }
// Two schemes where one is a suffix of the other's labels.
bool appAndFiles(const std::string& s) { return s == "app" || s == "files.app"; }

TEST(SchemeHost, ValidHost) {
  const std::string label63(63, 'a');
  struct Case {
    std::string name;
    bool want;
  } cases[] = {
      {"files", true},  {"a-b.c9", true},       {label63 + "." + label63, true},
      {"", false},      {label63 + "a", false},  // a label of 64
      {"Files", false},                          // upper case is not lower-cased here
      {"-a", false},    {"a-", false},          {"a..b", false},
      {".a", false},    {"a.", false},          {"a_b", false},
      {"a:80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validHost(c.name), c.want) << c.name;

  std::string long_name;  // 3 labels of 63 and one of 61: 253 characters
  for (int i = 0; i < 3; ++i) long_name += label63 + ".";
  long_name += std::string(61, 'a');
  ASSERT_EQ(long_name.size(), 253u);
  EXPECT_TRUE(validHost(long_name));
  EXPECT_FALSE(validHost(long_name + "a"));
}

TEST(SchemeHost, AppHost) {
  struct Case {
    std::string name;
    bool (*test)(const std::string&);
    std::optional<SchemeHost> want;
  } cases[] = {
      {"files.app.localhost", appOnly, SchemeHost{"app", "files"}},
      {"app.localhost", appOnly, SchemeHost{"app", "localhost"}},
      {"a.b.app.localhost", appOnly, SchemeHost{"app", "a.b"}},
      {"FILES.App.LOCALHOST", appOnly, SchemeHost{"app", "files"}},
      // The longest accepted candidate decides, and no shorter one is tried.
      {"files.app.localhost", appAndFiles, SchemeHost{"files.app", "localhost"}},
      {"x.files.app.localhost", appAndFiles, SchemeHost{"files.app", "x"}},
      {"-bad.app.localhost", appOnly, std::nullopt},
      {"a_b.app.localhost", appOnly, std::nullopt},
      {".localhost", appOnly, std::nullopt},
      {"localhost", appOnly, std::nullopt},
      {"app.localhost.evil", appOnly, std::nullopt},
      {"files.other.localhost", appOnly, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(AppHost(c.name, c.test), c.want) << c.name;
  EXPECT_EQ(AppHost("app.localhost", nullptr), std::nullopt);
}

TEST(SchemeHost, AppOrigin) {
  struct Case {
    std::string origin, want;
  } cases[] = {
      {"http://files.app.localhost", "app://files"},
      {"http://app.localhost", "app://localhost"},
      {"http://files.app.localhost/", "app://files"},
      {"HTTP://Files.APP.localhost", "app://files"},
      // Kept as they came.
      {"http://files.app.localhost/x", "http://files.app.localhost/x"},
      {"http://files.app.localhost:80", "http://files.app.localhost:80"},
      {"http://files.app.localhost:", "http://files.app.localhost:"},
      {"http://user@files.app.localhost", "http://user@files.app.localhost"},
      {"https://files.app.localhost", "https://files.app.localhost"},
      {"http://files.other.localhost", "http://files.other.localhost"},
      {"http://bad_host.app.localhost", "http://bad_host.app.localhost"},
      {"http://-x.app.localhost", "http://-x.app.localhost"},
      {"http://localhost", "http://localhost"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http:files.app.localhost", "http:files.app.localhost"},
      {"http://files app.localhost", "http://files app.localhost"},
      {"null", "null"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AppOrigin(c.origin, appOnly), c.want) << c.origin;
}

}  // namespace
}  // namespace zemi::schemehost
