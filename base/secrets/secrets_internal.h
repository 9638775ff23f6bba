#pragma once
// Pieces of the Windows store that its tests reach directly.

#include "base/error.h"

#include <string_view>

namespace base::secrets::internal {

#ifdef _WIN32
// The error of a failed Credential Manager call: the store's not-found error
// for ERROR_NOT_FOUND, else "credential manager: <operation>: <system text>"
// wrapping the system's error and carrying its code.
Error CredError(std::string_view operation, unsigned long code);
#endif

}  // namespace base::secrets::internal
