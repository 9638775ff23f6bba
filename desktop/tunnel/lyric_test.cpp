/*
 * Checks the conversion of SRT text to LRC lines and the search for lyrics beside a media file.
 * The conversion tests pass text straight in, so they touch no disk. The search tests write real
 * files into a temporary folder and ask a sandbox that allows only its Music folder, so a result
 * depends on the names tried, their order, the size limit and the judge's answer. The last test
 * takes the overload that uses the process-wide sandbox.
 */
#include "desktop/tunnel/lyric.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "desktop/sandbox/sandbox.h"
#include "testing/support/temp_dir.h"

#include <gtest/gtest.h>

namespace desktop::tunnel {
namespace {

TEST(ConvertSrtToLrc, CuesBecomeTimedLines) {
  struct Case {
    std::string name, srt, want;
  };
  // Hundredths are cut, not rounded: ",345" gives ".34" and ",999" gives ".99". Hours fold into
  // minutes, so 02:05:07 becomes 2 * 60 + 5 = 125. Where a time line is refused, no tag is set and
  // the text under it is dropped up to the next good cue. A bare integer is skipped as a cue
  // number only while no tag is set, which is why "99" and "-3" survive inside a cue.
  const Case cases[] = {
      {"two text lines share the cue's start", "1\n00:01:02,345 --> 00:01:04,000\nHello\nWorld\n\n",
       "[01:02.34]Hello\n[01:02.34]World\n"},
      {"carriage returns, a dot fraction and text after the end time",
       "1\r\n00:00:05.10 --> 00:00:06.000 X1:0\r\n  Hi there  "
       "\r\n\r\n2\r\n00:00:07,000-->00:00:08,000\r\nBye",
       "[00:05.10]Hi there\n[00:07.00]Bye\n"},
      {"minutes run past two digits", "7\n02:05:07,500 --> 02:05:08,000\nLate\n", "[125:07.50]Late\n"},
      {"one fraction digit is no time line",
       "1\n01:00:00.5 --> 01:00:01.0\nLost\n\n2\n00:00:01,000 --> 00:00:02,000\nKept\n", "[00:01.00]Kept\n"},
      {"an integer inside a cue is lyric text", "1\n00:00:01,000 --> 00:00:02,000\n99\n-3\n",
       "[00:01.00]99\n[00:01.00]-3\n"},
      {"text before any cue is dropped", "stray\n1\n00:00:01,000 --> 00:00:02,000\nx\n", "[00:01.00]x\n"},
      {"unicode white space is trimmed",
       "1\n00:00:01,000 --> 00:00:02,000\n\xe3\x80\x80\xe4\xb8\xad\xc2\xa0\n", "[00:01.00]\xe4\xb8\xad\n"},
      {"empty", "", ""},
      {"three fraction digits, then anything; the vertical tab is no blank",
       "1\n00:00:01,999\t\f-->\r 00:00:02.00junk\nA\n\n2\n00:00:03,000\v--> 00:00:04,000\nB\n",
       "[00:01.99]A\n"},
      {"four fraction digits or a short end time do not match",
       "1\n00:00:01,0000 --> 00:00:02,000\nA\n\n2\n00:00:01,000 --> 00:00:02,0\nB\n\n"
       "3\n00:00:01,000 --> 0:00:02,000\nC\n\n4\n00:00:01,00 -> 00:00:02,000\nD\n",
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertSrtToLrc(c.srt), c.want) << c.name;
}

TEST(ConvertSrtToLrc, LongRunsOfBlanksCostOnePass) {
  // A file a phone uploaded may hold anything; the line must neither
  // exhaust the stack nor take quadratic time.
  const std::string blanks(60000, ' ');
  // The first time line holds about 65,030 bytes, just under the 64 KiB line limit, so it is
  // matched rather than ending the conversion. The second has no full arrow and the third no end
  // time, so B and C are dropped.
  const std::string srt = "1\n00:00:01,000" + blanks + "-->" + blanks.substr(0, 5000) + "00:00:02,000\nA\n\n" +
                          "2\n00:00:03,000 -" + blanks + "\nB\n\n3\n00:00:04,000 -->" + blanks + "\nC\n";
  EXPECT_EQ(ConvertSrtToLrc(srt), "[00:01.00]A\n");
}

TEST(ConvertSrtToLrc, AnOverlongLineEndsTheConversion) {
  const std::string head = "1\n00:00:01,000 --> 00:00:02,000\nfirst\n";
  // 65535 bytes plus the line end make exactly 65536, the longest line still read.
  EXPECT_EQ(ConvertSrtToLrc(head + std::string(65535, 'a') + "\nlast\n"),
            "[00:01.00]first\n[00:01.00]" + std::string(65535, 'a') + "\n[00:01.00]last\n");
  // One byte more stops the loop: what was converted before is kept, and "last" is never reached.
  EXPECT_EQ(ConvertSrtToLrc(head + std::string(65536, 'a') + "\nlast\n"), "[00:01.00]first\n");
  // Without a final line end the last line must leave room for one.
  EXPECT_EQ(ConvertSrtToLrc(head + std::string(65536, 'a')), "[00:01.00]first\n");
}

sandbox::Options sandboxOptions(const std::string& home) {
  sandbox::Options options;
  options.home = home;
  return options;
}

// Members are initialised in declaration order: the folder must exist before music_ is made in it,
// and music_ before box_ takes it as the allowed folder.
class FindLyric : public ::testing::Test {
 protected:
  FindLyric()
      : music_(dir_.MakeDir("Music")),
        box_(sandboxOptions(dir_.Join("home")), {music_}),
        allow_([this](const std::string& p) { return box_.IsPathAllowed(p); }) {}

  std::string Find(const std::string& relative) { return FindAndConvertLyric(dir_.Join(relative), allow_); }

  testing_support::TempDir dir_;
  std::string music_;
  sandbox::SandboxManager box_;
  AllowFunc allow_;
};

TEST_F(FindLyric, LrcWinsAndIsReturnedAsStored) {
  dir_.WriteFile("Music/song.mp3", "audio");
  // A byte order mark, a byte that is not valid UTF-8 and a CRLF would show up any decoding or
  // line-end change on the way.
  const std::string lrc = "\xef\xbb\xbf[00:01.00]\xff raw bytes\r\n";
  dir_.WriteFile("Music/song.lrc", lrc);
  dir_.WriteFile("Music/song.srt", "1\n00:00:09,000 --> 00:00:10,000\nsrt\n");
  EXPECT_EQ(Find("Music/song.mp3"), lrc);
}

TEST_F(FindLyric, CandidatesInOrder) {
  dir_.WriteFile("Music/a.mp3", "audio");
  // Only the fifth name tried exists here: the three LRC names come first, then "a.srt", then
  // "a.mp3.srt".
  dir_.WriteFile("Music/a.mp3.srt", "1\n00:00:03,000 --> 00:00:04,000\nconverted\n");
  EXPECT_EQ(Find("Music/a.mp3"), "[00:03.00]converted\n");

  dir_.WriteFile("Music/b.flac", "audio");
  dir_.WriteFile("Music/b.flac.lrc", "[00:00.00]whole path\n");
  // Both files could serve, but all LRC names are tried before the first SRT name.
  dir_.WriteFile("Music/b.srt", "1\n00:00:03,000 --> 00:00:04,000\nsrt\n");
  EXPECT_EQ(Find("Music/b.flac"), "[00:00.00]whole path\n");

  // An empty LRC file does not count; a dot in a folder name is no extension.
  dir_.WriteFile("Music/c.mp3", "audio");
  dir_.WriteFile("Music/c.lrc", "");
  dir_.WriteFile("Music/v1.0/track.lrc", "[00:00.00]nested\n");
  dir_.WriteFile("Music/v1.0/track", "audio");
  EXPECT_EQ(Find("Music/c.mp3"), "");
  EXPECT_EQ(Find("Music/v1.0/track"), "[00:00.00]nested\n");
  EXPECT_EQ(Find("Music/none.mp3"), "");
}

TEST_F(FindLyric, AFileOverTheLimitIsNoLyrics) {
  dir_.WriteFile("Music/big.mp3", "audio");
  const std::string line = "[00:00.00]la\n";
  // Overwriting the first bytes with a line of equal length keeps the size at exactly the limit.
  std::string at_limit(kMaxLyricFile, 'a');
  at_limit.replace(0, line.size(), line);
  dir_.WriteFile("Music/big.lrc", at_limit);
  EXPECT_EQ(Find("Music/big.mp3").size(), kMaxLyricFile);

  // One byte more and the LRC file counts as none; the SRT beside it, as
  // large, is none too.
  dir_.WriteFile("Music/big.lrc", at_limit + "a");
  // If this file were read, its cue would convert to "[00:01.00]srt", so the empty answer can only
  // come from the size check.
  dir_.WriteFile("Music/big.srt", "1\n00:00:01,000 --> 00:00:02,000\nsrt\n" + std::string(kMaxLyricFile, '\n'));
  EXPECT_EQ(Find("Music/big.mp3"), "");
  // The oversized LRC is still there; it is passed over and the search goes on to the SRT.
  dir_.WriteFile("Music/big.srt", "1\n00:00:01,000 --> 00:00:02,000\nsrt\n");
  EXPECT_EQ(Find("Music/big.mp3"), "[00:01.00]srt\n");
}

TEST_F(FindLyric, FilesBesideTheSandboxAreNotRead) {
  // A request for the shared folder itself would look for Music.lrc, which
  // lies outside every allowed folder.
  dir_.WriteFile("Music.lrc", "[00:00.00]secret\n");
  EXPECT_EQ(Find("Music"), "");
  // Without the sandbox's judgement the file would have been read.
  EXPECT_EQ(FindAndConvertLyric(music_, [](const std::string& p) { return base::Result<std::string>(p); }),
            "[00:00.00]secret\n");

  dir_.WriteFile("outside.txt", "[00:00.00]linked\n");
  dir_.WriteFile("Music/linked.mp3", "audio");
  // The link's own name lies inside Music but its target does not, so the judge has to go by the
  // real path.
  if (!base::fs::Symlink(dir_.Join("outside.txt"), dir_.Join("Music/linked.lrc")).ok()) {
    GTEST_SKIP() << "this system refuses to create symbolic links";
  }
  EXPECT_EQ(Find("Music/linked.mp3"), "");
}

TEST(FindLyricGlobal, NoSandboxFindsNothing) {
  // The sandbox is shared by the whole process, so another test may have set it up already.
  if (sandbox::Current()) GTEST_SKIP() << "a sandbox already exists in this process";
  testing_support::TempDir dir;
  // The lyric file does exist, so the empty answer comes from the lack of a sandbox, not from a
  // failed search.
  dir.WriteFile("song.lrc", "[00:00.00]x\n");
  EXPECT_EQ(FindAndConvertLyric(dir.Join("song.mp3")), "");
}

}  // namespace
}  // namespace desktop::tunnel
