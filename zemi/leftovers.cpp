#include "zemi/leftovers.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"

#include <string>
#include <vector>

namespace zemi {

bool isLeftover(std::string_view name) {
  // "." first, then anything, then ".old-" (which may follow the first dot
  // only after one more character), then anything.
  return name.starts_with('.') && name.find(".old-", 1) != std::string_view::npos;
}

void removeLeftovers(std::string_view folder) {
  const base::Result<std::vector<base::fs::DirEntry>> entries = base::fs::ReadDir(folder);
  if (!entries.ok()) return;
  for (const base::fs::DirEntry& entry : *entries) {
    if (isLeftover(entry.name))
      (void)base::fs::RemoveAllNoReparse(base::filepath::Join({folder, entry.name}));
  }
}

}  // namespace zemi
