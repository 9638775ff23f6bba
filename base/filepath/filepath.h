#pragma once
// Lexical path operations for both path styles, as pure string functions:
// nothing here touches the file system. Every function takes the style, the
// host's by default, so the Windows rules are tested on any build.
//
// The styles of Clean, Base, Dir, Ext, Join, IsAbs and VolumeName:
//  - Posix: the separator is '/', there are no volumes.
//  - Windows: '\' is the separator and '/' is accepted as one too; a volume
//    name is a drive ("C:") or a UNC prefix ("\\host\share"); Clean turns
//    every '/' into '\'.

#include <initializer_list>
#include <string>
#include <string_view>

namespace base::filepath {

enum class Style { Posix, Windows };

#ifdef _WIN32
inline constexpr Style kHostStyle = Style::Windows;
#else
inline constexpr Style kHostStyle = Style::Posix;
#endif

char Separator(Style style = kHostStyle);
bool IsSeparator(char c, Style style = kHostStyle);

// The shortest lexically equivalent path: repeated separators collapse, "."
// elements go, ".." elements remove the element before them (and go at the
// start of a rooted path); an empty result is ".". The volume name is kept.
std::string Clean(std::string_view path, Style style = kHostStyle);

// The last element, trailing separators removed first; "." for an empty
// path, a single separator for a path of separators only. The volume name is
// never part of it ("C:\" gives "\").
std::string Base(std::string_view path, Style style = kHostStyle);

// All but the last element, cleaned; "." when there is no folder part. The
// volume name is kept ("C:\a" gives "C:\", "C:a" gives "C:.").
std::string Dir(std::string_view path, Style style = kHostStyle);

// The extension: the text from the last "." of the last element, "" when it
// has none.
std::string Ext(std::string_view path, Style style = kHostStyle);

// Joins the non-empty elements with the separator and cleans the result;
// "" when all are empty.
std::string Join(std::initializer_list<std::string_view> elements, Style style = kHostStyle);

bool IsAbs(std::string_view path, Style style = kHostStyle);

// The leading volume name: "C:" for "C:\foo", "\\host\share" for
// "\\host\share\foo", "" on Posix or when there is none.
std::string VolumeName(std::string_view path, Style style = kHostStyle);

// Replaces each '/' by the style's separator (only Windows changes).
std::string FromSlash(std::string_view path, Style style = kHostStyle);
std::string ToSlash(std::string_view path, Style style = kHostStyle);

// True when `path` equals `root` or lies below it: `path` begins with `root`
// followed by a separator, where a root that already ends in a separator
// (a drive's root such as "C:\", or "/") counts that one. Both texts must
// already be cleaned. `fold_case` compares ASCII letters without regard to
// case (the Windows file system ignores it).
bool Contains(std::string_view root, std::string_view path, Style style, bool fold_case);

// Whether Windows opens a file of this name as a device: CON, PRN, AUX, NUL,
// COM1-9, LPT1-9 (also with a superscript ¹²³), CONIN$ and CONOUT$, in any
// letter case, whatever follows the first dot and with spaces before it.
bool IsWindowsDeviceName(std::string_view name);

}  // namespace base::filepath
