// Another program on the clipboard, for the clipboard tests: it lists and
// reads the clipboard as any program would, takes it over, holds it open,
// or writes through the backend and flushes before it exits.
//
//   clipboard_helper list                 one format a line: its registered name, or #number
//   clipboard_helper read FORMAT...       each format's whole block in hexadecimal, a line each
//   clipboard_helper take TEXT            empties the clipboard and puts TEXT as CF_UNICODETEXT
//   clipboard_helper hold HELD RELEASE MS opens the clipboard, sets the event HELD, and closes it
//                                         once the event RELEASE is set or MS have passed
//   clipboard_helper write-flush TEXT     writes TEXT, its HTML and a PNG through the backend, flushes
//
// Exit status 0 on success, 2 when the clipboard cannot be opened, 1 for
// anything else.
#include "base/png/png.h"
#include "base/utf/utf.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zemi::windows;

HWND helperWindow() {
  return sys::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

bool openWith(HWND hwnd) {
  for (int i = 0; i < 200; ++i) {  // the test's own writes may still hold it
    if (sys::OpenClipboard(hwnd)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

UINT formatNumber(const std::string& name) {
  if (!name.empty() && name[0] == '#') return static_cast<UINT>(std::strtoul(name.c_str() + 1, nullptr, 10));
  return sys::RegisterClipboardFormatW(u16(name).c_str());
}

std::string formatName(UINT number) {
  wchar_t buf[256];
  int n = sys::GetClipboardFormatNameW(number, buf, 256);
  if (n <= 0) return "#" + std::to_string(number);
  return wstrN(buf, static_cast<size_t>(n));
}

int list() {
  HWND hwnd = helperWindow();
  if (!openWith(hwnd)) return 2;
  for (UINT n = sys::EnumClipboardFormats(0); n; n = sys::EnumClipboardFormats(n)) std::printf("%s\n", formatName(n).c_str());
  sys::CloseClipboard();
  return 0;
}

int read(const std::vector<std::string>& names) {
  HWND hwnd = helperWindow();
  if (!openWith(hwnd)) return 2;
  for (const std::string& name : names) {
    std::string line = "-";
    if (HANDLE h = sys::GetClipboardData(formatNumber(name))) {
      line.clear();
      const auto* p = static_cast<const unsigned char*>(::GlobalLock(h));
      const SIZE_T size = ::GlobalSize(h);
      for (SIZE_T i = 0; p && i < size; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", p[i]);
        line += hex;
      }
      ::GlobalUnlock(h);
    }
    std::printf("%s\n", line.c_str());
  }
  sys::CloseClipboard();
  return 0;
}

int take(const std::string& text) {
  HWND hwnd = helperWindow();
  if (!openWith(hwnd)) return 2;
  sys::EmptyClipboard();
  std::wstring units = u16(text);
  HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, (units.size() + 1) * 2);
  std::memcpy(::GlobalLock(h), units.c_str(), (units.size() + 1) * 2);
  ::GlobalUnlock(h);
  const bool put = sys::SetClipboardData(CF_UNICODETEXT, h) != nullptr;
  sys::CloseClipboard();
  return put ? 0 : 1;
}

int hold(const std::string& held, const std::string& release, const std::string& ms) {
  HANDLE heldEvent = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, u16(held).c_str());
  HANDLE releaseEvent = ::OpenEventW(SYNCHRONIZE, FALSE, u16(release).c_str());
  if (!heldEvent || !releaseEvent) return 1;
  HWND hwnd = helperWindow();
  if (!openWith(hwnd)) return 2;
  ::SetEvent(heldEvent);
  ::WaitForSingleObject(releaseEvent, static_cast<DWORD>(std::strtoul(ms.c_str(), nullptr, 10)));
  sys::CloseClipboard();
  return 0;
}

int writeFlush(const std::string& text) {
  auto backend = std::make_shared<Backend>();
  if (!backend->Init(nullptr, {"ClipboardHelper", "", ""}).ok()) return 1;
  base::png::Image img{1, 1, std::string("\x11\x22\x33\xFF", 4)};
  const std::string png = base::png::Encode(img).value();
  zemi::transfer::Data data = zemi::transfer::NewData({zemi::transfer::NewItem({
      zemi::transfer::Representation(zemi::transfer::kTextPlain,
                                     [text]() -> base::Result<std::string> { return text; }),
      zemi::transfer::Bytes(zemi::transfer::kHTML, "<i>" + text + "</i>"),
      zemi::transfer::Bytes(zemi::transfer::kPNG, png),
  })});
  bool released = false;
  if (!backend->Clipboard()->WriteData(data, false, [&] { released = true; }).ok()) return 1;
  if (!backend->Clipboard()->Flush().ok() || !released) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 1;
  const std::string& command = args[0];
  if (command == "list") return list();
  if (command == "read") return read(std::vector<std::string>(args.begin() + 1, args.end()));
  if (command == "take" && args.size() == 2) return take(args[1]);
  if (command == "hold" && args.size() == 4) return hold(args[1], args[2], args[3]);
  if (command == "write-flush" && args.size() == 2) return writeFlush(args[1]);
  return 1;
}
