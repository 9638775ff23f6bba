#pragma once
// Icons made from PNG files: the tray icons, the application icon and the
// taskbar button all take their pictures as PNG bytes.
//
// Thread rule: any thread; the handle belongs to the caller, who frees it
// with DestroyIcon.

#include "base/result.h"

#include "zemi/internal/windows/sys.h"

#include <string_view>

namespace zemi::windows {

// An icon of size × size pixels from PNG bytes; a size of 0 takes the
// image's width. A file that is no PNG gives the decoder's error.
base::Result<HICON> iconFromPNG(std::string_view png, int size);

}  // namespace zemi::windows
