#include "zemi/trust.h"

#include "base/ascii/ascii.h"
#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/osinfo/osinfo.h"
#include "base/quote.h"
#include "zemi/pageurl.h"
#include "zemi/process.h"

#include <array>

namespace zemi {
namespace {

// scheme "://" host with its port, lower case.
std::string originOf(const pageURL& u) { return base::ascii::ToLower(u.scheme + "://" + u.hostPort()); }

std::string_view withoutTrailingSlash(std::string_view text) {
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool isLoopbackHost(const pageURL& u) {
  const std::string scheme = base::ascii::ToLower(u.scheme);
  if (scheme != "http" && scheme != "https") return false;
  // As written: a host in capitals is another name to the rule.
  const std::string host = u.hostname();
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

}  // namespace

bool isProduction(const std::string& marker, const std::optional<std::string>& zemiEnv) {
  return marker == "1" || zemiEnv == "production";
}

bool isProduction() { return isProduction(proc().build.production, base::osinfo::Getenv("ZEMI_ENV")); }

std::string devURL() { return currentPageEnv().devURL; }

pageEnv currentPageEnv() {
  pageEnv env;
  env.production = isProduction();
  if (!env.production) env.devURL = base::osinfo::Getenv("ZEMI_DEV_URL").value_or("");
  return env;
}

std::string pageOrigin(std::string_view address) {
  base::Result<pageURL> u = parseURL(address);
  if (!u) return "";
  if (base::ascii::EqualFold(u->scheme, "blob")) {
    u = parseURL(address.substr(u->scheme.size() + 1));
    if (!u) return "";
  }
  return originOf(*u);
}

bool isDevOrigin(std::string_view origin, const std::string& devURL) {
  if (devURL.empty()) return false;
  base::Result<pageURL> dev = parseURL(devURL);
  if (!dev) return false;
  return base::ascii::EqualFold(dev->scheme + "://" + dev->hostPort(), origin);
}

bool isTrusted(const trustRules& rules, const pageEnv& env, std::string_view address) {
  if (rules.untrusted) return false;
  base::Result<pageURL> u = parseURL(address);
  if (!u) return false;
  const std::string scheme = base::ascii::ToLower(u->scheme);
  if (scheme == "about" || scheme == "file" || scheme == "zemi") return true;
  if (!scheme.empty() && rules.schemeHandled && rules.schemeHandled(scheme)) return true;
  const std::string origin = originOf(*u);
  if (isDevOrigin(origin, env.devURL)) return true;
  for (const std::string& entry : rules.trustedOrigins) {
    if (entry == "*") return true;
    if (base::ascii::EqualFold(withoutTrailingSlash(entry), origin)) return true;
  }
  return !env.production && isLoopbackHost(*u);
}

base::Result<std::string> resolveURL(std::string_view address, const std::string& devURL) {
  base::Result<pageURL> ref = parseURL(address);
  if (!ref) return ref.error();
  if (!ref->scheme.empty()) return std::string(address);
  const std::string baseText = devURL.empty() ? "zemi://localhost/" : devURL;
  base::Result<pageURL> baseURL = parseURL(baseText);
  if (!baseURL) return baseURL.error();
  if (baseURL->scheme.empty()) {
    return base::Errorf("zemi: development server address {} has no scheme", base::Quote(baseText));
  }
  return resolveReference(*baseURL, *ref).String();
}

base::Result<std::string> resolveURL(std::string_view address) { return resolveURL(address, devURL()); }

base::Result<std::string> resolveFile(const std::string& path, const fileRoots& roots) {
  namespace fp = base::filepath;
  if (fp::IsAbs(path)) {
    base::Result<base::fs::FileInfo> info = base::fs::Stat(path);
    if (!info) return info.error();
    return path;
  }
  std::vector<std::string> candidates;
  if (!roots.workingDir.empty()) candidates.push_back(fp::Join({roots.workingDir, path}));
  if (!roots.executablePath.empty()) {
    const std::string dir = fp::Dir(roots.executablePath);
    candidates.push_back(fp::Join({dir, path}));
    candidates.push_back(fp::Join({fp::Dir(dir), "Resources", path}));
  }
  for (const std::string& candidate : candidates) {
    if (base::fs::Exists(candidate)) return candidate;
  }
  return base::Errorf("zemi: file {} not found", base::Quote(path));
}

base::Result<std::string> resolveFile(const std::string& path) {
  const process& p = proc();
  return resolveFile(path, fileRoots{p.workingDir, p.executablePath});
}

bool htmlDocument::isAt(std::string_view address) const {
  auto normal = [](std::string_view text) {
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) text = text.substr(0, hash);
    return withoutTrailingSlash(text);
  };
  return normal(address) == normal(baseURL.empty() ? std::string_view("about:blank") : baseURL);
}

}  // namespace zemi
