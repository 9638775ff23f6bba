/*
 * Builds small folder trees in temporary directories, scans them and compares the returned items
 * with hand-written lists. The matchers respect order, so most scan tests check which files are
 * accepted and the order in which the walk reaches them. Progress calls are recorded as tuples,
 * which shows when the scanner reports as well as what it found. Expected ids are rebuilt here
 * from path, size and modification time, apart from two fixed digests. The lookup tables, the skip
 * rule and the JSON form are tested without touching the disk.
 */
#include "desktop/scanner/scanner.h"

#include "base/crypto/crypto.h"
#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "testing/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace desktop::scanner {
namespace {

namespace fp = base::filepath;
using testing_support::TempDir;

// Scans as user 42 on device "dev-1" with a context that is never cancelled. Tests that need
// another identity or a cancellation call ScanFoldersWithContext themselves.
std::vector<ResourceItem> Scan(const std::vector<std::string>& folders,
                               const ProgressFn& progress = nullptr) {
  return ScanFoldersWithContext(base::task::Context::Background(), folders, 42, "dev-1", progress);
}

// Keeps the scan's order and any repeats, so comparing the result also catches a file listed twice
// or out of turn.
std::vector<std::string> Paths(const std::vector<ResourceItem>& items) {
  std::vector<std::string> paths;
  for (const ResourceItem& item : items) paths.push_back(item.Path);
  return paths;
}

// Paths below `dir` written with '/', in the host's style.
std::vector<std::string> Below(const TempDir& dir, std::initializer_list<const char*> relative) {
  std::vector<std::string> paths;
  for (const char* r : relative) paths.push_back(dir.Join(r));
  return paths;
}

std::filesystem::path FsPath(const std::string& utf8) {
  // The bytes are passed as char8_t so that std::filesystem reads them as UTF-8. A plain narrow
  // string would be read in the active code page on Windows, and names outside it would come out
  // wrong.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Sets a file's modification time to a whole number of seconds after 1970.
void SetModTime(const std::string& path, int64_t unix_seconds) {
  // File times use file_clock, whose starting point need not be 1970, so the Unix time is
  // converted through sys_seconds first.
  const auto sys = std::chrono::sys_seconds(std::chrono::seconds(unix_seconds));
  std::error_code ec;
  std::filesystem::last_write_time(FsPath(path), std::chrono::file_clock::from_sys(sys), ec);
  ASSERT_FALSE(ec) << ec.message();
  // Reads the time back the way the id check needs it, in nanoseconds: 1700000000 seconds must
  // return as 1700000000000000000. A file system that rounded the time would fail here and not in
  // a puzzling id comparison later.
  auto info = base::fs::Stat(path);
  ASSERT_TRUE(info.ok());
  ASSERT_EQ(info->mod_time_ns, unix_seconds * 1'000'000'000);
}

// Builds the expected id without calling generateID, so an error there cannot hide itself. Eight
// digest bytes give the 16 hexadecimal digits after "res_".
std::string Md5Id(const std::string& input) {
  const base::crypto::Md5Digest digest = base::crypto::Md5(input);
  return "res_" + base::crypto::Hex(digest.data(), 8);
}

// The lookup ignores case and needs the whole extension: ".MP3" is audio, while ".mp3x" is a plain
// file although it starts with a known one. An empty extension and a lone "." take the same
// fallback.
TEST(ResourceType, TablesByLowerCaseExtension) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {".mp3", "audio", "audio/mpeg"},
      {".MP3", "audio", "audio/mpeg"},
      {".Flac", "audio", "audio/flac"},
      {".mkv", "video", "video/x-matroska"},
      {".JPEG", "image", "image/jpeg"},
      {".svg", "image", "image/svg+xml"},
      {".docx", "file", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".epub", "file", "application/epub+zip"},
      {".xyz", "file", "application/octet-stream"},
      {".mp3x", "file", "application/octet-stream"},
      {".", "file", "application/octet-stream"},
      {".photoslibrary", "file", "application/octet-stream"},
      {"", "file", "application/octet-stream"},
  };
  for (const auto& [ext, type, mime] : cases) {
    // The pair holds string_views, so comparing them with the table's C strings compares
    // characters, not addresses.
    const auto got = getResourceType(ext);
    EXPECT_EQ(got.first, type) << ext;
    EXPECT_EQ(got.second, mime) << ext;
  }
}

// Two kinds of match are covered. Whole names such as "Library" count only in that exact case, so
// "library" and "LIBRARY" pass. Bundle endings count in any case, as "X.FRAMEWORK" and "a.Plugin"
// show, but only as the last extension and with their dot: "my.app.backup" and "app" are not
// skipped.
TEST(ShouldSkipDir, BundlesAndHousekeeping) {
  for (const char* name :
       {"Library", ".Trash", "__MACOSX", "Safari.app", "Photos.photoslibrary", "X.FRAMEWORK", "p.xcodeproj",
        "w.xcworkspace", "Photos.bundle", "d.kext", "a.Plugin"}) {
    EXPECT_TRUE(shouldSkipDir(name)) << name;
  }
  for (const char* name : {"library", "LIBRARY", "Trash", "app", "Music", "bundle", "my.app.backup", ""}) {
    EXPECT_FALSE(shouldSkipDir(name)) << name;
  }
}

TEST(GenerateID, IsResAndFirstHalfOfMd5) {
  // Digests of the exact texts, computed outside the program.
  EXPECT_EQ(generateID("/music/a.mp3", 5, 1700000000000000000), "res_fe8d5046163bec8a");
  // A time before 1970 is negative and goes into the text with its sign, here as
  // "C:\Music\a.mp3:123:-1".
  EXPECT_EQ(generateID("C:\\Music\\a.mp3", 123, -1), "res_3fa408948b4709d2");
}

TEST(Scan, SkipRules) {
  TempDir dir;
  for (const char* f :
       {"Music/README", "Music/notes.xyz", "Music/a.mp3", "Music/.hidden.mp3", "Music/.DS_Store",
        "Music/node_modules/x.mp3", "Music/$RECYCLE.BIN/x.mp3", "Music/.git/x.mp3", "Music/Library/x.mp3",
        "Music/Photos.bundle/x.mp3", "Music/Deep/Safari.app/x.mp3", "Music/Deep/z.JPG",
        "Music/Deep/.cache/x.mp3", "Other/library/y.mp3", "Other/$Recycle.Bin/x.mp3",
        "Other/Node_Modules/x.mp3", ".hidden/in-hidden.mp3"}) {
    dir.WriteFile(f);
  }
  // "library" sits in a folder of its own: where names ignore case it would
  // be the same folder as "Library".
  const auto items = Scan({dir.Join("Music"), dir.Join(".hidden"), dir.Join("Other")});
  // "Deep" comes before "a.mp3" because capitals sort first in byte order. "Other" comes last
  // because it is the last shared folder given, not because of its name.
  EXPECT_THAT(Paths(items),
              testing::ElementsAreArray(
                  Below(dir, {"Music/Deep/z.JPG", "Music/a.mp3", "Music/notes.xyz", "Other/library/y.mp3"})));
  // Stops the test before the indexed checks below could read past the end of a shorter list.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Type, "image");
  EXPECT_EQ(items[0].MimeType, "image/jpeg");
  EXPECT_EQ(items[2].Name, "notes.xyz");
  EXPECT_EQ(items[2].Type, "file");
  EXPECT_EQ(items[2].MimeType, "application/octet-stream");
}

// The two skip rules differ for a folder the user shares directly: a hidden one yields nothing,
// while one with a bundle or system name is walked as usual.
TEST(Scan, SharedFolderItselfHiddenOrBundle) {
  TempDir dir;
  dir.WriteFile(".hidden/a.mp3");
  dir.WriteFile("Library/a.mp3");  // shared explicitly: the bundle rule is for folders below
  std::vector<std::tuple<int, int, std::string>> calls;
  const auto items = Scan(
      {dir.Join(".hidden"), dir.Join("Library")},
      [&](int files, int folders, const std::string& name) { calls.emplace_back(files, folders, name); });
  EXPECT_THAT(Paths(items), testing::ElementsAre(dir.Join("Library/a.mp3")));
  // The hidden folder still counts as started.
  EXPECT_THAT(calls, testing::ElementsAre(std::make_tuple(0, 1, ".hidden"), std::make_tuple(0, 2, "Library"),
                                          std::make_tuple(1, 2, "")));
}

// Sorting the complete paths would give another order. "/" sorts after both "-" and ".", so
// "S/a-b.mp3" and "S/a.mp3" would then precede everything inside "S/a". Comparing names one folder
// at a time puts "a" before both, since it is a prefix of them.
TEST(Scan, DepthFirstInByteOrderOfNames) {
  TempDir dir;
  // Byte order of names: "B.mp3" < "a" < "a-b.mp3" < "a.mp3"; the folder "a"
  // is walked where its name falls.
  for (const char* f :
       {"S/a.mp3", "S/a-b.mp3", "S/B.mp3", "S/a/y.mp3", "S/a/x/z.mp3", "S/a/x.mp3", "S/c.mp3"}) {
    dir.WriteFile(f);
  }
  EXPECT_THAT(Paths(Scan({dir.Join("S")})),
              testing::ElementsAreArray(Below(dir, {"S/B.mp3", "S/a/x/z.mp3", "S/a/x.mp3", "S/a/y.mp3",
                                                    "S/a-b.mp3", "S/a.mp3", "S/c.mp3"})));
}

TEST(Scan, ItemFieldsPathAndFolder) {
  TempDir dir;
  dir.WriteFile("Music/top.mp3", "12345");
  dir.WriteFile("Music/Album/song.flac", "1");
  // A trailing separator is ignored; the path is cleaned in the host's style.
  const std::string entry = dir.Join("Music") + fp::Separator();
  // Four entries that cannot be walked come first: empty, blank, missing, and a path that is a
  // file. The usable folder after them must still be scanned and must be reported as number 1.
  const std::vector<std::string> folders = {"", "   ", dir.Join("missing"), dir.Join("Music/top.mp3"), entry};
  std::vector<std::tuple<int, int, std::string>> calls;
  const auto items = ScanFoldersWithContext(
      base::task::Context::Background(), folders, 7, "device-x",
      [&](int files, int started, const std::string& name) { calls.emplace_back(files, started, name); });
  ASSERT_EQ(items.size(), 2u);
  // The song comes first because the folder "Album" sorts before "top.mp3".
  const ResourceItem& song = items[0];
  EXPECT_EQ(song.Path, fp::Join({dir.Path(), "Music", "Album", "song.flac"}));
  EXPECT_EQ(song.Name, "song.flac");
  EXPECT_EQ(song.Folder, "Album");
  EXPECT_EQ(song.Type, "audio");
  EXPECT_EQ(song.MimeType, "audio/flac");
  EXPECT_EQ(song.Size, 1);
  EXPECT_EQ(song.UserID, 7u);
  EXPECT_EQ(song.DeviceID, "device-x");
  const ResourceItem& top = items[1];
  EXPECT_EQ(top.Path, fp::Join({dir.Path(), "Music", "top.mp3"}));
  EXPECT_EQ(top.Folder, "Music");  // a top-level file shows the shared folder's own name
  EXPECT_EQ(top.Size, 5);
  EXPECT_EQ(top.Duration, 0);
  EXPECT_EQ(top.Thumbnail, "");
  auto info = base::fs::Stat(top.Path);
  ASSERT_TRUE(info.ok());
  // The id is made from the cleaned path, so the trailing separator on the shared folder leaves no
  // trace in it.
  EXPECT_EQ(top.ID, Md5Id(top.Path + ":5:" + std::to_string(info->mod_time_ns)));
  // Blank, missing and non-folder entries are not counted.
  EXPECT_THAT(calls, testing::ElementsAre(std::make_tuple(0, 1, "Music"), std::make_tuple(2, 1, "")));
}

// A file belongs to the first walk that reaches it. In the last case B gives b.mp3, AB gives
// c.mp3, A adds only a.mp3, and the second B adds nothing. "AB" begins with the text of "A", so a
// bare prefix comparison would wrongly treat it as already covered.
TEST(Scan, NestedSharedFoldersListEachFileOnce) {
  TempDir dir;
  dir.WriteFile("A/a.mp3");
  dir.WriteFile("A/B/b.mp3");
  dir.WriteFile("AB/c.mp3");  // a look-alike sibling, not inside A
  const std::string a = dir.Join("A"), b = dir.Join("A/B"), ab = dir.Join("AB");
  const std::string a_slash = a + fp::Separator();
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{a, b}, Below(dir, {"A/B/b.mp3", "A/a.mp3"})},
      {{b, a}, Below(dir, {"A/B/b.mp3", "A/a.mp3"})},
      {{a, a_slash}, Below(dir, {"A/B/b.mp3", "A/a.mp3"})},
      {{b, ab, a, b}, Below(dir, {"A/B/b.mp3", "AB/c.mp3", "A/a.mp3"})},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Paths(Scan(c.folders)), testing::ElementsAreArray(c.want))
        << testing::PrintToString(c.folders);
  }
}

