#include "zemi/internal/schemehost/schemehost.h"

#include "base/ascii/ascii.h"
#include "base/url/url.h"

#include <algorithm>

namespace zemi::schemehost {

namespace {

constexpr std::string_view kSuffix = ".localhost";

bool validLabel(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// An address with an authority and no user information, as read; none for
// text that is no such address (those are never served names).
std::optional<base::url::URL> hierarchical(std::string_view text) {
  base::Result<base::url::URL> u = base::url::URL::Parse(text);
  if (!u.ok() || !u->HasAuthority() || u->HasUserinfo()) return std::nullopt;
  return std::move(u.value());
}

// The address with its scheme and host replaced.
std::optional<base::url::URL> rehosted(base::url::URL u, const std::string& scheme, const std::string& host) {
  if (!u.SetScheme(scheme).ok() || !u.SetHost(host).ok()) return std::nullopt;
  return u;
}

}  // namespace

bool validHost(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    if (!validLabel(
            name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::optional<SchemeHost> AppHost(std::string_view name, const SchemeTest& test) {
  const std::string lower = base::ascii::ToLower(name);
  if (lower.size() <= kSuffix.size() || !lower.ends_with(kSuffix)) return std::nullopt;
  const std::string rest = lower.substr(0, lower.size() - kSuffix.size());
  // Longest candidate first: the whole rest, then what follows each dot.
  for (size_t from = 0;;) {
    const std::string candidate = rest.substr(from);
    if (test && test(candidate)) {
      if (from == 0) return SchemeHost{candidate, "localhost"};
      std::string host = rest.substr(0, from - 1);
      if (!validHost(host)) return std::nullopt;
      return SchemeHost{candidate, std::move(host)};
    }
    const size_t dot = rest.find('.', from);
    if (dot == std::string::npos) return std::nullopt;
    from = dot + 1;
  }
}

std::string AppOrigin(std::string_view origin, const SchemeTest& test) {
  const std::optional<base::url::URL> u = hierarchical(origin);
  // A port, even an empty one, is never a served name.
  if (!u || u->Scheme() != "http" || u->HasPort()) return std::string(origin);
  if (const std::string path = u->Path(); !path.empty() && path != "/") return std::string(origin);
  const std::optional<SchemeHost> app = AppHost(u->Host(), test);
  if (!app) return std::string(origin);
  return app->Scheme + "://" + app->Host;
}

std::string WebURL(std::string_view address, const SchemeTest& test) {
  const std::optional<base::url::URL> u = hierarchical(address);
  if (!u || !test || !test(u->Scheme())) return std::string(address);
  // An address with a port never maps.
  const std::string host = base::ascii::ToLower(u->Host());
  if (u->HasPort() || (host != "localhost" && !validHost(host))) return std::string(address);
  const std::string scheme = u->Scheme();
  const std::string served =
      host == "localhost" ? scheme + std::string(kSuffix) : host + "." + scheme + std::string(kSuffix);
  // A host that would read back as another scheme, such as "x.files" under
  // "app" beside a scheme "files.app", is left to the network.
  if (AppHost(served, test) != SchemeHost{scheme, host}) return std::string(address);
  const std::optional<base::url::URL> web = rehosted(*u, "http", served);
  return web ? web->String() : std::string(address);
}

std::string AppURL(std::string_view address, const SchemeTest& test) {
  const std::optional<base::url::URL> u = hierarchical(address);
  if (!u || u->Scheme() != "http" || u->HasPort()) return std::string(address);
  const std::optional<SchemeHost> app = AppHost(u->Host(), test);
  if (!app) return std::string(address);
  const std::optional<base::url::URL> back = rehosted(*u, app->Scheme, app->Host);
  return back ? back->String() : std::string(address);
}

}  // namespace zemi::schemehost
