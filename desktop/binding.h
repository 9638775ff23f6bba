#pragma once
// The desktop service as the page sees it: the methods the page calls,
// bound as "DesktopService". Only what the page needs is listed; start-up,
// the main window's wiring and the quit decision stay with the program, so
// a page can neither restart the service nor rewire its window.

#include "desktop/service/desktop_service.h"

#include <memory>

namespace desktop {

// Binds the service for the page; a binding error stops the program.
void BindDesktopService(const std::shared_ptr<service::DesktopService>& service);

}  // namespace desktop