TEST(Scan, ProgressCadence) {
  TempDir dir;
  // The two-digit numbers make byte order agree with counting order, so f14 is the fifteenth file
  // of the walk.
  for (int i = 0; i < 20; ++i) dir.WriteFile(fmt::format("One/{}/f{:02}.mp3", i < 10 ? "Sub" : "Zed", i));
  for (int i = 0; i < 10; ++i) dir.WriteFile(fmt::format("Two/g{:02}.mp3", i));
  std::vector<std::tuple<int, int, std::string>> calls;
  const auto items = Scan(
      {dir.Join("One"), dir.Join("Two")},
      [&](int files, int folders, const std::string& name) { calls.emplace_back(files, folders, name); });
  EXPECT_EQ(items.size(), 30u);
  // The item count runs on across shared folders. Items 1 to 10 come from Sub, so the 15th falls
  // in Zed and is reported under that name, not under "One". Two starts at 20 items, and its tenth
  // file makes 30, which gives a regular report followed by the closing one.
  EXPECT_THAT(calls, testing::ElementsAre(std::make_tuple(0, 1, "One"), std::make_tuple(15, 1, "Zed"),
                                          std::make_tuple(20, 2, "Two"), std::make_tuple(30, 2, "Two"),
                                          std::make_tuple(30, 2, "")));
}

