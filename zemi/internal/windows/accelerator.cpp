#include "zemi/internal/windows/accelerator.h"

#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

accelerator::Modifiers currentModifiers() {
  // A key is down while bit 15 of its state is set; the low bit is the toggle.
  const auto held = [](int key) { return (sys::GetKeyState(key) & 0x8000) != 0; };
  accelerator::Modifiers mods = 0;
  if (held(VK_LWIN) || held(VK_RWIN)) mods |= accelerator::Win;
  if (held(VK_CONTROL)) mods |= accelerator::Ctrl;
  if (held(VK_MENU)) mods |= accelerator::Alt;
  if (held(VK_SHIFT)) mods |= accelerator::Shift;
  return mods;
}

}  // namespace zemi::windows
