// Control functions whose behaviour is still to come: they answer E_NOTIMPL
// (or an unknown-name length) so that tests written against them link.
#include <cstddef>

#include "testing/webview2/control.h"

namespace {
// Minus one converted to the unsigned size_t becomes its largest value. No real text has that
// length, so it cannot be mistaken for 0, the length of an empty text.
constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
}

extern "C" {

__declspec(dllexport) HRESULT __stdcall StandinSetInterfaceAbsent(const char*, BOOL) { return E_NOTIMPL; }
__declspec(dllexport) HRESULT __stdcall StandinFailCall(const char*, HRESULT, int) { return E_NOTIMPL; }
// The result is a count and not an HRESULT, so 0 here means no views, not success.
__declspec(dllexport) int __stdcall StandinViews() { return 0; }
// The caller's buffer is left as it was, so the returned length has to be checked before the
// buffer is read.
__declspec(dllexport) std::size_t __stdcall StandinRead(int, const char*, char*, std::size_t) { return kUnknown; }
__declspec(dllexport) HRESULT __stdcall StandinWrite(int, const char*, const char*) { return E_NOTIMPL; }
__declspec(dllexport) HRESULT __stdcall StandinFireEvent(int, const char*, const char*, int*) { return E_NOTIMPL; }
__declspec(dllexport) std::size_t __stdcall StandinEventResult(int, char*, std::size_t) { return kUnknown; }
__declspec(dllexport) HRESULT __stdcall StandinRunNavigation(int, const char*, int, const char*) { return E_NOTIMPL; }
__declspec(dllexport) void __stdcall StandinSetAutoNavigation(BOOL) {}
__declspec(dllexport) HRESULT __stdcall StandinSetReply(const char*, HRESULT, const char*) { return E_NOTIMPL; }
__declspec(dllexport) HRESULT __stdcall StandinHold(const char*, BOOL) { return E_NOTIMPL; }
__declspec(dllexport) std::size_t __stdcall StandinPending(char* buffer, std::size_t capacity) {
  // A caller that prints the buffer without looking at the length gets an empty string; a null
  // buffer or a capacity of 0 is not written to.
  if (buffer && capacity > 0) buffer[0] = '\0';
  return 0;
}
__declspec(dllexport) HRESULT __stdcall StandinAnswer(int, HRESULT, const char*) { return E_NOTIMPL; }
__declspec(dllexport) HRESULT __stdcall StandinSetCookies(const char*, const char*) { return E_NOTIMPL; }
__declspec(dllexport) HRESULT __stdcall StandinSetProcesses(const char*) { return E_NOTIMPL; }
}
