#include "zemi/internal/schemehost/schemehost.h"

#include "base/ascii/ascii.h"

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

// The parts of an absolute address with an authority that the served-name
// guards look at. Nothing for text that is no such address.
struct parts {
  std::string scheme, authority, path;
  std::string tail;  // path, query and fragment, as written
};

bool validScheme(std::string_view scheme) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (scheme.empty() || !alpha(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::optional<parts> split(std::string_view text) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || !validScheme(text.substr(0, colon))) return std::nullopt;
  parts p;
  p.scheme = base::ascii::ToLower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const size_t end = rest.find_first_of("/?#");
  p.authority = std::string(rest.substr(0, end));
  if (end != std::string_view::npos) {
    rest.remove_prefix(end);
    p.tail = std::string(rest);
    p.path = std::string(rest.substr(0, rest.find_first_of("?#")));
  }
  return p;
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
  const std::optional<parts> p = split(origin);
  if (!p || p->scheme != "http") return std::string(origin);
  // User information or a port (even an empty one) is never a served name.
  if (p->authority.find_first_of("@:") != std::string::npos) return std::string(origin);
  if (!p->path.empty() && p->path != "/") return std::string(origin);
  const std::optional<SchemeHost> app = AppHost(p->authority, test);
  if (!app) return std::string(origin);
  return app->Scheme + "://" + app->Host;
}

std::string WebURL(std::string_view address, const SchemeTest& test) {
  const std::optional<parts> p = split(address);
  if (!p || p->authority.find('@') != std::string::npos) return std::string(address);
  if (!test || !test(p->scheme)) return std::string(address);
  // The port stays part of the host here, so an address with one never maps.
  const std::string host = base::ascii::ToLower(p->authority);
  if (host != "localhost" && !validHost(host)) return std::string(address);
  const std::string served =
      host == "localhost" ? p->scheme + std::string(kSuffix) : host + "." + p->scheme + std::string(kSuffix);
  // A host that would read back as another scheme, such as "x.files" under
  // "app" beside a scheme "files.app", is left to the network.
  if (AppHost(served, test) != SchemeHost{p->scheme, host}) return std::string(address);
  return "http://" + served + p->tail;
}

std::string AppURL(std::string_view address, const SchemeTest& test) {
  const std::optional<parts> p = split(address);
  if (!p || p->scheme != "http") return std::string(address);
  if (p->authority.find_first_of("@:") != std::string::npos) return std::string(address);
  const std::optional<SchemeHost> app = AppHost(p->authority, test);
  if (!app) return std::string(address);
  return app->Scheme + "://" + app->Host + p->tail;
}

}  // namespace zemi::schemehost
