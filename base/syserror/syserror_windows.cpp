/*
 * Looks up a code's message with FormatMessageW, tidies it and combines it with a kind and the
 * code into an Error. Both ErrorOf forms rely on Text and Kind, so the wording and the
 * classification are each decided in one place.
 */
#include "base/syserror/syserror.h"

#include "base/utf/utf.h"

#include <windows.h>

#include <fmt/format.h>

namespace base::syserror {
namespace {

std::wstring Message(DWORD code, HMODULE module, DWORD language) {
  // The system allocates the buffer, hence the address of text passed below and the LocalFree.
  // Inserts are ignored because no arguments are given for placeholders such as %1.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(flags, module, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text && n ? std::wstring_view(text, n) : std::wstring_view());
  if (text) LocalFree(text);
  return message;
}

}  // namespace

std::string Text(unsigned long code, void* module) {
  const HMODULE from = static_cast<HMODULE>(module);
  std::wstring message = Message(code, from, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // Language 0 lets the system choose, for machines without the English messages.
  if (message.empty()) message = Message(code, from, 0);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                              message.back() == L'.')) {
    message.pop_back();
  }
  // Also reached when trimming left nothing; code 5 would then read "Windows error 5".
  if (message.empty()) return fmt::format("Windows error {}", code);
  return utf::Narrow(message);
}

ErrorKind Kind(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrorKind::NotExist;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::Exist;
    case ERROR_ACCESS_DENIED:
      return ErrorKind::Permission;
    default:
      return ErrorKind::None;
  }
}

Error ErrorOf(unsigned long code) { return Error(Text(code), Kind(code), static_cast<long>(code)); }

Error ErrorOf(std::string_view what, unsigned long code) {
  return Error(fmt::format("{}: {}", what, Text(code)), Kind(code), static_cast<long>(code));
}

}  // namespace base::syserror
