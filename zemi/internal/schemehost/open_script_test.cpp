#include "zemi/internal/schemehost/open_script.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi::schemehost {
namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What the script does in a page is tested in a browser (tests/); here,
// that the program is called at once with the schemes as a JSON array.
TEST(OpenScript, CallsTheProgramWithTheSchemes) {
  struct Case {
    std::vector<std::string> schemes;
    std::string tail;
  } cases[] = {
      {{"app", "files.app"}, "})([\"app\",\"files.app\"]);\n"},
      {{"we\"ird</script>"}, "})([\"we\\\"ird</script>\"]);\n"},
      {{}, "})([]);\n"},
  };
  for (const Case& c : cases) {
    const std::string script = OpenScript(c.schemes);
    EXPECT_TRUE(endsWith(script, c.tail)) << script.substr(script.size() > 80 ? script.size() - 80 : 0);
    EXPECT_NE(script.find("(function (schemes) {"), std::string::npos);
    EXPECT_NE(script.find("typeof open !== \"function\""), std::string::npos);
  }
}

}  // namespace
}  // namespace zemi::schemehost