// Covers a context that ends during a walk and one that has ended before it starts. In both the
// closing progress call is still made.
TEST(Scan, CancellationReturnsWhatWasCollected) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) dir.WriteFile(fmt::format("One/f{:02}.mp3", i));
  dir.WriteFile("Two/g.mp3");
  {
    auto [ctx, cancel] = base::task::WithCancel(base::task::Context::Background());
    std::vector<std::tuple<int, int, std::string>> calls;
    const auto items = ScanFoldersWithContext(ctx, {dir.Join("One"), dir.Join("Two")}, 0, "d",
                                              [&](int files, int folders, const std::string& name) {
                                                calls.emplace_back(files, folders, name);
                                                // Progress runs on the scanning thread, so
                                                // cancelling here stops the walk at an exact item.
                                                // The closing call also reports 15 files, so cancel
                                                // runs a second time.
                                                if (files == 15) cancel();
                                              });
    ASSERT_EQ(items.size(), 15u);
    // f14 is the fifteenth file counting from f00, so nothing was added after the cancellation.
    EXPECT_EQ(items.back().Path, dir.Join("One/f14.mp3"));
    EXPECT_THAT(calls, testing::ElementsAre(std::make_tuple(0, 1, "One"), std::make_tuple(15, 1, "One"),
                                            std::make_tuple(15, 1, "")));
  }
  {
    auto [ctx, cancel] = base::task::WithCancel(base::task::Context::Background());
    cancel();
    std::vector<std::tuple<int, int, std::string>> calls;
    const auto items = ScanFoldersWithContext(
        ctx, {dir.Join("One")}, 0, "d",
        [&](int files, int folders, const std::string& name) { calls.emplace_back(files, folders, name); });
    EXPECT_TRUE(items.empty());
    // No shared folder is counted as started when the context has already ended.
    EXPECT_THAT(calls, testing::ElementsAre(std::make_tuple(0, 0, "")));
  }
}

