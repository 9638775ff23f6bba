#pragma once
// Native top-level windows: the record of each window and what the
// backend asks of it. The application object (backend.h) keeps every
// window in its `windows` table and hands their messages here.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/sys.h"

#include <memory>

namespace zemi::windows {

class Backend;
struct window;

// NewWindow of the backend: a hidden native window for the options.
base::Result<std::shared_ptr<platform::Window>> newWindow(Backend& b, std::shared_ptr<platform::WindowOptions> options,
                                                          std::shared_ptr<platform::WindowHandler> handler);
// A message of a window in `windows`; what the window leaves goes to
// DefWindowProcW.
LRESULT windowMessage(Backend& b, const std::shared_ptr<window>& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Destroys every window of the backend (the backend itself goes).
void destroyAllWindows(Backend& b);
// RestoreWindowState of the backend: true when the saved pixel bounds fit
// the present displays, with the options changed to use them.
bool restoreWindowState(Backend& b, std::shared_ptr<platform::WindowOptions> options, const platform::Rect& saved);

}  // namespace zemi::windows
