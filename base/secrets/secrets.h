#pragma once
// The system's secret store, addressed by service and account. On Windows a
// generic credential of the Credential Manager whose target name is the
// service, "/" and the account, with the account as its user name and the
// secret as its blob; elsewhere an in-memory store (no product runs there).

#include "base/result.h"

#include <memory>
#include <string>
#include <string_view>

namespace base::secrets {

class Store {
 public:
  virtual ~Store() = default;
  // The secret's bytes; an error of kind NotExist ("secret not found") when
  // none is stored. An empty secret is a stored, empty value.
  virtual Result<std::string> Get(std::string_view service, std::string_view account) = 0;
  virtual Status Set(std::string_view service, std::string_view account, std::string_view secret) = 0;
  // Deleting a missing secret is no error.
  virtual Status Delete(std::string_view service, std::string_view account) = 0;
};

// The process's store for the system it runs on.
Store& System();
// A store that lives in memory only (tests, and the POSIX build's System()).
std::unique_ptr<Store> NewMemoryStore();

}  // namespace base::secrets
