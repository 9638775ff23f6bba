/*
 * Parses absolute addresses and reads or replaces their parts through Boost.URL. Parse escapes,
 * checks and normalises the input into the text a URL keeps; each getter parses that text again
 * and returns a copy of one part. The setters edit a temporary Boost url and store its buffer
 * back, so a refused value leaves the address unchanged.
 */
#include "base/url/url.h"

#include "base/ascii/ascii.h"

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/url.hpp>

#include <algorithm>

namespace base::url {

namespace {

// Characters RFC 3986 admits nowhere, which addresses carry as escapes.
bool writtenAsEscape(unsigned char c) {
  return c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
         c == '|' || c == '}' || c >= 0x80;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. A '%' passes
// through as it is, which keeps escapes already in the text from being escaped twice.
std::string escapeExcluded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!writtenAsEscape(c)) {
      out += ch;
      continue;
    }
    out += '%';
    // High half first: a space, 0x20, gives '2' then '0', so "%20".
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
  return out;
}

bool validScheme(std::string_view scheme) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (scheme.empty() || !alpha(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// The result points into `text`, which must outlive it; value() throws if the text does not parse.
boost::urls::url_view view(const std::string& text) {
  // The text was read once already, so it reads again.
  return boost::urls::parse_uri(text).value();
}

}  // namespace

Result<URL> URL::Parse(std::string_view text) {
  // Checked before escaping, since escapeExcluded would let these bytes through unchanged.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return Error("url: a control character");
  }
  const std::string escaped = escapeExcluded(text);
  boost::system::result<boost::urls::url_view> parsed = boost::urls::parse_uri(escaped);
  if (!parsed) return Error("url: not an absolute address");
  // An owning copy, because the parsed view only refers to `escaped` and cannot be edited.
  boost::urls::url u(*parsed);
  u.set_scheme(ascii::ToLower(parsed->scheme()));
  return URL(std::string(u.buffer()));
}

std::string URL::Scheme() const { return std::string(view(text_).scheme()); }
bool URL::HasAuthority() const { return view(text_).has_authority(); }
bool URL::HasUserinfo() const { return view(text_).has_userinfo(); }
std::string URL::Host() const { return std::string(view(text_).encoded_host()); }
bool URL::HasPort() const { return view(text_).has_port(); }
std::string URL::Path() const { return std::string(view(text_).encoded_path()); }

Status URL::SetScheme(std::string_view scheme) {
  // Checked first because set_scheme reports a malformed name by throwing.
  if (!validScheme(scheme)) return Error("url: not a scheme name");
  boost::urls::url u(view(text_));
  u.set_scheme(ascii::ToLower(scheme));
  text_ = std::string(u.buffer());
  return {};
}

Status URL::SetHost(std::string_view host) {
  boost::system::result<boost::urls::pct_string_view> escaped = boost::urls::make_pct_string_view(host);
  if (!escaped) return Error("url: a bad escape in the host");
  boost::urls::url u(view(text_));
  u.set_encoded_host(*escaped);
  text_ = std::string(u.buffer());
  return {};
}

}  // namespace base::url
