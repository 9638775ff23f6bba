// A library planted beside a program under the name of a system library,
// where a careless program would load it: it stops the process that loads
// it, with status 86, so a test sees the program took it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    static const char line[] = "a library planted beside the program was loaded\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, sizeof line - 1, &written, nullptr);
    ::ExitProcess(86);
  }
  return TRUE;
}
