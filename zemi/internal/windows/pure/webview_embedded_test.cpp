/*
 * Pins down the pixel arithmetic of embedded web views and the strict reading of key reports.
 * Geometry cases build a placement, pass it to embeddedGeometry, and in places feed the resulting
 * origin and scale to toPagePixel, so both directions are checked against each other. Report cases
 * wrap a payload as event parameters for keyReportOf, while unhandledKey is tested separately with
 * plain numbers. The cases share no state, so they can run in any order.
 */
#include "zemi/internal/windows/pure/webview_embedded.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

// A width and height left at 0 make the page take the frame's own size, with a scale of 1.
platform::WebViewPlacement placedAt(platform::RectF frame, platform::RectF clip, double w = 0, double h = 0) {
  platform::WebViewPlacement p;
  p.Frame = frame, p.Clip = clip, p.Width = w, p.Height = h;
  return p;
}

TEST(EmbeddedGeometry, PageOfItsOwnSizeIsScaledIntoTheFrame) {
  // 800 × 600 units shown in a 400 × 300 frame at 96 DPI.
  const embeddedFrame f = embeddedGeometry(placedAt({0, 0, 400, 300}, {0, 0, 400, 300}, 800, 600), 1);
  EXPECT_EQ(f.pageW, 800);
  EXPECT_EQ(f.pageH, 600);
  EXPECT_FLOAT_EQ(f.scaleX, 0.5f);
  EXPECT_FLOAT_EQ(f.scaleY, 0.5f);
  // The mapping back divides by the scale: (100 - 0) / 0.5 = 200.
  const pagePixel at = toPagePixel(100, 100, f.atX, f.atY, f.scaleX, f.scaleY);
  EXPECT_EQ(at.x, 200);
  EXPECT_EQ(at.y, 200);
}

TEST(EmbeddedGeometry, UnscaledFrameRoundsItsEdgesAt144Dpi) {
  // Edges round on their own, so neighbours meet without a gap.
  const embeddedFrame f = embeddedGeometry(placedAt({10.5, 3, 100.25, 50}, {5, 1, 20.3, 10}), 1.5);
  EXPECT_EQ(f.frameX, 16);  // 15.75
  EXPECT_EQ(f.frameY, 5);   // 4.5, half away from zero
  // The right edge is (10.5 + 100.25) × 1.5 = 166.125, rounded to 166; the width is the difference
  // of the rounded edges, 150.
  EXPECT_EQ(f.pageW, 166 - 16);
  EXPECT_EQ(f.pageH, 80 - 5);  // 79.5
  EXPECT_FLOAT_EQ(f.atX, 16);
  EXPECT_FLOAT_EQ(f.scaleX, 1);
  EXPECT_EQ(f.clipX, 8);            // 7.5
  EXPECT_EQ(f.clipW, 38 - 8);       // 37.95
  EXPECT_EQ(f.clipH, 17 - 2);       // 16.5 and 1.5
  // A page point of a client pixel left of the page stays signed.
  EXPECT_EQ(toPagePixel(10, 4, f.atX, f.atY, f.scaleX, f.scaleY).x, -6);
}

TEST(EmbeddedGeometry, TinyPageIsAtLeastOnePixel) {
  // 0.2 would round to 0 pixels and leave nothing to divide by, so the size is raised to 1 and the
  // scale becomes 100 / 1.
  const embeddedFrame f = embeddedGeometry(placedAt({0, 0, 100, 100}, {0, 0, 100, 100}, 0.2, 0.2), 1);
  EXPECT_EQ(f.pageW, 1);
  EXPECT_EQ(f.pageH, 1);
  EXPECT_FLOAT_EQ(f.scaleX, 100);
  EXPECT_EQ(toPagePixel(50, 50, 0, 0, 0, 0).x, 50);  // no scale counts as 1
}

// The payload is JSON carried inside a JSON string, so its quotes and backslashes must be escaped
// before it is embedded.
std::string bindingCall(const std::string& name, const std::string& payload) {
  std::string quoted;
  for (char c : payload) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return R"({"name":")" + name + R"(","payload":")" + quoted + R"(","executionContextId":3})";
}

TEST(KeyReports, ReadStrictly) {
  const auto f5 = keyReportOf(bindingCall("zemiUnhandledKey", R"({"k":116,"m":3,"r":true})"));
  ASSERT_TRUE(f5);
  EXPECT_EQ(f5->code, 116u);
  EXPECT_EQ(f5->mods, 3);
  EXPECT_TRUE(f5->repeat);
  // 4294967295 is the largest unsigned 32-bit value; the list below holds the next one up, which
  // must be refused.
  const auto most = keyReportOf(bindingCall("zemiUnhandledKey", R"({"k":4294967295,"m":255,"r":false})"));
  ASSERT_TRUE(most);
  EXPECT_EQ(most->code, 4294967295u);

  const std::string ignored[] = {
      "not json",
      R"({"name":"zemiUnhandledKey"})",
      R"({"name":"zemiUnhandledKey","payload":7})",
      bindingCall("otherBinding", R"({"k":116,"m":0,"r":false})"),
      bindingCall("zemiUnhandledKey", "{"),
      bindingCall("zemiUnhandledKey", R"({"k":4294967296,"m":0,"r":false})"),
      bindingCall("zemiUnhandledKey", R"({"k":-1,"m":0,"r":false})"),
      bindingCall("zemiUnhandledKey", R"({"k":116.5,"m":0,"r":false})"),
      bindingCall("zemiUnhandledKey", R"({"k":"116","m":0,"r":false})"),
      bindingCall("zemiUnhandledKey", R"({"k":116,"m":256,"r":false})"),
      bindingCall("zemiUnhandledKey", R"({"k":116,"m":0,"r":1})"),
      bindingCall("zemiUnhandledKey", R"({"k":116,"m":0})"),
      bindingCall("zemiUnhandledKey", R"({"k":116,"k":117,"m":0,"r":false})"),
  };
  for (const std::string& text : ignored) EXPECT_FALSE(keyReportOf(text)) << text;
}

TEST(KeyReports, TabModifiersAndUnmappedKeysMakeNoEvent) {
  // 0xF3 is 1111 0011 in binary; keeping the low four bits leaves 3, Shift and Ctrl.
  const auto f5 = unhandledKey(116, 0xF3, true);
  ASSERT_TRUE(f5);
  EXPECT_EQ(f5->Kind, platform::SurfaceEventKind::WebViewUnhandledKey);
  EXPECT_EQ(f5->Key, platform::Key::F5);
  EXPECT_EQ(f5->Mods, 3);  // the low four bits
  EXPECT_TRUE(f5->Repeat);
  EXPECT_EQ(unhandledKey(27, 0, false)->Key, platform::Key::Escape);
  for (std::uint32_t code : {9u, 16u, 17u, 18u, 91u, 92u, 160u, 161u, 162u, 163u, 164u, 165u, 0u, 255u, 124u}) {
    EXPECT_FALSE(unhandledKey(code, 0, false)) << code;
  }
}

}  // namespace
}  // namespace zemi::windows::pure
