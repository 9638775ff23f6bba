#include "zemi/internal/windows/uia.h"

namespace zemi::windows {

void uiaGridTables(uiaTables&) {}

}  // namespace zemi::windows
