/*
 * Keeps secrets in a map behind one mutex, so threads can share a store; the entries last only as
 * long as the store object.
 */
#include "base/secrets/secrets.h"

#include <map>
#include <mutex>
#include <utility>

namespace base::secrets {
namespace {

class MemoryStore final : public Store {
 public:
  Result<std::string> Get(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    auto it = secrets_.find(Key(service, account));
    if (it == secrets_.end()) return Error("secret not found", ErrorKind::NotExist);
    // The result copies the string while the lock is still held, so a later Set or Delete cannot
    // change what the caller got.
    return it->second;
  }

  Status Set(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mu_);
    secrets_[Key(service, account)] = std::string(secret);
    return Ok();
  }

  Status Delete(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    secrets_.erase(Key(service, account));
    return Ok();
  }

 private:
  // The two names stay separate strings: ("ab", "c") and ("a", "bc") are different entries, which
  // plain joining would merge.
  static std::pair<std::string, std::string> Key(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
  }

  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

}  // namespace

std::unique_ptr<Store> NewMemoryStore() { return std::make_unique<MemoryStore>(); }

}  // namespace base::secrets
