/*
 * Pins down the byte layouts exchanged with other programs, mostly by comparing whole blocks byte
 * for byte. Encoders are checked against literal bytes and most are then fed to their decoders,
 * while hand-built headers and texts give the decoders input they must refuse. The last part feeds
 * format numbers to a listing and checks which number each name ends up with. Literals holding NUL
 * bytes carry an explicit length, since a plain C string would end at the first one.
 */
#include "zemi/internal/windows/pure/clipformats.h"

#include <gmock/gmock.h>

#include <climits>

namespace zemi::windows::pure {
namespace {

using base::png::Image;
using ::testing::ElementsAre;

// Writes the lowest byte first by shifting 8 more bits each round, whatever the byte order of the
// machine: 40 gives 28 00 00 00 in hex.
std::string le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// A DIB header of `size` bytes (the rest zero) with the given fields.
std::string dibHeader(std::uint32_t size, std::int32_t width, std::int32_t height, std::uint16_t bits,
                      std::uint32_t compression) {
  std::string h = le32(size) + le32(static_cast<std::uint32_t>(width)) + le32(static_cast<std::uint32_t>(height));
  // The braces make this two characters, 1 and 0, the little-endian plane count of 1; parentheses
  // would ask for one NUL character instead.
  h += std::string{1, 0};
  h.push_back(static_cast<char>(bits & 0xFF));
  h.push_back(static_cast<char>(bits >> 8));
  h += le32(compression);
  // Twenty bytes are filled by now, so `size` has to be at least 20, or this would cut fields off
  // instead of padding.
  h.resize(size, '\0');
  return h;
}

TEST(ClipText, Utf16WithTerminatorAndWithoutNuls) {
  // The length of 4 takes in the NUL and both bytes of the last character. The NUL vanishes, the
  // two bytes become the single unit 00E9, and the final two zeros are the terminator.
  EXPECT_EQ(utf16Bytes(std::string("a\0\xC3\xA9", 4)), std::string("a\0\xE9\0\0\0", 6));
  EXPECT_EQ(utf16Bytes(""), std::string(2, '\0'));
  EXPECT_EQ(oleText(std::string("h\0i\0\0\0x\0", 8)), "hi");  // up to the first 0 unit
  EXPECT_EQ(oleText(std::string("h\0i", 3)), "h");             // odd last byte ignored
  EXPECT_EQ(oleText(utf16Bytes("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
}

TEST(ClipHtml, OneByteFragmentSitsAt137) {
  const std::string data = htmlData("x");
  // The opening tags take 32 bytes, so the fragment starts at 105 + 32 = 137 and ends at 138.
  // Another 32 bytes of closing tags give 170, which leaves out the final NUL.
  EXPECT_EQ(data.substr(0, 105),
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000170\r\n"
            "StartFragment:0000000137\r\nEndFragment:0000000138\r\n");
  EXPECT_EQ(data.substr(105), std::string("<html><body><!--StartFragment-->x<!--EndFragment--></body></html>\0", 66));
  EXPECT_EQ(htmlOffset(data, "StartFragment:"), 137);
  EXPECT_EQ(htmlOffset(data, "EndFragment:"), 138);
  EXPECT_EQ(htmlFragment(data), "x");
  EXPECT_EQ(htmlFragment(htmlData("<b>\xE4\xB8\xAD</b>")), "<b>\xE4\xB8\xAD</b>");
}

TEST(ClipHtml, OffsetsThatCannotBeUsed) {
  struct Case {
    const char* name;
    std::string data;
    std::optional<std::string> fragment;
  } const cases[] = {
      {"plain", "StartFragment:3\r\nEndFragment:5\r\n", "rt"},
      {"blanks around", "StartFragment: 3 \nEndFragment:\t5\r", "rt"},
      {"no line end after the end", "StartFragment:3\r\nEndFragment:5", std::nullopt},
      {"key missing", "StartFragment:3\r\n", std::nullopt},
      {"not a number", "StartFragment:x3\r\nEndFragment:5\r\n", std::nullopt},
      {"negative start", "StartFragment:-2\r\nEndFragment:5\r\n", std::nullopt},
      {"both negative", "StartFragment:-9\r\nEndFragment:-3\r\n", std::nullopt},
      {"end before start", "StartFragment:5\r\nEndFragment:3\r\n", std::nullopt},
      {"end past the data", "StartFragment:3\r\nEndFragment:99\r\n", std::nullopt},
      {"beyond 64 bits", "StartFragment:3\r\nEndFragment:18446744073709551621\r\n", std::nullopt},
      {"empty fragment", "StartFragment:4\r\nEndFragment:4\r\n", ""},
  };
  // Offsets count from the start of the data, so 3 to 5 cuts "rt" out of the word "StartFragment"
  // itself. The number beyond 64 bits is 2^64 + 5, which would pass for 5 if the parser let it
  // wrap.
  for (const auto& c : cases) EXPECT_EQ(htmlFragment(c.data), c.fragment) << c.name;
  EXPECT_EQ(htmlOffset("EndFragment:9223372036854775807\n", "EndFragment:"), INT64_MAX);
  EXPECT_EQ(htmlOffset("EndFragment:9223372036854775808\n", "EndFragment:"), -1);
}

TEST(ClipDib, ImagesRoundTripTopDown) {
  Image img{2, 2, {}};
  img.Pixels = std::string("\x10\x20\x30\x40" "\x50\x60\x70\x80" "\x90\xA0\xB0\xC0" "\xD0\xE0\xF0\x01", 16);
  const std::string dib = imageToDIB(img);
  ASSERT_EQ(dib.size(), 40u + 16u);
  // The height is stored as -2 because a negative height marks rows running from the top down; the
  // four bytes after it are one plane and 32 bits.
  EXPECT_EQ(dib.substr(0, 20), le32(40) + le32(2) + le32(static_cast<std::uint32_t>(-2)) + std::string("\x01\0\x20\0", 4) +
                                   le32(0));
  EXPECT_EQ(dib.substr(20, 4), le32(16));  // biSizeImage
  EXPECT_EQ(dib.substr(40, 4), "\x30\x20\x10\x40");  // blue, green, red, alpha
  // A 40-byte header carries no alpha: the copy reads back opaque.
  std::optional<Image> back = dibToImage(dib);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Width, 2u);
  EXPECT_EQ(back->Height, 2u);
  EXPECT_EQ(back->Pixels, std::string("\x10\x20\x30\xFF" "\x50\x60\x70\xFF" "\x90\xA0\xB0\xFF" "\xD0\xE0\xF0\xFF", 16));
}

TEST(ClipDib, RowsOrderAlphaAndPadding) {
  // Bottom-up, 124-byte header: the fourth bytes are alpha.
  std::string v5 = dibHeader(124, 1, 2, 32, 0) + "\x01\x02\x03\x04" "\x05\x06\x07\x08";
  // A positive height stores the bottom row first, so the second stored pixel comes out on top.
  // Blue and red swap places, and the fourth byte is kept as alpha.
  EXPECT_EQ(dibToImage(v5)->Pixels, "\x07\x06\x05\x08" "\x03\x02\x01\x04");
  // 24 bits: rows padded to 4 bytes.
  std::string rgb = dibHeader(40, 1, -2, 24, 0) + std::string("\x01\x02\x03\0\x04\x05\x06\0", 8);
  EXPECT_EQ(dibToImage(rgb)->Pixels, "\x03\x02\x01\xFF\x06\x05\x04\xFF");
  // Bit fields after a 40-byte header: three masks before the pixels.
  std::string fields = dibHeader(40, 1, 1, 32, 3) + std::string(12, '\x7F') + "\x01\x02\x03\x04";
  EXPECT_EQ(dibToImage(fields)->Pixels, "\x03\x02\x01\xFF");
}

TEST(ClipDib, UnreadableBitmaps) {
  struct Case {
    const char* name;
    std::string dib;
  } const cases[] = {
      {"short header", dibHeader(40, 1, 1, 32, 0).substr(0, 39)},
      {"palette (8 bits)", dibHeader(40, 1, 1, 8, 0) + std::string(8, '\0')},
      {"RLE", dibHeader(40, 1, 1, 24, 1) + std::string(8, '\0')},
      {"zero width", dibHeader(40, 0, 1, 32, 0) + std::string(4, '\0')},
      {"zero height", dibHeader(40, 1, 0, 32, 0) + std::string(4, '\0')},
      {"height INT32_MIN", dibHeader(40, 1, INT32_MIN, 32, 0) + std::string(4, '\0')},
      {"rows missing", dibHeader(40, 2, 2, 32, 0) + std::string(12, '\0')},
      {"masks missing", dibHeader(40, 1, 1, 32, 3) + std::string(4, '\0')},
      {"header beyond the data", dibHeader(124, 1, 1, 32, 0).substr(0, 100)},
      {"more than 64 MiB of pixels", dibHeader(40, 0x1000, 0x1001, 32, 0)},
  };
  // A 2 by 2 bitmap needs 16 bytes and gets 12. INT32_MIN has no positive counterpart in 32 bits,
  // so plain negation can't give its row count. 4096 x 4097 x 4 bytes is 16384 over 64 MiB.
  for (const auto& c : cases) EXPECT_FALSE(dibToImage(c.dib)) << c.name;
}

TEST(ClipFiles, DropFilesBlock) {
  std::optional<std::string> block = dropFiles({"C:\\a", "D:\\\xC3\xA9"});
  ASSERT_TRUE(block);
  // The first field, 20, is the offset of the list from the block's start, and the last, 1, marks
  // wide names. Each path brings its own 0 unit, and the extra one closes the list.
  EXPECT_EQ(*block, le32(20) + le32(0) + le32(0) + le32(0) + le32(1) + std::string("C\0:\0\\\0a\0\0\0", 10) +
                        std::string("D\0:\0\\\0\xE9\0\0\0", 10) + std::string(2, '\0'));
  EXPECT_FALSE(dropFiles({"C:\\a", std::string("C:\\b\0c", 6)}));
  EXPECT_EQ(lengthMarker(5), std::string("\x05\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(readLengthMarker(lengthMarker(0x0102030405060708) + "junk"), 0x0102030405060708u);
  EXPECT_FALSE(readLengthMarker("1234567"));
}

TEST(ClipNames, ListingKeepsTheBestNumberPerName) {
  constexpr std::uint32_t dib = 8, dibV5 = 17, png = 0xC101, ownPNG = 0xC102, html = 0xC103, hdrop = 15;
  formatListing onlyDIB;
  onlyDIB.add("image/png", dib, "", false);
  onlyDIB.add("image/png", dibV5, "", false);
  EXPECT_THAT(onlyDIB.names, ElementsAre("image/png"));
  EXPECT_EQ(onlyDIB.numbers["image/png"], dib);

  formatListing ours;  // the program's own format, the system's PNG and a bitmap, in any order
  ours.add("image/png", dib, "", false);
  ours.add("image/png", ownPNG, "image/png", false);
  // The registered PNG comes last here and still loses, because a number registered under exactly
  // the listed name outranks it.
  ours.add("image/png", png, "PNG", true);
  EXPECT_THAT(ours.names, ElementsAre("image/png"));
  EXPECT_EQ(ours.numbers["image/png"], ownPNG);
  formatListing pngWins;
  pngWins.add("image/png", dib, "", false);
  pngWins.add("image/png", png, "PNG", true);
  EXPECT_EQ(pngWins.numbers["image/png"], png);

  formatListing files;
  files.add("application/x-zemi-file-list", hdrop, "", false);
  files.add("text/html", html, "HTML Format", false);
  files.add("text/html", 0xC200, "Other", false);  // the first number stays
  // From here on nothing is listed: two reserved names, an empty one and one with a line feed.
  files.add("DataObject", 0xC300, "DataObject", false);
  files.add("Zemi.Transfer.Length:text/html", 0xC301, "Zemi.Transfer.Length:text/html", false);
  files.add("", 2, "", false);
  files.add("a\nb", 0xC302, "a\nb", false);
  EXPECT_THAT(files.names, ElementsAre("application/x-zemi-file-list", "text/uri-list", "text/html"));
  EXPECT_EQ(files.numbers["text/uri-list"], hdrop);
  EXPECT_EQ(files.numbers["text/html"], html);
  EXPECT_EQ(files.numbers.size(), 3u);

  EXPECT_EQ(registeredFormatType("HTML Format"), "text/html");
  EXPECT_EQ(registeredFormatType("UniformResourceLocatorW"), "text/uri-list");
  EXPECT_EQ(registeredFormatType("Rich Text Format"), "text/rtf");
  EXPECT_EQ(registeredFormatType("application/json"), "application/json");
  for (const char* name : {"application/x-zemi-drag-session", "DataObject", "Ole Private Data", "Zemi.Transfer.Length:"})
    EXPECT_TRUE(reservedFormat(name)) << name;
  EXPECT_FALSE(reservedFormat("Zemi.Transfer"));
}

}  // namespace
}  // namespace zemi::windows::pure
