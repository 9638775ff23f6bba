#include "zemi/internal/windows/uia.h"

namespace zemi::windows {

void uiaTextTables(uiaTables&) {}

}  // namespace zemi::windows
