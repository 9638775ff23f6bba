/*
 * Runs frontendPath over a table of decoded paths and compares each answer with the expected name,
 * or with nothing where the path must be refused. The inputs are already unescaped, so a backslash
 * or a NUL stands in them as itself. A change to the rule is covered by a new row beside its kin.
 */
#include "zemi/frontend_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace zemi {
namespace {

using namespace std::string_literals;

struct pathCase {
  std::string decoded;
  std::optional<std::string> name;  // nothing: refused
};

// GoogleTest finds this by argument-dependent lookup and shows a failing row by its quoted path
// instead of dumping the struct's bytes.
void PrintTo(const pathCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.decoded); }

class FrontendPathTest : public ::testing::TestWithParam<pathCase> {};

TEST_P(FrontendPathTest, NamesAFileInsideTheSourceOrNothing) {
  EXPECT_EQ(frontendPath(GetParam().decoded), GetParam().name) << GetParam().decoded;
}

// Elements are judged before cleaning: "/a/../b" is refused at its "..", though cleaning alone
// would turn it into "b". The s suffix on the NUL row keeps all seven characters; without it the
// string would end at "/a" and be accepted as "a".
INSTANTIATE_TEST_SUITE_P(
    Rule, FrontendPathTest,
    ::testing::Values(
        // Plain paths, cleaned.
        pathCase{"/", "."}, pathCase{"", "."}, pathCase{"/index.html", "index.html"},
        pathCase{"/assets//app.js", "assets/app.js"}, pathCase{"/a/./b/", "a/b"},
        pathCase{"/.well-known/x.json", ".well-known/x.json"}, pathCase{"/a.b.c", "a.b.c"},
        // Names that merely begin like a device.
        pathCase{"/console.js", "console.js"}, pathCase{"/auxiliary.txt", "auxiliary.txt"},
        pathCase{"/COM10", "COM10"}, pathCase{"/lpt0.txt", "lpt0.txt"}, pathCase{"/con_x/a", "con_x/a"},
        pathCase{"/nul-1.js", "nul-1.js"},
        // Devices, in any case, with extensions, trailing dots or spaces.
        pathCase{"/CON", std::nullopt}, pathCase{"/con.txt", std::nullopt},
        pathCase{"/COM1 .log", std::nullopt}, pathCase{"/lpt9", std::nullopt},
        pathCase{"/LpT1.tar.gz", std::nullopt}, pathCase{"/aux...", std::nullopt},
        pathCase{"/nul  ", std::nullopt}, pathCase{"/Prn", std::nullopt}, pathCase{"/CONIN$", std::nullopt},
        pathCase{"/conout$.x", std::nullopt}, pathCase{"/assets/nul/app.js", std::nullopt},
        pathCase{"/com\xC2\xB9", std::nullopt},
        // Other separators, drives, streams and NUL.
        pathCase{"/a.txt::$DATA", std::nullopt}, pathCase{"/C:\\", std::nullopt},
        pathCase{"/C:", std::nullopt}, pathCase{"/..\\", std::nullopt}, pathCase{"/a\\b.js", std::nullopt},
        pathCase{"/a\0b.js"s, std::nullopt},
        // Steps up, also the forms Windows trims to one.
        pathCase{"/../", std::nullopt}, pathCase{"/..", std::nullopt}, pathCase{"/a/../b", std::nullopt},
        pathCase{"/.. /x", std::nullopt}, pathCase{"/. ./x", std::nullopt},
        pathCase{"/.../x", std::nullopt}));

}  // namespace
}  // namespace zemi