// Changes one part of the id at a time: first the modification time, then the size, then the path.
TEST(Scan, IdFollowsPathSizeAndModTime) {
  TempDir dir;
  const std::string path = dir.WriteFile("S/a.mp3", "abc");
  SetModTime(path, 1700000000);
  const auto first = Scan({dir.Join("S")});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].ID, Md5Id(path + ":3:1700000000000000000"));
  EXPECT_EQ(Scan({dir.Join("S")})[0].ID, first[0].ID);  // unchanged file, same id

  SetModTime(path, 1700000001);
  const std::string newer = Scan({dir.Join("S")})[0].ID;
  EXPECT_EQ(newer, Md5Id(path + ":3:1700000001000000000"));

  ASSERT_TRUE(base::fs::WriteFile(path, "abcd").ok());
  // Writing the file also moved its modification time. Setting it back leaves the size, 3 against
  // 4, as the only difference from the previous id.
  SetModTime(path, 1700000001);
  const std::string bigger = Scan({dir.Join("S")})[0].ID;
  EXPECT_EQ(bigger, Md5Id(path + ":4:1700000001000000000"));
  EXPECT_NE(newer, bigger);

  // A rename keeps the size and the modification time, so the new id can come only from the new
  // path.
  ASSERT_TRUE(base::fs::Rename(path, dir.Join("S/b.mp3")).ok());
  EXPECT_NE(Scan({dir.Join("S")})[0].ID, bigger);
}

