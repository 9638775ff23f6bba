#pragma once
// The shell services: opening addresses, files and programs with their
// default handlers, showing an item in Explorer, the default beep, moving
// an item to the recycle bin (never deleting it for good), the shell's
// icons of files and file types, and the installed applications.
//
// Thread rule: the Shell's operations on the UI thread, whose apartment
// the backend set up; applications() on any thread (it sets up its own).

#include "base/png/png.h"
#include "base/result.h"
#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/sys.h"

#include <memory>
#include <vector>

namespace zemi::windows {

// The applications of the shell's Applications folder, in its order.
base::Result<std::vector<platform::Application>> applications();

// A 32-bit DIB section's pixels, rows from the top, RGBA not premultiplied.
base::Result<base::png::Image> imageOfDIB(HBITMAP bitmap);

// How many recycle-bin progress sinks are alive (tests: none once the
// operation has let go of its reference).
size_t liveTrashSinks();

}  // namespace zemi::windows
