/*
 * Makes fonts for drawn text and checks which face the system really chose, since CreateFontW
 * substitutes another one without failing. The check selects the font into a temporary memory
 * device context and compares names there.
 */
#include "zemi/internal/windows/fonts.h"

#include "zemi/internal/windows/syscalls.h"

#include <cwchar>
#include <cwctype>

namespace zemi::windows {

HFONT createFont(int height, const wchar_t* face) {
  return sys::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

bool fontFace(HFONT font, std::wstring_view face) {
  if (!font) return false;
  HDC dc = sys::CreateCompatibleDC(nullptr);
  if (!dc) return false;
  HGDIOBJ old = sys::SelectObject(dc, font);
  wchar_t got[64] = {};
  const int n = sys::GetTextFaceW(dc, 64, got);
  // The font must leave the context before that is deleted, and stays the caller's.
  sys::SelectObject(dc, old);
  sys::DeleteDC(dc);
  // The name ends at its NUL, whether or not the count includes it.
  const std::wstring_view have(got, n > 0 ? ::wcsnlen(got, 64) : 0);
  if (have.size() != face.size()) return false;
  for (size_t i = 0; i < face.size(); ++i) {
    if (std::towlower(have[i]) != std::towlower(face[i])) return false;
  }
  return true;
}

}  // namespace zemi::windows
