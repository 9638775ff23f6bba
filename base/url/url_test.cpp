/*
 * Checks parsing, part access and replacement of addresses against expected text. A table sends
 * whole addresses through Parse and compares String with the standard form, or expects an error.
 * The other tests read single parts of a parsed address and change its scheme and host in place,
 * where a refused change must leave the address as it was.
 */
#include "base/url/url.h"

#include <gtest/gtest.h>

namespace base::url {
namespace {

TEST(URLTest, ReadsAbsoluteAddressesAndWritesThemOutAgain) {
  struct {
    const char* text;
    const char* written;  // null: no address
  } const cases[] = {
      {"APP://Files/a?b#c", "app://Files/a?b#c"},
      {"app://files/%7e/%41", "app://files/%7e/%41"},  // escapes as written
      {"app://files/a/../b", "app://files/a/../b"},    // dot segments are the handler's to judge
      {"app://files/my song.flac?q=a b#x y", "app://files/my%20song.flac?q=a%20b#x%20y"},
      {"app://files/caf\xc3\xa9/{x}", "app://files/caf%C3%A9/%7Bx%7D"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"app://files/%zz", nullptr},
      {"app://files/%4", nullptr},
      {"app://files/a\tb", nullptr},
      {"app://files/a\nb", nullptr},
      {"/relative/path", nullptr},
      {"", nullptr},
      {"1app://files/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<URL> u = URL::Parse(c.text);
    // A failed result holds no URL, so a case without written form ends here, before anything is
    // read from it.
    if (!c.written) {
      EXPECT_FALSE(u.ok());
      continue;
    }
    ASSERT_TRUE(u.ok()) << u.error().Text();
    EXPECT_EQ(u->String(), c.written);
  }
}

TEST(URLTest, TellsItsParts) {
  Result<URL> u = URL::Parse("HTTP://me@Files.Example:/x%20y?q");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->Scheme(), "http");
  EXPECT_TRUE(u->HasAuthority());
  EXPECT_TRUE(u->HasUserinfo());
  EXPECT_EQ(u->Host(), "Files.Example");
  EXPECT_TRUE(u->HasPort());  // empty, yet written
  EXPECT_EQ(u->Path(), "/x%20y");

  // The colons inside the brackets belong to the IP literal and must not be taken for the start of
  // a port.
  Result<URL> plain = URL::Parse("app://[::1]");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->HasUserinfo());
  EXPECT_FALSE(plain->HasPort());
  EXPECT_EQ(plain->Host(), "[::1]");
  // No slash was written, so the path stays empty and is not filled in as "/".
  EXPECT_EQ(plain->Path(), "");
  EXPECT_FALSE(URL::Parse("app:files")->HasAuthority());
}

TEST(URLTest, ReplacesSchemeAndHost) {
  Result<URL> u = URL::Parse("app://files/a%2Fb?c#d");
  ASSERT_TRUE(u.ok());
  ASSERT_TRUE(u->SetScheme("HTTP").ok());
  ASSERT_TRUE(u->SetHost("files.app.localhost").ok());
  // The escaped slash has to stay %2F: decoded, it would split one path segment into two.
  EXPECT_EQ(u->String(), "http://files.app.localhost/a%2Fb?c#d");

  EXPECT_FALSE(u->SetScheme("1x").ok());
  EXPECT_FALSE(u->SetScheme("").ok());
  EXPECT_FALSE(u->SetHost("a%zz").ok());
  EXPECT_EQ(u->String(), "http://files.app.localhost/a%2Fb?c#d");
}

}  // namespace
}  // namespace base::url
