#include "zemi/trust.h"

#include "testing/support/temp_dir.h"
#include "zemi/app_fixture.h"
#include "zemi/pageurl.h"

#include <gtest/gtest.h>

namespace zemi {
namespace {

TEST(PageURL, ReadsTheAuthorityAsTheWebViewDoes) {
  struct Case {
    const char* text;
    const char* host;  // the host the web view goes to
    const char* port;
    const char* path;
  };
  const Case cases[] = {
      {"http://user:pw@localhost:5173/x", "localhost", "5173", "/x"},
      {"http://localhost@evil.com/", "evil.com", "", "/"},
      {"http://a@b@evil.com", "evil.com", "", ""},
      {"http://localhost\\@evil.com/", "localhost", "", "/@evil.com/"},
      {"https:\\\\evil.com\\@localhost/", "evil.com", "", "/@localhost/"},
      {"http://[::1]:8080/a", "[::1]", "8080", "/a"},
      {"HTTP://LocalHost/", "LocalHost", "", "/"},
      {"zemi://localhost/a\\b", "localhost", "", "/a\\b"},  // "\" is only a slash in http(s)
      {"http://localhost:/", "localhost", "", "/"},
      {"file:///C:/pages/index.html", "", "", "/C:/pages/index.html"},
  };
  for (const Case& c : cases) {
    base::Result<pageURL> u = parseURL(c.text);
    ASSERT_TRUE(u.ok()) << c.text << ": " << u.error().Text();
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
  }
}

TEST(PageURL, RefusesWhatItCannotReadStrictly) {
  for (const char* text : {
           "http://%6cocalhost/",     // a browser decodes the escape
           "http://local host/",      // spaces and controls
           "http://localhost/\x01",
           "http://l\xc3\xb6" "calhost/",  // mapped by the browser
           "http://[::1/",            // unclosed bracket
           "http://[evil.com]/",
           "http://[::1]x/",
           "http://localhost:99999/",  // not a port
           "http://localhost:80a/",
           "http:localhost:5173/",  // no "//" before an http host
           "http:///localhost/",
           "http://a!b.com/",
           "1http://x/",  // no scheme, and a colon in the first segment
       }) {
    EXPECT_FALSE(parseURL(text).ok()) << text;
  }
}

TEST(PageURL, ResolvesReferences) {
  const pageURL base = *parseURL("http://a/b/c/d;p?q");
  struct Case {
    const char* ref;
    const char* want;
  };
  const Case cases[] = {
      {"g", "http://a/b/c/g"},       {"./g", "http://a/b/c/g"},       {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},          {"//g", "http://g"},             {"?y", "http://a/b/c/d;p?y"},
      {"g?y#s", "http://a/b/c/g?y#s"}, {"#s", "http://a/b/c/d;p?q#s"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},        {"..", "http://a/b/"},           {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},  {"g/../h", "http://a/b/c/h"},    {"https://x/./y", "https://x/y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveReference(base, *parseURL(c.ref)).String(), c.want) << c.ref;
  }
}

TEST(Trust, Rules) {
  struct Case {
    const char* address;
    std::vector<std::string> origins;
    bool production, untrusted;
    bool want;
  };
  const Case cases[] = {
      // An entry with a trailing slash trusts its origin, any path, not another port.
      {"http://127.0.0.1:28099/any/path?x", {"http://127.0.0.1:28099/"}, false, false, true},
      {"http://127.0.0.1:28100/", {"http://127.0.0.1:28099/"}, true, false, false},
      {"HTTP://EXAMPLE.com/", {"https://x.org", "http://Example.COM"}, true, false, true},
      {"https://example.com/", {"http://example.com"}, true, false, false},
      {"https://anything.example/", {"*"}, true, false, true},
      {"about:blank", {"*"}, false, true, false},  // an untrusted window trusts nothing
      {"zemi://localhost/index.html", {}, true, false, true},
      {"file:///C:/index.html", {}, true, false, true},
      {"about:blank", {}, true, false, true},
      // Loopback outside production, by the host as written.
      {"http://localhost:5173/", {}, false, false, true},
      {"http://LOCALHOST:5173/", {}, false, false, false},
      {"http://LOCALHOST:5173/", {"http://localhost:5173"}, false, false, true},
      {"http://localhost:5173/", {}, true, false, false},
      {"https://127.0.0.1/", {}, false, false, true},
      {"http://[::1]:5173/", {}, false, false, true},
      {"http://[::1]:5173/", {}, true, false, false},
      {"http://[0:0:0:0:0:0:0:1]/", {}, false, false, false},
      {"ws://localhost/", {}, false, false, false},
      // User information names no host; "\" ends the host as "/" does.
      {"http://localhost@evil.com/", {}, false, false, false},
      {"http://127.0.0.1:28099@evil.com/", {"http://127.0.0.1:28099"}, false, false, false},
      {"http://user@localhost:5173/", {}, false, false, true},
      {"http://localhost\\@evil.com/", {}, false, false, true},
      {"http://evil.com\\@localhost/", {}, false, false, false},
      {"http://evil.com\\.localhost/", {}, false, false, false},
      // A blob page is judged by its own scheme.
      {"blob:http://localhost:5173/1f2e", {}, false, false, false},
      {"blob:http://localhost:5173/1f2e", {"http://localhost:5173"}, false, false, false},
      {"blob:http://localhost:5173/1f2e", {"*"}, false, false, true},
      // What cannot be read is not trusted, even with "*".
      {"http://%6cocalhost/", {"*"}, false, false, false},
      {"http://localhost:99999/", {}, false, false, false},
  };
  for (const Case& c : cases) {
    const trustRules rules{c.untrusted, c.origins, {}};
    EXPECT_EQ(isTrusted(rules, pageEnv{c.production, ""}, c.address), c.want)
        << c.address << (c.production ? " in production" : "") << (c.untrusted ? " untrusted" : "");
  }
}

TEST(Trust, DevelopmentOriginAndServedSchemes) {
  const trustRules rules{false, {}, [](const std::string& scheme) { return scheme == "app" || scheme == "blob"; }};
  const pageEnv dev{false, "https://Dev.Example:8443/base/"};
  EXPECT_TRUE(isTrusted(rules, dev, "https://dev.example:8443/other"));
  EXPECT_FALSE(isTrusted(rules, dev, "https://dev.example/"));
  EXPECT_FALSE(isTrusted(rules, pageEnv{false, "::not a url"}, "https://dev.example:8443/"));
  EXPECT_TRUE(isTrusted(rules, dev, "APP://anything/x"));
  EXPECT_TRUE(isTrusted(rules, dev, "blob:https://elsewhere/1"));
  EXPECT_FALSE(isTrusted(rules, dev, "other://anything/"));

  EXPECT_TRUE(isDevOrigin("HTTPS://DEV.EXAMPLE:8443", dev.devURL));
  EXPECT_FALSE(isDevOrigin("https://dev.example:8443", ""));
}

TEST(Trust, PageOrigin) {
  struct Case {
    const char* address;
    const char* want;
  };
  const Case cases[] = {
      {"https://Example.COM:8443/a?b#c", "https://example.com:8443"},
      {"blob:https://A.com/uuid", "https://a.com"},
      {"BLOB:http://[::1]:5173/x", "http://[::1]:5173"},
      {"http://user@host/", "http://host"},
      {"about:blank", "about://"},
      {"blob:http://bad host/", ""},
      {"http://bad host/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pageOrigin(c.address), c.want) << c.address;
}

TEST(Trust, ResolveURL) {
  struct Case {
    const char* address;
    const char* dev;
    const char* want;  // empty: an error
  };
  const Case cases[] = {
      {"index.html", "", "zemi://localhost/index.html"},
      {"index.html", "http://localhost:5173", "http://localhost:5173/index.html"},
      {"../x.html?q#f", "http://localhost:5173/app/", "http://localhost:5173/x.html?q#f"},
      {"/abs", "http://localhost:5173/app/page", "http://localhost:5173/abs"},
      {"HTTPS://Example.com/./x", "http://localhost:5173", "HTTPS://Example.com/./x"},  // as given
      {"http://bad host/", "", ""},
      {"index.html", "http://bad host/", ""},
      {"index.html", "/no/scheme", ""},
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = resolveURL(c.address, c.dev);
    if (*c.want) {
      ASSERT_TRUE(got.ok()) << c.address << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.address;
    } else {
      EXPECT_FALSE(got.ok()) << c.address << " against " << c.dev;
    }
  }
}

class PageEnvTest : public AppFixture {};

TEST_F(PageEnvTest, ProductionIgnoresTheDevelopmentServer) {
  ScopedEnv dev("ZEMI_DEV_URL", "http://localhost:5173");
  {
    ScopedEnv env("ZEMI_ENV", std::nullopt);
    EXPECT_EQ(devURL(), "http://localhost:5173");
    EXPECT_EQ(*resolveURL("index.html"), "http://localhost:5173/index.html");
    EXPECT_FALSE(currentPageEnv().production);
  }
  {
    ScopedEnv env("ZEMI_ENV", "production");
    EXPECT_EQ(devURL(), "");
    EXPECT_EQ(*resolveURL("index.html"), "zemi://localhost/index.html");
    EXPECT_TRUE(currentPageEnv().production);
  }
  {
    ScopedEnv env("ZEMI_ENV", "Production");  // exactly "production"
    EXPECT_FALSE(currentPageEnv().production);
  }
  EXPECT_TRUE(isProduction("1", std::nullopt));
  EXPECT_FALSE(isProduction("", std::nullopt));
}

TEST(Trust, ResolveFile) {
  testing_support::TempDir dir;
  const std::string exe = dir.WriteFile("app/bin/tidebox.exe");
  const std::string beside = dir.WriteFile("app/bin/beside.html");
  const std::string resource = dir.WriteFile("app/Resources/res.html");
  const std::string working = dir.WriteFile("work/here.html");
  dir.WriteFile("app/bin/here.html");  // the working folder comes first
  const fileRoots roots{dir.Join("work"), exe};

  EXPECT_EQ(*resolveFile("beside.html", roots), beside);
  EXPECT_EQ(*resolveFile("res.html", roots), resource);
  EXPECT_EQ(*resolveFile("here.html", roots), working);
  EXPECT_EQ(*resolveFile(beside, fileRoots{}), beside);

  base::Result<std::string> missing = resolveFile("nope.html", roots);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "zemi: file \"nope.html\" not found");
  EXPECT_FALSE(resolveFile("beside.html", fileRoots{}).ok());  // nowhere to look

  base::Result<std::string> absent = resolveFile(dir.Join("absent.html"), roots);
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(absent.error().Is(base::ErrorKind::NotExist)) << absent.error().Text();
}

TEST(HTMLDocument, IsAt) {
  struct Case {
    const char* base;
    const char* address;
    bool want;
  };
  const Case cases[] = {
      {"http://127.0.0.1:28099/", "http://127.0.0.1:28099", true},
      {"http://127.0.0.1:28099", "http://127.0.0.1:28099/#top", true},
      {"", "about:blank", true},
      {"", "about:blank#x", true},
      {"http://a/x", "http://a/x/y", false},
      {"http://a/x", "http://a/x?q", false},
      {"http://a/x//", "http://a/x", false},  // only one "/" is dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ((htmlDocument{"<p>", c.base, false}.isAt(c.address)), c.want) << c.base << " / " << c.address;
  }
}

}  // namespace
}  // namespace zemi
