/*
 * Checks flyouts made through createWindow with a flyoutRequest, beside plain windows and panels
 * made by NewWindow. The fake window records its placements and takes the resulting bounds, so the
 * tests can check both where a flyout lands and how often it was placed. Closing on Escape shows
 * only after the backend is pumped, because escape posts the close.
 */
#include "zemi/flyout.h"

#include "zemi/window.h"
#include "zemi/window_fixture.h"
#include "zemi/window_scripts.h"

namespace zemi {
namespace {

class FlyoutTest : public WindowFixture {
 protected:
  // A flyout of 200 × 100 below the rectangle (10, 20, 30, 40) of `parent`.
  std::shared_ptr<Window> flyoutOf(const std::shared_ptr<Window>& parent, flyoutRequest request = {}) {
    // The request is a copy whose anchor and focus are set here, so a test fills in only what it
    // adds, such as a fit or a tray.
    request.placement.Anchor = {10, 20, 30, 40};
    request.placement.Focusable = true;
    WindowOptions o;
    o.Parent = parent;
    o.Width = 200;
    o.Height = 100;
    o.Panel = true;  // a flyout is no panel
    return createWindow("NewFlyout", std::nullopt, std::nullopt, &request, o);
  }
  std::shared_ptr<Window> owner() {
    WindowOptions o;
    o.X = 100;
    o.Y = 50;
    o.Width = 800;
    o.Height = 600;
    return NewWindow(o);
  }
};

using FlyoutDeathTest = FlyoutTest;

TEST_F(FlyoutTest, AFlyoutIsCreatedForItsPlacementAndFollowsItsOwner) {
  inApp([&] {
    const std::shared_ptr<Window> parent = owner();
    const std::shared_ptr<Window> f = flyoutOf(parent);
    EXPECT_TRUE(f->IsFlyout());
    EXPECT_FALSE(f->IsPanel());
    EXPECT_FALSE(parent->IsFlyout());
    const platform::WindowOptions& made = madeWith();
    ASSERT_TRUE(made.Flyout.has_value());
    EXPECT_EQ(made.Flyout->Anchor, (platform::Rect{10, 20, 30, 40}));
    EXPECT_TRUE(made.Focusable);
    EXPECT_FALSE(made.Center);
    EXPECT_EQ(f->flyoutSize, (platform::Size{200, 100}));

    fake::FakeWindow& n = fakeOf(f);
    // Creation may have placed the flyout already, so the checks below count from here.
    const size_t placed = n.flyout_placements.size();
    parent->SetPosition(300, 80);  // the owner moves: its flyout goes along
    ASSERT_EQ(n.flyout_placements.size(), placed + 1);
    // The flyout hangs from the anchor's lower left corner: 300 + 10 = 310 across and 80 + 20 + 40
    // = 140 down.
    EXPECT_EQ(n.bounds, (platform::Rect{310, 140, 200, 100}));
    parent->SetSize(900, 600);  // and when it is resized
    EXPECT_EQ(n.flyout_placements.size(), placed + 2);

    f->SetAnchor({50, 20, 30, 40});
    EXPECT_EQ(n.bounds, (platform::Rect{350, 140, 200, 100}));
    f->SetSize(0, 150);  // sized through its placement, at least 1 × 1
    EXPECT_EQ(f->flyoutSize, (platform::Size{1, 150}));
    EXPECT_EQ(n.bounds, (platform::Rect{350, 140, 1, 150}));

    parent->SetAnchor({0, 0, 5, 5});  // no flyout: nothing
    EXPECT_FALSE(setFlyoutSize(*parent, 10, 10));
    EXPECT_EQ(fakeOf(parent).bounds, (platform::Rect{300, 80, 900, 600}));
  });
}

TEST_F(FlyoutTest, AFlyoutFitsItsContentThroughItsPlacement) {
  inApp([&] {
    const std::shared_ptr<Window> parent = owner();
    flyoutRequest request;
    // `fit` refers into the request, so the limits must be set before flyoutOf copies it.
    fitContent& fit = request.fit.emplace();
    fit.max = {0, 300};
    fit.zoom = 1.5;
    const std::shared_ptr<Window> f = flyoutOf(parent, request);
    fake::FakeWindow& n = fakeOf(f);
    // 400 × 1.5 = 600 is cut to the maximum of 300, so the scrollbar counts: (100 + 10) × 1.5 =
    // 165.
    fitContentSize(*f, 100, 400, 10, 0);  // no work-area limit, only the maximum
    EXPECT_EQ(f->flyoutSize, (platform::Size{165, 300}));
    EXPECT_EQ(n.bounds, (platform::Rect{110, 110, 165, 300}));
    const size_t placed = n.flyout_placements.size();
    fitContentSize(*f, 100, 400, 10, 0);  // the same size: placed once only
    EXPECT_EQ(n.flyout_placements.size(), placed);
  });
}

TEST_F(FlyoutTest, AFlyoutAtATrayIconCarriesTheIcon) {
  inApp([&] {
    std::shared_ptr<platform::Tray> tray = *backend->NewTray(nullptr);
    flyoutRequest request;
    // The placement's own Tray stays empty here. Creation has to fill it from this callback, both
    // on the Window and in the options given to the backend.
    request.tray = [&] { return tray; };
    const std::shared_ptr<Window> f = flyoutOf(nullptr, request);
    ASSERT_TRUE(f->flyout.has_value());
    EXPECT_EQ(f->flyout->Tray, tray);
    EXPECT_EQ(madeWith().Flyout->Tray, tray);
  });
}

TEST_F(FlyoutDeathTest, AFlyoutAtADestroyedTrayStops) {
  // In this style GoogleTest starts the test binary afresh for the dying statement, instead of
  // going on in a fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  inApp([&] {
    flyoutRequest request;
    request.tray = [] { return std::shared_ptr<platform::Tray>(); };
    EXPECT_DEATH(flyoutOf(nullptr, request), "zemi: NewFlyout: the tray was destroyed");
  });
}

TEST_F(FlyoutTest, EscapeClosesAFlyoutOrAPanelLaterButNoPlainWindow) {
  inApp([&] {
    const std::shared_ptr<Window> plain = owner();
    WindowOptions panelOptions;
    panelOptions.Panel = true;
    const std::shared_ptr<Window> panel = NewWindow(panelOptions);
    // The plain window is the flyout's parent and must outlive its closing.
    const std::shared_ptr<Window> f = flyoutOf(plain);
    int asked = 0;
    // Counts close events, to show that the posted close still asks the panel's listeners, and
    // does so once.
    panel->OnClose([&](CloseEvent&) { ++asked; });
    for (const auto& w : {plain, panel, f}) escape(*w);
    EXPECT_FALSE(panel->IsDestroyed()) << "closed from a posted task";
    backend->Pump();
    EXPECT_FALSE(plain->IsDestroyed());
    EXPECT_TRUE(panel->IsDestroyed());
    EXPECT_TRUE(f->IsDestroyed());
    EXPECT_EQ(asked, 1);
  });
}

}  // namespace
}  // namespace zemi
