// kernel32 renames only by path: within one folder too, the rename goes by
// the full paths, replacing the target.

#include "zemi/appdata.h"

namespace zemi {

base::Status renameOver(const std::string& from, const std::string& to) { return base::fs::Rename(from, to); }

}  // namespace zemi
