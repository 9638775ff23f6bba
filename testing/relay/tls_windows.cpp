/*
 * Answers a request for a certificate with ErrorKind::Unsupported, whatever hosts are asked for.
 */
#include "testing/relay/server.h"

namespace testing::relay {

base::Result<TlsIdentity> MakeSelfSignedIdentity(const std::vector<std::string>&) {
  return base::Error("relay: TLS is not available in this build", base::ErrorKind::Unsupported);
}

}  // namespace testing::relay
