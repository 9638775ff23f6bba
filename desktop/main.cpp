// tidebox.exe: the Tidebox desktop client.

#include "desktop/startup.h"
#include "zemi/app.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Before any other initializer of the program: a library loaded by name,
// by us or later by a system component (dialogs, the shell, a COM server),
// comes from the system folder only, never from beside the program, where
// a downloads folder may have put one of that name. Libraries we name by
// full path (the web view runtime's) still load.
struct systemFolderOnly {
  systemFolderOnly() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }
};
const systemFolderOnly searchSystemFolderOnly __attribute__((init_priority(101)));

}  // namespace

int main() {
  // The framework's at-load steps run at this first touch, on this thread,
  // which becomes the UI thread.
  zemi::App();
  const int status = desktop::Start();
  // End at once, as the forced stop does: the service's tasks may still
  // run, and static destructors must not free what they use.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
