// The page's session blob, for a new window to open where this one was.

#include "zemi/sessionstate.h"
#include "zemi/window.h"

#include <optional>

namespace zemi {

base::Result<std::string> Page::SessionState() {
  if (w_->showsContent()) return base::Error(kContentNotPage);
  // None when the window has no native window, or when the main loop has
  // stopped and the step never ran.
  std::optional<platform::Bytes> blob = w_->get<std::optional<platform::Bytes>>(
      [](platform::Window& n) { return encodeSessionState(n.URL(), n.SessionState()); });
  if (!blob) return base::Error(kWindowDestroyed);
  return std::move(*blob);
}

}  // namespace zemi
