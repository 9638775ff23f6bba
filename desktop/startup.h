#pragma once
// The client's start-up, shared by the program entry and its tests: the
// desktop service is started and bound for the page, the one main window
// opens once the application is ready and loads the library page, a close
// only minimises it while the client keeps running in the background, an
// activation brings it back, and files dropped on it become shared folders.
//
// Thread rule: Start runs on the UI thread (the program's first thread) and
// returns when the application's loop has ended.

#include "desktop/service/desktop_service.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace desktop {

struct StartOptions {
  // How the service is set up; the defaults are the product's.
  service::Options service;
  // Makes the service's page-facing methods callable from the page as
  // "DesktopService". Called once, after Init and before Run.
  std::function<void(const std::shared_ptr<service::DesktopService>&)> bind;
  // Tests: the address the main window loads in place of the local media
  // server's (empty: as if the server had not started).
  std::optional<std::string> media_base_url;
  // Tests: handed the service once it has started, after the main window's
  // ready callback was queued and before Run.
  std::function<void(const std::shared_ptr<service::DesktopService>&)> started;
};

// Runs the client until the application ends. Answers the process's exit
// status: 0 after a normal end, 1 when the application could not run (the
// reason is logged).
int Start(StartOptions options = {});

}  // namespace desktop
