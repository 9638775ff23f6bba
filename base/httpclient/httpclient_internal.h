#pragma once
// Shared by the system-specific halves of the package.

#include "base/httpclient/httpclient.h"

#include <string_view>

namespace base::httpclient::internal {

// Checks the method and the headers and parses the address.
Result<URL> Prepare(const Request& request);

// An error of the exchange: the method and the quoted address, then `what`.
Error Fail(const Request& request, std::string_view what, ErrorKind kind = ErrorKind::None, long code = 0);

// The time limit ran out while `stage` was going on.
Error TimedOut(const Request& request, std::string_view stage);

// The answer body grew past the request's limit.
Error TooLarge(const Request& request);

}  // namespace base::httpclient::internal
