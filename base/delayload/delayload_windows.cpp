// The system libraries the program uses beyond kernel32 and the C runtime
// (WinHTTP, BCrypt, Winsock, the credential store) are linked to load on
// their first call, and this hook loads each by its full path in the system
// folder. Imported at start, a library of the same name beside the program
// (beside a copy of it in a downloads folder, say) would be loaded instead.
#include <windows.h>

#include <delayimp.h>

#include <cstdlib>
#include <string>

#include "base/log/log.h"

namespace {

FARPROC WINAPI loadFromSystemFolder(unsigned note, PDelayLoadInfo info) {
  if (note != dliNotePreLoadLibrary) return nullptr;
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  std::wstring path = n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring(L"C:\\Windows\\System32");
  path += L'\\';
  for (const char* c = info->szDll; *c; ++c) path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  // Its own imports come from the system folder too.
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    // Answering nothing would let the loader search for it by name, the
    // program's folder first.
    base::log::Printf("the system library {} cannot be loaded from the system folder (error {})", info->szDll,
                      ::GetLastError());
    std::abort();
  }
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace

PfnDliHook __pfnDliNotifyHook2 = loadFromSystemFolder;
