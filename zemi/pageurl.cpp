/*
 * Splits an address into its parts, joins the parts again and resolves references. parseURL cuts
 * the scheme and the authority off the front, then takes the fragment and the query off the end;
 * readAuthority divides the authority into user information, host and port. Nothing is decoded or
 * lower-cased, and the has flags tell an absent part from an empty one, so String can write a lone
 * "?" back. Dot segments stay in a parsed path until resolveReference removes them.
 */
#include "zemi/pageurl.h"

#include "base/ascii/ascii.h"
#include "base/quote.h"

#include <vector>

namespace zemi {
namespace {

base::Error bad(std::string_view text, std::string_view why) {
  return base::Errorf("zemi: cannot read address {}: {}", base::Quote(text), why);
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The web view reads "\" as "/" in these schemes, so it ends the authority.
bool backslashIsSlash(std::string_view scheme) {
  // The scheme is kept as written, so "HTTPS" must match as well.
  return base::ascii::EqualFold(scheme, "http") || base::ascii::EqualFold(scheme, "https");
}

// A host name as written: letters, digits, "-", "." and "_". Anything else
// ("%", non-ASCII, sub-delimiters) a browser would decode, map or refuse.
bool validHostName(std::string_view host) {
  for (char c : host) {
    if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// The inside of "[...]": an IPv6 address, possibly ending in IPv4 form.
bool validIPv6(std::string_view inner) {
  if (inner.find(':') == std::string_view::npos) return false;
  for (char c : inner) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  return true;
}

// text is the whole address and serves only the error message. An authority "a@b@host:80" gives
// the user information "a@b", the host "host" and the port "80".
base::Status readAuthority(std::string_view text, std::string_view authority, bool special, pageURL& u) {
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    u.hasUserinfo = true;
    u.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return bad(text, "missing \"]\" in host");
    if (!validIPv6(authority.substr(1, close - 1))) return bad(text, "invalid IPv6 host");
    u.host = std::string(authority.substr(0, close + 1));
    rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return bad(text, "invalid character after IPv6 host");
  } else {
    // The first colon splits, so "a:b:80" leaves "b:80" as the port, which the digit check
    // refuses.
    const size_t colon = authority.find(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) rest = authority.substr(colon);
    if (!validHostName(u.host)) return bad(text, "invalid character in host");
  }
  if (special && u.host.empty()) return bad(text, "empty host");
  if (!rest.empty()) {
    u.hasPort = true;
    u.port = std::string(rest.substr(1));
    // At most five digits keep std::stoi below from overflowing. It is skipped for an empty port,
    // as in "host:", because it would throw.
    if (u.port.size() > 5) return bad(text, "invalid port");
    for (char c : u.port) {
      if (!isDigit(c)) return bad(text, "invalid port");
    }
    if (!u.port.empty() && std::stoi(u.port) > 65535) return bad(text, "invalid port");
  }
  return base::Ok();
}

// Removes "." and ".." segments (RFC 3986, 5.2.4).
std::string removeDotSegments(std::string_view in) {
  std::vector<std::string_view> out;
  bool absolute = !in.empty() && in.front() == '/';
  bool trailing = false;
  size_t i = absolute ? 1 : 0;
  // The bound includes in.size(), so a final "/" yields one more, empty segment and survives the
  // join: "/a/" gives "a" and "", then "/a/" again.
  while (i <= in.size()) {
    size_t end = in.find('/', i);
    if (end == std::string_view::npos) end = in.size();
    std::string_view seg = in.substr(i, end - i);
    trailing = false;
    if (seg == ".") {
      trailing = true;
    } else if (seg == "..") {
      // A ".." above the root is dropped: "/../a" becomes "/a".
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else {
      out.push_back(seg);
    }
    i = end + 1;
  }
  std::string path = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) path += '/';
    path += out[k];
  }
  // A path that ends in a dot segment names a folder: "/a/b/.." becomes "/a/".
  if (trailing && !out.empty()) path += '/';
  return path;
}

// Puts ref in place of what follows the last "/" of the base: "/a/b" and "c" give "/a/c". A base
// with an authority and no path needs the "/" added, or host and ref would run together.
std::string mergePaths(const pageURL& base, const std::string& ref) {
  if (base.hasAuthority && base.path.empty()) return "/" + ref;
  const size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return ref;
  return base.path.substr(0, slash + 1) + ref;
}

}  // namespace

std::string pageURL::hostname() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string pageURL::hostPort() const {
  if (hasPort && !port.empty()) return host + ":" + port;
  return host;
}

std::string pageURL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) {
    out += "//";
    if (hasUserinfo) out += userinfo + "@";
    out += host;
    if (hasPort) out += ":" + port;
  }
  out += path;
  if (hasQuery) out += "?" + query;
  if (hasFragment) out += "#" + fragment;
  return out;
}

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme.front())) return false;
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

