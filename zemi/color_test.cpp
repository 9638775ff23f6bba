/*
 * Feeds tables of texts to the two parsers and compares the channels or the exact error text, so a
 * change in rounding, clamping or quoting shows up as a failed row.
 */
#include "zemi/color.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi {
namespace {

using platform::Color;

TEST(ParseColor, AcceptedForms) {
  // Several rows sit on a rounding edge: 50% and 0.5 both come to 127.5 and give 128, 12.5 gives
  // 13, and 10% is 25.5 and gives 26. The bare 1 after the slash is a whole alpha, 255.
  const struct {
    std::string text;
    Color want;
  } cases[] = {
      {"#ABC", {170, 187, 204, 255}},
      {"#abcd", {170, 187, 204, 221}},
      {"#11223344", {0x11, 0x22, 0x33, 68}},
      {"#A0b1C2", {0xa0, 0xb1, 0xc2, 255}},
      {"rgb(255, 0, 0, 50%)", {255, 0, 0, 128}},
      {"rgba(1,2,3,0.5)", {1, 2, 3, 128}},
      {"rgb(300 -4 12.5)", {255, 0, 13, 255}},
      {"rgb(10% 0 0 / 1)", {26, 0, 0, 255}},
      {"  TRANSPARENT \t", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const base::Result<Color> got = parseColor(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseColor, RefusedFormsQuoteTheTrimmedLowerCasedText) {
  // The number rows fail for different reasons: "nan" and "inf" parse but are not finite, while
  // 1e999 is out of range for a double.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"#12345", R"x(zemi: invalid color "#12345")x"},
      {" #GGG ", R"x(zemi: invalid color "#ggg")x"},
      {"rgb(1, 2)", R"x(zemi: invalid color "rgb(1, 2)")x"},
      {"rgb(1, 2, 3, 4, 5)", R"x(zemi: invalid color "rgb(1, 2, 3, 4, 5)")x"},
      {"RGB(1, x, 3)", R"x(zemi: invalid color "rgb(1, x, 3)")x"},
      {"rgb)1, 2, 3(", R"x(zemi: invalid color "rgb)1, 2, 3(")x"},
      {"rgb(nan, 0, 0)", R"x(zemi: invalid color "rgb(nan, 0, 0)")x"},
      {"rgb(inf, 0, 0)", R"x(zemi: invalid color "rgb(inf, 0, 0)")x"},
      {"rgb(1e999, 0, 0)", R"x(zemi: invalid color "rgb(1e999, 0, 0)")x"},
      {"red", R"x(zemi: invalid color "red")x"},
      {"", R"x(zemi: invalid color "")x"},
  };
  for (const auto& c : cases) {
    const base::Result<Color> got = parseColor(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

TEST(ParseBackground, LightDarkPairsAndSingleColours) {
  // The commas inside rgb() must not split the pair, and the space before it is trimmed with the
  // second half.
  const base::Result<Background> pair = parseBackground(" Light-Dark(#fff, rgb(0, 0, 0)) ");
  ASSERT_TRUE(pair.ok()) << pair.error().Text();
  EXPECT_EQ(pair->Light, (Color{255, 255, 255, 255}));
  EXPECT_EQ(pair->Dark, (Color{0, 0, 0, 255}));

  const base::Result<Background> single = parseBackground("#123");
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(single->Light, single->Dark);

  const struct {
    std::string text;
  } refused[] = {{"light-dark(#FFF)"}, {"light-dark(#fff, #000"}, {"light-dark(#fff, nope)"}};
  for (const auto& c : refused) {
    const base::Result<Background> got = parseBackground(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    // The capitals of "#FFF" survive here, unlike in parseColor's errors.
    EXPECT_EQ(got.error().Text(), "zemi: invalid color \"" + c.text + "\"");
  }
}

}  // namespace
}  // namespace zemi
