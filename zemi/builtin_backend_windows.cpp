/*
 * Makes the native Windows backend the one the program starts with.
 */
#include "zemi/internal/windows/backend.h"
#include "zemi/process.h"

namespace zemi {

backendFactory builtInBackend() { return windows::NewBackend; }

}  // namespace zemi
