/*
 * Turns each Store call into one Credential Manager call: the name is checked and widened, the
 * system function runs, and a failure goes through CredError. The object holds no state and takes
 * no lock; the secrets live with the system and outlast the process.
 */
#include "base/secrets/secrets.h"
#include "base/secrets/secrets_internal.h"
#include "base/syserror/syserror.h"
#include "base/utf/utf.h"

#include <windows.h>

#include <wincred.h>

#include <string>

namespace base::secrets {

namespace {

using internal::CredError;

// The credential's name: the service, "/" and the account. A NUL would cut
// the wide string short and address another credential.
Result<std::wstring> TargetName(std::string_view operation, std::string_view service,
                                std::string_view account) {
  if (service.find('\0') != std::string_view::npos || account.find('\0') != std::string_view::npos) {
    return Error(fmt::format("credential manager: {}: name contains a NUL byte", operation),
                 ErrorKind::Invalid);
  }
  std::string target(service);
  target += '/';
  target += account;
  return utf::Widen(target);
}

class CredentialStore final : public Store {
 public:
  Result<std::string> Get(std::string_view service, std::string_view account) override {
    Result<std::wstring> target = TargetName("read", service, account);
    if (!target.ok()) return target.error();
    PCREDENTIALW cred = nullptr;
    // The code is fetched at once, before another system call can replace it.
    if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &cred)) return CredError("read", GetLastError());
    std::string secret;
    // A credential without a blob is an empty secret and succeeds; only a missing credential is
    // NotExist.
    if (cred->CredentialBlobSize > 0 && cred->CredentialBlob != nullptr) {
      secret.assign(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    }
    // The blob lies inside the buffer CredReadW allocated, so it is copied out before this frees
    // it.
    CredFree(cred);
    return secret;
  }

  Status Set(std::string_view service, std::string_view account, std::string_view secret) override {
    Result<std::wstring> target = TargetName("write", service, account);
    if (!target.ok()) return target.error();
    // The size field has 32 bits: without this check a secret of 4 GiB plus 5 bytes would be
    // stored as its first 5.
    if (secret.size() > MAXDWORD) return CredError("write", ERROR_INVALID_PARAMETER);
    // A named, writable string, because cred only points to it until CredWriteW returns.
    std::wstring user = utf::Widen(account);
    CREDENTIALW cred{};
    cred.Flags = 0;
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target->data();
    cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
    // The blob is only read, whatever the structure's type says.
    cred.CredentialBlob = secret.empty() ? nullptr : reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    cred.Persist = CRED_PERSIST_ENTERPRISE;
    cred.UserName = user.data();
    // Replaces a credential of the same name and type, which is how Set overwrites.
    if (!CredWriteW(&cred, 0)) return CredError("write", GetLastError());
    return Ok();
  }

  Status Delete(std::string_view service, std::string_view account) override {
    Result<std::wstring> target = TargetName("delete", service, account);
    if (!target.ok()) return target.error();
    if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0)) {
      // Not found counts as success, so deleting twice gives the same result.
      const DWORD code = GetLastError();
      if (code != ERROR_NOT_FOUND) return CredError("delete", code);
    }
    return Ok();
  }
};

}  // namespace

namespace internal {

Error CredError(std::string_view operation, unsigned long code) {
  if (code == ERROR_NOT_FOUND) return Error("secret not found", ErrorKind::NotExist);
  // The code travels with the cause; its kind stays None, so callers tell these failures apart by
  // code.
  Error cause(syserror::Text(code), ErrorKind::None, static_cast<long>(code));
  return Wrapf(cause, "credential manager: {}: {}", operation, cause);
}

}  // namespace internal

Store& System() {
  static CredentialStore store;
  return store;
}

}  // namespace base::secrets
