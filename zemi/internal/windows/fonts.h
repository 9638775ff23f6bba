#pragma once
// Fonts of the drawn chrome (menus, caption buttons). The system quietly
// gives another face when the one asked for is not installed, so a font
// made for a face is checked before it is relied on.
//
// Thread rule: UI thread only.

#include "zemi/internal/windows/sys.h"

#include <string_view>

namespace zemi::windows {

// A regular, antialiased font of `height` (negative: character height in
// pixels) and `face`; null when the system cannot make one.
HFONT createFont(int height, const wchar_t* face);
// Whether `font` really has `face` (case ignored).
bool fontFace(HFONT font, std::wstring_view face);

}  // namespace zemi::windows
