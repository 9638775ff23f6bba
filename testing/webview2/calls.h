// Calls that complete later: answered with the test's standing reply on
// the next dispatch, or held until the test answers them by number.
#pragma once

#include <functional>
#include <string>

#include <windows.h>

namespace standin {

// Runs `answer` with the standing reply of `call` later on this thread, or
// holds it while the test holds that call. `result` is null where the test
// left the answer to the call's default.
using Answer = std::function<void(HRESULT code, const char* result)>;
void replyOrHold(const std::string& call, int view, const std::string& argument, Answer answer);

bool held(const std::string& call);
HRESULT setHeld(const std::string& call, bool hold);
HRESULT setReply(const std::string& call, HRESULT code, const char* result);
// Completes held call `id` now; E_INVALIDARG when none has that number.
HRESULT answerHeld(int id, HRESULT code, const char* result);
std::string pendingText();
// Forgets replies and holds; held calls are dropped unanswered.
void resetCalls();

}  // namespace standin
