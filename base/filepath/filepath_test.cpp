/*
 * Pins the lexical path functions to tables of inputs and exact expected texts, passing the style
 * explicitly almost everywhere so that one build exercises both rule sets. Rows that hold for both
 * styles are written once with '/', and their Windows expectation is derived through FromSlash, so
 * a broken FromSlash shows up as failures in the Clean, Join, Base and Dir tests too. Separate
 * Windows tables hold what volumes, UNC names and device paths change. The tests share only
 * constant data and touch no files, so they can run in any order.
 */
#include "base/filepath/filepath.h"

#include <gtest/gtest.h>

#include <vector>

namespace base::filepath {
namespace {

// One argument and the exact text expected back; the Clean, Ext and VolumeName tables use it.
struct Case {
  std::string in, want;
};

// Cases that hold for both styles; under Windows rules the expected text is
// written with '\' separators.
const std::vector<Case> kCleanCommon = {
    // already clean
    {"abc", "abc"},
    {"abc/def", "abc/def"},
    {".", "."},
    {"..", ".."},
    {"../../abc", "../../abc"},
    {"/abc", "/abc"},
    {"/", "/"},
    {"", "."},
    // trailing and repeated separators
    {"abc/", "abc"},
    {"../../", "../.."},
    {"/abc/", "/abc"},
    {"abc//def//ghi", "abc/def/ghi"},
    {"abc//", "abc"},
    // "." elements
    {"abc/./def", "abc/def"},
    {"/./abc/def", "/abc/def"},
    {"abc/.", "abc"},
    {"./", "."},
    // ".." elements, also beyond the start and the root
    {"abc/def/ghi/../jkl", "abc/def/jkl"},
    {"abc/def/../ghi/../jkl", "abc/jkl"},
    {"abc/def/../..", "."},
    {"/abc/def/../..", "/"},
    {"abc/def/../../..", ".."},
    {"/abc/def/../../..", "/"},
    {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
    {"/../abc", "/abc"},
    {"a/../b:/../../c", "../c"},
    {"abc//./../def", "def"},
    {"abc/../../././../def", "../../def"},
};

// A row belongs in the shared table only if Windows sees no volume in it: no ':' as the second
// character and no two leading separators. "a/../b:/../../c" qualifies because its colon comes
// later: "a" and "b:" are each removed by a "..", the last ".." has nothing left to remove and is
// kept, and "c" follows, giving "../c".
TEST(Clean, BothStyles) {
  for (const Case& c : kCleanCommon) {
    EXPECT_EQ(Clean(c.in, Style::Posix), c.want) << c.in;
    EXPECT_EQ(Clean(c.in, Style::Windows), FromSlash(c.want, Style::Windows)) << c.in;
  }
  // Backslashes are ordinary characters under Posix rules.
  EXPECT_EQ(Clean("a\\b\\..\\c", Style::Posix), "a\\b\\..\\c");
  // Posix only, because under Windows rules two leading separators start a UNC volume: the first
  // three characters become the volume, the fourth is the root, and all four stay.
  EXPECT_EQ(Clean("////", Style::Posix), "/");
}

// The volume is cut off before cleaning, so ".." can't eat into it. In "c:abc\..\..\.\.\..\def"
// the part after "c:" is not rooted: the first ".." removes "abc", the next two are kept, and the
// result is "c:..\..\def".
TEST(Clean, WindowsVolumes) {
  const Case cases[] = {
      // drives: "C:" alone is the drive's current folder, "C:\" its root
      {"c:", "c:."},
      {"c:\\", "c:\\"},
      {"C:/", "C:\\"},
      {"c:\\abc", "c:\\abc"},
      {"c:abc\\..\\..\\.\\.\\..\\def", "c:..\\..\\def"},
      {"c:\\abc\\def\\..\\..", "c:\\"},
      {"c:\\..\\abc", "c:\\abc"},
      {"c:..\\abc", "c:..\\abc"},
      {"c:\\b:\\..\\..\\..\\d", "c:\\d"},
      {"C:\\\\Music//Album\\\\", "C:\\Music\\Album"},
      {"\\", "\\"},
      {"/", "\\"},
      // UNC: host and share are the volume, ".." never climbs past them
      {"\\\\i\\..\\c$", "\\\\i\\..\\c$"},
      {"\\\\host\\share\\foo\\..\\bar", "\\\\host\\share\\bar"},
      {"//host/share/foo/../baz", "\\\\host\\share\\baz"},
      {"\\\\host\\share\\foo\\..\\..\\..\\..\\bar", "\\\\host\\share\\bar"},
      {"\\\\a\\b", "\\\\a\\b"},
      {"\\\\a\\b\\", "\\\\a\\b\\"},
      {"//abc", "\\\\abc"},
      {"///abc", "\\\\\\abc"},
      {"//abc//", "\\\\abc\\\\"},
      // device paths
      {"\\\\.\\C:\\a\\..\\..\\..\\..\\bar", "\\\\.\\C:\\bar"},
      {"\\\\.\\C:\\\\\\\\a", "\\\\.\\C:\\a"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      // cleaning never moves an element with a colon to the front...
      {".\\c:", ".\\c:"},
      {".\\c:foo", ".\\c:foo"},
      {"a/../c:", ".\\c:"},
      {"a\\..\\c:", ".\\c:"},
      {"a/../c:/a", ".\\c:\\a"},
      {"a/../../c:", "..\\c:"},
      {"foo:bar", "foo:bar"},
      // ...nor makes a device path
      {"/a/../?\?/a", "\\.\\??\\a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in, Style::Windows), c.want) << c.in;
}

TEST(Join, BothStyles) {
  struct JoinCase {
    // The list only refers to its elements, whose array lives as long as the table it is
    // brace-initialized in. Keep these tables as plain arrays: copying the rows into a std::vector
    // would leave the lists dangling.
    std::initializer_list<std::string_view> elems;
    std::string want;
  };
  // The two styles reach the same result differently. For "/", "a", "../../b" Posix builds
  // "//a/../../b" and leaves the doubled slash to Clean, while Windows must not build "//a", which
  // would be a UNC volume, and so adds no separator after one.
  const JoinCase common[] = {
      {{}, ""},
      {{""}, ""},
      {{"", ""}, ""},
      {{"/"}, "/"},
      {{"a", "b"}, "a/b"},
      {{"a", ""}, "a"},
      {{"", "b"}, "b"},
      {{"/", "a"}, "/a"},
      {{"/", ""}, "/"},
      {{"a", "/b"}, "a/b"},
      {{"a/", "b"}, "a/b"},
      {{"a", "", "b"}, "a/b"},
      {{"/", "a", "../../b"}, "/b"},
  };
  for (const JoinCase& c : common) {
    EXPECT_EQ(Join(c.elems, Style::Posix), c.want) << c.want;
    EXPECT_EQ(Join(c.elems, Style::Windows), FromSlash(c.want, Style::Windows)) << c.want;
  }
  const JoinCase windows[] = {
      {{"directory", "file"}, "directory\\file"},
      {{"C:\\Windows\\", "System32"}, "C:\\Windows\\System32"},
      {{"C:\\Windows\\", ""}, "C:\\Windows"},
      {{"C:\\", "Windows"}, "C:\\Windows"},
      {{"C:", "a"}, "C:a"},  // relative to the drive's current folder
      {{"C:", "a", "b"}, "C:a\\b"},
      {{"C:", "", "b"}, "C:b"},
      {{"C:", ""}, "C:."},
      {{"C:", "\\a"}, "C:\\a"},
      {{"C:.", "a"}, "C:a"},
      {{"\\\\host\\share", "foo"}, "\\\\host\\share\\foo"},
      {{"//host/share", "foo/bar"}, "\\\\host\\share\\foo\\bar"},
      {{"\\", "a"}, "\\a"},
      {{"\\\\", "a"}, "\\\\a"},
      {{"\\", "\\\\a\\b", "c"}, "\\a\\b\\c"},  // no UNC path from non-UNC parts
      {{"//", "a"}, "\\\\a"},
      {{"a:\\b\\c", "x\\..\\y:\\..\\..\\z"}, "a:\\b\\z"},
      {{"\\", "??\\a"}, "\\.\\??\\a"},
  };
  for (const JoinCase& c : windows) EXPECT_EQ(Join(c.elems, Style::Windows), c.want) << c.want;
  // The backslash is part of the name here, so it is neither stripped nor taken for the separator.
  EXPECT_EQ(Join({"a", "\\b"}, Style::Posix), "a/\\b");
}

TEST(BaseDirExt, BothStyles) {
  // Base drops trailing separators before looking for the last element but Dir does not, which is
  // why "x/" gives "x" for both.
  struct Row {
    std::string in, base, dir;
  };
  const Row common[] = {
      {"", ".", "."},
      {".", ".", "."},
      {"/.", ".", "/"},
      {"/", "/", "/"},
      {"/foo", "foo", "/"},
      {"x/", "x", "x"},
      {"abc", "abc", "."},
      {"abc/def", "def", "abc"},
      {"a/b/.x", ".x", "a/b"},
      {"a/b/c.", "c.", "a/b"},
      {"a/b/c.x", "c.x", "a/b"},
  };
  for (const Row& r : common) {
    EXPECT_EQ(Base(r.in, Style::Posix), r.base) << r.in;
    EXPECT_EQ(Dir(r.in, Style::Posix), r.dir) << r.in;
    EXPECT_EQ(Base(r.in, Style::Windows), FromSlash(r.base, Style::Windows)) << r.in;
    EXPECT_EQ(Dir(r.in, Style::Windows), FromSlash(r.dir, Style::Windows)) << r.in;
  }
  EXPECT_EQ(Base("////", Style::Posix), "/");
  EXPECT_EQ(Dir("////", Style::Posix), "/");
  EXPECT_EQ(Base("a\\b", Style::Posix), "a\\b");

  // A volume with nothing after it depends on its length. "c:" cleans to "c:." because the "."
  // means the drive's current folder, while for "\\host\share", longer than two characters, Dir
  // drops the "." and returns the volume alone. With a trailing separator the rest is a root, so
  // "\\host\share\" keeps it.
  const Row windows[] = {
      {"c:\\", "\\", "c:\\"},
      {"c:", "\\", "c:."},
      {"c:.", ".", "c:."},
      {"c:\\a", "a", "c:\\"},
      {"c:\\a\\b", "b", "c:\\a"},
      {"c:a", "a", "c:."},
      {"c:a\\b", "b", "c:a"},
      {"c:a\\b\\c", "c", "c:a\\b"},
      {"C:/Music/song.mp3", "song.mp3", "C:\\Music"},
      {"\\\\host\\share", "\\", "\\\\host\\share"},
      {"\\\\host\\share\\", "\\", "\\\\host\\share\\"},
      {"\\\\host\\share\\a", "a", "\\\\host\\share\\"},
      {"\\\\host\\share\\a\\b", "b", "\\\\host\\share\\a"},
      {"\\\\\\\\", "\\", "\\\\\\\\"},
  };
  for (const Row& r : windows) {
    EXPECT_EQ(Base(r.in, Style::Windows), r.base) << r.in;
    EXPECT_EQ(Dir(r.in, Style::Windows), r.dir) << r.in;
  }

  // The scan runs backwards and stops at the first dot or separator, so a dot in a folder name
  // doesn't count, and "a.dir/" ends the scan at once. A name that starts with its only dot is all
  // extension.
  const Case ext[] = {
      {"song.mp3", ".mp3"}, {"album.cover.jpg", ".jpg"}, {"a.dir/b", ""},
      {"a.dir/b.flac", ".flac"}, {"a.dir/", ""}, {"noext", ""}, {".hidden", ".hidden"},
  };
  for (const Case& c : ext) {
    EXPECT_EQ(Ext(c.in, Style::Posix), c.want) << c.in;
    EXPECT_EQ(Ext(c.in, Style::Windows), c.want) << c.in;
  }
  EXPECT_EQ(Ext("a.dir\\b", Style::Windows), "");
  // With '\' an ordinary character the whole text is one element, so the folder's dot counts.
  EXPECT_EQ(Ext("a.dir\\b", Style::Posix), ".dir\\b");
  EXPECT_EQ(Ext("C:\\Music\\Song.FLAC", Style::Windows), ".FLAC");
}

TEST(IsAbs, BothStyles) {
  struct AbsCase {
    std::string in;
    bool posix, windows;
  };
  const AbsCase cases[] = {
      {"", false, false},
      {"/", true, false},  // rooted, but on the current drive
      {"/usr/bin/gcc", true, false},
      {"\\Windows", false, false},
      {"..", false, false},
      {"lala", false, false},
      {"C:\\", false, true},
      {"c:/a/b", false, true},
      {"c:\\a\\b", false, true},
      {"c:", false, false},
      {"c::", false, false},
      {"c:a\\b", false, false},
      {"c\\", false, false},
      {"\\\\host\\share", false, true},
      {"\\\\host\\share\\foo", false, true},
      {"//host/share/foo/bar", true, true},
      {"\\\\?\\a\\b\\c", false, true},
      {"\\??\\a\\b\\c", false, true},
  };
  for (const AbsCase& c : cases) {
    EXPECT_EQ(IsAbs(c.in, Style::Posix), c.posix) << c.in;
    EXPECT_EQ(IsAbs(c.in, Style::Windows), c.windows) << c.in;
  }
}

TEST(VolumeName, Windows) {
  // A third leading separator counts as the one between host and share, so "\\\host\share" ends
  // its volume at "\\\host". "//." is exactly three characters, too short to skip the
  // four-character device prefix, and is returned whole. After "//./UNC", in either letter case,
  // host and share are both taken, where another device path takes one element.
  const Case cases[] = {
      {"c:/foo/bar", "c:"},
      {"c:", "c:"},
      {"c:\\", "c:"},
      {"2:", "2:"},
      {"", ""},
      {"foo", ""},
      {"\\foo", ""},
      {"\\\\\\host", "\\\\\\host"},
      {"\\\\\\host\\share", "\\\\\\host"},
      {"\\\\host", "\\\\host"},
      {"//host", "\\\\host"},
      {"\\\\host\\", "\\\\host\\"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"//host/share/", "\\\\host\\share"},
      {"\\\\host\\share\\foo", "\\\\host\\share"},
      {"\\\\host\\share\\\\foo\\\\\\bar", "\\\\host\\share"},
      {"//host/share/foo/../bar", "\\\\host\\share"},
      {"//.", "\\\\."},
      {"//./", "\\\\.\\"},
      {"//./NUL", "\\\\.\\NUL"},
      {"//?/NUL", "\\\\?\\NUL"},
      {"/?\?/NUL", "\\??\\NUL"},
      {"//./a/b", "\\\\.\\a"},
      {"//./C:/a/b/c", "\\\\.\\C:"},
      {"//./UNC/host/share/a/b/c", "\\\\.\\UNC\\host\\share"},
      {"//./unc/host", "\\\\.\\unc\\host"},
      {"//./UNC", "\\\\.\\UNC"},
      {"\\\\?\\x", "\\\\?\\x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VolumeName(c.in, Style::Windows), c.want) << c.in;
    EXPECT_EQ(VolumeName(c.in, Style::Posix), "") << c.in;
  }
}

TEST(Slashes, OnlyWindowsConverts) {
  EXPECT_EQ(FromSlash("a/b\\c", Style::Windows), "a\\b\\c");
  EXPECT_EQ(ToSlash("a/b\\c", Style::Windows), "a/b/c");
  EXPECT_EQ(FromSlash("a/b\\c", Style::Posix), "a/b\\c");
  EXPECT_EQ(ToSlash("a/b\\c", Style::Posix), "a/b\\c");
  EXPECT_EQ(Separator(Style::Windows), '\\');
  EXPECT_EQ(Separator(Style::Posix), '/');
  EXPECT_TRUE(IsSeparator('/', Style::Windows));
  EXPECT_FALSE(IsSeparator('\\', Style::Posix));
#ifdef _WIN32
  // The one call that leaves the style out, so it checks the host default. Elsewhere "C:" is an
  // ordinary first element and the slashes stay.
  EXPECT_EQ(Clean("C:/x/../y"), "C:\\y");
#else
  EXPECT_EQ(Clean("C:/x/../y"), "C:/y");
#endif
}

TEST(Contains, RootsAndLookAlikes) {
  struct ContainsCase {
    std::string root, path;
    Style style;
    // Two adjacent flags filled by position: first whether case is ignored, then the expected
    // answer.
    bool fold, want;
  };
  const Style W = Style::Windows;
  const Style P = Style::Posix;
  // After the root's characters match, the boundary decides. "D:\Music" is eight characters, and
  // the ninth of "D:\Musical" is 'a', not a separator, so it is outside. "E:\" already ends in a
  // separator, so "E:\photo.jpg" needs no further one, while "E:" is shorter than the root and
  // fails at once.
  const ContainsCase cases[] = {
      {"D:\\Music", "D:\\Music", W, true, true},
      {"D:\\Music", "D:\\Music\\a.mp3", W, true, true},
      {"D:\\Music", "D:\\Music\\Live\\b.mp3", W, false, true},
      {"D:\\Music", "D:\\Musical\\a.mp3", W, true, false},  // a look-alike sibling
      {"D:\\Music", "D:\\Musical", W, false, false},
      {"D:\\Music", "D:\\Musi", W, false, false},
      {"D:\\Music", "D:\\", W, false, false},
      {"D:\\Music", "E:\\Music\\a.mp3", W, true, false},
      {"E:\\", "E:\\photo.jpg", W, false, true},  // a drive's root
      {"E:\\", "E:\\", W, false, true},
      {"E:\\", "E:", W, false, false},
      {"E:\\", "F:\\photo.jpg", W, true, false},
      {"\\\\nas\\media", "\\\\nas\\media\\a.mp4", W, true, true},
      {"\\\\nas\\media", "\\\\nas\\mediaX\\a.mp4", W, true, false},
      // letter case
      {"D:\\Music", "d:\\music\\A.mp3", W, true, true},
      {"D:\\Music", "d:\\music\\A.mp3", W, false, false},
      {"D:\\Music", "D:\\MUSIC", W, true, true},
      {"D:\\Music", "D:\\MUSIC", W, false, false},
      // Posix
      {"/srv/music", "/srv/music/a.mp3", P, false, true},
      {"/srv/music", "/srv/musical/a.mp3", P, false, false},
      {"/srv/music", "/srv/music", P, false, true},
      {"/", "/etc/passwd", P, false, true},
      {"/srv/music", "/srv/music\\a.mp3", P, false, false},  // '\' is no separator here
      // an empty root names no folder
      {"", "/etc/passwd", P, false, false},
      {"", "\\x", W, false, false},
  };
  for (const ContainsCase& c : cases) {
    EXPECT_EQ(Contains(c.root, c.path, c.style, c.fold), c.want)
        << c.root << " / " << c.path << " fold=" << c.fold;
  }
}

// The name is cut at the first dot or colon and then loses trailing spaces, so "NUL .log" reduces
// to "NUL". The bytes C2 B9 are a superscript one in UTF-8, which counts as a port digit.
TEST(FilepathTest, WindowsDeviceNames) {
  for (std::string_view name :
       {"CON", "con", "Con.txt", "NUL .log", "aux.tar.gz", "COM1", "lpt9.x", "COM\xC2\xB9", "CONIN$",
        "conout$.txt", "PRN  ", "nul:", "NUL:.mp3", "com1:", "COM1:.txt"}) {
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  }
  // Near misses: a leading space is not trimmed, the digits run from 1 to 9 and only one is
  // allowed, and "a:NUL" is judged by "a". C2 B4 shares its first byte with the superscripts, so
  // both bytes must be compared.
  for (std::string_view name : {"", "CONSOLE", "COM0", "COM10", "LPT", "xCON", "a.CON", "nul_", " NUL",
                                "COM\xC2\xB4", "NULL:", "a:NUL"}) {
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
  }
}

}  // namespace
}  // namespace base::filepath