TEST(Scan, Links) {
  TempDir dir;
  const std::string outside = dir.WriteFile("Outside/real.mp3", "0123456789");
  dir.WriteFile("Outside/Sub/deep.mp3");
  dir.WriteFile("S/own.mp3");
  // The first link doubles as a probe. Making links can need a special right, on Windows for
  // example, and the test is then skipped, not failed.
  base::Status linked = base::fs::Symlink(outside, dir.Join("S/link.mp3"));
  if (!linked.ok()) GTEST_SKIP() << "links cannot be made here: " << linked.error().Text();
  // Some systems (Wine) report a link as made without making it.
  auto made = base::fs::Lstat(dir.Join("S/link.mp3"));
  if (!made.ok() || !made->is_symlink) GTEST_SKIP() << "this system reports links as made but makes none";
  ASSERT_TRUE(base::fs::Symlink(dir.Join("Outside/Sub"), dir.Join("S/dirlink")).ok());
  ASSERT_TRUE(base::fs::Symlink(dir.Join("S"), dir.Join("S/loop")).ok());
  ASSERT_TRUE(base::fs::Symlink(dir.Join("Outside/gone.mp3"), dir.Join("S/dangling.mp3")).ok());
  // This link to a folder carries a video extension, so a scanner that judged by name alone would
  // list it as a file.
  ASSERT_TRUE(base::fs::Symlink(dir.Join("Outside/Sub"), dir.Join("S/folder.mp4")).ok());
  ASSERT_TRUE(base::fs::Symlink(dir.Join("S"), dir.Join("Shared")).ok());

  // A link to a file counts with its target's size; links to folders are
  // not entered, so the loop ends; a dangling link is left out.
  const auto items = Scan({dir.Join("S")});
  EXPECT_THAT(Paths(items), testing::ElementsAreArray(Below(dir, {"S/link.mp3", "S/own.mp3"})));
  ASSERT_EQ(items.size(), 2u);
  // Ten is the length of the target's content, "0123456789", so the size was read through the
  // link.
  EXPECT_EQ(items[0].Size, 10);
  EXPECT_EQ(items[0].Type, "audio");

  // A shared folder that is itself a link to a folder is walked under its own name.
  EXPECT_THAT(Paths(Scan({dir.Join("Shared")})),
              testing::ElementsAreArray(Below(dir, {"Shared/link.mp3", "Shared/own.mp3"})));
}

