// The window's taskbar button: progress, hiding the button, flashing and
// the window icon. One taskbar object serves every window; the shell's
// "TaskbarButtonCreated" makes each window push its state again, since a
// button the shell makes anew shows none of it.
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/icons.h"
#include "zemi/internal/windows/pure/captions.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <shobjidl.h>

namespace zemi::windows {
namespace {

constexpr CLSID kTaskbarList = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
constexpr IID kTaskbarList3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};
constexpr DWORD kFlashUntilForeground = FLASHW_ALL | FLASHW_TIMERNOFG;  // 15

// The system's size for a window icon at `dpi`, else 16 or 32 DIP.
int iconSize(bool big, int dpi) {
  if (sys::GetSystemMetricsForDpi.exists()) {
    if (const int size = sys::GetSystemMetricsForDpi(big ? SM_CXICON : SM_CXSMICON, static_cast<UINT>(dpi));
        size != 0) {
      return size;
    }
  }
  return pure::iconSizeFallback(big, dpi);
}

}  // namespace

ITaskbarList3* Backend::taskbar() {
  if (taskbarList || taskbarFailed) return taskbarList;
  void* made = nullptr;
  const HRESULT hr = sys::CoCreateInstance(kTaskbarList, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3, &made);
  auto* list = static_cast<ITaskbarList3*>(made);
  if (SUCCEEDED(hr) && list && SUCCEEDED(list->HrInit())) {
    taskbarList = list;
    return list;
  }
  if (list) list->Release();
  taskbarFailed = true;  // never tried again
  return nullptr;
}

void window::applyTaskbar() {
  ITaskbarList3* list = b.taskbar();
  if (!list) return;
  if (skipTaskbar) {
    list->DeleteTab(hwnd);
    return;
  }
  const int flag = pure::progressFlag(progress.state);
  list->SetProgressState(hwnd, static_cast<TBPFLAG>(flag));
  if (pure::progressHasValue(flag)) {
    list->SetProgressValue(hwnd, pure::progressCompleted(progress.value), pure::kProgressTotal);
  }
}

void window::SetProgressBar(const std::string& state, double value) {
  progress = {state, value};
  applyTaskbar();
}

void window::SetSkipTaskbar(bool skip) {
  if (skip == skipTaskbar) return;
  skipTaskbar = skip;
  if (!skip) {
    if (ITaskbarList3* list = b.taskbar()) list->AddTab(hwnd);
  }
  applyTaskbar();
}

void window::FlashFrame(bool on) {
  FLASHWINFO info{};
  static_assert(sizeof(info) == 32);
  info.cbSize = sizeof(info);
  info.hwnd = hwnd;
  info.dwFlags = on ? kFlashUntilForeground : FLASHW_STOP;
  sys::FlashWindowEx(&info);
}

base::Status window::SetIcon(const platform::Bytes& png) {
  HICON made[2] = {nullptr, nullptr};
  if (!png.empty()) {
    const int dpi = dpiOf(hwnd);
    base::Result<HICON> small = iconFromPNG(png, iconSize(false, dpi));
    if (!small.ok()) return small.error();
    base::Result<HICON> big = iconFromPNG(png, iconSize(true, dpi));
    if (!big.ok()) {
      sys::DestroyIcon(*small);
      return big.error();
    }
    made[0] = *small, made[1] = *big;
  }
  // Without a picture of its own the window shows the application's icon,
  // which it does not own.
  sys::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made[0] ? made[0] : b.icon));
  sys::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made[1] ? made[1] : b.icon));
  // Freed once the window no longer shows them.
  for (int i = 0; i < 2; ++i) {
    if (icons[i]) sys::DestroyIcon(icons[i]);
    icons[i] = made[i];
  }
  return {};
}

void window::SetVisibleOnAllWorkspaces(bool) {}

}  // namespace zemi::windows