base::Result<pageURL> parseURL(std::string_view text) {
  // Unsigned, because a signed char would make bytes from 0x80 up negative and refuse them as
  // control characters.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return bad(text, "invalid character");
  }
  pageURL u;
  std::string_view rest = text;
  const size_t colon = rest.find(':');
  const size_t delim = rest.find_first_of("/?#");
  // A colon after the first "/", "?" or "#" does not end a scheme: "a/b:c" is a path, while "b:c"
  // has the scheme "b".
  if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim)) {
    if (!validScheme(rest.substr(0, colon))) return bad(text, "invalid scheme or colon in first path segment");
    u.scheme = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  const bool special = backslashIsSlash(u.scheme);
  auto isSlash = [&](char c) { return c == '/' || (special && c == '\\'); };

  if (rest.size() >= 2 && isSlash(rest[0]) && isSlash(rest[1])) {
    rest.remove_prefix(2);
    // In an http(s) address "a.example\@b.example" gives the host a.example and the path
    // "/@b.example"; if "\" did not end the authority, the host would be b.example.
    const size_t end = rest.find_first_of(special ? "/\\?#" : "/?#");
    const std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    u.hasAuthority = true;
    if (base::Status st = readAuthority(text, authority, special, u); !st) return st.error();
  } else if (special) {
    return bad(text, "missing \"//\" before the host");
  }

  // The fragment goes first, since a "?" after the "#" is part of it: "/a#b?c" has no query.
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.hasFragment = true;
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    u.hasQuery = true;
    u.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  u.path = std::string(rest);
  if (special) {
    for (char& c : u.path) {
      if (c == '\\') c = '/';
    }
  }
  return u;
}

// With the base path "/a/b" and query "x", the reference "c" gives "/a/c", "?y" gives "/a/b?y" and
// "#f" gives "/a/b?x#f".
pageURL resolveReference(const pageURL& base, const pageURL& ref) {
  pageURL t;
  if (!ref.scheme.empty()) {
    t = ref;
    t.path = removeDotSegments(ref.path);
    return t;
  }
  t.scheme = base.scheme;
  if (ref.hasAuthority) {
    t = ref;
    // The copy brought ref's empty scheme with it, so the base's is set again.
    t.scheme = base.scheme;
    t.path = removeDotSegments(ref.path);
    return t;
  }
  t.hasAuthority = base.hasAuthority;
  t.hasUserinfo = base.hasUserinfo;
  t.userinfo = base.userinfo;
  t.host = base.host;
  t.hasPort = base.hasPort;
  t.port = base.port;
  if (ref.path.empty()) {
    t.path = base.path;
    t.hasQuery = ref.hasQuery || base.hasQuery;
    t.query = ref.hasQuery ? ref.query : base.query;
  } else {
    t.path = removeDotSegments(ref.path.front() == '/' ? ref.path : mergePaths(base, ref.path));
    t.hasQuery = ref.hasQuery;
    t.query = ref.query;
  }
  t.hasFragment = ref.hasFragment;
  t.fragment = ref.fragment;
  return t;
}

}  // namespace zemi
