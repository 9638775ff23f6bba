#include "zemi/internal/windows/uia.h"

namespace zemi::windows {

void uiaProviderTables(uiaTables&) {}

}  // namespace zemi::windows
