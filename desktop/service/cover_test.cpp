/*
 * Checks cover extraction against tags built byte by byte and against image files laid out in a
 * temporary folder. Small helpers encode lengths and wrap bodies into frames and tags of a chosen
 * version, so a case spells out only the detail it varies. The tag tests write those bytes to a
 * file and read them back through the extractor. The neighbour tests share a Music folder through
 * a sandbox and use its path check as the allow function, which also shows that images outside the
 * folder stay unread.
 */
#include "desktop/service/cover.h"

#include "base/fs/fs.h"
#include "desktop/sandbox/sandbox.h"
#include "testing/support/temp_dir.h"

#include <gtest/gtest.h>

namespace desktop::service {
namespace {

using namespace std::string_literals;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png-data";
// The escape \xe0 ends at the "j" because that is no hex digit; text starting with a to f would be
// swallowed by it.
const std::string kJpeg = "\xff\xd8\xff\xe0jpeg-data";

// The counterpart of the reader's decoding: 400 becomes 0, 0, 3, 16. Bits above the lowest 28 are
// dropped.
std::string SyncSafe(uint32_t n) {
  return {char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f), char(n & 0x7f)};
}
std::string BigEndian(uint32_t n, int bytes) {
  std::string out;
  // Bytes go out from the highest down: 5000 in four bytes is 0, 0, 0x13, 0x88.
  for (int i = bytes - 1; i >= 0; --i) out += char((n >> (8 * i)) & 0xff);
  return out;
}

// A frame of the tag's version: 3-byte names and lengths for version 2,
// 4-byte names with 7-bit-group lengths for 4, plain lengths otherwise.
std::string Frame(int version, const std::string& id, const std::string& body) {
  if (version == 2) return id + BigEndian(uint32_t(body.size()), 3) + body;
  const std::string length =
      version == 4 ? SyncSafe(uint32_t(body.size())) : BigEndian(uint32_t(body.size()), 4);
  // The two zero bytes are the frame's flags, which complete the ten-byte header. The stored
  // length covers the body alone.
  return id + length + std::string(2, '\0') + body;
}

// The stored size counts the body without the ten header bytes, as the extractor expects. The zero
// after the version is the revision byte.
std::string Tag(int version, const std::string& body, uint8_t flags = 0) {
  return "ID3" + std::string{char(version), 0, char(flags)} + SyncSafe(uint32_t(body.size())) + body;
}

// An APIC body: encoding, MIME type, picture type and description, then
// the picture.
std::string Apic(const std::string& picture) {
  // The explicit length is needed because the text begins with a zero byte and would otherwise
  // come out empty. The literal is split after \x03 so that the "de" of "desc" is not read as more
  // hex digits. The count is 1 + 9 + 1 + 1 + 4 + 1 = 17.
  return std::string(
             "\0image/png\0\x03"
             "desc\0",
             17) +
         picture;
}

class ID3Cover : public ::testing::Test {
 protected:
  Cover extract(const std::string& file_bytes) {
    return extractID3v2Cover(dir_.WriteFile("t.mp3", file_bytes));
  }
  testing_support::TempDir dir_;
};

TEST_F(ID3Cover, EmbeddedPicturesOfEachVersion) {
  struct Case {
    std::string name, file, data, mime;
  };
  // With Apic's 17 bytes the frame body is 430 bytes long, stored as 0, 0, 3, 46. Read as a plain
  // number that would be 814, past the end of the 460-byte tag, so the case fails if the groups
  // are decoded wrongly.
  const std::string big_jpeg = kJpeg + std::string(400, 'j');  // a length past one 7-bit group
  // Both extended headers store the length 6 but differ in size: in version 3 the frames start at
  // offset 10, in version 4 at offset 6.
  const Case cases[] = {
      {"v3: the second APIC holds the PNG",
       Tag(3, Frame(3, "TIT2", "\0title"s) + Frame(3, "APIC", Apic("no signature here")) +
                  Frame(3, "APIC", Apic(kPng))),
       kPng, "image/png"},
      {"v4: lengths in 7-bit groups", Tag(4, Frame(4, "APIC", Apic(big_jpeg)) + std::string(20, '\0')),
       big_jpeg, "image/jpeg"},
      {"v2: a short PIC body is searched",
       Tag(2, Frame(2, "TT2", "\0t"s) + Frame(2, "PIC", kJpeg.substr(0, 5))), kJpeg.substr(0, 5),
       "image/jpeg"},
      {"v3 extended header",
       Tag(3, BigEndian(6, 4) + std::string(6, '\0') + Frame(3, "APIC", Apic(kJpeg)), 0x40), kJpeg,
       "image/jpeg"},
      {"v4 extended header counts itself",
       Tag(4, SyncSafe(6) + "\x01\0"s + Frame(4, "APIC", Apic(kJpeg)), 0x40), kJpeg, "image/jpeg"},
      {"JPEG wins over an earlier PNG", Tag(3, Frame(3, "APIC", Apic(kPng + kJpeg))), kJpeg, "image/jpeg"},
      {"an APIC of 16 bytes", Tag(3, Frame(3, "APIC", std::string(13, 'x') + "\xff\xd8\xff")), "\xff\xd8\xff",
       "image/jpeg"},
  };
  for (const Case& c : cases) {
    Cover got = extract(c.file);
    EXPECT_TRUE(got.found) << c.name;
    EXPECT_EQ(got.mime, c.mime) << c.name;
    // The comparison sits inside EXPECT_TRUE so that a mismatch prints a size and not the raw
    // image bytes.
    EXPECT_TRUE(got.data == c.data) << c.name << ": " << got.data.size() << " bytes";
  }
}

TEST_F(ID3Cover, TagsWithoutAUsablePicture) {
  struct Case {
    std::string name, file;
  };
  // Most cases hold a picture that would be found but for one defect. Some sit right at a limit:
  // 12 + 3 bytes make an APIC body of 15, one short of enough, and the extended header's 20 + 4
  // bytes equal the tag's whole size, leaving no room for frames.
  const Case cases[] = {
      {"no tag", "\xff\xfb\x90\x64" + std::string(100, '\0')},
      {"short header", "ID3\x03"},
      {"empty tag", Tag(3, "")},
      {"tag longer than the file", Tag(3, Frame(3, "APIC", Apic(kJpeg))).substr(0, 30)},
      {"an APIC of 15 bytes", Tag(3, Frame(3, "APIC", std::string(12, 'x') + "\xff\xd8\xff"))},
      {"JPEG signature at byte 300", Tag(3, Frame(3, "APIC", std::string(300, 'x') + kJpeg))},
      {"only APIC counts from version 3 on", Tag(3, Frame(3, "PIC ", Apic(kJpeg)))},
      {"padding ends the walk", Tag(3, std::string(10, '\0') + Frame(3, "APIC", Apic(kJpeg)))},
      {"a zero length ends the walk", Tag(3, Frame(3, "TIT2", "") + Frame(3, "APIC", Apic(kJpeg)))},
      {"a frame past the tag ends the walk", Tag(3, "APIC" + BigEndian(5000, 4) + "\0\0"s + Apic(kJpeg))},
      {"extended header as long as the tag", Tag(3, BigEndian(20, 4) + std::string(20, '\0'), 0x40)},
      {"extended header too short", Tag(3, "\0\0"s, 0x40)},
      {"tag over 16 MiB", "ID3\x03\0\0"s + SyncSafe(16 * 1024 * 1024 + 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(extract(c.file).found) << c.name;
  EXPECT_FALSE(extractID3v2Cover(dir_.Join("missing.mp3")).found);
}

TEST(LocateImageBytes, SearchesOnlyTheFirst256Bytes) {
  // The signature ends exactly at byte 256 here; one byte further on and its last byte falls
  // outside the window.
  EXPECT_TRUE(locateImageBytes(std::string(253, 'x') + "\xff\xd8\xff").found);
  EXPECT_FALSE(locateImageBytes(std::string(254, 'x') + "\xff\xd8\xff").found);
  Cover png = locateImageBytes("abc" + kPng);
  EXPECT_EQ(png.data, kPng);
  EXPECT_EQ(png.mime, "image/png");
  // The signature alone would satisfy locateImageBytes, but the frame is refused for its length
  // before any search.
  EXPECT_FALSE(parseAPICFrame("\xff\xd8\xff").found);
}

class Neighbours : public ::testing::Test {
 protected:
  Neighbours() : music_(dir_.MakeDir("Music")), box_(Options(), {music_}) {}

  static sandbox::Options OptionsFor(const std::string& home) {
    sandbox::Options o;
    o.home = home;
    return o;
  }
  // The sandbox's home is placed inside the temporary folder, which keeps the test off the user's
  // real one.
  sandbox::Options Options() { return OptionsFor(dir_.Join("home")); }

  // The sandbox's check reaches only the neighbouring images; the media file itself is opened
  // without it.
  Cover Extract(const std::string& relative) {
    return ExtractAudioCover(dir_.Join(relative),
                             [this](const std::string& p) { return box_.IsPathAllowed(p); });
  }

  // Members are built in this order, which matters: music_ is created inside dir_, and box_ needs
  // both.
  testing_support::TempDir dir_;
  std::string music_;
  sandbox::SandboxManager box_;
};

TEST_F(Neighbours, ImagesBesideTheFileInOrder) {
  dir_.WriteFile("Music/a/song.mp3", "no tag");
  dir_.WriteFile("Music/a/folder.jpg", std::string(100, 'f'));  // too small
  dir_.WriteFile("Music/a/album.jpg", std::string(2000, 'a'));
  // folder.jpg comes before album.jpg in the search order, but its 100 bytes are under the limit,
  // so the search moves on.
  Cover c = Extract("Music/a/song.mp3");
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.mime, "image/jpeg");
  EXPECT_EQ(c.data, std::string(2000, 'a'));

  // The stem's own image comes first; a tag's picture before that.
  dir_.WriteFile("Music/a/song.png", std::string(129, 'p'));
  // At 129 bytes song.png is the smallest image accepted, and it beats the much larger album.jpg
  // by its place in the order.
  EXPECT_EQ(Extract("Music/a/song.mp3").mime, "image/png");
  dir_.WriteFile("Music/a/song.mp3", Tag(3, Frame(3, "APIC", Apic(kJpeg))));
  EXPECT_EQ(Extract("Music/a/song.mp3").data, kJpeg);

  // Other formats get only the neighbours, even with a tag at their start.
  dir_.WriteFile("Music/b/track.flac", Tag(3, Frame(3, "APIC", Apic(kJpeg))));
  dir_.WriteFile("Music/b/cover.png", std::string(500, 'c'));
  // The extension decides whether a tag is looked for, so the picture inside this .flac is passed
  // over.
  c = Extract("Music/b/track.flac");
  EXPECT_EQ(c.mime, "image/png");
  EXPECT_EQ(c.data, std::string(500, 'c'));
}

TEST_F(Neighbours, SizeLimitsAndFolders) {
  dir_.WriteFile("Music/c/x.ogg", "audio");
  dir_.WriteFile("Music/c/x.jpg", std::string(128, 'x'));              // not over 128
  dir_.WriteFile("Music/c/x.png", std::string(8 * 1024 * 1024, 'x'));  // not under 8 MiB
  dir_.MakeDir("Music/c/cover.jpg");                                   // a folder
  dir_.WriteFile("Music/c/cover.png", std::string(8 * 1024 * 1024 - 1, 'y'));
  // The candidates before cover.png each fail for a different reason, and cover.png is one byte
  // under the upper limit.
  Cover c = Extract("Music/c/x.ogg");
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.data.size(), 8u * 1024 * 1024 - 1);
  EXPECT_EQ(c.mime, "image/png");
  EXPECT_FALSE(Extract("Music/d/none.mp3").found);
}

TEST_F(Neighbours, ImagesBesideTheSandboxAreNotRead) {
  // A request for the shared folder itself would look beside it.
  dir_.WriteFile("cover.jpg", std::string(1000, 's'));
  // The parent of the shared folder is the temporary folder, so the candidate is a cover.jpg that
  // lies outside what is shared.
  EXPECT_FALSE(Extract("Music").found);
  // The same request with a check that accepts every path does find the image, which shows that
  // the refusal above came from the sandbox and not from a missing file.
  EXPECT_TRUE(
      ExtractAudioCover(music_, [](const std::string& p) { return base::Result<std::string>(p); }).found);
}

}  // namespace
}  // namespace desktop::service
