#include "base/secrets/secrets.h"
#include "zemi/internal/windows/services.h"

namespace zemi::windows {
namespace {

// The store's errors in the contract's terms: a missing credential is the
// shared not-found error, every other failure names its operation.
base::Error credErr(const base::Error& err) {
  if (err.Is(base::ErrorKind::NotExist)) return platform::ErrSecretNotFound;
  return err;
}

// Generic credentials of the Credential Manager, named by the service, "/"
// and the account.
class secrets : public platform::Secrets {
 public:
  base::Status DeleteSecret(const std::string& service, const std::string& account) override {
    base::Status st = base::secrets::System().Delete(service, account);
    if (!st.ok()) return credErr(st.error());
    return base::Ok();
  }
  base::Result<platform::Bytes> Secret(const std::string& service, const std::string& account) override {
    base::Result<std::string> secret = base::secrets::System().Get(service, account);
    if (!secret.ok()) return credErr(secret.error());
    return *secret;
  }
  base::Status SetSecret(const std::string& service, const std::string& account,
                         const platform::Bytes& bytes) override {
    base::Status st = base::secrets::System().Set(service, account, bytes);
    if (!st.ok()) return credErr(st.error());
    return base::Ok();
  }
};

}  // namespace

std::shared_ptr<platform::Secrets> newSecrets() {
  static const auto one = std::make_shared<secrets>();  // it holds nothing
  return one;
}

}  // namespace zemi::windows
