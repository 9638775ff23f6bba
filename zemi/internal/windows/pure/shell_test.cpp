// What the shell services let through to the shell.
#include "zemi/internal/windows/pure/shell.h"

#include <gmock/gmock.h>

namespace zemi::windows::pure {
namespace {

TEST(ExternalAddress, OnlyAbsoluteWebAddressesOpen) {
  for (const char* ok : {"http://example.com", "https://example.com/a?b#c", "HTTPS://Example.com:8443/",
                         "http://user@127.0.0.1/", "http://[::1]:9/", "mailto:a@b.c", "MAILTO:a@b.c?subject=Hi"}) {
    EXPECT_TRUE(externalAddress(ok).ok()) << ok;
  }
  for (const char* refused :
       {"", "example.com", "file:///C:/Windows/notepad.exe", "C:\\Windows\\notepad.exe", "ms-settings:display",
        "javascript:alert(1)", "mailto:", "mailto:a b@c", "mailto:a@b.c\r\nx", "http:example.com", "http:/example.com", "http:///path",
        "https://", "http://user@/", "http://:80/", "http://a b/", "http://a/\tb", "http://a/\nb",
        "httpx://a", " http://a"}) {
    base::Status got = externalAddress(refused);
    ASSERT_FALSE(got.ok()) << refused;
    EXPECT_EQ(got.error().Text(),
              std::string("zemi: cannot open ") + refused + ": only http, https and mailto addresses open externally");
  }
}

TEST(PlainPath, APathHoldingANulIsRefused) {
  EXPECT_TRUE(plainPath("C:\\Music\\a.flac", "open").ok());
  // The length 16 must be given: without it the string would end at the NUL, and the path would
  // pass.
  base::Status got = plainPath(std::string("C:\\Music\\a\0.flac", 16), "move to the recycle bin");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "zemi: cannot move to the recycle bin \"C:\\\\Music\\\\a\\x00.flac\": the path holds a NUL character");
}

TEST(SelectArguments, QuotesThePathAndRefusesWhatWouldBreakTheQuoting) {
  EXPECT_EQ(selectArguments("C:\\My Music\\a b.mp3"), "/select,\"C:\\My Music\\a b.mp3\"");
  // The first value would close the quotes and add a "/e," switch of its own to Explorer's
  // arguments.
  for (std::string bad : {std::string("C:\\a\" /e,\"C:\\"), std::string("C:\\a\0b", 6), std::string("C:\\a\rb"),
                          std::string("C:\\a\nb")}) {
    EXPECT_EQ(selectArguments(bad), std::nullopt) << bad;
  }
}

TEST(TypeIconPath, NamesAFileOfTheTypeInTheFolder) {
  EXPECT_EQ(typeIconPath("C:\\Temp", "mp3").value_or(""), "C:\\Temp\\file.mp3");
  // A folder that already ends in a backslash gets no second one.
  EXPECT_EQ(typeIconPath("C:\\Temp\\", "never-seen-type").value_or(""), "C:\\Temp\\file.never-seen-type");
  // With a colon, "file.txt:stream" would name a stream inside a file instead of a file type.
  for (std::string bad : {std::string("..\\..\\x"), std::string("a/b"), std::string("txt:stream"),
                          std::string("t\0xt", 4)}) {
    auto got = typeIconPath("C:\\Temp", bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_THAT(got.error().Text(), ::testing::StartsWith("zemi: invalid file type \""));
  }
}

}  // namespace
}  // namespace zemi::windows::pure
