// File URLs of Windows paths, written and read without a URL library: the
// lists of dragged and copied files, and the files the program is asked to
// open, hold nothing else.

#include "zemi/transfer/transfer.h"

#include "base/ascii/ascii.h"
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

std::optional<std::string> FileURLPath(std::string_view url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;  // no URL holds control characters
  }
  if (!base::ascii::HasPrefixFold(url, "file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    // No user information: "user@localhost" is no local host.
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;  // an opaque URL has no path
  std::optional<std::string> path = Unescape(rest);
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::optional<std::string> PathFromFileURL(std::string_view url) {
  std::optional<std::string> path = FileURLPath(url);
  if (!path) return std::nullopt;
  if (path->size() > 3 && (*path)[2] == ':') path->erase(0, 1);  // "/C:/x" is "C:/x"
  for (char& c : *path) {
    if (c == '/') c = '\\';
  }
  if (!IsAbsWindows(*path)) return std::nullopt;
  return path;
}

}  // namespace zemi::transfer
