#include "zemi/app.h"

namespace zemi {

void Application::updateRecentMenus() {}

}  // namespace zemi
