#include "zemi/internal/windows/icons.h"

#include "base/png/png.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {

base::Result<HICON> iconFromPNG(std::string_view png, int size) {
  // The system reads PNG icons itself; only the natural size is ours to find.
  base::Result<base::png::Size> header = base::png::DecodeSize(png);
  if (!header.ok()) return header.error();
  int side = size != 0 ? size : static_cast<int>(header->Width);
  auto* bytes = reinterpret_cast<PBYTE>(const_cast<char*>(png.data()));
  HICON icon = sys::CreateIconFromResourceEx(bytes, static_cast<DWORD>(png.size()), TRUE, 0x00030000, side, side, 0);
  if (!icon) return base::Error("zemi: cannot create an icon from the image");
  return icon;
}

}  // namespace zemi::windows
