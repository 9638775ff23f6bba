/*
 * Checks the mapping between custom-scheme addresses and their loopback names in both directions,
 * with tables of inputs and the exact text wanted. Two plain functions play the program's scheme
 * list: one knows a single scheme, the other knows two that overlap. Many rows cover the rule that
 * text which does not fit comes back as it came, not as an error. The last test chains WebURL into
 * AppURL to show that they agree.
 */
#include "zemi/internal/schemehost/schemehost.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi::schemehost {
namespace {

// A plain function, so that a table row can hold it as a pointer, which converts to SchemeTest at
// the call.
bool appOnly(const std::string& s) { return s == "app"; }
// Two schemes where one is a suffix of the other's labels.
bool appAndFiles(const std::string& s) { return s == "app" || s == "files.app"; }

// Empty labels are refused wherever they stand: "a..b" has one between its dots, "a." one after
// the last. The colon of "a:80" is outside the alphabet, so a host with its port attached is not
// valid.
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
  // Each turn adds 64 characters, a label and its dot: three give 192, and the 61 that follow make
  // 253.
  for (int i = 0; i < 3; ++i) long_name += label63 + ".";
  long_name += std::string(61, 'a');
  // Stops the test if the sum is off, as the two checks below would then no longer sit on either
  // side of the limit.
  ASSERT_EQ(long_name.size(), 253u);
  EXPECT_TRUE(validHost(long_name));
  // The last label grows to 62, still within 63, so only the total of 254 can cause the refusal.
  EXPECT_FALSE(validHost(long_name + "a"));
}

// For "x.files.app.localhost" with both schemes, "x.files.app" is tried and refused, then
// "files.app" is accepted, which leaves the host "x". For "-bad.app.localhost" the scheme "app" is
// found, but "-bad" is no valid host, so the result is empty.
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
  // A null test accepts no scheme. Calling the empty std::function would throw
  // std::bad_function_call, so AppHost checks it first.
  EXPECT_EQ(AppHost("app.localhost", nullptr), std::nullopt);
}

// A bare "/" is dropped from the result, while a longer path keeps the whole text as it is. The
// row ending in ":" shows that an empty port still counts as a port.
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
      {"http://files.app.localhost/%zz", "http://files.app.localhost/%zz"},
      {"null", "null"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AppOrigin(c.origin, appOnly), c.want) << c.origin;
}

