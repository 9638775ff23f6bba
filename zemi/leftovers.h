#pragma once
// An update leaves the files it replaced beside the executable under names
// of the form ".NAME.old-SUFFIX"; Run removes them on a background task.

#include <string_view>

namespace zemi {

// Whether a file name has the form ".*.old-*".
bool isLeftover(std::string_view name);

// Removes every leftover entry of the folder with everything inside it,
// never entering a link, junction or other reparse point; errors are
// ignored. The folder's names are listed and matched one by one, so
// pattern characters in the folder's own path mean nothing.
void removeLeftovers(std::string_view folder);

}  // namespace zemi
