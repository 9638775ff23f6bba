#pragma once
// The Windows backend of the platform contract.
//
// For now a stand-in: it records the UI thread, refuses Init with
// ErrUnsupported, and answers everything else with nothing, so a program
// built for Windows starts, reports that it cannot run and ends. The real
// backend replaces it whole.
//
// Thread rule: made on the thread that becomes the UI thread; IsMainThread,
// Signal and Wake from any thread.

#include "zemi/internal/platform/platform.h"

#include <memory>

namespace zemi::windows {

std::shared_ptr<platform::Backend> NewBackend();

}  // namespace zemi::windows
