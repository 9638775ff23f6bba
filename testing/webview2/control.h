// The control surface of the stand-in runtime: plain C functions a test
// looks up with GetProcAddress, next to the loader functions, to configure
// what the runtime does and to read back what it saw.
#pragma once

#include <windows.h>

#include <cstddef>

extern "C" {

// Forgets every setting, journal line, fault and object; objects a test
// still holds stay valid but are no longer counted.
typedef void(__stdcall* StandinResetFn)();

// The runtime is absent: the version query and environment creation fail
// with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), at once.
typedef void(__stdcall* StandinSetRuntimeMissingFn)(BOOL missing);

// The next `count` attempts to create `what` ("environment" or
// "controller") fail with `code`: returned at once when `later` is FALSE,
// else through the completion handler.
typedef HRESULT(__stdcall* StandinFailCreationFn)(const char* what, HRESULT code, int count, BOOL later);

// The newest environment interface answered, 1 to 10 (10 by default).
typedef HRESULT(__stdcall* StandinSetEnvironmentLevelFn)(int level);

// StandinJournal and StandinFaults: the journal (one call per line) and the faults seen (reference counts
// below 0, calls off the creating thread, calls outside a single-threaded
// apartment), as UTF-8 text. Copies at most `capacity` bytes with a closing
// NUL and returns the full length without it.
typedef std::size_t(__stdcall* StandinTextFn)(char* buffer, std::size_t capacity);

// Objects of the stand-in whose reference count is above 0, handlers the
// stand-in holds included.
typedef int(__stdcall* StandinLiveObjectsFn)();
}
