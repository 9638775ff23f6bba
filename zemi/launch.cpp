#include "zemi/launch.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "zemi/app.h"
#include "zemi/process.h"
#include "zemi/transfer/transfer.h"

#include <optional>

namespace zemi {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The items of a comma-separated list, as they stand.
std::vector<std::string_view> splitCommas(std::string_view list) {
  std::vector<std::string_view> items;
  for (;;) {
    const size_t comma = list.find(',');
    items.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    list.remove_prefix(comma + 1);
  }
}

// The scheme of a URL-shaped text: the text before the first ":" when it is
// a valid scheme name; none otherwise.
std::optional<std::string_view> schemeOf(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!isLetter(scheme[0])) return std::nullopt;
  for (char c : scheme.substr(1)) {
    if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return scheme;
}

// The path an argument names: a local file URL's path in the host's style,
// any other argument as it stands; none for a file URL that names no local
// file.
std::optional<std::string> argumentPath(const std::string& arg) {
  const std::optional<std::string_view> scheme = schemeOf(arg);
  if (!scheme || lowered(*scheme) != "file") return arg;
  if constexpr (base::filepath::kHostStyle == base::filepath::Style::Windows) {
    return transfer::PathFromFileURL(arg);
  }
  return transfer::FileURLPath(arg);
}

// The lower-cased text after the last "." of the last element; none when
// the last element has no ".".
std::optional<std::string> extensionOf(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return std::nullopt;
  return lowered(path.substr(dot + 1));
}

}  // namespace

bool handlesScheme(std::string_view scheme, std::string_view declared) {
  const std::string wanted = lowered(scheme);
  for (std::string_view item : splitCommas(declared)) {
    if (!item.empty() && lowered(item) == wanted) return true;
  }
  return false;
}

std::vector<std::string> urlArgs(const std::vector<std::string>& args, std::string_view declared) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    const std::optional<std::string_view> scheme = schemeOf(arg);
    if (scheme && scheme->size() >= 2 && handlesScheme(*scheme, declared)) out.push_back(arg);
  }
  return out;
}

std::vector<std::string> fileArgs(const std::vector<std::string>& args, std::string_view base,
                                  std::string_view declared) {
  std::vector<std::string> out;
  if (declared.empty()) return out;
  const std::vector<std::string_view> extensions = splitCommas(declared);
  for (const std::string& arg : args) {
    std::optional<std::string> path = argumentPath(arg);
    if (!path) continue;
    const std::optional<std::string> ext = extensionOf(*path);
    if (!ext) continue;
    bool declaredType = false;
    for (std::string_view item : extensions) declaredType = declaredType || item == *ext;
    if (!declaredType) continue;
    if (!base::filepath::IsAbs(*path)) *path = base::filepath::Join({base, *path});
    const base::Result<base::fs::FileInfo> info = base::fs::Stat(*path);
    if (info.ok() && info->is_regular) out.push_back(std::move(*path));
  }
  return out;
}

void launchArgs() {
  process& p = proc();
  std::vector<std::string> args = p.args;
  if (!args.empty()) args.erase(args.begin());
  Application& app = App();
  for (const std::string& url : urlArgs(args, p.build.urlSchemes)) fire1(app.onOpenURL, url);
  for (const std::string& path : fileArgs(args, p.workingDir, p.build.documentExtensions)) {
    fire1(app.onOpenFile, path);
  }
}

}  // namespace zemi
