/*
 * Checks how Quote escapes text, what an Error keeps when Wrapf wraps it, and the success and
 * failure states of Result and Status.
 */
#include "base/error.h"
#include "base/quote.h"
#include "base/result.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Quote, EscapesLikeTheQVerb) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\nline", "\"tab\\there\\nline\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"\xe4\xb8\xad\xe6\x96\x87", "\"\xe4\xb8\xad\xe6\x96\x87\""},  // 中文 stays
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xef\xbb\xbf", "\"\\ufeff\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

TEST(Error, WrapKeepsCauseAndKind) {
  const Error cause("no such file", ErrorKind::NotExist, 2);
  // The cause is passed twice: first as the error to keep, then as the argument that shows its
  // text.
  const Error e = Wrapf(cause, "open {}: {}", "a.txt", cause);
  EXPECT_EQ(e.Text(), "open a.txt: no such file");
  ASSERT_NE(e.Cause(), nullptr);
  EXPECT_EQ(e.Cause()->Text(), "no such file");
  EXPECT_TRUE(e.Is(ErrorKind::NotExist));
  EXPECT_FALSE(e.Is(ErrorKind::Permission));
  EXPECT_EQ(fmt::format("{}", e), "open a.txt: no such file");
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 7;
  Result<int> bad = Errorf("bad {}", 1);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "bad 1");
  EXPECT_EQ(bad.value_or(3), 3);
  Status s = Ok();
  EXPECT_TRUE(s.ok());
  Status f = Error("x");
  EXPECT_FALSE(f);
}

}  // namespace
}  // namespace base
