// tidebox.exe: the Tidebox desktop client.

#include "desktop/startup.h"
#include "zemi/app.h"

#include <cstdio>
#include <cstdlib>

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
