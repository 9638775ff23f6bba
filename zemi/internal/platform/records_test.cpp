/*
 * Pins down the value types and free functions of the platform layer by feeding them literal
 * inputs and comparing whole results, with no window or display involved. Tables of cases drive
 * the parsing, flyout and display tests, and each failure prints the case's header or name. The
 * menu tests build trees from shared items, so they can look both at the tree after a call and at
 * the item that was there before. Several cases use the extremes of the 64-bit range, since
 * coordinates are added and subtracted and must not overflow. The dialog text test depends on
 * process-wide state and therefore on running before anything publishes texts.
 */
#include "zemi/internal/platform/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zemi::platform {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The scheme comes back in lower case and the parameter name matches in either case, so REALM=
// counts. A comma inside quotes does not end a parameter: qop="auth,auth-int" is skipped as one
// value before the realm is read. Malformed input still yields what could be read: a missing
// closing quote takes the rest of the header, and a backslash at the very end stays in the realm.
TEST(ParseAuthChallenge, Table) {
  struct Case {
    std::string header, scheme, realm;
  } cases[] = {
      {"Basic", "basic", ""},
      {"  NTLM  ", "ntlm", ""},
      {R"(Basic realm="say \"hi\"", charset="UTF-8")", "basic", R"(say "hi")"},
      {R"(Digest qop="auth,auth-int", REALM=media@home, nonce="x")", "digest", "media@home"},
      {R"(Bearer error="invalid_token")", "bearer", ""},
      {R"(Basic realm="unterminated)", "basic", "unterminated"},
      {R"(Basic realm="ends in \)", "basic", R"(ends in \)"},
      {"Basic,realm=x", "basic", "x"},
      {"Basic realm", "basic", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    AuthChallenge got = ParseAuthChallenge(c.header);
    EXPECT_EQ(got.Scheme, c.scheme) << c.header;
    EXPECT_EQ(got.Realm, c.realm) << c.header;
  }
}

std::shared_ptr<MenuItem> Item(std::int64_t id, std::string label, bool visible = true) {
  auto it = std::make_shared<MenuItem>();
  it->ID = id;
  it->Label = std::move(label);
  it->Visible = visible;
  return it;
}
// The label "-" exists only to make separators visible in the output of Labels; the type is what
// marks them.
std::shared_ptr<MenuItem> Sep(bool visible = true) {
  auto it = Item(0, "-", visible);
  it->Type = MenuItemType::Separator;
  return it;
}
std::vector<std::string> Labels(const Menu& m) {
  std::vector<std::string> out;
  for (const auto& it : m.Items) out.push_back(it->Label + (it->Visible ? "" : "(hidden)"));
  return out;
}

TEST(Menus, TidySeparators) {
  Menu m;
  // The leading and trailing separators go and the middle pair collapses to one, so six items
  // become three.
  m.Items = {Sep(), Item(1, "A"), Sep(), Sep(), Item(2, "B"), Sep()};
  m.TidySeparators();
  EXPECT_THAT(Labels(m), ElementsAre("A", "-", "B"));

  Menu only;
  only.Items = {Sep(), Sep()};
  only.TidySeparators();
  EXPECT_TRUE(only.Items.empty());

  // A hidden item between two separators does not count: the second goes.
  Menu hidden;
  hidden.Items = {Item(1, "A"), Sep(), Item(2, "H", false), Sep(), Item(3, "B")};
  hidden.TidySeparators();
  EXPECT_THAT(Labels(hidden), ElementsAre("A", "-", "H(hidden)", "B"));

  // A trailing separator goes, hidden items around it stay; submenus first.
  Menu nested;
  auto sub = Item(4, "Sub");
  sub->Submenu = std::make_shared<Menu>();
  // The submenu has its own leading and trailing separators, which shows that one call on the
  // outer menu tidies the inner one too.
  sub->Submenu->Items = {Sep(), Item(5, "S"), Sep()};
  nested.Items = {sub, Sep(), Item(6, "H", false)};
  nested.TidySeparators();
  EXPECT_THAT(Labels(nested), ElementsAre("Sub", "H(hidden)"));
  EXPECT_THAT(Labels(*sub->Submenu), ElementsAre("S"));
}

TEST(Menus, ApplyReplacesEveryMatchAndSkipsReplacedSubmenus) {
  auto menu = std::make_shared<Menu>();
  auto parent = Item(1, "Parent");
  parent->Submenu = std::make_shared<Menu>();
  parent->Submenu->Items = {Item(2, "old")};
  auto twin = Item(2, "old twin");
  auto inside = Item(9, "Other");
  inside->Submenu = std::make_shared<Menu>();
  inside->Submenu->Items = {Item(2, "deep")};
  // ID 2 now occurs three times: under the first item, at the top level, and under the last item.
  // An update that stopped at the first match would fail here.
  menu->Items = {parent, twin, inside};

  MenuItem changed;
  changed.ID = 2;
  changed.Label = "new";
  Apply(menu, changed);
  EXPECT_EQ(parent->Submenu->Items[0]->Label, "new");
  EXPECT_EQ(menu->Items[1]->Label, "new");
  EXPECT_EQ(inside->Submenu->Items[0]->Label, "new");
  EXPECT_NE(menu->Items[1], twin);  // a fresh copy

  MenuItem replaceParent;
  replaceParent.ID = 1;
  replaceParent.Label = "P2";
  // The replacement carries no submenu, and the old one is not carried over: an update swaps the
  // whole item rather than merging fields.
  Apply(menu, replaceParent);
  EXPECT_EQ(menu->Items[0]->Label, "P2");
  EXPECT_EQ(menu->Items[0]->Submenu, nullptr);
  Apply(nullptr, changed);  // nothing
}

TEST(Menus, LabelsIconsAndRoles) {
  MenuItem it;
  it.Label = "Open";
  EXPECT_EQ(it.LabelWithSubtitle(), "Open");
  it.Subtitle = "Ctrl+O";
  // The escaped bytes are the UTF-8 form of an em dash.
  EXPECT_EQ(it.LabelWithSubtitle(), "Open \xE2\x80\x94 Ctrl+O");

  MenuIcon icon;
  int made = 0;
  // Counts its own calls and returns 101 first, then 102. The second Native call must still give
  // 101, which proves that the handle is kept and the maker is not run again.
  auto make = [&] { return Handle(++made + 100); };
  EXPECT_EQ(icon.Native(make), 101u);
  EXPECT_EQ(icon.Native(make), 101u);
  EXPECT_EQ(made, 1);

  EXPECT_EQ(EditRoles().size(), 8u);
  EXPECT_TRUE(EditRoles().count("pasteAndMatchStyle"));
  EXPECT_FALSE(EditRoles().count("quit"));
}

Flyout Below(Align align, std::int64_t gap = 4) {
  Flyout f;
  f.Side = Side::Below;
  f.Align = align;
  f.Gap = gap;
  return f;
}

TEST(Flyouts, Gravities) {
  Flyout f;
  // On the left side the gap turns into a horizontal offset of -5, and above it turns into a
  // vertical one. The alignment sets the other axis: 1 for End, 0 for Center.
  f.Gap = 5;
  f.Align = Align::End;
  f.Side = Side::Left;
  EXPECT_EQ(f.Gravities(), (FlyoutGravities{{-1, 1}, {1, 1}, -5, 0}));
  f.Side = Side::Above;
  f.Align = Align::Center;
  EXPECT_EQ(f.Gravities(), (FlyoutGravities{{0, -1}, {0, 1}, 0, -5}));
}

TEST(Flyouts, PlaceFlipsSlidesAndCuts) {
  // With the gap of 4, an anchor ending at y 120 puts the flyout at 124. In the flipping case 724
  // + 150 passes 800, so it moves to 700 - 4 - 150 = 546. With a height of 500 neither 504 nor
  // -204 fits, so it slides to 800 - 500 = 300 and reports no flip. Start alignment at x 950 would
  // reach 1150, so the right edges line up instead: 950 + 40 - 200 = 790.
  const Rect area{0, 0, 1000, 800};
  struct Case {
    const char* name;
    Flyout flyout;
    Rect anchor;
    Size size;
    FlyoutPlacement want;
  } cases[] = {
      {"fits below", Below(Align::Start), {100, 100, 50, 20}, {200, 150}, {{100, 124, 200, 150}, false, false}},
      {"flips above", Below(Align::Start), {100, 700, 50, 20}, {200, 150}, {{100, 546, 200, 150}, false, true}},
      {"fits neither side: slides up", Below(Align::Start), {100, 300, 50, 200}, {200, 500}, {{100, 300, 200, 500}, false, false}},
      {"taller than the area: cut", Below(Align::Start), {100, 300, 50, 200}, {200, 1000}, {{100, 0, 200, 800}, false, false}},
      {"start flips to end", Below(Align::Start), {950, 100, 40, 20}, {200, 150}, {{790, 124, 200, 150}, true, false}},
      {"centred never flips", Below(Align::Center), {990, 100, 10, 20}, {200, 150}, {{800, 124, 200, 150}, false, false}},
      {"never below 1", Below(Align::Start), {100, 100, 50, 20}, {0, -5}, {{100, 124, 1, 1}, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.flyout.Place(c.anchor, c.size, area), c.want) << c.name;

  // Sizes a page reports can be anything: no overflow, still at least 1.
  FlyoutPlacement huge = Below(Align::End, kMax).Place({kMax - 1, kMax - 1, kMax, kMax}, {kMax, kMax}, {kMin, kMin, kMax, kMax});
  // Only the lower bound is checked, as no exact position is meaningful for such input.
  EXPECT_GE(huge.Bounds.Width, 1);
  EXPECT_GE(huge.Bounds.Height, 1);
}

TEST(Flyouts, Centered) {
  // The odd leftover is rounded down: (1001 - 200) / 2 gives 400. In the next case the width is
  // first cut from 2000 to the area's 1000, so x lands on the area's own edge, 10.
  EXPECT_EQ(Centered({200, 100}, {0, 0, 1001, 801}), (Rect{400, 350, 200, 100}));
  EXPECT_EQ(Centered({2000, 100}, {10, 10, 1000, 800}), (Rect{10, 360, 1000, 100}));
}

TEST(Displays, WorkAreaFor) {
  const Display a{1, "A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, 0, false, true};
  const Display b{2, "B", {1920, 0, 1280, 1024}, {1920, 0, 1280, 984}, 1.5, 0, false, false};
  // The order matters, because a tie goes to the earlier display. The straddling case is no tie:
  // of its 400 columns, 120 lie on the first display and 280 on the second.
  const std::vector<Display> both{a, b};
  struct Case {
    const char* name;
    Rect rect;
    Rect want;
  } cases[] = {
      {"straddles: the larger part", {1800, 100, 400, 300}, b.WorkArea},
      {"inside the first", {100, 100, 400, 300}, a.WorkArea},
      {"outside every display: nearest", {5000, 100, 100, 100}, b.WorkArea},
      {"far left: nearest", {-3000, 2000, 100, 100}, a.WorkArea},
      {"covers both: more of the first", {0, 0, kMax, kMax}, a.WorkArea},
      {"edges beyond the range", {kMax - 5, kMax - 5, kMax, kMax}, b.WorkArea},
      {"huge and far: a tie keeps the first", {kMin, kMin, kMax, kMax}, a.WorkArea},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkAreaFor(c.rect, both), c.want) << c.name;
  EXPECT_EQ(WorkAreaFor({0, 0, 10, 10}, {}), Rect{});
}

TEST(Regions, InRegionAndMouseThrough) {
  const std::vector<Rect> region{{0, 0, 10, 10}, {20, 0, 5, 5}};
  EXPECT_TRUE(InRegion(region, 0, 0));
  EXPECT_FALSE(InRegion(region, 10, 5));  // half-open
  EXPECT_TRUE(InRegion(region, 24.5, 4.9));
  // The point lies in the gap between the two rectangles. With no button held, the position alone
  // decides and the previous state is ignored, as the next line shows from the other side.
  EXPECT_TRUE(LetsMouseThrough(region, false, false, 15, 5));
  EXPECT_FALSE(LetsMouseThrough(region, false, true, 5, 5));
  EXPECT_TRUE(LetsMouseThrough(region, true, true, 5, 5));  // a held button keeps the state
}

TEST(Placements, AtInARoundedCorner) {
  WebViewPlacement p;
  p.Frame = {100, 100, 200, 100};
  p.Clip = p.Frame;
  EXPECT_TRUE(p.At(101, 101));  // no radii: the corner counts
  // The top-left arc is centred on (108, 108). The point (101, 101) is about 9.9 away from it,
  // more than the radius of 8, while (108, 101) is only 7 away.
  p.Radii = {8, 8, 8, 8};
  EXPECT_FALSE(p.At(101, 101));  // cut off by the top-left corner
  EXPECT_TRUE(p.At(108, 101));
  EXPECT_FALSE(p.At(299, 199));
  EXPECT_TRUE(p.At(200, 150));
  EXPECT_FALSE(p.At(99, 150));  // outside the clip
  p.Covers = {{190, 140, 20, 20}};
  EXPECT_FALSE(p.At(200, 150));

  // The page's own size scales the point before the corner test.
  WebViewPlacement scaled;
  scaled.Frame = {0, 0, 200, 200};
  scaled.Clip = scaled.Frame;
  scaled.Width = scaled.Height = 100;
  // Radii are in page units: (199, 199) becomes (99.5, 99.5), about 13.4 from the arc's centre at
  // (90, 90) and so outside the radius of 10.
  scaled.Radii = {0, 0, 10, 0};
  EXPECT_EQ(scaled.Scale(), std::make_pair(2.0, 2.0));
  EXPECT_EQ(scaled.ToPage(50, 60), std::make_pair(25.0, 30.0));
  EXPECT_FALSE(scaled.At(199, 199));
  EXPECT_TRUE(scaled.At(1, 1));

  WebViewPlacement nan;
  // NaN fails ordinary comparisons such as r > 0, yet it has to count as rounded.
  nan.Radii = {std::nan(""), 0, 0, 0};
  EXPECT_TRUE(nan.Rounded());
}

TEST(Values, SiteDataUnsupportedAndSecrets) {
  EXPECT_FALSE(All(0x1F));
  EXPECT_TRUE(All(0xFFFFFFFF));
  EXPECT_TRUE(All(kSiteAll));
  EXPECT_EQ(ErrUnsupported.Text(), "not supported on this platform");
  // The wrapped error has a different text, so the match must come from the kind.
  EXPECT_TRUE(base::Error::Wrap("clipboard: not supported on this platform", ErrUnsupported)
                  .Is(base::ErrorKind::Unsupported));
  EXPECT_TRUE(IsSecretNotFound(ErrSecretNotFound));
  EXPECT_FALSE(IsSecretNotFound(base::Error("zemi: secret not found")));  // the text alone is not the value
}

TEST(Values, DialogTexts) {
  // Must run before any SetTexts in the same process, since the published texts are shared.
  EXPECT_EQ(CurrentTexts(), Texts{});  // before the first SetTexts
  EXPECT_EQ(DefaultTexts().SelectFolder, "Select Folder");
  // The length is given because the text contains a NUL, where the plain constructor would stop:
  // six characters plus the NUL make 7.
  EXPECT_EQ(DefaultTexts().About, std::string("About \0", 7));
  Texts zh{"确定", "取消", "打开", "保存", "选择文件夹", "关于 "};
  SetTexts(zh);
  zh.OK = "changed";
  EXPECT_EQ(CurrentTexts().OK, "确定");  // a copy was published
}

}  // namespace
}  // namespace zemi::platform