TEST(SchemeHost, WebURL) {
  struct Case {
    std::string address;
    bool (*test)(const std::string&);
    std::string want;
  } cases[] = {
      {"app://files/x", appOnly, "http://files.app.localhost/x"},
      {"app://localhost/x", appOnly, "http://app.localhost/x"},
      {"APP://Files/x?q=1#f", appOnly, "http://files.app.localhost/x?q=1#f"},
      {"app://files", appOnly, "http://files.app.localhost"},
      {"app://files?q", appOnly, "http://files.app.localhost?q"},
      {"files.app://x/y", appAndFiles, "http://x.files.app.localhost/y"},
      // The path goes on as the page wrote it: no escape decoded, no dot
      // segment resolved.
      {"app://files/a%2Fb/%2e%2e/../c", appOnly, "http://files.app.localhost/a%2Fb/%2e%2e/../c"},
      {"app://files/..%5c", appOnly, "http://files.app.localhost/..%5c"},
      {"app://files/C:/a.txt::$DATA", appOnly, "http://files.app.localhost/C:/a.txt::$DATA"},
      // Written out as a URL: what no address holds as it is becomes its
      // escape.
      {"app://files/my song.flac?q=a b#x y", appOnly, "http://files.app.localhost/my%20song.flac?q=a%20b#x%20y"},
      {"app://files/caf\xc3\xa9|1", appOnly, "http://files.app.localhost/caf%C3%A9%7C1"},
      // Unchanged.
      {"app://files:8080/x", appOnly, "app://files:8080/x"},
      {"app://files:/x", appOnly, "app://files:/x"},
      {"app://user@files/x", appOnly, "app://user@files/x"},
      {"app:files/x", appOnly, "app:files/x"},
      {"app:/x", appOnly, "app:/x"},
      {"app:///x", appOnly, "app:///x"},
      {"other://files/x", appOnly, "other://files/x"},
      {"http://files/x", appOnly, "http://files/x"},
      {"app://bad_host/x", appOnly, "app://bad_host/x"},
      {"app://-x/x", appOnly, "app://-x/x"},
      {"app://[::1]/x", appOnly, "app://[::1]/x"},
      {"app://files/%zz", appOnly, "app://files/%zz"},
      {"app://files/a%", appOnly, "app://files/a%"},
      {"app://files/a\tb", appOnly, "app://files/a\tb"},
      {"app://my files/x", appOnly, "app://my files/x"},
      {"1app://files/x", appOnly, "1app://files/x"},
      // Hosts that would read back as another of the schemes.
      {"app://x.files/y", appAndFiles, "app://x.files/y"},
      {"app://files/y", appAndFiles, "app://files/y"},
      {"", appOnly, ""},
      {"app", appOnly, "app"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebURL(c.address, c.test), c.want) << c.address;
  EXPECT_EQ(WebURL("app://files/x", nullptr), "app://files/x");
}

TEST(SchemeHost, AppURL) {
  struct Case {
    std::string address;
    bool (*test)(const std::string&);
    std::string want;
  } cases[] = {
      {"http://files.app.localhost/x", appOnly, "app://files/x"},
      {"http://app.localhost/x?y#z", appOnly, "app://localhost/x?y#z"},
      {"HTTP://FILES.APP.LOCALHOST/A%2F/../b", appOnly, "app://files/A%2F/../b"},
      {"http://files.app.localhost", appOnly, "app://files"},
      {"http://a.b.app.localhost/%2e%2e%5c", appOnly, "app://a.b/%2e%2e%5c"},
      {"http://x.files.app.localhost/y", appAndFiles, "files.app://x/y"},
      {"http://files.app.localhost/a b?c d", appOnly, "app://files/a%20b?c%20d"},
      // Unchanged.
      {"http://files.app.localhost:80/x", appOnly, "http://files.app.localhost:80/x"},
      {"http://files.app.localhost:/x", appOnly, "http://files.app.localhost:/x"},
      {"http://user@files.app.localhost/x", appOnly, "http://user@files.app.localhost/x"},
      {"https://files.app.localhost/x", appOnly, "https://files.app.localhost/x"},
      {"http:files.app.localhost/x", appOnly, "http:files.app.localhost/x"},
      {"http://files.other.localhost/x", appOnly, "http://files.other.localhost/x"},
      {"http://bad_host.app.localhost/x", appOnly, "http://bad_host.app.localhost/x"},
      {"http://localhost/x", appOnly, "http://localhost/x"},
      {"http://files.app.localhost/%zz", appOnly, "http://files.app.localhost/%zz"},
      {"http://files.app.localhost/a\nb", appOnly, "http://files.app.localhost/a\nb"},
      {"", appOnly, ""},
      {"null", appOnly, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppURL(c.address, c.test), c.want) << c.address;
}

// The addresses are already in lower case and in the form base::url writes, so they can be
// compared exactly; a space in a path would come back as "%20".
TEST(SchemeHost, AppURLReadsBackWhatWebURLServes) {
  for (const std::string address :
       {"app://files/x?q#f", "app://localhost/", "app://a.b/..%2f..", "app://x"}) {
    const std::string served = WebURL(address, appOnly);
    // Without this the round trip could pass with nothing mapped: AppURL leaves an "app" address
    // alone, so an unchanged address would still equal itself.
    EXPECT_NE(served, address);
    EXPECT_EQ(AppURL(served, appOnly), address);
  }
}

}  // namespace
}  // namespace zemi::schemehost
