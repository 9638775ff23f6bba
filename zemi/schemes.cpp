/*
 * Keeps the table of scheme handlers and answers which handler serves an address. Names are
 * lowered on every store and lookup, so the map needs no case rule of its own. Lookups share the
 * lock and changes take it exclusively.
 */
#include "zemi/schemes.h"

#include "base/ascii/ascii.h"
#include "zemi/pageurl.h"

#include <mutex>

namespace zemi {

bool ProtocolModule::IsHandled(std::string_view scheme) const {
  std::shared_lock lock(mu_);
  return handlers_.count(base::ascii::ToLower(scheme)) > 0;
}

std::vector<std::string> ProtocolModule::schemes() const {
  std::vector<std::string> out;
  std::shared_lock lock(mu_);
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  // Tested under the same lock as the loop, so "zemi" appears exactly once even if another thread
  // is registering it.
  if (!handlers_.count("zemi")) out.push_back("zemi");
  return out;
}

HTTPHandler ProtocolModule::handler(std::string_view scheme) const {
  std::shared_lock lock(mu_);
  auto it = handlers_.find(base::ascii::ToLower(scheme));
  // Returns a copy, so the handler runs without the lock and may outlast its own removal.
  return it == handlers_.end() ? HTTPHandler{} : it->second;
}

void ProtocolModule::handle(std::string_view scheme, HTTPHandler handler) {
  std::unique_lock lock(mu_);
  if (handler) {
    handlers_[base::ascii::ToLower(scheme)] = std::move(handler);
  } else {
    handlers_.erase(base::ascii::ToLower(scheme));
  }
}

ProtocolModule& protocolModule() {
  static ProtocolModule* module = new ProtocolModule;  // lives for the process
  return *module;
}

bool isAppScheme(const std::string& scheme) {
  return base::ascii::EqualFold(scheme, "zemi") || protocolModule().IsHandled(scheme);
}

std::shared_ptr<platform::BodyReader> emptyRequestBody() { return platform::NewMemoryBody(""); }

std::optional<std::string> requestURIOf(std::string_view url) {
  base::Result<pageURL> parsed = parseURL(url);
  if (!parsed.ok() || parsed->scheme.empty()) return std::nullopt;
  std::string uri = parsed->path.empty() ? "/" : parsed->path;
  // Path "/a" with query "x=1" gives "/a?x=1"; a query that is present but empty still adds the
  // "?".
  if (parsed->hasQuery) uri += "?" + parsed->query;
  return uri;
}

HTTPHandler schemeHandlerFor(std::string_view url) {
  // Without a colon the whole text counts as the scheme.
  const std::string scheme = base::ascii::ToLower(url.substr(0, url.find(':')));
  // One lookup instead of IsHandled followed by handler, so a removal in between cannot matter. A
  // registered "zemi" handler wins over the front end.
  if (HTTPHandler h = protocolModule().handler(scheme)) return h;
  if (scheme == "zemi") return frontendHandler();
  return {};
}

}  // namespace zemi
