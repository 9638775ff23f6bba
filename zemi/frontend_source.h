#pragma once
// Where the front-end files of the scheme "zemi" come from. A source is
// decided at each request: a program built with its front-end files would
// carry them as a tree of its own (this program is built without one);
// outside production, a developer points ZEMI_FRONTEND_DIST at a built
// front-end folder. Names given to a source are the confined paths of
// frontendPath ('/' separated, "." the root); a source never serves a file
// outside itself.
//
// Thread rule: a source is immutable once made and may be used from any
// thread; currentFrontendSource reads the environment afresh.

#include "base/httpserver/httpserver.h"

#include <memory>
#include <string>
#include <string_view>

namespace zemi {

class frontendSource {
 public:
  enum class Kind { Missing, File, Folder };

  virtual ~frontendSource() = default;
  // What the name is in the source; Missing also when it cannot be read.
  virtual Kind kind(std::string_view name) const = 0;
  // Serves the file of that name: ranges, conditional requests and the type
  // by extension as static files are served; a folder, a missing or an
  // unreadable file get the file server's error answers.
  virtual void serve(const base::httpserver::Request& request, base::httpserver::Response& response,
                     std::string_view name) const = 0;
};

// A folder on disk. Links that lead out of the folder count as missing.
std::shared_ptr<const frontendSource> folderFrontendSource(std::string folder);

// The source of this request: none in production, else the folder named by
// ZEMI_FRONTEND_DIST when it is set and not empty, else none.
std::shared_ptr<const frontendSource> currentFrontendSource();

}  // namespace zemi
