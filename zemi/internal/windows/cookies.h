#pragma once
// The application controller's cookie and browsing-data operations, each
// one numbered request of its store (stores.h). A write or a delete
// completes only once a re-read of the store shows it, for the engine
// answers before its store reflects the change; clearing browsing data
// trusts the engine's own completion.
//
// A null store is the default profile. Every completion runs once, on the
// UI thread.
//
// Thread rule: UI thread only.

#include "base/result.h"

#include "zemi/internal/platform/platform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zemi::windows {

class Backend;

// The cookies for url ("" for every cookie of the profile), in the
// engine's order, domains lower-cased. A cookie that cannot be read ends
// the walk: the ones before it come with the error.
void listCookies(Backend& b, std::shared_ptr<platform::DataStore> store, const std::string& url,
                 platform::CookiesFunc done);
// Done once the engine holds the cookie with its name, domain, path and value.
void setCookie(Backend& b, std::shared_ptr<platform::DataStore> store, const platform::Cookie& cookie,
               platform::DoneFunc done);
// Done once the engine no longer holds it; at once when it held none.
void deleteCookie(Backend& b, std::shared_ptr<platform::DataStore> store, const platform::CookieKey& key,
                  platform::DoneFunc done);
// Done once every cookie seen at the start is gone.
void clearCookies(Backend& b, std::shared_ptr<platform::DataStore> store, platform::DoneFunc done);
// Done once the engine reports the kinds of data cleared.
void clearBrowsingData(Backend& b, std::shared_ptr<platform::DataStore> store, platform::SiteData kinds,
                       platform::DoneFunc done);

}  // namespace zemi::windows
