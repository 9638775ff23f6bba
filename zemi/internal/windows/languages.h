#pragma once
// The user's languages and regional settings, and the languages the
// program's native dialogs follow.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/records.h"
#include "zemi/internal/windows/sys.h"

#include <string>
#include <vector>

namespace zemi::windows {

class Backend;

// The user's preferred UI languages, most preferred first; the default UI
// language alone when the system gives no list; empty when neither.
std::vector<std::string> preferredLanguages();
// The user's locale, first weekday and hour cycle.
platform::Region region();
// Sets the process's preferred UI languages, once per change of the list.
void setLanguages(Backend& b, const std::vector<std::string>& languages);

// The user's locale information of `type` (LOCALE_*); "" when there is none.
std::string localeInfo(LCTYPE type);

}  // namespace zemi::windows