TEST(Scan, SpecialFilesAreLeftOut) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in the file system on Windows";
#else
  TempDir dir;
  dir.WriteFile("S/a.mp3");
  // The pipe has an accepted extension, so only its kind can keep it out. Opening a pipe that has
  // no writer would block a reader.
  ASSERT_EQ(mkfifo(dir.Join("S/pipe.mp3").c_str(), 0600), 0);
  EXPECT_THAT(Paths(Scan({dir.Join("S")})), testing::ElementsAre(dir.Join("S/a.mp3")));
#endif
}

TEST(ResourceJson, EncodesKeysInOrderAndOmitsEmptyExtras) {
  ResourceItem item;
  item.ID = "res_0123456789abcdef";
  // The largest 64-bit unsigned value. It must be written in full, neither turned negative nor
  // rounded as a floating-point number would be.
  item.UserID = 18446744073709551615u;
  item.DeviceID = "dev";
  item.Name = "歌.mp3";
  item.Folder = "默认目录";
  item.Type = "audio";
  item.Path = "C:\\Music\\歌.mp3";
  item.Size = 123;
  item.MimeType = "audio/mpeg";
  EXPECT_EQ(
      EncodeItems({item}),
      R"([{"id":"res_0123456789abcdef","user_id":18446744073709551615,"device_id":"dev","name":"歌.mp3",)"
      R"("folder":"默认目录","type":"audio","path":"C:\\Music\\歌.mp3","size":123,"mime_type":"audio/mpeg"}])");
  // An empty list is an empty array, not null, although null is accepted when reading.
  EXPECT_EQ(EncodeItems({}), "[]");

  item.Duration = 61;
  item.Thumbnail = "t.png";
  const std::string text = base::json::Encode(ToJson(item));
  EXPECT_THAT(text, testing::EndsWith(R"("mime_type":"audio/mpeg","duration":61,"thumbnail":"t.png"})"));

  // DecodeItems expects a list, so the single object is wrapped in brackets.
  auto back = DecodeItems("[" + text + "]");
  ASSERT_TRUE(back.ok()) << back.error().Text();
  // Uses the item's own equality, which covers all of its fields, so a value lost in either
  // direction fails here.
  EXPECT_THAT(*back, testing::ElementsAre(item));
}

TEST(ResourceJson, DecodeErrors) {
  auto null = DecodeItems("null");
  ASSERT_TRUE(null.ok());
  EXPECT_TRUE(null->empty());
  // In turn: an object in place of the list, an element that is not an object, a field of the
  // wrong type, text that breaks off, and text after the end of the list.
  for (const char* bad : {"{}", "[1]", R"([{"size":"big"}])", "[", R"([{"id":"a"}] x)"}) {
    EXPECT_FALSE(DecodeItems(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace desktop::scanner
