#include "zemi/schemes.h"

namespace zemi {

// Until the front-end files are served, every request is not found.
HTTPHandler frontendHandler() {
  return [](ResponseWriter& w, const HTTPRequest&) { w.WriteHeader(404); };
}

}  // namespace zemi
