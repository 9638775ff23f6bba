#pragma once
// Page addresses as the web view reads them. Whether a page may call native
// code depends on the host it really came from, so the authority is read the
// way a browser reads it: the user information runs to the last "@", a "\"
// ends the authority of an http(s) address as "/" does, an IPv6 host stands
// in brackets. Whatever cannot be read strictly (a bad scheme, a host with
// characters a browser would decode or map, a port that is no number) is an
// error, so that no reading of ours can name a host the web view does not.
//
// Thread rule: plain values and pure functions, any thread.

#include "base/result.h"

#include <string>
#include <string_view>

namespace zemi {

struct pageURL {
  std::string scheme;  // as written; empty for a relative reference
  bool hasAuthority = false;
  bool hasUserinfo = false;
  std::string userinfo;
  std::string host;  // as written, an IPv6 address with its brackets
  bool hasPort = false;
  std::string port;  // digits as written, may be empty after the ":"
  std::string path;  // for an http(s) address with "\" read as "/"
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;

  // The host without brackets.
  std::string hostname() const;
  // The host with ":" and the port when one is written.
  std::string hostPort() const;
  // The address as text (scheme, "//" and authority when present, path,
  // "?" query, "#" fragment).
  std::string String() const;
};

// True for a scheme name: a letter, then letters, digits, "+", "-" or ".".
bool validScheme(std::string_view scheme);

// Reads an absolute address or a relative reference.
base::Result<pageURL> parseURL(std::string_view text);

// Resolves a relative reference against an absolute base (RFC 3986, 5.2).
pageURL resolveReference(const pageURL& base, const pageURL& ref);

}  // namespace zemi
