#include "zemi/internal/windows/uia.h"

namespace zemi::windows {

void uiaPatternTables(uiaTables&) {}

}  // namespace zemi::windows
