// File URLs of Windows paths, written and read without a URL library: the
// lists of dragged and copied files hold nothing else.

#include "zemi/transfer/transfer.h"

#include "base/filepath/filepath.h"

#include <cctype>

namespace zemi::transfer {

namespace {

using base::filepath::Style;

bool IsAbsWindows(const std::string& path) {
  return path.find('\0') == std::string::npos && base::filepath::IsAbs(path, Style::Windows);
}

// What a URL path may hold unescaped: letters, digits, "-_.~" and the
// sub-delimiters that keep no meaning inside a path.
bool PathSafe(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool ValidScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> FileURL(const std::string& path) {
  if (!IsAbsWindows(path)) return std::nullopt;
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (slashed.empty() || slashed[0] != '/') slashed.insert(slashed.begin(), '/');
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : slashed) {
    if (PathSafe(c)) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

std::optional<std::string> PathFromFileURL(const std::string& url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;  // no URL holds control characters
  }
  std::string_view rest = url;
  rest = rest.substr(0, rest.find('#'));
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme(rest.substr(0, colon));
  if (!ValidScheme(scheme)) return std::nullopt;
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "file") return std::nullopt;
  rest = rest.substr(colon + 1);
  rest = rest.substr(0, rest.find('?'));

  std::string_view host;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    size_t at = authority.rfind('@');
    host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  } else if (rest.empty() || rest[0] != '/') {
    return std::nullopt;  // an opaque URL has no path
  }
  if (!host.empty() && host != "localhost") return std::nullopt;

  std::optional<std::string> decoded = Unescape(rest);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  std::string path = std::move(*decoded);
  if (path.size() > 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (!IsAbsWindows(path)) return std::nullopt;
  return path;
}

}  // namespace zemi::transfer
