#include "zemi/process.h"

namespace zemi {

// No product runs here: programs and tests give their backend themselves.
backendFactory builtInBackend() { return nullptr; }

}  // namespace zemi
