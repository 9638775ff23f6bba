// The surface's input: pointer, wheel, keys, characters and cursors. None
// is taken yet, so every input message goes to DefWindowProcW.
#include "zemi/internal/windows/surface.h"

namespace zemi::windows {

bool inputMessage(surface&, UINT, WPARAM, LPARAM, LRESULT&) { return false; }

}  // namespace zemi::windows
