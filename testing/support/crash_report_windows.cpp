// Every Windows test program: a crash on any thread prints where it
// happened, frame by frame (module and offset, for addr2line), and ends the
// program at once. Without it Wine starts its debugger, which can hold the
// program until the test's time limit.
#include <windows.h>

#include <cstdio>

namespace {

void PrintFrame(int n, DWORD64 address) {
  HMODULE module = nullptr;
  wchar_t name[MAX_PATH] = L"?";
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(address), &module)) {
    GetModuleFileNameW(module, name, MAX_PATH);
  }
  const wchar_t* base = name;
  for (const wchar_t* p = name; *p; ++p) {
    if (*p == L'\\' || *p == L'/') base = p + 1;
  }
  std::fprintf(stderr, "  #%d %ls+0x%llx\n", n, base,
               static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(module)));
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "crash: exception 0x%08lx on thread %lu\n", info->ExceptionRecord->ExceptionCode,
               GetCurrentThreadId());
  CONTEXT context = *info->ContextRecord;
  for (int n = 0; n < 48 && context.Rip != 0; ++n) {
    PrintFrame(n, context.Rip);
    DWORD64 image = 0;
    RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &image, nullptr);
    if (!function) {
      // A leaf function: its return address is on top of the stack.
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void* handler_data = nullptr;
    DWORD64 frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image, context.Rip, function, &context, &handler_data, &frame, nullptr);
  }
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 0xC0DE);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool installed = [] {
  SetUnhandledExceptionFilter(ReportCrash);
  return true;
}();

}  // namespace
