#include "zemi/internal/windows/pure/shell.h"

#include "base/ascii/ascii.h"
#include "base/quote.h"

#include <fmt/format.h>

namespace zemi::windows::pure {

base::Status externalAddress(std::string_view url) {
  const auto refuse = [&] {
    return base::Errorf("zemi: cannot open {}: only http, https and mailto addresses open externally", url);
  };
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return refuse();
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return refuse();
  const std::string scheme = base::ascii::ToLower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  // A mail address goes to the mail program, which only opens a draft.
  if (scheme == "mailto") return rest.empty() ? refuse() : base::Status{};
  if (scheme != "http" && scheme != "https") return refuse();
  if (rest.substr(0, 2) != "//") return refuse();
  // A host must follow; the shell would read "http:///x" or one holding
  // spaces and controls in its own way.
  const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  const size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host.empty() || host[0] == ':') return refuse();
  return {};
}

base::Status plainPath(std::string_view path, std::string_view action) {
  if (path.find('\0') == std::string_view::npos) return {};
  // The text given to the system leaves NULs out, so "a\0.flac" would
  // name another item, "a.flac".
  return base::Errorf("zemi: cannot {} {}: the path holds a NUL character", action, base::Quote(path));
}

std::optional<std::string> selectArguments(std::string_view path) {
  if (path.find_first_of(std::string_view("\"\0\r\n", 4)) != std::string_view::npos) return std::nullopt;
  return fmt::format("/select,\"{}\"", path);
}

base::Result<std::string> typeIconPath(std::string_view folder, std::string_view extension) {
  if (extension.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos) {
    return base::Errorf("zemi: invalid file type {}", base::Quote(extension));
  }
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "file." + std::string(extension);
}

}  // namespace zemi::windows::pure
