#include "zemi/channel.h"

#include "zemi/window_fixture.h"

namespace zemi {
namespace {

}  // namespace
}  // namespace zemi
