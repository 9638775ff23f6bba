#pragma once
// Where a page comes from and whether it is trusted, and how the program's
// own load requests become addresses: a bare name loads from the
// development server while one runs, else from the framework's own scheme;
// a relative file is looked for beside the program. Trust is decided for
// each committed address by the rules of isTrusted.
//
// Thread rule: pure functions, any thread; the ones without an explicit
// environment read the process's build marker and environment afresh.

#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemi {

// The run's production switch: the build's marker is "1", or ZEMI_ENV is
// exactly "production".
bool isProduction(const std::string& marker, const std::optional<std::string>& zemiEnv);
bool isProduction();

// What the page rules read of the environment.
struct pageEnv {
  bool production = false;
  std::string devURL;  // the development server's address; empty when none
};
// ZEMI_DEV_URL (possibly empty) outside production, else empty; read afresh.
std::string devURL();
pageEnv currentPageEnv();

// The origin of an address: scheme "://" host (with its port), lower case;
// a "blob" address gives the origin of the address inside it. Empty when
// the address cannot be read.
std::string pageOrigin(std::string_view address);
// Whether the origin is the development server's (letter case aside).
bool isDevOrigin(std::string_view origin, const std::string& devURL);

// A window's part of the trust rules.
struct trustRules {
  bool untrusted = false;                   // the window trusts nothing
  std::vector<std::string> trustedOrigins;  // "*" trusts every page
  // Whether the application serves the scheme (lower case) itself.
  std::function<bool(const std::string& scheme)> schemeHandled;
};
bool isTrusted(const trustRules& rules, const pageEnv& env, std::string_view address);

// The address to load for LoadURL: one with a scheme as it stands; any
// other resolved against the development server, or "zemi://localhost/"
// without one. A parse error of either is the result.
base::Result<std::string> resolveURL(std::string_view address, const std::string& devURL);
base::Result<std::string> resolveURL(std::string_view address);

// Where LoadFile looks for a relative path, in order: the working folder,
// the program's folder, and "Resources" beside the program's folder.
struct fileRoots {
  std::string workingDir;      // empty when unknown
  std::string executablePath;  // empty when unknown
};
// An absolute path that exists, or the first candidate that exists; the
// status error of an absolute path, else "zemi: file %q not found".
base::Result<std::string> resolveFile(const std::string& path, const fileRoots& roots);
base::Result<std::string> resolveFile(const std::string& path);  // the process's roots

// An HTML text the program loaded, and whether the page at its base
// address has committed since.
struct htmlDocument {
  std::string html, baseURL;
  bool shown = false;

  // Whether the address is the document's base address, apart from a
  // fragment and one trailing "/" ("about:blank" for an empty base).
  bool isAt(std::string_view address) const;
};

}  // namespace zemi
