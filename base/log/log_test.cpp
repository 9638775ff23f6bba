/*
 * Checks the prefix by its shape alone, since the time varies, and that captured lines lack both
 * prefix and final line feed.
 */
#include "base/log/log.h"

#include <gtest/gtest.h>

#include <regex>

namespace base::log {
namespace {

TEST(Log, PrefixIsLocalDateAndTime) {
  EXPECT_TRUE(std::regex_match(Prefix(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"))) << Prefix();
}

TEST(Log, CaptureSeesLinesWithoutPrefix) {
  Capture capture;
  Printf("📄 size={} {}", 12, "字节");
  Line("second\n");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"📄 size=12 字节", "second"}));
}

}  // namespace
}  // namespace base::log
