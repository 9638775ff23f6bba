/*
 * Turns the message text compiled into the program into a one-file file system in memory, and
 * builds the catalog from its messages folder; a failure at either step is logged and aborts.
 */
#include "zemi/internal/l10n/l10n.h"

#include "base/log/log.h"

#include <cstdlib>

namespace zemi::l10n {
namespace embedded {
std::string_view MessagesEn();  // generated from messages/en.json
}  // namespace embedded

namespace {

[[noreturn]] void stop(const base::Error& err) {
  base::log::Printf("zemi: the framework catalog: {}", err);
  std::abort();
}

std::shared_ptr<i18n::Catalog> build() {
  auto messages = embeddedFiles()->Sub("messages");
  if (!messages) stop(messages.error());
  auto catalog = i18n::newLibraryCatalog(*messages, "en", "zemi");
  if (!catalog) stop(catalog.error());
  return *catalog;
}

}  // namespace

std::shared_ptr<const i18n::MemoryFileSystem> embeddedFiles() {
  static const auto files = std::make_shared<const i18n::MemoryFileSystem>(
      std::map<std::string, std::string>{{"messages/en.json", std::string(embedded::MessagesEn())}});
  return files;
}

i18n::Catalog& FrameworkCatalog() {
  // The language runs this initializer once even when several threads make the first call
  // together.
  static const std::shared_ptr<i18n::Catalog> catalog = build();
  return *catalog;
}

}  // namespace zemi::l10n
