#pragma once
// How long a Step of the backend waits for a message when none is
// pending: half a second, so a Step inside a callback never stalls the
// program for long. Tests that must tell a woken Step from one that timed
// out set a longer wait. Any thread.

#include <chrono>

namespace zemi::windows {

std::chrono::milliseconds stepWait();
void setStepWait(std::chrono::milliseconds wait);

}  // namespace zemi::windows
