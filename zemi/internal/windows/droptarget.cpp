#include "zemi/internal/windows/droptarget.h"

#include "zemi/internal/windows/dataobject.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

void initDropTarget() {
  static bool done = false;
  if (done) return;
  done = true;
  sys::OleInitialize(nullptr);  // an apartment made earlier on this thread is fine too
  initDataSource();
}

std::vector<std::string> droppedHDropPaths(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = sys::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = sys::DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    std::wstring buf(length + 1, L'\0');
    const UINT got = sys::DragQueryFileW(drop, i, buf.data(), length + 1);
    if (got == 0) continue;
    paths.push_back(wstrN(buf.data(), std::min(got, length)));
  }
  return paths;
}

}  // namespace zemi::windows
