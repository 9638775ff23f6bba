/*
 * Checks quoted command lines against literal expected texts.
 */
#include "zemi/internal/windows/pure/commandline.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

TEST(CommandLine, QuotesWhatTheSplittingRulesWouldChange) {
  struct row {
    std::vector<std::string> args;
    std::string line;
  };
  const row rows[] = {
      {{}, ""},
      {{"a b", "c", ""}, R"("a b" c "")"},
      {{R"(C:\My Files\)"}, R"("C:\My Files\\")"},
      {{R"(C:\dir\a.txt)"}, R"(C:\dir\a.txt)"},
      {{R"(say "hi")"}, R"("say \"hi\"")"},
      {{R"(back\"slash)"}, R"("back\\\"slash")"},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const row& r : rows) EXPECT_EQ(commandLine(r.args), r.line) << r.line;
}

}  // namespace
}  // namespace zemi::windows::pure
