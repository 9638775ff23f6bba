// The loop rules of the platform contract, as the fake backend keeps them,
// on the real backend.
#include "testing/fakebackend/contract.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/step_wait.h"

namespace zemi::windows {
namespace {

using ::testing::fakebackend::BackendContract;
using ::testing::fakebackend::BackendMaker;

INSTANTIATE_TEST_SUITE_P(Windows, BackendContract,
                         ::testing::Values(BackendMaker{"windows", [](std::chrono::milliseconds wait) {
                           setStepWait(wait);
                           return NewBackend();
                         }}));

}  // namespace
}  // namespace zemi::windows
