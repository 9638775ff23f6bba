#include "zemi/bind.h"

#include "zemi/window_fixture.h"

namespace zemi {
namespace {

TEST(Bind, WindowServiceIsBoundAtStart) {
  EXPECT_NE(lookupMethod("zemi:window.Minimize"), nullptr);
}

}  // namespace
}  // namespace zemi
